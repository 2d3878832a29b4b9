/*
 * Installs and removes network components in the store while holding the network configuration's
 * write lock, and words the box for a failed filter install. Both operations check the id, take
 * the lock, call the store and pass the result through Report, which prints the outcome and marks
 * the run as failed on an error. The numeric result goes back to the caller unchanged, ready for
 * ShowFilterInstallError.
 */
#include "NetComponent.h"

#include <cstdio>
#include <cstring>

#include "InstallerPlatform.h"
#include "ResStringLoader.h"

namespace {

constexpr DWORD LOCK_TIMEOUT_MS = 15000;
const char* const CLIENT_DESCRIPTION = "Sample Netcfg Application (netcfg.exe)";

// -3 without an id, -2 when it does not fit the 260-character buffer with room to spare.
HRESULT CheckId(const char* id, const char* step) {
    if (!id) {
        ReportFailure(step, "network component", "no component id");
        return COMPONENT_ID_MISSING;
    }
    // Two characters are kept spare: an id of 258 characters passes, one of 259 is refused.
    if (std::strlen(id) + 1 + 1 > 260) {
        ReportFailure(step, "network component", "the component id is too long");
        return COMPONENT_ID_TOO_LONG;
    }
    return ZvDriverStore::S_OK;
}

const char* const INSTALL_STEP = "install network component";
const char* const UNINSTALL_STEP = "uninstall network component";

// Results of zero and above are successes, including S_FALSE and the reboot notice. CheckId
// reports its own refusals, so those never come through here.
HRESULT Report(HRESULT result, const char* step, const char* id) {
    if (result >= 0) {
        ConsoleLine("...done");
        if (result == ZvDriverStore::NETCFG_S_REBOOT)
            ConsoleLine("*** You need to reboot your computer for this change to take effect ***");
    } else {
        // Going through uint32_t stops sign extension where long has 64 bits: -1 prints as
        // 0xffffffff.
        ConsoleLine("..failed. Error code: 0x%lx", static_cast<unsigned long>(static_cast<uint32_t>(result)));
        ReportFailure(step, id, result);
    }
    return result;
}

std::string Text(const CResStringLoader& loader, unsigned id) {
    std::string text;
    loader.LoadText(id, text);
    return text;
}

}  // namespace

HRESULT AcquireNetCfg(std::unique_ptr<ZvDriverStore::INetCfgLock>& lock) {
    lock = DriverStore().NetCfgLock();
    std::string holder;
    HRESULT result = lock->Acquire(LOCK_TIMEOUT_MS, CLIENT_DESCRIPTION, holder);
    if (result == ZvDriverStore::S_FALSE) {
        ConsoleText("Could not lock INetcfg, it is already locked by '%s'", holder.c_str());
        // S_FALSE is not negative, so Report would take it for success; it has to become a real
        // error code.
        result = ZvDriverStore::NETCFG_E_NO_WRITE_LOCK;
    }
    if (result != ZvDriverStore::S_OK)
        lock.reset();
    return result;
}

HRESULT InstallNetComponent(const char* id) {
    const HRESULT checked = CheckId(id, INSTALL_STEP);
    if (checked != ZvDriverStore::S_OK)
        return checked;
    ConsoleLine("Trying to install '%s'...", id);
    std::unique_ptr<ZvDriverStore::INetCfgLock> lock;
    HRESULT result = AcquireNetCfg(lock);
    // The lock object is a local that outlives both this call and the report.
    if (result == ZvDriverStore::S_OK)
        result = DriverStore().InstallNetComponent(id);
    return Report(result, INSTALL_STEP, id);
}

HRESULT UninstallNetComponent(const char* id) {
    const HRESULT checked = CheckId(id, UNINSTALL_STEP);
    if (checked != ZvDriverStore::S_OK)
        return checked;
    ConsoleLine("Trying to uninstall '%s'...", id);
    std::unique_ptr<ZvDriverStore::INetCfgLock> lock;
    HRESULT result = AcquireNetCfg(lock);
    if (result == ZvDriverStore::S_OK) {
        result = DriverStore().RemoveNetComponent(id);
        // Removing a component that is not there is no failure: this line is followed by "...done"
        // and the run is not marked.
        if (result == ZvDriverStore::S_FALSE)
            ConsoleLine("...'%s' is not installed", id);
    }
    return Report(result, UNINSTALL_STEP, id);
}

std::string FilterInstallErrorText(HRESULT code) {
    const CResStringLoader loader;
    const std::string a = Text(loader, 123), b = Text(loader, 133), c = Text(loader, 125), d = Text(loader, 141);
    // The unsigned form lets negative results match the hexadecimal labels: 0xFFFFFFFF, 0xFFFFFFFE
    // and 0xFFFFFFFD are -1, -2 and -3, the codes declared as COMPONENT_INTERNAL_ERROR,
    // COMPONENT_ID_TOO_LONG and COMPONENT_ID_MISSING.
    switch (static_cast<uint32_t>(code)) {
    case 0: return std::string();
    case 0x8004A024u: return "    " + a + b + Text(loader, 137) + Text(loader, 139) + d;
    case 0x8004A029u: return "    " + a + b + Text(loader, 135) + c;
    case 0x80070005u: return "    " + a + b + Text(loader, 147) + c;
    case 0x800704C7u:
    case 0x800706BEu: return "    " + a + Text(loader, 143) + Text(loader, 145) + d;
    case 0xFFFFFFFFu: return "    " + a + b + Text(loader, 127) + c;
    case 0xFFFFFFFEu: return "    " + a + b + Text(loader, 129) + c;
    case 0xFFFFFFFDu: return "    " + a + b + Text(loader, 131) + c;
    default: {
        // Enough for "0x", eight digits and the terminator, 11 characters in all.
        char number[16];
        std::snprintf(number, sizeof(number), "0x%x", static_cast<unsigned>(code));
        return "    " + a + Text(loader, 149) + number + "," + d;
    }
    }
}

void ShowFilterInstallError(HRESULT code) {
    // Code 0 gives an empty text and so no box, which lets callers pass a result without testing
    // it first.
    const std::string text = FilterInstallErrorText(code);
    if (text.empty())
        return;
    std::string caption;
    CResStringLoader().LoadText(121, caption);
    ShowNotice(caption, text);
}
