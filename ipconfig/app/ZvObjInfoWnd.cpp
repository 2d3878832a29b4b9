/*
 * Fills a two-column table with labels and values for the object selected in the tree. The slot
 * finds the object's real type by dynamic casts, and a function for that type collects the rows as
 * text. One common function then replaces the whole content, so no row of the previous object
 * stays behind. Without an object, or for the system itself, the table is left empty.
 */
#include "ZvObjInfoWnd.h"

#include <QHeaderView>

#include "DeviceManager.h"
#include "IpcLog.h"
#include "qtcommon/Gb2312.h"

using namespace GenICam::Client;

namespace {
constexpr int ROW_HEIGHT = 20;

QString AccessText(uint32_t status) {
    switch (status) {
    case 1: return QObject::tr("Read/Write");
    case 2: return QObject::tr("Read Only");
    case 3: return QObject::tr("No Access");
    default: return QObject::tr("Unknown");
    }
}

QString ModeText(uint32_t current) {
    // Only the low three bits decide: 0x0D & 7 is 5, a static IP. Without the bit of value 4 the
    // result lies between 0 and 3 and is shown as unknown.
    switch (current & 7) {
    case 4: return QObject::tr("LLA");
    case 5:
    case 7: return QObject::tr("Static IP");
    case 6: return QObject::tr("DHCP");
    default: return QObject::tr("UnKnown");
    }
}

// Device and adapter texts are taken as GB2312 bytes; read in another encoding, Chinese names
// would be garbled.
QString Text(const std::string& text) { return ZvQt::FromGb2312(text.c_str()); }
}  // namespace

CZvObjInfoWnd::CZvObjInfoWnd(QWidget* parent) : QTableWidget(parent) {
    setColumnCount(2);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    __SetHeaders();
}

void CZvObjInfoWnd::SlotSetCurObject(const CZvObjectBase* object) {
    // An object of none of the types tested below leaves the table as it was.
    QString error;
    bool shown = true;
    if (object == nullptr) {
        ZV_IPC_WARN("Null pointer");
        __ShowSystem();
    } else if (dynamic_cast<const CTL*>(object)) {
        __ShowSystem();
    } else if (auto* adapter = dynamic_cast<const CInterface*>(object)) {
        shown = __ShowInterface(const_cast<CInterface*>(adapter), error);
    } else if (auto* device = dynamic_cast<const CDevice*>(object)) {
        shown = __ShowDevice(device, error);
    }
    if (!shown) ZV_IPC_WARN(error);
}

void CZvObjInfoWnd::__ShowSystem() {
    QString error;
    // No rows means clearing the table. The false that comes back for an empty list is expected
    // here and dropped.
    __ShowInfo(ROWS(), error);
}

bool CZvObjInfoWnd::__ShowInterface(CInterface* adapter, QString& error) {
    return __ShowInfo({{QObject::tr("Display Name"), Text(adapter->GetDisplayName())},
                       {QObject::tr("IP Address"), Text(adapter->GetIPText())},
                       {QObject::tr("Subnet Mask"), Text(adapter->GetSubnetMaskText())},
                       {QObject::tr("GateWay"), Text(adapter->GetGatewayText())}},
                      error);
}

bool CZvObjInfoWnd::__ShowDevice(const CDevice* device, QString& error) {
    return __ShowInfo({{QObject::tr("Vender"), Text(device->GetManufacturerName())},
                       {QObject::tr("Model"), Text(device->GetModelName())},
                       {QObject::tr("Device User ID"), Text(device->GetUserDefinedName())},
                       {QObject::tr("Serial Number"), Text(device->GetSerialNumber())},
                       {QObject::tr("Access"), AccessText(device->GetAccessStatus())},
                       {QObject::tr("MAC Address"), Text(device->GetMacText())},
                       {QObject::tr("IP Configuration"), ModeText(device->GetIPConfigCurrent())},
                       {QObject::tr("IP Address"), Text(device->GetCurrentIPText())},
                       {QObject::tr("Subnet Mask"), Text(device->GetSubnetMaskText())},
                       {QObject::tr("Gateway"), Text(device->GetGatewayText())}},
                      error);
}

bool CZvObjInfoWnd::__ShowInfo(const ROWS& rows, QString&) {
    // The old rows go first; clearContents deletes their items but keeps the headers.
    __ClearItems();
    __SetHeaders();
    setRowCount(int(rows.size()));
    setColumnCount(2);
    for (int i = 0; i < int(rows.size()); ++i) {
        QTableWidgetItem* label = new QTableWidgetItem(rows[size_t(i)].first);
        QTableWidgetItem* value = new QTableWidgetItem(rows[size_t(i)].second);
        // Each cell loses its edit flag as well, so it stays read-only even if the table's edit
        // triggers are changed.
        label->setFlags(label->flags() & ~Qt::ItemIsEditable);
        value->setFlags(value->flags() & ~Qt::ItemIsEditable);
        // The table takes ownership of both items and deletes them at the next clearing.
        setItem(i, 0, label);
        setItem(i, 1, value);
        setRowHeight(i, ROW_HEIGHT);
    }
    // Done after the loop so that the widest label counts; the value column stretches over the
    // rest.
    if (!rows.empty()) resizeColumnToContents(0);
    return !rows.empty();
}

void CZvObjInfoWnd::__ClearItems() {
    clearContents();
    setRowCount(0);
}

void CZvObjInfoWnd::__SetHeaders() {
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // Tab then moves the focus on to the next widget and does not walk through the cells.
    setTabKeyNavigation(false);
}
