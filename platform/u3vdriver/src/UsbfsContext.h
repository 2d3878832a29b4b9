// The process's one libusb context, and the thread that runs its completions while any
// camera is open. While none is open, every listing starts a fresh context, which reads the bus as
// it is: the device list of a context that lives on follows plugs only through udev's events,
// which a machine without a udev daemon never sends.
#pragma once

#include <libusb.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "UsbfsMemoryBudget.h"

namespace ZvU3VDriver {

class CUsbfsContext {
public:
    // Null when the backend is off or libusb cannot start.
    static CUsbfsContext* Get();

    // The context to list the bus with, fresh when no camera is open; it stays valid until
    // EndListing, and beyond for the cameras opened meanwhile.
    libusb_context* BeginListing();
    void EndListing();
    // An open camera keeps the completion thread running.
    void AddUser();
    void RemoveUser();
    // Open cameras, which share the memory budget.
    uint32_t Users() const;
    // Changes whenever a camera opens or closes, and with it each camera's share of the budget.
    uint32_t Generation() const { return m_generation; }
    CUsbfsMemoryBudget& Budget() { return m_budget; }
    // Whether the completion thread has finished a pass that began at or after `since`; true when
    // no camera is open, so that none runs.
    bool LookedSince(std::chrono::steady_clock::time_point since) const;

private:
    explicit CUsbfsContext(libusb_context* context) : m_context(context) {}
    void __Run();
    void __RenewWhileIdle();

    std::atomic<libusb_context*> m_context;
    // Shared while a listing uses the context, exclusive while it is renewed.
    std::shared_mutex m_contextLock;
    CUsbfsMemoryBudget m_budget;
    // The user count, and the completion thread that runs while it is above 0.
    mutable std::mutex m_lock;
    int m_users = 0;
    std::atomic<uint32_t> m_generation{0};
    std::atomic<bool> m_running{false};
    // When the last pass the completion thread finished began, in steady-clock ticks.
    std::atomic<std::chrono::steady_clock::rep> m_lastPassBegan{0};
    std::thread m_thread;
};

}  // namespace ZvU3VDriver
