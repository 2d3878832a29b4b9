// The host-program firewall step of library start-up. Its shape (a profile holder that
// initialises, asks whether the program is enabled, authorises it and releases) stays behind a
// small platform interface. Linux has no per-program authorisation, and a library that changed
// the host's firewall unasked would make a security change nobody wanted: the Linux platform
// reports itself unavailable, so the step adds nothing there.
#pragma once

#include <string>

namespace GenICam {
namespace Client {

enum class FIREWALL_RESULT { OK, CHANGED_MODE, NOT_AVAILABLE, FAILED };

// The firewall services of a platform.
class IFirewallPlatform {
public:
    virtual ~IFirewallPlatform() = default;
    // Prepares the calling thread; CHANGED_MODE: already prepared another way, go on unmarked.
    virtual FIREWALL_RESULT StartServices() = 0;
    virtual void StopServices() = 0;
    // The current profile.
    virtual FIREWALL_RESULT OpenProfile() = 0;
    virtual void CloseProfile() = 0;
    // listed: the program has an entry; enabled: that entry is enabled.
    virtual FIREWALL_RESULT FindApplication(const std::string& path, bool* listed, bool* enabled) = 0;
    virtual FIREWALL_RESULT AddApplication(const std::string& path, const std::string& name) = 0;
};

class CFirewallProfileHolder {
public:
    explicit CFirewallProfileHolder(IFirewallPlatform& platform) : m_platform(platform) {}
    ~CFirewallProfileHolder() { Release(); }
    CFirewallProfileHolder(const CFirewallProfileHolder&) = delete;
    CFirewallProfileHolder& operator=(const CFirewallProfileHolder&) = delete;

    FIREWALL_RESULT Initialize();
    FIREWALL_RESULT IsAppEnabled(const std::string& path, bool* enabled);
    // Adds the program unless an enabled entry for its path exists; an empty name adds nothing.
    FIREWALL_RESULT AuthorizeApp(const std::string& path, const std::string& name);
    void Release();

private:
    IFirewallPlatform& m_platform;
    bool m_profileOpen = false;
    bool m_servicesStarted = false;
};

// The step for the program at this path: never fails, and on Linux changes nothing but writes one
// debug-trace line saying so.
void AuthorizeHostProgram(IFirewallPlatform& platform, const std::string& programPath);
// The step for this process, taken once, when the first network adapter is put to use: a program
// that uses no GigE adapter neither needs it nor hears of it.
void AuthorizeHostProgramOnce();

// The platform start-up uses (Linux: unavailable); tests put a fake in, null restores it.
IFirewallPlatform& HostFirewall();
void UseHostFirewall(IFirewallPlatform* platform);

}  // namespace Client
}  // namespace GenICam
