#include "UseGate.h"

#include <chrono>

namespace
{
const int kNudgeRepeatMs = 10;
}

bool CUseGate::TryEnter()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closing)
        return false;
    ++m_users[std::this_thread::get_id()];
    return true;
}

void CUseGate::Leave()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto user = m_users.find(std::this_thread::get_id());
    if (user != m_users.end() && --user->second == 0)
        m_users.erase(user);
    m_left.notify_all();
}

bool CUseGate::IsEnteredByThisThread() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_users.count(std::this_thread::get_id()) != 0;
}

void CUseGate::CloseAndWait(const std::function<void()>& nudge)
{
    const auto idle = [this] { return m_users.empty(); };
    std::unique_lock<std::mutex> guard(m_lock);
    m_closing = true;
    if (!nudge) {
        m_left.wait(guard, idle);
        return;
    }
    while (!idle()) {
        guard.unlock();
        nudge();
        guard.lock();
        m_left.wait_for(guard, std::chrono::milliseconds(kNudgeRepeatMs), idle);
    }
}

void CUseGate::Reopen()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_closing = false;
}
