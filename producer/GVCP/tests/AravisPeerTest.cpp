// The channel library against the aravis fake GigE camera, an independent device, in a namespace.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "GVCPCtrlPort.h"
#include "GvcpProtocol.h"
#include "InstanceFactory.h"
#include "NetnsSupport.h"

using namespace GenICam::Client;
using namespace GvcpTest;

namespace {

constexpr const char* kFakeCamera = "/usr/bin/arv-fake-gv-camera-0.8";
constexpr uint32_t kHost = Ip(192, 168, 77, 1);

TEST(AravisFakeCamera, FoundAndRead) {
    ZV_REQUIRE_NETNS();
    if (access(kFakeCamera, X_OK) != 0) GTEST_SKIP() << kFakeCamera << " is not installed (aravis-tools)";
    ZvTest::CNetnsPair pair;
    pair.Spawn(pair.CameraNamespace(), {kFakeCamera, "-i", pair.CameraInterface(), "-s", "ZVGVCP01"});

    // The fake camera answers once it is up; passes are repeated until then.
    DISCOVERY_RECORD_LIST devices;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (devices.empty() && std::chrono::steady_clock::now() < deadline)
        devices = Discover(pair, 0, kHost, 0xFFFFFF00, 200);
    ASSERT_EQ(devices.size(), 1u);
    const auto& camera = devices.front();
    EXPECT_EQ(camera->GetIPText(), "192.168.77.2");  // from the payload: the fake reports no mask or MAC
    EXPECT_EQ(camera->GetSerialNumber(), "ZVGVCP01");

    std::unique_ptr<CGVCPCtrlPort, void (*)(CGVCPCtrlPort*)> port(nullptr, CInstanceFactory::DestroyCtrlPort);
    pair.RunIn(pair.HostNamespace(), [&] { port.reset(CInstanceFactory::CreateCtrlPort(kHost, camera->GetIP())); });
    EXPECT_EQ(port->GetAccessStatus(), 1);  // CCP 0: free

    char url[512] = {};
    size_t length = sizeof(url);
    port->ReadMem(0x0200, reinterpret_cast<uint32_t*>(url), &length);
    EXPECT_EQ(length, sizeof(url));
    EXPECT_EQ(std::string(url).rfind("Local:", 0), 0u) << url;

    port->SetPrivilege(2);
    const uint64_t ccp = REG_CCP;
    uint32_t value = 0;
    size_t count = 1;
    port->ReadRegList(&ccp, &value, &count);
    EXPECT_EQ(ntohl(value), 2u);
    port->SetPrivilege(0);
}

}  // namespace
