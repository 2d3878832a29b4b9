// Device requests routed to the registered providers' devices.
#include <algorithm>
#include <mutex>
#include <vector>

#include "DeviceProviders.h"
#include "FileObject.h"

namespace ZvOS {

namespace {

std::mutex& ProvidersMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<IDeviceProvider*>& Providers() {
    static std::vector<IDeviceProvider*> providers;
    return providers;
}

// The status word is written last and read first, so whoever sees a request
// complete also sees its byte count.
uintptr_t LoadStatus(const OVERLAPPED* overlapped) {
    return __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE);
}

void StoreStatus(OVERLAPPED* overlapped, uintptr_t status) {
    __atomic_store_n(&overlapped->Internal, status, __ATOMIC_RELEASE);
}

}  // namespace

void RegisterDeviceProvider(IDeviceProvider* provider) {
    std::lock_guard<std::mutex> lock(ProvidersMutex());
    if (provider && std::find(Providers().begin(), Providers().end(), provider) == Providers().end())
        Providers().push_back(provider);
}

void UnregisterDeviceProvider(IDeviceProvider* provider) {
    std::lock_guard<std::mutex> lock(ProvidersMutex());
    Providers().erase(std::remove(Providers().begin(), Providers().end(), provider), Providers().end());
}

IDeviceProvider* FindDeviceProvider(const char* path) {
    std::lock_guard<std::mutex> lock(ProvidersMutex());
    for (IDeviceProvider* provider : Providers())
        if (provider->Claims(path))
            return provider;
    return nullptr;
}

bool IsProcessLocalDevice(const char* path) {
    const IDeviceProvider* provider = FindDeviceProvider(path);
    return provider != nullptr && provider->IsProcessLocal(path);
}

HANDLE OpenProviderDevice(IDeviceProvider& provider, const char* path, DWORD access) {
    IDevice* device = access == 0 ? provider.OpenForQuery(path) : provider.Open(path);
    if (!device)
        return INVALID_HANDLE_VALUE;
    SetLastError(ERROR_SUCCESS);
    return CHandleTable::Instance().Add(std::make_shared<CDeviceObject>(device));
}

BOOL DeviceIoControl(HANDLE device, DWORD controlCode, void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                     DWORD* bytesReturned, OVERLAPPED* overlapped) {
    std::shared_ptr<CDeviceObject> object = CHandleTable::Instance().FindAs<CDeviceObject>(device);
    if (!object)
        return FALSE;
    if (overlapped) {
        overlapped->InternalHigh = 0;
        __atomic_store_n(&overlapped->Offset, 0, __ATOMIC_RELEASE);
        StoreStatus(overlapped, STATUS_PENDING);
        if (overlapped->hEvent)
            ResetEvent(overlapped->hEvent);
    }
    return object->Device().IoControl(controlCode, inBuffer, inSize, outBuffer, outSize, bytesReturned, overlapped);
}

// Once the status is out the record belongs to its waiter again, who may reuse it
// at once: take the event first and touch the record no more.
void CompleteOverlapped(OVERLAPPED* overlapped, DWORD status, DWORD bytes) {
    const HANDLE event = overlapped->hEvent;
    overlapped->InternalHigh = bytes;
    StoreStatus(overlapped, status);
    if (event)
        SetEvent(event);
}

// The routine is read first: once complete the record is its waiter's to reuse.
void CompleteOverlappedAndRun(OVERLAPPED* overlapped, DWORD status, DWORD bytes) {
    void (*const completed)(void*) = overlapped->Completed;
    void* const context = overlapped->CompletedContext;
    CompleteOverlapped(overlapped, status, bytes);
    if (completed)
        completed(context);
}

namespace {
constexpr DWORD HELD_NOW = 1;
constexpr DWORD WAS_HELD = 2;
}  // namespace

void MarkOverlappedHeld(OVERLAPPED* overlapped, bool held) {
    if (held)
        __atomic_fetch_or(&overlapped->Offset, HELD_NOW | WAS_HELD, __ATOMIC_ACQ_REL);
    else
        __atomic_fetch_and(&overlapped->Offset, ~HELD_NOW, __ATOMIC_ACQ_REL);
}

bool TakeOverlappedHeld(OVERLAPPED* overlapped) {
    return (__atomic_fetch_and(&overlapped->Offset, ~WAS_HELD, __ATOMIC_ACQ_REL) & (HELD_NOW | WAS_HELD)) != 0;
}

// As on Windows the device handle is not looked at: the request record and its
// event say everything (callers may pass null).
BOOL GetOverlappedResult(HANDLE, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
    if (!overlapped) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    while (LoadStatus(overlapped) == STATUS_PENDING) {
        if (!wait) {
            SetLastError(ERROR_IO_INCOMPLETE);
            return FALSE;
        }
        // Without an event there is nothing to sleep on but time.
        if (!overlapped->hEvent || WaitForSingleObject(overlapped->hEvent, INFINITE) == WAIT_FAILED)
            Sleep(1);
    }
    const auto status = static_cast<DWORD>(LoadStatus(overlapped));
    if (transferred)
        *transferred = static_cast<DWORD>(overlapped->InternalHigh);
    if (status != ERROR_SUCCESS) {
        SetLastError(status);
        return FALSE;
    }
    return TRUE;
}

BOOL CancelIo(HANDLE device) {
    std::shared_ptr<CDeviceObject> object = CHandleTable::Instance().FindAs<CDeviceObject>(device);
    if (!object)
        return FALSE;
    object->Device().CancelAll();
    return TRUE;
}

}  // namespace ZvOS
