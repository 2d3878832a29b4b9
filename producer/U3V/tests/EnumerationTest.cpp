// Device enumeration over hand-made USB trees holding simulated cameras.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../USB/tests/TestSupport.h"
#include "U3VEnumerator.h"
#include "WinDeviceDetector.h"
#include "sim/U3VSim.h"
#include "u3vdriver/UsbBus.h"

using namespace GenICam;
using namespace ZvU3VDriver;

namespace {

const USB_TREE_CONTROLLER kIntel = {"{36fc9e60-c465-11cf-8056-444553540000}\\0001", "USB 3.0 host controller",
                                    "PCI\\VEN_8086&DEV_A36D&SUBSYS_00000000&REV_10", "\\\\?\\pci#intel#1", true};
// The vendor 0x1B73 and device 0x1100 expected in RecordCarriesIdentityPathAndHostController come
// from the VEN_ and DEV_ parts of this hardware id.
const USB_TREE_CONTROLLER kOther = {"{36fc9e60-c465-11cf-8056-444553540000}\\0002", "Other host controller",
                                    "PCI\\VEN_1B73&DEV_1100&SUBSYS_00000000&REV_10", "\\\\?\\pci#other#2", true};

// Where a camera sits: an index into the tree's controllers, then the port taken at each hub from
// the root down, so {2, 1} is port 1 of a hub on root port 2.
struct CAMERA_PLACE {
    std::string Serial;
    uint32_t Controller;
    std::vector<uint8_t> Ports;
};

// Owns the cameras a test adds and the bus that replaces the global one. The bus is installed as a
// raw pointer, so m_bus has to stay alive as long as it is installed.
class Enumeration : public ::testing::Test {
protected:
    void TearDown() override {
        // Withdraws the raw pointer before m_bus is replaced or destroyed; for the same reason
        // TearDown has to run between two calls of InstallTree.
        SetUsbBus(nullptr);
        for (const auto& camera : m_cameras) ZvSim::U3VRemoveCamera(camera);
    }

    std::shared_ptr<ZvSim::CU3VSimDevice> AddCamera(const std::string& serial, const std::string& model = "ZvModel") {
        ZvSim::CAMERA_IDENTITY identity;
        identity.SerialNumber = serial;
        identity.ModelName = model;
        m_cameras.push_back(ZvSim::U3VAddCamera(identity));
        return m_cameras.back();
    }

    // The cameras, listed by the driver in the order given, placed in a tree of these controllers.
    void InstallTree(const std::vector<CAMERA_PLACE>& places, const std::vector<USB_TREE_CONTROLLER>& controllers) {
        USB_TREE tree;
        tree.Controllers = controllers;
        for (const CAMERA_PLACE& place : places) {
            const auto camera = AddCamera(place.Serial);
            // The controller index is passed on unchecked, which lets a case place a camera under
            // a controller that the tree does not have, such as index 7.
            tree.Devices.push_back({camera->DevicePath(), camera->DriverKey(), place.Controller, place.Ports, true});
        }
        m_bus = std::make_unique<CTreeUsbBus>(tree);
        SetUsbBus(m_bus.get());
    }

    static std::vector<std::string> Serials(const U3V::DEVICE_INFO_LIST& list) {
        std::vector<std::string> serials;
        for (const auto& info : list) serials.push_back(info->GetSerialNumber());
        return serials;
    }

    std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> m_cameras;
    std::unique_ptr<CTreeUsbBus> m_bus;
};

struct ORDER_CASE {
    const char* Name;
    std::vector<CAMERA_PLACE> DriverOrder;
    std::vector<USB_TREE_CONTROLLER> Controllers;
    std::vector<std::string> Expected;
};

// Each row compares the driver's order with the listed one. In the hub row, C on port 1 comes
// first, then B at {2, 1}, because the hub on port 2 is walked before port 4 with A is reached.
// Where the walk cannot place the cameras, the driver's order stays: under the closed controller,
// A on port 3 is still listed before B on port 1.
TEST_F(Enumeration, OrderTable) {
    USB_TREE_CONTROLLER closed = kIntel;
    closed.Openable = false;
    USB_TREE_CONTROLLER notPci = kIntel;
    // The order depends on ports alone, so B on port 1 must still precede A on port 2 although
    // this id has no PCI form.
    notPci.HardwareId = "ACPI\\VEN_ZV&DEV_0001";
    const ORDER_CASE cases[] = {
        {"root ports over driver order", {{"A", 0, {3}}, {"B", 0, {1}}}, {kIntel}, {"B", "A"}},
        {"behind a hub between root ports",
         {{"A", 0, {4}}, {"B", 0, {2, 1}}, {"C", 0, {1}}},
         {kIntel},
         {"C", "B", "A"}},
        {"controller by controller", {{"A", 1, {1}}, {"B", 0, {2}}}, {kIntel, kOther}, {"B", "A"}},
        {"unopenable controller: driver order", {{"A", 0, {3}}, {"B", 0, {1}}}, {closed}, {"A", "B"}},
        {"camera under no known controller: driver order", {{"A", 0, {2}}, {"B", 7, {1}}}, {kIntel}, {"A", "B"}},
        {"hardware id that is not PCI still orders", {{"A", 0, {2}}, {"B", 0, {1}}}, {notPci}, {"B", "A"}},
    };
    for (const ORDER_CASE& c : cases) {
        InstallTree(c.DriverOrder, c.Controllers);
        EXPECT_EQ(c.Expected, Serials(U3V::CU3VEnumerator().UpdateDeviceList())) << c.Name;
        // Called by hand so that a row does not see the cameras of the row before. GoogleTest
        // calls it once more after the test, and clearing m_cameras keeps that call from removing
        // the last row's cameras twice.
        TearDown();
        m_cameras.clear();
    }
}

TEST_F(Enumeration, RecordCarriesIdentityPathAndHostController) {
    InstallTree({{"S1", 1, {2}}}, {kIntel, kOther});
    // The list is returned by value and holds shared pointers, so the records outlive the
    // temporary enumerator.
    const auto list = U3V::CU3VEnumerator().UpdateDeviceList();
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("ZvModel(S1)", list[0]->GetID());
    EXPECT_EQ("ZvModel(S1)", list[0]->GetDisplayName());
    EXPECT_EQ("Zorvin", list[0]->GetVendorName());
    EXPECT_EQ(m_cameras[0]->DevicePath(), list[0]->GetDevicePath());
    EXPECT_EQ(0x1B73, list[0]->GetHostControllerVendorID());
    EXPECT_EQ(0x1100, list[0]->GetHostControllerDeviceID());
}

// The ID is the model name followed by the serial number in parentheses, which remain when the
// serial is empty.
TEST_F(Enumeration, CameraWithoutSerialHasEmptyParentheses) {
    InstallTree({{"", 0, {1}}}, {kIntel});
    const auto list = U3V::CU3VEnumerator().UpdateDeviceList();
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ("ZvModel()", list[0]->GetID());
}

TEST_F(Enumeration, DeviceThatIsNotUsb3VisionIsLeftOut) {
    InstallTree({{"A", 0, {1}}, {"B", 0, {2}}, {"C", 0, {3}}}, {kIntel});
    ZvSim::U3V_USB_IDENTITY other = m_cameras[1]->UsbIdentity();
    // Changed after the tree is built, so the driver still lists B and it is the enumerator that
    // has to leave it out.
    other.DeviceClass = 0x00;
    m_cameras[1]->SetUsbIdentity(other);
    EXPECT_EQ(std::vector<std::string>({"A", "C"}), Serials(U3V::CU3VEnumerator().UpdateDeviceList()));
}

TEST_F(Enumeration, CameraWhoseStringsFailTwiceIsDroppedAfterTwoRecoveries) {
    InstallTree({{"A", 0, {1}}, {"B", 0, {2}}}, {kIntel});
    // Far more failures than the enumerator's attempts can use up, so A cannot be read at all. Two
    // recoveries are expected, one for each failed attempt, and none for B, whose strings are
    // readable.
    m_cameras[0]->FailStringDescriptors(1000);
    EXPECT_EQ(std::vector<std::string>({"B"}), Serials(U3V::CU3VEnumerator().UpdateDeviceList()));
    EXPECT_EQ(2u, m_cameras[0]->RecoverCount());
    EXPECT_EQ(0u, m_cameras[1]->RecoverCount());
}

TEST_F(Enumeration, CameraThatRecoversIsListed) {
    InstallTree({{"A", 0, {1}}}, {kIntel});
    // Cache and device both refuse the first string once: one failed attempt.
    m_cameras[0]->FailStringDescriptors(2);
    EXPECT_EQ(std::vector<std::string>({"A"}), Serials(U3V::CU3VEnumerator().UpdateDeviceList()));
    // One recovery follows the one failed attempt; the next attempt reads the strings, so no
    // second recovery takes place.
    EXPECT_EQ(1u, m_cameras[0]->RecoverCount());
}

// No tree is installed, so the simulator's own bus answers. P1 was added first, but moving it to
// port 9 puts it behind P2. After P2 is unplugged, a new enumeration finds P1 alone.
TEST_F(Enumeration, SimulatedBusListsPluggedCamerasInPortOrder) {
    const auto first = AddCamera("P1");
    const auto second = AddCamera("P2");
    ZvSim::U3V_LOCATION location = first->Location();
    location.Ports = {9};
    first->SetLocation(location);
    EXPECT_EQ(std::vector<std::string>({"P2", "P1"}), Serials(U3V::CU3VEnumerator().UpdateDeviceList()));
    second->Unplug();
    EXPECT_EQ(std::vector<std::string>({"P1"}), Serials(U3V::CU3VEnumerator().UpdateDeviceList()));
}

TEST_F(Enumeration, UnknownDeviceClassFailsTheDetector) {
    EXPECT_TL_ERROR(Client::CWinDeviceDetector("{00000000-0000-0000-0000-000000000000}"), -1001,
                    "TL error: SetupDiGetClassDevs failed, GetLastError = 87.");
}

}  // namespace
