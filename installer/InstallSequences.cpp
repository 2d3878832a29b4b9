/*
 * Drives the install and uninstall of the driver packages in the driver store and tests whether
 * programs of the suite are in use. An install looks for packages, checks that it can write,
 * starts the undo guard and checks the record before it changes any driver; the guard is dismissed
 * only if no step has failed. An uninstall dismisses its guard even after failed steps, so what
 * was removed stays removed. The in-use checks take the test as a function, so they can run
 * without real processes.
 */
#include "InstallSequences.h"

#include <sys/stat.h>

#include <cstdio>

#include "DeviceManager.h"
#include "GigESetup.h"
#include "InfUninstaller.h"
#include "InstallUndo.h"
#include "InstallerPlatform.h"
#include "ParseIniFile.h"
#include "ResStringLoader.h"
#include "Setup.h"

namespace {

std::string Name(unsigned id) {
    std::string text;
    LoadResString(id, text);
    return text;
}

// With root "/opt/suite", kind "Demo" and file "a" this tests "/opt/suite/Demo/Win32/a" first, and
// the Win64 path only if that one is not in use.
bool InEither(const std::string& root, const std::string& kind, const std::string& fileName,
              const FileInUseTest& inUse) {
    return inUse(root + "/" + kind + "/Win32/" + fileName) || inUse(root + "/" + kind + "/Win64/" + fileName);
}

// Text beyond 1023 bytes is cut off. A format with two "%s" leaves c unused, which printf
// formatting allows.
std::string Format(const char* format, const std::string& a, const std::string& b, const std::string& c = "") {
    char text[1024];
    std::snprintf(text, sizeof(text), format, a.c_str(), b.c_str(), c.c_str());
    return text;
}

}  // namespace

// The module folder ends in '/', so the first cut drops only that slash: "/opt/suite/x/y/" becomes
// "/opt/suite/x/y", then "/opt/suite/x", then "/opt/suite". A path with no '/' left stays as it
// is.
std::string GetSuiteRootFolder() {
    std::string path = GetModuleFolder();
    for (int cut = 0; cut < 3; ++cut) {
        const size_t last = path.rfind('/');
        if (last != std::string::npos)
            path = path.substr(0, last);
    }
    return path;
}

bool IsFileInUse(const std::string& path) {
    return ZvDriverStore::IsFileHeldByOtherProcess(path);
}

bool IsViewerRunning(const std::string& root, const FileInUseTest& inUse) {
    return InEither(root, "Demo", Name(107), inUse);
}

bool IsIPConfigRunning(const std::string& root, const FileInUseTest& inUse) {
    return InEither(root, "Demo", Name(108), inUse);
}

bool IsGenTLFileInUse(const std::string& root, const std::string& fileName, const FileInUseTest& inUse) {
    return InEither(root, "GenTL", fileName, inUse);
}

bool IsProducerInUse(const std::string& root, const FileInUseTest& inUse) {
    return IsGenTLFileInUse(root, Name(111), inUse) || IsGenTLFileInUse(root, Name(110), inUse) ||
           IsGenTLFileInUse(root, Name(112), inUse);
}

void WarnAboutRunningPrograms(const std::string& root, const FileInUseTest& inUse) {
    const CResStringLoader loader;
    std::string caption, warning, label;
    loader.LoadText(121, caption);
    loader.LoadText(113, warning);
    if (IsViewerRunning(root, inUse)) {
        loader.LoadText(115, label);
        ShowNotice(caption, Format("    %s（%s）%s", label, Name(107), warning));
    }
    if (IsIPConfigRunning(root, inUse)) {
        loader.LoadText(117, label);
        ShowNotice(caption, Format("    %s（%s）%s", label, Name(108), warning));
    }
    // Any of three files can cause this notice, so unlike the two above it gives no file name.
    if (IsProducerInUse(root, inUse)) {
        loader.LoadText(119, label);
        ShowNotice(caption, Format("    %s%s", label, warning));
    }
}

namespace {

// Nothing is changed unless every place the install writes can be written.
bool CanInstall() {
    const std::string place = DriverStore().FindUnwritablePlace();
    if (place.empty())
        return true;
    ReportFailure("install", place, "cannot be written; nothing was changed");
    return false;
}

// The camera packages' udev rules stay in the driver root, which may be anyone's folder; the
// administrator puts them where udev reads them.
void SayWhereTheRulesAre() {
    const std::string rules = DriverStore().RuleFiles();
    ConsoleLine("Camera access rules: %s; to put them in effect: sudo cp %s /etc/udev/rules.d/ && sudo udevadm control "
                "--reload && sudo udevadm trigger --subsystem-match=usb --action=add",
                rules.c_str(), rules.c_str());
}

// A record that an earlier version kept beside the program is carried over first: nothing is
// changed while it cannot be, or the record would no longer say what is installed.
bool RecordIsUsable() {
    return CParseIniFile("InstallConfig.ini").IsUsable();
}

}  // namespace

// With nothing to install the store is not even opened for changes, so that nothing is left in it.
void InstallDrivers(bool cleanStore) {
    CGigESetup filter;
    const bool filterPresent = filter.IsFilterPresent();
    CSetup usb2(Name(105));
    CSetup u3v(Name(106));
    bool anyCameraPackage = false;
    for (CSetup* setup : {&usb2, &u3v}) {
        // The search needs the folder name again; comparing the pointer tells which of the two
        // setups this is.
        setup->SearchInfFiles(Name(setup == &usb2 ? 105 : 106));
        anyCameraPackage = anyCameraPackage || !setup->Items().empty();
    }
    if (!filterPresent && !anyCameraPackage) {
        ConsoleLine("Nothing to install: no driver package in %s, %s or %s; on Linux the cameras need none (the "
                    "README's udev rule lets a group open USB3 Vision cameras)",
                    Name(105).c_str(), Name(106).c_str(), Name(101).c_str());
        return;
    }
    // Comes before the guard, because starting the guard already writes notes into the store.
    if (!CanInstall())
        return;
    // From here on each return before Dismiss rolls the run back through the destructor. The
    // record is checked second because opening it may itself create or replace the file in the
    // driver root.
    CInstallUndo undo;
    if (!undo.Started() || !RecordIsUsable())
        return;
    const CResStringLoader loader;
    if (filterPresent && cleanStore)
        filter.CleanEarlierPackages();
    for (CSetup* setup : {&usb2, &u3v})
        setup->Install();
    if (filterPresent)
        filter.Install();
    // The steps return nothing here; a failure shows only in the run-wide flag that ReportFailure
    // sets. One failed package therefore undoes the whole install, including packages that went in
    // well.
    if (InstallFailed())
        return;
    undo.Dismiss();
    if (anyCameraPackage)
        SayWhereTheRulesAre();
}

namespace {

// An empty root also counts as holding only devices.
bool RootHoldsOnlyDevices() {
    for (const std::string& name : ZvDriverStore::FindFiles(DriverStore().RootFolder(), "*")) {
        if (name != "devices")
            return false;
    }
    return true;
}

bool AnyDeviceToRemove() {
    for (const unsigned folder : {105u, 106u}) {
        CSetup setup(Name(folder));
        setup.SearchInfFiles(Name(folder));
        for (const INF_FILE_ITEM& item : setup.Items()) {
            // The temporary only collects instance ids; nothing is removed unless RemoveDevices is
            // called.
            if (!CInfUninstaller(item.fileName, item.path).InstanceIds().empty())
                return true;
        }
    }
    return false;
}

}  // namespace

// Looks beside the program with lstat instead of building a CParseIniFile, whose constructor could
// create a record in the root and so spoil the next test. A dangling symbolic link still counts as
// a record. A record in the root itself is caught by RootHoldsOnlyDevices, since its name is not
// "devices".
bool NothingToUninstall() {
    struct stat record {};
    return ::lstat((GetModuleFolder() + "InstallConfig.ini").c_str(), &record) != 0 && RootHoldsOnlyDevices() &&
           !AnyDeviceToRemove();
}

void UninstallDrivers() {
    WarnAboutRunningPrograms(GetSuiteRootFolder());
    CInstallUndo journal;  // kept however the steps end; only a run that is killed is undone
    // An unusable record returns with the guard still armed, so its destructor undoes what was
    // begun.
    if (!journal.Started() || !RecordIsUsable())
        return;
    CSetup usb2(Name(105));
    CSetup u3v(Name(106));
    for (CSetup* setup : {&usb2, &u3v}) {
        setup->SearchInfFiles(Name(setup == &usb2 ? 105 : 106));
        setup->Uninstall();
    }
    CGigESetup().Uninstall();
    CDeviceManager().RescanDevices();
    // The driver files go last, after both packages and the filter are uninstalled and the devices
    // rescanned. The same two setup objects serve both passes, so they must live until here.
    usb2.DeleteDriverFiles();
    u3v.DeleteDriverFiles();
    journal.Dismiss();
}
