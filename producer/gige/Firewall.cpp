/*
 * Asks the host firewall to let the running program through, once per process.
 * AuthorizeHostProgramOnce finds the program's path, then AuthorizeHostProgram drives a holder
 * over the platform: prepare, open the profile, look the program up, add it if needed, and undo
 * the preparation on leaving scope. The Linux platform declines the first step, so there the trace
 * line is the whole effect.
 */
#include "Firewall.h"

#include <memory>
#include <mutex>
#include <vector>

#include "GVTLInfo.h"
#include "os/OSAPI.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

class CLinuxFirewall : public IFirewallPlatform {
public:
    FIREWALL_RESULT StartServices() override { return FIREWALL_RESULT::NOT_AVAILABLE; }
    void StopServices() override {}
    FIREWALL_RESULT OpenProfile() override { return FIREWALL_RESULT::NOT_AVAILABLE; }
    void CloseProfile() override {}
    FIREWALL_RESULT FindApplication(const std::string&, bool*, bool*) override {
        return FIREWALL_RESULT::NOT_AVAILABLE;
    }
    FIREWALL_RESULT AddApplication(const std::string&, const std::string&) override {
        return FIREWALL_RESULT::NOT_AVAILABLE;
    }
};

CLinuxFirewall g_linuxFirewall;
IFirewallPlatform* g_hostFirewall = &g_linuxFirewall;

}  // namespace

FIREWALL_RESULT CFirewallProfileHolder::Initialize() {
    const FIREWALL_RESULT started = m_platform.StartServices();
    // Only OK is remembered, since only then does Release owe a StopServices; CHANGED_MODE goes on
    // to the profile without that debt.
    if (started == FIREWALL_RESULT::OK) {
        m_servicesStarted = true;
    } else if (started != FIREWALL_RESULT::CHANGED_MODE) {
        return started;
    }
    const FIREWALL_RESULT opened = m_platform.OpenProfile();
    m_profileOpen = opened == FIREWALL_RESULT::OK;
    return opened;
}

FIREWALL_RESULT CFirewallProfileHolder::IsAppEnabled(const std::string& path, bool* enabled) {
    *enabled = false;
    bool listed = false;
    bool entryEnabled = false;
    const FIREWALL_RESULT found = m_platform.FindApplication(path, &listed, &entryEnabled);
    if (found != FIREWALL_RESULT::OK) return found;
    *enabled = listed && entryEnabled;
    return FIREWALL_RESULT::OK;
}

FIREWALL_RESULT CFirewallProfileHolder::AuthorizeApp(const std::string& path, const std::string& name) {
    bool enabled = false;
    const FIREWALL_RESULT asked = IsAppEnabled(path, &enabled);
    // An entry that is listed but disabled counts as not enabled, so it also leads to
    // AddApplication.
    if (asked != FIREWALL_RESULT::OK || enabled) return asked;
    if (name.empty()) return FIREWALL_RESULT::FAILED;
    return m_platform.AddApplication(path, name);
}

void CFirewallProfileHolder::Release() {
    // Undone in the reverse order of Initialize; clearing the flags makes a second call, such as
    // the destructor's, do nothing.
    if (m_profileOpen) m_platform.CloseProfile();
    m_profileOpen = false;
    if (m_servicesStarted) m_platform.StopServices();
    m_servicesStarted = false;
}

void AuthorizeHostProgram(IFirewallPlatform& platform, const std::string& programPath) {
    // For /opt/app/viewer the name is viewer; a path without a slash is its own name.
    const size_t separator = programPath.rfind('/');
    const std::string name = separator == std::string::npos ? programPath : programPath.substr(separator + 1);
    CFirewallProfileHolder holder(platform);
    if (holder.Initialize() == FIREWALL_RESULT::OK) {
        holder.AuthorizeApp(programPath, name);
        return;
    }
    ZvOS::OutputDebugStringA(
        "ZvGVTL: no firewall change made; where a host firewall is active, allow the cameras' GVCP answers "
        "and the event and stream ports\n");
}

void AuthorizeHostProgramOnce() {
    static std::once_flag authorized;
    // Concurrent callers wait here until the first has finished; an exception would leave the flag
    // unset, and the next caller would try again.
    std::call_once(authorized, [] {
        const std::shared_ptr<IOSAPI> os(CreateGigEOSAPI(), DestroyGigEOSAPI);
        std::vector<char> path(260, '\0');
        os->GetProcessFileName(path.data(), path.size());
        path.back() = '\0';
        AuthorizeHostProgram(HostFirewall(), path.data());
    });
}

IFirewallPlatform& HostFirewall() { return *g_hostFirewall; }

// The pointer is borrowed, so a fake must outlive its use.
void UseHostFirewall(IFirewallPlatform* platform) { g_hostFirewall = platform != nullptr ? platform : &g_linuxFirewall; }

}  // namespace Client
}  // namespace GenICam
