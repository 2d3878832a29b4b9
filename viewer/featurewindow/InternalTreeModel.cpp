/*
 * Builds a two-column tree of names and values from GenApi root nodes and keeps the value cells
 * current. The constructor builds the rows, registers the node callbacks, starts a 500 ms timer
 * and finally the polling thread. A callback reads the node's state on the thread it arrives on.
 * On the model's own thread the state goes straight into the items; from other threads it waits in
 * m_PendingStates, guarded by m_PendingMutex, until the timer applies it. Items are thus changed
 * only on the thread that created the model.
 */
#include "featurewindow/InternalTreeModel.h"

#include <mutex>
#include <QTimer>

#include "featurecontrols/FeatureWidget.h"
#include "featurewindow/GenApiNodeReader.h"
#include "featurewindow/NodeInfo.h"
#include "featurewindow/PollingThread.h"
#include "mainwindow/AppSettingManager.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

namespace {

int Language() {
    return CAppSettingManager::GetStartupSettings().Language;
}

}  // namespace

CInternalTreeModel::CInternalTreeModel(const std::vector<RootNodeEntry>& roots, bool readOnly, QObject* parent)
    : QStandardItemModel(parent), m_Agency(roots, this), m_pCreatorThread(QThread::currentThread()),
      m_ReadOnly(readOnly) {
    RegisterNodeMetaType();
    // Must be set before __BuildRootTree, which consults the hidden names through
    // __IsShownFeature.
    if (!MainSpace::IsShowChunkFeatures()) {
        m_HiddenNames = {"ChunkFrameInterval", "ChunkFrameID"};
    }
    std::vector<GenApi::INodeMap*> nodeMaps;
    for (const RootNodeEntry& root : roots) {
        if (root.pNode == nullptr) {
            ZV_WARNING << "Null GenApi::INode pointer";
        } else if (GenApi::INodeMap* nodeMap = root.pNode->GetNodeMap()) {
            nodeMaps.push_back(nodeMap);
        } else {
            ZV_WARNING << "Null GenApi::INodeMap pointer";
        }
    }
    QString errorText;
    // Callbacks are registered only once the tree stands, so a callback finds the rows it has to
    // update.
    bool built = __BuildRootTree(roots, errorText) && m_Agency.RegisterAllNodeCallback(errorText);
    if (built) {
        auto* timer = new QTimer(this);
        built = connect(timer, SIGNAL(timeout()), this, SLOT(__SlotUpdateNodeValue()));
        if (built) {
            // States left by other threads are applied at this beat, so such a change can take
            // about half a second to appear.
            timer->start(500);
        } else {
            errorText = "Failed to connect signals and slots";
        }
    }
    if (!built) {
        ZV_WARNING << errorText;
        FailConstruction(tr("Failed to create feature list window"));
        // Leaves without creating the polling thread; the polling methods and the destructor
        // therefore test the pointer for null.
        return;
    }
    m_pPollingThread = new CPollingThread(nodeMaps, this);
    m_pPollingThread->start(QThread::InheritPriority);
}

// The order matters. Callbacks are removed first, so that no node calls into a model being
// destroyed. Then the thread is told to stop and waited for, because it must have ended before the
// model's members and the QThread object go away.
CInternalTreeModel::~CInternalTreeModel() {
    m_Agency.DeregisterAllNodeCallback();
    if (m_pPollingThread != nullptr) {
        m_pPollingThread->StopTimer();
        m_pPollingThread->SetStopEvent();
        m_pPollingThread->wait();
    }
}

int CInternalTreeModel::GetNodeFlag(GenApi::INode* node, bool readOnly) {
    const int readable = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const int editable = readable | Qt::ItemIsEditable;
    try {
        const GenApi::EInterfaceType kind = node->GetPrincipalInterfaceType();
        // A read-only view still lets integer and enumeration selectors be edited, since they
        // choose which of several values the dependent features show. The access mode is not
        // consulted in this branch.
        if (readOnly) {
            auto* selector = dynamic_cast<GenApi::ISelector*>(node);
            const bool selectorKind = kind == GenApi::intfIInteger || kind == GenApi::intfIEnumeration;
            return selectorKind && selector != nullptr && selector->IsSelector() ? editable : readable;
        }
        const GenApi::EAccessMode access = node->GetAccessMode();
        // Write-only nodes count as editable although their value cell stays empty; registers
        // never do.
        return (access == GenApi::WO || access == GenApi::RW) && kind != GenApi::intfIRegister ? editable : readable;
    } catch (const std::exception& e) {
        ZV_WARNING << e.what();
        return readable;
    }
}

// Gathers what a row shows into a plain value, so that the state can be handed to another thread
// and applied there without touching GenApi again.
NODE_ITEM_STATE CInternalTreeModel::__ReadNodeState(GenApi::INode* node, const std::string& title) {
    NODE_ITEM_STATE state;
    state.Flags = GetNodeFlag(node, m_ReadOnly);
    state.ValueText = CGenApiNodeReader().GetValueString(node, state.ErrorText);
    state.InfoText = CNodeInfo(node).Resolve(title);
    return state;
}

void CInternalTreeModel::OnNodeCallback(GenApi::INode* node) {
    if (node == nullptr) {
        return;
    }
    // GenApi is read here, on the calling thread, never under the mutex.
    const NODE_ITEM_STATE state = __ReadNodeState(node, std::string());
    // Items may be changed directly only on the model's own thread.
    if (QThread::currentThread() == m_pCreatorThread) {
        {
            std::lock_guard<std::mutex> lock(m_PendingMutex);
            // Drops an older state left by another thread; the next timer tick would otherwise put
            // it over the newer one applied below. The lock ends with this block, so the slots of
            // SigItemChanged run without it.
            m_PendingStates.erase(node);
        }
        __UpdateNodeItems(node, state);
        return;
    }
    std::lock_guard<std::mutex> lock(m_PendingMutex);
    // A later state replaces an earlier one, so ten changes between two ticks lead to one update
    // with the last value.
    m_PendingStates[node] = state;
}

void CInternalTreeModel::__SlotUpdateNodeValue() {
    std::map<GenApi::INode*, NODE_ITEM_STATE> pending;
    {
        std::lock_guard<std::mutex> lock(m_PendingMutex);
        // Swapping empties the shared map in one short step. The items are then updated without
        // the lock, and callbacks on other threads need not wait for the view.
        pending.swap(m_PendingStates);
    }
    for (const auto& entry : pending) {
        __UpdateNodeItems(entry.first, entry.second);
    }
}

void CInternalTreeModel::__UpdateNodeItems(GenApi::INode* node, const NODE_ITEM_STATE& state) {
    // A feature listed in several categories has a row in each, and every one has to be refreshed.
    const auto rows = m_NodeItems.equal_range(node);
    for (auto row = rows.first; row != rows.second; ++row) {
        // QStandardItem::parent() returns null for items directly below the invisible root, so
        // top-level rows are passed over.
        QStandardItem* parentItem = row->second->parent();
        if (parentItem == nullptr) {
            continue;
        }
        QStandardItem* nameItem = parentItem->child(row->second->row(), m_NameColumn);
        QStandardItem* valueItem = parentItem->child(row->second->row(), m_ValueColumn);
        if (nameItem != nullptr && valueItem != nullptr) {
            ApplyNodeItemState(nameItem, valueItem, state);
            emit SigItemChanged(*valueItem);
        }
    }
}

void CInternalTreeModel::StartPolling() {
    if (m_pPollingThread != nullptr) {
        m_pPollingThread->StartTimer();
    }
}

void CInternalTreeModel::StopPolling() {
    if (m_pPollingThread != nullptr) {
        m_pPollingThread->StopTimer();
    }
}

bool CInternalTreeModel::IsPolling() const {
    return m_pPollingThread != nullptr && m_pPollingThread->IsTimerRunning();
}

// Needs exactly the text that __SetNodeItemData built, including the combined form used for
// language 1; an unknown text gives null.
GenApi::INode* CInternalTreeModel::GetNodeBySearchText(const QString& text) const {
    const auto found = m_SearchTextNodes.find(text);
    return found == m_SearchTextNodes.end() ? nullptr : found->second;
}

bool CInternalTreeModel::__BuildRootTree(const std::vector<RootNodeEntry>& roots, QString& errorText) {
    // Stays false when `roots` is empty or holds nothing but null nodes, so a tree without content
    // counts as a failure.
    bool result = false;
    try {
        // Emptied before clear(), which deletes the items these entries point to.
        m_NodeItems.clear();
        clear();
        QStandardItem* rootItem = invisibleRootItem();
        if (rootItem == nullptr) {
            ZV_WARNING << "Failed to get root node";
        } else if (roots.empty()) {
            ZV_WARNING << "Can not find GenApi::INode elements";
        } else {
            for (const RootNodeEntry& root : roots) {
                if (root.pNode == nullptr) {
                    ZV_WARNING << "Null GenApi::ICategory pointer";
                    continue;
                }
                result = __AddNode(root.pNode, QString::fromStdString(root.Title), rootItem, errorText);
                if (!result) {
                    break;
                }
            }
        }
        if (!result) {
            // Replaces the detailed text from __AddNode, which has already been logged there.
            errorText = tr("Failed to create feature window");
        }
    } catch (...) {
        errorText = tr("Unknown exception");
        ZV_WARNING << errorText;
    }
    return result;
}

// Adds one row below `parent` and, for a category, its whole subtree: __BuildCategoryTree calls
// back into this method for each shown child.
bool CInternalTreeModel::__AddNode(GenApi::INode* node, const QString& title, QStandardItem* parent,
                                   QString& errorText) {
    try {
        auto* nameItem = new QStandardItem;
        auto* valueItem = new QStandardItem;
        // The row is inserted first, which gives the model ownership of both items before the
        // GenApi calls that may throw.
        parent->insertRow(parent->rowCount(), QList<QStandardItem*>{nameItem, valueItem});
        __SetNodeItemData(node, title, nameItem, valueItem);
        if (node->GetPrincipalInterfaceType() == GenApi::intfICategory) {
            const QString infoText = CNodeInfo(node).Resolve(title.toStdString());
            valueItem->setData(QVariant(), Qt::DisplayRole);
            // The value cell of a category is blank and can be neither selected nor edited.
            valueItem->setFlags(Qt::ItemIsEnabled);
            if (auto* category = dynamic_cast<GenApi::ICategory*>(node)) {
                nameItem->setData(infoText, NodeInfoRole);
                QString categoryError;
                // A category whose features cannot be listed stays in the tree without children;
                // the failure is logged and does not stop the build.
                if (!__BuildCategoryTree(category, QString(), nameItem, categoryError)) {
                    ZV_WARNING << categoryError;
                }
            } else {
                ZV_WARNING << "Invalid type";
            }
        } else {
            ApplyNodeItemState(nameItem, valueItem, __ReadNodeState(node, title.toStdString()));
            // Only value rows are entered here, so a callback for a category finds nothing to
            // update.
            m_NodeItems.emplace(node, valueItem);
        }
        return true;
    } catch (const std::exception& e) {
        ZV_WARNING << e.what();
        errorText = e.what();
        return false;
    }
}

void CInternalTreeModel::__SetNodeItemData(GenApi::INode* node, const QString& title, QStandardItem* nameItem,
                                           QStandardItem* valueItem) {
    const QString name = title.isEmpty() ? QString::fromStdString(node->GetName().str()) : title;
    const bool isCategory = node->GetPrincipalInterfaceType() == GenApi::intfICategory;
    // Both cells carry the node data, so an index from either column leads to the node, its
    // visibility and its name.
    for (QStandardItem* item : {nameItem, valueItem}) {
        item->setData(NodeToVariant(node), NodePointerRole);
        item->setData(static_cast<int>(node->GetVisibility()), NodeVisibilityRole);
        item->setData(name, NodeNameRole);
        item->setData(isCategory, IsCategoryRole);
    }
    const QString displayName = title.isEmpty() ? QString::fromStdString(node->GetDisplayName().str()) : title;
    const int language = Language();
    const QString shownName = CNodeInfo::GetDisplayText(name.toStdString(), displayName, language);
    nameItem->setText(shownName);
    // With language 1 the search text joins both names, as in "shown(display)". The two-argument
    // arg() replaces both places in one pass, so a "%2" inside the shown name is left as it is.
    const QString searchText = language == 1 ? QString("%1(%2)").arg(shownName, displayName) : displayName;
    m_FeatureNames.emplace(searchText, node->GetVisibility());
    m_SearchTextNodes.emplace(searchText, node);
    nameItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
}

// Invisible ranks above Guru and is thereby excluded. Nodes that are merely not available (NA)
// stay in the tree, since they may become available later; NI nodes do not.
bool CInternalTreeModel::__IsShownFeature(GenApi::INode* node) const {
    return node->GetVisibility() <= GenApi::Guru && node->GetAccessMode() != GenApi::NI &&
           m_HiddenNames.count(node->GetDisplayName().str()) == 0 &&
           node->GetPrincipalInterfaceType() != GenApi::intfIRegister;
}

// Fails only if the feature list itself cannot be read. A child that throws is logged and skipped,
// so one bad feature does not cost the others their rows.
bool CInternalTreeModel::__BuildCategoryTree(GenApi::ICategory* category, const QString& title,
                                             QStandardItem* parent, QString& errorText) {
    GenApi::FeatureList_t features;
    try {
        category->GetFeatures(features);
    } catch (const std::exception& e) {
        errorText = e.what();
        return false;
    }
    for (GenApi::IValue* feature : features) {
        try {
            GenApi::INode* node = feature == nullptr ? nullptr : feature->GetNode();
            if (node != nullptr && __IsShownFeature(node)) {
                // __AddNode logs its own failure, so the text is not needed here.
                QString ignored;
                __AddNode(node, title, parent, ignored);
            }
        } catch (const std::exception& e) {
            ZV_WARNING << e.what();
        }
    }
    return true;
}
