// The stop signal of the event threads: an auto-reset event that remembers how many
// signals are pending, so that a stale signal can be cleared before a new thread starts.
#pragma once

#include <cstdint>

#include "TLClassMain/CriticalSection.h"
#include "os/Win32.h"

class CCountEvent {
public:
    CCountEvent();
    ~CCountEvent();
    CCountEvent(const CCountEvent&) = delete;
    CCountEvent& operator=(const CCountEvent&) = delete;

    void Set();
    // True when a signal arrived within the given time.
    bool Wait(uint32_t milliseconds);
    void Clear();

private:
    HANDLE m_Event;
    int32_t m_Pending = 0;
    CCriticalSection m_Lock;
};
