/*
 * Moves camera frames from the stream adapter to a GenTL consumer through announced buffers. A
 * buffer goes from the announced list to the input pool, is filled by the acquisition thread,
 * passes to the output queue and leaves through GetFilledBuffer; queueing it again closes the
 * circle. Its queued flag stays set along that way, which keeps it from being revoked or queued
 * twice. Where two list locks are held at once, the input lock is taken first. Buffers must be
 * announced before StartAcquisition, and StopAcquisition must end a run even when it has reached
 * its frame count.
 */
#include "DataStream.h"

#include <chrono>
#include <cstring>

#include "Buffer/InfoReply.h"
#include "DataStream/StreamInfo.h"
#include "Descriptions.h"
#include "Device.h"
#include "Errors/ErrorPolicy.h"
#include "Errors/TLException.h"
#include "gentl/ImageFit.h"
#include "Module/Helper.h"
#include "TLIdentity.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

// These addresses must match the stream's register table in Descriptions.cpp. The three counters
// are 8 bytes wide with the low word first: the delivered count has its low word at 0x20C and its
// high word at 0x210.
enum : uint64_t {
    REG_STREAM_ID = 0x000,
    REG_ANNOUNCED_COUNT = 0x200,
    REG_ANNOUNCE_MINIMUM = 0x208,
    REG_DELIVERED = 0x20C,
    REG_LOST = 0x214,
    REG_INCOMPLETE = 0x21C,
    REG_IS_GRABBING = 0x254,
    REG_BUFFER_ALIGNMENT = 0x258,
};

constexpr size_t kStreamIDSize = 64;
// StartAcquisition keeps to this minimum by refusing to start with an empty announced list.
constexpr uint32_t kAnnounceMinimum = 1;
constexpr uint32_t kBufferAlignment = 1;
constexpr size_t kNewBufferDataSize = CDataStreamEventNewBuffer::EVENT_DATA_SIZE;
// Longest sleep of the acquisition thread on an empty input pool; each such sleep that runs out
// adds one to the lost count.
constexpr auto kInputWait = std::chrono::milliseconds(500);
// Bounds one wait for a frame, so that the thread tests the running flag again about every 100 ms
// while the camera sends nothing.
constexpr uint32_t kFrameWaitMs = 100;
// Well above one pass of the thread (at most 500 ms for a buffer plus 100 ms for a frame), so the
// notice appears only when something really hangs.
constexpr auto kStopNotice = std::chrono::milliseconds(2000);
constexpr int64_t kStatisticsPeriodMs = 500;
constexpr int kAcquisitionNtPriority = 25;
// Time-outs from here on (over 24 days) wait without limit.
constexpr uint64_t kUnlimitedWaitMs = 1ull << 31;

// The acquisition thread has no caller to throw to, so the error text goes to the debugger output
// instead.
void NoteThreadEnd(const std::exception& error) {
    ZvOS::OutputDebugStringA(FormatString("ZvUSBTL: the acquisition thread ends: %s", error.what()).c_str());
}

int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Stamps frames with the host's steady clock, not with camera time. Its origin is arbitrary, so
// only differences between two stamps mean something, but a change of the wall clock cannot make
// them run backwards.
uint64_t MonotonicNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

// The event tells the whole event data's size, ignores an unregister of an unregistered event, and
// takes event data that is missing as a bad handle.
NEW_BUFFER_EVENT_RULES NewBufferEventRules() {
    return {CDataStreamEventNewBuffer::EVENT_DATA_SIZE, false, GC_ERR_INVALID_HANDLE};
}

// A stream that does not open throws from here, so the destructor does not run and no half-open
// object remains. On success the adapter stream belongs to this object until the destructor
// releases it.
CDataStream::CDataStream(CDevice* parent, const char* streamID, uint32_t streamIndex)
    : CLocalModule(XML_DATASTREAM), m_parent(parent), m_streamID(streamID), m_streamIndex(streamIndex) {
    const int32_t result = m_parent->Adapter().OpenStream(m_streamIndex, &m_adapter);
    if (result < 0 || m_adapter == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Unable to open Stream,Error code = %d", result);
    m_inputPool.reserve(16);
    m_outputQueue.reserve(16);
    m_newBufferEvent = std::make_unique<CDataStreamEventNewBuffer>(this);
    __InitRegisterMap();
}

// The order matters: the thread is stopped before the buffers it writes to are freed, the queues
// are emptied before the objects they point to go, and the adapter stream is released last. No
// GenTL error may leave a destructor, as that would end the process, hence the two catches.
CDataStream::~CDataStream() {
    try {
        if (m_running) StopAcquisition(ACQ_STOP_FLAGS_KILL);
    } catch (const CTLException&) {
        // Closing goes on.
    }
    __DiscardAll();
    m_newBufferEvent.reset();
    {
        std::lock_guard<std::mutex> guard(m_announcedLock);
        m_announced.clear();
    }
    try {
        m_parent->ReleaseDS(m_streamIndex);
    } catch (const CTLException&) {
        // The device forgets its stream itself when it closes.
    }
    m_adapter->Release();
}

void CDataStream::__InitRegisterMap() {
    CRegisterMap& map = _RegisterMap();
    AddDeclaredRegisters(map, *FindLocalDescription(XML_DATASTREAM), nullptr, nullptr);
    ShowText(map, REG_STREAM_ID, kStreamIDSize, m_streamID);
    map.SetRegValue(REG_ANNOUNCE_MINIMUM, kAnnounceMinimum);
    map.SetRegValue(REG_BUFFER_ALIGNMENT, kBufferAlignment);
    // Both 4-byte halves of a counter get the hook, since a consumer may read the 8 bytes as two
    // words.
    for (const uint64_t address : {REG_DELIVERED, REG_LOST, REG_INCOMPLETE}) {
        map.SetRegHooks(address, nullptr, this, __StatisticsHook);
        map.SetRegHooks(address + 4, nullptr, this, __StatisticsHook);
    }
    _FinishRegisters();
}

// A read of a counter's low word refreshes all three, at most every 500 ms by the monotonic
// clock; a read of a high word alone answers from the last refresh.
void CDataStream::__StatisticsHook(uint64_t address, uint32_t* pValue, void* context) {
    if (context == nullptr || (address != REG_DELIVERED && address != REG_LOST && address != REG_INCOMPLETE)) return;
    auto* stream = static_cast<CDataStream*>(context);
    // The refresh comes first, so that the value taken from the map afterwards is the current one.
    stream->__RefreshStatistics();
    *pValue = stream->_RegisterMap().GetRegValue(address);
}

void CDataStream::__RefreshStatistics() {
    std::lock_guard<std::mutex> guard(m_statisticsLock);
    const int64_t now = MonotonicMs();
    // A negative time means no refresh has happened yet, so the first read goes through. After a
    // refresh at 10000 ms, a read at 10300 ms leaves the registers alone and one at 10500 ms
    // updates them.
    if (m_lastRefreshMs >= 0 && now - m_lastRefreshMs < kStatisticsPeriodMs) return;
    CRegisterMap& map = _RegisterMap();
    map.SetRegValue64(REG_DELIVERED, m_delivered, true);
    map.SetRegValue64(REG_LOST, m_lost, true);
    map.SetRegValue64(REG_INCOMPLETE, m_incomplete, true);
    m_lastRefreshMs = now;
}

// ---- port ----

void CDataStream::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    ReplyStreamPortInfo(m_streamID, ZV_FUNCTION_NAME, iInfoCmd, piType, pBuffer, piSize);
}

void CDataStream::GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                 size_t* piSize) {
    // The module has a single description file, so index 0 is the only valid one.
    if (iURLIndex != 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "The URL index %d is invalid", iURLIndex);
    switch (iInfoCmd) {
        case URL_INFO_URL: return Helper::SetReturnParam(pBuffer, piSize, piType, _URL());
        case URL_INFO_SCHEMA_VER_MAJOR:
        case URL_INFO_FILE_VER_MAJOR: return Helper::SetReturnParam(pBuffer, piSize, piType, int32_t{1});
        case URL_INFO_SCHEMA_VER_MINOR:
        case URL_INFO_FILE_VER_MINOR:
        case URL_INFO_FILE_VER_SUBMINOR: return Helper::SetReturnParam(pBuffer, piSize, piType, int32_t{0});
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "The URL info command %d is not implemented", iInfoCmd);
    }
}

void CDataStream::GetInfo(STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // The counts go in as callables, so a list lock is taken only when the asked command needs
    // that length. The sum of fired and lost covers the buffers put out by the thread plus its
    // waits that found no buffer.
    const STREAM_INFO_FIGURES figures{m_streamID,
                                      GetTLType,
                                      kAnnounceMinimum,
                                      kBufferAlignment,
                                      m_running,
                                      [this] { return m_delivered.load(); },
                                      [this] { return m_lost.load(); },
                                      [this] { return m_fired + m_lost; },
                                      [this] { return LengthUnder(m_announced, m_announcedLock); },
                                      [this] { return LengthUnder(m_inputPool, m_inputLock); },
                                      [this] { return LengthUnder(m_outputQueue, m_outputLock); }};
    ReplyStreamInfo(figures, ZV_FUNCTION_NAME, iInfoCmd, piType, pBuffer, piSize);
}

// ---- events ----

void CDataStream::Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    // The callback restarts the fired count and drops a kill left from before, which would
    // otherwise abort the first wait of the new registration.
    m_newBufferEvent->RegisterFor(ZV_FUNCTION_NAME, iEventID, phEvent, [this] {
        m_fired = 0;
        std::lock_guard<std::mutex> guard(m_outputLock);
        m_killWait = false;
    });
}

void CDataStream::Unregister(EVENT_TYPE iEventID) { m_newBufferEvent->UnregisterFor(ZV_FUNCTION_NAME, iEventID); }

// ---- buffers ----

void CDataStream::AnnounceBuffer(void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    if (pBuffer == nullptr || iSize == 0 || phBuffer == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // The announced list is fixed while acquiring; this holds until StopAcquisition, even if the
    // thread has already delivered its last frame.
    if (m_running) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Now is acquiring images, announce buffer is forbidden.");
    {
        // The lock is let go before __AddAnnounced, which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> guard(m_announcedLock);
        RefuseAnnouncedTwice(m_announced, pBuffer, ZV_FUNCTION_NAME);
    }
    __AddAnnounced(std::make_unique<CBufferInfo>(pBuffer, iSize, pPrivate), phBuffer);
}

// Takes no memory from the caller, so the check for a region announced twice is not needed here.
void CDataStream::AllocAndAnnounceBuffer(size_t iBufferSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    if (phBuffer == nullptr || iBufferSize == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (m_running) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Now is acquiring images, announce buffer is forbidden.");
    __AddAnnounced(std::make_unique<CBufferInfo>(iBufferSize, pPrivate), phBuffer);
}

// The list holds pointers, so a CBufferInfo keeps its address when the vector grows. The handles
// given out and the raw pointers in both queues depend on that.
void CDataStream::__AddAnnounced(std::unique_ptr<CBufferInfo> buffer, BUFFER_HANDLE* phBuffer) {
    std::lock_guard<std::mutex> guard(m_announcedLock);
    m_announced.push_back(std::move(buffer));
    *phBuffer = m_announced.back()->ToHandle();
    __SetAnnouncedCount();
}

// The caller holds the announced lock, so that the register and the list length agree.
void CDataStream::__SetAnnouncedCount() {
    _RegisterMap().SetRegValue(REG_ANNOUNCED_COUNT, static_cast<uint32_t>(m_announced.size()));
}

// The lock is released on return; the pointer stays valid until the buffer is revoked or the
// stream closes.
CBufferInfo* CDataStream::__FindAnnounced(BUFFER_HANDLE hBuffer) {
    std::lock_guard<std::mutex> guard(m_announcedLock);
    return FindAnnounced(m_announced, hBuffer, ZV_LAZY_FUNCTION_NAME);
}

// Refuses a buffer in the input pool, in the hands of the acquisition thread or in the output
// queue, since the queued flag covers all three. A buffer can be revoked once it was fetched or
// discarded, or if it was never queued.
void CDataStream::RevokeBuffer(BUFFER_HANDLE hBuffer, void** ppBuffer, void** ppPrivate) {
    CBufferInfo* buffer = __FindAnnounced(hBuffer);
    // Held from the test to the erase, so that QueueBuffer or a flush cannot mark the buffer
    // queued in between.
    std::lock_guard<std::mutex> inputGuard(m_inputLock);
    if (buffer->IsQueued()) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "This buffer is in use.");
    std::lock_guard<std::mutex> guard(m_announcedLock);
    // The pointers are handed back before the erase, which destroys the buffer object.
    buffer->Revoke(ppBuffer, ppPrivate);
    for (auto it = m_announced.begin(); it != m_announced.end(); ++it) {
        if (it->get() != buffer) continue;
        m_announced.erase(it);
        break;
    }
    __SetAnnouncedCount();
}

void CDataStream::QueueBuffer(BUFFER_HANDLE hBuffer) {
    CBufferInfo* buffer = __FindAnnounced(hBuffer);
    std::lock_guard<std::mutex> guard(m_inputLock);
    if (buffer->IsQueued())
        THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Buffer has been queued, don't allow queue again.");
    // From here on the buffer belongs to the stream; GetFilledBuffer or a discard clears the flag
    // again.
    buffer->SetQueued(true);
    buffer->SetNewData(false);
    buffer->SetInOutputQueue(false);
    buffer->SetAcquiring(false);
    m_inputPool.push_back(buffer);
    // One wake-up is enough, because only the acquisition thread waits on this condition.
    m_inputCondition.notify_one();
}

void CDataStream::GetBufferInfo(BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                void* pBuffer, size_t* piSize) {
    __FindAnnounced(hBuffer)->GetBufferInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CDataStream::GetBufferID(uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
    ReplyBufferID(m_announced, m_announcedLock, iIndex, GC_ERR_INVALID_PARAMETER, ZV_FUNCTION_NAME, phBuffer);
}

void CDataStream::GetBufferChunkData(BUFFER_HANDLE, SINGLE_CHUNK_DATA*, size_t*) {
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "not implemented");
}

// Queues are moved in order; where both locks are held the input lock comes first.
void CDataStream::FlushQueue(ACQ_QUEUE_TYPE iOperation) {
    // The caller holds both queue locks. The buffers line up behind frames already waiting and
    // stay marked as queued until they are fetched or discarded.
    auto inputToOutput = [this] {
        while (!m_inputPool.empty()) {
            CBufferInfo* buffer = m_inputPool.front();
            m_inputPool.pop_front();
            buffer->SetInOutputQueue(true);
            buffer->SetNewData(false);
            m_outputQueue.push_back(buffer);
        }
    };
    auto discardOutput = [this] {
        while (!m_outputQueue.empty()) {
            CBufferInfo* buffer = m_outputQueue.front();
            m_outputQueue.pop_front();
            buffer->SetQueued(false);
            buffer->SetInOutputQueue(false);
            buffer->SetNewData(false);
        }
    };
    // The caller holds the input lock. The flag test skips buffers in either queue and the one
    // being filled, so none gets into the pool twice; the rest follow in the order of the
    // announced list.
    auto unqueuedToInput = [this] {
        std::lock_guard<std::mutex> guard(m_announcedLock);
        for (const auto& announced : m_announced) {
            if (announced->IsQueued()) continue;
            announced->SetQueued(true);
            announced->SetNewData(false);
            m_inputPool.push_back(announced.get());
        }
    };
    switch (iOperation) {
        case ACQ_QUEUE_INPUT_TO_OUTPUT: {
            std::lock_guard<std::mutex> inputGuard(m_inputLock);
            std::lock_guard<std::mutex> outputGuard(m_outputLock);
            inputToOutput();
            m_outputCondition.notify_one();
            return;
        }
        case ACQ_QUEUE_OUTPUT_DISCARD: {
            std::lock_guard<std::mutex> outputGuard(m_outputLock);
            discardOutput();
            return;
        }
        case ACQ_QUEUE_ALL_TO_INPUT: {
            std::lock_guard<std::mutex> inputGuard(m_inputLock);
            {
                std::lock_guard<std::mutex> outputGuard(m_outputLock);
                // Output buffers go in before the unqueued ones and keep their queued flag, so the
                // next step passes over them. With C in the pool, A in the output queue and B
                // unqueued, the pool ends as C, A, B.
                while (!m_outputQueue.empty()) {
                    CBufferInfo* buffer = m_outputQueue.front();
                    m_outputQueue.pop_front();
                    buffer->SetInOutputQueue(false);
                    buffer->SetNewData(false);
                    m_inputPool.push_back(buffer);
                }
            }
            unqueuedToInput();
            m_inputCondition.notify_one();
            return;
        }
        case ACQ_QUEUE_UNQUEUED_TO_INPUT: {
            std::lock_guard<std::mutex> inputGuard(m_inputLock);
            unqueuedToInput();
            m_inputCondition.notify_one();
            return;
        }
        // Takes both queue locks itself, so none may be held here.
        case ACQ_QUEUE_ALL_DISCARD: __DiscardAll(); return;
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Operation is not implemented.");
    }
}

// Empties both queues and gives the buffers back to the consumer, dropping frames not yet fetched.
// A buffer that the thread is filling is in neither queue and is not touched; StopAcquisition
// therefore calls this only after the thread has ended.
void CDataStream::__DiscardAll() {
    std::lock_guard<std::mutex> inputGuard(m_inputLock);
    std::lock_guard<std::mutex> outputGuard(m_outputLock);
    while (!m_inputPool.empty()) {
        m_outputQueue.push_back(m_inputPool.front());
        m_inputPool.pop_front();
    }
    while (!m_outputQueue.empty()) {
        CBufferInfo* buffer = m_outputQueue.front();
        m_outputQueue.pop_front();
        buffer->SetQueued(false);
        buffer->SetInOutputQueue(false);
        buffer->SetNewData(false);
    }
}

// ---- delivery ----

// A size query, or a buffer too small for the reply, takes nothing off the queue.
void CDataStream::GetFilledBuffer(void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "piSize is invalid parameter.");
    if (pBuffer == nullptr) {
        *piSize = kNewBufferDataSize;
        return;
    }
    if (*piSize < kNewBufferDataSize) {
        *piSize = kNewBufferDataSize;
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "%s", ErrorPolicy().bufferTooSmallText);
    }
    std::unique_lock<std::mutex> guard(m_outputLock);
    auto ready = [this] { return m_killWait || !m_outputQueue.empty() || m_deviceLost; };
    // An all-ones time-out would turn negative in the signed count of chrono and end the wait at
    // once, so long waits take the branch without a limit. A time-out of 0 just polls the queue.
    if (iTimeout >= kUnlimitedWaitMs) {
        m_outputCondition.wait(guard, ready);
    } else {
        m_outputCondition.wait_for(guard, std::chrono::milliseconds(iTimeout), ready);
    }
    // A kill goes before a waiting frame, which stays in the queue for the next call. Clearing the
    // flag under the lock makes one kill end one wait: other waiters woken with this one find it
    // cleared and sleep on.
    if (m_killWait) {
        m_killWait = false;
        THROW_TL_EXCEPTION(GC_ERR_ABORT, "Wait terminated!");
    }
    // Frames that came before the camera was unplugged are still handed out.
    if (m_outputQueue.empty() && m_deviceLost) THROW_TL_EXCEPTION(GC_ERR_ERROR, "The device is lost.");
    if (m_outputQueue.empty()) THROW_TL_EXCEPTION(GC_ERR_TIMEOUT, "Event wait timeout.");
    CBufferInfo* buffer = m_outputQueue.front();
    m_outputQueue.pop_front();
    // With the flag cleared the consumer owns the buffer and may queue it again or revoke it.
    buffer->SetQueued(false);
    buffer->SetInOutputQueue(false);
    buffer->SetNewData(true);
    ++m_delivered;
    const auto data = CDataStreamEventNewBuffer::MakeEventData(buffer->ToHandle(), buffer->GetUserPointer());
    *piSize = CDataStreamEventNewBuffer::PutEventData(pBuffer, *piSize, data, *buffer);
}

// No frame can come from an unplugged camera: waits without a time-out end with the error.
void CDataStream::__ReportDeviceLost() {
    std::lock_guard<std::mutex> guard(m_outputLock);
    // Stays set until the next StartAcquisition, so later calls also fail at once when the queue
    // is empty.
    m_deviceLost = true;
    m_outputCondition.notify_all();
}

void CDataStream::KillWait() {
    std::lock_guard<std::mutex> guard(m_outputLock);
    m_killWait = true;
    // Everyone is woken, but only the first to get the lock takes the kill.
    m_outputCondition.notify_all();
}

// ---- acquisition ----

void CDataStream::StartAcquisition(ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
    std::lock_guard<std::mutex> startStop(m_startStopLock);
    if (m_running) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "The acquisition is already active.");
    if (iNumToAcquire == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (iStartFlags != ACQ_START_FLAGS_DEFAULT)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "The startFlag is not implemented.");
    {
        std::lock_guard<std::mutex> guard(m_announcedLock);
        if (m_announced.empty()) THROW_TL_EXCEPTION(GC_ERR_INVALID_BUFFER, "The announced buffer is not enough.");
    }
    // Only the delivered count starts again with each run; the lost and incomplete counts and the
    // frame numbers carry on.
    m_delivered = 0;
    {
        std::lock_guard<std::mutex> guard(m_outputLock);
        m_deviceLost = false;
    }
    // A count of -1 stands for no limit: the loop runs while the count is not 0, and __Deliver
    // lowers only positive values. A request for 3 frames goes 3, 2, 1, 0 and the loop ends.
    m_framesLeft = iNumToAcquire == GENTL_INFINITE ? -1 : static_cast<int64_t>(iNumToAcquire);
    // The running and ended flags are set before the thread exists. Set later, the thread could
    // see a cleared running flag and quit, or its own end mark could be overwritten.
    m_running = true;
    {
        std::lock_guard<std::mutex> guard(m_threadLock);
        m_threadEnded = false;
    }
    if (!m_thread.Create(this, __ThreadEntry, ZvOS::THREAD_PRIORITY_TIME_CRITICAL, kAcquisitionNtPriority)) {
        // Undoes both flags, so that a later start is not refused as already active.
        m_running = false;
        std::lock_guard<std::mutex> guard(m_threadLock);
        m_threadEnded = true;
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unable to start acquisition.");
    }
}

// Needed after each run, also when the thread has ended by itself on its frame count, a lost
// device or an error, because the running flag stays set in those cases. Both accepted flags do
// the same.
void CDataStream::StopAcquisition(ACQ_STOP_FLAGS iStopFlags) {
    std::lock_guard<std::mutex> startStop(m_startStopLock);
    if (!m_running)
        THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE,
                           "The acquisition has already been terminated or it has not been started.");
    if (iStopFlags != ACQ_STOP_FLAGS_DEFAULT && iStopFlags != ACQ_STOP_FLAGS_KILL)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "The stopFlag is not implemented.");
    m_running = false;
    {
        // Taking the lock after clearing the flag closes a gap: the thread either sees the cleared
        // flag in its test or is already asleep and gets the wake-up.
        std::lock_guard<std::mutex> guard(m_inputLock);
        m_inputCondition.notify_all();
    }
    __WaitForThread();
    // Only after the join, when the thread can put no more frames out. The buffers must be queued
    // again for the next run.
    __DiscardAll();
}

// The thread sees the cleared running flag within one bounded pass; it is never killed, since
// it may hold a queue lock. A late one is noted once and waited for.
void CDataStream::__WaitForThread() {
    {
        std::unique_lock<std::mutex> guard(m_threadLock);
        if (!m_threadCondition.wait_for(guard, kStopNotice, [this] { return m_threadEnded; }))
            ZvOS::OutputDebugStringA("ZvUSBTL: the acquisition thread has not ended 2000 ms after the stop.");
    }
    // The thread lock must be free here: the thread takes it to mark its end, and a join under it
    // would never return.
    m_thread.Join();
}

DWORD CDataStream::__ThreadEntry(void* parameter) {
    static_cast<CDataStream*>(parameter)->__AcqThreadFun();
    return 0;
}

void CDataStream::__AcqThreadFun() {
    _RegisterMap().SetRegValue(REG_IS_GRABBING, 1);
    try {
        // A null buffer only means that none was queued in time, so the loop goes round and tests
        // both conditions again.
        while (m_running && m_framesLeft != 0) {
            CBufferInfo* buffer = __TakeInput();
            if (buffer != nullptr && !__FillOne(buffer)) break;
        }
    } catch (const std::exception& error) {
        NoteThreadEnd(error);
    }
    // Reached after a normal end and after an exception alike, so the register does not stay at 1.
    _RegisterMap().SetRegValue(REG_IS_GRABBING, 0);
    std::lock_guard<std::mutex> guard(m_threadLock);
    m_threadEnded = true;
    m_threadCondition.notify_all();
}

// Takes the oldest queued buffer, or returns null after 500 ms without one. With no buffer queued
// for 2 seconds the lost count rises by about 4, whatever the camera's frame rate; a wait ended by
// a stop is not counted.
CBufferInfo* CDataStream::__TakeInput() {
    std::unique_lock<std::mutex> guard(m_inputLock);
    if (m_inputPool.empty())
        m_inputCondition.wait_for(guard, kInputWait, [this] { return !m_inputPool.empty() || !m_running; });
    if (m_inputPool.empty()) {
        if (m_running) ++m_lost;
        return nullptr;
    }
    CBufferInfo* buffer = m_inputPool.front();
    m_inputPool.pop_front();
    // The queued flag stays set as well, so the consumer cannot revoke the memory while it is
    // written to.
    buffer->SetAcquiring(true);
    return buffer;
}

// The buffer goes to the back: with A, B, C in the pool, a failed try with A leaves B, C, A. No
// wake-up is needed, as the calling thread is the one that takes from the pool.
void CDataStream::__ReturnToInput(CBufferInfo* buffer) {
    std::lock_guard<std::mutex> guard(m_inputLock);
    buffer->SetAcquiring(false);
    m_inputPool.push_back(buffer);
}

// One frame into the buffer; false when the loop must end. The buffer goes back to the input
// pool unless it holds a frame, also when the adapter throws.
bool CDataStream::__FillOne(CBufferInfo* buffer) {
    WNFrameRecord record{};
    // The adapter gets the address and size of the consumer's memory and writes the image there
    // without a copy in between.
    record.image = reinterpret_cast<uintptr_t>(buffer->Buffer());
    record.bufferSize = buffer->GetSize();
    int32_t result = 0;
    try {
        result = m_adapter->GetImage(&record, kFrameWaitMs, buffer->StatusText());
    } catch (const std::exception& error) {
        __ReturnToInput(buffer);
        NoteThreadEnd(error);
        return false;
    }
    // A time-out or another failed try uses up no frame of the requested count and the loop goes
    // on; only a disconnect ends it.
    if (result != VirtualFG::VFG_OK) {
        __ReturnToInput(buffer);
        if (result == VirtualFG::VFG_DISCONNECTED) __ReportDeviceLost();
        return result != VirtualFG::VFG_DISCONNECTED;
    }
    __Deliver(buffer, record);
    return true;
}

void CDataStream::__Deliver(CBufferInfo* buffer, const WNFrameRecord& record) {
    // The reported size is cut to the buffer: 5000 bytes reported for a buffer of 4096 count as
    // 4096, and the fit test below works with that.
    const uint64_t filled = std::min<uint64_t>(record.bytesWritten, buffer->GetSize());
    const bool incomplete = record.status != 0 || !ImageFitsPayload(static_cast<uint32_t>(record.width),
                                                                     static_cast<uint32_t>(record.height),
                                                                     static_cast<uint32_t>(record.pixelFormat), filled);
    // An incomplete frame is still delivered, marked as such, and counts towards the requested
    // number.
    if (incomplete) ++m_incomplete;
    // The description is complete before the buffer enters the output queue, since a consumer may
    // read it as soon as it is there.
    buffer->SetFrame(FRAME_DESCRIPTION{static_cast<uint64_t>(static_cast<int64_t>(record.width)),
                                       static_cast<uint64_t>(static_cast<int64_t>(record.height)),
                                       static_cast<uint64_t>(static_cast<int64_t>(record.pixelFormat)),
                                       filled, m_frameCounter++,
                                       MonotonicNs(), incomplete});
    if (m_framesLeft > 0) --m_framesLeft;
    {
        std::lock_guard<std::mutex> guard(m_outputLock);
        m_outputQueue.push_back(buffer);
        ++m_fired;
    }
    // After the unlock: a waiter woken under the lock would at once sleep again on it.
    m_outputCondition.notify_one();
}

}  // namespace Client
}  // namespace GenICam
