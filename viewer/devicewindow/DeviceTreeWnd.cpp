/*
 * Builds a three-level tree of transport layers, interfaces and devices and reports selecting and
 * opening through signals. Each list update discards all rows and makes new ones, so what must
 * outlive it is kept apart from the items: the current object, the object last pressed and the
 * paths of folded rows. Two maps, filled together by __AddEntry and emptied together by
 * __ClearTree, lead from object to row and back. An update remembers the folding, clears, adds the
 * rows, restores the folding and then selects the former object or, failing that, the first
 * transport layer.
 */
#include "devicewindow/DeviceTreeWnd.h"

#include <QApplication>
#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QMovie>
#include <set>

#include "TLClassMain/GevDevice.h"
#include "TLClassMain/GevInterface.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/IInterface.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

namespace {

// Only a valid, non-zero address can clash: interfaces or cameras without an address are no
// conflict, however many there are.
bool IsAddress(uint64_t ip, bool valid) {
    // Looks at the low 32 bits only, the same part CountAddress stores.
    return valid && (ip & 0xFFFFFFFFu) != 0;
}

template <typename TRecord>
void CountAddress(std::multiset<uint64_t>& addresses, const TRecord& info) {
    if (IsAddress(info.IP, info.IPValid)) {
        addresses.insert(info.IP & 0xFFFFFFFFu);
    }
}

template <typename TRecord>
bool IsConflicting(const std::multiset<uint64_t>& addresses, const TRecord& info) {
    // The record's own address is in the set as well, so one hit is normal and a clash starts at
    // two.
    return IsAddress(info.IP, info.IPValid) && addresses.count(info.IP & 0xFFFFFFFFu) > 1;
}

}  // namespace

CObjTreeWnd::CObjTreeWnd(QWidget* parent) : QTreeWidget(parent), m_pCurrentObject(new CGcObjectPointer()) {
    QString error;
    // A constructor has no return value, so the failure is left in MainSpace for whoever creates
    // the window to ask for.
    if (!__ConnectSignalsWithSlots(error)) {
        MainSpace::SetConstructSuccess(false);
        MainSpace::SetConstructErrorText(error);
        return;
    }
    setColumnCount(1);
    QHeaderView* header = this->header();
    if (!header) {
        ZV_WARNING << "Can not get horizontal header";
        return;
    }
    header->setVisible(false);
    setAnimated(false);
    // GigE names differ at their end (address and MAC), bold ones even more so.
    setTextElideMode(Qt::ElideMiddle);
    // Stays null when the constructor returned earlier, and is set but not valid when the image
    // fails to load. Hence the null and isValid tests elsewhere.
    m_pUpdateMovie = new QMovie(":/images/UpdateDeviceList.gif", QByteArray(), this);
    if (!m_pUpdateMovie->isValid()) {
        ZV_WARNING << "Failed to load gif image for update";
        return;
    }
    // The speed is in percent, so the frames run at one and a half times their own pace.
    m_pUpdateMovie->setSpeed(150);
    connect(m_pUpdateMovie, &QMovie::frameChanged, this, &CObjTreeWnd::__SlotChangeUpdateFrame);
}

CObjTreeWnd::~CObjTreeWnd() = default;

bool CObjTreeWnd::__ConnectSignalsWithSlots(QString& error) {
    if (!connect(this, &QTreeWidget::currentItemChanged, this, &CObjTreeWnd::__SlotItemSelected) ||
        !connect(this, &QTreeWidget::itemDoubleClicked, this, &CObjTreeWnd::__SlotDoubleClickItem)) {
        ZV_WARNING << "Failed to connect signal and slots";
        error = tr("Failed to create device list window");
        return false;
    }
    return true;
}

// The map orders its keys by owner, so a pointer got by casting finds the row as long as it shares
// ownership with the one added. A null pointer, as m_pCurrentObject holds at first, finds nothing.
QTreeWidgetItem* CObjTreeWnd::FindItem(const CGcObjectPointer& object) const {
    const auto found = m_ObjectToItem.find(object);
    return found == m_ObjectToItem.end() ? nullptr : found->second;
}

bool CObjTreeWnd::IsUpdateAnimationRunning() const {
    return m_pUpdateMovie && m_pUpdateMovie->state() == QMovie::Running;
}

// The rows stay as the user left them while the update runs, so that they can still be
// clicked and opened; only the transport layers' icons show that an update runs.
void CObjTreeWnd::SlotStartUpdateList() {
    if (m_pUpdateMovie && m_pUpdateMovie->isValid()) {
        m_pUpdateMovie->start();
    }
    // Lets pending paint and timer events run, so that the animation can appear before the caller
    // goes on. User input stays queued, so no click is handled inside this call.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CObjTreeWnd::__SlotChangeUpdateFrame(int) {
    const QIcon icon(m_pUpdateMovie->currentPixmap());
    for (int index = 0; index < topLevelItemCount(); ++index) {
        topLevelItem(index)->setIcon(m_nTextColumn, icon);
    }
}

void CObjTreeWnd::SlotUpdateGcObjectList() {
    // The overload assigns to m_TLs while it holds its argument by reference; the copy keeps the
    // list it walks apart from the member it writes.
    const std::vector<CTLPointer> tls = m_TLs;
    SlotUpdateGcObjectList(tls);
}

// Rebuilds the whole tree from tls and stores the list for the overload without arguments.
void CObjTreeWnd::SlotUpdateGcObjectList(const std::vector<CTLPointer>& tls) {
    m_TLs = tls;
    QString error;
    if (!tls.empty() && tls.front()) {
        // Must come before __ClearTree, since the folding is read from the rows about to be
        // deleted.
        __RememberCollapsedItems();
        __ClearTree();
        m_RebuiltSincePress = true;
        bool added = true;
        for (const CTLPointer& tl : tls) {
            if (!(added = __AddTLItem(tl, error))) {
                break;
            }
        }
        if (added) {
            __SetSizeHint();
            // New rows start folded, so all are opened first and then those the user had folded
            // are closed again.
            expandAll();
            __RestoreCollapsedItems();
            // The former object, if still listed, gets its new row selected. The tree had no
            // current row after clearing, so this also sends SigObjSelected through
            // __SlotItemSelected.
            if (QTreeWidgetItem* item = FindItem(*m_pCurrentObject)) {
                setCurrentItem(item);
                return;
            }
            *m_pCurrentObject = tls.front();
            // Reached when the former object is gone or none was set yet; the first transport
            // layer has just become the current object.
            if (__SelectGcObjectItem(*m_pCurrentObject, error)) {
                return;
            }
        }
    }
    QMessageBox::warning(this, tr("Warning"), error, QMessageBox::Ok);
}

// Joins the texts from the top level down, each ended by a line break: device "C" under interface
// "B" under layer "A" gives "A\nB\nC\n". Rows with equal paths share one folded state.
QString CObjTreeWnd::__PathOf(const QTreeWidgetItem* item) {
    QString path;
    for (; item != nullptr; item = item->parent()) {
        path.prepend(item->text(0) + '\n');
    }
    return path;
}

void CObjTreeWnd::__RememberCollapsedItems() {
    // Only the rows shown now are remembered. A folded row missing from one rebuild comes back
    // unfolded if it returns in a later one.
    m_CollapsedPaths.clear();
    for (const auto& entry : m_ItemToObject) {
        // A row without children also counts as not expanded. Without the childCount test, an
        // interface that had no devices would be shown folded when its first one appears.
        if (entry.first->childCount() > 0 && !entry.first->isExpanded()) {
            m_CollapsedPaths.insert(__PathOf(entry.first));
        }
    }
}

void CObjTreeWnd::__RestoreCollapsedItems() {
    for (const auto& entry : m_ItemToObject) {
        if (m_CollapsedPaths.count(__PathOf(entry.first)) != 0) {
            entry.first->setExpanded(false);
        }
    }
}

void CObjTreeWnd::keyPressEvent(QKeyEvent* event) {
    const bool open = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (open && event->modifiers() == Qt::NoModifier && currentItem() != nullptr) {
        // Calls the slot directly, so itemDoubleClicked is not emitted for the key.
        __SlotDoubleClickItem(currentItem(), m_nTextColumn);
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void CObjTreeWnd::mousePressEvent(QMouseEvent* event) {
    // Starts a new watch: only a rebuild after this press may set the flag again.
    m_RebuiltSincePress = false;
    const auto found = m_ItemToObject.find(itemAt(event->pos()));
    // Held as a weak pointer, so remembering the press does not keep a device alive. A press
    // beside the rows finds no entry and stores an empty pointer.
    m_PressedObject = found == m_ItemToObject.end() ? CGcObjectPointer() : found->second;
    QTreeWidget::mousePressEvent(event);
}

void CObjTreeWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    // The item is looked up anew only after a rebuild. If the object has died or has no row any
    // more, lock() or FindItem gives null and Qt handles the event in its usual way.
    QTreeWidgetItem* item = m_RebuiltSincePress ? FindItem(m_PressedObject.lock()) : nullptr;
    if (item == nullptr) {
        QTreeWidget::mouseDoubleClickEvent(event);
        return;
    }
    m_RebuiltSincePress = false;
    setCurrentItem(item);
    // The base class is bypassed here, as it would take the row now under the mouse. The signal
    // leads to __SlotDoubleClickItem like an ordinary double-click.
    emit itemDoubleClicked(item, columnAt(event->pos().x()));
}

// Stops the animation, which then no longer sets icons on the rows. The maps are emptied before
// clear() deletes the items, so that neither ever holds a pointer to a deleted one.
void CObjTreeWnd::__ClearTree() {
    if (m_pUpdateMovie) {
        m_pUpdateMovie->stop();
    }
    m_ObjectToItem.clear();
    m_ItemToObject.clear();
    clear();
}

// Every row must be entered here, or selecting and opening it end in a warning. If an object is
// added twice, both rows lead to it but FindItem gives the later one.
void CObjTreeWnd::__AddEntry(const CGcObjectPointer& object, QTreeWidgetItem* item) {
    m_ObjectToItem[object] = item;
    m_ItemToObject[item] = object;
}

bool CObjTreeWnd::__AddTLItem(const CTLPointer& tl, QString& error) {
    QTreeWidgetItem* tlItem = new QTreeWidgetItem(this);
    tlItem->setText(m_nTextColumn, QString::fromStdString(tl->GetTLInfo().DisplayName));
    __AddEntry(tl, tlItem);

    const std::vector<CInterfacePointer> interfaces = tl->GetInterfaces();
    std::multiset<uint64_t> addresses;
    // All addresses are counted before the first row is made, so that each of two clashing
    // interfaces gets the warning, not just the second.
    for (const CInterfacePointer& item : interfaces) {
        if (const auto gev = std::dynamic_pointer_cast<CGevInterface>(item)) {
            CountAddress(addresses, gev->GetGevIfInfo());
        }
    }
    bool result = true;
    for (const CInterfacePointer& item : interfaces) {
        const auto gev = std::dynamic_pointer_cast<CGevInterface>(item);
        const bool warn = gev && IsConflicting(addresses, gev->GetGevIfInfo());
        const QString text = gev ? tr("The interface's IP address is conflicted with others") : QString();
        const QString name = QString::fromStdString(item->GetInterfaceInfo().DisplayName);
        if (!(result = __AddInterfaceItem(item, name, tlItem, warn, text, error))) {
            return false;
        }
    }
    // An interface no longer enumerated is still shown while one of its devices is open, so that
    // the user can reach that device. Its address takes no part in the conflict count.
    for (const CInterfacePointer& item : __GetInterfacesWithOpenDevice(tl->GetVanishedInterfaces())) {
        const QString name = QString::fromStdString(item->GetInterfaceInfo().DisplayName);
        if (!(result = __AddInterfaceItem(item, name, tlItem, true, tr("The interface can not be enumerated"), error))) {
            return false;
        }
    }
    return result;
}

bool CObjTreeWnd::__AddInterfaceItem(const CInterfacePointer& item, const QString& name, QTreeWidgetItem* parent,
                                     bool warn, const QString& warning, QString&) {
    QTreeWidgetItem* interfaceItem = new QTreeWidgetItem(parent);
    interfaceItem->setText(m_nTextColumn, name);
    if (warn) {
        interfaceItem->setIcon(m_nTextColumn, QIcon(":/images/WarningRed.png"));
        interfaceItem->setToolTip(m_nTextColumn, warning);
    }
    __AddEntry(item, interfaceItem);

    const std::vector<CDevicePointer> devices = item->GetDevices();
    std::multiset<uint64_t> addresses;
    // Addresses are compared among the devices of this interface only; the same address under
    // another interface raises no warning.
    for (const CDevicePointer& device : devices) {
        if (const auto gev = std::dynamic_pointer_cast<CGevDevice>(device)) {
            CountAddress(addresses, gev->GetGevDevInfo());
        }
    }
    bool result = true;
    for (const CDevicePointer& device : devices) {
        const auto gev = std::dynamic_pointer_cast<CGevDevice>(device);
        const bool conflict = gev && IsConflicting(addresses, gev->GetGevDevInfo());
        result = __AddDeviceItem(device, QString::fromStdString(device->GetDeviceInfo().DisplayName), interfaceItem,
                                 conflict);
    }
    for (const CDevicePointer& device : item->GetVanishedOpenDevices()) {
        // A vanished device is shown only while it is open; once closed, it drops out at the next
        // rebuild.
        if (device->IsOpen()) {
            result = __AddDeviceItem(device, QString::fromStdString(device->GetDeviceInfo().DisplayName),
                                     interfaceItem, false);
        }
    }
    return result;
}

bool CObjTreeWnd::__AddDeviceItem(const CDevicePointer& device, const QString& name, QTreeWidgetItem* parent,
                                  bool conflict) {
    QTreeWidgetItem* deviceItem = new QTreeWidgetItem(parent);
    const QString text = name.isEmpty() ? tr("Unknown device") : name;
    deviceItem->setText(m_nTextColumn, text);
    QFont font = deviceItem->font(m_nTextColumn);
    font.setWeight(device->IsOpen() ? QFont::Bold : QFont::Normal);
    deviceItem->setFont(m_nTextColumn, font);
    // The whole name above the state: names cut in a narrow dock may look alike.
    const auto tip = [&](const QString& state) { deviceItem->setToolTip(m_nTextColumn, text + "\n" + state); };
    // The lost connection goes before an address conflict: a device with both shows only the
    // offline icon, colour and tip.
    if (device->IsOffline()) {
        deviceItem->setForeground(m_nTextColumn, QBrush(QColor(255, 0, 0, 255)));
        deviceItem->setIcon(m_nTextColumn, QIcon(":/images/offline.png"));
        tip(tr("The device is offlineline"));
    } else if (conflict) {
        deviceItem->setIcon(m_nTextColumn, QIcon(":/images/WarningRed.png"));
        tip(tr("The device's IP address is conflicted with others"));
    } else {
        tip(tr("Double click to open the device"));
    }
    __AddEntry(device, deviceItem);
    return true;
}

std::vector<CObjTreeWnd::CInterfacePointer> CObjTreeWnd::__GetInterfacesWithOpenDevice(
    const std::vector<CInterfacePointer>& interfaces) {
    std::vector<CInterfacePointer> withOpen;
    for (const CInterfacePointer& item : interfaces) {
        std::vector<CDevicePointer> devices = item->GetDevices();
        const std::vector<CDevicePointer> vanished = item->GetVanishedOpenDevices();
        // Enumerated and vanished devices are searched together, since either kind may be open.
        devices.insert(devices.end(), vanished.begin(), vanished.end());
        for (const CDevicePointer& device : devices) {
            if (device->IsOpen()) {
                withOpen.push_back(item);
                // One open device is enough; going on would add the interface once for each.
                break;
            }
        }
    }
    return withOpen;
}

void CObjTreeWnd::__SetSizeHint() {
    const int h = MainSpace::GetFontHeight();
    for (const auto& entry : m_ObjectToItem) {
        if (!entry.second) {
            ZV_WARNING << "Null pointer";
            continue;
        }
        QSize hint = entry.second->sizeHint(m_nTextColumn);
        // A row without a hint of its own has the width -1.
        if (hint.width() < 0) {
            // Qt drops a hint without a valid width: keep the width the delegate gives the item.
            hint.setWidth(itemDelegate()->sizeHint(viewOptions(), indexFromItem(entry.second)).width());
        }
        // One and a half times the font height in whole pixels: a height of 15 gives 15 + 7 = 22.
        hint.setHeight(h + h / 2);
        entry.second->setSizeHint(m_nTextColumn, hint);
    }
}

bool CObjTreeWnd::__SelectGcObjectItem(const CGcObjectPointer& object, QString& error) {
    QTreeWidgetItem* item = FindItem(object);
    if (!item) {
        error = tr("Can not find tree item corresponding to the current GenTL module");
        return false;
    }
    // A row that is already current sends no signal, so asking for the same object again does not
    // set listeners off.
    if (item != currentItem()) {
        setCurrentItem(item);
        emit SigObjSelected(object);
    }
    return true;
}

void CObjTreeWnd::SlotSetCurGcObject(const CGcObjectPointer& object) {
    // A click on a row does not store its object by itself. The receiver of SigObjSelected has to
    // hand it back here, or the next rebuild selects the object stored before.
    if (!object || object == *m_pCurrentObject) {
        return;
    }
    *m_pCurrentObject = object;
    QString error;
    // The object is stored before this call, so a listener that answers SigObjSelected by calling
    // this slot with the same object returns at the first test.
    if (!__SelectGcObjectItem(object, error)) {
        ZV_WARNING << error;
    }
}

void CObjTreeWnd::__SlotItemSelected(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    // Without a current row there is no object to report.
    if (current == previous || !current) {
        return;
    }
    const auto found = m_ItemToObject.find(current);
    if (found == m_ItemToObject.end()) {
        ZV_WARNING << "Unknown error";
        return;
    }
    emit SigObjSelected(found->second);
}

void CObjTreeWnd::__SlotDoubleClickItem(QTreeWidgetItem* item, int) {
    if (!item) {
        return;
    }
    const auto found = m_ItemToObject.find(item);
    if (found == m_ItemToObject.end()) {
        ZV_WARNING << "Failed to find CGcObject";
        return;
    }
    // SigOpenDevice carries no object, so the selection is announced first to tell listeners which
    // one is meant. Both signals go out for rows of every level, not just for devices.
    emit SigObjSelected(found->second);
    emit SigOpenDevice();
}
