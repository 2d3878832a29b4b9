// The read-only two-column table under the device tree: what the client library knows about the
// selected transport layer, interface or device.
#pragma once

#include <QPair>
#include <QString>
#include <QTableWidget>
#include <QVector>

#include "devicewindow/GcObjectMetaTypes.h"

class IInterface;
class IDevice;
class GEV_TL_INFO;
class GEV_IF_INFO;
class GEV_DEV_INFO;

typedef QPair<QString, QString> QStringPair;
typedef QVector<QStringPair> CInfoRows;

// Row builders, shared by the view and its tests.
void AddGevTLInfoRows(CInfoRows& rows, const GEV_TL_INFO& info);
void AddGevIfInfoRows(CInfoRows& rows, const GEV_IF_INFO& info);
void AddGevDevInfoRows(CInfoRows& rows, const GEV_DEV_INFO& info);
QStringPair AddAccessStatusRow(int32_t accessStatus);
QStringPair AddOpenModeRow(int32_t openMode);

class CObjInfoView : public QTableWidget {
    Q_OBJECT
public:
    explicit CObjInfoView(QWidget* parent = nullptr);

    // The rows shown now, label and value.
    CInfoRows GetRows() const;

public slots:
    void SlotSetGcObject(const CGcObjectPointer& object);

private:
    bool __ShowInfo(const CInfoRows& rows, QString& error);
    void __SetHeaders();
    bool __ShowTLInfo(const CTLPointer& tl, QString& error);
    bool __ShowInterfaceInfo(const std::shared_ptr<IInterface>& item, QString& error);
    bool __ShowDeviceInfo(const std::shared_ptr<IDevice>& device, QString& error);
};
