// Acquisition on the device's first data stream: start and stop, capture callback and polling.
#include "DeviceManager.h"

#include "ZvCallback.h"

#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/ZvException.h"
#include "os/Thread.h"

#include <exception>
#include <mutex>

namespace
{
void LogError(const std::exception& error, const char* method)
{
    CLogger::GetInstance().Write(FormatLogMessage(error.what(), __FILE__, __LINE__, method));
}

void CheckNotReadOnly(const IDevice& device, const char* text, const char* method)
{
    if (device.GetAccessMode() == ZV_ACCESS_READONLY)
        throw CInvalidAccessError(text, __FILE__, __LINE__, method);
}

// Starts and stops of one camera run one at a time: racing, the camera and the host stream could
// each end as another order left them (the camera acquiring behind a stopped stream, which a close
// then leaves running and locked). The device's frame thread takes no turn: a stop waits for it.
std::unique_lock<std::mutex> TakeAcquisitionTurn(const CZvDeviceInfo& handle, const IDataStream& stream)
{
    if (GenICam::Client::GetCurrentThreadId() == stream.GetNewBufferThreadId())
        return std::unique_lock<std::mutex>();
    return std::unique_lock<std::mutex>(handle.acquisitionTurn);
}

bool ReadChunkMode(IFeatureControl& control)
{
    try {
        return control.IsImplemented("ChunkModeActive") && control.DoGetBool("ChunkModeActive");
    } catch (const std::exception& error) {
        LogError(error, "CDeviceManager::StartAcquisition");
        return false;
    }
}
}

CDeviceManager::CRemoteDeviceTLParamsLockedAgency::CRemoteDeviceTLParamsLockedAgency(IFeatureControl& control)
    : m_control(control)
{
    try {
        m_control.DoSetInt("TLParamsLocked", 1);
    } catch (const CNotImplementedError&) {
        CLogger::GetInstance().Write("RemoteDevice XML not find TLParamsLocked");
    }
}

CDeviceManager::CRemoteDeviceTLParamsLockedAgency::~CRemoteDeviceTLParamsLockedAgency()
{
    if (!m_armed)
        return;
    try {
        m_control.DoSetInt("TLParamsLocked", 0);
    } catch (const std::exception& error) {
        LogError(error, "CDeviceManager::CRemoteDeviceTLParamsLockedAgency::~CRemoteDeviceTLParamsLockedAgency");
    }
}

CDeviceManager::CStartDataStreamAgency::CStartDataStreamAgency(IDataStream& stream,
                                                               const TLClass::IBufferInitInfo& initInfo)
    : m_stream(stream)
{
    m_stream.DoStartDataStreamAcqusition(initInfo);
}

CDeviceManager::CStartDataStreamAgency::~CStartDataStreamAgency()
{
    if (m_armed)
        m_stream.DoStopDataStreamAcquisition();
}

std::shared_ptr<IDataStream> CDeviceManager::__FirstDataStream(const IDevice& device)
{
    std::shared_ptr<IDataStream> stream = device.GetFirstDataStream();
    if (!stream)
        throw CUnexpectedError("DataStream's number is 0", __FILE__, __LINE__, "CDeviceManager::__FirstDataStream");
    return stream;
}

// Chunk mode makes the stream report the image values of the start in every frame.
TLClass::CBufferInitInfo CDeviceManager::__ReadBufferInitInfo(IFeatureControl& control)
{
    TLClass::CBufferInitInfo initInfo;
    initInfo.SetChunkInfoValid(ReadChunkMode(control));
    if (initInfo.IsChunkInfoValid()) {
        initInfo.SetWidth(control.DoGetInt("Width"));
        initInfo.SetHeight(control.DoGetInt("Height"));
        initInfo.SetPixelFormat(control.DoGetEnum("PixelFormat"));
        initInfo.SetOffsetX(control.DoGetInt("OffsetX"));
        initInfo.SetOffsetY(control.DoGetInt("OffsetY"));
    }
    initInfo.SetPayloadSize(control.DoGetInt("PayloadSize"));
    return initInfo;
}

// A start on a running stream only sends the camera command again: no guard is armed, so a
// failing command leaves the running acquisition and its locked parameters as they were.
void CDeviceManager::StartAcquisition(const CZvDeviceInfo& handle)
{
    const char* method = "CDeviceManager::StartAcquisition";
    const std::shared_ptr<IDevice> device = handle.device;
    CheckNotReadOnly(*device, "Can't start acquisition on read-only mode", method);
    const std::shared_ptr<IDataStream> stream = __FirstDataStream(*device);
    IFeatureControl& control = GetFeatureControl(handle, ZV_FEATURE_AcquisitionStart);
    const std::unique_lock<std::mutex> turn = TakeAcquisitionTurn(handle, *stream);
    if (stream->IsAcquiring()) {
        control.DoSendCommand("AcquisitionStart");
        return;
    }
    CRemoteDeviceTLParamsLockedAgency paramsLocked(control);
    const TLClass::CBufferInitInfo initInfo = __ReadBufferInitInfo(control);
    CStartDataStreamAgency started(*stream, initInfo);
    control.DoSendCommand("AcquisitionStart");
    started.Commit();
    paramsLocked.Commit();
    __ArmExitStep(EXIT_STEP_AT_START);
}

void CDeviceManager::StopAcquisition(const CZvDeviceInfo& handle)
{
    const char* method = "CDeviceManager::StopAcquisition";
    const std::shared_ptr<IDevice> device = handle.device;
    const std::shared_ptr<IDataStream> stream = __FirstDataStream(*device);
    __CheckNotOnThread(stream->GetNewBufferThreadId(), "Can't stop capture in capture callback", method);
    CheckNotReadOnly(*device, "Can't stop acquisition on read-only mode", method);
    IFeatureControl& control = GetFeatureControl(handle, ZV_FEATURE_AcquisitionStop);
    const std::unique_lock<std::mutex> turn = TakeAcquisitionTurn(handle, *stream);
    // The host side stops, and its frame waits end, also when the camera does not answer (it may
    // be unplugged, or lost to the heartbeat); the camera's error is reported after.
    std::exception_ptr cameraError;
    try {
        CheckCameraOnline(handle, ZV_SOURCE_POINT(method));
        control.DoSendCommand("AcquisitionStop");
    } catch (...) {
        cameraError = std::current_exception();
    }
    stream->DoStopDataStreamAcquisition();
    try {
        control.DoSetInt("TLParamsLocked", 0);
    } catch (const std::exception& error) {
        LogError(error, method);
    }
    if (cameraError)
        std::rethrow_exception(cameraError);
}

void CDeviceManager::RegisterCaptureCallback(ZV_DEV_HANDLE handle, void* userData, ZV_CAPTURE_CALLBACK function)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::RegisterCaptureCallback");
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    CheckNullPointer(reinterpret_cast<const void*>(function), where);
    const std::shared_ptr<IDataStream> stream = __FirstDataStream(*device.handle->device);
    if (stream->IsAcquiring())
        throw CInvalidCallError("Can't register capture callback after start capture", where.file, where.line,
                                where.method);
    stream->RegisterNewBufferCallback(CZvNewBufferCallback(userData, function));
}

void CDeviceManager::UnregisterCaptureCallback(ZV_DEV_HANDLE handle)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::UnregisterCaptureCallback");
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    const std::shared_ptr<IDataStream> stream = __FirstDataStream(*device.handle->device);
    if (stream->IsAcquiring())
        throw CInvalidCallError("Can't unregister capture callback after start capture", where.file, where.line,
                                where.method);
    stream->UnregisterNewBufferCallback();
}

void CDeviceManager::GetImage(ZV_DEV_HANDLE handle, ZV_FRAME_DATA* frame, uint32_t timeoutMs)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::GetImage");
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    CheckNullPointer(frame, where);
    CheckNullPointer(frame->pImageBuffer, where);
    const std::shared_ptr<IDataStream> stream = __FirstDataStream(*device.handle->device);
    if (stream->IsNewBufferCallbackRegistered())
        throw CInvalidCallError("Can't call GetImage after register capture callback", where.file, where.line,
                                where.method);
    try {
        // The caller's buffer size, in the record's reserved field; 0 (or less) is unknown.
        const size_t capacity = frame->reserved > 0 ? static_cast<size_t>(frame->reserved) : 0;
        FillFrameData(stream->GetImage(timeoutMs, frame->pImageBuffer, capacity), *frame);
    } catch (const CUnexpectedError& error) {
        // A wait that a closing ended reports the handle or the library it closed.
        if (error.GetCode() == GC_ERR_ABORT && !m_factory.FindOpenDevice(handle))
            throw CInvalidHandleError("Invalid device handle", where.file, where.line, where.method);
        if (error.GetCode() == GC_ERR_ABORT && m_calls.IsClosing())
            throw CNotInitApiError("Not init API", where.file, where.line, where.method);
        throw;
    }
}

void CDeviceManager::FlushQueue(ZV_DEV_HANDLE handle)
{
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, ZV_SOURCE_POINT("CDeviceManager::FlushQueue"));
    __FirstDataStream(*device.handle->device)->DoFlushAllToInput();
}
