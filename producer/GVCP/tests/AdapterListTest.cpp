// The adapter list inside a namespace made for the test: the veth, loopback only when named.
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "NetNamespace.h"
#include "WinNICAdapter.h"

using namespace GenICam::Client;

namespace {

// Sets or clears the variable for one scope.
class CScopedEnvironment {
public:
    // No value means that the variable is removed, which the adapter list treats differently from
    // one set to an empty string.
    CScopedEnvironment(const char* name, const std::optional<std::string>& value) : m_name(name) {
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    // Leaves the variable unset, whatever it held before the scope.
    ~CScopedEnvironment() { unsetenv(m_name); }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* m_name;
};

std::vector<NICAdapterRecord> ListIn(const ZvTest::CNetnsPair& pair, const std::optional<std::string>& chosen) {
    std::vector<NICAdapterRecord> adapters;
    // Must be in place before the list is read below, since the variable is looked up during
    // GetInterfaceList.
    CScopedEnvironment variable("ZV_GIGE_ADAPTERS", chosen);
    pair.RunIn(pair.HostNamespace(), [&] { CWinNICAdapter().GetInterfaceList(adapters); });
    return adapters;
}

// The description of a record is the interface name, so this gives the listed interfaces in order.
std::vector<std::string> Names(const std::vector<NICAdapterRecord>& adapters) {
    std::vector<std::string> names;
    for (const NICAdapterRecord& adapter : adapters) names.push_back(adapter.description);
    return names;
}

class AdapterList : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes before the pair is made, because making it needs network namespaces.
        ZV_REQUIRE_NETNS();
        pair.reset(new ZvTest::CNetnsPair());
    }
    std::unique_ptr<ZvTest::CNetnsPair> pair;
};

TEST_F(AdapterList, ChoosesInterfacesByTypeOrByName) {
    const std::string veth = pair->HostInterface();
    struct ROW {
        std::optional<std::string> chosen;
        std::vector<std::string> names;
    };
    // The rows cover both orders of two names, a name that does not exist, and the difference
    // between an unset variable (listing by type) and an empty one (no adapter).
    const ROW rows[] = {
        {std::nullopt, {veth}},
        {std::string("lo"), {"lo"}},
        {"lo," + veth, {"lo", veth}},
        {veth + ",lo", {veth, "lo"}},
        {veth + ",no-such-if", {veth}},
        {std::string(""), {}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.chosen ? "\"" + *row.chosen + "\"" : std::string("unset"));
        EXPECT_EQ(Names(ListIn(*pair, row.chosen)), row.names);
    }
}

// A misspelt name would otherwise show as zero cameras without a word.
TEST_F(AdapterList, AnUnknownNameGivesOneDebugLineNamingIt) {
    // The process number keeps the name apart from real interfaces. At most 6 + 5 = 11 characters,
    // it also fits the 15 that Linux allows for an interface name.
    const std::string missing = "zvmiss" + std::to_string(getpid() % 100000);
    CScopedEnvironment debug("ZV_DEBUG_OUTPUT", std::string("1"));
    ::testing::internal::CaptureStderr();
    // Three listings, because the report is made once per name and process: the second and third
    // must add no line.
    for (int update = 0; update < 3; ++update)
        EXPECT_EQ(Names(ListIn(*pair, pair->HostInterface() + "," + missing)), std::vector<std::string>{pair->HostInterface()});
    const std::string output = ::testing::internal::GetCapturedStderr();
    const size_t first = output.find(missing);
    ASSERT_NE(first, std::string::npos) << output;
    // Searching on from just behind the first hit proves that the name occurs only once.
    EXPECT_EQ(output.find(missing, first + 1), std::string::npos) << output;
    EXPECT_EQ(output.find(pair->HostInterface()), std::string::npos) << output;
}

TEST_F(AdapterList, RecordOfTheVeth) {
    const std::vector<NICAdapterRecord> adapters = ListIn(*pair, std::nullopt);
    ASSERT_EQ(adapters.size(), 1u);
    const NICAdapterRecord& veth = adapters[0];
    // The bytes C0 A8 4D 01 are 192, 168, 77 and 1, so this also checks that the record holds host
    // byte order.
    EXPECT_EQ(veth.ipAddresses, std::vector<uint32_t>{0xC0A84D01});
    EXPECT_EQ(veth.ipTexts, std::vector<std::string>{"192.168.77.1"});
    EXPECT_EQ(veth.subnetMasks, std::vector<uint32_t>{0xFFFFFF00});
    EXPECT_EQ(veth.subnetMaskTexts, std::vector<std::string>{"255.255.255.0"});
    EXPECT_EQ(veth.gateways, std::vector<uint32_t>{0});  // the fill: no default route
    EXPECT_EQ(veth.gatewayTexts, std::vector<std::string>{"0.0.0.0"});
    std::string mac;
    ASSERT_EQ(pair->Exec(pair->HostNamespace(), "cat /sys/class/net/" + pair->HostInterface() + "/address", &mac), 0);
    // sysfs gives lower-case digits with colons and a final newline, while the record has
    // upper-case digits with dashes. The newline is added to the record's side in the comparison.
    for (char& c : mac) c = c == ':' ? '-' : static_cast<char>(toupper(c));
    EXPECT_EQ(veth.macText + "\n", mac);
}

TEST_F(AdapterList, TwoAddressesAndAGatewayInTheSystemsOrder) {
    pair->AddAddress(pair->HostNamespace(), pair->HostInterface(), "10.9.8.7/8");
    // The gateway lies in the subnet of the veth's first address, so the kernel accepts the route
    // and ties it to this interface.
    ASSERT_EQ(pair->Exec(pair->HostNamespace(), "ip route add default via 192.168.77.2"), 0);
    const std::vector<NICAdapterRecord> adapters = ListIn(*pair, std::nullopt);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].ipAddresses, (std::vector<uint32_t>{0xC0A84D01, 0x0A090807}));
    // The masks follow the order of the addresses: /24 gives 0xFFFFFF00 and /8 gives 0xFF000000.
    EXPECT_EQ(adapters[0].subnetMasks, (std::vector<uint32_t>{0xFFFFFF00, 0xFF000000}));
    EXPECT_EQ(adapters[0].gateways, std::vector<uint32_t>{0xC0A84D02});
    EXPECT_EQ(adapters[0].gatewayTexts, std::vector<std::string>{"192.168.77.2"});
}

TEST_F(AdapterList, AnInterfaceWithoutAddressGetsTheFill) {
    ASSERT_EQ(pair->Exec(pair->HostNamespace(), "ip link add zvbare0 type veth peer name zvbare1"), 0);
    // Chosen by name, because a listing by type would also return the other veth interfaces of the
    // namespace.
    const std::vector<NICAdapterRecord> adapters = ListIn(*pair, std::string("zvbare0"));
    ASSERT_EQ(adapters.size(), 1u);
    // Without an AF_INET entry the lists stay empty until the fill puts a single 0 into each.
    EXPECT_EQ(adapters[0].ipAddresses, std::vector<uint32_t>{0});
    EXPECT_EQ(adapters[0].ipTexts, std::vector<std::string>{"0.0.0.0"});
    EXPECT_EQ(adapters[0].subnetMasks, std::vector<uint32_t>{0});
}

}  // namespace
