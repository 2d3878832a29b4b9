// The tree System -> adapters -> cameras, rebuilt after every update.
#pragma once

#include <QMap>
#include <QTreeWidget>

#include "ZvObjectBase.h"

#include "DeviceManager.h"

class QMovie;

class CDeviceTreeWnd : public QTreeWidget {
    Q_OBJECT
public:
    explicit CDeviceTreeWnd(QWidget* parent);
    QTreeWidgetItem* ItemOf(const CZvObjectBase* object) const { return m_objectItems.value(object, nullptr); }

signals:
    void SigCurItemSelected(const CZvObjectBase* object);

public slots:
    void SlotUpdateDeviceList(GenICam::Client::CDeviceManager* manager);
    void SlotStartUpdateDev();
    bool InitTreeWnd();

private slots:
    void __SlotTreeItemSelected(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void __SlotChangeUpdateImg(int frame);

private:
    bool __BuildTree(GenICam::Client::CDeviceManager* manager);
    bool __BuildInterfaceTree(QTreeWidgetItem* system, GenICam::Client::CInterface* adapter);
    QTreeWidgetItem* __AddItem(QTreeWidgetItem* parent, const QString& text, const QString& icon,
                               const CZvObjectBase* object);
    void __SetSizeHint();

    QMovie* m_movie = nullptr;
    QMap<QTreeWidgetItem*, const CZvObjectBase*> m_itemObjects;
    QMap<const CZvObjectBase*, QTreeWidgetItem*> m_objectItems;
    static QString __KeyOf(const CZvObjectBase* object);

    // The last selection: its pointer, and what it was, since a replaced object's address may
    // come back as another camera's.
    const CZvObjectBase* m_lastSelected = nullptr;
    QString m_lastSelectedKey;
};
