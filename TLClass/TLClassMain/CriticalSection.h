// Locks of the client library: re-entrant for the owning thread, entered through a scoped
// guard so that an exception leaves the block unlocked.
#pragma once

#include <boost/thread/recursive_mutex.hpp>

typedef boost::recursive_mutex CCriticalSection;

class CCriticalSectionGuard {
public:
    explicit CCriticalSectionGuard(CCriticalSection& lock) : m_Lock(lock) { m_Lock.lock(); }
    ~CCriticalSectionGuard() { m_Lock.unlock(); }
    CCriticalSectionGuard(const CCriticalSectionGuard&) = delete;
    CCriticalSectionGuard& operator=(const CCriticalSectionGuard&) = delete;

private:
    CCriticalSection& m_Lock;
};
