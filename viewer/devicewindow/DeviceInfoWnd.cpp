/*
 * Turns a selected transport layer, interface or device into label and value rows and shows them
 * in a two-column table. SlotSetGcObject casts the object to find its kind and hands it to the
 * matching __Show method, which collects general rows, adds GigE rows when a second cast succeeds
 * and passes the list to __ShowInfo. Only __ShowInfo and __SetHeaders change the table's contents
 * and layout after construction, so a getter that throws while rows are collected leaves the
 * former rows standing.
 */
#include "devicewindow/DeviceInfoWnd.h"

#include <QHeaderView>
#include <new>

#include "TLClassMain/GevDevice.h"
#include "TLClassMain/GevInterface.h"
#include "TLClassMain/GevTL.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/StringHelper.h"
#include "mainwindow/Diagnostics.h"

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// The record's 64-bit field is cut to its low 32 bits, which hold a whole IPv4 address. The number
// is ignored when its valid flag is off, so an unset field reads N/A.
QString Address(uint64_t value, bool valid) {
    return valid ? Text(IpToString(static_cast<uint32_t>(value))) : QObject::tr("N/A");
}

QString Mac(uint64_t value, bool valid) {
    // Passed on at full width, unlike an IP address: a MAC address has 48 bits and would lose its
    // upper part in a 32-bit cast.
    return valid ? Text(MacToString(value)) : QObject::tr("N/A");
}

// The four rows in one order, whatever order the record keeps its fields in.
template <typename TRecord>
void AddGigERows(CInfoRows& rows, const TRecord& info) {
    // The fields are reached by name, so both the interface and the device record fit without a
    // common base. Rows go after those the caller already put in.
    rows.append({QObject::tr("IP Address"), Address(info.IP, info.IPValid)});
    rows.append({QObject::tr("Subnet Mask"), Address(info.SubnetMask, info.SubnetMaskValid)});
    rows.append({QObject::tr("MAC Address"), Mac(info.MAC, info.MACValid)});
    rows.append({QObject::tr("Default Gateway"), Address(info.Gateway, info.GatewayValid)});
}

}  // namespace

void AddGevTLInfoRows(CInfoRows& rows, const GEV_TL_INFO& info) {
    // Both halves must be valid: major 2 with minor 0 gives "2.0", but major 2 alone gives N/A.
    const QString version = info.GevVersionMajorValid && info.GevVersionMinorValid
                                ? QString("%1.%2").arg(info.GevVersionMajor).arg(info.GevVersionMinor)
                                : QObject::tr("N/A");
    rows.append({QObject::tr("GEV Version"), version});
}

void AddGevIfInfoRows(CInfoRows& rows, const GEV_IF_INFO& info) {
    AddGigERows(rows, info);
}

void AddGevDevInfoRows(CInfoRows& rows, const GEV_DEV_INFO& info) {
    AddGigERows(rows, info);
}

// Returns the row and leaves appending to the caller. A number without a case, such as 0, keeps
// the preset "Unknown".
QStringPair AddAccessStatusRow(int32_t accessStatus) {
    QString value = QObject::tr("Unknown");
    switch (accessStatus) {
    case 1: value = QObject::tr("Read/Write"); break;
    case 2: value = QObject::tr("Read Only"); break;
    case 3: value = QObject::tr("No Access"); break;
    default: break;
    }
    return {QObject::tr("Access Status"), value};
}

// These numbers are not those of AddAccessStatusRow: 3 is "Control" here and "No Access" there, so
// a value must go to the function of its own kind.
QStringPair AddOpenModeRow(int32_t openMode) {
    QString value = QObject::tr("Unknown");
    switch (openMode) {
    case 2: value = QObject::tr("Read Only"); break;
    case 3: value = QObject::tr("Control"); break;
    case 4: value = QObject::tr("Exclusive"); break;
    default: break;
    }
    return {QObject::tr("Open Mode"), value};
}

// The table only shows: Tab goes on to the next part of the window, not from cell to cell.
CObjInfoView::CObjInfoView(QWidget* parent) : QTableWidget(parent) {
    setTabKeyNavigation(false);
}

CInfoRows CObjInfoView::GetRows() const {
    CInfoRows rows;
    for (int row = 0; row < rowCount(); ++row) {
        // item() gives null for a cell that was never set, as after a fill that ran out of memory;
        // such a cell is read as empty text.
        const QTableWidgetItem* label = item(row, 0);
        const QTableWidgetItem* value = item(row, 1);
        rows.append({label ? label->text() : QString(), value ? value->text() : QString()});
    }
    return rows;
}

void CObjInfoView::SlotSetGcObject(const CGcObjectPointer& object) {
    if (!object) {
        ZV_WARNING << "Null pointer";
        return;
    }
    // Qt does not support exceptions thrown out of a slot called through a signal, so they all end
    // here.
    try {
        QString error;
        // Starts true so that an object of none of the three kinds leaves the table as it is,
        // without a warning.
        bool shown = true;
        if (const CTLPointer tl = std::dynamic_pointer_cast<ITL>(object)) {
            shown = __ShowTLInfo(tl, error);
        } else if (const auto item = std::dynamic_pointer_cast<IInterface>(object)) {
            shown = __ShowInterfaceInfo(item, error);
        } else if (const auto device = std::dynamic_pointer_cast<IDevice>(object)) {
            shown = __ShowDeviceInfo(device, error);
        }
        if (!shown) {
            ZV_WARNING << error;
        }
    } catch (...) {
        ZV_WARNING << "Unknown exception";
    }
}

bool CObjInfoView::__ShowTLInfo(const CTLPointer& tl, QString& error) {
    const TL_MODULE_INFO info = tl->GetTLInfo();
    CInfoRows rows = {{tr("Vendor"), Text(info.Vendor)},
                      {tr("Model"), Text(info.Model)},
                      {tr("Version"), Text(info.Version)},
                      {tr("File Path"), Text(info.PathName)},
                      {tr("Display Name"), Text(info.DisplayName)}};
    if (const auto gev = std::dynamic_pointer_cast<CGevTL>(tl)) {
        AddGevTLInfoRows(rows, gev->GetGevTLInfo());
    }
    return __ShowInfo(rows, error);
}

bool CObjInfoView::__ShowInterfaceInfo(const std::shared_ptr<IInterface>& item, QString& error) {
    CInfoRows rows = {{tr("Display Name"), Text(item->GetInterfaceInfo().DisplayName)}};
    if (const auto gev = std::dynamic_pointer_cast<CGevInterface>(item)) {
        AddGevIfInfoRows(rows, gev->GetGevIfInfo());
    }
    return __ShowInfo(rows, error);
}

bool CObjInfoView::__ShowDeviceInfo(const std::shared_ptr<IDevice>& device, QString& error) {
    const DEVICE_MODULE_INFO info = device->GetDeviceInfo();
    CInfoRows rows = {{tr("Vender"), Text(info.Vendor)},
                      {tr("Model"), Text(info.Model)},
                      {tr("Display Name"), Text(info.DisplayName)}};
    // An open device shows the mode it is open in, a closed one the status in its info record. The
    // value 3 thus reads "Control" while open and "No Access" while closed.
    rows.append(device->IsOpen() ? AddOpenModeRow(device->GetAccessMode()) : AddAccessStatusRow(info.AccessStatus));
    if (const auto gev = std::dynamic_pointer_cast<CGevDevice>(device)) {
        AddGevDevInfoRows(rows, gev->GetGevDevInfo());
    }
    return __ShowInfo(rows, error);
}

void CObjInfoView::__SetHeaders() {
    if (QHeaderView* header = horizontalHeader()) {
        header->setVisible(false);
        header->setStretchLastSection(true);
    } else {
        ZV_WARNING << "Can not find horizontal header";
    }
    if (QHeaderView* header = verticalHeader()) {
        header->setVisible(false);
    } else {
        ZV_WARNING << "Can not get vertical header";
    }
}

// Replaces the table's contents. Callers give at least one row, so false means that memory ran out
// before the first row was complete.
bool CObjInfoView::__ShowInfo(const CInfoRows& rows, QString& error) {
    clearContents();
    __SetHeaders();
    // The size must be set before the loop, because setItem needs a cell that exists. A shorter
    // list also drops the surplus rows of the former object here.
    setRowCount(rows.size());
    setColumnCount(2);
    int filled = 0;
    try {
        for (int row = 0; row < rows.size(); ++row) {
            for (int column = 0; column < 2; ++column) {
                QTableWidgetItem* cell = new QTableWidgetItem(column == 0 ? rows[row].first : rows[row].second);
                cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
                // The table owns the cell from here on and deletes it when it is replaced or
                // cleared.
                setItem(row, column, cell);
            }
            // Counts complete rows only. If memory runs out in the fourth of seven rows, filled is
            // 3 and the method still returns true, with the first three rows readable.
            ++filled;
        }
    } catch (const std::bad_alloc&) {
        error = tr("Not enough momory");
        ZV_WARNING << error;
    }
    if (filled == 0) {
        return false;
    }
    // Fits the label column to its text; the value column takes the remaining width, as
    // __SetHeaders stretches the last section.
    resizeColumnToContents(0);
    return true;
}
