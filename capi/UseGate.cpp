/*
 * Counts the calls inside an object, thread by thread, so that a closer can wait until none is
 * left. TryEnter and Leave keep one entry per thread with its depth; CloseAndWait sets the closing
 * flag and waits for the list to empty. m_lock guards both.
 */
#include "UseGate.h"

#include <algorithm>
#include <chrono>

namespace
{
const int kNudgeRepeatMs = 10;

template <typename TUsers>
auto FindUser(TUsers& users, std::thread::id thread)
{
    return std::find_if(users.begin(), users.end(), [thread](const auto& user) { return user.first == thread; });
}
}

bool CUseGate::TryEnter()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // A thread already inside is refused too, so a nested call can fail once closing starts.
    if (m_closing)
        return false;
    const std::thread::id thread = std::this_thread::get_id();
    const auto user = FindUser(m_users, thread);
    if (user != m_users.end())
        ++user->second;
    else
        m_users.emplace_back(thread, 1);
    return true;
}

void CUseGate::Leave()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto user = FindUser(m_users, std::this_thread::get_id());
    // After two enters, the first Leave takes the depth from 2 to 1 and keeps the entry.
    if (user != m_users.end() && --user->second == 0) {
        *user = m_users.back();
        m_users.pop_back();
    }
    m_left.notify_all();
}

bool CUseGate::IsClosing() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closing;
}

bool CUseGate::IsEnteredByThisThread() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return FindUser(m_users, std::this_thread::get_id()) != m_users.end();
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
        // The nudge runs unlocked, because the calls it ends need the lock to leave.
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
