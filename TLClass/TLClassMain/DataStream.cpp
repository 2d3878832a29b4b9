/*
 * Takes a stream through open, start, stop and close, with m_StreamLock keeping these steps apart.
 * Opening binds the remote node map to the chunk adapter, opens the producer's handle and builds
 * the feature control from the module's XML. A start sizes and announces the buffers, then sets
 * the producer running; a stop takes that back in an order that leaves no buffer announced.
 * Closing stops first, then gives up the handle and the memory. Steps that undo something log
 * their failures and carry on, while steps that build something up throw.
 */
#include "TLClassMain/DataStream.h"

#include <exception>

#include "TLClassFeature/FeatureControl.h"
#include "TLClassInfo/AllModuleInformation.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/ZvException.h"
#include "TLClassXML/PortHint.h"
#include "os/Thread.h"

namespace {

const size_t kBufferMemoryTarget = 0x800000;
const size_t kMinBufferCount = 10;
const size_t kMaxBufferCount = 450;
const char* const kTLParamsLocked = "TLParamsLocked";

// The file and line logged are those of this helper, so the method name is what tells the callers
// apart.
void LogStandardError(const std::exception& error, const char* method) {
    CLogger::GetInstance().Write(FormatLogMessage(error.what(), __FILE__, __LINE__, method));
}

}  // namespace

CDataStream::CDevOpenDataStreamAgency::CDevOpenDataStreamAgency(const CGenTLLib& lib, DEV_HANDLE device,
                                                                 const std::string& id)
    : m_Lib(lib) {
    // A constructor that throws gets no destructor call, so a failed open leaves nothing to close.
    DS_HANDLE handle = nullptr;
    ZV_THROW_IF_FAILED(m_Lib.DevOpenDataStream(device, id.c_str(), &handle), m_Lib,
                       "CDataStream::CDevOpenDataStreamAgency::CDevOpenDataStreamAgency");
    m_Handle = handle;
}

CDataStream::CDevOpenDataStreamAgency::~CDevOpenDataStreamAgency() {
    if (m_Handle) {
        ZV_LOG_IF_FAILED(m_Lib.DSClose(m_Handle), m_Lib, "CDataStream::CDevOpenDataStreamAgency::~CDevOpenDataStreamAgency");
    }
}

// Hands the handle to the caller, who must close it from now on; the destructor then finds null
// and does nothing.
DS_HANDLE CDataStream::CDevOpenDataStreamAgency::Release() {
    DS_HANDLE handle = m_Handle;
    m_Handle = nullptr;
    return handle;
}

CDataStream::CStreamTLParamsLockedAgency::CStreamTLParamsLockedAgency(IFeatureControl* control) : m_Control(control) {
    if (m_Control->HasFeature(kTLParamsLocked)) {
        m_Control->DoSetInt(kTLParamsLocked, 1);
    }
}

CDataStream::CStreamTLParamsLockedAgency::~CStreamTLParamsLockedAgency() {
    if (m_Armed) {
        Unlock(m_Control, "CDataStream::CStreamTLParamsLockedAgency::~CStreamTLParamsLockedAgency");
    }
}

// Must not throw: it runs from a destructor, possibly while another exception unwinds a failed
// start, and a second one escaping there would end the program. A stop also relies on it to reach
// its last step.
void CDataStream::CStreamTLParamsLockedAgency::Unlock(IFeatureControl* control, const char* method) {
    try {
        if (control->HasFeature(kTLParamsLocked)) {
            control->DoSetInt(kTLParamsLocked, 0);
        }
    } catch (const std::exception& error) {
        LogStandardError(error, method);
    }
}

CDataStream::CDSFlushQueueAgency::CDSFlushQueueAgency(const CGenTLLib& lib, DS_HANDLE stream)
    : m_Lib(lib), m_Stream(stream) {
    ZV_THROW_IF_FAILED(m_Lib.DSFlushQueue(stream, ACQ_QUEUE_ALL_TO_INPUT), m_Lib,
                       "CDataStream::CDSFlushQueueAgency::CDSFlushQueueAgency");
}

CDataStream::CDSFlushQueueAgency::~CDSFlushQueueAgency() {
    if (m_Armed) {
        ZV_LOG_IF_FAILED(m_Lib.DSFlushQueue(m_Stream, ACQ_QUEUE_ALL_DISCARD), m_Lib,
                         "CDataStream::CDSFlushQueueAgency::~CDSFlushQueueAgency");
    }
}

CDataStream::CDSStartAcquisitionAgency::CDSStartAcquisitionAgency(const CGenTLLib& lib, DS_HANDLE stream)
    : m_Lib(lib), m_Stream(stream) {
    ZV_THROW_IF_FAILED(m_Lib.DSStartAcquisition(stream, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), m_Lib,
                       "CDataStream::CDSStartAcquisitionAgency::CDSStartAcquisitionAgency");
    CPortHint::Record(m_Lib);
}

CDataStream::CDSStartAcquisitionAgency::~CDSStartAcquisitionAgency() {
    if (m_Armed) {
        ZV_LOG_IF_FAILED(m_Lib.DSStopAcquisition(m_Stream, ACQ_STOP_FLAGS_DEFAULT), m_Lib,
                         "CDataStream::CDSStartAcquisitionAgency::~CDSStartAcquisitionAgency");
    }
}

CDataStream::CDataStream(const CGenTLLib* lib, const std::shared_ptr<IDevice>& device, DEV_HANDLE deviceHandle,
                         const std::string& streamID)
    : IDataStream(lib),
      m_Parent(device),
      m_DeviceHandle(deviceHandle),
      m_StreamID(streamID),
      m_NewBufferEvent(lib),
      m_ChunkAdapter(new GenApi::CChunkAdapterGeneric(nullptr, 0)) {
    // The stream holds the device by a weak reference, so this check covers the moment of creation
    // alone; opening looks the device up again.
    if (!device) {
        throw CInvalidParameterError(
            "Failed to create the object of CDataStream because the device object has been removed in the process of "
            "updating. Offline device or deficient bandwidth will lead to the status",
            __FILE__, __LINE__, "CDataStream::CDataStream");
    }
}

// The buffers revoke themselves; the producer's stream is the owner's to close.
CDataStream::~CDataStream() = default;

void CDataStream::DoOpenDataStream() {
    CCriticalSectionGuard guard(m_StreamLock);
    if (m_Open) {
        return;
    }
    const std::shared_ptr<IDevice> device = GetParentDevice();
    GenApi::CNodeMapRef* remote = device ? device->GetRemoteNodeMap() : nullptr;
    if (!remote || !remote->_Ptr) {
        throw CUnexpectedError("The node map of remote device  is invalid", __FILE__, __LINE__,
                               "CDataStream::DoOpenDataStream");
    }
    // The adapter needs the camera's node map, not the stream's own, because the chunk features
    // belong to the remote device.
    m_ChunkAdapter->AttachNodeMap(remote->_Ptr);
    CUndoGuard chunkGuard([this] { __DetachChunkNodeMap(); });
    CDevOpenDataStreamAgency stream(*m_Lib, m_DeviceHandle, m_StreamID);
    // Declared after the stream's guard and therefore run before it: the module's XML is dropped
    // while the handle it was loaded from is still open.
    CUndoGuard moduleGuard([this] { m_ModuleXML.Reset(); });
    m_ModuleXML.LoadXMLFromPortHandle(stream.GetHandle());
    _InstallFeatureControl(std::unique_ptr<IFeatureControl>(new CFeatureControl(m_ModuleXML.GetNodeMap())));

    moduleGuard.Release();
    chunkGuard.Release();
    // Reached once the feature control is installed. A failure before this point closes the handle
    // and detaches the node map, and m_Open stays false.
    m_StreamHandle = stream.Release();
    m_Open = true;
}

void CDataStream::DoCloseDataStream() {
    CCriticalSectionGuard guard(m_StreamLock);
    if (!m_Open) {
        return;
    }
    // Comes first because stopping, flushing and revoking still need the open handle. The lock is
    // re-entrant, but the inner method is called directly as the lock is already held.
    __StopDataStreamAcquisition();
    UnregisterNewBufferCallback();
    _ResetModule();
    ZV_LOG_IF_FAILED(m_Lib->DSClose(m_StreamHandle), *m_Lib, "CDataStream::DoCloseDataStream");
    m_StreamHandle = nullptr;
    // The stop has already cleared the buffers' handles, so destroying them here makes no call on
    // the closed stream.
    __FreeBuffers();
    __DetachChunkNodeMap();
    m_Open = false;
}

void CDataStream::RegisterNewBufferCallback(const INewBufferCallback& callback) {
    m_NewBufferEvent.SetCallback(callback);
}

void CDataStream::UnregisterNewBufferCallback() { m_NewBufferEvent.ClearCallback(); }

bool CDataStream::IsNewBufferCallbackRegistered() const { return m_NewBufferEvent.HasCallback(); }

// Beside a start or a stop the flush waits for it: a flush between their steps would queue buffers
// they are announcing or revoking. The capture callback flushes without the lock, which a stop
// holds while it waits for the callback; starts and stops touch the queues only while none runs.
// Polls give their buffers back first, as the flush hands those to the producer too.
void CDataStream::DoFlushAllToInput() {
    if (GenICam::Client::GetCurrentThreadId() == GetNewBufferThreadId()) {
        __FlushAllToInput();
        return;
    }
    CCriticalSectionGuard guard(m_StreamLock);
    m_NewBufferEvent.RunWithoutPolls([this] { __FlushAllToInput(); });
}

void CDataStream::__FlushAllToInput() {
    // m_Open is atomic, so the callback thread can read it here without holding the lock.
    if (!m_Open) {
        throw CUnexpectedError("The data stream is closed", __FILE__, __LINE__, "CDataStream::DoFlushAllToInput");
    }
    ZV_THROW_IF_FAILED(m_Lib->DSFlushQueue(m_StreamHandle, ACQ_QUEUE_ALL_TO_INPUT), *m_Lib,
                       "CDataStream::DoFlushAllToInput");
}

// Does not take m_StreamLock, so a poll that waits for its timeout does not keep a stop from
// getting the lock.
BUFFER_MODULE_INFO CDataStream::GetImage(uint32_t timeoutMs, void* destination, size_t capacity) {
    BUFFER_MODULE_INFO info;
    m_NewBufferEvent.GetImage(&info, timeoutMs, destination, capacity);
    return info;
}

void CDataStream::DoStartDataStreamAcqusition(const TLClass::IBufferInitInfo& initInfo) {
    CCriticalSectionGuard guard(m_StreamLock);
    // A second start is silently ignored, and so are its image parameters.
    if (m_Acquiring) {
        return;
    }
    if (!m_Open) {
        throw CUnexpectedError("Can not start stream acquisition before open it", __FILE__, __LINE__,
                               "CDataStream::DoStartDataStreamAcqusition");
    }
    __StartUnderLock(initInfo);
}

// The order of the producer calls is the one the producers expect; on a failure the armed
// guards run in reverse and the stream stays open, not acquiring.
void CDataStream::__StartUnderLock(const TLClass::IBufferInitInfo& initInfo) {
    // First in and last out: on a failure the parameters are unlocked after acquisition, queues,
    // buffers and event have been undone.
    CStreamTLParamsLockedAgency locked(GetFeatureControl());
    // Needs no undo guard, as the memory is kept for the next start or until the stream is closed.
    __AllocateBuffers(static_cast<size_t>(initInfo.GetPayloadSize()));
    // The event is set up before acquisition starts, so it is in place when the first buffer is
    // filled.
    m_NewBufferEvent.StartGetNewBuffer(m_StreamHandle, initInfo);
    CUndoGuard eventGuard([this] { m_NewBufferEvent.StopGetNewBuffer(); });
    // Armed before the announcing begins, because that can fail halfway. If the fourth of ten
    // buffers fails, the first three are revoked and the others are skipped as not announced.
    CUndoGuard announceGuard([this] { __RevokeBuffers(); });
    __AnnounceBuffers();
    CDSFlushQueueAgency flush(*m_Lib, m_StreamHandle);
    CDSStartAcquisitionAgency start(*m_Lib, m_StreamHandle);

    // With the last producer call done, the guards are disarmed together; from here on the stop
    // method has to undo these steps.
    start.Release();
    flush.Release();
    announceGuard.Release();
    eventGuard.Release();
    locked.Release();
    m_Acquiring = true;
}

void CDataStream::DoStopDataStreamAcquisition() {
    CCriticalSectionGuard guard(m_StreamLock);
    __StopDataStreamAcquisition();
}

void CDataStream::__StopDataStreamAcquisition() {
    if (!m_Acquiring) {
        return;
    }
    // The event stops before the buffers go, so that frames are no longer handed out while their
    // buffers are being revoked.
    m_NewBufferEvent.StopGetNewBuffer();
    ZV_LOG_IF_FAILED(m_Lib->DSStopAcquisition(m_StreamHandle, ACQ_STOP_FLAGS_KILL), *m_Lib,
                     "CDataStream::__StopDataStreamAcquisition");
    // Discarding takes the buffers out of the producer's queues, which has to happen before they
    // are revoked.
    ZV_LOG_IF_FAILED(m_Lib->DSFlushQueue(m_StreamHandle, ACQ_QUEUE_ALL_DISCARD), *m_Lib,
                     "CDataStream::__StopDataStreamAcquisition");
    __RevokeBuffers();
    CStreamTLParamsLockedAgency::Unlock(GetFeatureControl(), "CDataStream::__StopDataStreamAcquisition");
    m_Acquiring = false;
}

size_t CDataStream::GetBufferNumber(size_t payloadSize, const DATASTREAM_MODULE_INFO& info) {
    // Also keeps the division below from dividing by zero.
    if (payloadSize == 0) {
        throw CUnexpectedError("Current PayloadSize is 0", __FILE__, __LINE__, "CDataStream::__GetBufferNumber");
    }
    size_t count = kBufferMemoryTarget / payloadSize;
    // A payload of 100,000 bytes gives 83 buffers; 1,000,000 gives 8, raised to 10; 10,000 gives
    // 838, cut to 450. The stream's minimum is applied afterwards and may exceed the cap, so a
    // minimum of 500 yields 500.
    count = std::max(kMinBufferCount, std::min(kMaxBufferCount, count));
    if (info.BufAnnounceMinValid && info.BufAnnounceMin > count) {
        count = info.BufAnnounceMin;
    }
    return count;
}

size_t CDataStream::GetBufferSize(size_t payloadSize, const DATASTREAM_MODULE_INFO& info) {
    if (!info.BufAlignmentValid || info.BufAlignment == 0) {
        return payloadSize;
    }
    // Integer division rounds up to the next multiple: with an alignment of 64, a payload of 1000
    // becomes 1063 / 64 = 16 units, or 1024 bytes, and 1024 stays 1024.
    return (payloadSize + info.BufAlignment - 1) / info.BufAlignment * info.BufAlignment;
}

// Keeps the buffer objects from the last start and reallocates only those whose size changes.
void CDataStream::__AllocateBuffers(size_t payloadSize) {
    // The adapter may still point into a buffer from the last acquisition, so it has to let go
    // before that memory is freed or replaced.
    __DetachChunkBuffer();
    const DATASTREAM_MODULE_INFO info = GetDataStreamModuleInfo(*m_Lib, m_StreamHandle);
    const size_t count = GetBufferNumber(payloadSize, info);
    // Drops surplus buffers from the end; the loop below adds the missing ones. No buffer is
    // announced at this point, so their memory can go.
    m_Buffers.resize(std::min(count, m_Buffers.size()));
    while (m_Buffers.size() < count) {
        m_Buffers.emplace_back(new CBuffer(*m_Lib, m_StreamHandle));
    }
    const size_t size = GetBufferSize(payloadSize, info);
    for (const std::unique_ptr<CBuffer>& buffer : m_Buffers) {
        buffer->AllocateBuffer(size);
    }
}

void CDataStream::__AnnounceBuffers() {
    // Stops at the first failure by throwing; the caller's guard revokes what was announced until
    // then.
    for (const std::unique_ptr<CBuffer>& buffer : m_Buffers) {
        buffer->AnnounceBuffer();
    }
}

void CDataStream::__RevokeBuffers() {
    for (const std::unique_ptr<CBuffer>& buffer : m_Buffers) {
        buffer->RevokeBuffer();
    }
}

void CDataStream::__FreeBuffers() {
    __DetachChunkBuffer();
    // Frees the buffers one by one from the back, after the adapter has let go of their memory.
    while (!m_Buffers.empty()) {
        m_Buffers.pop_back();
    }
}

void CDataStream::__DetachChunkBuffer() {
    // A failure is logged and not passed on, so that a close or a new allocation can continue.
    try {
        m_ChunkAdapter->DetachBuffer();
    } catch (const std::exception& error) {
        LogStandardError(error, "CDataStream::__DetachChunkBuffer");
    }
}

void CDataStream::__DetachChunkNodeMap() {
    // Also runs as an undo step of a failed open, where the original error must stay the one the
    // caller sees.
    try {
        m_ChunkAdapter->DetachNodeMap();
    } catch (const std::exception& error) {
        LogStandardError(error, "CDataStream::__DetachChunkNodeMap");
    }
}
