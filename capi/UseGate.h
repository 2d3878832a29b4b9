#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Calls in progress on one object (the library, or one open device). A closer stops new
// calls and waits for the running ones, so that nothing it frees is still in use.
class CUseGate
{
public:
    // False once closing has begun.
    bool TryEnter();
    void Leave();
    // True while the calling thread is inside a call that entered this gate.
    bool IsEnteredByThisThread() const;
    // True from the start of a closing until the gate is reopened.
    bool IsClosing() const;
    // Refuses new calls and waits until the running ones have ended. The closer must not be
    // inside a call of its own (IsEnteredByThisThread), or it would wait for itself. A nudge,
    // when given, ends long waits of the running calls; it is repeated while any is left, for a
    // call that had not yet begun its wait.
    void CloseAndWait(const std::function<void()>& nudge = nullptr);
    // Lets calls in again after a closing that was given up.
    void Reopen();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_left;
    // Per thread inside, its depth of calls. A vector keeps its room when threads leave, so that
    // calls (one per frame when polling) allocate nothing once the first has passed.
    std::vector<std::pair<std::thread::id, int>> m_users;
    bool m_closing = false;
};

// One entered call; leaves the gate when it goes out of scope.
class CUseGateEntry
{
public:
    CUseGateEntry() = default;
    explicit CUseGateEntry(CUseGate* gate) : m_gate(gate) {}
    CUseGateEntry(CUseGateEntry&& other) noexcept : m_gate(other.m_gate) { other.m_gate = nullptr; }
    CUseGateEntry& operator=(CUseGateEntry&&) = delete;
    CUseGateEntry(const CUseGateEntry&) = delete;
    ~CUseGateEntry()
    {
        if (m_gate)
            m_gate->Leave();
    }

private:
    CUseGate* m_gate = nullptr;
};
