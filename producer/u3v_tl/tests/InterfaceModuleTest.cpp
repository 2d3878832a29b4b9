// The interface module through the exports, over 0, 1 and 2 simulated cameras: the device list and
// its change flag, the selector registers, opening with every refusal, parents and close.
#include <cstring>
#include <functional>

#include "CameraFixture.h"

namespace {

// Registers of the interface module's own port. The identity strings from REG_DEVICE_ID on
// describe the one device that REG_SELECTOR points at, so they change with the selector and with
// the list. The 64-bit type matches the address width of the port calls.
enum : uint64_t {
    REG_UPDATE = 0x300,
    REG_SELECTOR = 0x304,
    REG_SELECTOR_MAX = 0x308,
    REG_DEVICE_ID = 0x310,
    REG_VENDOR = 0x410,
    REG_MODEL = 0x450,
    REG_SERIAL = 0x494,
};

}  // namespace

TEST_F(CameraTest, UpdateReportsAChangeOnlyWhenTheListDiffers) {
    OpenInterface();
    uint32_t urls = 0;
    // The interface module serves a description of its own, even with no camera present.
    EXPECT_EQ(api.GCGetNumPortURLs(m_if, &urls), GC_ERR_SUCCESS);
    EXPECT_EQ(urls, 1u);
    // The highest index is the number of devices minus one, which wraps to 0xFFFFFFFF for an empty
    // list.
    EXPECT_EQ(IFWord(REG_SELECTOR_MAX), 0xFFFFFFFFu);

    // The steps build on each other, so their order matters. The list is sorted by where a camera
    // is plugged in, not by when it came, and a new order of the same cameras counts as a change.
    const struct {
        const char* step;
        std::function<void()> action;
        bool8_t changed;
        std::vector<std::string> ids;
    } scenario[] = {
        {"no camera", [] {}, 0, {}},
        {"two plugged in", [&] { AddCameras(2); }, 1, {Id(1), Id(2)}},
        {"nothing happened", [] {}, 0, {Id(1), Id(2)}},
        {"ports swapped",
         [&] {
             // After the swap camera 2 sits on port 1 and is therefore expected first.
             m_cameras[0]->SetLocation({0, {2}});
             m_cameras[1]->SetLocation({0, {1}});
         },
         1, {Id(2), Id(1)}},
        {"first camera unplugged", [&] { ZvSim::U3VRemoveCamera(m_cameras[0]); }, 1, {Id(2)}},
        {"all unplugged", [] { ZvSim::U3VRemoveAllCameras(); }, 1, {}},
    };
    for (const auto& row : scenario) {
        SCOPED_TRACE(row.step);
        row.action();
        // The update must come before the list and the register are read, since both show the
        // state it found.
        EXPECT_EQ(UpdateDevices(), row.changed);
        EXPECT_EQ(DeviceIDs(), row.ids);
        // The subtraction wraps for an empty row, and the cast cuts it down to the 0xFFFFFFFF the
        // register shows.
        EXPECT_EQ(IFWord(REG_SELECTOR_MAX), static_cast<uint32_t>(row.ids.size() - 1));
    }
}

TEST_F(CameraTest, SelectorShowsTheSelectedDeviceAndRefusesIndexesPastTheList) {
    OpenInterface();
    EXPECT_EQ(IFWriteWord(REG_SELECTOR, 7), GC_ERR_SUCCESS);  // an empty list takes any index
    EXPECT_EQ(IFString(REG_DEVICE_ID, 128), "");
    AddCameras(2);
    ASSERT_EQ(UpdateDevices(), 1);
    // The 7 accepted for the empty list has gone: when the list changes, the selector is back at 0
    // and so points at a device that exists.
    EXPECT_EQ(IFWord(REG_SELECTOR), 0u);
    EXPECT_EQ(IFString(REG_DEVICE_ID, 128), Id(1));

    ASSERT_EQ(IFWriteWord(REG_SELECTOR, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(IFString(REG_DEVICE_ID, 128), Id(2));
    EXPECT_EQ(IFString(REG_VENDOR, 64), "Zorvin");
    EXPECT_EQ(IFString(REG_MODEL, 64), "ZvSim");
    EXPECT_EQ(IFString(REG_SERIAL, 64), Serial(2));
    EXPECT_EQ(UpdateDevices(), 0);
    EXPECT_EQ(IFWord(REG_SELECTOR), 1u);  // an update without change keeps the selection

    // With two devices the valid indexes are 0 and 1. 2 is the first one past the end, and
    // 0xFFFFFFFF would slip through a check that adds one or compares signed numbers.
    for (uint32_t index : {2u, 5u, 0xFFFFFFFFu}) {
        EXPECT_EQ(IFWriteWord(REG_SELECTOR, index), GC_ERR_INVALID_PARAMETER);
        EXPECT_EQ(LastError().second.find("Devcie Index is Invalid") != std::string::npos, true);
        EXPECT_EQ(IFWord(REG_SELECTOR), 1u);  // the refused index is not kept
        EXPECT_EQ(IFString(REG_DEVICE_ID, 128), Id(2));
    }

    AddCameras(1);
    // Writing the register does the same work as the update call, which is not made here, and the
    // register reads 0 again afterwards. Three cameras give a highest index of 2.
    ASSERT_EQ(IFWriteWord(REG_UPDATE, 1), GC_ERR_SUCCESS);  // DeviceUpdateList
    EXPECT_EQ(IFWord(REG_UPDATE), 0u);
    EXPECT_EQ(IFWord(REG_SELECTOR_MAX), 2u);
    EXPECT_EQ(DeviceIDs().size(), 3u);
}

TEST_F(CameraTest, OpenRefusesBadRequests) {
    AddCameras(2);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    // A camera can be named by device ID or by device path. The first camera is opened below so
    // that both of its names can be tried against an open device; the second stays free.
    const std::string openPath = m_cameras[0]->DevicePath();
    const std::string path = m_cameras[1]->DevicePath();
    DEV_HANDLE open = nullptr;
    ASSERT_EQ(Open(Id(1), &open), GC_ERR_SUCCESS);

    // The rows with unusable flags ask for the free camera, so nothing but the flags can be wrong.
    // The last row names the open camera by its path and asks for read-only access, which shows
    // that neither the other name nor the weaker access gets around the open device.
    const struct {
        std::string id;
        DEVICE_ACCESS_FLAGS flags;
        GC_ERROR code;
        std::string text;
    } rows[] = {
        {Id(2), DEVICE_ACCESS_UNKNOWN, GC_ERR_INVALID_PARAMETER, "Invalid parameter."},
        {Id(2), DEVICE_ACCESS_NONE, GC_ERR_INVALID_PARAMETER, "Invalid parameter."},
        {"", DEVICE_ACCESS_CONTROL, GC_ERR_INVALID_ID, "The length of DeviceID is 0!"},
        {Id(9), DEVICE_ACCESS_CONTROL, GC_ERR_INVALID_ID, "Invalid Device ID " + Id(9)},
        {Id(1), DEVICE_ACCESS_CONTROL, GC_ERR_RESOURCE_IN_USE, "Device already open"},
        {openPath, DEVICE_ACCESS_READONLY, GC_ERR_RESOURCE_IN_USE, "Device already open"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        DEV_HANDLE device = nullptr;
        EXPECT_EQ(Open(row.id, &device, row.flags), row.code);
        EXPECT_NE(LastError().second.find(row.text), std::string::npos) << LastError().second;
        // A refused open must not leave a handle that the caller might try to close.
        EXPECT_EQ(device, nullptr);
    }
    EXPECT_EQ(api.IFOpenDevice(m_if, nullptr, DEVICE_ACCESS_CONTROL, &open), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(api.IFOpenDevice(m_if, Id(2).c_str(), DEVICE_ACCESS_CONTROL, nullptr), GC_ERR_INVALID_PARAMETER);

    // A device path opens like the ID, but information is asked by ID only.
    DEV_HANDLE byPath = nullptr;
    EXPECT_EQ(Open(path, &byPath, DEVICE_ACCESS_EXCLUSIVE), GC_ERR_SUCCESS);
    // The camera was opened by path and is now asked for by ID, so the check goes by camera and
    // not by the name used.
    EXPECT_EQ(Open(Id(2), &open), GC_ERR_RESOURCE_IN_USE);
    size_t size = 0;
    EXPECT_EQ(api.IFGetDeviceInfo(m_if, path.c_str(), DEVICE_INFO_ID, nullptr, nullptr, &size), GC_ERR_INVALID_ID);
}

TEST_F(CameraTest, OpenRefusesACameraOnAPortTooSlowForIt) {
    AddCameras(1);
    ZvSim::U3V_USB_IDENTITY usb = m_cameras[0]->UsbIdentity();
    usb.SpeedSupport = 0x04;  // high speed only, on a SuperSpeed link
    // The identity is set before the update, so the list is built with it. The camera is still
    // listed, and the refusal comes with the open.
    m_cameras[0]->SetUsbIdentity(usb);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    DEV_HANDLE device = nullptr;
    EXPECT_EQ(Open(Id(1), &device), GC_ERR_ACCESS_DENIED);
    EXPECT_NE(LastError().second.find("Failed to open device " + Id(1) +
                                      ", this device can only be operated on an USB3.0 Port"),
              std::string::npos);
    // 0x0C adds the SuperSpeed bit, 0x08, to the high-speed bit 0x04. There is no update before
    // the next open, so the new value is seen without one.
    usb.SpeedSupport = 0x0C;
    m_cameras[0]->SetUsbIdentity(usb);
    EXPECT_EQ(Open(Id(1), &device), GC_ERR_SUCCESS);  // the failed open held nothing
}

TEST_F(CameraTest, UnpluggedOpenDeviceStaysOpenButLeavesTheList) {
    AddCameras(2);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    ASSERT_EQ(Open(Id(1), &m_dev), GC_ERR_SUCCESS);
    ZvSim::U3VRemoveCamera(m_cameras[0]);
    EXPECT_EQ(UpdateDevices(), 1);
    EXPECT_EQ(DeviceIDs(), std::vector<std::string>{Id(2)});
    char id[64] = {};
    size_t size = sizeof(id);
    // The open module goes on answering for itself after its camera has left the list.
    EXPECT_EQ(api.DevGetInfo(m_dev, DEVICE_INFO_ID, nullptr, id, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(id, Id(1));
    DEV_HANDLE again = nullptr;
    // The answer is an invalid ID and not "already open": the list is searched first, and the
    // camera is no longer in it.
    EXPECT_EQ(Open(Id(1), &again), GC_ERR_INVALID_ID);
    EXPECT_EQ(api.DevClose(m_dev), GC_ERR_SUCCESS);
}

TEST_F(CameraTest, UninitialisedCameraIsHandedOutForTheCallerToClose) {
    AddCameras(1);
    ZvSim::U3V_BOOTSTRAP bootstrap = m_cameras[0]->Bootstrap();
    // The open reads this register and refuses the value with an error that quotes it.
    bootstrap.InitRegister = 0x12;
    m_cameras[0]->SetBootstrap(bootstrap);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    // Counted after the update, so the comparison below covers the open alone.
    const uint32_t commandsBefore = m_cameras[0]->CommandCount();

    // This is an error that still hands out a device. Callers must keep the handle and close it,
    // or the camera stays in use.
    ASSERT_EQ(Open(Id(1), &m_dev), GC_ERR_DEVICE_NOT_INITED);
    // The value is padded with blanks to eight places, so 0x12 appears as six blanks and "12".
    EXPECT_NE(LastError().second.find("The device is not inited! Device init register = 0x      12"),
              std::string::npos);
    ASSERT_NE(m_dev, nullptr);
    EXPECT_EQ(m_cameras[0]->CommandCount(), commandsBefore);  // no bootstrap read, no init write
    uint32_t streams = 0;
    // The module answers what it can without the camera, such as its number of streams.
    EXPECT_EQ(api.DevGetNumDataStreams(m_dev, &streams), GC_ERR_SUCCESS);
    EXPECT_EQ(streams, 1u);
    EVENT_HANDLE event = nullptr;
    EXPECT_EQ(api.GCRegisterEvent(m_dev, EVENT_REMOTE_DEVICE, &event), GC_ERR_NOT_IMPLEMENTED);

    DEV_HANDLE second = nullptr;
    // The module handed out with an error counts as open. After it is closed, the same request
    // gets the first answer again.
    EXPECT_EQ(Open(Id(1), &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(api.DevClose(m_dev), GC_ERR_SUCCESS);
    EXPECT_EQ(Open(Id(1), &second), GC_ERR_DEVICE_NOT_INITED);
}

TEST_F(CameraTest, ParentsAndCloseOfTheInterfaceWithDevicesOpen) {
    AddCameras(2);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    DEV_HANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(Open(Id(1), &first), GC_ERR_SUCCESS);
    ASSERT_EQ(Open(Id(2), &second), GC_ERR_SUCCESS);

    TL_HANDLE system = nullptr;
    EXPECT_EQ(api.IFGetParentTL(m_if, &system), GC_ERR_SUCCESS);
    EXPECT_EQ(system, m_tl);
    IF_HANDLE iface = nullptr;
    EXPECT_EQ(api.DevGetParentIF(second, &iface), GC_ERR_SUCCESS);
    EXPECT_EQ(iface, m_if);
    EXPECT_EQ(api.IFGetParentTL(m_if, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(api.DevGetParentIF(second, nullptr), GC_ERR_INVALID_PARAMETER);
    // m_if is a live handle, but of the wrong kind. That is reported ahead of the null pointer,
    // which gave an invalid parameter just before.
    EXPECT_EQ(api.DevGetParentIF(m_if, nullptr), GC_ERR_INVALID_HANDLE);

    // Both devices are still open and are closed together with the interface, so their handles
    // become invalid too.
    EXPECT_EQ(api.IFClose(m_if), GC_ERR_SUCCESS);
    uint32_t streams = 0;
    EXPECT_EQ(api.DevGetNumDataStreams(first, &streams), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(api.IFGetNumDevices(m_if, &streams), GC_ERR_INVALID_HANDLE);
    // The old interface handle is dead, so m_if is filled again. The new module starts with an
    // empty list, which is why the next update reports a change.
    ASSERT_EQ(api.TLOpenInterface(m_tl, "VirtualKey", &m_if), GC_ERR_SUCCESS);
    ASSERT_EQ(UpdateDevices(), 1);
    EXPECT_EQ(Open(Id(1), &first), GC_ERR_SUCCESS);  // closing released the cameras
}

TEST_F(CameraTest, InterfacePortAnswers) {
    OpenInterface();
    char text[64] = {};
    // Each call replaces the size with the length it wrote, so it is set back to the full buffer
    // before the next text is read.
    size_t size = sizeof(text);
    EXPECT_EQ(api.GCGetPortInfo(m_if, PORT_INFO_MODULE, nullptr, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "TLInterface");
    size = sizeof(text);
    EXPECT_EQ(api.GCGetPortInfo(m_if, PORT_INFO_PORTNAME, nullptr, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "InterfacePort");
    // A command outside those the port knows is refused as not implemented, not as an invalid
    // parameter.
    EXPECT_EQ(api.GCGetPortInfo(m_if, static_cast<PORT_INFO_CMD>(13), nullptr, text, &size), GC_ERR_NOT_IMPLEMENTED);
    EVENT_HANDLE event = nullptr;
    EXPECT_EQ(api.GCRegisterEvent(m_if, EVENT_NEW_BUFFER, &event), GC_ERR_NOT_IMPLEMENTED);
    size = sizeof(text);
    EXPECT_EQ(api.IFGetInfo(m_if, INTERFACE_INFO_TLTYPE, nullptr, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "U3V");
    size = sizeof(text);
    // No camera is plugged in, so even the first index is past the end of the list.
    EXPECT_EQ(api.IFGetDeviceID(m_if, 0, text, &size), GC_ERR_INVALID_INDEX);
}
