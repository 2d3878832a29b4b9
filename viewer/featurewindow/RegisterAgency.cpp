/*
 * Walks the category trees below the root nodes and registers the target model's callback on the
 * features found there. The handle map ties the methods together: registration fills it,
 * deregistration empties it, and while it holds anything a further registration does nothing. The
 * destructor takes the callbacks back, so the nodes must outlive this object.
 */
#include "featurewindow/RegisterAgency.h"

#include "featurecontrols/FeatureWidget.h"
#include "featurewindow/InternalTreeModel.h"
#include "mainwindow/Diagnostics.h"

CRegisterAgency::CRegisterAgency(const std::vector<RootNodeEntry>& roots, CInternalTreeModel* target)
    : m_Roots(roots), m_pTarget(target) {}

CRegisterAgency::~CRegisterAgency() {
    DeregisterAllNodeCallback();
}

bool CRegisterAgency::IsVisibleFeature(GenApi::INode* node, int level) {
    return node->GetVisibility() <= level && node->IsFeature();
}

bool CRegisterAgency::RegisterAllNodeCallback(QString& errorText) {
    // To pick up changed category trees, call DeregisterAllNodeCallback first.
    if (!m_HandleMap.empty()) {
        return true;
    }
    try {
        for (const RootNodeEntry& root : m_Roots) {
            // A root that is null, is no category or fails is logged, and the loop goes on with
            // the next one.
            if (root.pNode == nullptr) {
                ZV_WARNING << "Null GenApi::INode pointer";
            } else if (dynamic_cast<GenApi::ICategory*>(root.pNode) == nullptr) {
                ZV_WARNING << "Invalid type(ICategory expected)";
            } else if (!__RegisterCategoryNodeCallback(root.pNode, errorText)) {
                ZV_WARNING << "Failed to register GenApi::INode callback";
            }
        }
        return true;
    } catch (...) {
        errorText = tr("Unknown exception");
        ZV_WARNING << errorText;
        return false;
    }
}

bool CRegisterAgency::__RegisterCategoryNodeCallback(GenApi::INode* category, QString& errorText) {
    try {
        GenApi::FeatureList_t features;
        dynamic_cast<GenApi::ICategory&>(*category).GetFeatures(features);
        for (GenApi::IValue* feature : features) {
            GenApi::INode* node = feature == nullptr ? nullptr : feature->GetNode();
            // A hidden category is dropped with everything below it. With the limit at Guru,
            // features marked Invisible are the ones left out.
            if (node == nullptr || !IsVisibleFeature(node, m_VisibilityLimit)) {
                continue;
            }
            if (node->GetPrincipalInterfaceType() == GenApi::intfICategory) {
                if (!__RegisterCategoryNodeCallback(node, errorText)) {
                    return false;
                }
                continue;
            }
            const GenApi::CallbackHandleType handle =
                GenApi::Register(node, *m_pTarget, &CInternalTreeModel::OnNodeCallback, GenApi::cbPostInsideLock);
            // A feature listed in two categories is met twice: the first handle stays in the map
            // and the second is given back, so the node does not call the model twice per change.
            if (m_HandleMap.emplace(node, handle).second) {
                continue;
            }
            ZV_WARNING << "Failed to insert data to map";
            if (!node->DeregisterCallback(handle)) {
                ZV_WARNING << "Failed to deregister callback function of GenApi node";
                return false;
            }
        }
        return true;
    } catch (...) {
        QString fullText;
        errorText = DescribeCurrentException(&fullText);
        ZV_WARNING << fullText;
        return false;
    }
}

void CRegisterAgency::DeregisterAllNodeCallback() {
    // Every handle is taken back and none is skipped: a callback left behind would call a
    // destroyed model at the node's next change.
    for (const auto& entry : m_HandleMap) {
        // The try sits inside the loop, so a node that throws does not keep the later ones
        // registered.
        try {
            if (!entry.first->DeregisterCallback(entry.second)) {
                ZV_WARNING << "Failed to deregister callback function of GenApi node";
            }
        } catch (const std::exception& e) {
            ZV_WARNING << e.what();
        }
    }
    m_HandleMap.clear();
}
