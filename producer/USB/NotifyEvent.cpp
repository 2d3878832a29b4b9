/*
 * Ties an OVERLAPPED record to its event, so that a driver call can be waited for with Wait or
 * polled with IsPending, which leaves the signal alone.
 */
#include "NotifyEvent.h"

#include "Errors/TLException.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace USB {

CNotifyEvent::CNotifyEvent() : m_overlapped(std::make_shared<OVERLAPPED>()) {
    HANDLE event = ZvOS::CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) THROW_TL_EXCEPTION(GC_ERR_ERROR, "Filed to create envirment");
    m_event.reset(event, [](HANDLE h) { ZvOS::CloseHandle(h); });
    *m_overlapped = OVERLAPPED{};
    m_overlapped->hEvent = event;
}

void CNotifyEvent::Reset() { ZvOS::ResetEvent(GetHandle()); }

void CNotifyEvent::Set() { ZvOS::SetEvent(GetHandle()); }

// A successful wait consumes the signal, so a second one blocks until the next completion or its
// time-out.
bool CNotifyEvent::Wait(DWORD milliseconds) {
    return ZvOS::WaitForSingleObject(GetHandle(), milliseconds) == ZvOS::WAIT_OBJECT_0;
}

void CNotifyEvent::ResetOverlapped() {
    m_overlapped->Internal = 0;
    m_overlapped->InternalHigh = 0;
    m_overlapped->Offset = 0;
    m_overlapped->OffsetHigh = 0;
}

bool CNotifyEvent::IsPending() const {
    // The driver side changes Internal concurrently; acquire keeps later reads from moving ahead
    // of the status.
    return __atomic_load_n(&m_overlapped->Internal, __ATOMIC_ACQUIRE) == ZvOS::STATUS_PENDING;
}

}  // namespace USB
}  // namespace GenICam
