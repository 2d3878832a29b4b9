// One tab of the property window: the tree of a device's or stream's features with their
// editors, command buttons, write-failure tool tip, search, levels and polling switch.
#pragma once

#include <GenApi/GenApi.h>

#include <QSet>
#include <QTreeView>
#include <map>
#include <vector>

#include "featurecontrols/FeatureWidget.h"
#include "featurewindow/RootNodeEntry.h"
#include "featurewindow/ToolTip.h"

class CPropTreeModel;
class CPropTreeDelegate;
class QStandardItem;

class CPropTreeView : public QTreeView {
    Q_OBJECT
public:
    CPropTreeView(std::vector<RootNodeEntry> roots, bool readOnly, QWidget* parent = nullptr);
    ~CPropTreeView() override;

    bool IsPollingChecked() const { return m_PollingChecked; }
    bool IsOpened() const { return m_Opened; }
    void PausePolling();
    void ResumePolling();
    void AnnounceCurrentIndex();
    const std::map<QString, GenApi::EVisibility>* GetFeatureNameVisibilityMap() const;
    CPropTreeModel* GetPropTreeModel() const { return m_pModel; }
    const CToolTip& GetToolTip() const { return m_ToolTip; }

public slots:
    void SlotUnfoldTree();
    void SlotFoldTree();
    void SlotSetVisibility(GenApi::EVisibility level);
    void SlotSearchTreeNodeByName(const QString& text);
    void SlotCloseCurrentEditor();
    void SlotProcessStartPollingCheckFunction(bool on);
    void SlotProcessDelegateWriteFailed(const GenApi::INode* node, const QString& text, const QModelIndex& index);
    void SlotProcessDelegateWriteFailed(const GenApi::INode* node, const QString& text);
    void SlotProcessDelegateWriteSuccess(const GenApi::INode* node);
    void SlotProcessDeviceOffline(const std::vector<CPropTreeView*>& views);

protected slots:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

protected:
    using QTreeView::edit;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

signals:
    void SigCurrentFeatureInformationChanged(const QString& info);
    void SigNewModelIndexSeleted(const QModelIndex& index);
    void SigFilterCommand(CFeatureInfo& info);
    // What a producer told with a successful write (a packet size above the adapter's MTU);
    // empty after a successful write that told nothing.
    void SigWriteHint(const QString& text);
    void SigEditorRefused(const QString& text);

private slots:
    void __SlotProcessExpanded(const QModelIndex& index);

private:
    bool __Connect();
    void __ReportWriteHint();
    QModelIndex __ValueCell(const QModelIndex& index) const;
    void __CommitAndCloseEditor(const QModelIndex& index);
    void __OpenCommandPersistanceEditors(QStandardItem* parent);
    void __OpenCommandPersistanceEditor(QStandardItem* valueItem);
    void __CloseCommandPersistanceEditors();
    void __MarkOpened();
    // The names from the top down to the row: one category in one root, whatever the level shows.
    QString __CategoryPath(const QModelIndex& index) const;
    // Each category shown now, open or not, goes into the set or out of it.
    void __NoteOpenCategories(const QModelIndex& parent);
    void __ReopenCategories(const QModelIndex& parent);
    void __SelectRow(const QModelIndex& index);
    bool __FocusCurrentEditor();

    CPropTreeModel* m_pModel = nullptr;
    CPropTreeDelegate* m_pDelegate = nullptr;
    const int m_NameColumn = 0;
    const int m_ValueColumn = 1;
    CToolTip m_ToolTip;
    bool m_Opened = false;
    bool m_PollingChecked = true;
    std::vector<QStandardItem*> m_CommandEditorItems;
    // What the user left open, also categories the level shows no longer, for when it shows them again.
    QSet<QString> m_OpenCategories;
};

Q_DECLARE_METATYPE(std::vector<CPropTreeView*>)
