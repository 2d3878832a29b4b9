// The camera port against the in-process simulated camera on a loopback address of this process:
// the registers the port answers itself, its checks, stacked batches, URLs, the heartbeat and the
// loss of the camera.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DevicePort.h"
#include "Event/DeviceEventChannel.h"
#include "Event/GevEventRemote.h"
#include "GVCPCtrlPort.h"
#include "GvcpProtocol.h"
#include "GvcpTestSupport.h"
#include "Heartbeat/DeviceEventOffline.h"
#include "LoopbackPeer.h"
#include "os/Win32.h"
#include "sim/GigESim.h"

using namespace GenICam::Client;
using namespace GvcpTest;

namespace {

constexpr uint32_t kOtherHost = 0x7F000063;  // 127.0.0.99, a controller that is not this port
// 4096 table entries of 4 bytes each: 16384, or 0x4000, the length the port reports at 0xB02C.
constexpr size_t kLutBytes = 16384;

// Splits a host-order word into bytes, highest first, whatever the host's own byte order:
// 0x0A000000 becomes 10, 0, 0, 0.
std::vector<uint8_t> BE(uint32_t value) {
    return {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

// Waits for a condition that another thread brings about; false after a generous limit.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
    // The steady clock keeps the limit right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tried before the clock is looked at, so it is tested at least once, and
    // false needs a failed try after the limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class DevicePortTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A value inherited from the shell would change the heartbeat of the tests that rely on
        // the default.
        unsetenv("TOV_HEARTBEAT_TIMEOUT");
        StartCamera();
    }
    void TearDown() override { unsetenv("TOV_HEARTBEAT_TIMEOUT"); }

    // A fresh camera (the port on the old one is closed first).
    void StartCamera() {
        // The port goes while its camera still runs, because closing it gives control back to the
        // camera. The same order frees the loopback camera before a new one is built on the same
        // configuration.
        port.reset();
        peek.reset();
        camera.reset();
        ZvSim::GIGE_CAMERA_CONFIG config;
        config.Interface = "lo";
        config.Address = LoopbackAddress(24);
        config.SubnetMask = 0xFF000000;
        camera.reset(new ZvSim::CGigESimCamera(config));
        peek.reset(new CGVCPCtrlPort(HOST_LOOPBACK, camera->Address()));
    }

    void Open(uint32_t accessFlags = DEVICE_ACCESS_CONTROL) {
        // The new port is built before reset deletes the old one, so a second Open has two ports
        // on the camera for a moment. That works where the first is read-only and holds no
        // control; to replace a controlling port, close it first or call StartCamera.
        port.reset(new CDevicePort(nullptr, HOST_LOOPBACK, camera->Address(), accessFlags));
    }
    // A camera register as the camera holds it, read over a channel of the test's own.
    uint32_t CameraWord(uint32_t address) {
        const uint64_t where = address;
        uint32_t value = 0;
        size_t count = 1;
        peek->ReadRegList(&where, &value, &count);
        // ReadRegList leaves the word in network byte order. The conversion lets tests compare
        // with plain host numbers such as 3000.
        return ntohl(value);
    }
    std::vector<uint8_t> CameraBytes(uint32_t address, size_t size) {
        // Rounds up to whole words, so 5 bytes get a buffer of 2 words; the copy below then takes
        // just the bytes asked for.
        std::vector<uint32_t> words((size + 3) / 4);
        size_t read = size;
        peek->ReadMem(address, words.data(), &read);
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), words.data(), size);
        return bytes;
    }
    // Adds both kinds of write command, so a test need not know which of them the port chose.
    uint32_t Writes() { return camera->CommandCount(WRITEREG_CMD) + camera->CommandCount(WRITEMEM_CMD); }
    // Heartbeat ticks are READREG commands and count here too. Tests that compare this sum exactly
    // open a read-only port, which runs no heartbeat.
    uint32_t Reads() { return camera->CommandCount(READREG_CMD) + camera->CommandCount(READMEM_CMD); }

    // Members are destroyed in reverse order, so the port goes first, then the test's own channel,
    // and the camera last. Keep the camera declared above the other two.
    std::unique_ptr<ZvSim::CGigESimCamera> camera;
    std::unique_ptr<CGVCPCtrlPort> peek;
    std::unique_ptr<CDevicePort> port;
};

TEST_F(DevicePortTest, LutLengthIsAnsweredByThePortAfterReadingTheDescriptionWordsOnce) {
    Open(DEVICE_ACCESS_READONLY);
    struct ROW {
        size_t size;
        std::vector<uint8_t> bytes;
        size_t sizeAfter;
    };
    // The answer is 16384 as a big-endian word, 00 00 40 00. A buffer of 8 is answered with 4
    // bytes and the size is cut to match, while a buffer of 2 gets the first two bytes of the
    // word, both zero.
    const ROW rows[] = {{8, {0x00, 0x00, 0x40, 0x00}, 4}, {4, {0x00, 0x00, 0x40, 0x00}, 4}, {2, {0x00, 0x00}, 2}};
    const uint32_t readsBefore = Reads();
    for (const ROW& row : rows) {
        // The fill value differs from the expected bytes, so a byte the port left alone cannot
        // pass as part of the answer.
        std::vector<uint8_t> buffer(row.size, 0xEE);
        size_t size = row.size;
        port->ReadData(0xB02C, buffer.data(), &size);
        EXPECT_EQ(row.sizeAfter, size);
        EXPECT_EQ(row.bytes, std::vector<uint8_t>(buffer.begin(), buffer.begin() + size));
    }
    EXPECT_EQ(readsBefore + 2, Reads());  // 0xB010 and 0xB00C, once
}

TEST_F(DevicePortTest, LutDescriptionFailureIsThrownOnAndNothingIsKept) {
    Open(DEVICE_ACCESS_READONLY);
    camera->FailAddress(0xB00C, 0x8003 /* bad alignment */);
    uint32_t length = 0;
    size_t size = sizeof(length);
    EXPECT_EQ(0x8003, Outcome([&] { port->ReadData(0xB02C, &length, &size); }).code);
    // The size is both input and output and a failed call may have changed it, so it is set again
    // before the retry.
    size = sizeof(length);
    // This read has to ask the camera again. Had the failed one kept a partial result, the length
    // would come out wrong or the error would repeat.
    port->ReadData(0xB02C, &length, &size);
    EXPECT_EQ(16384u, ntohl(length));
}

TEST_F(DevicePortTest, LutReadDrawsTheCamerasTableAndTheWriteSendsItBack) {
    Open();
    std::vector<int32_t> table(4096, -1);
    // One byte short of the table is already refused: the port takes the whole table or nothing,
    // for reads and for writes.
    size_t size = kLutBytes - 1;
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, Outcome([&] { port->ReadData(0xD040, table.data(), &size); }).code);
    size = kLutBytes;
    // As an example, point 10 lies at table[80] and should be near (10 / 2) * 16 = 80. The
    // tolerance of 16 is one step of the camera's table.
    port->ReadData(0xD040, table.data(), &size);
    EXPECT_EQ(kLutBytes, size);
    // The camera's table rises by one every two entries: point i is (i * 8, (i / 2) * 16).
    for (int32_t i : {0, 10, 255, 511}) EXPECT_NEAR((i / 2) * 16, table[i * 8], 16) << i;

    std::vector<int32_t> ramp(4096);
    for (int32_t i = 0; i < 4096; ++i) ramp[i] = 4095 - i;
    size = kLutBytes - 1;
    // The heartbeat sends reads, not writes, so an unchanged count shows that the size was refused
    // before anything went out.
    const uint32_t writesBefore = Writes();
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, Outcome([&] { port->WriteData(0xD040, ramp.data(), &size); }).code);
    EXPECT_EQ(writesBefore, Writes());
    size = kLutBytes;
    port->WriteData(0xD040, ramp.data(), &size);
    EXPECT_EQ(kLutBytes, size);
    const std::vector<uint8_t> sent = CameraBytes(0xD040, 512);
    // The 4096 entries shrink to 512 camera bytes: one byte for each eighth entry, holding its
    // upper 8 of 12 bits. For i = 100 the ramp is 4095 - 800 = 3295, and 3295 >> 4 = 205; the ends
    // give 255 and 0.
    for (size_t i : {0u, 100u, 511u}) EXPECT_EQ(uint8_t((4095 - i * 8) >> 4), sent[i]) << i;
}

TEST_F(DevicePortTest, ColourBlockIsBuiltOnceAndHandedOutAsABigEndianHandle) {
    Open(DEVICE_ACCESS_READONLY);
    const uint32_t readsBefore = Reads();
    uint8_t first[8] = {};
    size_t size = sizeof(first);
    port->ReadData(0xD440, first, &size);
    EXPECT_EQ(8u, size);
    // A buffer of half the size gets the first four bytes of the same handle, its upper half, and
    // no error.
    uint8_t part[4] = {};
    size = sizeof(part);
    port->ReadData(0xD440, part, &size);
    EXPECT_EQ(4u, size);
    EXPECT_EQ(0, std::memcmp(first, part, sizeof(part)));
    // Two reads of 0xD440 cost one camera read, so the second was answered from the block already
    // built.
    EXPECT_EQ(readsBefore + 1, Reads());

    uint64_t value = 0;
    // Puts the handle together from its highest byte down. With the bytes in host order the value
    // would not be a handle that GlobalSize knows.
    for (uint8_t byte : first) value = value << 8 | byte;
    const HGLOBAL handle = reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(value));
    // The block stays with the port, which hands out the same handle again, so the test looks at
    // its size and does not free it.
    EXPECT_EQ(4624u, ZvOS::GlobalSize(handle));
    // Kept while the port lives: no camera traffic even when the camera is gone.
    camera->SetSilent(true);
    size = sizeof(first);
    port->ReadData(0xD440, first, &size);
}

TEST_F(DevicePortTest, NameAndAddressChecksRefuseWithoutTraffic) {
    Open();
    struct ROW {
        const char* name;
        uint64_t address;
        std::vector<uint8_t> bytes;
        int32_t code;
        const char* message;
    };
    const char* kNotAscii = "the string of User Define Name should be all ASCII.";
    const char* kRange = "The first field of IP adresses should be between 1~223.";
    const char* kLoop =
        "IP adresses Starting With 127 are not valid,Please specify some other valid value between 1~223.";
    const ROW rows[] = {
        {"plain name", 0xE8, {'C', 'a', 'm', '-', '0', '1', 0, 0}, GC_ERR_SUCCESS, ""},
        {"tab", 0xE8, {'a', '\t', 'b', 0}, GC_ERR_INVALID_PARAMETER, kNotAscii},
        {"0xC3", 0xE8, {'a', 'b', 0xC3, 0xA9}, GC_ERR_INVALID_PARAMETER, kNotAscii},
        {"after the zero", 0xE8, {'o', 'k', 0, 0xC3}, GC_ERR_SUCCESS, ""},
        {"192.168.1.10", 0x64C, {192, 168, 1, 10}, GC_ERR_SUCCESS, ""},
        {"127.0.0.1", 0x64C, {127, 0, 0, 1}, GC_ERR_INVALID_PARAMETER, kLoop},
        {"0.1.2.3", 0x64C, {0, 1, 2, 3}, GC_ERR_INVALID_PARAMETER, kRange},
        {"224.0.0.1", 0x64C, {224, 0, 0, 1}, GC_ERR_INVALID_PARAMETER, kRange},
        {"10.0.0.0", 0x64C, {10, 0, 0, 0}, GC_ERR_SUCCESS, ""},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        const uint32_t writesBefore = Writes();
        size_t size = row.bytes.size();
        // Success means that nothing was thrown; otherwise the thrown code and text are compared
        // with the row.
        const OUTCOME outcome = Outcome([&] { port->WriteData(row.address, row.bytes.data(), &size); });
        EXPECT_EQ(row.code, outcome.code);
        if (row.code != GC_ERR_SUCCESS) {
            EXPECT_TRUE(HasMessage(outcome, row.message)) << outcome.what;
            EXPECT_EQ(writesBefore, Writes());
        } else {
            // An accepted value costs exactly one write command, the 8-byte name as well as a
            // 4-byte address.
            EXPECT_EQ(writesBefore + 1, Writes());
        }
    }
    // The last row is the one whose address stays in the camera, so this check depends on the
    // order of the table.
    EXPECT_EQ(std::vector<uint8_t>({10, 0, 0, 0}), BE(CameraWord(0x64C)));
}

TEST_F(DevicePortTest, StackedFourByteBatchGoesUncheckedInOneAccessAndMixedSizesOneByOne) {
    Open();
    uint8_t loopAddress[4] = {127, 0, 0, 1};
    uint8_t timeout[4] = {0, 0, 0x0B, 0xB8};  // 3000
    uint8_t name[8] = {'c', 'a', 'm', 0, 0, 0, 0, 0};
    PORT_REGISTER_STACK_ENTRY batch[] = {{0x938, timeout, 4}, {0x64C, loopAddress, 4}};
    size_t count = 2;
    const uint32_t writesBefore = Writes();
    port->WriteDataStacked(batch, &count);
    EXPECT_EQ(2u, count);
    EXPECT_EQ(writesBefore + 1, Writes());
    EXPECT_EQ(0x7F000001u, CameraWord(0x64C));

    PORT_REGISTER_STACK_ENTRY mixed[] = {{0xE8, name, 8}, {0x64C, loopAddress, 4}};
    count = 2;
    const OUTCOME outcome = Outcome([&] { port->WriteDataStacked(mixed, &count); });
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, outcome.code);
    // After a failure the count tells how many entries were done, here the name alone.
    EXPECT_EQ(1u, count);

    uint32_t values[3] = {};
    // Within a batch 0xB02C still gets the length worked out by the port, but 0xD040 gives the raw
    // camera bytes, not the drawn table of a single read.
    PORT_REGISTER_STACK_ENTRY reads[] = {{0xB02C, &values[0], 4}, {0x938, &values[1], 4}, {0xD040, &values[2], 4}};
    count = 3;
    port->ReadDataStacked(reads, &count);
    EXPECT_EQ(3u, count);
    EXPECT_EQ(16384u, ntohl(values[0]));
    EXPECT_EQ(3000u, ntohl(values[1]));
    EXPECT_EQ(0x00000101u, ntohl(values[2]));  // the camera's own first table bytes 0, 0, 1, 1
}

TEST_F(DevicePortTest, UrlsAndTheirInformation) {
    Open(DEVICE_ACCESS_READONLY);
    uint32_t count = 0;
    port->GetNumPortURLs(&count);
    EXPECT_EQ(1u, count);
    // Filled with x, so the two closing zeros checked below must have been written by the port.
    std::vector<char> list(1024, 'x');
    size_t size = list.size();
    port->GetURL(list.data(), &size);
    const std::string first(list.data());
    EXPECT_EQ(0u, first.rfind("Local:", 0)) << first;
    // An assertion, since the next line indexes the list by the length of the URL.
    ASSERT_EQ(first.size() + 2, size);  // the URL, its zero and the closing zero
    EXPECT_EQ('\0', list[first.size() + 1]);

    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    int32_t value = 0;
    size = sizeof(value);
    // The port has one URL, so index 1 is the first one out of range. The refusal also sets the
    // size to 0.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, Outcome([&] { port->GetPortURLInfo(1, URL_INFO_URL, &type, &value, &size); }).code);
    EXPECT_EQ(0u, size);
    size = sizeof(value);
    const OUTCOME unknown = Outcome([&] { port->GetPortURLInfo(0, static_cast<URL_INFO_CMD>(6), &type, &value, &size); });
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, unknown.code);
    EXPECT_TRUE(HasMessage(unknown, "INFO ID 6 is not implemented")) << unknown.what;

    // The simulated camera's file name carries no version.
    for (URL_INFO_CMD command : {URL_INFO_FILE_VER_MAJOR, URL_INFO_FILE_VER_MINOR, URL_INFO_FILE_VER_SUBMINOR}) {
        size = sizeof(value);
        const OUTCOME version = Outcome([&] { port->GetPortURLInfo(0, command, &type, &value, &size); });
        EXPECT_EQ(GC_ERR_ERROR, version.code);
        EXPECT_TRUE(HasMessage(version, "Can not find the start flag '_V' from the remote URL.")) << version.what;
    }
    // Answers that need no camera go on after its loss.
    camera->SetSilent(true);
    // One retry and 20 ms keep the wait for the silent camera short.
    port->SetCommandRetryCount(1);
    port->SetCommandTimeout(20);
    size = list.size();
    // This call still goes to the camera, runs into the timeout and thereby turns the port
    // offline. The same call at the end is refused with the offline error because the port no
    // longer asks.
    EXPECT_EQ(GC_ERR_TIMEOUT, Outcome([&] { port->GetURL(list.data(), &size); }).code);
    EXPECT_TRUE(port->IsOffline());
    size = sizeof(value);
    // The schema version needs no camera and is still answered while the port is offline.
    port->GetPortURLInfo(0, URL_INFO_SCHEMA_VER_MAJOR, &type, &value, &size);
    EXPECT_EQ(1, value);
    size = list.size();
    EXPECT_EQ(GC_ERR_DEVICE_OFFLINE, Outcome([&] { port->GetURL(list.data(), &size); }).code);
}

TEST_F(DevicePortTest, ReadOnlyPortTakesNoControlAndRunsNoHeartbeat) {
    // Counted before the port is opened, so a write made while opening would show as well.
    const uint32_t writesBefore = Writes();
    Open(DEVICE_ACCESS_READONLY);
    EXPECT_EQ(0u, port->GetHeartbeatPeriod());
    EXPECT_EQ(0u, camera->ControlPrivilege());
    EXPECT_EQ(writesBefore, Writes());
    EVENT_HANDLE event = nullptr;
    // The port itself offers the offline event and not the remote device event, even when it is
    // read-only. A second registration of the same event is refused until the first is taken back.
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, Outcome([&] { port->Register(EVENT_REMOTE_DEVICE, &event); }).code);
    port->Register(EVENT_DEVICE_OFFLINE, &event);
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, Outcome([&] { port->Register(EVENT_DEVICE_OFFLINE, &event); }).code);
    port->Unregister(EVENT_DEVICE_OFFLINE);
}

TEST_F(DevicePortTest, HeartbeatTimeoutFromTheEnvironment) {
    struct ROW {
        const char* value;  // null: not set
        uint32_t cameraTimeout;
        uint32_t period;
    };
    // The period is a third of the timeout: 6000 gives 2000. Text is read up to its first
    // non-digit, so 4500xyz counts as 4500, and a value that is zero, negative or not a number
    // falls back to 3000.
    const ROW rows[] = {
        {nullptr, 3000, 1000}, {"6000", 6000, 2000}, {"0", 3000, 1000},
        {"-5", 3000, 1000},    {"abc", 3000, 1000},  {"4500xyz", 4500, 1500},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "unset");
        // A fresh camera for each row, so that its timeout register cannot still hold the value of
        // the row before.
        StartCamera();
        // Set before Open, because the port takes the variable over while it is being opened.
        if (row.value) setenv("TOV_HEARTBEAT_TIMEOUT", row.value, 1);
        else unsetenv("TOV_HEARTBEAT_TIMEOUT");
        Open();
        EXPECT_EQ(row.cameraTimeout, CameraWord(0x938));
        EXPECT_EQ(row.period, port->GetHeartbeatPeriod());
        EXPECT_EQ(2u, camera->ControlPrivilege());
        port.reset();
        // Closing the port gives control back, so the camera is free for another controller at
        // once.
        EXPECT_EQ(0u, camera->ControlPrivilege());
    }
}

TEST_F(DevicePortTest, HeartbeatTicksKeepTheCameraAndARestartTicksAtOnce) {
    setenv("TOV_HEARTBEAT_TIMEOUT", "300", 1);
    Open();
    EXPECT_EQ(100u, port->GetHeartbeatPeriod());
    // Many ticks later the camera still counts this port as its controller.
    const uint32_t ticksBefore = camera->CommandCount(READREG_CMD);
    // Ten ticks at 100 ms take about a second, more than three times the timeout of 300 ms. If the
    // camera did not count them, its control would have expired by now.
    ASSERT_TRUE(Eventually([&] { return camera->CommandCount(READREG_CMD) >= ticksBefore + 10; }));
    EXPECT_EQ(0u, camera->HeartbeatExpiries());
    EXPECT_EQ(2u, camera->ControlPrivilege());

    // A minute-long period: after its first tick nothing comes but the next restart's own first tick.
    const uint8_t minute[4] = {0x00, 0x02, 0xBF, 0x20};  // 180000
    size_t size = 4;
    port->WriteData(0x938, minute, &size);
    // Writing the timeout register through the port also restarts the heartbeat with the new
    // period, 180000 / 3 = 60000.
    EXPECT_EQ(60000u, port->GetHeartbeatPeriod());
    const uint32_t beforeRestart = camera->CommandCount(READREG_CMD) + camera->CommandCount(WRITEREG_CMD);
    size = 4;
    port->WriteData(0x938, minute, &size);
    // The write and the restart's tick.
    EXPECT_TRUE(Eventually([&] {
        // One write and one read make the two. With a period of a minute a second regular tick
        // cannot fall into the 15 seconds of waiting, so the read has to come from the restart.
        return camera->CommandCount(READREG_CMD) + camera->CommandCount(WRITEREG_CMD) >= beforeRestart + 2;
    }));

    // Below 3 ms the period rests at the floor: the ticks go on (the camera would give control
    // back after 2 ms of silence otherwise).
    camera->SetHeartbeatExpiry(false);
    const uint8_t two[4] = {0, 0, 0, 2};
    size = 4;
    port->WriteData(0x938, two, &size);
    // Integer division gives 2 / 3 = 0. The reported period is 0 as on a read-only port, yet here
    // the heartbeat runs, as the ticks below show.
    EXPECT_EQ(0u, port->GetHeartbeatPeriod());
    const uint32_t floorTicks = camera->CommandCount(READREG_CMD);
    EXPECT_TRUE(Eventually([&] { return camera->CommandCount(READREG_CMD) >= floorTicks + 5; }));
}

enum class LOSS { Silence, ControlReset, ControlTaken };

// Silence means no answer at all. In the other two cases the camera goes on answering, and the
// port has to learn from the answers that it no longer has control.
void MakeLoss(ZvSim::CGigESimCamera& camera, LOSS loss) {
    switch (loss) {
        case LOSS::Silence: camera.SetSilent(true); break;
        case LOSS::ControlReset: camera.ResetControl(); break;
        case LOSS::ControlTaken: camera.GiveControl(kOtherHost, 3956, 2); break;
    }
}

TEST_F(DevicePortTest, LossMakesThePortOfflineAndFiresOnce) {
    struct ROW {
        const char* name;
        LOSS loss;
        uint32_t access;
        bool registerFirst;
    };
    const ROW rows[] = {
        {"silence", LOSS::Silence, DEVICE_ACCESS_CONTROL, true},
        {"control reset", LOSS::ControlReset, DEVICE_ACCESS_CONTROL, true},
        {"control taken from an exclusive port", LOSS::ControlTaken, DEVICE_ACCESS_EXCLUSIVE, true},
        {"loss before registration", LOSS::ControlReset, DEVICE_ACCESS_CONTROL, false},
    };
    // Gives a tick about each 50 ms, so that the loss is noticed quickly in each row.
    setenv("TOV_HEARTBEAT_TIMEOUT", "150", 1);
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        StartCamera();
        Open(row.access);
        port->SetCommandRetryCount(2);
        port->SetCommandTimeout(50);
        EVENT_HANDLE handle = nullptr;
        if (row.registerFirst) port->Register(EVENT_DEVICE_OFFLINE, &handle);
        MakeLoss(*camera, row.loss);
        if (!row.registerFirst) {
            // Waits until the port has noticed the loss, so that the registration surely comes
            // after it.
            ASSERT_TRUE(Eventually([&] { return port->IsOffline(); }));
            port->Register(EVENT_DEVICE_OFFLINE, &handle);
        }
        CEventObj* event = CEventObj::FromHandle(handle);
        ASSERT_NE(nullptr, event);
        // A size that is not zero, so the 0 checked below must have been set by GetData: the event
        // carries no data.
        size_t size = 5;
        // In the last row the loss is over before the event exists, so this wait returns only if
        // the registration itself already signals it.
        event->GetData(nullptr, &size, 15000);
        EXPECT_EQ(0u, size);
        EXPECT_TRUE(port->IsOffline());

        // Taken once the port is offline. The unchanged count further down shows that neither the
        // refused read nor the heartbeat sends anything more.
        const uint32_t commands = camera->CommandCount();
        uint32_t value = 0;
        size = sizeof(value);
        const OUTCOME outcome = Outcome([&] { port->ReadData(0x0A00, &value, &size); });
        EXPECT_EQ(GC_ERR_DEVICE_OFFLINE, outcome.code);
        EXPECT_TRUE(HasMessage(outcome, "Device offline.")) << outcome.what;
        EXPECT_EQ(0u, size);
        // Answers that need no camera keep working.
        uint32_t urls = 0;
        port->GetNumPortURLs(&urls);
        EXPECT_EQ(1u, urls);
        EXPECT_EQ(commands, camera->CommandCount());
        uint64_t fired = 0;
        size = sizeof(fired);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        event->GetInfo(EVENT_NUM_FIRED, &type, &fired, &size);
        // A loss noticed before the registration is signalled but not counted as fired.
        EXPECT_EQ(row.registerFirst ? 1u : 0u, fired);
        // With no time to wait this shows that the signal was used up by the first GetData and
        // that the loss did not raise it twice.
        EXPECT_EQ(GC_ERR_TIMEOUT, Outcome([&] { event->GetData(nullptr, &size, 0); }).code);
        port.reset();
    }
}

TEST_F(DevicePortTest, ConsumerAccessRacesTheHeartbeat) {
    // A period of 10 ms, so that many ticks fall between the 150 reads of the three consumers.
    setenv("TOV_HEARTBEAT_TIMEOUT", "30", 1);
    Open();
    std::vector<std::thread> consumers;
    for (int t = 0; t < 3; ++t) {
        consumers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                uint32_t value = 0;
                size_t size = sizeof(value);
                port->ReadData(0x0A00, &value, &size);
                // Checks the value and not just the absence of an error: an answer handed to the
                // wrong thread would show here.
                EXPECT_EQ(2u, ntohl(value));
            }
        });
    }
    // Changed while the consumers are reading, so the setter takes part in the race as well.
    port->SetCommandTimeout(400);
    // The threads use the port and the fixture by reference, so they have to end before the test
    // does.
    for (auto& consumer : consumers) consumer.join();
    EXPECT_FALSE(port->IsOffline());
}

using ZvSim::REGISTER_WRITE;
constexpr uint32_t kFlash = ZvSim::GevReg::FLASH;

// A pattern that repeats only after 256 bytes, because 7 is odd: it starts 3, 10, 17 and wraps
// from 255 at index 36 to 6 at index 37. Pieces swapped or shifted by less than that show in the
// comparison.
std::vector<uint8_t> Image(size_t size) {
    std::vector<uint8_t> image(size);
    for (size_t i = 0; i < size; ++i) image[i] = uint8_t(i * 7 + 3);
    return image;
}

TEST_F(DevicePortTest, UpgradeFileSequenceAgainstTheCamerasWriteLog) {
    struct ROW {
        const char* name;
        size_t size;
        uint64_t eraseBlock;
        uint64_t head;
        int32_t whole;
        int32_t alternate;
        uint16_t failStatus;  // on the image's tail write (0: none)
        int32_t code;
        std::vector<REGISTER_WRITE> log;
    };
    // The order is control word 1, one erase for each block begun, the image behind its head, the
    // head, control word 0. So 10000 bytes in blocks of 4096 take erases at 0, 4096 and 8192, then
    // 9984 and 16 bytes. With whole set or a head length of 0 the image goes out in one run. A
    // camera error is thrown on by its number, 0xD006 being 53254, and control still returns to 0.
    // Refused arguments leave the log empty.
    const ROW rows[] = {
        {"tail then head", 1000, 4096, 16, 0, 0, 0, GC_ERR_SUCCESS,
         {{0xF000, 4, 1}, {0xF004, 4, kFlash}, {kFlash + 16, 984, 0}, {kFlash, 16, 0}, {0xF000, 4, 0}}},
        {"erase starts", 10000, 4096, 16, 0, 0, 0, GC_ERR_SUCCESS,
         {{0xF000, 4, 1}, {0xF004, 4, kFlash}, {0xF004, 4, kFlash + 4096}, {0xF004, 4, kFlash + 8192},
          {kFlash + 16, 9984, 0}, {kFlash, 16, 0}, {0xF000, 4, 0}}},
        {"alternate control", 64, 4096, 16, 0, 1, 0, GC_ERR_SUCCESS,
         {{0xE000, 4, 1}, {0xF004, 4, kFlash}, {kFlash + 16, 48, 0}, {kFlash, 16, 0}, {0xE000, 4, 0}}},
        {"whole", 64, 32, 16, 1, 0, 0, GC_ERR_SUCCESS,
         {{0xF000, 4, 1}, {0xF004, 4, kFlash}, {0xF004, 4, kFlash + 32}, {kFlash, 64, 0}, {0xF000, 4, 0}}},
        {"head length 0", 64, 4096, 0, 0, 0, 0, GC_ERR_SUCCESS,
         {{0xF000, 4, 1}, {0xF004, 4, kFlash}, {kFlash, 64, 0}, {0xF000, 4, 0}}},
        {"flash error", 64, 4096, 16, 0, 0, 0xD006, 53254, {{0xF000, 4, 1}, {0xF004, 4, kFlash}, {0xF000, 4, 0}}},
        {"CRC failed", 64, 4096, 16, 0, 0, 0xD009, 53257, {{0xF000, 4, 1}, {0xF004, 4, kFlash}, {0xF000, 4, 0}}},
        {"erase block 0", 64, 0, 16, 0, 0, 0, GC_ERR_INVALID_PARAMETER, {}},
        {"size equal to the head", 16, 4096, 16, 0, 0, 0, GC_ERR_INVALID_PARAMETER, {}},
    };
    Open();
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one port and one camera, so the log and the faults of the row before have
        // to go.
        camera->ClearWriteLog();
        camera->ClearFaults();
        // Fails one write at the start of the tail; the control and erase writes before it pass,
        // and so does the closing control write.
        if (row.failStatus != 0) camera->FailAddress(kFlash + 16, row.failStatus, 1, ZvSim::FAULT_ACCESS::Write);
        const std::vector<uint8_t> image = Image(row.size);
        size_t size = image.size();
        EXPECT_EQ(row.code, Outcome([&] {
                      port->WriteUpgradeFile(kFlash, image.data(), &size, row.eraseBlock, row.head, row.whole,
                                             row.alternate);
                  }).code);
        // Memory writes arrive in pieces: one entry per contiguous run; image bytes are compared below.
        std::vector<REGISTER_WRITE> log;
        for (REGISTER_WRITE write : camera->WriteLog()) {
            // Addresses below the flash are single registers and are kept one by one with their
            // values.
            if (write.Address < kFlash) {
                log.push_back(write);
                continue;
            }
            // A piece continues the last run when it starts exactly where that run ends. The head
            // at the start of the flash does not follow the end of the tail, so the two stay
            // separate entries and their order can be checked.
            const bool continues = !log.empty() && log.back().Address >= kFlash &&
                                   log.back().Address + log.back().Size == write.Address;
            if (continues) {
                log.back().Size += write.Size;
            } else {
                // The value is set to 0 as in the expected rows, since a run of image bytes has no
                // single value.
                log.push_back({write.Address, write.Size, 0});
            }
        }
        EXPECT_EQ(row.log.size(), log.size());
        // Stops at the shorter log, so a missing or extra entry is reported by the size check
        // without reading past the end.
        for (size_t i = 0; i < std::min(log.size(), row.log.size()); ++i) {
            EXPECT_EQ(row.log[i].Address, log[i].Address) << i;
            EXPECT_EQ(row.log[i].Size, log[i].Size) << i;
            EXPECT_EQ(row.log[i].Value, log[i].Value) << i;
        }
        if (row.code == GC_ERR_SUCCESS) {
            // The log gives the order and the sizes; this compares the bytes that arrived.
            EXPECT_EQ(image, camera->Flash(0, uint32_t(row.size)));
        }
    }
}

// A camera that stops answering in the middle of the image: the port is offline and sends
// nothing more, so the control word stays 1 (the camera is gone; no reset reaches it). A port
// without heartbeat, so that only the upgrade's own commands meet the camera's answer faults.
TEST_F(DevicePortTest, UpgradeTimeOutLeavesControlAtOneAndThePortOffline) {
    Open(DEVICE_ACCESS_READONLY);
    port->SetCommandRetryCount(2);
    port->SetCommandTimeout(50);
    camera->ClearWriteLog();
    // The control and the erase writes are answered; the image's tail and its retries are not.
    camera->FaultAnswers(ZvSim::ANSWER_FAULT::Status, 2, 0);
    // The faults are used up in order. An image of 64 bytes lies in one erase block, so one
    // control and one erase write take the two answers with status 0, and the dropped ones meet
    // the tail.
    camera->FaultAnswers(ZvSim::ANSWER_FAULT::Drop, 3);
    const std::vector<uint8_t> image = Image(64);
    size_t size = image.size();
    EXPECT_EQ(GC_ERR_TIMEOUT,
              Outcome([&] { port->WriteUpgradeFile(kFlash, image.data(), &size, 4096, 16, 0, 0); }).code);
    EXPECT_TRUE(port->IsOffline());
    // Without this a drop still waiting could swallow the answer to the test's own read below.
    camera->ClearFaults();
    EXPECT_EQ(1u, CameraWord(0xF000));
    ASSERT_FALSE(camera->WriteLog().empty());
    EXPECT_EQ(REGISTER_WRITE({0xF000, 4, 1}), camera->WriteLog().front());
    const uint32_t commands = camera->CommandCount();
    size = image.size();
    // The second call is refused before its first command, so the control word is not touched
    // again.
    EXPECT_EQ(GC_ERR_DEVICE_OFFLINE,
              Outcome([&] { port->WriteUpgradeFile(kFlash, image.data(), &size, 4096, 16, 0, 0); }).code);
    EXPECT_EQ(commands, camera->CommandCount());
    for (const REGISTER_WRITE& write : camera->WriteLog()) EXPECT_FALSE(write == REGISTER_WRITE({0xF000, 4, 0}));
}

TEST_F(DevicePortTest, EnteringUpgradeModeNeedsWriteAccessAndBoundedArguments) {
    Open(DEVICE_ACCESS_READONLY);
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, Outcome([&] { port->EnterUpgradeMode(0, 1); }).code);
    EXPECT_TRUE(camera->WriteLog().empty());

    Open(DEVICE_ACCESS_CONTROL);
    camera->ClearWriteLog();
    // Each argument is tried one above its maximum with the other in range, and the camera must
    // not be switched in either case.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              Outcome([&] { port->EnterUpgradeMode(0, CDevicePort::MAX_UPGRADE_ATTEMPTS + 1); }).code);
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              Outcome([&] { port->EnterUpgradeMode(CDevicePort::MAX_UPGRADE_INTERVAL_MS + 1, 1); }).code);
    EXPECT_TRUE(camera->WriteLog().empty());

    // No attempt: the camera is switched, and it is not looked for.
    const OUTCOME none = Outcome([&] { port->EnterUpgradeMode(10, 0); });
    EXPECT_EQ(GC_ERR_DEVICE_OFFLINE, none.code);
    EXPECT_TRUE(HasMessage(none, "Can't discovery the divcie after the devcie enter manufacturer application !"))
        << none.what;
    EXPECT_EQ(std::vector<REGISTER_WRITE>({{0xF014, 4, 0}}), camera->WriteLog());

    // The switch restarts the camera, which then forgets this port: leave on a fresh one.
    StartCamera();
    Open(DEVICE_ACCESS_CONTROL);
    port->LeaveUpgradeMode();
    EXPECT_EQ(std::vector<REGISTER_WRITE>({{0xF014, 4, 1}}), camera->WriteLog());
}

TEST_F(DevicePortTest, CameraEventRegistrationPointsTheMessageChannelAtTheHost) {
    Open();
    // Built on the port and local to the test, so it is gone before the fixture closes the port.
    CDeviceEventChannel events(*port, HOST_LOOPBACK, camera->Address());
    camera->ClearWriteLog();
    EVENT_HANDLE handle = nullptr;
    // The counterpart of the port's own registration: here the remote device event is offered and
    // the offline event is not.
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, Outcome([&] { events.Register(EVENT_DEVICE_OFFLINE, &handle); }).code);
    events.Register(EVENT_REMOTE_DEVICE, &handle);
    EXPECT_EQ(CEventObj::FromHandle(handle), static_cast<CEventObj*>(&events.Event()));
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, Outcome([&] { events.Register(EVENT_REMOTE_DEVICE, &handle); }).code);
    std::vector<REGISTER_WRITE> log = camera->WriteLog();
    // Two entries after both registrations, so the refused second one wrote nothing.
    ASSERT_EQ(2u, log.size());
    // The host address goes in first and the nonzero word at 0xB00 second. Unregister clears them
    // in the opposite order, 0xB00 before the address.
    EXPECT_EQ(0xB10u, log[0].Address);
    EXPECT_EQ(HOST_LOOPBACK, log[0].Value);
    EXPECT_EQ(0xB00u, log[1].Address);
    EXPECT_NE(0u, log[1].Value);

    camera->ClearWriteLog();
    events.Unregister(EVENT_REMOTE_DEVICE);
    EXPECT_EQ(std::vector<REGISTER_WRITE>({{0xB00, 4, 0}, {0xB10, 4, 0}}), camera->WriteLog());
    size_t size = 0;
    // After Unregister a wait fails with an invalid handle at once instead of running into a
    // timeout.
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, Outcome([&] { events.Event().GetData(nullptr, &size, 0); }).code);
}

TEST_F(DevicePortTest, ACameraWithoutMessageChannelsRefusesEventsAndIsLeftAlone) {
    Open();
    CDeviceEventChannel events(*port, HOST_LOOPBACK, camera->Address());
    // Set after the channel object was built, so the number of message channels has to be looked
    // at when registering, not in the constructor.
    camera->SetMessageChannels(0);
    camera->ClearWriteLog();
    EVENT_HANDLE handle = nullptr;
    const OUTCOME registration = Outcome([&] { events.Register(EVENT_REMOTE_DEVICE, &handle); });
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, registration.code);
    EXPECT_TRUE(HasMessage(registration, "The device don't support remote event !")) << registration.what;
    // Unregister makes the same check and throws too, so a caller cleaning up after a refused
    // registration has to expect an error.
    const OUTCOME unregistration = Outcome([&] { events.Unregister(EVENT_REMOTE_DEVICE); });
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, unregistration.code);
    EXPECT_TRUE(HasMessage(unregistration, "The Devcie don't Support RemoteEvent !")) << unregistration.what;
    EXPECT_TRUE(camera->WriteLog().empty());
    size_t size = 0;
    // The refused registration leaves the event unusable, as if it had never been registered.
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, Outcome([&] { events.Event().GetData(nullptr, &size, 0); }).code);
}

TEST_F(DevicePortTest, ReadOnlyEventRegistrationLeavesTheCameraAlone) {
    Open(DEVICE_ACCESS_READONLY);
    CDeviceEventChannel events(*port, HOST_LOOPBACK, camera->Address());
    EVENT_HANDLE handle = nullptr;
    // Registering succeeds on a read-only port, but the two message channel registers are not
    // written, neither here nor when unregistering.
    events.Register(EVENT_REMOTE_DEVICE, &handle);
    events.Unregister(EVENT_REMOTE_DEVICE);
    EXPECT_TRUE(camera->WriteLog().empty());
}

}  // namespace
