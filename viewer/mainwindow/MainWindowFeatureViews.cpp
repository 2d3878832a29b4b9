// The main window's feature views: per open device one view of the remote and the local device,
// and under control or exclusive access one of the first stream. Built on open, removed on
// close, marked offline on loss; the views' commands pass through the window's filter.
#include <QAction>
#include <QDockWidget>
#include <algorithm>

#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "featurewindow/PropSplitterWnd.h"
#include "featurewindow/PropTreeView.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/YesNoCancelBox.h"

namespace {
const int kReadOnly = 2;

GenApi::INode* RootOf(GenApi::CNodeMapRef* map) {
    return map->_GetNode("Root");
}

typedef void (CMainWindow::*ViewListSignal)(const std::vector<CPropTreeView*>&);
const ViewListSignal kViewsOffline = &CMainWindow::SigDeviceOffline;
}  // namespace

bool CMainWindow::__CreatePropTreeView(const CDevicePointer& device, QString& error) {
    GenApi::CNodeMapRef* remote = device->GetRemoteNodeMap();
    GenApi::CNodeMapRef* local = device->GetModuleNodeMap();
    if (!remote || !local) {
        error = tr("Can not get remote or local device's node map");
        return false;
    }
    const int accessMode = device->GetAccessMode();
    std::vector<CPropTreeView*> views = {
        __NewPropTreeView({{RootOf(remote), "Remote Device"}, {RootOf(local), "Local Device"}}, accessMode == kReadOnly)};
    if (accessMode == 3 || accessMode == 4) {
        const std::vector<CDataStreamPointer> streams = device->GetDataStreams();
        GenApi::CNodeMapRef* stream = streams.empty() ? nullptr : streams.front()->GetModuleNodeMap();
        if (streams.empty()) {
            error = tr("There is no stream belong to one device");
        } else if (!stream) {
            error = tr("Can not get stream's node map");
        } else {
            views.push_back(__NewPropTreeView({{RootOf(stream), "Stream"}}, false));
        }
    }
    // A view that failed leaves the process-wide status failed; it is taken on every way out, so
    // that it cannot fail the next window built.
    if (!MainSpace::IsConstructSuccess()) {
        if (error.isEmpty()) {
            error = MainSpace::GetConstructErrorText();
        }
        MainSpace::ResetConstructError();
    }
    if (!error.isEmpty()) {
        qDeleteAll(views);
        return false;
    }
    {
        QMutexLocker locker(&m_PropTreeViewLock);
        m_PropTreeViews[device] = views;
    }
    emit SigUpdatePropTreeView(views);
    __NameFeatureDock(device);
    if (QWidget* dock = m_pPropListWnd->parentWidget()) {
        dock->show();
    } else {
        ZV_WARNING << "Can not find feature dock window";
    }
    return true;
}

CPropTreeView* CMainWindow::__NewPropTreeView(const std::vector<RootNodeEntry>& roots, bool readOnly) {
    CPropTreeView* view = new CPropTreeView(roots, readOnly, nullptr);
    connect(view, &CPropTreeView::SigFilterCommand, this, &CMainWindow::SlotFilterCommandFeature);
    // A producer's hint after a successful write goes where the window's other news go.
    connect(view, &CPropTreeView::SigWriteHint, this, &CMainWindow::__SlotShowProducerHint);
    connect(view, &CPropTreeView::SigEditorRefused, this,
            [this, view](const QString& text) { __ReportEditorRefused(view, text); });
    connect(this, kViewsOffline, view, &CPropTreeView::SlotProcessDeviceOffline);
    return view;
}

void CMainWindow::__DestoryPropTreeView(const CDevicePointer& device) {
    if (!device) {
        ZV_WARNING << "Invalid parameter";
        return;
    }
    std::vector<CPropTreeView*> views;
    bool none = false;
    {
        QMutexLocker locker(&m_PropTreeViewLock);
        const auto found = m_PropTreeViews.find(device);
        if (found == m_PropTreeViews.end()) {
            ZV_WARNING << "Failed to find feature list window for the current device";
            return;
        }
        views = found->second;
        m_PropTreeViews.erase(found);
        none = m_PropTreeViews.empty();
    }
    for (CPropTreeView* view : views) {
        if (!disconnect(view, nullptr, this, nullptr)) {
            ZV_WARNING << "Failed to disconnect signals with slots";
        }
        disconnect(this, kViewsOffline, view, &CPropTreeView::SlotProcessDeviceOffline);
        delete view;
    }
    QWidget* dock = m_pPropListWnd->parentWidget();
    if (none && dock) {
        dock->hide();
    }
}

bool CMainWindow::__GetPropTreeViews(const CDevicePointer& device, std::vector<CPropTreeView*>& views) {
    QMutexLocker locker(&m_PropTreeViewLock);
    const auto found = m_PropTreeViews.find(device);
    if (found == m_PropTreeViews.end()) {
        return false;
    }
    views = found->second;
    return true;
}

std::vector<CPropTreeView*> CMainWindow::GetPropTreeViews(const CDevicePointer& device) {
    std::vector<CPropTreeView*> views;
    __GetPropTreeViews(device, views);
    return views;
}

void CMainWindow::__ReportEditorRefused(CPropTreeView* view, const QString& text) {
    CDevicePointer device;
    {
        QMutexLocker locker(&m_PropTreeViewLock);
        for (const auto& entry : m_PropTreeViews) {
            if (std::find(entry.second.begin(), entry.second.end(), view) != entry.second.end()) {
                device = entry.first;
            }
        }
    }
    SlotSaveImgInfo(__MarkLostIfGone(device, text) ? CameraGoneText()
                                                   : tr("The feature can not be edited: %1").arg(WithoutProducerFrame(text)));
}

void CMainWindow::__ShowPropTreeViewsOf(const CDevicePointer& device) {
    const std::vector<CPropTreeView*> views = GetPropTreeViews(device);
    if (!views.empty()) {
        emit SigUpdatePropTreeView(views);
        __NameFeatureDock(device);
    }
}

// With several cameras open the dock says whose features it shows; its menu entry stays "Features".
void CMainWindow::__NameFeatureDock(const CDevicePointer& device) {
    m_pFeatureDock->setWindowTitle(tr("Features") + " - " + QString::fromStdString(device->GetDeviceInfo().DisplayName));
    m_pFeatureDock->toggleViewAction()->setText(tr("Features"));
}

void CMainWindow::SlotStartDevicePollingAttribute(bool checked) {
    const std::vector<CPropTreeView*> views = GetPropTreeViews(m_pGcManager->GetCurrentDevice());
    if (!views.empty()) {
        emit SigStartDevPollingAttribute(views.front(), checked);
    }
}

// Start and stop run through the viewer's own acquisition; a start on a stream that already
// acquires goes to the camera unchanged.
void CMainWindow::SlotFilterCommandFeature(CFeatureInfo& info) {
    if (info.FeatureName == "UserSetLoad") {
        info.handled = !__ConfirmUserSetLoad();
    } else if (info.FeatureName == "AcquisitionStart") {
        const CDataStreamPointer stream = m_pGcManager->GetCurrentDataStream();
        if (stream && !stream->IsAcquiring()) {
            SlotStartAcq();
            info.handled = true;
        }
    } else if (info.FeatureName == "AcquisitionStop") {
        SlotStopAcq(nullptr);
        info.handled = true;
    }
}

// Anything but Yes keeps the camera's current settings.
bool CMainWindow::__ConfirmUserSetLoad() {
    CYesNoCancelBox box(
        tr("Loading user settings will cause all the changes to the camera lost,do you want to continue?"), this);
    if (!box.IsConstructed()) {
        ZV_WARNING << "Failed to create CYesNoCancelBox object";
        return true;
    }
    return box.DoExec() == QMessageBox::Yes;
}

// Only the device view of a lost device stops; its stream view keeps refreshing.
void CMainWindow::__SlotProcessDeviceOffline() {
    std::vector<CDevicePointer> lost;
    {
        GenICam::Client::CCriticalSectionGuard guard(m_LostDeviceLock);
        lost.swap(m_LostDevices);
    }
    std::vector<CPropTreeView*> deviceViews;
    {
        QMutexLocker locker(&m_PropTreeViewLock);
        for (const CDevicePointer& device : lost) {
            const auto found = m_PropTreeViews.find(device);
            if (found != m_PropTreeViews.end() && !found->second.empty()) {
                deviceViews.push_back(found->second.front());
            }
        }
    }
    emit SigDeviceOffline(deviceViews);
    emit SigUpdateGcObjList();
}

// Events handled meanwhile may have selected another object: the registration goes to this device.
bool CMainWindow::__RegisterDeviceOffline(const CDevicePointer& device, QString& error) {
    MainSpace::ProcessEvents();
    m_pGcManager->SetCurrentGcObject(device);
    std::string text;
    if (m_pGcManager->RegisterDeviceOffline(&CMainWindow::OnDeviceOffline, this, text)) {
        return true;
    }
    error = QString::fromStdString(text);
    return false;
}
