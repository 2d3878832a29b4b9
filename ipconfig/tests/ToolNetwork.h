// The tool's test network: a host namespace with two adapters (192.168.77.1/24 and
// 192.168.78.1/24), each joined to a camera namespace of its own; simulated cameras made there.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NetNamespace.h"
#include "sim/GigESim.h"

namespace ZvTest {

struct SIM_CAMERA {
    SIM_CAMERA(std::string address, uint32_t prefix, uint8_t macLow, std::string model = "ZvSim",
               std::string serial = "SIM0001", std::string userName = "",
               uint32_t ipConfiguration = ZvSim::GEV_IP_PERSISTENT | ZvSim::GEV_IP_LLA, bool behindSecond = false)
        : Address(std::move(address)), Prefix(prefix), MacLow(macLow), Model(std::move(model)),
          Serial(std::move(serial)), UserName(std::move(userName)), IpConfiguration(ipConfiguration),
          BehindSecond(behindSecond) {}

    std::string Address;  // dotted
    uint32_t Prefix;
    uint8_t MacLow;       // MAC 02-5A-56-00-00-<MacLow>
    std::string Model;
    std::string Serial;
    std::string UserName;
    uint32_t IpConfiguration;
    bool BehindSecond;    // behind the second adapter
};

class CToolNetwork {
public:
    explicit CToolNetwork(const std::string& secondHostAddress = "192.168.78.1/24");
    ~CToolNetwork();

    ZvSim::CGigESimCamera& AddCamera(const SIM_CAMERA& camera);
    // Debian's aravis fake camera at 192.168.78.2 behind the second adapter.
    void StartAravisFake(const std::string& serial);
    // Runs the body on a thread inside the host namespace (threads it starts stay there).
    void RunInHost(const std::function<void()>& body) { m_pair.RunIn(m_pair.HostNamespace(), body); }
    CNetnsPair& Pair() { return m_pair; }

private:
    CNetnsPair m_pair;
    std::vector<std::unique_ptr<ZvSim::CGigESimCamera>> m_cameras;
};

uint32_t Address(const std::string& dotted);

}  // namespace ZvTest
