// A flag written under a lock of its own and read from any thread.
#pragma once

#include <atomic>
#include <mutex>

namespace GenICam {
namespace Client {

class CSafeWriteBool {
public:
    explicit CSafeWriteBool(bool value) : m_value(value) {}
    virtual ~CSafeWriteBool() = default;

    void Set(bool value) {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_value = value;
    }
    bool Get() const { return m_value; }

private:
    std::recursive_mutex m_lock;
    std::atomic<bool> m_value;
};

}  // namespace Client
}  // namespace GenICam
