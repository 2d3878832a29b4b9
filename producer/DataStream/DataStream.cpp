/*
 * Runs one camera stream: buffers are announced, queued into an input pool, filled by an
 * acquisition thread from bulk USB transfers and handed out through an output queue. The thread
 * takes pooled buffers in flight, keeps a window of their transfer nodes submitted, waits for the
 * front buffer's leader, finishes its nodes and delivers it. One lock serializes start and stop,
 * and events tie the caller to the thread. Where list locks are nested, the order is input,
 * output, announced. Requests the driver does not give back are kept as abandoned; they make a
 * stop fail until a later one recovers them.
 */
#include "DataStream.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "DataStreamEventNewBuffer.h"
#include "StreamInfo.h"
#include "Buffer/InfoReply.h"
#include "Device/Device.h"
#include "Module/PortInfo.h"
#include "DevicePort/DevicePort.h"
#include "Errors/FormatString.h"
#include "Errors/TLException.h"
#include "Module/Helper.h"
#include "Transfer/TransferLayout.h"
#include "Transfer/TransferNode.h"
#include "USB/BulkEndpoint.h"
#include "USB/ControlEndpoint.h"
#include "USB/InterfaceDescriptor.h"
#include "USB/NotifyEvent.h"
#include "USB/USBAPI.h"
#include "os/OSAPI.h"
#include "os/Win32.h"
#include "u3vdriver/U3VDriver.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint64_t {
    REG_STREAM_ID = 0x0000,
    REG_IS_GRABBING = 0x0200,
    REG_ANNOUNCED_COUNT = 0x0204,
    REG_ANNOUNCE_MINIMUM = 0x0208,
    REG_BUFFER_ALIGNMENT = 0x020C,
    REG_DELIVERED = 0x0210,
    REG_LOST = 0x0218,
    REG_INCOMPLETE = 0x0220,
    REG_OVERRUN = 0x0228,
    REG_SKIPPED = 0x0230,
    REG_TRANSFER_SIZE = 0x0250,
    REG_TRANSFER_SIZE_MAX = 0x0258,
    REG_TRANSFER_NUMBER = 0x0260,
    REG_TRANSFER_NUMBER_MAX = 0x0268,
};

constexpr size_t kStreamIDSize = 64;
constexpr uint32_t kAnnounceMinimum = 3;
constexpr uint32_t kBufferAlignment = 1;
// This platform always has the large profile.
constexpr uint32_t kInitialTransferSize = 0x100000;
constexpr uint32_t kMaxTransferSize = 0x400000;
constexpr uint32_t kMinTransferSize = 0x2000;
constexpr uint32_t kTransferSizeStep = 0x400;
constexpr uint32_t kDefaultTransferNumber = 64;
constexpr uint32_t kLimitedTransferNumber = 40;
constexpr uint32_t kTransferNumberMax = 1500;
// Fewer requests in flight than this and the transfers are made smaller instead.
constexpr uint32_t kMinMemoryWindow = 4;
constexpr uint32_t kStopModeResource = 127;
constexpr uint32_t kDefaultStopMode = 2;
constexpr uint32_t kStopModeLowSpeed = 3;
constexpr int kAcquisitionNtPriority = 25;
constexpr int32_t kStatusStreamEndpointHalted = 0xA002;
constexpr DWORD kIOErrorPauseMs = 200;
constexpr DWORD kResyncRetryMs = 1000;
constexpr DWORD kLeaderCheckMs = 200;
const char kTLType[] = "U3V";
constexpr size_t kNewBufferDataSize = CDataStreamEventNewBuffer::EVENT_DATA_SIZE;
// Time-outs from here on (over 24 days) wait without limit, and keep the deadline in range.
constexpr uint64_t kUnlimitedWaitMs = 1ull << 31;

uint32_t LargestRequest(const PAYLOAD_TRANSFER_LAYOUT& payload, const LEADER_TRAILER_LAYOUT& records) {
    // The regular transfer size counts only when the layout has such transfers. The 1 in the list
    // below keeps the result above zero even if all the sizes are zero.
    const uint32_t transfer = payload.TransferCount != 0 ? payload.TransferSize : 0;
    return std::max({transfer, payload.FinalTransfer1Size, payload.FinalTransfer2Size, records.LeaderSize,
                     records.TrailerSize, 1u});
}

uint32_t ReadStopMode(bool superSpeed) {
    // A stream that is not SuperSpeed gets its own stop mode without a look at the resource.
    // Otherwise the resource text decides, but only 1 and 2 are accepted: a missing text, "abc"
    // (parsed as 0) or "3" all give the default, 2.
    if (!superSpeed) return kStopModeLowSpeed;
    std::unique_ptr<IOSAPI, void (*)(IOSAPI*)> os(CreateOSAPI(), ReleaseOSAPI);
    char text[512] = {};
    if (os->LoadString(kStopModeResource, text, sizeof(text)) == 0) return kDefaultStopMode;
    const long mode = std::strtol(text, nullptr, 10);
    return mode == 1 || mode == 2 ? static_cast<uint32_t>(mode) : kDefaultStopMode;
}

}  // namespace

// The event tells one 8-byte field's size, refuses to be unregistered twice, and takes event data
// that is missing as a bad parameter.
NEW_BUFFER_EVENT_RULES NewBufferEventRules() { return {8, true, GC_ERR_INVALID_PARAMETER}; }

// ---- guards ----

CDataStream::CAutoPrepareAcquireResource::CAutoPrepareAcquireResource(CDataStream& stream) : m_stream(stream) {
    m_stream.__ApplyTransferLayout();
}

CDataStream::CAutoPrepareAcquireResource::~CAutoPrepareAcquireResource() {
    // Still armed means that the start failed after the layout was applied, so the nodes are taken
    // back here. A start that got through dismisses the guard and leaves them to StopAcquisition.
    if (_IsArmed()) m_stream.__ReleaseTransferResources();
}

// Raises the flag at once and lowers it again on destruction unless dismissed, so an exception
// anywhere later in the start leaves the stream startable.
CDataStream::CAutoSetFlag::CAutoSetFlag(std::atomic<bool>& flag) : m_flag(flag) { m_flag = true; }

CDataStream::CAutoSetFlag::~CAutoSetFlag() {
    if (_IsArmed()) m_flag = false;
}

// ---- construction ----

CDataStream::CDataStream(CDevice* parent, const std::shared_ptr<USB::CUSBAPI>& usb, const char* streamID,
                         uint32_t streamIndex)
    : CLocalModule(XML_DATASTREAM),
      m_parent(parent),
      m_usb(usb),
      m_streamIndex(streamIndex),
      m_transferSize(kInitialTransferSize) {
    if (m_parent == nullptr || !m_usb || streamID == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    m_streamID = streamID;
    PORT_HANDLE port = nullptr;
    m_parent->GetPort(&port);
    // The cast gives null for a port that is not a CDevicePort. It is refused below, before the
    // transfer layout is built on it.
    m_port = dynamic_cast<CDevicePort*>(ICommonBase::FromHandle(port));
    if (m_port == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    m_endpoint = m_usb->GetStreamInterface()->GetBulkInEndpointByIndex(static_cast<uint8_t>(m_streamIndex));
    m_control = m_usb->GetControlEndpoint();
    m_thread = std::make_shared<CThread>();
    m_layout = std::make_shared<CTransferLayout>(m_port);
    m_newBufferEvent = std::make_shared<CDataStreamEventNewBuffer>(this);
    m_startedEvent = std::make_shared<USB::CNotifyEvent>();
    m_stopEvent = std::make_shared<USB::CNotifyEvent>();
    m_killDoneEvent = std::make_shared<USB::CNotifyEvent>();
    m_stopMode = ReadStopMode(m_usb->IsSuperSpeed());
    __InitRegisterMap();
    EnableIncreaseBasePriorityPrivilege();
}

CDataStream::~CDataStream() {
    try {
        // The thread works on this object's members, so it has to end before anything else is
        // taken down. A stop that fails because of held requests leaves them in m_abandoned, which
        // is dealt with next.
        if (m_acquiring) StopAcquisition(ACQ_STOP_FLAGS_DEFAULT);
    } catch (const CTLException&) {
        // Closing goes on.
    }
    if (!m_abandoned.empty()) __KeepAbandonedAlive();
    m_newBufferEvent.reset();
    // Each pass sets the terminate flag and wakes one waiter, which clears the flag again as it
    // leaves. Several waiters therefore go one after another, and the mutex and condition must not
    // be destroyed until the count is zero.
    while (m_waiters > 0) {
        KillWait();
        Sleep(1);
    }
    try {
        // The queues hold plain pointers to the announced buffers, so they are emptied before the
        // list below frees them. Buffers moved to the kept list above are still alive here, and
        // touching their flags is valid.
        FlushQueue(ACQ_QUEUE_ALL_DISCARD);
    } catch (const CTLException&) {
        // Closing goes on.
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_announcedLock);
        m_announced.clear();
    }
    try {
        m_parent->ReleaseDS(m_streamIndex);
    } catch (const CTLException&) {
        // The device forgets its streams itself when it closes.
    }
}

void CDataStream::__InitRegisterMap() {
    CRegisterMap& map = _RegisterMap();
    AddDeclaredRegisters(map, *FindLocalDescription(XML_DATASTREAM), __RegCBParamAccessWrite, this);
    // Sixteen zeroed words (64 / 4) hold the ID, so whatever the copy leaves untouched goes into
    // the register as zero.
    std::vector<uint32_t> id(kStreamIDSize / 4, 0);
    Helper::StringCopytoArr(reinterpret_cast<char*>(id.data()), kStreamIDSize, m_streamID, kStreamIDSize);
    map.SetRegValues(REG_STREAM_ID, id.data(), kStreamIDSize);
    map.SetRegValue(REG_ANNOUNCE_MINIMUM, kAnnounceMinimum);
    map.SetRegValue(REG_BUFFER_ALIGNMENT, kBufferAlignment);
    map.SetRegValue(REG_TRANSFER_SIZE, kInitialTransferSize);
    map.SetRegValue(REG_TRANSFER_SIZE_MAX, kMaxTransferSize);
    map.SetRegValue(REG_TRANSFER_NUMBER, kDefaultTransferNumber);
    map.SetRegValue(REG_TRANSFER_NUMBER_MAX, kTransferNumberMax);
    _FinishRegisters();
}

// Checks a client's write to the two tunable registers and copies the value into the member; an
// exception refuses it. Neither value changes a running acquisition, since both are read only when
// the next start fits its window.
void CDataStream::__RegCBParamAccessWrite(uint64_t address, uint32_t* pValue, void* context) {
    CDataStream* self = static_cast<CDataStream*>(context);
    if (address == REG_TRANSFER_SIZE) {
        // The size must be a multiple of 1024 from 8 KiB to 4 MiB: 0x2400 (9216, nine steps)
        // passes, while 0x2200 (8704, eight and a half) is refused.
        if (*pValue < kMinTransferSize || *pValue % kTransferSizeStep != 0 || *pValue > kMaxTransferSize)
            THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "The value of transferSize is out of bound.");
        self->m_transferSize = *pValue;
    } else if (address == REG_TRANSFER_NUMBER) {
        if (*pValue == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "The maximum of urb must not be 0.");
        self->m_numTransfers = *pValue;
    }
}

void CDataStream::LimitTransferNumberUrb() {
    const uint32_t number = kLimitedTransferNumber;
    size_t size = sizeof(number);
    try {
        WriteData(REG_TRANSFER_NUMBER, &number, &size);
    } catch (const CTLException&) {
        // The default stays.
    }
}

// ---- port and event source ----

// Unlike the other local modules' URLs, the stream's has no length limit.
void CDataStream::GetURL(char* pURL, size_t* piSize) {
    const Helper::URL_REPLY_RULES rules{0, GC_ERR_INVALID_PARAMETER, GC_ERR_BUFFER_TOO_SMALL,
                                        "User's Buffer is too small."};
    Helper::ReplyURL(ZV_FUNCTION_NAME, [this] { return _URL(); }, rules, pURL, piSize);
}

void CDataStream::GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                 size_t* piSize) {
    if (iURLIndex != 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_INDEX, "The URL index %d is invalid", static_cast<int32_t>(iURLIndex));
    switch (iInfoCmd) {
        case URL_INFO_URL:
        case URL_INFO_SCHEMA_VER_MAJOR:
        case URL_INFO_SCHEMA_VER_MINOR:
        case URL_INFO_FILE_VER_MAJOR:
        case URL_INFO_FILE_VER_MINOR:
        case URL_INFO_FILE_VER_SUBMINOR:
        case URL_INFO_FILE_SHA1_HASH:
            return CLocalModule::GetPortURLInfo(iURLIndex, iInfoCmd, piType, pBuffer, piSize);
        default:
            THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "The URL info command %d is not implemented",
                               static_cast<int32_t>(iInfoCmd));
    }
}

void CDataStream::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    if (iInfoCmd < PORT_INFO_ID || iInfoCmd > PORT_INFO_PORTNAME)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "The port info command %d is not implemented",
                           static_cast<int32_t>(iInfoCmd));
    ReplyPortInfo({m_streamID, "TLDataStream", "StreamPort"}, iInfoCmd, piType, pBuffer, piSize);
}

void CDataStream::Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    // The function passed along clears the fired count and any kill left over from earlier;
    // otherwise the first wait of the new registration would end in an abort that was not meant
    // for it.
    m_newBufferEvent->RegisterFor(ZV_FUNCTION_NAME, iEventID, phEvent, [this] {
        m_statistics.fired = 0;
        m_waitTerminated.Set(false);
    });
}

void CDataStream::Unregister(EVENT_TYPE iEventID) { m_newBufferEvent->UnregisterFor(ZV_FUNCTION_NAME, iEventID); }

// ---- buffers ----

void CDataStream::__SetAnnouncedCount() {
    // Reads the list without locking it: both callers already hold the announced-list lock.
    _RegisterMap().SetRegValue(REG_ANNOUNCED_COUNT, static_cast<uint32_t>(m_announced.size()));
}

CBufferInfo* CDataStream::__AddAnnounced(std::unique_ptr<CBufferInfo> buffer, BUFFER_HANDLE* phBuffer) {
    std::lock_guard<std::recursive_mutex> guard(m_announcedLock);
    // The list owns the buffer through a pointer, so the object does not move when the list grows,
    // and its handle stays good until the buffer is revoked. The lock is recursive because
    // AnnounceBuffer already holds it when it calls this.
    m_announced.push_back(std::move(buffer));
    CBufferInfo* added = m_announced.back().get();
    *phBuffer = added->ToHandle();
    __SetAnnouncedCount();
    return added;
}

void CDataStream::AnnounceBuffer(void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    if (phBuffer == nullptr || iSize == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (m_acquiring)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Now is acquiring images, announce buffer is forbidden.");
    // Held from the duplicate check to the insertion; otherwise two threads could both find the
    // same memory absent and announce it twice. If announcing throws, the new object is destroyed
    // and the list is unchanged.
    std::lock_guard<std::recursive_mutex> guard(m_announcedLock);
    RefuseAnnouncedTwice(m_announced, pBuffer, ZV_FUNCTION_NAME);
    auto buffer = std::make_unique<CBufferInfo>(m_endpoint, m_layout->GetLeaderTrailerLayout());
    buffer->AnnounceBuffer(pBuffer, iSize, pPrivate);
    __AddAnnounced(std::move(buffer), phBuffer);
}

void CDataStream::AllocAndAnnounceBuffer(size_t iBufferSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    if (phBuffer == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (m_acquiring)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Now is acquiring images, announce buffer is forbidden.");
    // The caller passes no memory here, so there is nothing to compare with the list, and the lock
    // is needed only for the insertion.
    auto buffer = std::make_unique<CBufferInfo>(m_endpoint, m_layout->GetLeaderTrailerLayout());
    buffer->AllocAndAnnounceBuffer(iBufferSize, pPrivate);
    __AddAnnounced(std::move(buffer), phBuffer);
}

// Under the announced-list lock.
CBufferInfo* CDataStream::__FindAnnounced(BUFFER_HANDLE hBuffer) {
    return FindAnnounced(m_announced, hBuffer, ZV_LAZY_FUNCTION_NAME);
}

// The exports check the handle before (BufferCall); the announced list decides the rest.
void CDataStream::RevokeBuffer(BUFFER_HANDLE hBuffer, void** ppBuffer, void** ppPrivate) {
    std::lock_guard<std::recursive_mutex> guard(m_announcedLock);
    CBufferInfo* buffer = __FindAnnounced(hBuffer);
    // The queued flag stays set while a buffer is in the input pool, in flight or in the output
    // queue. It is cleared when the buffer is handed to the consumer or discarded, and only then
    // can it be revoked.
    if (buffer->IsQueued()) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "This buffer is in use.");
    // Comes before the erase: if it throws, the buffer is still listed and its handle can still be
    // found.
    buffer->RevokeBuffer(ppBuffer, ppPrivate);
    m_announced.erase(std::find_if(m_announced.begin(), m_announced.end(),
                                   [buffer](const auto& announced) { return announced.get() == buffer; }));
    __SetAnnouncedCount();
}

void CDataStream::QueueBuffer(BUFFER_HANDLE hBuffer) {
    // The announced-list lock is held until the buffer is queued, so that a revoke on another
    // thread either finds it queued or never sees it half-queued.
    std::lock_guard<std::recursive_mutex> inputGuard(m_inputLock);
    std::lock_guard<std::recursive_mutex> announcedGuard(m_announcedLock);
    CBufferInfo* buffer = __FindAnnounced(hBuffer);
    if (buffer->IsQueued())
        THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Buffer has been queued, don't allow queue again.");
    // Flags are set before the buffer enters the pool, all under the input lock that the
    // acquisition thread needs to take it out.
    buffer->SetQueued(true);
    buffer->SetInOutputQueue(false);
    buffer->SetNewData(false);
    buffer->SetAcquiring(false);
    m_inputPool.push_back(buffer);
    m_inputCondition.notify_one();
}

// Moves buffers between the queues as whole groups. Buffers in flight are in neither queue and
// still marked queued, so none of the operations touches them; they return through delivery or the
// end of the acquisition.
void CDataStream::FlushQueue(ACQ_QUEUE_TYPE iOperation) {
    auto discardOutput = [this] {
        while (!m_outputQueue.empty()) {
            CBufferInfo* buffer = m_outputQueue.front();
            m_outputQueue.pop_front();
            buffer->SetQueued(false);
            buffer->SetInOutputQueue(false);
            buffer->SetNewData(false);
        }
    };
    auto inputToOutput = [this] {
        const bool moved = !m_inputPool.empty();
        while (!m_inputPool.empty()) {
            CBufferInfo* buffer = m_inputPool.front();
            m_inputPool.pop_front();
            buffer->SetInOutputQueue(true);
            buffer->SetNewData(false);
            m_outputQueue.push_back(buffer);
        }
        return moved;
    };
    // Under the announced-list lock.
    auto unqueuedToInput = [this] {
        bool moved = false;
        for (const auto& announced : m_announced) {
            // Skips what is in the pool, in flight or in the output queue. Without this test a
            // buffer the thread is filling would enter the pool a second time.
            if (announced->IsQueued()) continue;
            announced->SetQueued(true);
            announced->SetNewData(false);
            m_inputPool.push_back(announced.get());
            moved = true;
        }
        return moved;
    };
    switch (iOperation) {
        case ACQ_QUEUE_INPUT_TO_OUTPUT: {
            std::lock_guard<std::recursive_mutex> inputGuard(m_inputLock);
            std::lock_guard<std::recursive_mutex> outputGuard(m_outputLock);
            if (inputToOutput()) m_outputCondition.notify_one();
            return;
        }
        case ACQ_QUEUE_OUTPUT_DISCARD: {
            std::lock_guard<std::recursive_mutex> outputGuard(m_outputLock);
            discardOutput();
            return;
        }
        case ACQ_QUEUE_ALL_TO_INPUT: {
            std::lock_guard<std::recursive_mutex> inputGuard(m_inputLock);
            std::lock_guard<std::recursive_mutex> outputGuard(m_outputLock);
            std::lock_guard<std::recursive_mutex> announcedGuard(m_announcedLock);
            // Output buffers go in first, then the unqueued ones, both behind what the pool
            // already holds: pool C, output A and B and an unqueued D end as C, A, B, D.
            bool moved = !m_outputQueue.empty();
            while (!m_outputQueue.empty()) {
                CBufferInfo* buffer = m_outputQueue.front();
                m_outputQueue.pop_front();
                buffer->SetQueued(true);
                buffer->SetInOutputQueue(false);
                buffer->SetNewData(false);
                m_inputPool.push_back(buffer);
            }
            // The call has to stand on the left of the ||. The other way round, a nonempty output
            // queue would short-circuit it and leave the unqueued buffers behind.
            moved = unqueuedToInput() || moved;
            if (moved) m_inputCondition.notify_one();
            return;
        }
        case ACQ_QUEUE_UNQUEUED_TO_INPUT: {
            std::lock_guard<std::recursive_mutex> inputGuard(m_inputLock);
            std::lock_guard<std::recursive_mutex> announcedGuard(m_announcedLock);
            if (unqueuedToInput()) m_inputCondition.notify_one();
            return;
        }
        case ACQ_QUEUE_ALL_DISCARD: {
            std::lock_guard<std::recursive_mutex> inputGuard(m_inputLock);
            std::lock_guard<std::recursive_mutex> outputGuard(m_outputLock);
            // The pool goes through the output queue so that one loop clears the flags of both
            // groups. Afterwards these buffers can be queued again or revoked.
            inputToOutput();
            discardOutput();
            return;
        }
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Operation is not implemented.");
    }
}

void CDataStream::GetBufferID(uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
    ReplyBufferID(m_announced, m_announcedLock, iIndex, GC_ERR_INVALID_INDEX, ZV_FUNCTION_NAME, phBuffer);
}

void CDataStream::GetBufferInfo(BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                void* pBuffer, size_t* piSize) {
    TypeCast<CBufferInfo>(hBuffer).GetBufferInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CDataStream::GetBufferChunkData(BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) {
    TypeCast<CBufferInfo>(hBuffer).GetBufferChunkData(pChunkData, piNumChunks);
}

void CDataStream::GetInfo(STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // Counters and lengths are passed as functions, so filling this structure takes no lock.
    // m_acquiring, by contrast, is read right here.
    const STREAM_INFO_FIGURES figures{m_streamID,
                                      [] { return std::string(kTLType); },
                                      kAnnounceMinimum,
                                      kBufferAlignment,
                                      m_acquiring,
                                      [this] { return m_statistics.delivered.load(); },
                                      [this] { return m_statistics.lost.load(); },
                                      [this] { return m_statistics.started.load(); },
                                      [this] { return LengthUnder(m_announced, m_announcedLock); },
                                      [this] { return LengthUnder(m_inputPool, m_inputLock); },
                                      [this] { return LengthUnder(m_outputQueue, m_outputLock); }};
    ReplyStreamInfo(figures, ZV_FUNCTION_NAME, iInfoCmd, piType, pBuffer, piSize);
}

// ---- delivery ----

void CDataStream::GetFilledBuffer(void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "piSize is invalid parameter.");
    // A size query takes nothing off the queue, whatever size it holds.
    if (pBuffer == nullptr) {
        *piSize = kNewBufferDataSize;
        return;
    }
    if (*piSize < kNewBufferDataSize) THROW_TL_EXCEPTION(GC_ERR_BUFFER_TOO_SMALL, "User's Buffer is too small.");
    // Counts the callers inside this method for the destructor, which waits for zero. It is
    // declared before the lock guard and so destroyed after it: the count drops only once the
    // mutex has been released, on the throwing paths too.
    struct WAITER {
        std::atomic<uint32_t>& count;
        explicit WAITER(std::atomic<uint32_t>& waiters) : count(waiters) { ++count; }
        ~WAITER() { --count; }
    } waiter(m_waiters);
    std::unique_lock<std::recursive_mutex> guard(m_outputLock);
    auto ready = [this] { return m_waitTerminated.Get() || !m_outputQueue.empty() || m_deviceLost; };
    if (iTimeout >= kUnlimitedWaitMs) {
        m_outputCondition.wait(guard, ready);
    } else {
        // One fixed deadline for the whole wait, so that wake-ups which find nothing ready do not
        // prolong it. With a time-out of 0 the condition is merely tested, and an empty queue ends
        // in the time-out error below.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeout);
        m_outputCondition.wait_until(guard, deadline, ready);
    }
    // A kill comes before any frame that is ready. It ends one wait and is used up by it; the
    // frames stay in the queue for the next call.
    if (m_waitTerminated.Get()) {
        m_waitTerminated.Set(false);
        THROW_TL_EXCEPTION(GC_ERR_ABORT, "Wait terminated!");
    }
    // Frames that came before the camera was lost are still handed out.
    if (m_outputQueue.empty() && m_deviceLost) THROW_TL_EXCEPTION(GC_ERR_IO, "The device is lost.");
    if (m_outputQueue.empty()) THROW_TL_EXCEPTION(GC_ERR_TIMEOUT, "Event wait timeout.");
    CBufferInfo* buffer = m_outputQueue.front();
    m_outputQueue.pop_front();
    const auto data = CDataStreamEventNewBuffer::MakeEventData(buffer->ToHandle(), buffer->GetUserPointer());
    buffer->SetInOutputQueue(false);
    buffer->SetNewData(true);
    // From here on the buffer counts as the consumer's: QueueBuffer and RevokeBuffer refuse it
    // only while this flag is set.
    buffer->SetQueued(false);
    ++m_statistics.delivered;
    _RegisterMap().SetRegValue64(REG_DELIVERED, m_statistics.delivered, true);
    *piSize = CDataStreamEventNewBuffer::PutEventData(pBuffer, *piSize, data, *buffer);
}

// Waits without a time-out end with the I/O error instead of waiting for frames that cannot come.
void CDataStream::__ReportDeviceLost() {
    {
        std::lock_guard<std::recursive_mutex> guard(m_outputLock);
        // Set under the lock that the waiters hold while they test their condition; otherwise one
        // could test, miss the change and then sleep through the notification. All are woken,
        // since the loss ends every wait once the queue is empty.
        m_deviceLost = true;
    }
    m_outputCondition.notify_all();
}

void CDataStream::KillWait() {
    std::lock_guard<std::recursive_mutex> guard(m_outputLock);
    // The flag stays set when nobody is waiting, so the next GetFilledBuffer that asks for data
    // aborts at once.
    m_waitTerminated.Set(true);
    m_outputCondition.notify_one();
}

void CDataStream::__UpdateStatistics(CBufferInfo* buffer) {
    // UINT64_MAX stands for acquiring without limit and is never counted down. Any other number
    // drops by one for each delivered frame, incomplete ones included, and at 0 the acquire loop
    // ends.
    if (m_remaining != UINT64_MAX) --m_remaining;
    // A frame handed out with its block ID is not lost, whether or not its trailer came.
    const bool leader = buffer->HasLeader();
    const bool valid = buffer->IsLeaderValid();
    // Without a leader there is no block ID to read and 0 is passed. The skip and overrun verdicts
    // are asked for only when the leader is valid.
    m_statistics.Count(FRAME_VERDICT{buffer->IsIncomplete(), leader, leader ? buffer->GetFrameID() : 0,
                                     valid && buffer->IsDataSkip(), valid && buffer->IsDataOverRun(),
                                     ZvOS::GetTickCount64()});
}

void CDataStream::__UpdateStatisticRegisters() {
    CRegisterMap& map = _RegisterMap();
    map.SetRegValue64(REG_OVERRUN, m_statistics.overrun, true);
    map.SetRegValue64(REG_SKIPPED, m_statistics.skipped, true);
    map.SetRegValue64(REG_LOST, m_statistics.lost, true);
    map.SetRegValue64(REG_INCOMPLETE, m_statistics.incomplete, true);
}

// ---- acquisition ----

void CDataStream::__CheckStartable(ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
    // Runs before the start changes any acquisition state. The payload size is refreshed first and
    // each announced buffer is measured against it, under the list lock, so a buffer too small for
    // the current frame stops the start.
    if (m_acquiring) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "The acquisition is already active.");
    if (iNumToAcquire == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (iStartFlags != ACQ_START_FLAGS_DEFAULT)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "The startFlag is not implemented.");
    std::lock_guard<std::recursive_mutex> guard(m_announcedLock);
    if (m_announced.size() < kAnnounceMinimum)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_BUFFER, "The announced buffer is not enough.");
    m_layout->UpdatePayloadSize();
    for (const auto& announced : m_announced)
        if (announced->GetSize() < m_layout->GetPayloadSize())
            THROW_TL_EXCEPTION(GC_ERR_BUFFER_TOO_SMALL, "The announced Buffer is too small.");
}

void CDataStream::__ResetStatistics(uint64_t iNumToAcquire) {
    m_remaining = iNumToAcquire;
    m_statistics.ResetForStart();
    m_startError = 0;
    m_stopFlags = 0;
    std::lock_guard<std::recursive_mutex> guard(m_outputLock);
    m_deviceLost = false;
}

void CDataStream::StartAcquisition(ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
    // A start refused here has changed nothing, so it cannot undo another caller's start.
    std::lock_guard<std::mutex> serial(m_startStopLock);
    __CheckStartable(iStartFlags, iNumToAcquire);
    // Raised before the thread exists, because the thread's loop tests this flag and because
    // announcing must be refused from now on. On failure the guards undo in reverse: first the
    // transfer resources are released, then the flag falls.
    CAutoSetFlag acquiring(m_acquiring);
    __ResetStatistics(iNumToAcquire);
    // Every stop switches transfers off, so a start has to switch them on again. The events are
    // reset before the thread is created: a stop event left set by the last stop would end the
    // first wait for a leader.
    m_endpoint->SetTransferEnabled(true);
    m_stopEvent->Reset();
    m_startedEvent->Reset();
    m_killDoneEvent->Reset();
    CAutoPrepareAcquireResource resources(*this);
    if (!m_thread->Create(this, __ThreadEntry, ZvOS::THREAD_PRIORITY_TIME_CRITICAL, kAcquisitionNtPriority))
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unable to start acquisition.");
    // Blocks until the thread has submitted its requests and enabled the camera, or has failed to.
    // On failure the thread stores the error code and clears m_acquiring before it sets this
    // event, so both can be read below.
    m_startedEvent->Wait(ZvOS::INFINITE);
    if (!m_acquiring && m_startError != 0) {
        m_thread->Join();
        THROW_TL_EXCEPTION(m_startError, "Unable to start acquisition.");
    }
    resources.Dismiss();
    acquiring.Dismiss();
    CRegisterMap& map = _RegisterMap();
    map.SetRegValue64(REG_DELIVERED, m_statistics.delivered, true);
    map.SetRegValue(REG_IS_GRABBING, 1);
    __UpdateStatisticRegisters();
}

// Ends the thread, then gets back the requests and releases their nodes. It is needed even after a
// run that reached its frame count, because the thread leaves m_acquiring set when it ends that
// way.
void CDataStream::StopAcquisition(ACQ_STOP_FLAGS iStopFlags) {
    // A second stop waits for the first and then finds the stream stopped.
    std::lock_guard<std::mutex> serial(m_startStopLock);
    if (!m_acquiring)
        THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE,
                           "The acquisition has already been terminated or it has not been started.");
    if (iStopFlags != ACQ_STOP_FLAGS_DEFAULT && iStopFlags != ACQ_STOP_FLAGS_KILL)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "The stopFlag is not implemented.");
    auto wakeThread = [this] {
        // The event ends a wait for a leader or a resynchronizing pause; the condition ends a wait
        // for input buffers. Taking the input lock keeps the notification from falling between the
        // thread's test of its condition and its sleep.
        m_stopEvent->Set();
        std::lock_guard<std::recursive_mutex> guard(m_inputLock);
        m_inputCondition.notify_one();
    };
    // Stored before m_acquiring falls: once the flag is down the thread may leave its loop at
    // once, and it reads the stop flags to decide who stops the pipe.
    m_stopFlags = static_cast<uint32_t>(iStopFlags);
    m_acquiring = false;
    wakeThread();
    if (iStopFlags == ACQ_STOP_FLAGS_KILL) {
        // On a kill the pipe is stopped from here, without waiting for the thread to get that far.
        // The thread waits for the event set next before it cancels its transfers, so that the two
        // do not both stop the pipe.
        __StopStreaming();
        m_killDoneEvent->Set();
    }
    while (m_thread->IsRunning()) {
        wakeThread();
        Sleep(1);
    }
    m_thread->Join();
    if (!__ReleaseAbandoned()) {
        // Still acquiring to every caller: a later stop tries again, nothing can be revoked.
        m_acquiring = true;
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "The driver did not give back the transfer requests, stop failed.");
    }
    // Only now that no request is left with the driver may the nodes go.
    __ReleaseTransferResources();
    m_endpoint->ResetPipe();
    _RegisterMap().SetRegValue(REG_IS_GRABBING, 0);
}

DWORD CDataStream::__ThreadEntry(void* parameter) {
    static_cast<CDataStream*>(parameter)->__ThreadProc();
    return 0;
}

void CDataStream::__ThreadProc() {
    if (!__PrepareAcquisition()) {
        m_acquiring = false;
        m_startedEvent->Set();
        return;
    }
    m_startedEvent->Set();
    // Kept outside the loop and passed by reference, so that a buffer already taken out of the
    // in-flight list is still known here when the loop throws or returns early.
    CBufferInfo* current = nullptr;
    try {
        __AcquireLoop(current);
    } catch (const std::exception&) {
        // Nothing but stopping is left; the buffers still go back below.
    }
    // A camera that left the bus sends nothing more: the waits for its frames end, and nothing
    // tries to bring it back in step.
    if (m_endpoint->IsDeviceGone()) __ReportDeviceLost();
    __FinishAcquisition(current);
}

bool CDataStream::__PrepareAcquisition() {
    try {
        // Requests are submitted before the camera is told to send, so that the first leader finds
        // one waiting. An empty pool does not hold up the start, as this call does not wait. On
        // any error the catch block stops the pipe and gives the buffers back to the pool.
        __TakeInputBuffers(false);
        __SubmitTransfers(true);
        __WriteStreamControl(1);
        return true;
    } catch (const CTLException& error) {
        __StopStreaming();
        __CancelTransfers();
        m_endpoint->ResetPipe();
        __ReturnInFlightBuffers();
        m_startError = error.code();
        return false;
    }
}

// Handles one frame a pass until the stop or the frame count. A timed-out leader, a failed
// transfer and a wrong magic key share one recovery path: resynchronize, then either refill the
// buffer or deliver what it holds.
void CDataStream::__AcquireLoop(CBufferInfo*& current) {
    while (m_acquiring && m_remaining != 0) {
        current = nullptr;
        __TakeInputBuffers(true);
        __SubmitTransfers(false);
        if (m_inFlight.empty()) continue;
        current = m_inFlight.front();
        // From here only current refers to this buffer. Each return below leaves it set, and
        // __FinishAcquisition puts the buffer back in flight.
        m_inFlight.pop_front();
        const DWORD woken = __WaitForLeader(current);
        if (woken != ZvOS::WAIT_OBJECT_0 && woken != ZvOS::WAIT_TIMEOUT) return;
        try {
            if (woken == ZvOS::WAIT_TIMEOUT) THROW_TL_EXCEPTION(GC_ERR_TIMEOUT, "Request is TimeOut");
            // The callback runs as the buffer's nodes end and submits further ones. This is how a
            // frame with more nodes than the window holds still gets through.
            current->FinishTransferNode([this] { __NodeEnded(); });
            if (!current->IsMagicKeyMatched())
                THROW_TL_EXCEPTION(GC_ERR_INVALID_VALUE, "The magickey is mismatched");
        } catch (const CTLException& error) {
            if (error.code() == GC_ERR_IO) Sleep(kIOErrorPauseMs);
            if (!m_acquiring) return;
            if (m_endpoint->IsDeviceGone()) return;
            // A buffer whose leader never came holds no frame: it is filled again, first.
            if (!current->HasLeader()) {
                m_inFlight.push_front(current);
                current = nullptr;
            }
            // A buffer with a leader stays out of the in-flight list here, so its partial frame is
            // not overwritten by the reposted requests and is delivered below.
            __Resynchronize();
            if (!m_abandoned.empty() || m_endpoint->IsDeviceGone()) return;
            if (current == nullptr) continue;
        }
        __Deliver(current);
        // Delivered, it is the consumer's: it may be queued again before this loop ends.
        current = nullptr;
    }
}

// Waits for the leader or the stop without limit, while the camera may be idle or wait for a
// trigger. A leader request that a later request has overtaken with data was lost, though, and
// will never complete: that wait ends with WAIT_TIMEOUT. Requests that merely ended prove nothing.
DWORD CDataStream::__WaitForLeader(CBufferInfo* current) {
    const HANDLE handles[2] = {current->GetTransferEvent(), m_stopEvent->GetHandle()};
    while (true) {
        const DWORD woken = ZvOS::WaitForMultipleObjects(2, handles, FALSE, kLeaderCheckMs);
        // The leader has the lower index, so it wins when both handles are signalled and the frame
        // is still taken. The stop event and real failures are both turned into WAIT_FAILED, on
        // which the caller leaves its loop.
        if (woken != ZvOS::WAIT_TIMEOUT) return woken == ZvOS::WAIT_OBJECT_0 ? woken : ZvOS::WAIT_FAILED;
        if (!__LaterRequestHasData()) continue;
        // Requests complete in order: a leader that ended between the time-out and the look at
        // the later requests is no lost leader, and its frame is whole.
        return ZvOS::WaitForSingleObject(handles[0], 0) == ZvOS::WAIT_OBJECT_0 ? ZvOS::WAIT_OBJECT_0
                                                                                : ZvOS::WAIT_TIMEOUT;
    }
}

bool CDataStream::__LaterRequestHasData() {
    // Starts at 1 because index 0 is the request being waited for: ended requests are popped from
    // the front, so the oldest one outstanding is there.
    for (size_t i = 1; i < m_submitted.size(); ++i)
        if (m_submitted[i]->HasReceivedData()) return true;
    return false;
}

void CDataStream::__FinishAcquisition(CBufferInfo* current) {
    // A buffer that was taken up but not delivered rejoins the in-flight list, so that it is
    // returned to the pool with the others and not lost to both queues.
    if (current != nullptr && !current->IsInOutputQueue()) m_inFlight.push_back(current);
    if (m_stopFlags == ACQ_STOP_FLAGS_KILL)
        m_killDoneEvent->Wait(ZvOS::INFINITE);
    else
        __StopStreaming();
    __CancelTransfers();
    // Buffers the driver may still write into stay in flight until a stop gets the requests back.
    if (m_abandoned.empty()) __ReturnInFlightBuffers();
}

void CDataStream::__Deliver(CBufferInfo* buffer) {
    buffer->SetAcquiring(false);
    buffer->SetImagePresent(true);
    buffer->SetNewData(true);
    buffer->SetInOutputQueue(true);
    // The statistics and flags are finished while the buffer still belongs to this thread. Once it
    // is pushed below, a consumer may take it and queue it again at any moment.
    __UpdateStatistics(buffer);
    __UpdateStatisticRegisters();
    {
        std::lock_guard<std::recursive_mutex> guard(m_outputLock);
        m_outputQueue.push_back(buffer);
    }
    // After the unlock: a waiter woken under the lock would at once sleep again on it.
    m_outputCondition.notify_one();
}

void CDataStream::__PrepareBuffer(CBufferInfo* buffer) {
    buffer->SetAcquiring(true);
    buffer->SetImagePresent(false);
    // Clears the records of the previous frame, so that an old magic key cannot pass for a new
    // one. The nodes then join the pending list in the same order as the buffers go in flight,
    // which the acquire loop relies on to match the two.
    buffer->ResetMagicKeys();
    for (const auto& node : buffer->GetTransferNodes()) m_pending.push_back(node);
    m_inFlight.push_back(buffer);
}

void CDataStream::__TakeInputBuffers(bool wait) {
    std::unique_lock<std::recursive_mutex> guard(m_inputLock);
    // Blocks only when there is nothing at all to do. With buffers in flight it just collects what
    // the pool holds, so a slow consumer does not hold up frames already under way.
    if (wait)
        m_inputCondition.wait(guard, [this] { return !m_acquiring || !m_inFlight.empty() || !m_inputPool.empty(); });
    while (!m_inputPool.empty()) {
        __PrepareBuffer(m_inputPool.front());
        m_inputPool.pop_front();
    }
}

void CDataStream::__SubmitTransfers(bool passErrors) {
    __FollowMemoryShare();
    while (m_submitted.size() < m_window && !m_pending.empty()) {
        try {
            m_pending.front()->BeginTransfer();
        } catch (const CTLException&) {
            // With errors not passed on, a node that failed to begin is still moved to the
            // submitted list. It keeps its place there, so the later nodes do not shift against
            // their buffers.
            if (passErrors) throw;
        }
        m_submitted.push_back(m_pending.front());
        m_pending.pop_front();
    }
}

// The request that ended makes room for the next ones. The window may have shrunk meanwhile, as
// another camera opened: no new request goes then until the stream is within its share again.
void CDataStream::__NodeEnded() {
    if (!m_submitted.empty()) m_submitted.pop_front();
    __SubmitTransfers(true);
}

void CDataStream::__CancelTransfers() {
    __CancelWithin(m_submitted);
    // Pending nodes were not begun since they were queued, so there is nothing to cancel for them
    // and dropping them is enough.
    m_pending.clear();
}

void CDataStream::__CancelWithin(TRANSFER_QUEUE& nodes) {
    using Clock = std::chrono::steady_clock;
    // One deadline serves all the nodes, so the whole cancellation is bounded, not each request. A
    // node that uses up the limit leaves 0 ms for the rest: they are still cancelled, and those
    // not given back at once join the abandoned ones.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(CTransferNode::kReleaseLimitMs);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (!nodes[i]->CancelTransfer(static_cast<uint32_t>(std::max<int64_t>(left, 0))))
            m_abandoned.push_back(nodes[i]);
    }
    nodes.clear();
}

bool CDataStream::__ReleaseAbandoned() {
    if (m_abandoned.empty()) return true;
    // Moved out first because __CancelWithin appends to m_abandoned whatever is still held, and it
    // must not grow the list it is walking. When all came back, the buffers that the thread had
    // left in flight return to the pool.
    TRANSFER_QUEUE held = std::move(m_abandoned);
    m_abandoned = TRANSFER_QUEUE();
    __CancelWithin(held);
    if (!m_abandoned.empty()) return false;
    __ReturnInFlightBuffers();
    return true;
}

void CDataStream::__KeepAbandonedAlive() {
    static std::mutex lock;
    // Allocated and never deleted, so that the kept memory outlives even the destruction of static
    // objects at exit. All announced buffers are kept, not just those with a held request.
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    ZvOS::OutputDebugStringA(
        "Closing a data stream whose transfer requests the driver still holds; their memory is kept.\n");
    std::lock_guard<std::mutex> guard(lock);
    for (size_t i = 0; i < m_abandoned.size(); ++i) kept->push_back(m_abandoned[i]);
    m_abandoned.clear();
    std::lock_guard<std::recursive_mutex> announcedGuard(m_announcedLock);
    for (auto& announced : m_announced) kept->push_back(std::shared_ptr<CBufferInfo>(std::move(announced)));
    m_announced.clear();
}

void CDataStream::__WriteStreamControl(uint32_t value) {
    size_t size = sizeof(value);
    m_port->WriteData(m_layout->GetStreamControlAddress(), &value, &size);
    // A fresh start of the camera's stream has no predecessor to count gaps from. It is cleared
    // after the write, so a write that throws leaves the old value.
    m_statistics.lastBlockID = 0;
}

void CDataStream::__DisableCameraStream() {
    try {
        __WriteStreamControl(0);
    } catch (const CTLException&) {
        // The pipe is stopped on the host side either way.
    }
}

// Stops the pipe in the order the stop mode asks for. Modes 1 and 3 also disable the stream in the
// camera, before or after the abort. The default mode halts the endpoint and never writes the
// stream control, so whoever needs the camera disabled must do it separately.
void CDataStream::__StopStreaming() {
    m_endpoint->SetTransferEnabled(false);
    switch (m_stopMode) {
        case 1:
            __DisableCameraStream();
            m_endpoint->AbortPipe();
            break;
        case kStopModeLowSpeed:
            m_endpoint->AbortPipe();
            m_endpoint->ResetPipe();
            __DisableCameraStream();
            break;
        default:
            try {
                m_control->SetEndpointHalt(m_endpoint->GetAddress());
            } catch (...) {
                // The abort below still ends the transfers.
            }
            m_endpoint->AbortPipe();
            break;
    }
}

void CDataStream::__ReturnInFlightBuffers() {
    for (size_t i = 0; i < m_inFlight.size(); ++i) {
        m_inFlight[i]->SetInOutputQueue(false);
        m_inFlight[i]->SetAcquiring(false);
    }
    std::lock_guard<std::recursive_mutex> guard(m_inputLock);
    // Walks backwards while pushing to the front, which keeps the order and puts these buffers
    // ahead of the waiting ones: in flight A and B with C in the pool give A, B, C.
    for (size_t i = m_inFlight.size(); i-- > 0;) m_inputPool.push_front(m_inFlight[i]);
    m_inFlight.clear();
}

void CDataStream::__ApplyTransferLayout() {
    // A stop by endpoint halt leaves the camera's stream enabled, and the camera takes a new
    // layout only while it is disabled; the layout writes report a camera that refuses.
    __DisableCameraStream();
    __FitWindowToMemory();
    const PAYLOAD_TRANSFER_LAYOUT layout = m_layout->GetPayloadLayout();
    std::lock_guard<std::recursive_mutex> guard(m_announcedLock);
    size_t nodes = 0;
    for (const auto& announced : m_announced) {
        announced->SplitTransferNode(layout);
        nodes += announced->GetTransferNodes().size();
    }
    // Room for every node and buffer, so that the frame path never grows a list.
    m_pending.reserve(nodes);
    m_submitted.reserve(nodes);
    m_inFlight.reserve(m_announced.size());
}

// Applies the layout with the largest transfers whose window the host's transfer memory allows:
// fewer requests first, smaller ones when too few are left. A frame larger than the window still
// completes, since each request that ends makes room for the next.
void CDataStream::__FitWindowToMemory() {
    m_windowWanted = m_numTransfers;
    // Read before the limit is asked for. A share that changes in between then shows as a new
    // generation at the next submission; read afterwards, the change would go unnoticed.
    m_shareGeneration = ZvU3VDriver::UsbfsShareGeneration();
    uint32_t size = m_transferSize;
    while (true) {
        m_layout->SetTransferSize(size);
        m_layout->ApplyLayout();
        m_windowRequestSize = LargestRequest(m_layout->GetPayloadLayout(), m_layout->GetLeaderTrailerLayout());
        m_window = ZvU3VDriver::StreamRequestLimit(m_usb->GetSymbolicPath(), m_windowRequestSize, m_windowWanted);
        // Accepts a window of 4, or the wanted number if that is smaller, so a client asking for 2
        // requests is content with 2. At the smallest size whatever window there is has to do.
        if (m_window >= std::min(m_windowWanted, kMinMemoryWindow) || size <= kMinTransferSize) break;
        // Halves the size, rounds down to a multiple of 1024 and stops at 8 KiB: 0x100000 becomes
        // 0x80000, while 9216 would give 4096 and is raised to 8192. The loop therefore ends after
        // a few passes.
        size = std::max(kMinTransferSize, size / 2 / kTransferSizeStep * kTransferSizeStep);
    }
    // With a window of 0 the submit loop would never send a request and the stream would stand
    // still.
    m_window = std::max(m_window, 1u);
    if (m_window != m_windowWanted || size != m_transferSize) __ReportWindow();
}

void CDataStream::__FollowMemoryShare() {
    const uint32_t generation = ZvU3VDriver::UsbfsShareGeneration();
    // Runs at each submission, so the usual case is a single comparison. After a change only the
    // number of requests is adjusted; their size stays as it was split at the start, because nodes
    // may already be with the driver.
    if (generation == m_shareGeneration) return;
    m_shareGeneration = generation;
    const uint32_t window = std::max(
        ZvU3VDriver::StreamRequestLimit(m_usb->GetSymbolicPath(), m_windowRequestSize, m_windowWanted), 1u);
    if (window == m_window) return;
    m_window = window;
    __ReportWindow();
}

void CDataStream::__ReportWindow() const {
    ZvOS::OutputDebugStringA(FormatString("U3V stream: the usbfs memory limit of %llu MiB cuts the request window "
                                          "from %u to %u requests of up to %u bytes\n",
                                          static_cast<unsigned long long>(ZvU3VDriver::UsbfsMemoryLimit() >> 20),
                                          m_windowWanted, m_window, m_windowRequestSize)
                                 .c_str());
}

void CDataStream::__ReleaseTransferResources() {
    // The queues share their nodes with the buffers, so both have to let go of them. The next
    // start splits every buffer anew.
    m_pending.clear();
    m_submitted.clear();
    std::lock_guard<std::recursive_mutex> guard(m_announcedLock);
    for (const auto& announced : m_announced) announced->ClearTransferNodes();
}

void CDataStream::__RepostInFlightBuffers() {
    // Each buffer leaves the front and comes back at the end, so the order stays.
    for (size_t count = m_inFlight.size(); count > 0; --count) {
        CBufferInfo* buffer = m_inFlight.front();
        m_inFlight.pop_front();
        __PrepareBuffer(buffer);
    }
}

// Restarts the stream after a broken frame: stop the pipe, take back the requests, post them again
// and enable the camera. It returns without restarting when requests are abandoned, when a stop
// comes or when the device is gone, and the caller's loop checks for each of these.
void CDataStream::__Resynchronize() {
    Sleep(1);
    __StopStreaming();
    __CancelTransfers();
    if (!m_abandoned.empty()) return;
    // The camera's count runs on: the frames it sent meanwhile count as lost, and a camera that
    // starts its count again loses nothing by the rule for lower block IDs.
    const uint64_t lastBlockID = m_statistics.lastBlockID;
    // A camera whose stream stays enabled (stop by halt) would go on within the broken frame;
    // disabled and enabled again, it starts over with a leader.
    __DisableCameraStream();
    m_endpoint->ResetPipe();
    m_endpoint->SetTransferEnabled(true);
    // The requests go out before the camera is enabled, as at the start, so that its first leader
    // meets a waiting request.
    __RepostInFlightBuffers();
    __SubmitTransfers(false);
    while (m_acquiring && !m_endpoint->IsDeviceGone()) {
        try {
            __WriteStreamControl(1);
            // Both stream-control writes, the disabling and the enabling, reset this to 0. Putting
            // the saved value back is what lets the next frame show the gap.
            m_statistics.lastBlockID = lastBlockID;
            return;
        } catch (const CTLException& error) {
            // A halted endpoint would make the next attempt fail in the same way, so it is reset
            // before the retry. Other errors are simply tried again after the pause.
            if (error.code() == kStatusStreamEndpointHalted) m_endpoint->ResetPipe();
        }
        // Waits on the stop event, so that a stop need not sit out the pause.
        m_stopEvent->Wait(kResyncRetryMs);
    }
}

}  // namespace Client
}  // namespace GenICam
