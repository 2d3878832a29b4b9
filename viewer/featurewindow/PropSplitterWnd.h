// The content of the "Features" dock: the control pane, the tabs with the property tree views of
// the selected device, and the information pane of the current feature.
#pragma once

#include <GenApi/GenApi.h>

#include <QSplitter>
#include <vector>

class CPropCtrlWnd;
class CPropInfoWnd;
class CPropTreeView;
class CPropTreeViewTab;

class CPropSplitterWnd : public QSplitter {
    Q_OBJECT
public:
    explicit CPropSplitterWnd(QWidget* parent = nullptr);
    CPropCtrlWnd* GetCtrlWnd() const { return m_pCtrlWnd; }
    CPropInfoWnd* GetInfoWnd() const { return m_pInfoWnd; }
    CPropTreeViewTab* GetTabWidget() const { return m_pTabWidget; }

signals:
    void SigCloseTreeViewEditor();

public slots:
    void SlotUpdatePropTreeView(const std::vector<CPropTreeView*>& views);
    void SlotUpdatePropTreeViewConnection(CPropTreeView* previous, CPropTreeView* current);
    void SlotStartDevPollingAttribute(CPropTreeView* view, bool on);

private:
    bool __ConnectView(CPropTreeView* view);
    void __DisconnectView(CPropTreeView* view);
    void __DetachAllViews();
    void __ShowInPanes(CPropTreeView* view);

    CPropCtrlWnd* m_pCtrlWnd = nullptr;
    CPropInfoWnd* m_pInfoWnd = nullptr;
    CPropTreeViewTab* m_pTabWidget = nullptr;
};
