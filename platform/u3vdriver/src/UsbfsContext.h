// The process's one libusb context, and the thread that runs its completions while any
// camera is open.
#pragma once

#include <libusb.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "UsbfsMemoryBudget.h"

namespace ZvU3VDriver {

class CUsbfsContext {
public:
    // Null when the backend is off or libusb cannot start.
    static CUsbfsContext* Get();

    libusb_context* Context() const { return m_context; }
    // An open camera keeps the completion thread running.
    void AddUser();
    void RemoveUser();
    // Open cameras, which share the memory budget.
    uint32_t Users() const;
    // Changes whenever a camera opens or closes, and with it each camera's share of the budget.
    uint32_t Generation() const { return m_generation; }
    CUsbfsMemoryBudget& Budget() { return m_budget; }

private:
    explicit CUsbfsContext(libusb_context* context) : m_context(context) {}
    void __Run();

    libusb_context* const m_context;
    CUsbfsMemoryBudget m_budget;
    mutable std::mutex m_lock;
    int m_users = 0;
    std::atomic<uint32_t> m_generation{0};
    std::atomic<bool> m_running{false};
    std::thread m_thread;
};

}  // namespace ZvU3VDriver
