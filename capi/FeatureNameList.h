#pragma once

#include "ZvIAPI.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// The GenICam feature name behind every public feature identifier. Built once and
// never changed afterwards, so lookups need no lock.
class CFeatureNameList
{
public:
    CFeatureNameList();

    // Only the whole identifier counts: no fallback to another type or level.
    // Empty for an identifier outside the table (the caller reports "Invalid feature ID").
    std::optional<std::string> GetFeatureName(ZV_FEATURE_ID featureID) const;

private:
    std::map<uint32_t, std::string> m_names;
};
