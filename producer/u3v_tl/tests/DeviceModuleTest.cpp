// The device module through the exports: what it learns from the camera's bootstrap registers,
// its own registers, stream IDs and event registration.
#include <cstring>
#include <functional>

#include "CameraFixture.h"

namespace {

// Addresses in the device module's own register map, read through m_dev and not through the
// camera's port.
enum : uint64_t {
    REG_DEVICE_ID = 0x000,
    REG_SERIAL = 0x080,
    REG_STREAM_SELECTOR = 0x400,
    REG_STREAM_SELECTOR_MAX = 0x404,
    REG_STREAM_ID = 0x408,
};

}  // namespace

class DeviceModuleTest : public CameraTest {
protected:
    // Opens the one camera after the bootstrap was changed.
    GC_ERROR OpenWith(const std::function<void(ZvSim::U3V_BOOTSTRAP&)>& change) {
        // Changes a copy and sets it whole, so the other fields keep their values. The camera must
        // be plugged in and listed before this, and the new values must be in place before the
        // open that is to see them. m_port is not set here.
        auto bootstrap = m_cameras[0]->Bootstrap();
        change(bootstrap);
        m_cameras[0]->SetBootstrap(bootstrap);
        return Open(Id(1), &m_dev);
    }

    std::string DevString(uint64_t address, size_t size) {
        std::string bytes(size, '\0');
        EXPECT_EQ(api.GCReadPort(m_dev, address, &bytes[0], &size), GC_ERR_SUCCESS);
        return bytes.substr(0, bytes.find('\0'));
    }

    uint32_t DevWord(uint64_t address) {
        uint32_t value = 0;
        size_t size = sizeof(value);
        EXPECT_EQ(api.GCReadPort(m_dev, address, &value, &size), GC_ERR_SUCCESS);
        return value;
    }

    GC_ERROR DevWriteWord(uint64_t address, uint32_t value) {
        size_t size = sizeof(value);
        return api.GCWritePort(m_dev, address, &value, &size);
    }
};

TEST_F(DeviceModuleTest, StreamChannelsComeFromTheCameraWithinBounds) {
    AddCameras(1);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    // Counts of 0, 1 and 2 are taken as reported, while 1000 and 0xFFFFFFFF are expected to give a
    // single stream.
    const struct {
        uint32_t reported;
        uint32_t streams;
    } rows[] = {{0, 0}, {1, 1}, {2, 2}, {1000, 1}, {0xFFFFFFFF, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reported);
        ASSERT_EQ(OpenWith([&](ZvSim::U3V_BOOTSTRAP& b) { b.NumStreamChannels = row.reported; }), GC_ERR_SUCCESS);
        // 99 is no row's expected count, so a call that writes nothing is noticed.
        uint32_t streams = 99;
        EXPECT_EQ(api.DevGetNumDataStreams(m_dev, &streams), GC_ERR_SUCCESS);
        EXPECT_EQ(streams, row.streams);
        // With no streams the unsigned subtraction wraps, so the row for 0 expects 0xFFFFFFFF in
        // this register.
        EXPECT_EQ(DevWord(REG_STREAM_SELECTOR_MAX), row.streams - 1);
        char id[64] = {};
        size_t size = sizeof(id);
        // The count itself is the first index out of range: with 2 streams, 0 and 1 are valid and
        // 2 is refused.
        EXPECT_EQ(api.DevGetDataStreamID(m_dev, row.streams, id, &size), GC_ERR_INVALID_INDEX);
        EXPECT_EQ(DevString(REG_STREAM_ID, 64), row.streams > 0 ? "DataStream0" : "");
        // Closed in each row, so that the next row's open starts from the changed bootstrap.
        EXPECT_EQ(api.DevClose(m_dev), GC_ERR_SUCCESS);
    }
}

TEST_F(DeviceModuleTest, HostileEventAndAddressValuesDoNotBreakTheOpen) {
    AddCameras(1);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    // The two addresses lie 16 bytes below the top of the 64-bit range, so adding an offset of
    // 0x10 already wraps to 0. The last row allows a command of 3 bytes, less than one 32-bit
    // word.
    const std::function<void(ZvSim::U3V_BOOTSTRAP&)> rows[] = {
        [](ZvSim::U3V_BOOTSTRAP& b) { b.MaxEventTransferLength = 0xFFFFFFFF; },
        [](ZvSim::U3V_BOOTSTRAP& b) { b.MaxEventTransferLength = 0; },
        [](ZvSim::U3V_BOOTSTRAP& b) { b.EirmAddress = 0xFFFFFFFFFFFFFFF0ull; },
        [](ZvSim::U3V_BOOTSTRAP& b) { b.SbrmAddress = 0xFFFFFFFFFFFFFFF0ull; },
        [](ZvSim::U3V_BOOTSTRAP& b) { b.MaxCommandTransferLength = 3; },
    };
    for (const auto& change : rows) {
        ASSERT_EQ(OpenWith(change), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DevClose(m_dev), GC_ERR_SUCCESS);
        // Back to the default bootstrap, so that each row tests its one change alone.
        m_cameras[0]->SetBootstrap(ZvSim::U3V_BOOTSTRAP());
    }
}

TEST_F(DeviceModuleTest, StreamSelectorShowsTheSelectedID) {
    AddCameras(1);
    OpenInterface();
    ASSERT_EQ(UpdateDevices(), 1);
    ASSERT_EQ(OpenWith([](ZvSim::U3V_BOOTSTRAP& b) { b.NumStreamChannels = 2; }), GC_ERR_SUCCESS);
    EXPECT_EQ(DevString(REG_DEVICE_ID, 128), Id(1));
    EXPECT_EQ(DevString(REG_SERIAL, 64), Serial(1));
    ASSERT_EQ(DevWriteWord(REG_STREAM_SELECTOR, 1), GC_ERR_SUCCESS);
    EXPECT_EQ(DevString(REG_STREAM_ID, 64), "DataStream1");
    // Two streams have indices 0 and 1, so 2 is the first one refused; the reads that follow must
    // still show stream 1.
    EXPECT_EQ(DevWriteWord(REG_STREAM_SELECTOR, 2), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(DevWord(REG_STREAM_SELECTOR), 1u);  // the refused index is not kept
    EXPECT_EQ(DevString(REG_STREAM_ID, 64), "DataStream1");
    char id[64] = {};
    size_t size = sizeof(id);
    EXPECT_EQ(api.DevGetDataStreamID(m_dev, 1, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "DataStream1");
    // The size includes the terminator: 11 characters of "DataStream1" and one zero byte.
    EXPECT_EQ(size, 12u);
}

TEST_F(DeviceModuleTest, InformationAndEventRegistration) {
    AddCameras(1);
    OpenFirstCamera();
    const struct {
        DEVICE_INFO_CMD command;
        std::string value;
    } rows[] = {
        {DEVICE_INFO_ID, Id(1)}, {DEVICE_INFO_VENDOR, "Zorvin"}, {DEVICE_INFO_MODEL, "ZvSim"},
        {DEVICE_INFO_TLTYPE, "U3V"},         {DEVICE_INFO_SERIAL_NUMBER, Serial(1)},
    };
    for (const auto& row : rows) {
        char text[64] = {};
        size_t size = sizeof(text);
        EXPECT_EQ(api.DevGetInfo(m_dev, row.command, nullptr, text, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(text, row.value);
    }
    // Eight bytes are enough for a 64-bit frequency, so the refusal concerns the command and not
    // the buffer.
    size_t size = 8;
    char text[8];
    EXPECT_EQ(api.DevGetInfo(m_dev, DEVICE_INFO_TIMESTAMP_FREQUENCY, nullptr, text, &size), GC_ERR_NOT_IMPLEMENTED);

    EVENT_HANDLE event = nullptr;
    // The device module offers no new-buffer event; the refused registration must also leave the
    // handle null.
    EXPECT_EQ(api.GCRegisterEvent(m_dev, EVENT_NEW_BUFFER, &event), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(event, nullptr);
    EXPECT_EQ(api.GCRegisterEvent(m_dev, EVENT_REMOTE_DEVICE, &event), GC_ERR_SUCCESS);
    EXPECT_NE(event, nullptr);
    // Registration is undone here, before the port checks, and must succeed while the device is
    // still open.
    EXPECT_EQ(api.GCUnregisterEvent(m_dev, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);

    PORT_HANDLE port = nullptr;
    EXPECT_EQ(api.DevGetPort(m_dev, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(api.DevGetPort(m_dev, &port), GC_ERR_SUCCESS);
    // Asking again must return the same port handle that OpenFirstCamera stored.
    EXPECT_EQ(port, m_port);
    char module[32] = {};
    size = sizeof(module);
    EXPECT_EQ(api.GCGetPortInfo(m_dev, PORT_INFO_MODULE, nullptr, module, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(module, "TLDevice");
    // The cast passes a command number that the producer does not implement; the error text must
    // then name that number, so the caller can tell which query failed.
    EXPECT_EQ(api.GCGetPortInfo(m_dev, static_cast<PORT_INFO_CMD>(13), nullptr, module, &size),
              GC_ERR_NOT_IMPLEMENTED);
    EXPECT_NE(LastError().second.find("INFO ID 13 is not implemented"), std::string::npos);
}
