// A re-entrant critical section and its wrappers.
#pragma once

#include <pthread.h>

// Wraps a pthread mutex in a plain struct with no constructor or destructor, so its owner must
// initialise it before the first enter and delete it only after the last leave.
struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};

namespace GenICam {
namespace Client {

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
bool TryEnterCriticalSection(CRITICAL_SECTION* section);

class CCriticalSectionGuard {
public:
    explicit CCriticalSectionGuard(CRITICAL_SECTION& section);
    ~CCriticalSectionGuard();
    CCriticalSectionGuard(const CCriticalSectionGuard&) = delete;
    CCriticalSectionGuard& operator=(const CCriticalSectionGuard&) = delete;

private:
    // Held by reference, so the section must outlive the guard.
    CRITICAL_SECTION& m_section;
};

}  // namespace Client
}  // namespace GenICam
