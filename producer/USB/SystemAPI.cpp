/*
 * Owns the driver handle of one camera and sends the driver's requests through it. The handle is
 * reference counted: a request takes its own reference under the lock and runs without the lock,
 * so Reopen can put a new handle in place while older requests still use the previous one. IoCtrl
 * turns a refusal into an exception and records a disconnected device, and a successful Reopen
 * clears that record. Requests that outlive their wait are parked here with their events until
 * they complete or the object goes.
 */
#include "SystemAPI.h"

#include <algorithm>

#include "Errors/TLException.h"
#include "NotifyEvent.h"
#include "USBTypes.h"
#include "gentl/GenTL.h"
#include "u3vdriver/U3VDriver.h"

namespace GenICam {
namespace USB {

namespace {
// The deleter runs when the last reference goes, so a handle replaced by Reopen stays open until
// the requests holding it return.
std::shared_ptr<void> HoldHandle(HANDLE handle) {
    return std::shared_ptr<void>(handle, [](HANDLE h) {
        ZvOS::CancelIo(h);
        ZvOS::CloseHandle(h);
    });
}
}  // namespace

CSystemAPI::CSystemAPI(const std::string& symbolicPath, DWORD access)
    : m_symbolicPath(symbolicPath), m_access(access) {
    if (symbolicPath.empty()) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "invalid parameter.");
    m_handle = HoldHandle(__OpenDevice());
}

CSystemAPI::~CSystemAPI() {
    // Closing cancels the requests still outstanding; only then may their records go.
    m_handle.reset();
    m_unfinished.clear();
}

HANDLE CSystemAPI::__OpenDevice() {
    ZvU3VDriver::LoadDriver();
    HANDLE handle = ZvOS::CreateFileA(m_symbolicPath.c_str(), m_access,
                                      ZvOS::FILE_SHARE_READ | ZvOS::FILE_SHARE_WRITE, nullptr, ZvOS::OPEN_EXISTING,
                                      ZvOS::FILE_FLAG_OVERLAPPED, nullptr);
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) return handle;
    // Read at once, because a later system call may overwrite the thread's last error.
    const DWORD error = ZvOS::GetLastError();
    const std::string reason = ZvU3VDriver::OpenFailureText();
    if (reason.empty()) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Failed to createFile, GetLastError return 0x%x", error);
    // A camera another program holds, or one the user may not open, says so.
    const GC_ERROR code = error == ZvOS::ERROR_BUSY            ? GC_ERR_RESOURCE_IN_USE
                          : error == ZvOS::ERROR_ACCESS_DENIED ? GC_ERR_ACCESS_DENIED
                                                               : GC_ERR_ERROR;
    THROW_TL_EXCEPTION(code, "Failed to createFile, GetLastError return 0x%x: %s", error, reason.c_str());
}

std::shared_ptr<void> CSystemAPI::__CurrentHandle() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_handle;
}

HANDLE CSystemAPI::GetHandle() const { return __CurrentHandle().get(); }

BOOL CSystemAPI::IoCtrl(DWORD code, void* input, DWORD inputLength, void* output, DWORD outputLength,
                        DWORD* bytesReturned, OVERLAPPED* overlapped) {
    const std::shared_ptr<void> handle = __CurrentHandle();
    const BOOL result = ZvOS::DeviceIoControl(handle.get(), code, input, inputLength, output, outputLength,
                                              bytesReturned, overlapped);
    if (result) return result;
    const DWORD error = ZvOS::GetLastError();
    // ERROR_IO_PENDING is itself nonzero, so returning it reads as success; the caller then waits
    // on its event.
    if (error == ZvOS::ERROR_IO_PENDING) return static_cast<BOOL>(error);
    if (error == ZvOS::ERROR_DEVICE_NOT_CONNECTED) NoteDeviceGone();
    if (overlapped != nullptr) {
        // A refused request must look like a failed completion to whoever waits on its event.
        overlapped->InternalHigh = 0;
        overlapped->Internal = static_cast<uintptr_t>(-1);
        if (overlapped->hEvent != nullptr) ZvOS::SetEvent(overlapped->hEvent);
    }
    THROW_TL_EXCEPTION(GC_ERR_IO, "Failed to send command:0x%x", error);
}

void CSystemAPI::Reopen() {
    // Opening comes before the lock and the swap: if it throws, the old handle and the gone flag
    // stay as they were. The guard is destroyed before fresh, so the old handle is released
    // outside the lock.
    std::shared_ptr<void> fresh = HoldHandle(__OpenDevice());
    std::lock_guard<std::mutex> guard(m_lock);
    m_handle.swap(fresh);
    m_deviceGone.store(false, std::memory_order_release);
}

bool CSystemAPI::RecoverDevice() {
    try {
        DWORD returned = 0;
        IoCtrl(IOCTL_RECOVER_DEVICE, nullptr, 0, nullptr, 0, &returned, nullptr);
        return true;
    } catch (const Client::CTLException&) {
        return false;
    }
}

void CSystemAPI::KeepUntilComplete(std::shared_ptr<void> request, std::shared_ptr<CNotifyEvent> event) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Finished entries are dropped whenever a new one is added, which keeps the list from growing
    // with completed requests.
    __DropCompletedRequests();
    m_unfinished.emplace_back(std::move(request), std::move(event));
}

void CSystemAPI::__DropCompletedRequests() {
    m_unfinished.erase(std::remove_if(m_unfinished.begin(), m_unfinished.end(),
                                      [](const auto& entry) { return !entry.second->IsPending(); }),
                       m_unfinished.end());
}

}  // namespace USB
}  // namespace GenICam
