/*
 * Turns each change of the current page into a signal that names both the previous and the new
 * tree view.
 */
#include "featurewindow/PropTreeViewTab.h"

#include "featurewindow/PropTreeView.h"
#include "mainwindow/Diagnostics.h"

CPropTreeViewTab::CPropTreeViewTab(QWidget* parent) : QTabWidget(parent) {
    if (!connect(this, SIGNAL(currentChanged(int)), this, SLOT(__SlotProcessCurrentPageChanged(int)))) {
        ZV_WARNING << "Failed to connect signals with slots";
    }
}

void CPropTreeViewTab::__SlotProcessCurrentPageChanged(int index) {
    // Null for index -1, when no page is left, and for a page of another type.
    CPropTreeView* current = qobject_cast<CPropTreeView*>(widget(index));
    CPropTreeView* previous = m_pCurrentView.data();
    m_pCurrentView = current;
    emit SigCurrentPropTreeViewChanged(previous, current);
}
