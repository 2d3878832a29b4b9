// The model a property tree view shows: the rows of the full feature tree whose visibility fits
// the chosen level, kept in step with the node changes the full tree reports.
#pragma once

#include <GenApi/GenApi.h>

#include <mutex>
#include <QStandardItemModel>
#include <map>
#include <vector>

#include "featurewindow/RootNodeEntry.h"

class CInternalTreeModel;

class CPropTreeModel : public QStandardItemModel {
    Q_OBJECT
public:
    CPropTreeModel(const std::vector<RootNodeEntry>& roots, bool readOnly, QObject* parent);
    ~CPropTreeModel() override;

    int GetVisibility() const { return m_Visibility; }
    // Another level rebuilds every row; the same level keeps them.
    void SetVisibility(int level);
    const std::map<QString, GenApi::EVisibility>* GetFeatureNameVisibilityMap() const;
    // The node a search text of the feature-name map stands for; null for an unknown text.
    GenApi::INode* GetNodeBySearchText(const QString& text) const;
    // The value item showing the node at the current level, or null.
    QStandardItem* GetValueItem(const GenApi::INode* node) const;
    void StartPolling();
    void StopPolling();
    bool IsPolling() const;
    void SetDeviceOffline(bool offline);
    bool IsDeviceOffline() const;
    CInternalTreeModel* GetInternalModel() const { return m_pInternalModel; }

public slots:
    void SlotProcessSelectedItem(const QModelIndex& index);
    void SlotUpdateTreeNodeInformation(const QStandardItem& sourceValueItem);

signals:
    void SigCurrentFeatureInformationChanged(const QString& info);

private:
    void __BuildModelTree();
    std::vector<std::pair<QStandardItem*, QStandardItem*>> __GetChildItemList(QStandardItem* parent, int level) const;
    bool __IsEmptyCategory(QStandardItem* nameItem, int level) const;
    void __CopyModel(int level, QStandardItem* source, QStandardItem* target);

    QStringList m_HeaderLabels;
    int m_Visibility = GenApi::Expert;
    CInternalTreeModel* m_pInternalModel = nullptr;
    const int m_NameColumn = 0;
    const int m_ValueColumn = 1;
    const int m_ColumnCount = 2;
    std::map<const QStandardItem*, QStandardItem*> m_CopyMap;
    mutable std::mutex m_OfflineMutex;
    bool m_DeviceOffline = false;
    std::map<const GenApi::INode*, QStandardItem*> m_NodeMap;
};
