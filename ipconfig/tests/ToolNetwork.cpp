#include "ToolNetwork.h"

#include <arpa/inet.h>

namespace ZvTest {

namespace {
NETNS_PAIR_OPTIONS Options(const std::string& secondHostAddress) {
    NETNS_PAIR_OPTIONS options;
    // The cameras add their own. The subnet's first address, which no camera holds, keeps a
    // moving camera from holding it: removing it flaps the subnet's routes for a moment, and a
    // neighbour's answer sent just then is lost.
    options.CameraAddresses = {"192.168.77.254/24"};
    options.SecondHostAddress = secondHostAddress;
    return options;
}
}  // namespace

uint32_t Address(const std::string& dotted) {
    in_addr address{};
    inet_pton(AF_INET, dotted.c_str(), &address);
    return ntohl(address.s_addr);
}

CToolNetwork::CToolNetwork(const std::string& secondHostAddress) : m_pair(Options(secondHostAddress)) {}

CToolNetwork::~CToolNetwork() {
    // Cameras release their addresses inside their namespaces before those go.
    m_cameras.clear();
}

void CToolNetwork::StartAravisFake(const std::string& serial) {
    m_pair.AddAddress(m_pair.SecondNamespace(), m_pair.SecondCameraInterface(), "192.168.78.2/24");
    m_pair.Spawn(m_pair.SecondNamespace(),
                 {"arv-fake-gv-camera-0.8", "-i", m_pair.SecondCameraInterface(), "-s", serial});
}

ZvSim::CGigESimCamera& CToolNetwork::AddCamera(const SIM_CAMERA& camera) {
    ZvSim::GIGE_CAMERA_CONFIG config;
    config.Identity.ModelName = camera.Model;
    config.Identity.SerialNumber = camera.Serial;
    config.Identity.UserDefinedName = camera.UserName;
    config.Interface = camera.BehindSecond ? m_pair.SecondCameraInterface() : m_pair.CameraInterface();
    config.Address = Address(camera.Address);
    config.SubnetMask = camera.Prefix == 0 ? 0 : ~uint32_t(0) << (32 - camera.Prefix);
    config.IpConfiguration = camera.IpConfiguration;
    const uint8_t mac[6] = {0x02, 0x5A, 0x56, 0x00, 0x00, camera.MacLow};
    std::copy(mac, mac + 6, config.Mac);
    const std::string& ns = camera.BehindSecond ? m_pair.SecondNamespace() : m_pair.CameraNamespace();
    m_pair.RunIn(ns, [&] { m_cameras.push_back(std::make_unique<ZvSim::CGigESimCamera>(config)); });
    return *m_cameras.back();
}

}  // namespace ZvTest
