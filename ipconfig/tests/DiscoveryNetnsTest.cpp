// Discovery over the two adapters of a test namespace, against simulated cameras.
#include <gtest/gtest.h>

#include "AppException.h"
#include "DeviceManager.h"
#include "GVCPCtrlPort.h"
#include "AravisFake.h"
#include "ToolNetwork.h"

#include <os/Win32.h>

using namespace GenICam::Client;
using ZvTest::CToolNetwork;
using ZvTest::SIM_CAMERA;

namespace {

constexpr uint16_t READREG = 0x0080;

// The manager for one test, made and released on the host namespace's thread.
class CManagerScope {
public:
    // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
    // does not allow.
    CManagerScope() {
        m_manager = CDeviceManager::GetInstance();
        EXPECT_EQ(m_manager->InitEnvironment(), 0);
    }
    // A failed ASSERT only returns from the test's lambda, so this destructor still releases the
    // manager then.
    ~CManagerScope() {
        m_manager->UnInitEnvironment();
        CDeviceManager::ReleaseInstance();
    }
    CDeviceManager* operator->() { return m_manager; }
    std::vector<CInterface*> Adapters() { return m_manager->GetCTL()->GetInterfaces(); }

private:
    CDeviceManager* m_manager;
};

// Keeps the order of GetDevices, which is the MAC order set by DiscoverDevices, so tests can
// compare whole lists.
std::vector<std::string> DeviceIDs(CInterface* adapter) {
    std::vector<std::string> ids;
    for (CDevice* device : adapter->GetDevices()) ids.push_back(device->GetID());
    return ids;
}

class ToolDiscoveryTest : public ::testing::Test {
protected:
    // A skip or fatal failure in SetUp keeps gtest from running the test body, so the tests need
    // no check of their own.
    void SetUp() override { ZV_REQUIRE_NETNS(); }
};

}  // namespace

// The camera with MAC ending 99 is added first and has the lower address, so finding 11 before 99
// shows that the list is sorted by MAC and not by arrival or address.
TEST_F(ToolDiscoveryTest, AdaptersAndCamerasInMacOrder) {
    CToolNetwork network;
    network.AddCamera({"192.168.77.2", 24, 0x99, "ZvSim", "SIM0099", "right"});
    network.AddCamera({"192.168.77.3", 24, 0x11, "ZvSim", "SIM0011"});
    network.RunInHost([&] {
        CManagerScope manager;
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        const std::vector<CInterface*> adapters = manager.Adapters();
        ASSERT_EQ(adapters.size(), 2u);
        EXPECT_EQ(adapters[0]->GetIPText(), "192.168.77.1");
        EXPECT_EQ(adapters[0]->GetSubnetMaskText(), "255.255.255.0");
        // The namespace has no default route here, and a missing gateway reads as 0.0.0.0.
        EXPECT_EQ(adapters[0]->GetGatewayText(), "0.0.0.0");
        EXPECT_EQ(adapters[1]->GetIPText(), "192.168.78.1");
        EXPECT_EQ(adapters[0]->GetInfo(2), "GEV");
        EXPECT_EQ(adapters[0]->GetDisplayName(),
                  network.Pair().HostInterface() + "(192.168.77.1[" + adapters[0]->GetInfo(0) + "])");
        EXPECT_EQ(DeviceIDs(adapters[0]),
                  (std::vector<std::string>{"ZvSim(02-5A-56-00-00-11)", "ZvSim(02-5A-56-00-00-99)"}));
        EXPECT_TRUE(DeviceIDs(adapters[1]).empty());
        CDevice* device = nullptr;
        ASSERT_TRUE(manager->FindDeviceByID("ZvSim(02-5A-56-00-00-99)", &device));
        EXPECT_EQ(device->GetDisplayName(), "ZvSim(192.168.77.2[02-5A-56-00-00-99])");
        EXPECT_EQ(device->GetUserDefinedName(), "right");
        EXPECT_EQ(device->GetSerialNumber(), "SIM0099");
        EXPECT_EQ(device->GetAccessStatus(), uint32_t(ACCESS_READWRITE));
        EXPECT_TRUE(device->IsCurrentIPInNicSubnet());
        EXPECT_TRUE(manager->IsIPConflict("192.168.77.3"));
        EXPECT_FALSE(manager->IsIPConflict("192.168.77.4"));
        int count = 0;
        adapters[0]->GetNumDevices(&count);
        EXPECT_EQ(count, 2);
        std::string id;
        // With two cameras the valid indices are 0 and 1, so 2 is the first one refused. The
        // adapter throws, unlike the manager's operations that return int.
        EXPECT_THROW(adapters[0]->GetDeviceID(2, id), CAppException);
        EXPECT_FALSE(adapters[0]->HasIPConflict());
        EXPECT_FALSE(device->HasIPConflict());
    });
}

// The first answer of one of two cameras is lost: the refresh asks again within its time-out and
// keeps both.
TEST_F(ToolDiscoveryTest, OneLostAnswerKeepsEveryCameraListed) {
    CToolNetwork network;
    network.AddCamera({"192.168.77.2", 24, 0x31});
    ZvSim::CGigESimCamera& lossy = network.AddCamera({"192.168.77.3", 24, 0x32});
    network.RunInHost([&] {
        CManagerScope manager;
        // The adapter thread sends discovery at the start and again after 250 of its 500 ms. The
        // drop uses up the answer to the first request, so this camera is found through the second
        // alone.
        lossy.FaultAnswers(ZvSim::ANSWER_FAULT::Drop, 1, 0);
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        EXPECT_EQ(DeviceIDs(manager.Adapters()[0]).size(), 2u);
    });
}

TEST_F(ToolDiscoveryTest, UnchangedUpdateKeepsObjectsAndRepeatedAckGivesOneRecord) {
    CToolNetwork network;
    ZvSim::CGigESimCamera& camera = network.AddCamera({"192.168.77.2", 24, 0x21});
    network.RunInHost([&] {
        CManagerScope manager;
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        CInterface* adapter = manager.Adapters()[0];
        // Kept to compare pointers: only untouched objects give the same list after the next
        // update.
        const std::vector<CDevice*> before = adapter->GetDevices();
        ASSERT_EQ(before.size(), 1u);
        // The next discovery answer goes out twice.
        camera.FaultAnswers(ZvSim::ANSWER_FAULT::StatusFirst, 1, 0);
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        EXPECT_EQ(manager.Adapters()[0], adapter);
        // The repeated answer merged into one record equal to the stored one, so DiscoverDevices
        // left the objects alone. A second record would have changed the count and rebuilt them.
        EXPECT_EQ(adapter->GetDevices(), before);
        // A changed field recreates the adapter's objects.
        camera.GiveControl(ZvTest::Address("192.168.77.50"), 3956, 2);
        // The access status is part of what is compared, so this update deletes the old object and
        // makes a new one. The pointers in before must not be used from here on, which is why the
        // list is fetched again.
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        ASSERT_EQ(adapter->GetDevices().size(), 1u);
        EXPECT_EQ(adapter->GetDevices()[0]->GetAccessStatus(), uint32_t(ACCESS_READONLY));
    });
}

// Each row prepares one camera to answer the access status read in its own way. A control value or
// an error status that has no meaning of its own must end as ACCESS_UNKNOWN and not as free
// access.
TEST_F(ToolDiscoveryTest, AccessStatusRows) {
    struct ROW {
        const char* Name;
        std::function<void(ZvSim::CGigESimCamera&)> Set;
        uint32_t Status;
    };
    // Some of the lambdas below hold this by reference, so it has to outlive their calls.
    const uint32_t host = ZvTest::Address("192.168.77.50");
    const ROW rows[] = {
        {"free", [](ZvSim::CGigESimCamera&) {}, ACCESS_READWRITE},
        {"exclusive", [&](ZvSim::CGigESimCamera& c) { c.GiveControl(host, 3956, 1); }, ACCESS_NOACCESS},
        {"control", [&](ZvSim::CGigESimCamera& c) { c.GiveControl(host, 3956, 2); }, ACCESS_READONLY},
        {"odd value", [&](ZvSim::CGigESimCamera& c) { c.GiveControl(host, 3956, 4); }, ACCESS_UNKNOWN},
        {"status C000", [](ZvSim::CGigESimCamera& c) { c.FailAddress(0x0A00, 0xC000, 3); }, ACCESS_STATUS_C000},
        {"refused", [](ZvSim::CGigESimCamera& c) { c.FailAddress(0x0A00, 0x8006, 3); }, ACCESS_NOACCESS},
        {"other status", [](ZvSim::CGigESimCamera& c) { c.FailAddress(0x0A00, 0x8001, 3); }, ACCESS_UNKNOWN},
    };
    CToolNetwork network;
    std::vector<ZvSim::CGigESimCamera*> cameras;
    for (uint8_t i = 0; i < std::size(rows); ++i) {
        // Row i gets address 192.168.77.(10 + i) and MAC byte 0x30 + i. The rising MACs make the
        // sorted device list follow the rows, so devices[i] is the camera of rows[i].
        cameras.push_back(&network.AddCamera({"192.168.77." + std::to_string(10 + i), 24, uint8_t(0x30 + i)}));
        rows[i].Set(*cameras.back());
    }
    network.RunInHost([&] {
        CManagerScope manager;
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        const std::vector<CDevice*> devices = manager.Adapters()[0]->GetDevices();
        // A missing camera would shift every later row against its device, so the test stops here.
        ASSERT_EQ(devices.size(), std::size(rows));
        for (size_t i = 0; i < devices.size(); ++i)
            EXPECT_EQ(devices[i]->GetAccessStatus(), rows[i].Status) << rows[i].Name;
    });
}

TEST_F(ToolDiscoveryTest, OutOfSubnetCameraGetsNoControlTraffic) {
    CToolNetwork network;
    ZvSim::CGigESimCamera& camera = network.AddCamera({"10.20.30.40", 24, 0x41});
    network.RunInHost([&] {
        CManagerScope manager;
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        const std::vector<CDevice*> devices = manager.Adapters()[0]->GetDevices();
        ASSERT_EQ(devices.size(), 1u);
        EXPECT_EQ(devices[0]->GetCurrentIPText(), "10.20.30.40");
        EXPECT_EQ(devices[0]->GetAccessStatus(), uint32_t(ACCESS_UNKNOWN));
        EXPECT_FALSE(devices[0]->IsCurrentIPInNicSubnet());
    });
    // Counted once the manager is released, when no update can still be sending. A single register
    // read would mean that a control port had been opened.
    EXPECT_EQ(camera.CommandCount(READREG), 0u);
}

// Two simulated cameras with the same MAC act as one camera that is reachable through both
// adapters. The one with MAC ending 52 exists only behind the second adapter and must survive when
// the duplicate is removed.
TEST_F(ToolDiscoveryTest, CameraOnBothAdaptersStaysUnderTheFirst) {
    CToolNetwork network;
    network.AddCamera({"192.168.77.2", 24, 0x51});
    network.AddCamera({"192.168.78.2", 24, 0x51, "ZvSim", "SIM0051", "", 5, true});
    network.AddCamera({"192.168.78.3", 24, 0x52, "ZvSim", "SIM0052", "", 5, true});
    network.RunInHost([&] {
        CManagerScope manager;
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        const std::vector<CInterface*> adapters = manager.Adapters();
        EXPECT_EQ(DeviceIDs(adapters[0]), std::vector<std::string>{"ZvSim(02-5A-56-00-00-51)"});
        EXPECT_EQ(DeviceIDs(adapters[1]), std::vector<std::string>{"ZvSim(02-5A-56-00-00-52)"});
        // The duplicate's record went with its object.
        int count = 0;
        // GetNumDevices and GetDeviceID read the records, whereas DeviceIDs above reads the
        // objects, so both lists are checked.
        adapters[1]->GetNumDevices(&count);
        EXPECT_EQ(count, 1);
        std::string id;
        adapters[1]->GetDeviceID(0, id);
        EXPECT_EQ(id, "ZvSim(02-5A-56-00-00-52)");
    });
}

TEST_F(ToolDiscoveryTest, EqualAddressesAreFlagged) {
    CToolNetwork network;
    network.AddCamera({"192.168.77.7", 24, 0x61});
    network.AddCamera({"192.168.77.7", 24, 0x62, "ZvSim", "SIM0062", "", 5, true});  // outside the second adapter
    network.AddCamera({"192.168.77.8", 24, 0x63});
    network.RunInHost([&] {
        CManagerScope manager;
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        const std::vector<CInterface*> adapters = manager.Adapters();
        ASSERT_EQ(adapters[0]->GetDevices().size(), 2u);
        ASSERT_EQ(adapters[1]->GetDevices().size(), 1u);
        // MAC order puts the camera ending 61 at index 0 and the one ending 63 at index 1.
        EXPECT_TRUE(adapters[0]->GetDevices()[0]->HasIPConflict());
        EXPECT_FALSE(adapters[0]->GetDevices()[1]->HasIPConflict());
        EXPECT_TRUE(adapters[1]->GetDevices()[0]->HasIPConflict());
        EXPECT_FALSE(adapters[0]->HasIPConflict());
    });
}

// The second adapter is given the address that the first one already has. Both sides of the clash
// are flagged, and no camera is needed for it.
TEST_F(ToolDiscoveryTest, AdaptersWithOneAddressAreFlagged) {
    CToolNetwork network("192.168.77.1/24");
    network.RunInHost([&] {
        CManagerScope manager;
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        const std::vector<CInterface*> adapters = manager.Adapters();
        ASSERT_EQ(adapters.size(), 2u);
        EXPECT_TRUE(adapters[0]->HasIPConflict());
        EXPECT_TRUE(adapters[1]->HasIPConflict());
    });
}

TEST_F(ToolDiscoveryTest, AdapterWithoutAddressIsListedAndNotSearched) {
    CToolNetwork network;
    ZvSim::CGigESimCamera& camera = network.AddCamera({"192.168.78.2", 24, 0x71, "ZvSim", "SIM0071", "", 5, true});
    // Without an address GetIP gives 0, so DiscoverDevices sends nothing on this adapter and its
    // result is empty.
    ASSERT_EQ(network.Pair().Exec(network.Pair().HostNamespace(),
                                  "ip addr flush dev " + network.Pair().SecondHostInterface()), 0);
    // Taken before the manager starts, so that the comparison at the end covers just the update.
    const uint32_t commandsBefore = camera.CommandCount();
    network.RunInHost([&] {
        CManagerScope manager;
        ASSERT_EQ(manager->UpdateDeviceList(500), 0);
        const std::vector<CInterface*> adapters = manager.Adapters();
        ASSERT_EQ(adapters.size(), 2u);
        EXPECT_EQ(adapters[1]->GetIPText(), "0.0.0.0");
        // The name shows the text IP Error where the address would stand.
        EXPECT_EQ(adapters[1]->GetDisplayName(),
                  network.Pair().SecondHostInterface() + "(IP Error[" + adapters[1]->GetInfo(0) + "])");
        EXPECT_TRUE(adapters[1]->GetDevices().empty());
    });
    // The camera sits behind this adapter, so an unchanged count shows that not even a discovery
    // request went out there.
    EXPECT_EQ(camera.CommandCount(), commandsBefore);
}

// Checks discovery against a camera program other than the simulator, while a simulated camera
// stays on the first adapter.
TEST_F(ToolDiscoveryTest, IndependentCameraBehindTheSecondAdapter) {
    ZV_REQUIRE_ARAVIS_FAKE();
    CToolNetwork network;
    network.AddCamera({"192.168.77.2", 24, 0xA1});
    network.StartAravisFake("ZVIPC01");
    network.RunInHost([&] {
        CManagerScope manager;
        // The fake camera answers once its process is up.
        const uint64_t deadline = ZvOS::GetTickCount64() + 15000;
        std::vector<CDevice*> found;
        // Updates repeat until the camera appears or 15 seconds have passed; in the second case
        // the size check below fails the test.
        while (found.empty() && ZvOS::GetTickCount64() < deadline) {
            ASSERT_EQ(manager->UpdateDeviceList(500), 0);
            found = manager.Adapters()[1]->GetDevices();
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->GetCurrentIPText(), "192.168.78.2");
        EXPECT_EQ(found[0]->GetSerialNumber(), "ZVIPC01");
        // This camera reports an all-zero MAC, which has to be shown like any other. The model
        // name is taken from the device, since only the form of the display name is tested.
        EXPECT_EQ(found[0]->GetDisplayName(), found[0]->GetModelName() + "(192.168.78.2[00-00-00-00-00-00])");
        EXPECT_EQ(manager.Adapters()[0]->GetDevices().size(), 1u);
    });
}
