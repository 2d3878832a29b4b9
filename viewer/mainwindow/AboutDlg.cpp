/*
 * Fills the About box content from the branding and program version.
 */
#include "mainwindow/AboutDlg.h"

#include "mainwindow/AppVersion.h"
#include "mainwindow/Oem.h"

ABOUT_CONTENT GetViewerAboutContent() {
    return {COem::LoadLogo(), GetAppFileVersion(), QStringLiteral("2024-2026")};
}
