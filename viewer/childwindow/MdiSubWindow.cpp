/*
 * Hosts a child window in the MDI area, showing and closing the inner widget along with its frame.
 */
#include "childwindow/MdiSubWindow.h"

#include <QCloseEvent>
#include <QIcon>

#include "mainwindow/Oem.h"

CMdiSubWindow::CMdiSubWindow(QWidget* parent, Qt::WindowFlags flags) : QMdiSubWindow(parent, flags) {
    __SetLogoIcon();
}

CMdiSubWindow::~CMdiSubWindow() = default;

void CMdiSubWindow::__SetLogoIcon() { setWindowIcon(QIcon(COem::LoadLogo())); }

bool CMdiSubWindow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        event->accept();
        return true;
    }
    return QMdiSubWindow::event(event);
}

void CMdiSubWindow::showEvent(QShowEvent* event) {
    if (widget()) {
        widget()->show();
    }
    QMdiSubWindow::showEvent(event);
}

// The sub-window stays alive out of the area; CMdiArea::ShowSubWindow puts it back.
void CMdiSubWindow::closeEvent(QCloseEvent* event) {
    // The inner widget gets its own close event before the frame leaves the area.
    if (widget()) {
        widget()->close();
    }
    setParent(nullptr);
    // Refusing the close keeps Qt from deleting the sub-window, even with delete-on-close set.
    event->ignore();
}
