// A discovery pass on a quiet loopback socket: nothing is sent, only the slices and the stop are
// watched.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "AllDeviceDiscovery.h"
#include "GVCPDiscoveryPort.h"
#include "InstanceFactory.h"
#include "LoopbackPeer.h"
#include "os/Win32.h"

using namespace GenICam::Client;
using namespace GvcpTest;

namespace {

// Records the time-out of every slice and the tick it began at.
class CSliceRecorder : public CGVCPDiscoveryPort {
public:
    CSliceRecorder() : CGVCPDiscoveryPort(HOST_LOOPBACK, false) {}
    void RecvDiscoveryPacket(uint8_t* acknowledge, uint32_t timeoutMs) override {
        {
            std::lock_guard<std::mutex> guard(mutex);
            slices.push_back(timeoutMs);
            begun.push_back(ZvOS::GetTickCount64());
        }
        CGVCPDiscoveryPort::RecvDiscoveryPacket(acknowledge, timeoutMs);
    }
    std::mutex mutex;
    std::vector<uint32_t> slices;
    std::vector<uint64_t> begun;
};

class CWatchedDiscovery : public CDeviceDiscovery {
public:
    CWatchedDiscovery() : CDeviceDiscovery(HOST_LOOPBACK) {
        CInstanceFactory::DestroyDiscoveryPort(m_port);
        m_port = recorder = new CSliceRecorder();
    }
    CSliceRecorder* recorder;
};

// Each slice is judged by the time the pass had used when it began, which a busy host stretches:
// a first slice that ends past the pass's end leaves no second one.
TEST(DiscoveryPass, AQuietPassWaitsInSlicesOfTenAndTheRest) {
    constexpr uint64_t kPassMs = 25;
    CWatchedDiscovery discovery;
    DISCOVERY_RECORD_LIST devices;
    const uint64_t start = ZvOS::GetTickCount64();
    discovery.ReceiveAcks(devices, kPassMs);
    const uint64_t used = ZvOS::GetTickCount64() - start;
    EXPECT_TRUE(devices.empty());
    EXPECT_GE(used, kPassMs);
    const std::vector<uint32_t>& slices = discovery.recorder->slices;
    ASSERT_FALSE(slices.empty());
    EXPECT_LE(slices.size(), 3u);  // each slice waits its time on a quiet socket: no spinning
    EXPECT_EQ(slices[0], 10u);
    for (size_t i = 0; i < slices.size(); ++i) {
        const uint64_t usedBefore = discovery.recorder->begun[i] - start;
        ASSERT_LT(usedBefore, kPassMs) << "slice " << i;
        EXPECT_LE(slices[i], 10u) << "slice " << i;
        EXPECT_GE(slices[i], std::min<uint64_t>(10, kPassMs - usedBefore)) << "slice " << i;
    }
}

TEST(DiscoveryPass, StopFromAnotherThreadEndsTheNextQuietSlice) {
    CWatchedDiscovery discovery;
    DISCOVERY_RECORD_LIST devices;
    const auto start = std::chrono::steady_clock::now();
    std::future<void> pass = std::async(std::launch::async, [&] { discovery.ReceiveAcks(devices, 60000); });
    // Stop only once the pass is waiting: its first slice has begun.
    for (;;) {
        std::lock_guard<std::mutex> guard(discovery.recorder->mutex);
        if (!discovery.recorder->slices.empty()) break;
    }
    discovery.Stop();
    pass.get();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(devices.empty());
}

TEST(DiscoveryPass, FactoryPicksTheVariantAndIgnoresNull) {
    CDeviceDiscovery* all = CInstanceFactory::CreateDeviceDiscovery(0, HOST_LOOPBACK);
    CDeviceDiscovery* subnet = CInstanceFactory::CreateDeviceDiscovery(1, HOST_LOOPBACK);
    CDeviceDiscovery* other = CInstanceFactory::CreateDeviceDiscovery(7, HOST_LOOPBACK);
    EXPECT_NE(dynamic_cast<CAllDeviceDiscovery*>(all), nullptr);
    EXPECT_EQ(dynamic_cast<CAllDeviceDiscovery*>(subnet), nullptr);
    EXPECT_EQ(dynamic_cast<CAllDeviceDiscovery*>(other), nullptr);
    CInstanceFactory::DestroyDeviceDiscovery(all);
    CInstanceFactory::DestroyDeviceDiscovery(subnet);
    CInstanceFactory::DestroyDeviceDiscovery(other);
    CInstanceFactory::DestroyDeviceDiscovery(nullptr);
    CInstanceFactory::DestroyCtrlPort(nullptr);
    CInstanceFactory::DestroyEventPort(nullptr);
    CInstanceFactory::DestroyDiscoveryPort(nullptr);
    CInstanceFactory::DestroyUdpComm(nullptr);
    CInstanceFactory::DestroyNICAdapter(nullptr);
}

TEST(DiscoveryPass, WithoutAVendorEntryEveryMakerIsListed) {
    CGVCPDiscoveryPort port(HOST_LOOPBACK, false);
    EXPECT_EQ(port.GetVendorMacFilter(), "");
}

}  // namespace
