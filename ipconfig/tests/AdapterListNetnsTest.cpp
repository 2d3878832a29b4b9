// The tool's adapter list inside a test namespace: the gateway of each adapter's default route.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NetNamespace.h"
#include "ToolNetwork.h"
#include "WinNICAdapter.h"

using namespace GenICam::Client;

namespace {

// Both default routes exist at once, and each adapter must report its own next hop, not that of
// the preferred route with metric 10.
TEST(ToolAdapterListTest, EachAdapterShowsTheGatewayOfItsOwnDefaultRoute) {
    ZV_REQUIRE_NETNS();
    ZvTest::CToolNetwork network;
    ZvTest::CNetnsPair& pair = network.Pair();
    // No device is named, so the kernel picks the adapter whose subnet holds the next hop. The
    // different metrics let two default routes stand side by side.
    for (const char* route : {"default via 192.168.77.2 metric 10", "default via 192.168.78.2 metric 20"})
        ASSERT_EQ(pair.Exec(pair.HostNamespace(), std::string("ip route add ") + route), 0) << route;
    std::vector<NIC_ADAPTER_RECORD> adapters;
    network.RunInHost([&] { CWinNICAdapter().GetInterfaceList(adapters); });
    // Exactly the two adapters of the pair, without the namespace's loopback. Stopping here also
    // keeps the loop below within rows.
    ASSERT_EQ(adapters.size(), 2u);
    const struct {
        std::string Name;
        uint32_t Gateway;
        const char* GatewayText;
    } rows[] = {
        {pair.HostInterface(), ZvTest::Address("192.168.77.2"), "192.168.77.2"},
        {pair.SecondHostInterface(), ZvTest::Address("192.168.78.2"), "192.168.78.2"},
    };
    for (size_t i = 0; i < adapters.size(); ++i) {
        SCOPED_TRACE(rows[i].Name);
        EXPECT_EQ(adapters[i].Name, rows[i].Name);
        EXPECT_EQ(adapters[i].Gateways, std::vector<uint32_t>{rows[i].Gateway});
        EXPECT_EQ(adapters[i].GatewayTexts, std::vector<std::string>{rows[i].GatewayText});
    }
}

}  // namespace
