// A consumer's view: each module's description loaded into a node map over its own port, and the
// camera's description over the camera port.
#include <GenApi/CNodeMapRef.h>
#include <GenApi/GenApi.h>
#include <GenApi/Pointer.h>
#include <GenICam/GCException.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "ProducerNodeMap.h"
#include "USB2Fixture.h"

namespace {

// Goes from the system down to the stream, since each handle is needed to open the next one. At
// each level a node map is loaded through the module's own port and compared with known values.
TEST_F(USB2Test, ModuleDescriptionsReadTheirRegisters) {
    AddCamera("U2SIM0001");
    AddCamera("U2SIM0002");
    OpenSystem();

    NODE_MAP system(api, m_tl, "TLPort");
    ASSERT_TRUE(system.connected);
    EXPECT_EQ(system.Text("TLID"), "ZvUSBTL.cti");
    EXPECT_EQ(system.Text("TLVendorName"), "TRELK Ombrasite");
    EXPECT_EQ(system.Text("TLVersion"), "1.0.1603.8091");
    EXPECT_EQ(system.Int("GenTLVersionMinor"), 3);
    const GenApi::CIntegerPtr interfaceSelector(system.map._GetNode("InterfaceSelector"));
    EXPECT_EQ(interfaceSelector->GetAccessMode(), GenApi::NA);  // nothing listed yet
    // The list is empty until this command runs: the selector was not available before it, and
    // InterfaceCount reads 1 after it.
    GenApi::CCommandPtr(system.map._GetNode("InterfaceUpdateList"))->Execute();
    EXPECT_EQ(system.Int("InterfaceCount"), 1);
    for (int64_t i = 0; i <= interfaceSelector->GetMax(); ++i) {
        interfaceSelector->SetValue(i);
        EXPECT_EQ(system.Text("InterfaceID"), "RkUSBBase");
    }

    ASSERT_EQ(api.TLOpenInterface(m_tl, "RkUSBBase", &m_if), GC_ERR_SUCCESS);
    NODE_MAP iface(api, m_if, "InterfacePort");
    ASSERT_TRUE(iface.connected);
    EXPECT_EQ(iface.Text("InterfaceID"), "RkUSBBase");
    EXPECT_EQ(iface.Text("InterfaceDisplayName"), "USB2.0 Interface");
    GenApi::CCommandPtr(iface.map._GetNode("DeviceUpdateList"))->Execute();
    const GenApi::CIntegerPtr deviceSelector(iface.map._GetNode("DeviceSelector"));
    // The maximum is the last index and not a count, so two cameras give 1, and the loop below
    // includes the maximum.
    ASSERT_EQ(deviceSelector->GetMax(), 1);
    const char* serials[] = {"U2SIM0001", "U2SIM0002"};
    for (int64_t i = 0; i <= deviceSelector->GetMax(); ++i) {
        deviceSelector->SetValue(i);
        EXPECT_EQ(iface.Text("DeviceID"), std::string("ZvSimU2(") + serials[i] + ")");
        EXPECT_EQ(iface.Text("DeviceSerialNumber"), serials[i]);
        EXPECT_EQ(iface.Text("DeviceModelName"), "ZvSimU2");
        EXPECT_EQ(GenApi::CEnumerationPtr(iface.map._GetNode("DeviceAccessStatus"))->GetIntValue(), 1);
    }

    // The second camera is opened, so a description that showed the first list entry would be
    // noticed.
    DEV_HANDLE device = OpenDevice("ZvSimU2(U2SIM0002)");
    NODE_MAP local(api, device, "DevicePort");
    ASSERT_TRUE(local.connected);
    EXPECT_EQ(local.Text("DeviceID"), "ZvSimU2(U2SIM0002)");
    EXPECT_EQ(local.Text("DeviceVendorName"), "Zorvin");
    EXPECT_EQ(GenApi::CEnumerationPtr(local.map._GetNode("DeviceType"))->GetIntValue(), 1);
    EXPECT_EQ(local.Int("StreamCount"), 1);
    EXPECT_EQ(local.Text("StreamID"), "DataStream0");

    // The stream's description reads the stream's registers, the statistics among them.
    DS_HANDLE ds = nullptr;
    ASSERT_EQ(api.DevOpenDataStream(device, "DataStream0", &ds), GC_ERR_SUCCESS);
    BUFFER_HANDLE buffer = nullptr;
    // One buffer is announced and none is queued or started, which is why the announced count
    // below is 1, the frame counters are 0 and the stream is not grabbing.
    ASSERT_EQ(api.DSAllocAndAnnounceBuffer(ds, 1 << 20, nullptr, &buffer), GC_ERR_SUCCESS);
    NODE_MAP stream(api, ds, "StreamPort");
    ASSERT_TRUE(stream.connected);
    EXPECT_EQ(stream.Text("StreamID"), "DataStream0");
    EXPECT_EQ(stream.Int("StreamAnnouncedBufferCount"), 1);
    EXPECT_EQ(stream.Int("StreamAnnounceBufferMinimum"), 1);
    EXPECT_EQ(stream.Int("StreamBufferAlignment"), 1);
    for (const char* counter : {"StreamDeliveredFrameCount", "StreamLostFrameCount", "StreamIncompleteFrameCount"})
        EXPECT_EQ(stream.Int(counter), 0) << counter;
    EXPECT_FALSE(GenApi::CBooleanPtr(stream.map._GetNode("StreamIsGrabbing"))->GetValue());
    EXPECT_EQ(GenApi::CEnumerationPtr(stream.map._GetNode("StreamType"))->GetIntValue(), 1);
}

// Every selector of the three modules shows the selected item's own values, as the producer's
// information commands give them, whichever way it is stepped; and after an unplug the item the
// producer selects itself.
TEST_F(USB2Test, SelectorsShowTheSelectedItemsOwnValues) {
    std::vector<std::shared_ptr<ZvSim::CUSB2SimCamera>> cameras;
    for (const char* serial : {"U2SIM0001", "U2SIM0002", "U2SIM0003"}) cameras.push_back(AddCamera(serial));
    OpenInterface();
    ExpectSingleInterfaceSelectorFollows(api, m_tl);

    NODE_MAP iface(api, m_if, "InterfacePort");
    ASSERT_TRUE(iface.connected);
    ASSERT_EQ(api.IFUpdateDeviceList(m_if, nullptr, 0), GC_ERR_SUCCESS);
    // Pairs each node with the information command that must give the same value. The table serves
    // twice, for three devices and, after the unplug, for two.
    const std::vector<SELECTED_INFO> devices = {
        {"DeviceID", DEVICE_INFO_ID},           {"DeviceVendorName", DEVICE_INFO_VENDOR},
        {"DeviceModelName", DEVICE_INFO_MODEL}, {"DeviceAccessStatus", DEVICE_INFO_ACCESS_STATUS},
        {"DeviceSerialNumber", DEVICE_INFO_SERIAL_NUMBER}, {"DeviceDisplayName", DEVICE_INFO_DISPLAYNAME}};
    ExpectSelectorFollows(iface.map, "DeviceSelector", InfoValues(DeviceQuery(api, m_if), 3, devices));
    EXPECT_EQ(iface.Text("DeviceSerialNumber"), "U2SIM0001");

    // The producer selects the first device of a changed list itself; the node map must not keep
    // what it read before.
    GenApi::CIntegerPtr(iface.map._GetNode("DeviceSelector"))->SetValue(2);
    EXPECT_EQ(iface.Text("DeviceSerialNumber"), "U2SIM0003");
    // Index 2 is selected when the first camera goes. The new list holds only U2SIM0002 and
    // U2SIM0003, so index 2 no longer exists and the selection must fall back to 0, which is now
    // U2SIM0002.
    ZvSim::USB2RemoveCamera(cameras[0]);
    ASSERT_EQ(api.IFUpdateDeviceList(m_if, nullptr, 0), GC_ERR_SUCCESS);
    ExpectSelectedItem(iface.map, InfoValues(DeviceQuery(api, m_if), 2, devices), 0);
    EXPECT_EQ(iface.Text("DeviceSerialNumber"), "U2SIM0002");

    // The camera's place in the list has moved from 2 to 1, but its ID has not changed and still
    // opens it.
    const DEV_HANDLE device = OpenDevice("ZvSimU2(U2SIM0003)");
    ExpectSingleStreamSelectorFollows(api, device);
}

// The camera's own description, from the camera through the port, drives the camera.
TEST_F(USB2Test, CameraDescriptionDrivesTheCamera) {
    auto camera = AddCamera("U2SIM0001");
    OpenInterface();
    // Uses the camera's port behind the device and not the device handle itself, whose port
    // describes the producer's device module.
    NODE_MAP remote(api, Port(OpenDevice()), "Device");
    ASSERT_TRUE(remote.connected);
    const GenApi::CIntegerPtr width(remote.map._GetNode("Width"));
    EXPECT_EQ(width->GetValue(), 640);
    width->SetValue(320);
    // Checked on the simulated camera and not by reading the node again, because a value cached in
    // the node map would pass without having reached the camera.
    EXPECT_EQ(camera->Camera().Width(), 320u);
    GenApi::CIntegerPtr(remote.map._GetNode("Height"))->SetValue(240);
    EXPECT_EQ(camera->Camera().Height(), 240u);
    const GenApi::CEnumerationPtr format(remote.map._GetNode("PixelFormat"));
    // The name goes in as text, and the camera must receive the number that its own description
    // assigns to that name.
    format->FromString("Mono12");
    EXPECT_EQ(camera->Camera().PixelFormat(), static_cast<uint32_t>(ZvSim::PIXEL_MONO12));
    EXPECT_STREQ(format->ToString().c_str(), "Mono12");
}

// Loads the description files straight from their folder, without a producer or a camera, so a
// description that does not parse shows up here by its file name and not as a failed connection in
// the tests above.
TEST(RegisterDescriptions, EveryDescriptionLoads) {
    for (const char* file : {"USB2System.xml", "USB2Interface.xml", "USB2Device.xml", "USB2DataStream.xml"}) {
        // Opened as binary, so the parser gets the bytes as they stand in the file.
        std::ifstream stream(std::string(ZV_DESCRIPTION_DIR) + "/" + file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
        GenApi::CNodeMapRef map;
        EXPECT_NO_THROW(map._LoadXMLFromString(text.c_str())) << file;
        EXPECT_TRUE(map._IsLoaded()) << file;
    }
}

}  // namespace
