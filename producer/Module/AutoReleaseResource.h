// Base of the undo guards: armed when made, disarmed by Dismiss once the guarded sequence has
// succeeded. A derived destructor undoes its step only while the guard is still armed.
#pragma once

namespace GenICam {
namespace Client {

class CAutoReleaseResource {
public:
    CAutoReleaseResource() = default;
    virtual ~CAutoReleaseResource() = default;
    CAutoReleaseResource(const CAutoReleaseResource&) = delete;
    CAutoReleaseResource& operator=(const CAutoReleaseResource&) = delete;

    void Dismiss() { m_armed = false; }

protected:
    bool _IsArmed() const { return m_armed; }

private:
    bool m_armed = true;
};

}  // namespace Client
}  // namespace GenICam
