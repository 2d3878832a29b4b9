/*
 * Builds the identifier-to-name table by expanding ZV_FEATURE_LIST once, then answers lookups from
 * it by exact key.
 */
#include "FeatureNameList.h"

CFeatureNameList::CFeatureNameList()
{
#define ZV_INSERT_FEATURE_NAME_(name, id) m_names.emplace(id, #name);
    ZV_FEATURE_LIST(ZV_INSERT_FEATURE_NAME_)
#undef ZV_INSERT_FEATURE_NAME_
}

std::optional<std::string> CFeatureNameList::GetFeatureName(ZV_FEATURE_ID featureID) const
{
    const auto found = m_names.find(featureID);
    if (found == m_names.end())
        return std::nullopt;
    return found->second;
}
