// The producer through its exports inside network namespaces: zvgigesim cameras (and the aravis
// fake camera) are listed, probed, opened by ID and by address, read, and closed.
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <map>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "GVTLFixture.h"
#include "NetnsSupport.h"
#include "ProducerNodeMap.h"

namespace {

using Clock = std::chrono::steady_clock;

// These are registers of the camera itself, read through the port that DevGetPort returns. Numbers
// in them are big-endian, unlike the registers of the producer's own modules.
constexpr uint64_t REG_STREAM_CHANNELS = 0x0904;
constexpr uint64_t REG_MODEL_NAME = 0x0068;
constexpr uint64_t REG_HEARTBEAT_TIMEOUT = 0x0938;

// The GenTL calls of a test, made from the host namespace with the veth as the only adapter.
class CameraScenario : public GVTLTest {
protected:
    void SetUp() override { ZV_REQUIRE_NETNS(); }
    // The order matters: the base class's clean-up runs first and inside the host namespace, while
    // the handles' sockets can still reach a camera. The simulator goes next, and the namespaces
    // it runs in go last. A test that has already reset the pair skips the first step.
    void TearDown() override {
        if (pair) pair->RunIn(pair->HostNamespace(), [&] { GVTLTest::TearDown(); });
        program.reset();
        pair.reset();
        unsetenv("ZV_GIGE_ADAPTERS");
        setenv("ZV_GIGE_ADAPTERS", "", 1);
    }
    // With a second host address, a second adapter (on a link of its own) follows the first.
    void Start(const std::vector<std::string>& cameras, const std::vector<std::string>& arguments,
               const std::string& secondHostAddress = std::string()) {
        ZvTest::NETNS_PAIR_OPTIONS options;
        options.CameraAddresses = cameras;
        options.SecondHostAddress = secondHostAddress;
        pair.reset(new ZvTest::CNetnsPair(options));
        // Without arguments no simulator starts and program stays null, so CameraCCP() and
        // Commands() can't be used. Tests that put another responder on the link start this way.
        if (!arguments.empty()) program.reset(new GvcpTest::CSimProgram(*pair, arguments));
        // The first link's interface comes first in the comma-separated list, because
        // OpenInterface() opens index 0 and the tests expect the cameras there.
        const std::string adapters =
            pair->HostInterface() + (secondHostAddress.empty() ? "" : "," + pair->SecondHostInterface());
        setenv("ZV_GIGE_ADAPTERS", adapters.c_str(), 1);
    }
    void InHost(const std::function<void()>& body) { pair->RunIn(pair->HostNamespace(), body); }

    // GCInitLib, TLOpen, the first adapter's interface.
    void OpenInterface(uint32_t adapters = 1) {
        ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(api.TLOpen(&tl), GC_ERR_SUCCESS);
        bool8_t changed = 0;
        ASSERT_EQ(api.TLUpdateInterfaceList(tl, &changed, 0), GC_ERR_SUCCESS);
        uint32_t count = 0;
        ASSERT_EQ(api.TLGetNumInterfaces(tl, &count), GC_ERR_SUCCESS);
        // The count is exact: an adapter of the machine that isn't named in ZV_GIGE_ADAPTERS must
        // not show up.
        ASSERT_EQ(count, adapters);
        char id[64] = {};
        size_t size = sizeof(id);
        ASSERT_EQ(api.TLGetInterfaceID(tl, 0, id, &size), GC_ERR_SUCCESS);
        ASSERT_EQ(api.TLOpenInterface(tl, id, &iface), GC_ERR_SUCCESS);
    }
    // Runs no update itself, so it shows the list as the last IFUpdateDeviceList left it. The
    // order is kept, and tests use a position here as the camera's index.
    std::vector<std::string> DeviceIDs() {
        uint32_t count = 0;
        EXPECT_EQ(api.IFGetNumDevices(iface, &count), GC_ERR_SUCCESS);
        std::vector<std::string> ids;
        for (uint32_t i = 0; i < count; ++i) {
            char id[128] = {};
            size_t size = sizeof(id);
            EXPECT_EQ(api.IFGetDeviceID(iface, i, id, &size), GC_ERR_SUCCESS);
            ids.push_back(id);
        }
        return ids;
    }
    std::string DeviceText(const std::string& id, DEVICE_INFO_CMD command) {
        char text[256] = {};
        size_t size = sizeof(text);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.IFGetDeviceInfo(iface, id.c_str(), command, &type, text, &size), GC_ERR_SUCCESS);
        return text;
    }
    int32_t AccessStatus(const std::string& id) {
        // No access status is -1, so a call that fails without writing can't pass for one of the
        // expected values.
        int32_t status = -1;
        size_t size = sizeof(status);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.IFGetDeviceInfo(iface, id.c_str(), DEVICE_INFO_ACCESS_STATUS, &type, &status, &size),
                  GC_ERR_SUCCESS);
        return status;
    }
    // The CCP value the simulated camera with this MAC holds.
    std::string CameraCCP(int camera) {
        const std::string info = program->Command(std::to_string(camera) + " info");
        const size_t at = info.find("ccp=");
        // Cuts the text between "ccp=" and the next space, so "ccp=2 " gives "2". If the field is
        // last, the length runs past the end and substr stops there. If it is absent, the whole
        // reply is returned, so that a failed comparison prints it.
        return at == std::string::npos ? info : info.substr(at + 4, info.find(' ', at) - at - 4);
    }
    // The number of commands the first simulated camera received.
    std::string Commands() {
        const std::string info = program->Command("0 info");
        const size_t at = info.find("commands=");
        // The "commands=" prefix stays in the result, which is enough because callers compare two
        // of these texts for equality and don't need the number.
        return info.substr(at, info.find(' ', at) - at);
    }
    uint32_t ReadBigEndian(PORT_HANDLE port, uint64_t address) {
        uint32_t value = 0;
        size_t size = sizeof(value);
        EXPECT_EQ(api.GCReadPort(port, address, &value, &size), GC_ERR_SUCCESS);
        // The port hands over the camera's bytes as they came, in network order, so they are
        // swapped here for the host.
        return ntohl(value);
    }
    // For registers of the producer's own modules, which hold numbers in host order; swapping here
    // would break each comparison.
    uint32_t ReadLocal(void* module, uint64_t address) {
        uint32_t value = 0;
        size_t size = sizeof(value);
        EXPECT_EQ(api.GCReadPort(module, address, &value, &size), GC_ERR_SUCCESS);
        return value;
    }
    // Keeps the camera's control alive for the whole test.
    void LongHeartbeat(PORT_HANDLE port) {
        // The value is in milliseconds, so this is ten minutes. It is swapped to network order
        // because the write goes to the camera unchanged.
        const uint32_t value = htonl(600000);
        size_t size = sizeof(value);
        EXPECT_EQ(api.GCWritePort(port, REG_HEARTBEAT_TIMEOUT, &value, &size), GC_ERR_SUCCESS);
    }
    // A first listing ends after a slice that brought no camera more: list until all are known.
    std::vector<std::string> ListUntil(size_t count) {
        // Gives up after ten seconds and returns what is listed by then, so a caller has to check
        // the size. If enough cameras are listed already, no update runs at all.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (DeviceIDs().size() < count && Clock::now() < deadline)
            EXPECT_EQ(api.IFUpdateDeviceList(iface, nullptr, 1000), GC_ERR_SUCCESS);
        return DeviceIDs();
    }
    // Measures the whole call, the access probes after discovery included, with a clock that can't
    // jump. The time is returned even when the update fails, which is reported separately.
    int64_t UpdateMs(uint64_t timeoutMs) {
        const auto start = Clock::now();
        EXPECT_EQ(api.IFUpdateDeviceList(iface, nullptr, timeoutMs), GC_ERR_SUCCESS);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }

    // Declared before the program so that it is destroyed after it: members go in reverse order,
    // and the simulator lives inside the pair's namespace.
    std::unique_ptr<ZvTest::CNetnsPair> pair;
    std::unique_ptr<GvcpTest::CSimProgram> program;
    TL_HANDLE tl = nullptr;
    IF_HANDLE iface = nullptr;
};

const std::vector<std::string> kThreeCameras = {"192.168.77.2/24", "192.168.77.3/24", "192.168.77.4/24"};

}  // namespace

TEST_F(CameraScenario, ListOpenByIDAndByAddressReadAndClose) {
    Start(kThreeCameras, {"-a", "192.168.77.2/24", "-n", "3"});
    InHost([&] {
        OpenInterface();
        bool8_t changed = 0;
        ASSERT_EQ(api.IFUpdateDeviceList(iface, &changed, 1000), GC_ERR_SUCCESS);
        // The list was empty before, so finding even one camera is a change. That update may end
        // before the last camera answers, which is why ListUntil() follows.
        EXPECT_EQ(changed, 1);
        const std::vector<std::string> ids = ListUntil(3);
        ASSERT_EQ(ids.size(), 3u);
        std::vector<std::string> macs;
        for (const std::string& id : ids) {
            EXPECT_EQ(AccessStatus(id), DEVICE_ACCESS_STATUS_READWRITE) << id;
            const std::string model = DeviceText(id, DEVICE_INFO_MODEL);
            // An ID reads "model(MAC)". This must hold before the next line cuts the MAC out: 17
            // characters are six pairs of digits and five separators.
            ASSERT_EQ(id.compare(0, model.size() + 1, model + "("), 0) << id;
            macs.push_back(id.substr(model.size() + 1, 17));
        }
        // MAC texts have a fixed width, so with one letter case they sort as the numbers do, and
        // comparing texts is enough to check the list's order.
        EXPECT_TRUE(std::is_sorted(macs.begin(), macs.end()));
        EXPECT_EQ(DeviceText(ids[0], DEVICE_INFO_TLTYPE), "GEV");

        // Camera 0 (.2) by ID with control, camera 1 (.3) by address with exclusive access.
        const std::string first = program->Command("0 info");
        // The list is sorted by MAC, so camera 0 need not be at index 0. macs and ids run in
        // parallel, and the position of the simulator's own MAC in one gives the ID in the other.
        const std::string byID = ids[std::find(macs.begin(), macs.end(), first.substr(first.find("mac=") + 4, 17)) - macs.begin()];
        DEV_HANDLE control = nullptr;
        ASSERT_EQ(api.IFOpenDevice(iface, byID.c_str(), DEVICE_ACCESS_CONTROL, &control), GC_ERR_SUCCESS);
        DEV_HANDLE exclusive = nullptr;
        ASSERT_EQ(api.IFOpenDevice(iface, "IP::192.168.77.3", DEVICE_ACCESS_EXCLUSIVE, &exclusive), GC_ERR_SUCCESS);
        PORT_HANDLE port = nullptr;
        ASSERT_EQ(api.DevGetPort(control, &port), GC_ERR_SUCCESS);
        LongHeartbeat(port);
        // The simulator is asked, not the producer, so this proves the value reached the camera: 2
        // for control, 1 for exclusive access, 0 when nobody holds it.
        EXPECT_EQ(CameraCCP(0), "2");
        EXPECT_EQ(CameraCCP(1), "1");

        EXPECT_EQ(ReadBigEndian(port, REG_STREAM_CHANNELS), 1u);
        // One byte more than the 32 that are read, so a name that fills the register still ends in
        // a zero.
        char model[33] = {};
        size_t size = 32;
        ASSERT_EQ(api.GCReadPort(port, REG_MODEL_NAME, model, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(std::string(model), DeviceText(byID, DEVICE_INFO_MODEL));
        uint32_t streams = 0;
        EXPECT_EQ(api.DevGetNumDataStreams(control, &streams), GC_ERR_SUCCESS);
        EXPECT_EQ(streams, 1u);

        // A camera open already refuses a second open, by ID or by address.
        DEV_HANDLE again = nullptr;
        // Even a read-only open is refused, because the limit is one open device per camera in
        // this interface, whatever the flags. The second call shows that an address leads to the
        // same camera as its ID.
        EXPECT_EQ(api.IFOpenDevice(iface, byID.c_str(), DEVICE_ACCESS_READONLY, &again), GC_ERR_RESOURCE_IN_USE);
        EXPECT_EQ(api.IFOpenDevice(iface, "IP::192.168.77.2", DEVICE_ACCESS_READONLY, &again), GC_ERR_RESOURCE_IN_USE);
        EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_RESOURCE_IN_USE, "GenICam::Client::CInterface::__AddOpenDevice",
                                "Device already open"));

        EXPECT_EQ(api.DevClose(control), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DevClose(exclusive), GC_ERR_SUCCESS);
        // Closing has to give control back at once. Otherwise the camera would stay taken until
        // its heartbeat time-out, which was set to ten minutes above.
        EXPECT_EQ(CameraCCP(0), "0");
        EXPECT_EQ(CameraCCP(1), "0");
        // After DevClose the camera opens again.
        ASSERT_EQ(api.IFOpenDevice(iface, byID.c_str(), DEVICE_ACCESS_READONLY, &again), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DevClose(again), GC_ERR_SUCCESS);
    });
}

TEST_F(CameraScenario, AccessFlagsWriteTheirControlValueAndTheDeviceRegisters) {
    Start({"192.168.77.2/24"}, {"-a", "192.168.77.2/24"});
    InHost([&] {
        OpenInterface();
        struct CASE {
            DEVICE_ACCESS_FLAGS flag;
            GC_ERROR result;
            const char* ccp;
            int32_t status;
        };
        // Each row gives the flag, the result of the open, the control value the camera holds
        // afterwards and the status the device reports. The status is what remains for others:
        // control leaves them reading, exclusive access leaves nothing. The value 5 lies just past
        // DEVICE_ACCESS_EXCLUSIVE and is an invalid parameter, while DEVICE_ACCESS_NONE is a real
        // flag that the port's constructor turns down.
        const CASE cases[] = {
            {DEVICE_ACCESS_READONLY, GC_ERR_SUCCESS, "0", DEVICE_ACCESS_STATUS_READWRITE},
            {DEVICE_ACCESS_CONTROL, GC_ERR_SUCCESS, "2", DEVICE_ACCESS_STATUS_READONLY},
            {DEVICE_ACCESS_EXCLUSIVE, GC_ERR_SUCCESS, "1", DEVICE_ACCESS_STATUS_NOACCESS},
            {static_cast<DEVICE_ACCESS_FLAGS>(5), GC_ERR_INVALID_PARAMETER, "0", 0},
            {DEVICE_ACCESS_NONE, GC_ERR_NOT_IMPLEMENTED, "0", 0},
        };
        for (const CASE& entry : cases) {
            SCOPED_TRACE(entry.flag);
            DEV_HANDLE device = nullptr;
            ASSERT_EQ(api.IFOpenDevice(iface, "IP::192.168.77.2", entry.flag, &device), entry.result);
            // Checked for the refused rows too: an open that fails must not leave the camera under
            // control, or the next row would find it taken.
            EXPECT_EQ(CameraCCP(0), entry.ccp);
            if (entry.result == GC_ERR_NOT_IMPLEMENTED) {
                EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_NOT_IMPLEMENTED,
                                        "GenICam::Client::CDevicePort::CDevicePort", "Access Device Flag 1 is not implemented"));
            }
            // A refused open gives no device, so there is nothing to query or to close.
            if (entry.result != GC_ERR_SUCCESS) continue;
            int32_t status = -1;
            size_t size = sizeof(status);
            INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
            EXPECT_EQ(api.DevGetInfo(device, DEVICE_INFO_ACCESS_STATUS, &type, &status, &size), GC_ERR_SUCCESS);
            EXPECT_EQ(status, entry.status);
            // The status must read the same through the register as through DevGetInfo. The two
            // registers at 0x2E4 and 0x2E8 start at 500 and 6, the values that the test of a
            // stopped camera lowers.
            EXPECT_EQ(ReadLocal(device, 0x284), static_cast<uint32_t>(entry.status));
            EXPECT_EQ(ReadLocal(device, 0x2E4), 500u);
            EXPECT_EQ(ReadLocal(device, 0x2E8), 6u);
            EXPECT_EQ(ReadLocal(device, 0x32C), 1u);
            EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
            EXPECT_EQ(CameraCCP(0), "0");
        }

        // The image-processing folder is set as the producer loads; a device open leaves the
        // environment alone (a setenv there raced other threads' reads).
        unsetenv("Rk_QmImageProcEnvPath");
        DEV_HANDLE device = nullptr;
        ASSERT_EQ(api.IFOpenDevice(iface, "IP::192.168.77.2", DEVICE_ACCESS_READONLY, &device), GC_ERR_SUCCESS);
        EXPECT_EQ(std::getenv("Rk_QmImageProcEnvPath"), nullptr);
        const uint32_t seven = 7;
        size_t size = sizeof(seven);
        // The write is accepted without a range check: 7 makes the register at 0x330 read
        // "DataStream7", although DevGetDataStreamID below refuses index 1 because the device has
        // a single stream.
        ASSERT_EQ(api.GCWritePort(device, 0x328, &seven, &size), GC_ERR_SUCCESS);
        // The extra byte stays zero and ends the text, whatever the 64 bytes read hold.
        char streamID[65] = {};
        size = 64;
        ASSERT_EQ(api.GCReadPort(device, 0x330, streamID, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(streamID, "DataStream7");
        char id[32] = {};
        size = sizeof(id);
        EXPECT_EQ(api.DevGetDataStreamID(device, 0, id, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(id, "DataStream0");
        EXPECT_EQ(api.DevGetDataStreamID(device, 1, id, &size), GC_ERR_INVALID_PARAMETER);
        EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_INVALID_PARAMETER, "GenICam::Client::CDevice::GetDataStreamID",
                                "Invalid Stream Index 1"));
        // With a null buffer the call reports the length it needs; the second call then fills a
        // buffer of that size.
        size = 0;
        ASSERT_EQ(api.GCGetPortURL(device, nullptr, &size), GC_ERR_SUCCESS);
        std::vector<char> url(size);
        ASSERT_EQ(api.GCGetPortURL(device, url.data(), &size), GC_ERR_SUCCESS);
        // Address and length in such a URL are hexadecimal, so 500 means 0x500. The length that
        // follows isn't compared, so the description can grow without breaking the test.
        const std::string prefix = "Local:ZvGVTL_Device_Version_1_0_9.xml;500;";
        EXPECT_EQ(std::string(url.data()).compare(0, prefix.size(), prefix), 0) << url.data();
        EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
    });
}

// A read-only port runs no heartbeat, so the read is the first to find the camera gone. A
// controlling port's heartbeat may find it first and make that read answer offline instead: the
// loss scenarios show that path.
TEST_F(CameraScenario, AStoppedCameraMakesThePortOfflineWithoutFurtherTraffic) {
    Start({"192.168.77.2/24"}, {"-a", "192.168.77.2/24"});
    InHost([&] {
        OpenInterface();
        DEV_HANDLE device = nullptr;
        ASSERT_EQ(api.IFOpenDevice(iface, "IP::192.168.77.2", DEVICE_ACCESS_READONLY, &device), GC_ERR_SUCCESS);
        PORT_HANDLE port = nullptr;
        ASSERT_EQ(api.DevGetPort(device, &port), GC_ERR_SUCCESS);
        // The u suffixes make both numbers 32 bits wide, so sizeof gives the four bytes of a
        // register. The writes go to the device module, not to the camera.
        for (const auto& setting : {std::make_pair(0x2E4u, 20u), std::make_pair(0x2E8u, 1u)}) {
            size_t size = sizeof(setting.second);
            ASSERT_EQ(api.GCWritePort(device, setting.first, &setting.second, &size), GC_ERR_SUCCESS);
        }
        // Ending the simulator takes the camera off the link while the port stays open and knows
        // nothing of it yet.
        program.reset();
        uint32_t value = 0;
        size_t size = sizeof(value);
        // The first read still asks the camera and runs out of time, reporting zero bytes. That
        // failure marks the port offline, and the next read is refused with another error.
        EXPECT_EQ(api.GCReadPort(port, REG_STREAM_CHANNELS, &value, &size), GC_ERR_TIMEOUT);
        EXPECT_EQ(size, 0u);
        // The failed read left 0 here, so the buffer's length has to be set again, or the second
        // call would ask for nothing.
        size = sizeof(value);
        EXPECT_EQ(api.GCReadPort(port, REG_STREAM_CHANNELS, &value, &size), GC_ERR_DEVICE_OFFLINE);
        EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_DEVICE_OFFLINE, "GenICam::Client::CDevicePort::__CommonReadData",
                                "Device offline."));
        // A close must succeed with the camera gone; the application has no other way to let go of
        // the handle.
        EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
    });
}

TEST_F(CameraScenario, AccessStatusesAndAnotherSubnetOrMask) {
    Start({"192.168.77.2/24", "192.168.77.3/24", "192.168.77.4/24"},
          {"-a", "192.168.77.2/24", "-a", "192.168.77.3/24", "-a", "192.168.77.4/24", "-a", "192.168.78.5/24", "-a",
           "192.168.77.6/16"});
    // Another host takes camera 1 with control value 2 and camera 2 with value 1. The first may
    // still be read by others, the second may not, which gives READONLY and NOACCESS below.
    ASSERT_EQ(program->Command("1 give-control 192.168.77.50 5000 2"), "ok");
    ASSERT_EQ(program->Command("2 give-control 192.168.77.50 5000 1"), "ok");
    InHost([&] {
        OpenInterface();
        std::map<std::string, int32_t> statusByAddress;
        for (const std::string& id : ListUntil(5)) {
            const std::string name = DeviceText(id, DEVICE_INFO_DISPLAYNAME);  // "model(IP[MAC])"
            const size_t open = name.find('(');
            statusByAddress[name.substr(open + 1, name.find('[') - open - 1)] = AccessStatus(id);
        }
        const std::map<std::string, int32_t> expected = {
            {"192.168.77.2", DEVICE_ACCESS_STATUS_READWRITE}, {"192.168.77.3", DEVICE_ACCESS_STATUS_READONLY},
            {"192.168.77.4", DEVICE_ACCESS_STATUS_NOACCESS},  {"192.168.78.5", DEVICE_ACCESS_STATUS_UNKNOWN},
            {"192.168.77.6", DEVICE_ACCESS_STATUS_UNKNOWN},
        };
        EXPECT_EQ(statusByAddress, expected);

        // A changed access status is a change of the list; time-out 0 empties it.
        ASSERT_EQ(program->Command("1 reset-ccp"), "ok");
        bool8_t changed = 0;
        ASSERT_EQ(api.IFUpdateDeviceList(iface, &changed, 1000), GC_ERR_SUCCESS);
        EXPECT_EQ(changed, 1);
        ASSERT_EQ(api.IFUpdateDeviceList(iface, &changed, 0), GC_ERR_SUCCESS);
        EXPECT_EQ(changed, 1);
        EXPECT_TRUE(DeviceIDs().empty());
    });
}

TEST_F(CameraScenario, AnUpdateEndsEarlyOnlyWhenItFoundEveryKnownCameraAndMore) {
    Start(kThreeCameras, {"-a", "192.168.77.2/24", "-n", "3"});
    // Camera 2 is silent before the first listing, so the interface knows two cameras. The later
    // steps depend on that number.
    ASSERT_EQ(program->Command("2 silent on"), "ok");
    InHost([&] {
        OpenInterface();
        ASSERT_EQ(ListUntil(2).size(), 2u);
        // Finding the known two again doesn't prove that there is no third, so the update listens
        // to its end. The bound lies 100 ms under the time-out to allow for timing tolerance.
        EXPECT_GE(UpdateMs(1000), 900);  // the same two: the whole time
        ASSERT_EQ(program->Command("2 silent off"), "ok");
        // Three found against two known is a reason to stop, so the update returns well before its
        // 1000 ms. The bound of 800 tells this apart from a full wait and still leaves room for a
        // slow machine.
        EXPECT_LT(UpdateMs(1000), 800);  // a third: after the first slice
        EXPECT_EQ(DeviceIDs().size(), 3u);
    });
}

// A lossy control link loses a discovery request or its answers: an update that has to wait asks
// again, so that the camera whose first answer was lost is listed by the same update.
TEST_F(CameraScenario, AnUpdateThatWaitsAsksAgain) {
    Start({"192.168.77.2/24"}, {"-a", "192.168.77.2/24"});
    InHost([&] {
        OpenInterface();
        ASSERT_EQ(program->Command("0 drop 1"), "ok");  // the answer to the first request
        // A single update on purpose: ListUntil() would run another one and hide that the first
        // had lost the camera.
        EXPECT_EQ(api.IFUpdateDeviceList(iface, nullptr, 1000), GC_ERR_SUCCESS);
        EXPECT_EQ(DeviceIDs().size(), 1u);
    });
}

// Two cameras on the link and the first answer of one lost: an update of a process that knows no
// camera yet asks again within its time-out, and lists both.
class OneAnswerLost : public CameraScenario, public ::testing::WithParamInterface<uint64_t> {};

TEST_P(OneAnswerLost, AnUpdateStillListsEveryCamera) {
    Start({"192.168.77.2/24", "192.168.77.3/24"}, {"-a", "192.168.77.2/24", "-n", "2"});
    InHost([&] {
        OpenInterface();
        // Camera 0 still answers, so the update has already found more cameras than the none it
        // knew. Ending early on that account would leave camera 1 out.
        ASSERT_EQ(program->Command("1 drop 1"), "ok");
        EXPECT_EQ(api.IFUpdateDeviceList(iface, nullptr, GetParam()), GC_ERR_SUCCESS);
        EXPECT_EQ(DeviceIDs().size(), 2u);
    });
}

INSTANTIATE_TEST_SUITE_P(TimeOuts, OneAnswerLost, ::testing::Values(500, 2000));

// Every record is probed, none answers: the probes run side by side and are cut at the update's
// end (its time-out and one probe's 600 ms); the list keeps at most 1024 records and says so.
TEST_F(CameraScenario, UnansweringRecordsKeepAnUpdateToItsTimeOut) {
    struct ROW {
        size_t devices;
        size_t listed;
    };
    // The first row stays under the limit and must be listed whole; the second goes over it and
    // must stop at 1024.
    for (const ROW& row : {ROW{40, 40}, ROW{3000, 1024}}) {
        SCOPED_TRACE(row.devices);
        // No simulator runs here. The flood below answers discovery in place of the cameras, from
        // the address the link's camera side holds.
        Start({"192.168.77.2/24"}, {});
        GvcpTest::CDiscoveryFlood flood(*pair, GvcpTest::Ip(192, 168, 77, 2), row.devices);
        // The note about records left out goes to the debug output, so that has to be on, and
        // stderr captured, before the interface starts listing.
        setenv("ZV_DEBUG_OUTPUT", "1", 1);
        ::testing::internal::CaptureStderr();
        InHost([&] {
            OpenInterface();
            size_t listed = 0;
            // One update may not collect every answer of a flood, so up to three are allowed, and
            // the time limit applies to each of them.
            for (int update = 0; update < 3 && listed < row.listed; ++update) {
                // Time-out and one probe: 1.6 s; 24 s for 40 such records before. The bound leaves room
                // for a loaded machine and the sanitizers.
                EXPECT_LT(UpdateMs(1000), 5000);
                listed = DeviceIDs().size();
            }
            EXPECT_EQ(listed, row.listed);
            const std::vector<std::string> ids = DeviceIDs();
            // A sample is enough: steps of 97 check eleven of 1024 records, indexes 0 to 970, and
            // the first of 40.
            for (size_t i = 0; i < ids.size(); i += 97) EXPECT_EQ(AccessStatus(ids[i]), DEVICE_ACCESS_STATUS_UNKNOWN);
        });
        const std::string output = ::testing::internal::GetCapturedStderr();
        unsetenv("ZV_DEBUG_OUTPUT");
        // The note must appear exactly when records were dropped: 3000 against 1024 gives true, 40
        // against 40 gives false.
        EXPECT_EQ(output.find("left out") != std::string::npos, row.devices > row.listed) << output;
        // Each row needs a producer and a link of its own, so the clean-up TearDown() would do
        // happens here, still inside the namespace. After the reset the pair is null, and
        // TearDown() doesn't repeat it for the last row.
        InHost([&] { GVTLTest::TearDown(); });
        pair.reset();
    }
}

// A camera that answers discovery but never the read that follows: a short update waits for its
// probe no longer than its own time-out and lists it unknown, while a camera that answers is
// still probed within such an update.
TEST_F(CameraScenario, ACameraThatAnswersOnlyDiscoveryKeepsAShortUpdateShort) {
    Start({"192.168.77.2/24", "192.168.77.3/24"}, {"-a", "192.168.77.2/24", "-n", "2"});
    InHost([&] {
        OpenInterface();
        // Finds the listed ID of a simulated camera by its MAC, since the simulator's numbering
        // and the list's order are independent. An empty text means that the camera isn't listed.
        const auto listedID = [&](int camera) {
            const std::string info = program->Command(std::to_string(camera) + " info");
            const std::string mac = info.substr(info.find("mac=") + 4, 17);
            for (const std::string& id : DeviceIDs())
                if (id.find(mac) != std::string::npos) return id;
            return std::string();
        };
        for (const uint64_t timeoutMs : {100, 200}) {
            SCOPED_TRACE(timeoutMs);
            // Clears what the previous pass left. The two commands after it apply in turn: the
            // delay of 0 uses up the first answer, and the drop takes those that follow, so their
            // order must stay.
            ASSERT_EQ(program->Command("0 clear"), "ok");
            ASSERT_EQ(program->Command("0 delay 1 0"), "ok");  // its discovery answer goes out at once
            ASSERT_EQ(program->Command("0 drop 1000"), "ok");  // and no answer after it
            // At most twice the time-out; the time-out and 600 ms before. Room for a loaded machine.
            EXPECT_LT(UpdateMs(timeoutMs), int64_t(timeoutMs) + 450);
            const std::string silent = listedID(0);
            ASSERT_FALSE(silent.empty());
            EXPECT_EQ(AccessStatus(silent), DEVICE_ACCESS_STATUS_UNKNOWN);
        }
        ASSERT_EQ(program->Command("0 clear"), "ok");
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        std::string answering;
        // The emptiness check comes first because AccessStatus() records a failure for an ID that
        // isn't listed, and a camera missing from one short update is no error here.
        const auto probed = [&] { return !answering.empty() && AccessStatus(answering) == DEVICE_ACCESS_STATUS_READWRITE; };
        // A single 200 ms update may miss the camera or its probe on a loaded machine, so short
        // updates repeat for up to ten seconds until one of them succeeds.
        while (!probed() && Clock::now() < deadline) {
            EXPECT_EQ(api.IFUpdateDeviceList(iface, nullptr, 200), GC_ERR_SUCCESS);
            answering = listedID(1);
        }
        ASSERT_FALSE(answering.empty());
        EXPECT_EQ(AccessStatus(answering), DEVICE_ACCESS_STATUS_READWRITE);
    });
}

TEST_F(CameraScenario, OpeningByAddressParsesStrictlyAndWaitsForAnAnswer) {
    Start({"192.168.77.2/24"}, {"-a", "192.168.77.2/24"});
    InHost([&] {
        OpenInterface();
        struct CASE {
            const char* id;
            GC_ERROR result;
            const char* message;
        };
        // The first three rows are malformed addresses: five parts, a part over 255 and an empty
        // part. They fail with the same message as a well-formed address that nobody answers, so
        // the message alone can't show whether anything was sent.
        const CASE cases[] = {
            {"IP::1.2.3.4.5", GC_ERR_INVALID_ID, "The DevcieID is not Exist"},
            {"IP::256.1.1.1", GC_ERR_INVALID_ID, "The DevcieID is not Exist"},
            {"IP::1..2.3", GC_ERR_INVALID_ID, "The DevcieID is not Exist"},
            {"IP::192.168.77.99", GC_ERR_INVALID_ID, "The DevcieID is not Exist"},  // nobody answers
            {"", GC_ERR_INVALID_ID, "The length of DeviceID is 0!"},
            {"IP:", GC_ERR_INVALID_ID, "Invalid Device ID IP:"},  // a device ID, looked up after an update
            {"I", GC_ERR_INVALID_ID, "Invalid Device ID I"},
        };
        // The simulator's command count before any open is the reference for the rows that must
        // not cause traffic.
        const std::string before = Commands();
        for (const CASE& entry : cases) {
            SCOPED_TRACE(entry.id);
            DEV_HANDLE device = nullptr;
            EXPECT_EQ(api.IFOpenDevice(iface, entry.id, DEVICE_ACCESS_READONLY, &device), entry.result);
            const std::string text = LastError().second;
            // The message is looked for with its braces, so the whole message has to match, while
            // the function and line in front of it may change.
            EXPECT_NE(text.find(std::string("{TLError:") + entry.message + "}"), std::string::npos) << text;
            // A text that is no address sends nothing.
            if (&entry - cases < 3) { EXPECT_EQ(Commands(), before); }
        }
    });
}

TEST_F(CameraScenario, TheAravisFakeCameraIsListedOpenedAndRead) {
    static const char kFakeCamera[] = "/usr/bin/arv-fake-gv-camera-0.8";
    // The program comes from a package of its own, so a machine without it skips the test instead
    // of failing it.
    if (access(kFakeCamera, X_OK) != 0) GTEST_SKIP() << kFakeCamera << " is not installed (aravis-tools)";
    Start({"192.168.77.2/24"}, {});
    pair->Spawn(pair->CameraNamespace(), {kFakeCamera, "-i", pair->CameraInterface(), "-s", "ZVGVTL01"});
    InHost([&] {
        OpenInterface();
        std::vector<std::string> ids;
        // The fake camera starts as a separate process and may not answer at first, so short
        // updates repeat for up to 30 seconds.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (ids.empty() && Clock::now() < deadline) {
            ASSERT_EQ(api.IFUpdateDeviceList(iface, nullptr, 200), GC_ERR_SUCCESS);
            ids = DeviceIDs();
        }
        ASSERT_EQ(ids.size(), 1u);
        EXPECT_EQ(ids[0], "Fake(00-00-00-00-00-00)");
        EXPECT_EQ(AccessStatus(ids[0]), DEVICE_ACCESS_STATUS_UNKNOWN);  // its answer carries mask 0
        // The unknown status must not prevent an open, neither by ID nor by address. The close at
        // the end of each pass is needed, since a camera that is still open would refuse the
        // second one.
        for (const std::string& id : {ids[0], std::string("IP::192.168.77.2")}) {
            DEV_HANDLE device = nullptr;
            ASSERT_EQ(api.IFOpenDevice(iface, id.c_str(), DEVICE_ACCESS_CONTROL, &device), GC_ERR_SUCCESS) << id;
            PORT_HANDLE port = nullptr;
            ASSERT_EQ(api.DevGetPort(device, &port), GC_ERR_SUCCESS);
            char url[512] = {};
            size_t size = sizeof(url);
            ASSERT_EQ(api.GCReadPort(port, 0x0200, url, &size), GC_ERR_SUCCESS);
            EXPECT_EQ(std::string(url).rfind("Local:", 0), 0u) << url;
            // There is no simulator to ask here, so the control value is read back from the
            // camera: 2, as the control flag writes it.
            EXPECT_EQ(ReadBigEndian(port, 0x0A00), 2u);
            EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
        }
    });
}

TEST_F(CameraScenario, AStopFromAnotherThreadEndsAnUpdateAndACloseWaitsForOne) {
    Start({"192.168.77.2/24"}, {"-a", "192.168.77.2/24"});
    ASSERT_EQ(program->Command("0 silent on"), "ok");  // nothing found: an update takes its whole time
    InHost([&] {
        OpenInterface();
        std::atomic<bool> updating{true};
        std::thread stopper([&] {
            const uint32_t stop = 1;
            // The stop is written again and again because one that arrives before the update has
            // started its discovery would find nothing to end. The flag is atomic, as both threads
            // use it.
            while (updating) {
                size_t size = sizeof(stop);
                EXPECT_EQ(api.GCWritePort(iface, 0x304, &stop, &size), GC_ERR_SUCCESS);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        // The camera is silent, so without a stop this update would last its 20 seconds; half of
        // that separates the two cases clearly.
        EXPECT_LT(UpdateMs(20000), 10000);
        updating = false;
        stopper.join();

        // A close while another thread waits in an update: either the update ran first and the
        // close waited for it, or the close came first and the update found no interface.
        GC_ERROR updated = GC_ERR_ERROR;
        std::thread updater([&] { updated = api.IFUpdateDeviceList(iface, nullptr, 1000); });
        EXPECT_EQ(api.IFClose(iface), GC_ERR_SUCCESS);
        // The join must come before updated is read, because the other thread writes it without a
        // lock.
        updater.join();
        EXPECT_TRUE(updated == GC_ERR_SUCCESS || updated == GC_ERR_INVALID_HANDLE) << updated;
        uint32_t count = 0;
        EXPECT_EQ(api.IFGetNumDevices(iface, &count), GC_ERR_INVALID_HANDLE);
    });
}

namespace {

// A MAC text "00-11-22-33-44-55" as the 48-bit number its features hold.
std::string MACNumber(const std::string& text) {
    uint64_t value = 0;
    // Steps of three skip the separators: 00-11-22-33-44-55 becomes 0x001122334455 and is returned
    // as "73588229205", the decimal form in which the expected values are compared.
    for (size_t at = 0; at < text.size(); at += 3) value = (value << 8) | std::stoul(text.substr(at, 2), nullptr, 16);
    return std::to_string(value);
}

}  // namespace

// Every selector of the system and interface descriptions shows the selected item's own values:
// the adapters' as TLGetInterfaceInfo, their addresses and their own modules give them, the
// cameras' as IFGetDeviceInfo and the cameras' own discovery answers give them; and the device
// description's stream selector, as DevGetDataStreamID gives them.
TEST_F(CameraScenario, SelectorsShowTheSelectedItemsOwnValues) {
    // The option "-s 2" gives each camera two streams, so the stream selector has something to
    // choose between. The last argument adds the second adapter for the interface selector.
    Start(kThreeCameras, {"-a", "192.168.77.2/24", "-n", "3", "-s", "2"}, "192.168.88.1/24");
    // The first adapter gets a second address before the producer lists it, so that its subnet
    // selector has two entries with different values.
    pair->AddAddress(pair->HostNamespace(), pair->HostInterface(), "192.168.79.1/24");
    // The cameras are asked directly here, past the producer's device list, so the expected values
    // below are their own answers and not what the list made of them.
    const GenICam::Client::DISCOVERY_RECORD_LIST answers =
        GvcpTest::Discover(*pair, 1, GvcpTest::Ip(192, 168, 77, 1), 0xFFFFFF00, 1000);
    ASSERT_EQ(answers.size(), 3u);
    const std::string mask = std::to_string(0xFFFFFF00u);
    InHost([&] {
        OpenInterface(2);
        NODE_MAP system(api, tl, "TLPort");
        ASSERT_TRUE(system.connected);
        SELECTED_VALUES adapters = InfoValues(InterfaceQuery(api, tl), 2, {{"InterfaceID", INTERFACE_INFO_ID}});
        // The first adapter now has two addresses; its default must be the first one, .77.1, and
        // not the added .79.1.
        adapters["GevInterfaceDefaultIPAddress"] = {std::to_string(GvcpTest::Ip(192, 168, 77, 1)),
                                                    std::to_string(GvcpTest::Ip(192, 168, 88, 1))};
        adapters["GevInterfaceDefaultSubnetMask"] = {mask, mask};
        adapters["GevInterfaceDefaultGateway"] = {"0", "0"};  // the namespaces have no gateway
        IF_HANDLE second = nullptr;
        ASSERT_EQ(api.TLOpenInterface(tl, adapters["InterfaceID"][1].c_str(), &second), GC_ERR_SUCCESS);
        // The loop runs in the selector's order, since push_back ties each value to an index. The
        // second adapter had to be opened because its MAC and description are read from its own
        // module.
        for (const IF_HANDLE handle : {iface, second}) {
            NODE_MAP own(api, handle, "InterfacePort");
            ASSERT_TRUE(own.connected);
            adapters["GevInterfaceMACAddress"].push_back(MACNumber(own.Text("InterfaceID")));
            adapters["InterfaceDescription"].push_back(own.Text("InterfaceDescription"));
        }
        ExpectSelectorFollows(system.map, "InterfaceSelector", adapters);

        NODE_MAP first(api, iface, "InterfacePort");
        ASSERT_TRUE(first.connected);
        ExpectSelectorFollows(first.map, "GevInterfaceSubnetSelector",
                              {{"GevInterfaceSubnetIPAddress",
                                {std::to_string(GvcpTest::Ip(192, 168, 77, 1)), std::to_string(GvcpTest::Ip(192, 168, 79, 1))}},
                               {"GevInterfaceSubnetMask", {mask, mask}}});
        ExpectSelectorFollows(first.map, "GevInterfaceGatewaySelector", {{"GevInterfaceGateway", {"0"}}});

        const std::vector<std::string> ids = ListUntil(3);
        ASSERT_EQ(ids.size(), 3u);
        SELECTED_VALUES cameras = InfoValues(DeviceQuery(api, iface), 3,
                                             {{"DeviceID", DEVICE_INFO_ID},
                                              {"DeviceVendorName", DEVICE_INFO_VENDOR},
                                              {"DeviceModelName", DEVICE_INFO_MODEL},
                                              {"DeviceAccessStatus", DEVICE_INFO_ACCESS_STATUS},
                                              {"DeviceDisplayName", DEVICE_INFO_DISPLAYNAME}});
        for (const std::string& id : ids) {
            // Answers arrive in any order, so each is matched to its camera by ID, and the values
            // are added in the order of the list that DeviceSelector follows.
            const auto answer = std::find_if(answers.begin(), answers.end(), [&](const auto& record) { return record->IsSameID(id); });
            ASSERT_NE(answer, answers.end()) << id;
            const GenICam::Client::CDiscoveryRecord& record = **answer;
            cameras["DeviceSerialNumber"].push_back(record.GetSerialNumber());
            cameras["DeviceUserID"].push_back(record.GetUserDefinedName());
            cameras["DeviceVersion"].push_back(record.GetVersion());
            cameras["GevDeviceIPAddress"].push_back(std::to_string(record.GetIP()));
            cameras["GevDeviceSubnetMask"].push_back(std::to_string(record.GetSubnetMask()));
            cameras["GevDeviceGateway"].push_back(std::to_string(record.GetGateway()));
            cameras["GevDeviceMACAddress"].push_back(std::to_string(record.GetMACValue()));
        }
        const std::vector<std::string>& serials = cameras["DeviceSerialNumber"];
        // The serial numbers must differ, or a selector stuck on one camera would still show the
        // expected values.
        EXPECT_EQ(std::set<std::string>(serials.begin(), serials.end()).size(), 3u);
        ExpectSelectorFollows(first.map, "DeviceSelector", cameras);

        DEV_HANDLE device = nullptr;
        ASSERT_EQ(api.IFOpenDevice(iface, ids[1].c_str(), DEVICE_ACCESS_READONLY, &device), GC_ERR_SUCCESS);
        uint32_t streams = 0;
        ASSERT_EQ(api.DevGetNumDataStreams(device, &streams), GC_ERR_SUCCESS);
        EXPECT_EQ(streams, 2u);
        NODE_MAP local(api, device, "DevicePort");
        ASSERT_TRUE(local.connected);
        ExpectSelectorFollows(local.map, "StreamSelector", InfoValues(StreamQuery(api, device), streams, {{"StreamID", 0}}));

        // A value a module's hook refuses leaves its register as it was.
        const std::string streamID = InfoValues(StreamQuery(api, device), 1, {{"StreamID", 0}})["StreamID"][0];
        DS_HANDLE stream = nullptr;
        ASSERT_EQ(api.DevOpenDataStream(device, streamID.c_str(), &stream), GC_ERR_SUCCESS);
        // Each write is out of range for its module: index 7 with two adapters and three cameras,
        // and a queue of 0. The stream had to be opened for the third case.
        ExpectRefusedWritesLeaveTheirRegisters(api, {{"system InterfaceSelector", tl, 0x808, 7},
                                                     {"interface DeviceSelector", iface, 0x30C, 7},
                                                     {"stream maximum queue", stream, 0x42C, 0}});
        EXPECT_EQ(api.DSClose(stream), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
    });
}
