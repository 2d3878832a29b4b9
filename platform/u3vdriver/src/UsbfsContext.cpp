#include "UsbfsContext.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace ZvU3VDriver {

namespace {

bool BackendEnabled() {
    const char* setting = std::getenv("ZV_U3V_USB");
    if (setting != nullptr && *setting != '\0') return std::strcmp(setting, "0") != 0;
    return access("/dev/bus/usb", F_OK) == 0;
}

// The context lives for the process: libusb watches the bus on a thread of its own while a context
// lives, and runs this module's callbacks on it. Unloading the producer (and libusb with it) would
// leave that thread to run unmapped code at the next device plugged in or out, and would lose the
// only pointer to the context, so a reloaded producer would make another one.
void KeepThisModuleLoaded() {
    Dl_info module;
    if (dladdr(reinterpret_cast<void*>(&BackendEnabled), &module) != 0 && module.dli_fname != nullptr)
        dlopen(module.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

CUsbfsContext* CUsbfsContext::Get() {
    // Never destroyed: producers are unloaded while libusb may still be asked to clean up.
    static CUsbfsContext* context = []() -> CUsbfsContext* {
        if (!BackendEnabled()) return nullptr;
        libusb_context* created = nullptr;
        if (libusb_init(&created) != LIBUSB_SUCCESS) return nullptr;
        KeepThisModuleLoaded();
        auto* made = new CUsbfsContext(created);
        made->m_budget.SetWake([made] { libusb_interrupt_event_handler(made->m_context); });
        return made;
    }();
    return context;
}

void CUsbfsContext::__RenewWhileIdle() {
    std::unique_lock<std::shared_mutex> renewing(m_contextLock);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_users > 0) return;
    libusb_context* renewed = nullptr;
    if (libusb_init(&renewed) != LIBUSB_SUCCESS) return;
    libusb_exit(m_context.exchange(renewed));
}

libusb_context* CUsbfsContext::BeginListing() {
    __RenewWhileIdle();
    m_contextLock.lock_shared();
    return m_context;
}

void CUsbfsContext::EndListing() { m_contextLock.unlock_shared(); }

void CUsbfsContext::AddUser() {
    m_budget.ReadLimit();
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_generation;
    if (m_users++ > 0) return;
    m_running = true;
    m_thread = std::thread([this] { __Run(); });
}

// The last user out ends the completion thread before anyone else sees the count at 0: a listing
// would renew the context under the running thread, and an open would set it running again while
// it is being joined. The thread itself never takes the lock.
void CUsbfsContext::RemoveUser() {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_generation;
    if (--m_users > 0) return;
    m_running = false;
    libusb_interrupt_event_handler(m_context);
    if (m_thread.joinable()) m_thread.join();
}

uint32_t CUsbfsContext::Users() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<uint32_t>(m_users);
}

void CUsbfsContext::__Run() {
    constexpr suseconds_t RETRY_US = std::chrono::microseconds(CUsbfsMemoryBudget::RETRY_WAIT).count();
    while (m_running) {
        const auto began = std::chrono::steady_clock::now();
        timeval slice{0, m_budget.Holding() ? RETRY_US : 100000};
        libusb_handle_events_timeout_completed(m_context, &slice, nullptr);
        m_budget.Retry();
        m_lastPassBegan = began.time_since_epoch().count();
    }
}

bool CUsbfsContext::LookedSince(std::chrono::steady_clock::time_point since) const {
    return !m_running || m_lastPassBegan >= since.time_since_epoch().count();
}

}  // namespace ZvU3VDriver
