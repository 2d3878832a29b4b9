// Process environment access that tells an unset variable from an empty one.
#pragma once

#include <string>

bool GetEnvironment(const std::string& name, std::string& value);
bool SetEnvironment(const std::string& name, const std::string& value);

// Copies ZORVIN_GENICAM_ROOT, ZORVIN_GENICAM_LOG_CONFIG and ZORVIN_GENICAM_CACHE, in this order, into the
// names the GenApi run time reads; a missing source throws "Failed to get environment" and stops there.
void CopyGenICamEnvironment();
