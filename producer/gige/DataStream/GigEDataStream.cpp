/*
 * Runs one GigE stream: it moves announced buffers between the application, the filter driver and
 * a queue of finished frames. A queued buffer goes from m_input to m_attached, where the driver
 * fills it, then to m_output, and GetFilledBuffer hands it out. The driver's receive thread
 * delivers through __Completed, while the acquisition thread attaches what callers could not.
 * m_inputLock guards m_input and m_attached, m_outputLock guards m_output and m_kill, and
 * m_announcedLock guards the owning list. Where locks nest, the order is announced, input, output.
 * Buffers are announced before StartAcquisition, which refuses to run without one.
 */
#include "DataStream/GigEDataStream.h"

#include <chrono>
#include <iterator>

#include "Buffer/InfoReply.h"
#include "DataStream/GigEEventNewBuffer.h"
#include "DataStream/StreamInfo.h"
#include "Description/LocalDescription.h"
#include "Descriptions.h"
#include "Device.h"
#include "Errors/TLException.h"
#include "GVTLInfo.h"
#include "InstanceFactory.h"
#include "Interface.h"
#include "Module/Helper.h"
#include "UdpComm.h"
#include "os/Trace.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

// Addresses of the registers this code writes itself; the statistics have their own table below.
enum : uint64_t {
    REG_STREAM_ID = 0x000,
    REG_ANNOUNCED_COUNT = 0x200,
    REG_ANNOUNCE_MINIMUM = 0x208,
    REG_IS_GRABBING = 0x254,
    REG_ALIGNMENT = 0x258,
    REG_MAX_QUEUE = CStreamSettings::REG_MAX_QUEUE,
    REG_THREAD_WAKES = 0x348,  // not described: the acquisition thread's wakes (the benchmark's figure)
};

// Statistic index and the register it feeds.
struct STATISTIC_REGISTER {
    // Position in the driver's Counter array, which differs from the position in the table: the
    // tenth entry reads Counter[11].
    uint32_t index;
    uint64_t address;
};
// Each statistic is 64 bits wide and takes two 32-bit registers, for example 0x20C and 0x210.
const STATISTIC_REGISTER kStatistics[] = {
    {0, 0x20C},  {1, 0x214},  {2, 0x21C},  {3, 0x224},  {4, 0x22C},  {5, 0x234},  {6, 0x23C},  {7, 0x244},
    {8, 0x24C},  {11, 0x300}, {12, 0x308}, {13, 0x310}, {14, 0x318}, {15, 0x320}, {16, 0x328}, {17, 0x330},
    // Not described: packets and bytes the driver moved after they landed (the benchmark's figures).
    {ZvGvFilter::STAT_MOVED_PACKETS, 0x338}, {ZvGvFilter::STAT_MOVED_BYTES, 0x340},
};
// The first 16 entries come from the description; those after them are added by hand in
// __FillRegisters. A new described entry has to stand before the undescribed ones and raise this
// number.
constexpr size_t kDescribedStatistics = 16;

constexpr uint32_t kStartWaitMs = 2000;
// The longest the acquisition thread sleeps without being woken, and so also the interval at which
// buffers that failed to attach are tried again.
constexpr uint32_t kInputWaitMs = 500;
constexpr int kAcquisitionNtPriority = 25;
// The least room the caller must offer before GetFilledBuffer takes a frame off the queue.
constexpr size_t kEventDataSize = CDataStreamEventNewBuffer::EVENT_DATA_SIZE;

}  // namespace

// Each step builds on those before it: the socket supplies the port, the settings and the
// statistics need the driver, the registers need the settings, and the camera learns the
// destination only once the channel is open. A constructor that throws gets no destructor call, so
// both handlers release through __TearDown what exists so far.
CDataStream::CDataStream(CTL* system, CInterface* parent, CDevice* device, const std::string& id, uint32_t index)
    : CLocalModule(XML_DATASTREAM), m_system(system), m_parent(parent), m_device(device), m_id(id), m_index(index) {
    try {
        m_adapterIp = parent->GetDefaultIP();
        m_socket = CInstanceFactory::CreateUdpComm();
        // Port 0 leaves the choice to the system; GetHostPort then reads the number that
        // __SetDestination passes to the device.
        m_socket->Open(m_adapterIp, 0, false);
        m_socket->GetHostPort(&m_hostPort);
        ZvGvFilter::JoinStreamSocket(m_socket->GetSocket());
        m_driverInfo = CDriverFactory::CreateDriverInfo();
        m_driver = CDriverFactory::CreateDriverIntstance(m_driverInfo->GetCurrentDriver(), system, parent, device, this);
        m_event.reset(new CDataStreamEventNewBuffer(this));
        m_settings.reset(new CStreamSettings(m_driver));
        m_statistics.reset(new CStatisticsCache(m_driver));
        m_input.reserve(64);
        m_attached.reserve(64);
        m_output.reserve(64);
        __FillRegisters();
        __OpenChannel();
        __SetDestination();
    } catch (const CTLException&) {
        __TearDown();
        throw;
    } catch (...) {
        __TearDown();
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unknow Error.");
    }
}

// Stops, flushes, revokes every buffer (going on past failures), closes the channel and the
// socket, and leaves the device's list.
CDataStream::~CDataStream() {
    try {
        if (m_acquiring) StopAcquisition(ACQ_STOP_FLAGS_KILL);
    } catch (...) {
    }
    // The lists are emptied from here on, so the acquisition thread has to be gone first.
    __JoinThread();
    try {
        FlushQueue(ACQ_QUEUE_ALL_DISCARD);
    } catch (...) {
    }
    {
        std::lock_guard<std::mutex> guard(m_announcedLock);
        for (auto& buffer : m_announced) {
            try {
                // Called on the buffer itself and not through the stream's RevokeBuffer, whose
                // Queued check and count update are of no use here. It still needs m_driver, so it
                // comes before __TearDown.
                buffer->RevokeBuffer(nullptr, nullptr);
            } catch (...) {
            }
        }
        m_announced.clear();
    }
    __TearDown();
    try {
        m_device->ReleaseDS(this);
    } catch (...) {
    }
}

// Serves the destructor and a constructor that failed part way, so members may still be null and
// the channel closed. Statistics and settings were built on m_driver and go before it; the socket
// leaves the filter before it is destroyed.
void CDataStream::__TearDown() {
    if (m_driver && m_channelOpen) {
        try {
            m_driver->DrvCloseSC();
        } catch (...) {
        }
    }
    m_channelOpen = false;
    m_event.reset();
    m_statistics.reset();
    m_settings.reset();
    CDriverFactory::DestroyDriverInfo(m_driverInfo);
    m_driverInfo = nullptr;
    CDriverFactory::DestroyDriver(m_driver);
    m_driver = nullptr;
    if (m_socket) ZvGvFilter::LeaveStreamSocket(m_socket->GetSocket());
    CInstanceFactory::DestroyUdpComm(m_socket);
    m_socket = nullptr;
}

// The flag is set only after the driver has opened the channel, so __TearDown closes just what was
// opened. The settings are sent afterwards because they go to the open channel.
void CDataStream::__OpenChannel() {
    m_driver->DrvOpenSC();
    m_channelOpen = true;
    m_settings->SendOpenValues();
}

// Called at construction, at each start, and after a stop, which clears the device's destination.
void CDataStream::__SetDestination() { m_device->SetStreamDestination(m_adapterIp, m_hostPort, m_index); }

void CDataStream::SetPacketSize(uint32_t size) { m_driver->DrvSetSCParam(ZvGvFilter::SC_PARAM_PACKET_SIZE, &size, 4); }

// ---- registers ---------------------------------------------------------------------------

void CDataStream::__FillRegisters() {
    CRegisterMap& map = _RegisterMap();
    // The described registers get __SettingsWrite as their write hook, so a client's write reaches
    // m_settings.
    AddDeclaredRegisters(map, *FindLocalDescription(XML_DATASTREAM), __SettingsWrite, this);
    // Follows the announced count at 0x200 and reads 0; __SetAnnouncedCount writes only the 32
    // bits at 0x200.
    map.AddReg(0x204, RO, 0, false, nullptr, nullptr, nullptr);
    // Has to precede the loop that sets the read hooks, since that loop covers these addresses
    // too.
    for (size_t i = kDescribedStatistics; i < std::size(kStatistics); ++i)
        map.AddReg64(kStatistics[i].address, RO, 0, false, true, nullptr, nullptr, nullptr);
    SetTextRegister(map, REG_STREAM_ID, 64, m_id);
    map.SetRegValue(REG_ANNOUNCE_MINIMUM, 1);
    map.SetRegValue(REG_ALIGNMENT, 1);
    for (const CStreamSettings::SETTING& setting : *m_settings) map.SetRegValue(setting.Address, setting.Value);
    map.SetRegValue(REG_MAX_QUEUE, m_settings->MaxQueue());
    for (const STATISTIC_REGISTER& statistic : kStatistics) {
        // Both halves get the hook, so a client that reads 32 bits at a time gets current figures
        // whichever half it asks for.
        map.SetRegHooks(statistic.address, nullptr, this, __StatisticsRead);
        map.SetRegHooks(statistic.address + 4, nullptr, this, __StatisticsRead);
    }
    map.AddReg64(REG_THREAD_WAKES, RO, 0, false, true, nullptr, nullptr, nullptr);
    map.SetRegHooks(REG_THREAD_WAKES, nullptr, this, __ThreadWakesRead);
    map.SetRegHooks(REG_THREAD_WAKES + 4, nullptr, this, __ThreadWakesRead);
    _FinishRegisters();
}

void CDataStream::__SettingsWrite(uint64_t address, uint32_t* pValue, void* context) {
    auto* stream = static_cast<CDataStream*>(context);
    try {
        stream->m_settings->Write(address, *pValue);
    } catch (const CTLException&) {
        // After a refused write the register goes back to the limit still in force, so a client
        // doesn't read a value that was never applied. The error still reaches the caller.
        if (address == REG_MAX_QUEUE) stream->_RegisterMap().SetRegValue(REG_MAX_QUEUE, stream->m_settings->MaxQueue());
        throw;
    }
}

void CDataStream::__StatisticsRead(uint64_t, uint32_t*, void* context) {
    static_cast<CDataStream*>(context)->__RefreshStatistics();
}

void CDataStream::__ThreadWakesRead(uint64_t, uint32_t*, void* context) {
    auto* stream = static_cast<CDataStream*>(context);
    stream->_RegisterMap().SetRegValue64(REG_THREAD_WAKES, stream->m_threadWakes.load(), true);
}

// A read of one statistic register updates the whole table from one reading, so the figures belong
// together.
void CDataStream::__RefreshStatistics() {
    const STREAM_STATISTIC_INFO statistics = m_statistics->Read();
    for (const STATISTIC_REGISTER& statistic : kStatistics)
        _RegisterMap().SetRegValue64(statistic.address, statistics.Counter[statistic.index], true);
}

// Stream information reads the driver each time; only the registers are held for the period.
STREAM_STATISTIC_INFO CDataStream::__FreshStatistics() {
    STREAM_STATISTIC_INFO statistics{};
    m_driver->DrvGetSCStatisticInfo(&statistics);
    return statistics;
}

void CDataStream::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    ReplyStreamPortInfo(m_id, ZV_FUNCTION_NAME, iInfoCmd, piType, pBuffer, piSize);
}

// ---- events ------------------------------------------------------------------------------

void CDataStream::Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    // A new registration clears an abort left by an earlier KillWait, which would otherwise end
    // the first wait of the new event.
    m_event->RegisterFor(ZV_FUNCTION_NAME, iEventID, phEvent, [this] {
        m_fired = 0;
        std::lock_guard<std::mutex> guard(m_outputLock);
        m_kill = false;
    });
}

void CDataStream::Unregister(EVENT_TYPE iEventID) { m_event->UnregisterFor(ZV_FUNCTION_NAME, iEventID); }

// The request is remembered: with nobody waiting, the next GetFilledBuffer aborts. With several
// waiting, the first to run clears m_kill and the others go back to sleep, so one call ends one
// wait.
void CDataStream::KillWait() {
    std::lock_guard<std::mutex> guard(m_outputLock);
    m_kill = true;
    m_outputCondition.notify_all();
}

// ---- buffers -----------------------------------------------------------------------------

void CDataStream::__SetAnnouncedCount() {
    _RegisterMap().SetRegValue(REG_ANNOUNCED_COUNT, static_cast<uint32_t>(m_announced.size()));
}

// Takes ownership; the caller holds the announced lock and has already announced the buffer to the
// driver, so a refused buffer never enters the list.
BUFFER_HANDLE CDataStream::__AddAnnounced(std::unique_ptr<CBufferInfo> buffer) {
    m_announced.push_back(std::move(buffer));
    __SetAnnouncedCount();
    return m_announced.back()->ToHandle();
}

// The lock covers only the search. The pointer is used after it is released, so a handle must not
// be revoked while another call is working with it.
CBufferInfo* CDataStream::__Announced(BUFFER_HANDLE hBuffer) {
    std::lock_guard<std::mutex> guard(m_announcedLock);
    return FindAnnounced(m_announced, hBuffer, ZV_LAZY_FUNCTION_NAME);
}

void CDataStream::AnnounceBuffer(void* pBuffer, size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    if (phBuffer == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (m_acquiring) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Now is acquiring images, announce buffer is forbidden.");
    std::lock_guard<std::mutex> guard(m_announcedLock);
    RefuseAnnouncedTwice(m_announced, pBuffer, ZV_FUNCTION_NAME);
    // The completion callback and this stream are bound at creation, which is how the receive
    // thread finds its way back to __Completed.
    std::unique_ptr<CBufferInfo> buffer(new CBufferInfo(m_driver, __BufferCompleted, this));
    buffer->AnnounceBuffer(pBuffer, iSize, pPrivate);
    *phBuffer = __AddAnnounced(std::move(buffer));
}

void CDataStream::AllocAndAnnounceBuffer(size_t iSize, void* pPrivate, BUFFER_HANDLE* phBuffer) {
    if (phBuffer == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (m_acquiring) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Now is acquiring images, announce buffer is forbidden.");
    std::lock_guard<std::mutex> guard(m_announcedLock);
    std::unique_ptr<CBufferInfo> buffer(new CBufferInfo(m_driver, __BufferCompleted, this));
    buffer->AllocAndAnnounceBuffer(iSize, pPrivate);
    *phBuffer = __AddAnnounced(std::move(buffer));
}

void CDataStream::RevokeBuffer(BUFFER_HANDLE hBuffer, void** ppBuffer, void** ppPrivate) {
    // The pointer is only compared with the list until it is found there, so an unknown handle
    // ends in GC_ERR_INVALID_HANDLE.
    CBufferInfo* buffer = &TypeCast<CBufferInfo>(hBuffer);
    std::lock_guard<std::mutex> guard(m_announcedLock);
    for (auto it = m_announced.begin(); it != m_announced.end(); ++it) {
        if (it->get() != buffer) continue;
        // Queued stays true through input, attached and output until the application takes the
        // buffer or it is discarded, so this one flag covers the three lists.
        if (buffer->Queued) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "This buffer is in use.");
        // Comes before the erase, which destroys the object. If the driver refuses, the buffer
        // stays in the list.
        buffer->RevokeBuffer(ppBuffer, ppPrivate);
        m_announced.erase(it);
        __SetAnnouncedCount();
        return;
    }
    THROW_TL_EXCEPTION(GC_ERR_INVALID_HANDLE, "Invalid buffer handle.");
}

void CDataStream::QueueBuffer(BUFFER_HANDLE hBuffer) {
    CBufferInfo* buffer = __Announced(hBuffer);
    std::lock_guard<std::mutex> guard(m_inputLock);
    if (buffer->Queued) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "Buffer has been queued, don't allow queue again.");
    buffer->Queued = true;
    // Marks of the previous round are wiped before the buffer enters the queue; once it is
    // attached, the receive thread sets them anew.
    buffer->InOutputQueue = buffer->NewData = buffer->ImagePresent = buffer->Incomplete = buffer->Acquiring = false;
    m_input.push_back(buffer);
    // Attached here while there is room: the thread would wake once a frame for it.
    if (m_callersAttach) __AttachFromInput(true);
    // Something is left when the limit is reached, an attach failed or callers may not attach yet;
    // the thread takes care of it.
    if (!m_input.empty()) __WakeThread();
}

void CDataStream::FlushQueue(ACQ_QUEUE_TYPE iOperation) {
    switch (iOperation) {
        // With D in the input and A, B, C attached, the output receives D, B, C, while A, the one
        // being filled, returns to the input. Both locks are held throughout, so no frame is
        // delivered between the steps.
        case ACQ_QUEUE_INPUT_TO_OUTPUT: {
            std::lock_guard<std::mutex> input(m_inputLock);
            std::lock_guard<std::mutex> output(m_outputLock);
            for (; !m_input.empty(); m_input.pop_front()) {
                CBufferInfo* buffer = m_input.front();
                buffer->InOutputQueue = true;
                buffer->NewData = false;
                m_output.push_back(buffer);
            }
            // The buffer being filled comes back without data and is attached again.
            CBufferInfo* acquiring = m_attached.empty() ? nullptr : m_attached.front();
            if (acquiring) m_attached.pop_front();
            for (; !m_attached.empty(); m_attached.pop_front()) {
                CBufferInfo* buffer = m_attached.front();
                buffer->InOutputQueue = true;
                // Attached is cleared before the driver detaches, so a completion that arrives for
                // one of these buffers is ignored by __Completed.
                buffer->NewData = buffer->Attached = buffer->Filled = false;
                m_output.push_back(buffer);
            }
            m_driver->DrvDetachAllBuffer();
            if (acquiring) {
                acquiring->Attached = acquiring->Acquiring = acquiring->Filled = false;
                m_input.push_back(acquiring);
                __WakeThread();
            }
            m_outputCondition.notify_one();
            return;
        }
        case ACQ_QUEUE_OUTPUT_DISCARD: {
            std::lock_guard<std::mutex> output(m_outputLock);
            // The buffers belong to no queue afterwards, so the application may queue or revoke
            // them.
            for (; !m_output.empty(); m_output.pop_front())
                m_output.front()->Queued = m_output.front()->InOutputQueue = m_output.front()->NewData = false;
            return;
        }
        case ACQ_QUEUE_ALL_TO_INPUT:
        case ACQ_QUEUE_UNQUEUED_TO_INPUT: {
            std::lock_guard<std::mutex> announced(m_announcedLock);
            std::lock_guard<std::mutex> input(m_inputLock);
            // ALL_TO_INPUT first brings back finished frames that nobody took; both operations
            // then add the buffers that are in no queue.
            if (iOperation == ACQ_QUEUE_ALL_TO_INPUT) {
                std::lock_guard<std::mutex> output(m_outputLock);
                for (; !m_output.empty(); m_output.pop_front()) {
                    CBufferInfo* buffer = m_output.front();
                    buffer->Queued = true;
                    buffer->InOutputQueue = buffer->NewData = false;
                    m_input.push_back(buffer);
                }
            }
            for (const auto& buffer : m_announced) {
                // Skips what already waits, is attached or lies in the output; adding it again
                // would put one buffer into the lists twice.
                if (buffer->Queued) continue;
                buffer->Queued = true;
                buffer->NewData = false;
                m_input.push_back(buffer.get());
            }
            __WakeThread();
            return;
        }
        case ACQ_QUEUE_ALL_DISCARD:
            // The input has to reach the output before the output is discarded. Once the
            // acquisition thread has ended nothing is attached, so the two steps empty the queues.
            FlushQueue(ACQ_QUEUE_INPUT_TO_OUTPUT);
            FlushQueue(ACQ_QUEUE_OUTPUT_DISCARD);
            return;
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Operation is not implemented.");
    }
}

void CDataStream::GetBufferInfo(BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                size_t* piSize) {
    __Announced(hBuffer)->GetBufferInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CDataStream::GetBufferChunkData(BUFFER_HANDLE hBuffer, SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) {
    __Announced(hBuffer)->GetBufferChunkData(pChunkData, piNumChunks);
}

void CDataStream::GetBufferID(uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
    ReplyBufferID(m_announced, m_announcedLock, iIndex, GC_ERR_INVALID_PARAMETER, ZV_FUNCTION_NAME, phBuffer);
}

void CDataStream::GetInfo(STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // Figures that cost a lock or a driver call are passed as functions, so the cost arises only
    // when one is called.
    const STREAM_INFO_FIGURES figures{m_id,
                                      GetTLType,
                                      1,
                                      1,
                                      m_acquiring,
                                      [this] { return m_delivered.load(); },
                                      [this] { return __FreshStatistics().Counter[1]; },
                                      [this] {
                                          const STREAM_STATISTIC_INFO statistics = __FreshStatistics();
                                          // Both counters come from the same reading. With 95 in
                                          // the first and 5 in the second the answer is 100.
                                          return statistics.Counter[0] + statistics.Counter[1];
                                      },
                                      [this] { return LengthUnder(m_announced, m_announcedLock); },
                                      [this] {
                                          std::lock_guard<std::mutex> guard(m_inputLock);
                                          // Counted under one lock, so a buffer on its way from
                                          // input to attached is neither missed nor counted twice.
                                          return static_cast<uint64_t>(m_input.size() + m_attached.size());
                                      },
                                      [this] { return LengthUnder(m_output, m_outputLock); }};
    ReplyStreamInfo(figures, ZV_FUNCTION_NAME, iInfoCmd, piType, pBuffer, piSize);
}

// A size query or a short buffer leaves the filled buffer where it is; waits go on until the
// deadline whatever wakes them early.
void CDataStream::GetFilledBuffer(void* pBuffer, size_t* piSize, uint64_t iTimeout) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "piSize is invalid parameter.");
    std::unique_lock<std::mutex> guard(m_outputLock);
    // Frames delivered before the camera was lost can still be taken; then the loss is the answer.
    const auto ready = [&] { return m_kill || !m_output.empty() || m_device->IsOffline(); };
    if (iTimeout == UINT64_MAX) {
        m_outputCondition.wait(guard, ready);
    } else {
        // The cap of 2^40 ms, about 35 years, keeps the deadline from overflowing the clock's
        // range. A fixed deadline also means that early wakes don't lengthen the wait.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::milliseconds(std::min<uint64_t>(iTimeout, uint64_t(1) << 40));
        m_outputCondition.wait_until(guard, deadline, ready);
    }
    // Checked before the queue: an abort wins even when frames are waiting, and they stay for the
    // next call.
    if (m_kill) {
        m_kill = false;
        THROW_TL_EXCEPTION(GC_ERR_ABORT, "Wait terminated!");
    }
    // The queue is looked at before the camera's state, so offline is reported only when no frame
    // is left.
    if (m_output.empty()) {
        if (m_device->IsOffline()) THROW_TL_EXCEPTION(GC_ERR_DEVICE_OFFLINE, "Device offline.");
        THROW_TL_EXCEPTION(GC_ERR_TIMEOUT, "Event wait timeout.");
    }
    CBufferInfo* buffer = m_output.front();
    const auto data = CDataStreamEventNewBuffer::MakeEventData(buffer->ToHandle(), buffer->UserPointer());
    // Replies with the data or its size before anything is popped, so the caller can come back
    // with enough room for the same frame.
    if (pBuffer == nullptr || *piSize < kEventDataSize)
        return Helper::SetReturnParam(pBuffer, piSize, nullptr, INFO_DATATYPE_UNKNOWN, data.data(), data.size());
    m_output.pop_front();
    // From here the buffer is the application's: it may be queued again or revoked, and NewData
    // lets the chunk query through.
    buffer->Queued = buffer->InOutputQueue = false;
    buffer->NewData = true;
    ++m_delivered;
    *piSize = CDataStreamEventNewBuffer::PutEventData(pBuffer, *piSize, data, *buffer);
}

// ---- acquisition -------------------------------------------------------------------------

void CDataStream::StartAcquisition(ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
    // Serialises start and stop, so two callers can't create or join the thread at the same time.
    std::lock_guard<std::mutex> serial(m_startStopLock);
    if (m_acquiring) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "The acquisition is already active.");
    if (iNumToAcquire == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (iStartFlags != ACQ_START_FLAGS_DEFAULT) THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "The startFlag is not implemented.");
    {
        std::lock_guard<std::mutex> guard(m_announcedLock);
        if (m_announced.empty()) THROW_TL_EXCEPTION(GC_ERR_INVALID_BUFFER, "The announced buffer is not enough.");
    }
    __JoinThread();  // one that ended by itself after its frames
    __SetDestination();
    SetPacketSize(m_device->GetPacketSize(m_index));
    m_driver->DrvStartAcquisition();
    m_delivered = 0;
    // UINT64_MAX means without end: __Deliver doesn't count it down.
    m_remaining = iNumToAcquire;
    m_acquiring = true;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        // Reset before the thread is created; afterwards it could wipe out what the new thread has
        // already reported.
        m_threadStarted = m_threadEnded = false;
    }
    // The thread waits for each filled buffer and raises the event: it runs ahead of the
    // application's threads, where the system allows it, so that a busy host delivers in time.
    if (!m_thread.Create(this, __ThreadEntry, ZvOS::THREAD_PRIORITY_NORMAL, kAcquisitionNtPriority)) {
        m_acquiring = false;
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unable to start acquisition.");
    }
    std::unique_lock<std::mutex> state(m_stateLock);
    // Wakes on either outcome, so a failed first attach is reported at once and not after the full
    // 2000 ms.
    m_stateCondition.wait_for(state, std::chrono::milliseconds(kStartWaitMs), [&] { return m_threadStarted || m_threadEnded; });
    // Checked alone: a thread that started and has already delivered its frames counts as a
    // successful start.
    if (m_threadStarted) return;
    // Needed before the join: the ending thread takes m_stateLock to report its end and would
    // otherwise block while we wait for it.
    state.unlock();
    // No second thread may ever run on the same lists: this one is stopped and joined first.
    try {
        m_driver->DrvStopAcquisition();
    } catch (...) {
    }
    m_acquiring = false;
    m_inputCondition.notify_all();
    __JoinThread();
    THROW_TL_EXCEPTION(GC_ERR_ERROR,
                       "Unable to start acquisition. Failed to attach buffer: Insufficient kernel resources exist to "
                       "complete the requested service.");
}

void CDataStream::StopAcquisition(ACQ_STOP_FLAGS iStopFlags) {
    std::lock_guard<std::mutex> serial(m_startStopLock);
    if (!m_acquiring)
        THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "The acquisition has already been terminated or it has not been started.");
    if (iStopFlags != ACQ_STOP_FLAGS_DEFAULT && iStopFlags != ACQ_STOP_FLAGS_KILL)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "The stopFlag is not implemented.");
    try {
        // A camera that no longer answers must not prevent the local stop, so a failure here is
        // dropped.
        m_device->ClearStreamDestination(m_index);
    } catch (const std::exception&) {
    }
    m_driver->DrvStopAcquisition();
    m_acquiring = false;
    {
        std::lock_guard<std::mutex> guard(m_inputLock);
        // The thread tests m_acquiring while holding this lock, so it either sees the cleared flag
        // or is already asleep and gets the notification.
        m_inputCondition.notify_all();
    }
    __JoinThread();
    // Restores the destination cleared above, so the stream is registered with the device between
    // acquisitions too.
    __SetDestination();
}

// The thread's waits are at most 500 ms: it sees the cleared flag and ends by itself.
void CDataStream::__JoinThread() { m_thread.Join(); }

DWORD CDataStream::__ThreadEntry(void* parameter) {
    static_cast<CDataStream*>(parameter)->__ThreadProc();
    return 0;
}

// The thread attaches what is queued at the start and whatever callers could not attach at once
// (no room, a failed attach, a buffer given back); the driver's receive thread delivers.
void CDataStream::__ThreadProc() {
    try {
        {
            std::lock_guard<std::mutex> guard(m_inputLock);
            // A failure here throws past m_threadStarted, and StartAcquisition then reports that
            // it could not start.
            __AttachFromInput(false);
            // Only now may QueueBuffer attach by itself; the buffers queued before the start have
            // had their turn, so their order is kept.
            m_callersAttach = true;
        }
        _RegisterMap().SetRegValue(REG_IS_GRABBING, 1);
        {
            std::lock_guard<std::mutex> state(m_stateLock);
            m_threadStarted = true;
        }
        m_stateCondition.notify_all();
        std::unique_lock<std::mutex> guard(m_inputLock);
        while (m_acquiring && m_remaining != 0) {
            m_inputCondition.wait_for(guard, std::chrono::milliseconds(kInputWaitMs),
                                      [&] { return !m_acquiring || m_remaining == 0 || m_attachDue; });
            // Counts waits that ran out as well as notifications.
            ++m_threadWakes;
            m_attachDue = false;
            // Also runs after a wait that timed out, which gives buffers that failed to attach
            // another try.
            __AttachFromInput(true);
        }
    } catch (const CTLException& e) {
        VxTRACE(__FILE__, __LINE__, "%s", e.what());
    } catch (...) {
        VxTRACE(__FILE__, __LINE__, "#####..........................");
    }
    // Reached after a normal end and after an exception alike, so the buffers come back from the
    // driver and a waiting start is told.
    __ExitThread();
}

// Attaches input buffers while fewer than MaxNumQueueBuffer are attached. At start a failure ends
// the thread; later a failed buffer goes to the end of the input queue. Called with the input lock.
bool CDataStream::__AttachFromInput(bool traceFailures) {
    // tries is fixed at the start, so a buffer that fails and goes to the back is not tried twice
    // in one call. With a limit of 2 and A, B, C queued, a failure of B leaves A and C attached
    // and B in the input.
    for (size_t tries = m_input.size(); tries > 0 && !m_input.empty() && m_attached.size() < m_settings->MaxQueue(); --tries) {
        CBufferInfo* buffer = m_input.front();
        m_input.pop_front();
        try {
            buffer->AttachBuffer();
        } catch (const CTLException& e) {
            // Put back before the rethrow, so the buffer is not lost from both lists when the
            // start fails.
            m_input.push_back(buffer);
            if (!traceFailures) throw;
            VxTRACE(__FILE__, __LINE__, "BufferPtr = %p,Error:%s", static_cast<void*>(buffer), e.what());
            continue;
        }
        // Set after the driver has the request; a completion on the receive thread waits for the
        // input lock and so finds the buffer marked and listed.
        buffer->Attached = true;
        buffer->Filled = false;
        m_attached.push_back(buffer);
    }
    __MarkAcquiring();
    return true;
}

// Called with the input lock: the buffer filled next, in the order of delivery, is the one acquiring.
void CDataStream::__MarkAcquiring() {
    if (!m_attached.empty()) m_attached.front()->Acquiring = true;
}

// Called with the input lock.
void CDataStream::__WakeThread() {
    // The flag holds the request if the thread is not waiting just now; its next wait then returns
    // at once.
    m_attachDue = true;
    m_inputCondition.notify_one();
}

void CDataStream::__BufferCompleted(void* context, CBufferInfo* buffer) {
    static_cast<CDataStream*>(context)->__Completed(buffer);
}

// A request completes in the receive thread once its buffer is filled, or given back unfilled
// (a block whose leader never came), which goes to be attached again.
void CDataStream::__Completed(CBufferInfo* buffer) {
    std::lock_guard<std::mutex> guard(m_inputLock);
    if (!buffer->Attached) return;  // flushed to the output or taken back meanwhile
    // A timeout of 0, because the request is already complete and the receive thread must not be
    // held up here with the input lock taken.
    if (buffer->WaitBufferFilled(0)) {
        buffer->Filled = true;
    } else {
        // WaitBufferFilled clears Attached only for a buffer given back, so a flag still set means
        // the driver holds it.
        if (buffer->Attached) return;  // attached again since: that request is pending
        __Unattach(buffer);
    }
    // Also needed after a buffer was given back: with A and B attached and B filled, the loss of A
    // makes B the front and lets it out.
    __DeliverInOrder();
}

// Called with the input lock: the buffer leaves the attached ones, their order kept.
void CDataStream::__Unattach(CBufferInfo* buffer) {
    // One full turn of the queue: each buffer is taken from the front and put back at the end,
    // except the one leaving. A, B, C without B becomes A, C.
    for (size_t left = m_attached.size(); left > 0; --left) {
        CBufferInfo* front = m_attached.front();
        m_attached.pop_front();
        if (front != buffer) m_attached.push_back(front);
    }
    buffer->Acquiring = false;
    m_input.push_back(buffer);
    __MarkAcquiring();
    __WakeThread();
}

// Called with the input lock: buffers go out in the order they were attached, so a frame that
// waits for resent packets holds back the later ones, and none after the frames asked for.
void CDataStream::__DeliverInOrder() {
    const size_t attached = m_attached.size();
    // With A, B, C attached, a filled B waits; when A is filled too, A and B go out together and C
    // stays.
    while (!m_attached.empty() && m_attached.front()->Filled && m_remaining != 0) {
        CBufferInfo* buffer = m_attached.front();
        m_attached.pop_front();
        __Deliver(buffer);
    }
    __MarkAcquiring();
    // The last frame asked for wakes the thread, so it ends now and not after its 500 ms wait.
    if (m_remaining == 0) m_inputCondition.notify_one();
    // Worth a wake only when a place became free and something is waiting for it.
    if (m_attached.size() < attached && !m_input.empty()) __WakeThread();
}

// Called with the input lock.
void CDataStream::__Deliver(CBufferInfo* buffer) {
    buffer->Acquiring = buffer->Attached = buffer->Filled = false;
    // A lost camera's frames no longer count as delivered: the buffer goes to be attached again.
    if (m_device->IsOffline()) {
        m_input.push_back(buffer);
        __WakeThread();
        return;
    }
    buffer->ImagePresent = buffer->NewData = buffer->InOutputQueue = true;
    // Counted on the way to the output queue, not when the application takes the frame, so the
    // acquisition can end with frames still waiting there.
    if (m_remaining != UINT64_MAX) --m_remaining;
    {
        // Taken while the input lock is held; the reverse order elsewhere could deadlock with the
        // receive thread.
        std::lock_guard<std::mutex> guard(m_outputLock);
        m_output.push_back(buffer);
        ++m_fired;
    }
    // After the unlock: a waiter woken under the lock would at once sleep again on it.
    m_outputCondition.notify_all();
}

// Under the output lock: a wait that still found the camera there is asleep by then and wakes.
void CDataStream::WakeWaitsWhenOffline() {
    if (!m_device->IsOffline()) return;
    std::lock_guard<std::mutex> guard(m_outputLock);
    m_outputCondition.notify_all();
}

void CDataStream::__ExitThread() {
    try {
        {
            std::lock_guard<std::mutex> guard(m_inputLock);
            // Done before the detach: a caller attaching afterwards would leave a buffer with the
            // driver after the thread has gone.
            m_callersAttach = false;
        }
        // Called without the input lock, which __Completed needs for completions that arrive
        // meanwhile.
        m_driver->DrvDetachAllBuffer();
        {
            std::lock_guard<std::mutex> guard(m_inputLock);
            // What completions have not moved yet returns to the input with Queued still set, so
            // the next start attaches it without the application queueing it again.
            for (; !m_attached.empty(); m_attached.pop_front()) {
                m_attached.front()->Attached = m_attached.front()->Acquiring = m_attached.front()->Filled = false;
                m_input.push_back(m_attached.front());
            }
        }
        _RegisterMap().SetRegValue(REG_IS_GRABBING, 0);
    } catch (const CTLException& e) {
        VxTRACE(__FILE__, __LINE__, "%s", e.what());
    }
    {
        std::lock_guard<std::mutex> state(m_stateLock);
        // Set last, once the lists and the grabbing register are settled, because a waiting
        // StartAcquisition goes on as soon as it sees this.
        m_threadEnded = true;
    }
    m_stateCondition.notify_all();
}

}  // namespace Client
}  // namespace GenICam
