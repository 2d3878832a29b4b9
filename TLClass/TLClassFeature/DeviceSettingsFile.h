// Export and import of an open device's settings: its remote, local and first stream node maps
// through the settings-file format. Callers refuse both while the device acquires.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class IDevice;

void SaveFeaturesToStream(const std::shared_ptr<IDevice>& device, std::ostream& out);
// One text per feature that failed to load; empty when all loaded. Refused files change nothing.
std::vector<std::string> LoadFeaturesFromStream(const std::shared_ptr<IDevice>& device, std::istream& in,
                                                bool validate);
