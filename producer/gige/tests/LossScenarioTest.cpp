// The loss of a camera through the producer's exports inside network namespaces: zvgigesim is
// stopped, killed, has its control reset or handed to another host (exclusively too), and the
// port's heartbeat reports it once through the device-offline event.
#include <arpa/inet.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "GVTLFixture.h"
#include "NetnsSupport.h"

namespace {

constexpr uint64_t REG_CCP = 0x0A00;
// Unlike REG_CCP, which is read through the camera's port, these two belong to the device module
// and are written through the device handle.
constexpr uint64_t REG_COMMAND_TIMEOUT = 0x2E4;
constexpr uint64_t REG_COMMAND_RETRY_COUNT = 0x2E8;
constexpr EVENT_TYPE kOffline = static_cast<EVENT_TYPE>(1000);

enum class LOSS { Stopped, Killed, ControlReset, ControlTaken, ExclusiveTaken };

class LossScenario : public GVTLTest {
protected:
    void SetUp() override { ZV_REQUIRE_NETNS(); }
    void TearDown() override {
        // The library is closed from inside the host namespace while the simulator is still there;
        // then the program goes before the pair it was started on. A test that has already cleaned
        // up leaves pair null, and nothing is closed twice.
        if (pair) pair->RunIn(pair->HostNamespace(), [&] { GVTLTest::TearDown(); });
        program.reset();
        pair.reset();
        // The environment outlives the test, so a heartbeat time set there would carry over to the
        // next.
        unsetenv("TOV_HEARTBEAT_TIMEOUT");
        setenv("ZV_GIGE_ADAPTERS", "", 1);
    }
    // Has to run before Open, which looks for the interface and the camera set up here. Each call
    // builds a new pair and simulator.
    void Start() {
        ZvTest::NETNS_PAIR_OPTIONS options;
        options.CameraAddresses = {"192.168.77.2/24"};
        pair.reset(new ZvTest::CNetnsPair(options));
        program.reset(new GvcpTest::CSimProgram(*pair, {"-a", "192.168.77.2/24"}));
        setenv("ZV_GIGE_ADAPTERS", pair->HostInterface().c_str(), 1);
    }
    // The order matters: the interface list is refreshed before an ID is read from it, and that ID
    // opens the interface. The device is opened by its address text, so no device list is read
    // first.
    void Open(DEVICE_ACCESS_FLAGS flags) {
        ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(api.TLOpen(&tl), GC_ERR_SUCCESS);
        ASSERT_EQ(api.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
        char id[64] = {};
        size_t size = sizeof(id);
        ASSERT_EQ(api.TLGetInterfaceID(tl, 0, id, &size), GC_ERR_SUCCESS);
        ASSERT_EQ(api.TLOpenInterface(tl, id, &iface), GC_ERR_SUCCESS);
        ASSERT_EQ(api.IFOpenDevice(iface, "IP::192.168.77.2", flags, &device), GC_ERR_SUCCESS) << LastError().second;
        ASSERT_EQ(api.DevGetPort(device, &port), GC_ERR_SUCCESS);
        // A silent camera is noticed after two tries of 100 ms.
        WriteLocal(REG_COMMAND_TIMEOUT, 100);
        WriteLocal(REG_COMMAND_RETRY_COUNT, 2);
    }
    void WriteLocal(uint64_t address, uint32_t value) {
        size_t size = sizeof(value);
        EXPECT_EQ(api.GCWritePort(device, address, &value, &size), GC_ERR_SUCCESS);
    }
    // A stopped or killed simulator falls silent, so the loss shows as missing answers. In the
    // other three cases it goes on answering and just the control has changed; the last number of
    // give-control is the CCP value, 2 for control and 1 for exclusive.
    void MakeLoss(LOSS loss) {
        switch (loss) {
            case LOSS::Stopped: kill(program->Pid(), SIGSTOP); break;
            case LOSS::Killed: kill(program->Pid(), SIGKILL); break;
            case LOSS::ControlReset: EXPECT_EQ(program->Command("0 reset-ccp"), "ok"); break;
            case LOSS::ControlTaken: EXPECT_EQ(program->Command("0 give-control 192.168.77.9 3956 2"), "ok"); break;
            // The other host's exclusive control: our reads of CCP are refused (access denied).
            case LOSS::ExclusiveTaken: EXPECT_EQ(program->Command("0 give-control 192.168.77.9 3956 1"), "ok"); break;
        }
    }
    void EndLoss(LOSS loss) {
        if (loss == LOSS::Stopped) kill(program->Pid(), SIGCONT);
    }

    std::unique_ptr<ZvTest::CNetnsPair> pair;
    std::unique_ptr<GvcpTest::CSimProgram> program;
    TL_HANDLE tl = nullptr;
    IF_HANDLE iface = nullptr;
    DEV_HANDLE device = nullptr;
    PORT_HANDLE port = nullptr;
};

}  // namespace

TEST_F(LossScenario, HeartbeatReportsTheLossOnceAndThePortAnswersOfflineWithoutTraffic) {
    struct ROW {
        const char* name;
        LOSS loss;
        DEVICE_ACCESS_FLAGS access;
    };
    const ROW rows[] = {
        {"stopped", LOSS::Stopped, DEVICE_ACCESS_CONTROL},
        {"killed", LOSS::Killed, DEVICE_ACCESS_CONTROL},
        {"control reset", LOSS::ControlReset, DEVICE_ACCESS_CONTROL},
        {"control taken from an exclusive port", LOSS::ControlTaken, DEVICE_ACCESS_EXCLUSIVE},
        {"exclusive control taken by another host", LOSS::ExclusiveTaken, DEVICE_ACCESS_CONTROL},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        Start();
        // The tick is a third of the time-out, so the 600 used for the upgrade further down gives
        // 200.
        setenv("TOV_HEARTBEAT_TIMEOUT", "900", 1);  // a tick every 300 ms
        pair->RunIn(pair->HostNamespace(), [&] {
            Open(row.access);
            EVENT_HANDLE event = nullptr;
            // Registered before the loss, as a loss known earlier would be delivered too but leave
            // EVENT_NUM_FIRED at 0.
            ASSERT_EQ(api.GCRegisterEvent(port, kOffline, &event), GC_ERR_SUCCESS);
            MakeLoss(row.loss);
            size_t size = 7;
            // 20 seconds is only a ceiling. A silent camera should be noticed after a tick of 300
            // ms and two tries of 100 ms, roughly half a second.
            EXPECT_EQ(api.EventGetData(event, nullptr, &size, 20000), GC_ERR_SUCCESS);
            EXPECT_EQ(size, 0u);
            uint64_t fired = 0;
            size = sizeof(fired);
            INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
            EXPECT_EQ(api.EventGetInfo(event, EVENT_NUM_FIRED, &type, &fired, &size), GC_ERR_SUCCESS);
            EXPECT_EQ(fired, 1u);

            uint32_t value = 0;
            size = sizeof(value);
            EXPECT_EQ(api.GCReadPort(port, REG_CCP, &value, &size), GC_ERR_DEVICE_OFFLINE);
            EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_DEVICE_OFFLINE,
                                    "GenICam::Client::CDevicePort::__CommonReadData", "Device offline."));
            EXPECT_EQ(api.EventGetData(event, nullptr, &size, 0), GC_ERR_TIMEOUT);
            EXPECT_EQ(api.GCUnregisterEvent(port, kOffline), GC_ERR_SUCCESS);
            EXPECT_EQ(api.EventGetData(event, nullptr, &size, 0), GC_ERR_INVALID_HANDLE);
            // Wakes a stopped camera before the close. A killed one stays away, and DevClose has
            // to succeed all the same.
            EndLoss(row.loss);
            EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
        });
        // Repeated because a failed ASSERT leaves the lambda early, and the simulator would then
        // stay stopped. SIGCONT to a running process does no harm.
        EndLoss(row.loss);
        // Each row cleans up for itself, since the next one starts a new pair. After the last row
        // pair is null and the fixture's TearDown has nothing left to close.
        pair->RunIn(pair->HostNamespace(), [&] { GVTLTest::TearDown(); });
        program.reset();
        pair.reset();
    }
}

TEST_F(LossScenario, ReadOnlyPortRunsNoHeartbeat) {
    Start();
    setenv("TOV_HEARTBEAT_TIMEOUT", "300", 1);
    pair->RunIn(pair->HostNamespace(), [&] {
        Open(DEVICE_ACCESS_READONLY);
        const std::string before = program->Command("0 info");
        // The camera only counts; nothing from the port arrives while nobody calls it.
        EVENT_HANDLE event = nullptr;
        ASSERT_EQ(api.GCRegisterEvent(port, kOffline, &event), GC_ERR_SUCCESS);
        size_t size = 0;
        // A heartbeat of 300 ms would tick about every 100 ms, some five times in this wait, and
        // change the counters that the info text holds.
        EXPECT_EQ(api.EventGetData(event, nullptr, &size, 500), GC_ERR_TIMEOUT);
        EXPECT_EQ(program->Command("0 info"), before);
        EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
    });
}

// The camera restarts into its upgrade application when switched; the port finds it again by a
// limited broadcast, takes control over a new channel (at the address the camera came back with)
// and writes the image. A camera that comes back link-local only is refused. No heartbeat tick
// may reach the restarting camera, however often the heartbeat ticks.
TEST_F(LossScenario, UpgradeFindsTheRestartedCameraAgainAndWritesTheImage) {
    struct ROW {
        const char* name;
        const char* restart;
        // What DPEnterUpgradeMode has to return; address is where the camera is afterwards, even
        // when the port refuses it.
        GC_ERROR enter;
        const char* address;
        const char* heartbeatMs;  // null: the camera's own
    };
    const ROW rows[] = {
        {"same address", "0 restart 300", GC_ERR_SUCCESS, "192.168.77.2", nullptr},
        {"new address", "0 restart 300 192.168.77.5/24", GC_ERR_SUCCESS, "192.168.77.5", nullptr},
        {"link-local only", "0 restart 300 169.254.10.20/16 6", GC_ERR_ERROR, "169.254.10.20", nullptr},
        {"a tick every 200 ms", "0 restart 300", GC_ERR_SUCCESS, "192.168.77.2", "600"},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // Unsetting matters as much as setting: a value from an earlier row or the shell would
        // replace the camera's own.
        if (row.heartbeatMs != nullptr)
            setenv("TOV_HEARTBEAT_TIMEOUT", row.heartbeatMs, 1);
        else
            unsetenv("TOV_HEARTBEAT_TIMEOUT");
        Start();
        // Only prepares the restart. The camera still answers at its first address when Open runs,
        // and restarts when DPEnterUpgradeMode switches it.
        EXPECT_EQ(program->Command(row.restart), "ok");
        pair->RunIn(pair->HostNamespace(), [&] {
            Open(DEVICE_ACCESS_CONTROL);
            WriteLocal(REG_COMMAND_TIMEOUT, 500);
            ASSERT_EQ(api.DPEnterUpgradeMode(port, 500, 3), row.enter) << LastError().second;
            // Asked of the simulator itself, so the refused row also shows that the camera did
            // come back, at its link-local address.
            const std::string info = program->Command("0 info");
            EXPECT_NE(info.find(std::string("address=") + row.address), std::string::npos) << info;
            if (row.enter != GC_ERR_SUCCESS) {
                EXPECT_TRUE(IsErrorText(LastError().second, GC_ERR_ERROR,
                                        "GenICam::Client::CDevicePort::EnterUpgradeMode",
                                        "Not allow update,please check network status!"));
                EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
                return;
            }
            EXPECT_NE(info.find("ccp=2"), std::string::npos) << info;

            // Drops the writes made while entering, so that the log begins with those of the
            // image.
            EXPECT_EQ(program->Command("0 clear-write-log"), "ok");
            std::vector<uint8_t> image(1000);
            for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i);
            size_t size = image.size();
            EXPECT_EQ(api.DPWriteUpgradeFile(port, 0x00800000, image.data(), &size, 4096, 16, 0, 0), GC_ERR_SUCCESS)
                << LastError().second;
            const std::string log = program->Command("0 write-log");
            // Entries are address, length and value in hexadecimal. The first data goes to 800010,
            // 16 bytes into the image; the skipped 16 bytes follow later as 800000:10, so the
            // image gets its beginning after other data. rfind from position 0 tests what the log
            // starts with.
            EXPECT_EQ(log.rfind("ok f000:4:1 f004:4:800000 800010:", 0), 0u) << log;
            EXPECT_NE(log.find(" 800000:10:"), std::string::npos) << log;
            // The last nine characters are the closing entry with its leading space: f000, set to
            // 1 at the beginning, goes back to 0.
            EXPECT_EQ(log.substr(log.size() - 9), " f000:4:0") << log;
            EXPECT_EQ(api.DPLeaveUpgradeMode(port), GC_ERR_SUCCESS);
            EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
        });
        pair->RunIn(pair->HostNamespace(), [&] { GVTLTest::TearDown(); });
        program.reset();
        pair.reset();
    }
}

// A consumer waits on both of the camera's events while another thread closes the device: both
// waits end, and the handles are refused afterwards.
TEST_F(LossScenario, CloseEndsTheWaitsOnTheCamerasEvents) {
    Start();
    pair->RunIn(pair->HostNamespace(), [&] {
        Open(DEVICE_ACCESS_CONTROL);
        EVENT_HANDLE offline = nullptr;
        EVENT_HANDLE remote = nullptr;
        ASSERT_EQ(api.GCRegisterEvent(port, kOffline, &offline), GC_ERR_SUCCESS);
        ASSERT_EQ(api.GCRegisterEvent(device, EVENT_REMOTE_DEVICE, &remote), GC_ERR_SUCCESS) << LastError().second;
        std::atomic<int32_t> offlineResult{1};
        std::atomic<int32_t> remoteResult{1};
        std::thread offlineWaiter([&] {
            size_t size = 0;
            offlineResult = api.EventGetData(offline, nullptr, &size, GENTL_INFINITE);
        });
        std::thread remoteWaiter([&] {
            std::vector<uint8_t> data(548);
            size_t size = data.size();
            remoteResult = api.EventGetData(remote, data.data(), &size, GENTL_INFINITE);
        });
        // Nothing makes the threads wait first, so the close may come before a wait, giving
        // GC_ERR_INVALID_HANDLE, or during it, giving GC_ERR_ABORT.
        EXPECT_EQ(api.DevClose(device), GC_ERR_SUCCESS);
        // The waits have no limit: one that the close does not end would hang the test here.
        offlineWaiter.join();
        remoteWaiter.join();
        for (int32_t result : {offlineResult.load(), remoteResult.load()})
            EXPECT_TRUE(result == GC_ERR_ABORT || result == GC_ERR_INVALID_HANDLE) << result;
        size_t size = 0;
        EXPECT_EQ(api.EventGetData(offline, nullptr, &size, 0), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(api.EventGetData(remote, nullptr, &size, 0), GC_ERR_INVALID_HANDLE);
    });
}
