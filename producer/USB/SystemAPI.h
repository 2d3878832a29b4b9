// The open driver handle of one camera; every driver request goes through IoCtrl.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "os/Win32.h"

namespace GenICam {
namespace USB {

class CNotifyEvent;

class CSystemAPI {
public:
    // Query access (0) opens a handle that only reads the device's descriptors.
    static constexpr DWORD FULL_ACCESS = ZvOS::GENERIC_READ | ZvOS::GENERIC_WRITE;
    static constexpr DWORD QUERY_ACCESS = 0;
    explicit CSystemAPI(const std::string& symbolicPath, DWORD access = FULL_ACCESS);
    ~CSystemAPI();
    CSystemAPI(const CSystemAPI&) = delete;
    CSystemAPI& operator=(const CSystemAPI&) = delete;

    // Nonzero when the request completed or is pending; throws when the driver refused it.
    virtual BOOL IoCtrl(DWORD code, void* input, DWORD inputLength, void* output, DWORD outputLength,
                        DWORD* bytesReturned, OVERLAPPED* overlapped);
    void Reopen();
    bool RecoverDevice();
    HANDLE GetHandle() const;
    // True once the driver said the device is not connected: an unplugged camera never comes
    // back on this handle, only on one opened again.
    bool IsDeviceGone() const { return m_deviceGone.load(std::memory_order_acquire); }
    void NoteDeviceGone() { m_deviceGone.store(true, std::memory_order_release); }
    std::string GetSymbolicPath() const { return m_symbolicPath; }

    // A request that outlived its wait keeps its OVERLAPPED record (and data) alive until
    // the driver has finished with it; the handle's close cancels whatever is left.
    void KeepUntilComplete(std::shared_ptr<void> request, std::shared_ptr<CNotifyEvent> event);

private:
    HANDLE __OpenDevice();
    std::shared_ptr<void> __CurrentHandle() const;
    void __DropCompletedRequests();

    mutable std::mutex m_lock;
    std::shared_ptr<void> m_handle;
    std::atomic<bool> m_deviceGone{false};
    const std::string m_symbolicPath;
    const DWORD m_access;
    std::vector<std::pair<std::shared_ptr<void>, std::shared_ptr<CNotifyEvent>>> m_unfinished;
};

}  // namespace USB
}  // namespace GenICam
