/*
 * Stacks the device tree over the information table in a vertical splitter and passes signals
 * between them. List updates go in to the tree; the tree's selection goes out through this
 * window's own signal and also straight into the table.
 */
#include "DeviceInfoWnd.h"

#include "DeviceTreeWnd.h"
#include "IpcLog.h"
#include "ZvObjInfoWnd.h"

CDeviceInfoWnd::CDeviceInfoWnd(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
    m_tree = new CDeviceTreeWnd(this);
    m_info = new CZvObjInfoWnd(this);
    // The status is shared by the whole program, so a failure reported before this window was made
    // also stops here, with the children left out of the splitter.
    if (!CWindowStatus::IsOk()) return;
    addWidget(m_tree);
    addWidget(m_info);
    setStretchFactor(0, 1);
    setStretchFactor(1, 1);
    if (!__ConnectSignalsAndSlots()) {
        ZV_IPC_WARN("Failed to connect signals and slots");
        CWindowStatus::Fail(tr("Failed to create device list window"));
    }
}

bool CDeviceInfoWnd::__ConnectSignalsAndSlots() {
    return connect(this, &CDeviceInfoWnd::SigUpdateZvObjList, m_tree, &CDeviceTreeWnd::SlotUpdateDeviceList) &&
           connect(this, &CDeviceInfoWnd::SigStartUpdateList, m_tree, &CDeviceTreeWnd::SlotStartUpdateDev) &&
           connect(m_tree, &CDeviceTreeWnd::SigCurItemSelected, this, &CDeviceInfoWnd::SigZvObjSelected) &&
           connect(m_tree, &CDeviceTreeWnd::SigCurItemSelected, m_info, &CZvObjInfoWnd::SlotSetCurObject);
}

void CDeviceInfoWnd::SlotUpdateUI(bool enable) { m_info->setEnabled(enable); }
