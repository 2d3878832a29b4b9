// An auto-reset event that counts the signals not yet waited for.
#pragma once

#include <cstdint>

#include "os/CriticalSection.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

class CCountEvent {
public:
    CCountEvent();
    ~CCountEvent();
    CCountEvent(const CCountEvent&) = delete;
    CCountEvent& operator=(const CCountEvent&) = delete;

    void Set();
    // Counts one signal down (even when the wait then times out) and waits for the
    // event; true when it was signalled.
    bool Wait(uint32_t milliseconds);
    // Takes every signal that was set but never waited for.
    void Clear();

private:
    HANDLE m_event;
    uint32_t m_count;
    CRITICAL_SECTION m_lock;
};

}  // namespace Client
}  // namespace GenICam
