/*
 * Ties the store's change notes to the lifetime of an object: the constructor begins them, Dismiss
 * keeps the changes, and the destructor undoes them if Dismiss was not reached. UndoInterruptedRun
 * uses the same undo for notes left by an earlier run.
 */
#include "InstallUndo.h"

#include <cstdio>
#include <vector>

#include "InstallerPlatform.h"

namespace {

// Names on standard error what could not be put back; true when nothing is left.
bool UndoChanges() {
    std::vector<ZvDriverStore::UNDO_LEFT> left;
    DriverStore().UndoChanges(left);
    for (const ZvDriverStore::UNDO_LEFT& place : left)
        ReportFailure("undo", place.path, place.error);
    return left.empty();
}

}  // namespace

CInstallUndo::CInstallUndo() {
    const DWORD error = DriverStore().BeginChanges();
    if (error != 0) {
        ReportFailure("start", DriverStore().RootFolder(), FailureReason(error) + "; nothing was changed");
        return;
    }
    // Set only once the notes exist, so a guard that failed to start, for example because another
    // run is busy, undoes nothing.
    m_armed = true;
}

CInstallUndo::~CInstallUndo() {
    if (!m_armed)
        return;
    if (UndoChanges())
        std::fprintf(stderr, "ZvDriverInstall: install failed; what this run had changed was undone\n");
    else
        std::fprintf(stderr, "ZvDriverInstall: install failed; what this run had changed was undone but for what is "
                             "named above, which the next run puts back\n");
}

void CInstallUndo::Dismiss() {
    if (!m_armed)
        return;
    // Cleared before KeepChanges, so a failure to keep is reported but does not make the
    // destructor undo the run.
    m_armed = false;
    const DWORD error = DriverStore().KeepChanges();
    if (error != 0)
        ReportFailure("keep changes", DriverStore().RootFolder(), error);
}

// True also when there was nothing to undo; false means the caller must not go on.
bool UndoInterruptedRun() {
    if (!DriverStore().HasUnfinishedChanges())
        return true;
    if (!UndoChanges()) {
        std::fprintf(stderr, "ZvDriverInstall: an earlier run did not end; what it had changed could not all be put "
                             "back, so nothing else was done\n");
        return false;
    }
    ConsoleLine("An earlier run did not end; what it had changed was undone");
    return true;
}
