// A worker thread that calls one function periodically: once at start, then once per period,
// each period counted from the end of the previous call. The port's heartbeat runs on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace GenICam {
namespace Client {

class ITimer {
public:
    using CALLBACK = void (*)(void* user);
    virtual ~ITimer() = default;
    // False for a negative period or a null callback, or when no thread can be made. A running
    // timer is stopped first, so a second Start restarts with the new period.
    virtual bool Start(int32_t periodMs, CALLBACK callback, void* user) = 0;
    // Waits for a call in progress and the end of the thread; never from the callback itself.
    virtual void Stop() = 0;
    // Pauses the calls and waits for a call in progress; the thread keeps waiting.
    virtual void CancelTimer() = 0;
    // Resumes paused calls: the next one comes at once.
    virtual bool SetTimer() = 0;
};

class CTimerThread : public ITimer {
public:
    // A shorter period (a heartbeat time-out below 30 ms) would spin on the camera; below it the
    // calls keep coming at this rate instead of stopping.
    static constexpr int32_t MIN_PERIOD_MS = 10;

    CTimerThread() = default;
    ~CTimerThread() override;
    CTimerThread(const CTimerThread&) = delete;
    CTimerThread& operator=(const CTimerThread&) = delete;

    bool Start(int32_t periodMs, CALLBACK callback, void* user) override;
    void Stop() override;
    void CancelTimer() override;
    bool SetTimer() override;

    int32_t GetPeriod() const;

private:
    void __Stop();
    void __Run();
    // Waits until the next call is due; false when stopped.
    bool __WaitForTick();

    // Orders Start and Stop from different threads (a consumer's restart against a close).
    std::mutex m_startStopLock;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::thread m_thread;
    int32_t m_periodMs = 0;
    CALLBACK m_callback = nullptr;
    void* m_user = nullptr;
    bool m_stopping = false;
    bool m_armed = false;
    bool m_dueNow = false;
    // A call is running; CancelTimer waits for its end.
    bool m_calling = false;
    std::thread::id m_callingThread;
};

}  // namespace Client
}  // namespace GenICam
