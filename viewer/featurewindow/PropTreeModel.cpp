/*
 * Keeps a filtered copy of the rows held by CInternalTreeModel. A rebuild clones the rows that fit
 * the level and enters each value copy in two maps, one keyed by the source item and one by the
 * node. A change reported by the internal model is carried to its copy through the first map
 * without a rebuild; lookups by node use the second. Each rebuild deletes the copies, so item
 * pointers taken from this model last only until the next change of level.
 */
#include "featurewindow/PropTreeModel.h"

#include <mutex>
#include <new>

#include "featurecontrols/FeatureWidget.h"
#include "featurewindow/InternalTreeModel.h"
#include "featurewindow/NodeItemState.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

CPropTreeModel::CPropTreeModel(const std::vector<RootNodeEntry>& roots, bool readOnly, QObject* parent)
    : QStandardItemModel(parent), m_HeaderLabels{tr("Name"), tr("Value")} {
    m_pInternalModel = new (std::nothrow) CInternalTreeModel(roots, readOnly, this);
    if (m_pInternalModel == nullptr) {
        ZV_WARNING << "Not enough memory";
        FailConstruction(tr("Failed to create feature list"));
        return;
    }
    // The internal model's constructor reports trouble through MainSpace. That error is logged and
    // reset before FailConstruction() is called with the text for this model.
    if (!MainSpace::IsConstructSuccess()) {
        ZV_WARNING << MainSpace::GetConstructErrorText();
        MainSpace::ResetConstructError();
        FailConstruction(tr("Failed to create feature list"));
        return;
    }
    // Connected before the rows are built: a report that comes early finds no copy and is ignored,
    // and none is missed once the copies exist.
    if (!connect(m_pInternalModel, &CInternalTreeModel::SigItemChanged, this,
                 &CPropTreeModel::SlotUpdateTreeNodeInformation)) {
        ZV_WARNING << "Failed to connect signals and slots";
        FailConstruction(tr("Failed to create feature list"));
        return;
    }
    __BuildModelTree();
}

CPropTreeModel::~CPropTreeModel() = default;

void CPropTreeModel::SetVisibility(int level) {
    if (level != m_Visibility) {
        m_Visibility = level;
        __BuildModelTree();
    }
}

const std::map<QString, GenApi::EVisibility>* CPropTreeModel::GetFeatureNameVisibilityMap() const {
    return m_pInternalModel == nullptr ? nullptr : m_pInternalModel->GetMapFeatureName2Visibility();
}

GenApi::INode* CPropTreeModel::GetNodeBySearchText(const QString& text) const {
    return m_pInternalModel == nullptr ? nullptr : m_pInternalModel->GetNodeBySearchText(text);
}

QStandardItem* CPropTreeModel::GetValueItem(const GenApi::INode* node) const {
    const auto found = m_NodeMap.find(node);
    return found == m_NodeMap.end() ? nullptr : found->second;
}

// Does nothing while the device is offline. SetDeviceOffline(false) lifts that bar but starts
// nothing itself, so polling needs another call here.
void CPropTreeModel::StartPolling() {
    if (!IsDeviceOffline() && m_pInternalModel != nullptr) {
        m_pInternalModel->StartPolling();
    }
}

void CPropTreeModel::StopPolling() {
    if (m_pInternalModel != nullptr) {
        m_pInternalModel->StopPolling();
    }
}

bool CPropTreeModel::IsPolling() const {
    return m_pInternalModel != nullptr && m_pInternalModel->IsPolling();
}

void CPropTreeModel::SetDeviceOffline(bool offline) {
    bool nowOffline = false;
    {
        // The lock covers only the flag and is released before StopPolling(). The mutex is not
        // recursive, so a call to IsDeviceOffline() made while it was held on the same thread
        // would block.
        std::lock_guard<std::mutex> lock(m_OfflineMutex);
        m_DeviceOffline = offline;
        nowOffline = m_DeviceOffline;
    }
    if (nowOffline) {
        StopPolling();
    }
}

bool CPropTreeModel::IsDeviceOffline() const {
    std::lock_guard<std::mutex> lock(m_OfflineMutex);
    return m_DeviceOffline;
}

void CPropTreeModel::__BuildModelTree() {
    // clear() deletes the items, so both maps must be emptied with it or they would point to
    // deleted copies. It drops the header labels too, which is why they are set again.
    clear();
    m_NodeMap.clear();
    m_CopyMap.clear();
    setHorizontalHeaderLabels(m_HeaderLabels);
    QStandardItem* sourceRoot = m_pInternalModel == nullptr ? nullptr : m_pInternalModel->invisibleRootItem();
    QStandardItem* targetRoot = invisibleRootItem();
    if (sourceRoot == nullptr || targetRoot == nullptr) {
        ZV_WARNING << "Null pointer(failed to get root node)";
        return;
    }
    __CopyModel(m_Visibility, sourceRoot, targetRoot);
}

std::vector<std::pair<QStandardItem*, QStandardItem*>> CPropTreeModel::__GetChildItemList(QStandardItem* parent,
                                                                                         int level) const {
    std::vector<std::pair<QStandardItem*, QStandardItem*>> taken;
    for (int row = 0; row < parent->rowCount(); ++row) {
        QStandardItem* nameItem = parent->child(row, m_NameColumn);
        if (nameItem == nullptr) {
            ZV_WARNING << "Null pointer";
            continue;
        }
        // Lower numbers are shown to more users: with Beginner 0, Expert 1 and Guru 2, level 1
        // takes the first two. An item without the role reads as 0 and passes. The value item of a
        // taken row may be null, which __CopyModel checks.
        if (nameItem->data(NodeVisibilityRole).toInt() <= level && !__IsEmptyCategory(nameItem, level)) {
            taken.emplace_back(nameItem, parent->child(row, m_ValueColumn));
        }
    }
    return taken;
}

// A category none of whose features the level shows would stand in the tree as an empty row.
bool CPropTreeModel::__IsEmptyCategory(QStandardItem* nameItem, int level) const {
    // This method and __GetChildItemList call each other down the tree, so a category that holds
    // nothing but empty categories counts as empty as well.
    return nameItem->data(IsCategoryRole).toBool() && __GetChildItemList(nameItem, level).empty();
}

void CPropTreeModel::__CopyModel(int level, QStandardItem* source, QStandardItem* target) {
    const auto pairs = __GetChildItemList(source, level);
    target->setRowCount(static_cast<int>(pairs.size()));
    target->setColumnCount(m_ColumnCount);
    // Rows are numbered anew after filtering: source row 5 may become row 3 here. Later changes
    // are therefore matched through m_CopyMap, not by row number.
    for (int row = 0; row < static_cast<int>(pairs.size()); ++row) {
        QStandardItem* sourceName = pairs[row].first;
        QStandardItem* sourceValue = pairs[row].second;
        if (sourceName == nullptr || sourceValue == nullptr) {
            ZV_WARNING << "Null pointer";
            continue;
        }
        // A clone brings the item's data and flags but no children; those that fit the level are
        // added by the recursion below. setChild() gives the copy to the target item.
        target->setChild(row, m_NameColumn, sourceName->clone());
        target->setChild(row, m_ValueColumn, sourceValue->clone());
        QStandardItem* nameCopy = target->child(row, m_NameColumn);
        QStandardItem* valueCopy = target->child(row, m_ValueColumn);
        if (nameCopy == nullptr || valueCopy == nullptr) {
            ZV_WARNING << "Null pointer";
            continue;
        }
        // emplace keeps the first entry, so a node that stands in several rows is found at the one
        // copied first. Its other copies still get their updates, because m_CopyMap is keyed by
        // source item.
        if (GenApi::INode* node = NodeFromVariant(valueCopy->data(NodePointerRole))) {
            m_NodeMap.emplace(node, valueCopy);
        }
        if (!m_CopyMap.emplace(sourceValue, valueCopy).second) {
            ZV_WARNING << QString("Failed to insert item %1 to map").arg(valueCopy->data(NodeNameRole).toString());
        }
        // Child rows hang under the name item, so the descent goes from name item to name item in
        // both trees.
        __CopyModel(level, sourceName, nameCopy);
    }
}

void CPropTreeModel::SlotUpdateTreeNodeInformation(const QStandardItem& sourceValueItem) {
    const auto found = m_CopyMap.find(&sourceValueItem);
    // A row hidden at the present level has no copy, so a report about it ends here. The next
    // rebuild clones the source item as it is then.
    if (found == m_CopyMap.end()) {
        return;
    }
    QStandardItem* target = found->second;
    if (target == nullptr) {
        ZV_WARNING << "Null pointer";
        return;
    }
    NODE_ITEM_STATE state;
    state.Flags = static_cast<int>(sourceValueItem.flags());
    state.ValueText = sourceValueItem.text();
    state.InfoText = sourceValueItem.data(NodeInfoRole).toString();
    state.ErrorText = sourceValueItem.data(NodeErrorRole).toString();
    QStandardItem* parentItem = target->parent();
    // parent() is null for a top-level item, so changes are applied only below the roots. There
    // the name and value items are looked up together, as ApplyNodeItemState() takes both.
    if (parentItem == nullptr) {
        return;
    }
    QStandardItem* nameItem = parentItem->child(target->row(), m_NameColumn);
    QStandardItem* valueItem = parentItem->child(target->row(), m_ValueColumn);
    if (nameItem != nullptr && valueItem != nullptr) {
        ApplyNodeItemState(nameItem, valueItem, state);
    }
}

// An invalid index clears the text. A cell marked as a category tells its own text from the name
// column and emits nothing from the value column, so the text shown before stays. Any other row
// takes its text from the value item, whichever of its cells was chosen.
void CPropTreeModel::SlotProcessSelectedItem(const QModelIndex& index) {
    QStandardItem* item = itemFromIndex(index);
    if (item == nullptr) {
        emit SigCurrentFeatureInformationChanged(QString());
        return;
    }
    if (index.data(IsCategoryRole).toBool()) {
        if (index.column() == m_NameColumn) {
            emit SigCurrentFeatureInformationChanged(item->data(NodeInfoRole).toString());
        }
        return;
    }
    QStandardItem* parentItem = item->parent();
    QStandardItem* valueItem = parentItem == nullptr ? nullptr : parentItem->child(item->row(), m_ValueColumn);
    emit SigCurrentFeatureInformationChanged(valueItem == nullptr ? QString() : valueItem->data(NodeInfoRole).toString());
}
