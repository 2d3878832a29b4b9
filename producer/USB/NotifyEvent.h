// An OVERLAPPED record paired with the auto-reset event that signals its completion.
#pragma once

#include <memory>

#include "os/Win32.h"

namespace GenICam {
namespace USB {

class CNotifyEvent {
public:
    CNotifyEvent();

    OVERLAPPED* GetOverlapped() const { return m_overlapped.get(); }
    HANDLE GetHandle() const { return m_event.get(); }
    void Reset();
    void Set();
    bool Wait(DWORD milliseconds);
    // Clears status, count and offsets before a submission; keeps the event.
    void ResetOverlapped();
    void ClearOverlapped() { ResetOverlapped(); }
    // The request on the record has not completed yet.
    bool IsPending() const;
    // The driver held the request back for host memory since the last call, or holds it now.
    bool TakeHeld() const { return ZvOS::TakeOverlappedHeld(m_overlapped.get()); }

private:
    std::shared_ptr<OVERLAPPED> m_overlapped;
    std::shared_ptr<void> m_event;
};

}  // namespace USB
}  // namespace GenICam
