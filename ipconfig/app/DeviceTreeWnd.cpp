/*
 * Builds the device tree from the manager's objects and reports which object is selected. During
 * an update the frames of a movie replace the root's icon; SlotUpdateDeviceList then stops the
 * movie, builds all items anew and restores the selection. Two maps mirror each other, item to
 * object and object to item, and own neither side. They must be refilled together with the items,
 * because selection changes are turned into objects through them.
 */
#include "DeviceTreeWnd.h"

#include <QApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QMovie>

#include "DeviceManager.h"
#include "IpcLog.h"
#include "qtcommon/Gb2312.h"

using namespace GenICam::Client;

namespace {
constexpr int MOVIE_SPEED = 150;
constexpr int MIN_ITEM_HEIGHT = 20;
const QString IMAGES = ":CZvGigeIPConfig/images/";
}  // namespace

CDeviceTreeWnd::CDeviceTreeWnd(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    header()->hide();
    if (!InitTreeWnd()) CWindowStatus::Fail(tr("Failed to create device list window"));
}

// Meant to run once, from the constructor: another call would make a second movie and connect the
// selection slot twice.
bool CDeviceTreeWnd::InitTreeWnd() {
    setStyleSheet("QTreeWidget::item{height:30px}");
    m_movie = new QMovie(IMAGES + "progress.gif", QByteArray(), this);
    if (!m_movie->isValid()) {
        ZV_IPC_WARN("Create UpdateDevMovie error!");
        return false;
    }
    m_movie->setSpeed(MOVIE_SPEED);
    return connect(m_movie, &QMovie::frameChanged, this, &CDeviceTreeWnd::__SlotChangeUpdateImg) &&
           connect(this, &QTreeWidget::currentItemChanged, this, &CDeviceTreeWnd::__SlotTreeItemSelected);
}

void CDeviceTreeWnd::SlotStartUpdateDev() {
    QTreeWidgetItem* system = topLevelItem(0);
    // Before the first build there is no root item to animate.
    if (system == nullptr) return;
    system->setExpanded(false);
    m_movie->start();
    // Lets the collapsed tree and the movie's start reach the screen even if the caller blocks
    // next. User input stays queued, so no click can start something else in between.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CDeviceTreeWnd::__SlotChangeUpdateImg(int) {
    if (QTreeWidgetItem* system = topLevelItem(0)) system->setIcon(0, QIcon(m_movie->currentPixmap()));
}

// A null parent makes a top-level item. Both maps are filled here, so add an object once per
// build: a second item for it would replace the first in m_objectItems.
QTreeWidgetItem* CDeviceTreeWnd::__AddItem(QTreeWidgetItem* parent, const QString& text, const QString& icon,
                                           const CZvObjectBase* object) {
    QTreeWidgetItem* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setIcon(0, QIcon(IMAGES + icon));
    m_itemObjects.insert(item, object);
    m_objectItems.insert(object, item);
    return item;
}

// A null adapter or camera ends the whole build. The items added so far stay in the tree, but the
// caller then skips the size hints, the expansion and the selection.
bool CDeviceTreeWnd::__BuildInterfaceTree(QTreeWidgetItem* system, CInterface* adapter) {
    if (adapter == nullptr) {
        ZV_IPC_WARN(tr("Null pointer to CInterface!"));
        return false;
    }
    QTreeWidgetItem* adapterItem =
        __AddItem(system, tr(adapter->GetDisplayName().c_str()),
                  adapter->HasIPConflict() ? "Warning_Red.png" : "NIC.png", adapter);
    for (CDevice* device : adapter->GetDevices()) {
        if (device == nullptr) {
            ZV_IPC_WARN(tr("Null pointer to CDevice!"));
            return false;
        }
        QTreeWidgetItem* item = __AddItem(adapterItem, ZvQt::FromGb2312(device->GetDisplayName().c_str()),
                                          device->HasIPConflict() ? "Warning_Red.png" : "Device.png", device);
        // The red text is independent of the conflict icon, so one camera can show both.
        if (!device->IsCurrentIPInNicSubnet()) item->setForeground(0, QColor(255, 0, 0));
    }
    return true;
}

bool CDeviceTreeWnd::__BuildTree(CDeviceManager* manager) {
    // A null manager and a manager without a CTL fail alike, so SlotUpdateDeviceList may use the
    // manager unchecked once this method returned true.
    CTL* tl = manager ? manager->GetCTL() : nullptr;
    if (tl == nullptr) return false;
    QTreeWidgetItem* system = __AddItem(nullptr, tr("System"), "pc.png", tl);
    for (CInterface* adapter : tl->GetInterfaces())
        if (!__BuildInterfaceTree(system, adapter)) return false;
    return true;
}

void CDeviceTreeWnd::__SetSizeHint() {
    for (QTreeWidgetItem* item : m_objectItems) {
        if (item == nullptr) {
            ZV_IPC_WARN("Null pointer");
            continue;
        }
        QSize hint = item->sizeHint(0);
        // An item without a hint of its own reports a height of -1, which the maximum lifts to 20;
        // a height of 30 stays 30.
        item->setSizeHint(0, QSize(hint.width(), std::max(hint.height(), MIN_ITEM_HEIGHT)));
    }
}

void CDeviceTreeWnd::SlotUpdateDeviceList(CDeviceManager* manager) {
    m_movie->stop();
    // The maps go first: a selection change set off by clear() then finds no entry, reports null
    // and leaves m_lastSelected as it was for the lookup below.
    m_itemObjects.clear();
    m_objectItems.clear();
    clear();
    if (!__BuildTree(manager)) {
        QMessageBox::warning(this, tr("Warning"), tr("Build devicelist error!"), QMessageBox::Ok);
        return;
    }
    __SetSizeHint();
    expandAll();
    // The last selection survives when its object does; otherwise the system is selected. Only
    // objects of the new build are looked at, never the old pointer itself.
    const auto kept = m_objectItems.find(m_lastSelected);
    // Pointer and key must both match. If camera A was freed and camera B now sits at its address,
    // the pointer is found but B's key differs from the stored one, so the system is selected
    // instead.
    if (kept != m_objectItems.end() && __KeyOf(kept.key()) == m_lastSelectedKey) {
        setCurrentItem(kept.value());
        return;
    }
    m_lastSelected = manager->GetCTL();
    m_lastSelectedKey = __KeyOf(m_lastSelected);
    QTreeWidgetItem* system = m_objectItems.value(m_lastSelected);
    const bool wasCurrent = currentItem() == system;
    setCurrentItem(system);
    // Setting an item that is already current raises no change signal, so it is sent by hand;
    // otherwise listeners would not learn of the new system object.
    if (wasCurrent) emit SigCurItemSelected(m_lastSelected);
}

// The prefixes keep a camera's ID from matching an adapter's text. Whatever is neither camera nor
// adapter, null included, gives "system".
QString CDeviceTreeWnd::__KeyOf(const CZvObjectBase* object) {
    if (auto* device = dynamic_cast<const CDevice*>(object)) return "device:" + QString::fromStdString(device->GetID());
    if (auto* adapter = dynamic_cast<const CInterface*>(object))
        return "adapter:" + QString::fromStdString(adapter->GetInfo(0));
    return "system";
}

void CDeviceTreeWnd::__SlotTreeItemSelected(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    if (current == previous) return;
    const auto found = m_itemObjects.find(current);
    if (found == m_itemObjects.end()) {
        emit SigCurItemSelected(nullptr);
        return;
    }
    // Pointer and key are stored as a pair before the signal goes out, so the next rebuild
    // compares two values that belong together.
    m_lastSelected = found.value();
    m_lastSelectedKey = __KeyOf(found.value());
    emit SigCurItemSelected(found.value());
}
