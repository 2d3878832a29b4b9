// The read-only table of the selected object's information under the device tree.
#pragma once

#include <QTableWidget>
#include <utility>
#include <vector>

#include "ZvObjectBase.h"

namespace GenICam {
namespace Client {
class CInterface;
class CDevice;
}  // namespace Client
}  // namespace GenICam

class CZvObjInfoWnd : public QTableWidget {
    Q_OBJECT
public:
    explicit CZvObjInfoWnd(QWidget* parent);

public slots:
    void SlotSetCurObject(const CZvObjectBase* object);

private:
    using ROWS = std::vector<std::pair<QString, QString>>;
    void __ShowSystem();
    bool __ShowInterface(GenICam::Client::CInterface* adapter, QString& error);
    bool __ShowDevice(const GenICam::Client::CDevice* device, QString& error);
    bool __ShowInfo(const ROWS& rows, QString& error);
    void __ClearItems();
    void __SetHeaders();
};
