// The tab widget of the property window; it tells which property tree view became current.
#pragma once

#include <QPointer>
#include <QTabWidget>

class CPropTreeView;

class CPropTreeViewTab : public QTabWidget {
    Q_OBJECT
public:
    explicit CPropTreeViewTab(QWidget* parent = nullptr);
    CPropTreeView* GetCurrentView() const { return m_pCurrentView.data(); }

signals:
    void SigCurrentPropTreeViewChanged(CPropTreeView* previous, CPropTreeView* current);

private slots:
    void __SlotProcessCurrentPageChanged(int index);

private:
    // Guarded: a view destroyed while it is a page is never reached again.
    QPointer<CPropTreeView> m_pCurrentView;
};
