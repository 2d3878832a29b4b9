// The tree of transport layers, interfaces and devices the client library knows, with each
// device's state (open, lost, address conflict), the selection and the folded rows kept across
// list updates and an animation on the transport layers while an update runs.
#pragma once

#include <QTreeWidget>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "devicewindow/GcObjectMetaTypes.h"

class IInterface;
class IDevice;
class QMovie;

class CObjTreeWnd : public QTreeWidget {
    Q_OBJECT
public:
    explicit CObjTreeWnd(QWidget* parent = nullptr);
    ~CObjTreeWnd() override;

    CGcObjectPointer GetCurrentGcObject() const { return *m_pCurrentObject; }
    QTreeWidgetItem* FindItem(const CGcObjectPointer& object) const;
    bool IsUpdateAnimationRunning() const;

signals:
    void SigObjSelected(const CGcObjectPointer& object);
    void SigOpenDevice();

public slots:
    void SlotStartUpdateList();
    void SlotUpdateGcObjectList(const std::vector<CTLPointer>& tls);
    void SlotUpdateGcObjectList();
    void SlotSetCurGcObject(const CGcObjectPointer& object);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // Return or Enter on an item does what a double-click on it does.
    void keyPressEvent(QKeyEvent* event) override;
    // A rebuild between the two presses of a double-click took the first press's item away:
    // the double-click opens the object that press hit, wherever the rebuild put its row.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private slots:
    void __SlotItemSelected(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void __SlotDoubleClickItem(QTreeWidgetItem* item, int column);
    void __SlotChangeUpdateFrame(int frame);

private:
    typedef std::shared_ptr<IInterface> CInterfacePointer;
    typedef std::shared_ptr<IDevice> CDevicePointer;

    bool __ConnectSignalsWithSlots(QString& error);
    // The rebuild keeps what the user folded: items are known by the texts of their path.
    static QString __PathOf(const QTreeWidgetItem* item);
    void __RememberCollapsedItems();
    void __RestoreCollapsedItems();
    void __SetSizeHint();
    void __ClearTree();
    void __AddEntry(const CGcObjectPointer& object, QTreeWidgetItem* item);
    bool __AddTLItem(const CTLPointer& tl, QString& error);
    bool __AddInterfaceItem(const CInterfacePointer& item, const QString& name, QTreeWidgetItem* parent, bool warn,
                            const QString& warning, QString& error);
    bool __AddDeviceItem(const CDevicePointer& device, const QString& name, QTreeWidgetItem* parent, bool conflict);
    bool __SelectGcObjectItem(const CGcObjectPointer& object, QString& error);
    std::vector<CInterfacePointer> __GetInterfacesWithOpenDevice(const std::vector<CInterfacePointer>& interfaces);

    std::unique_ptr<CGcObjectPointer> m_pCurrentObject;
    std::vector<CTLPointer> m_TLs;
    std::map<CGcObjectPointer, QTreeWidgetItem*, std::owner_less<CGcObjectPointer>> m_ObjectToItem;
    std::map<QTreeWidgetItem*, CGcObjectPointer> m_ItemToObject;
    std::set<QString> m_CollapsedPaths;
    bool m_RebuiltSincePress = false;
    std::weak_ptr<CGcObjectPointer::element_type> m_PressedObject;
    QMovie* m_pUpdateMovie = nullptr;
    const int m_nTextColumn = 0;
};
