// The left pane: the device tree over the object information table.
#pragma once

#include <QSplitter>

#include "ZvObjectBase.h"

#include "DeviceManager.h"

class CDeviceTreeWnd;
class CZvObjInfoWnd;

class CDeviceInfoWnd : public QSplitter {
    Q_OBJECT
public:
    explicit CDeviceInfoWnd(QWidget* parent);
    CDeviceTreeWnd* Tree() const { return m_tree; }
    CZvObjInfoWnd* InfoTable() const { return m_info; }

signals:
    // Carries null when the tree's current item has no object behind it.
    void SigZvObjSelected(const CZvObjectBase* object);
    void SigUpdateZvObjList(GenICam::Client::CDeviceManager* manager);
    // Goes to the tree, which collapses its root and starts the progress movie; SigUpdateZvObjList
    // stops it again.
    void SigStartUpdateList();

public slots:
    // Switches the information table alone; the tree keeps its state.
    void SlotUpdateUI(bool enable);

private:
    bool __ConnectSignalsAndSlots();

    CDeviceTreeWnd* m_tree = nullptr;
    CZvObjInfoWnd* m_info = nullptr;
};
