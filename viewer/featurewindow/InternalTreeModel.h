// The full item model of one feature tree: a row for every shown node of the root categories,
// kept current by node callbacks, with the tree's polling thread.
#pragma once

#include <GenApi/GenApi.h>

#include <mutex>
#include <QStandardItemModel>
#include <QThread>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "featurewindow/NodeItemState.h"
#include "featurewindow/RegisterAgency.h"
#include "featurewindow/RootNodeEntry.h"

class CPollingThread;

class CInternalTreeModel : public QStandardItemModel {
    Q_OBJECT
public:
    CInternalTreeModel(const std::vector<RootNodeEntry>& roots, bool readOnly, QObject* parent);
    ~CInternalTreeModel() override;

    static int GetNodeFlag(GenApi::INode* node, bool readOnly);
    // Any thread: the node's row is brought up to date at once on the creator thread, else at
    // the next 500 ms flush.
    void OnNodeCallback(GenApi::INode* node);
    void StartPolling();
    void StopPolling();
    bool IsPolling() const;
    const std::map<QString, GenApi::EVisibility>* GetMapFeatureName2Visibility() const { return &m_FeatureNames; }
    // The node a search text of the feature-name map stands for; null for an unknown text.
    GenApi::INode* GetNodeBySearchText(const QString& text) const;

signals:
    void SigItemChanged(const QStandardItem& valueItem);

private slots:
    void __SlotUpdateNodeValue();

private:
    bool __BuildRootTree(const std::vector<RootNodeEntry>& roots, QString& errorText);
    bool __AddNode(GenApi::INode* node, const QString& title, QStandardItem* parent, QString& errorText);
    void __SetNodeItemData(GenApi::INode* node, const QString& title, QStandardItem* nameItem, QStandardItem* valueItem);
    bool __BuildCategoryTree(GenApi::ICategory* category, const QString& title, QStandardItem* parent,
                             QString& errorText);
    void __UpdateNodeItems(GenApi::INode* node, const NODE_ITEM_STATE& state);
    NODE_ITEM_STATE __ReadNodeState(GenApi::INode* node, const std::string& title);
    bool __IsShownFeature(GenApi::INode* node) const;

    // Every row of a node: a node that two categories list has two rows and both follow it.
    std::multimap<GenApi::INode*, QStandardItem*> m_NodeItems;
    std::mutex m_PendingMutex;  // a std::mutex: ThreadSanitizer sees it, it cannot see inside Qt
    std::map<GenApi::INode*, NODE_ITEM_STATE> m_PendingStates;
    CRegisterAgency m_Agency;
    std::map<QString, GenApi::EVisibility> m_FeatureNames;
    std::map<QString, GenApi::INode*> m_SearchTextNodes;
    const int m_NameColumn = 0;
    const int m_ValueColumn = 1;
    CPollingThread* m_pPollingThread = nullptr;
    QThread* m_pCreatorThread;
    std::set<std::string> m_HiddenNames;
    bool m_ReadOnly;
};
