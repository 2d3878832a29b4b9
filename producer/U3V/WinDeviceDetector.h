// The present devices of one device-interface class, as SetupAPI lists them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ZvU3VDriver {
class IDeviceInfoSet;
}

namespace GenICam {
namespace Client {

class CWinDeviceDetector {
public:
    explicit CWinDeviceDetector(const std::string& interfaceClassGuid);
    ~CWinDeviceDetector();

    int GetDeviceCount() const;
    std::string GetSymbolPath(int index) const;
    std::string GetRegistryProperty(int index, uint32_t property) const;
    // The property of each ancestor device node, nearest first; "" where a node has none.
    std::vector<std::string> GetAncestorProperty(int index, uint32_t property) const;

private:
    std::unique_ptr<ZvU3VDriver::IDeviceInfoSet> m_devices;
};

}  // namespace Client
}  // namespace GenICam
