// Registers the feature tree's node callback on every visible feature the root categories
// reach, and takes every registration back.
#pragma once

#include <GenApi/GenApi.h>

#include <QCoreApplication>
#include <QString>
#include <map>
#include <vector>

#include "featurewindow/RootNodeEntry.h"

class CInternalTreeModel;

class CRegisterAgency {
    Q_DECLARE_TR_FUNCTIONS(CRegisterAgency)
public:
    CRegisterAgency(const std::vector<RootNodeEntry>& roots, CInternalTreeModel* target);
    ~CRegisterAgency();
    CRegisterAgency(const CRegisterAgency&) = delete;
    CRegisterAgency& operator=(const CRegisterAgency&) = delete;

    bool RegisterAllNodeCallback(QString& errorText);
    // Takes back every handle of the map, whatever the category trees list now.
    void DeregisterAllNodeCallback();
    size_t GetRegisteredCount() const { return m_HandleMap.size(); }

private:
    bool __RegisterCategoryNodeCallback(GenApi::INode* category, QString& errorText);
    static bool IsVisibleFeature(GenApi::INode* node, int level);

    std::vector<RootNodeEntry> m_Roots;
    CInternalTreeModel* m_pTarget;
    std::map<GenApi::INode*, GenApi::CallbackHandleType> m_HandleMap;
    int m_VisibilityLimit = GenApi::Guru;
};
