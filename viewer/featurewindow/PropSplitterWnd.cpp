/*
 * Swaps the tree views of the selected device in and out of the tabs and wires the current one to
 * the control and information panes. SlotUpdatePropTreeView replaces the set: old views pause and
 * leave, the new ones are added and then resume polling. SlotUpdatePropTreeViewConnection moves
 * the wiring when the current page changes. Both bring the newly current view to the level of the
 * control pane, since that level is announced only when it changes.
 */
#include "featurewindow/PropSplitterWnd.h"

#include <algorithm>

#include "featurecontrols/FeatureWidget.h"
#include "featurewindow/PropCtrlWnd.h"
#include "featurewindow/PropInfoWnd.h"
#include "featurewindow/PropTreeView.h"
#include "featurewindow/PropTreeViewTab.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

CPropSplitterWnd::CPropSplitterWnd(QWidget* parent) : QSplitter(parent) {
    m_pCtrlWnd = new CPropCtrlWnd(this);
    m_pInfoWnd = new CPropInfoWnd(this);
    m_pTabWidget = new CPropTreeViewTab(this);
    m_pTabWidget->setTabPosition(QTabWidget::South);
    QString errorText;
    if (!connect(m_pTabWidget, &CPropTreeViewTab::SigCurrentPropTreeViewChanged, this,
                 &CPropSplitterWnd::SlotUpdatePropTreeViewConnection)) {
        errorText = "Failed to connect signals with slots";
    } else if (!MainSpace::IsConstructSuccess()) {
        // The error left in MainSpace is taken over and reset, then this window reports its own
        // failure.
        errorText = MainSpace::GetConstructErrorText();
        MainSpace::ResetConstructError();
    }
    if (!errorText.isEmpty()) {
        ZV_WARNING << errorText;
        FailConstruction(tr("Failed to create feature list window"));
        return;
    }
    setOrientation(Qt::Vertical);
    // A QSplitter takes in children in the order they are created, here with the information pane
    // before the tabs. addWidget moves each to the end, which gives control pane, tabs,
    // information pane.
    addWidget(m_pCtrlWnd);
    addWidget(m_pTabWidget);
    addWidget(m_pInfoWnd);
    // Index 1 is the tabs and index 2 the information pane, so they share spare height two to one.
    setStretchFactor(1, 2);
    setStretchFactor(2, 1);
    // The same proportions from the first layout on, before any view gives the tabs a size hint.
    setSizes({50, 400, 200});
}

namespace {

// One connection between the pair whatever was there before, so every signal reaches the view once.
template <class Sender, class Signal, class Receiver, class Slot>
bool ConnectOnce(Sender* sender, Signal signal, Receiver* receiver, Slot slot) {
    // Qt::UniqueConnection would not do: it returns an invalid connection for a repeat, which the
    // callers would take for a failure.
    QObject::disconnect(sender, signal, receiver, slot);
    return static_cast<bool>(QObject::connect(sender, signal, receiver, slot));
}

}  // namespace

bool CPropSplitterWnd::__ConnectView(CPropTreeView* view) {
    const bool connected = ConnectOnce(m_pCtrlWnd, &CPropCtrlWnd::SigTreeUnfolded, view, &CPropTreeView::SlotUnfoldTree) &&
                           ConnectOnce(m_pCtrlWnd, &CPropCtrlWnd::SigTreeFolded, view, &CPropTreeView::SlotFoldTree) &&
                           ConnectOnce(m_pCtrlWnd, &CPropCtrlWnd::SigVisibilityChanged, view,
                                       &CPropTreeView::SlotSetVisibility);
    if (!connected) {
        return false;
    }
    ConnectOnce(m_pCtrlWnd, &CPropCtrlWnd::SigSearchTreeNodeByFeatureName, view, &CPropTreeView::SlotSearchTreeNodeByName);
    return ConnectOnce(view, &CPropTreeView::SigCurrentFeatureInformationChanged, m_pInfoWnd,
                       &CPropInfoWnd::UpdatePropInfo) &&
           ConnectOnce(this, &CPropSplitterWnd::SigCloseTreeViewEditor, view, &CPropTreeView::SlotCloseCurrentEditor);
}

void CPropSplitterWnd::__DisconnectView(CPropTreeView* view) {
    // The null signal and slot match everything between the two objects, so a connection added to
    // __ConnectView for these pairs needs no counterpart here.
    disconnect(m_pCtrlWnd, nullptr, view, nullptr);
    disconnect(view, nullptr, m_pInfoWnd, nullptr);
    disconnect(this, nullptr, view, nullptr);
}

void CPropSplitterWnd::__DetachAllViews() {
    if (CPropTreeView* current = qobject_cast<CPropTreeView*>(m_pTabWidget->currentWidget())) {
        __DisconnectView(current);
    }
    // A page leaves the tabs when its parent changes, so the count drops each time and index 0 is
    // the next page.
    while (m_pTabWidget->count() > 0) {
        // The views belong to the main window: they leave the tabs as hidden widgets.
        m_pTabWidget->widget(0)->setParent(nullptr);
    }
}

void CPropSplitterWnd::SlotUpdatePropTreeView(const std::vector<CPropTreeView*>& views) {
    if (views.empty()) {
        __DetachAllViews();
        return;
    }
    // One null entry rejects the whole list before the tabs are touched.
    if (std::find(views.begin(), views.end(), nullptr) != views.end()) {
        ZV_WARNING << "NULL CPropTreeView Pointer";
        return;
    }
    // The first page stands for the whole set: if it is among the new views, the tabs and their
    // current page stay as they are.
    if (m_pTabWidget->count() > 0 &&
        std::find(views.begin(), views.end(), m_pTabWidget->widget(0)) != views.end()) {
        return;
    }
    // Pausing has to come before the detaching, after which the tabs no longer lead to the old
    // views.
    for (int page = 0; page < m_pTabWidget->count(); ++page) {
        if (CPropTreeView* view = qobject_cast<CPropTreeView*>(m_pTabWidget->widget(page))) {
            view->PausePolling();
        }
    }
    const int before = m_pTabWidget->count() > 0 ? m_pTabWidget->currentIndex() : 0;
    __DetachAllViews();
    // The page position carries over, limited to the new set: from page 1 to a device with a
    // single view gives min(0, 1) = 0.
    const int current = std::min(static_cast<int>(views.size()) - 1, before);
    // If adding the tabs brings the same view through SlotUpdatePropTreeViewConnection as well,
    // ConnectOnce still leaves one connection per signal.
    if (!__ConnectView(views[current])) {
        ZV_WARNING << "Failed to connect signals and slots";
    }
    for (size_t i = 0; i < views.size(); ++i) {
        m_pTabWidget->addTab(views[i], i == 0 ? tr("Device") : tr("Stream"));
    }
    m_pTabWidget->setCurrentIndex(current);
    views[current]->SlotSetVisibility(m_pCtrlWnd->GetVisibility());
    views[current]->AnnounceCurrentIndex();
    // Polling resumes last, when the tabs are filled and the current view has its level.
    for (CPropTreeView* view : views) {
        view->ResumePolling();
    }
}

void CPropSplitterWnd::SlotUpdatePropTreeViewConnection(CPropTreeView* previous, CPropTreeView* current) {
    if (previous != nullptr) {
        __DisconnectView(previous);
    }
    if (current != nullptr && !__ConnectView(current)) {
        ZV_WARNING << "Failed to connect signals and slots";
    }
    // Emptied first, so that the names of the previous view do not stay searchable when there is
    // no current view or it has no map.
    m_pCtrlWnd->SlotSetMapFeatureName2Visibility({});
    if (current != nullptr) {
        __ShowInPanes(current);
    }
}

void CPropSplitterWnd::__ShowInPanes(CPropTreeView* view) {
    if (const auto* names = view->GetFeatureNameVisibilityMap()) {
        m_pCtrlWnd->SlotSetMapFeatureName2Visibility(*names);
    }
    view->SlotSetVisibility(m_pCtrlWnd->GetVisibility());
    view->AnnounceCurrentIndex();
}

// Acts on the view it is given, which need not be the current page or in the tabs at all.
void CPropSplitterWnd::SlotStartDevPollingAttribute(CPropTreeView* view, bool on) {
    if (view == nullptr) {
        ZV_WARNING << "NULL CPropTreeView Pointer";
        return;
    }
    view->SlotProcessStartPollingCheckFunction(on);
}
