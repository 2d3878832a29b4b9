// The device dock's content: the device tree above its information view, relaying their signals
// to and from the main window.
#pragma once

#include <QSplitter>

#include "devicewindow/GcObjectMetaTypes.h"

class CObjTreeWnd;
class CObjInfoView;

class CObjSplitterWnd : public QSplitter {
    Q_OBJECT
public:
    CObjSplitterWnd(Qt::Orientation orientation, QWidget* parent = nullptr);

    CObjTreeWnd* GetTree() const { return m_pTreeWnd; }
    CObjInfoView* GetInfoView() const { return m_pInfoView; }

signals:
    void SigGcObjSelected(const CGcObjectPointer& object);
    void SigOpenDevice();
    void SigUpdateGcObjList(const std::vector<CTLPointer>& tls);
    void SigUpdateGcObjList();
    void SigStartUpdateList();

private:
    bool __ConnectSignalsWithSlots();

    CObjTreeWnd* m_pTreeWnd = nullptr;
    CObjInfoView* m_pInfoView = nullptr;
    const int m_nFirstIndex = 0;
    const int m_nSecondIndex = 1;
    const int m_nFirstStretch = 2;
    const int m_nSecondStretch = 1;
};
