// The hub tree under one USB host controller: driver keys of the connected devices,
// depth first in port order.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ZvU3VDriver {
class IHubNode;
}

namespace GenICam {
namespace Client {

class CWinUSBEnumerator {
public:
    explicit CWinUSBEnumerator(const std::string& hostControllerPath);
    ~CWinUSBEnumerator();

    std::vector<std::string> GetDeviceDriverKeys();

private:
    std::string __GetRootHubName();
    void __EnumerateHub(const std::string& hubName, std::vector<std::string>& driverKeys);
    static std::string __GetChildHubName(ZvU3VDriver::IHubNode& hub, uint32_t port);
    static std::string __GetDeviceDriverKey(ZvU3VDriver::IHubNode& hub, uint32_t port);

    std::string m_path;
    std::unique_ptr<ZvU3VDriver::IHubNode> m_controller;
};

}  // namespace Client
}  // namespace GenICam
