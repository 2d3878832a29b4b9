/*
 * Carries the data stream's requests to the kernel filter driver as device control calls, and
 * chooses which driver kind a stream gets. Construction gathers the camera and adapter addresses
 * and opens the device; DrvOpenSC then trades them for a channel number that later channel
 * requests send. Buffers have their own handles from DrvAnnounceBuffer, and attaching one is the
 * overlapped request, whose end is checked through its OVERLAPPED. Failed requests throw instead
 * of returning a code.
 */
#include "WinDriver.h"

#include <cstring>

#include "DataStream/GigEDataStream.h"
#include "Device.h"
#include "Errors/TLException.h"
#include "Interface.h"
#include "InterfaceInfo.h"

namespace GenICam {
namespace Client {

namespace {

// Access mask that asks for whatever rights the caller can be granted, instead of naming read or
// write.
constexpr DWORD MAXIMUM_ALLOWED = 0x02000000;

}  // namespace

// The stream's host port and index are copied into the open record here, so they must be final
// before this object is built. No channel exists yet: the record is sent only by DrvOpenSC.
CWinDriver::CWinDriver(CTL* system, CInterface* parent, CDevice* device, CDataStream* stream) : m_system(system) {
    const std::shared_ptr<CDeviceInfo> camera = device->GetDeviceInfo();
    std::memcpy(m_openRecord.CameraMac, camera->GetMAC(), sizeof(m_openRecord.CameraMac));
    m_openRecord.CameraIp = camera->GetIP();
    parent->GetInterfaceInfo().GetMAC(m_openRecord.AdapterMac);
    m_openRecord.AdapterIp = parent->GetDefaultIP();
    m_openRecord.HostPort = stream->GetHostPort();
    m_openRecord.ChannelIndex = static_cast<uint16_t>(stream->GetIndex());
    // Opened overlapped so that an attach request can stay pending while its caller goes on.
    m_driver = __OpenDriver(true);
}

CWinDriver::~CWinDriver() { __CloseDriver(m_driver); }

HANDLE CWinDriver::__OpenDriver(bool overlapped) {
    // Loading comes first because OPEN_EXISTING creates nothing: the device must already be there
    // when its path is opened.
    ZvGvFilter::LoadFilterDriver();
    const DWORD flags = ZvOS::FILE_ATTRIBUTE_NORMAL | (overlapped ? ZvOS::FILE_FLAG_OVERLAPPED : 0);
    HANDLE handle = ZvOS::CreateFileA(ZvGvFilter::DEVICE_PATH, MAXIMUM_ALLOWED, ZvOS::FILE_SHARE_READ, nullptr,
                                      ZvOS::OPEN_EXISTING, flags, nullptr);
    // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null. The throw leaves the
    // constructor, so no half-built driver object remains.
    if (handle == INVALID_HANDLE_VALUE)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "CreateFile failed, GetLastError = %d.", static_cast<int32_t>(ZvOS::GetLastError()));
    return handle;
}

void CWinDriver::__CloseDriver(HANDLE handle) {
    if (handle != INVALID_HANDLE_VALUE) ZvOS::CloseHandle(handle);
}

// The function and name arguments only shape the exception: "START_ACQ" with error 5 reads
// "IOCTL_START_ACQ failed, GetLastError = 5." Since a failure throws, the callers' return value of
// 1 is reached only on success.
void CWinDriver::__Control(const char* function, DWORD code, const char* name, const void* in, DWORD inSize, void* out,
                           DWORD outSize) {
    DWORD returned = 0;
    if (ZvOS::DeviceIoControl(m_driver, code, const_cast<void*>(in), inSize, out, outSize, &returned, nullptr))
        return;
    throw CTLException(std::string("GenICam::Client::CWinDriver::") + function, __LINE__, GC_ERR_ERROR,
                       FormatString("IOCTL_%s failed, GetLastError = %d.", name, static_cast<int32_t>(ZvOS::GetLastError())));
}

int CWinDriver::DrvOpenSC() {
    // Fills m_channel, which is 0 until then. Requests that carry the channel, parameters and
    // statistics included, therefore belong after this one.
    __Control("DrvOpenSC", ZvGvFilter::IOCTL_OPEN_SC, "OPEN_SC", &m_openRecord, sizeof(m_openRecord), &m_channel,
              sizeof(m_channel));
    return 1;
}

int CWinDriver::DrvCloseSC() {
    __Control("DrvCloseSC", ZvGvFilter::IOCTL_CLOSE_SC, "CLOSE_SC", &m_channel, sizeof(m_channel), nullptr, 0);
    return 1;
}

int CWinDriver::DrvStartAcquisition() {
    __Control("DrvStartAcquisition", ZvGvFilter::IOCTL_START_ACQ, "START_ACQ", &m_channel, sizeof(m_channel), nullptr, 0);
    return 1;
}

int CWinDriver::DrvStopAcquisition() {
    __Control("DrvStopAcquisition", ZvGvFilter::IOCTL_STOP_ACQ, "STOP_ACQ", &m_channel, sizeof(m_channel), nullptr, 0);
    return 1;
}

// The channel goes in and the driver's handle for one buffer comes out; attach, revoke and buffer
// info identify the buffer by that handle alone.
int CWinDriver::DrvAnnounceBuffer(uint64_t* bufferHandle) {
    __Control("DrvAnnounceBuffer", ZvGvFilter::IOCTL_ANNOUNCE_BUFFER, "ANNOUNCE_BUFFER", &m_channel, sizeof(m_channel),
              bufferHandle, sizeof(*bufferHandle));
    return 1;
}

int CWinDriver::DrvRevokeBuffer(uint64_t bufferHandle) {
    __Control("DrvRevokeBuffer", ZvGvFilter::IOCTL_REVOKE_BUFFER, "REVOKE_BUFFER", &bufferHandle, sizeof(bufferHandle),
              nullptr, 0);
    return 1;
}

DWORD CWinDriver::DrvAttachBuffer(uint64_t bufferHandle, void* buffer, uint64_t size, OVERLAPPED* overlapped) {
    // The request carries a 32-bit length: a larger buffer is refused, never attached cut short.
    if (size > UINT32_MAX)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "IOCTL_ATTACH_BUFFER failed, GetLastError = %d.",
                           static_cast<int32_t>(ZvOS::ERROR_INVALID_PARAMETER));
    DWORD returned = 0;
    // The frame memory is passed as the request's output area. While the request is pending, both
    // that memory and the OVERLAPPED must stay valid and in place, as the system writes to them on
    // completion.
    if (ZvOS::DeviceIoControl(m_driver, ZvGvFilter::IOCTL_ATTACH_BUFFER, &bufferHandle, sizeof(bufferHandle), buffer,
                              static_cast<DWORD>(size), &returned, overlapped))
        return 0;
    const DWORD error = ZvOS::GetLastError();
    // Pending is an expected outcome and goes back to the caller as a value; other errors throw.
    if (error == ZvOS::ERROR_IO_PENDING) return error;
    THROW_TL_EXCEPTION(GC_ERR_ERROR, "IOCTL_ATTACH_BUFFER failed, GetLastError = %d.", static_cast<int32_t>(error));
}

int CWinDriver::DrvDetachAllBuffer() {
    __Control("DrvDetachAllBuffer", ZvGvFilter::IOCTL_DETACH_ALL_BUFFER, "DETACH_ALL_BUFFER", &m_channel,
              sizeof(m_channel), nullptr, 0);
    return 1;
}

// A request that ended in failure counts as finished: the caller reads the buffer's record. The
// event may still be set by the record's former request while it is handed out again: only the
// status tells, and it is not waited for beyond the time given (the receive thread asks with 0
// inside a completion, and only it could complete the new request).
bool WaitAttachFinished(OVERLAPPED* overlapped, uint32_t timeoutMs) {
    DWORD bytes = 0;
    // FALSE makes this a poll. A finished request is recognised without waiting, and its event is
    // reset so that the signal does not linger into the next use of the record.
    if (ZvOS::GetOverlappedResult(nullptr, overlapped, &bytes, FALSE)) {
        ZvOS::ResetEvent(overlapped->hEvent);
        return true;
    }
    if (ZvOS::GetLastError() != ZvOS::ERROR_IO_INCOMPLETE) return true;
    if (ZvOS::WaitForSingleObject(overlapped->hEvent, timeoutMs) != ZvOS::WAIT_OBJECT_0) return false;
    // A signalled event alone is not proof, so the request's status is asked again before success
    // is reported.
    if (!ZvOS::GetOverlappedResult(nullptr, overlapped, &bytes, FALSE)) return false;
    ZvOS::ResetEvent(overlapped->hEvent);
    return true;
}

// The OVERLAPPED alone tells the request's state, so the buffer handle and address are not used.
bool CWinDriver::DrvWaitAttachBuffer(uint64_t, void*, OVERLAPPED* overlapped, uint32_t timeoutMs) {
    return WaitAttachFinished(overlapped, timeoutMs);
}

int CWinDriver::DrvGetBufferInfo(uint64_t bufferHandle, DRIVER_BUFFER_INFO* info) {
    __Control("DrvGetBufferInfo", ZvGvFilter::IOCTL_GET_BUFFER_INFO, "GET_BUFFER_INFO", &bufferHandle,
              sizeof(bufferHandle), info, sizeof(*info));
    return 1;
}

// The value stays in the caller's memory: the driver reads it during the call.
int CWinDriver::DrvSetSCParam(uint32_t paramId, const void* value, uint32_t length) {
    ZvGvFilter::SC_PARAM_RECORD record{};
    record.Channel = m_channel;
    record.ParamId = paramId;
    // Only the address travels in the record, as an integer, so the length given must match the
    // memory behind it; the stream settings pass 4 bytes.
    record.ValueAddress = reinterpret_cast<uintptr_t>(value);
    record.ValueLength = length;
    __Control("DrvSetSCParam", ZvGvFilter::IOCTL_SET_SC_PARAM, "SET_SC_PARAM", &record, sizeof(record), nullptr, 0);
    return 1;
}

int CWinDriver::DrvGetSCStatisticInfo(STREAM_STATISTIC_INFO* info) {
    __Control("DrvGetSCStatisticInfo", ZvGvFilter::IOCTL_GET_SC_STATISTIC_INFO, "GET_SC_STATISTIC_INFO", &m_channel,
              sizeof(m_channel), info, sizeof(*info));
    return 1;
}

// Prefers performance, then filter, then socket. With the flags' defaults only the filter is
// available, so the current kind becomes 2; with none it would stay 0.
CWinDriverInfo::CWinDriverInfo() {
    if (m_performance) m_current = DRIVER_PERFORMANCE;
    else if (m_filter) m_current = DRIVER_FILTER;
    else if (m_socket) m_current = DRIVER_SOCKET;
}

// The checks run before the assignment, so a refused kind leaves the current one in place. With
// the default flags, kinds 1 and 3 are refused.
void CWinDriverInfo::SetCurrentDriver(int32_t kind) {
    if (kind == DRIVER_SOCKET && !m_socket) THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Socket driver is not available.");
    if (kind == DRIVER_FILTER && !m_filter) THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Filter driver is not available.");
    if (kind == DRIVER_PERFORMANCE && !m_performance)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Performance driver is not available.");
    m_current = kind;
}

IDriverInfo* CDriverFactory::CreateDriverInfo() { return new CWinDriverInfo; }

void CDriverFactory::DestroyDriverInfo(IDriverInfo* info) { delete info; }

// The caller owns the result, gives it back through DestroyDriver and must expect null for kinds 1
// and 3. For the filter kind, a device that cannot be opened makes this throw.
IDriver* CDriverFactory::CreateDriverIntstance(uint32_t kind, CTL* system, CInterface* parent, CDevice* device,
                                               CDataStream* stream) {
    if (kind == DRIVER_FILTER) return new CWinDriver(system, parent, device, stream);
    if (kind == DRIVER_SOCKET || kind == DRIVER_PERFORMANCE) return nullptr;
    throw CTLException("GenICam::Client::CInstanceFactory::CreateDriverIntstance", __LINE__, GC_ERR_NOT_IMPLEMENTED,
                       "No suitable GigE driver available.");
}

// Deleting closes the device handle but sends no DrvCloseSC; closing the channel is a separate
// call made beforehand. Null is accepted.
void CDriverFactory::DestroyDriver(IDriver* driver) { delete driver; }

}  // namespace Client
}  // namespace GenICam
