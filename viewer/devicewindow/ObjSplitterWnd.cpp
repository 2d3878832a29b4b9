/*
 * Builds a splitter from a tree and an information view and wires both to the splitter's own
 * signals. Signals raised on the splitter go down to the tree, while the tree's selection and open
 * signals come back up through it. A constructor returns no result, so a failing step records a
 * flag and a text in MainSpace instead.
 */
#include "devicewindow/ObjSplitterWnd.h"

#include <new>

#include "devicewindow/DeviceInfoWnd.h"
#include "devicewindow/DeviceTreeWnd.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

CObjSplitterWnd::CObjSplitterWnd(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
    m_pTreeWnd = new (std::nothrow) CObjTreeWnd(this);
    m_pInfoView = new (std::nothrow) CObjInfoView(this);
    if (!m_pTreeWnd || !m_pInfoView) {
        MainSpace::SetConstructSuccess(false);
        MainSpace::SetConstructErrorText(tr("Not enough memory"));
        return;
    }
    // The child constructors report through the same shared state. The text is read before the
    // reset and set again after it, so the reason recorded first is the one kept.
    if (!MainSpace::IsConstructSuccess()) {
        const QString text = MainSpace::GetConstructErrorText();
        MainSpace::ResetConstructError();
        MainSpace::SetConstructSuccess(false);
        MainSpace::SetConstructErrorText(text);
        return;
    }
    addWidget(m_pTreeWnd);
    addWidget(m_pInfoView);
    // The indices follow the order of the addWidget calls above; swapping those calls would give
    // the larger factor to the information view.
    setStretchFactor(m_nFirstIndex, m_nFirstStretch);
    setStretchFactor(m_nSecondIndex, m_nSecondStretch);
    if (!__ConnectSignalsWithSlots()) {
        ZV_WARNING << "Failed to connect signals and slots";
        MainSpace::SetConstructSuccess(false);
        MainSpace::SetConstructErrorText(tr("Failed to create device list window"));
    }
}

// The casts pick one overload of each signal and slot. The chain stops at the first failed
// connection, leaving the earlier ones in place. A selection made in the tree also comes back to
// it, because SigObjSelected raises SigGcObjSelected, which is connected to SlotSetCurGcObject.
bool CObjSplitterWnd::__ConnectSignalsWithSlots() {
    typedef void (CObjSplitterWnd::*ListSignal)(const std::vector<CTLPointer>&);
    typedef void (CObjTreeWnd::*ListSlot)(const std::vector<CTLPointer>&);
    typedef void (CObjSplitterWnd::*PlainSignal)();
    typedef void (CObjTreeWnd::*PlainSlot)();
    return connect(this, static_cast<ListSignal>(&CObjSplitterWnd::SigUpdateGcObjList), m_pTreeWnd,
                   static_cast<ListSlot>(&CObjTreeWnd::SlotUpdateGcObjectList)) &&
           connect(this, static_cast<PlainSignal>(&CObjSplitterWnd::SigUpdateGcObjList), m_pTreeWnd,
                   static_cast<PlainSlot>(&CObjTreeWnd::SlotUpdateGcObjectList)) &&
           connect(this, &CObjSplitterWnd::SigGcObjSelected, m_pTreeWnd, &CObjTreeWnd::SlotSetCurGcObject) &&
           connect(this, &CObjSplitterWnd::SigStartUpdateList, m_pTreeWnd, &CObjTreeWnd::SlotStartUpdateList) &&
           connect(m_pTreeWnd, &CObjTreeWnd::SigObjSelected, this, &CObjSplitterWnd::SigGcObjSelected) &&
           connect(m_pTreeWnd, &CObjTreeWnd::SigOpenDevice, this, &CObjSplitterWnd::SigOpenDevice) &&
           connect(m_pTreeWnd, &CObjTreeWnd::SigObjSelected, m_pInfoView, &CObjInfoView::SlotSetGcObject);
}
