// The device module on the USB3 Vision producer with simulated cameras of this process's own
// serial numbers: refusals, open modes, device-list updates, acquisition and its undo steps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/TLManager.h"
#include "ZorvinViewDeviceModule/GcManager.h"
#include "ZorvinViewDeviceModule/OpenDeviceThread.h"
#include "mainwindow/MainSpace.h"
#include "sim/SimCamera.h"
#include "sim/U3VSim.h"

namespace {

// Drives the process-wide device manager against two simulated cameras that the fixture adds
// before it initialises the manager and updates its list, so a test starts with two listed
// devices. The manager acts on one current object: Open selects a device before it opens it, and
// later starts and stops act on that selection until it is moved. Frames come in through
// FRAME_LOG::OnFrame and are stored in g_Frames under the user pointer given at the start. Tests
// of failures arm faults on the registers below and then check the stream, the callback and
// TLParamsLocked for what the undo left.
const uint64_t kRegisterBase = 0x00100000;
// The fault functions of the simulated camera take the full address, not the offset: 0x00100000 +
// 0x024C = 0x0010024C.
const uint64_t kAcquisitionStart = kRegisterBase + 0x024C;
const uint64_t kAcquisitionStop = kRegisterBase + 0x0250;

// What the new-frame function saw: the frame numbers per user pointer.
struct FRAME_LOG {
    // Guards numbers, which the frame callback fills while the test thread waits or reads.
    std::mutex lock;
    std::condition_variable arrived;
    std::map<void*, std::vector<int64_t>> numbers;

    static void OnFrame(WN_FRAME_DATA* frame);
    size_t Count(void* user) {
        std::lock_guard<std::mutex> guard(lock);
        return numbers[user].size();
    }
    // Returns false after 10 seconds without enough frames. The condition is tested before the
    // first sleep too, so frames that came before the call count, and a user without frames yet
    // starts from an empty list with size 0.
    bool WaitFor(void* user, size_t count) {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, std::chrono::seconds(10), [&] { return numbers[user].size() >= count; });
    }
};
// Global because OnFrame is static and gets only the frame, so it has no other way to reach the
// log.
FRAME_LOG g_Frames;

void FRAME_LOG::OnFrame(WN_FRAME_DATA* frame) {
    std::lock_guard<std::mutex> guard(g_Frames.lock);
    g_Frames.numbers[frame->UserPointer].push_back(frame->FrameNumber);
    // One condition variable serves the waits for different users, so waiters are all woken and
    // each checks its own count again.
    g_Frames.arrived.notify_all();
}

class DeviceModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A camera left over from before would spoil the check for exactly two devices at the end
        // of SetUp.
        ZvSim::U3VRemoveAllCameras();
        // mkdtemp writes the unique name over the six X, so the template has to be a writable
        // array and not a string literal.
        char folder[] = "/tmp/viewer_devmod_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        m_CacheDir = folder;
        setenv("ZV_U3V_CACHE_DIR", m_CacheDir.c_str(), 1);
        // Init gets file names only; this variable gives the folder to search, so it holds the
        // producer's parent folder and has to be set before Init.
        setenv("GENICAM_GENTL64_PATH", std::filesystem::path(ZV_U3VTL_PATH).parent_path().c_str(), 1);
        for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"}) {
            setenv(name, m_CacheDir.c_str(), 1);
        }
        for (int n = 1; n <= 2; ++n) {
            ZvSim::CAMERA_IDENTITY identity;
            identity.SerialNumber = Serial(n);
            m_Cameras.push_back(ZvSim::U3VAddCamera(identity));
            // Set before Init and the first update, so the longer response time holds from the
            // first contact with the camera.
            m_Cameras.back()->SetBootstrap(BusyMachineBootstrap());
        }
        std::string error;
        ASSERT_TRUE(Manager()->Init(MainSpace::GetProducerFileNames(), error)) << error;
        bool changed = false;
        Manager()->UpdateDeviceList(1000, changed);
        ASSERT_EQ(2u, Devices().size());
    }
    void TearDown() override {
        // Devices are closed while their cameras still exist. The selection outlives
        // CloseAllDevices, so it is cleared separately; otherwise the manager would go on holding
        // a device of the finished test.
        Manager()->CloseAllDevices();
        Manager()->SetCurrentGcObject(nullptr);
        ZvSim::U3VRemoveAllCameras();
        std::filesystem::remove_all(m_CacheDir);
    }

    // The simulated camera answers on a thread of this process, which a busy machine may leave
    // without a CPU for longer than a real camera's 200 ms; the producer then reports the late
    // acknowledge as a failed write, rightly. The cameras here promise an answer the machine can keep.
    static ZvSim::U3V_BOOTSTRAP BusyMachineBootstrap() {
        ZvSim::U3V_BOOTSTRAP bootstrap;
        bootstrap.MaxDeviceResponseTimeMs = 2000;
        return bootstrap;
    }
    static CGcManager* Manager() { return CGcManager::GetInstance(); }
    // The process id keeps test processes that run at the same time apart: process 1234 gives its
    // second camera "V1234N2".
    static std::string Serial(int n) { return "V" + std::to_string(getpid()) + "N" + std::to_string(n); }
    static std::vector<CDevicePointer> Devices() { return CGcManager::CollectCurrentDevices(); }
    // Counts from 1, so Device(2) is index 1 and belongs to m_Cameras[1]; the tests count on the
    // list keeping the order in which the cameras were added. A number outside the list throws
    // from at().
    CDevicePointer Device(int n) { return Devices().at(n - 1); }

    // Leaves the device selected, so that a following Start acts on it. A failed assertion returns
    // from this helper only, and the calling test goes on.
    void Open(int n, int mode = 3) {
        Manager()->SetCurrentGcObject(Device(n));
        std::string error;
        ASSERT_TRUE(Manager()->OpenDevice(mode, error)) << error;
    }
    static int64_t Remote(const CDevicePointer& device, const char* name) {
        return device->GetRemoteFeatureControl()->DoGetInt(name);
    }
    bool Start(void* user, std::string& error) { return Manager()->StartAcquisition(&FRAME_LOG::OnFrame, user, error); }

    std::string m_CacheDir;
    std::vector<std::shared_ptr<ZvSim::CU3VSimDevice>> m_Cameras;
};

bool EndsWith(const std::string& text, const std::string& end) {
    // The size is compared first, because the subtraction is unsigned and would wrap for a text
    // shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Refusals change nothing and say why; a selected stream acts on its device.
TEST_F(DeviceModuleTest, RefusalsNameTheirCause) {
    const CTLPointer tl = CTLManager::GetInstance().GetTLs().front();
    const CGcObjectPointer anInterface = tl->GetInterfaces().front();
    struct CASE {
        const char* name;
        // A function and not an object, because the table is built before Open(1) and the
        // selection has to be worked out when its row runs.
        std::function<CGcObjectPointer()> select;
        std::function<bool(std::string&)> act;
        std::string text;
    };
    auto open = [](std::string& e) { return Manager()->OpenDevice(3, e); };
    auto start = [this](std::string& e) { return Start(nullptr, e); };
    auto firstStream = [this] { return CGcObjectPointer(Device(1)->GetDataStreams().front()); };
    const std::vector<CASE> cases = {
        {"nothing", [] { return nullptr; }, open, "Can not open device because there is no valid device"},
        {"a TL", [&] { return tl; }, open, "Can not open device because there is no valid device"},
        {"an interface", [&] { return anInterface; }, open, "Can not open device because there is no valid device"},
        {"an open device's stream", firstStream, open, "Can not open device because the device is already open"},
        {"a TL", [&] { return tl; }, start, "Can not start acquisition because there is no valid device"},
        {"a closed device", [this] { return Device(2); }, start,
         "Can not start acquisition because the device has been closed"},
        {"an acquiring stream", firstStream, start, "Can not start acquisition because acquisition has already started"},
        {"nothing", [] { return nullptr; }, [](std::string& e) { return Manager()->RegisterDeviceOffline(nullptr, nullptr, e); },
         "There is no device now"},
        {"a TL", [&] { return tl; }, [](std::string& e) { std::ostringstream out; return Manager()->ExportDeviceSettings(out, e); },
         "There no device selected now"},
    };
    // Camera 1 is opened and started once for the whole table, which gives the "already open" and
    // "already started" rows their cause. Camera 2 stays closed for the row that starts a closed
    // device.
    Open(1);
    std::string error;
    ASSERT_TRUE(Start(this, error)) << error;
    for (const CASE& c : cases) {
        Manager()->SetCurrentGcObject(c.select());
        std::string text;
        EXPECT_FALSE(c.act(text)) << c.name;
        EXPECT_TRUE(EndsWith(text, c.text)) << c.name << ": " << text;
    }
    // The refused calls must neither have stopped the running stream nor opened the second camera.
    EXPECT_TRUE(Device(1)->GetDataStreams().front()->IsAcquiring());
    EXPECT_FALSE(Device(2)->IsOpen());
}

TEST_F(DeviceModuleTest, OpenModesOpenStreamsOnlyForControlAndExclusive) {
    for (int mode : {2, 3, 4}) {
        SCOPED_TRACE(mode);
        Open(1, mode);
        const CDevicePointer device = Device(1);
        EXPECT_TRUE(device->IsOpen());
        EXPECT_EQ(mode, device->GetAccessMode());
        const std::vector<CDataStreamPointer> streams = device->GetDataStreams();
        ASSERT_FALSE(streams.empty());
        for (const CDataStreamPointer& stream : streams) {
            // Mode 2 opens the device but leaves its streams closed; modes 3 and 4 open both.
            EXPECT_EQ(mode != 2, stream->IsOpen());
        }
        std::vector<CDataStreamPointer> closed;
        Manager()->CloseDevice(closed);
        EXPECT_FALSE(device->IsOpen());
        // The closed list holds the device's streams in mode 2 as well, where none of them had
        // been open.
        EXPECT_EQ(streams.size(), closed.size());
    }
}

// The worker opens the device it was given even when the selection moves on meanwhile.
TEST_F(DeviceModuleTest, OpenThreadKeepsItsDevice) {
    const CDevicePointer first = Device(1);
    Manager()->SetCurrentGcObject(first);
    COpenDeviceThread thread(Manager(), first, 3);
    // Moved before start(), so the change surely comes ahead of the work. A worker that read the
    // selection then would open camera 2 and fail the checks below.
    Manager()->SetCurrentGcObject(Device(2));
    thread.start();
    ASSERT_TRUE(thread.wait(20000));
    EXPECT_TRUE(thread.GetResult()) << thread.GetErrorText();
    EXPECT_TRUE(first->IsOpen());
    EXPECT_FALSE(Device(2)->IsOpen());

    // A second open of the same device fails and leaves it open: the failure closes nothing else.
    COpenDeviceThread again(Manager(), first, 3);
    again.start();
    ASSERT_TRUE(again.wait(20000));
    EXPECT_FALSE(again.GetResult());
    EXPECT_TRUE(EndsWith(again.GetErrorText(), "Can not open device because the device is already open"));
    EXPECT_TRUE(first->IsOpen());
}

TEST_F(DeviceModuleTest, VanishedDevicesOnlyOnAChangedUpdate) {
    const CDevicePointer second = Device(2);
    // Starts as true, so the check for false proves that an update without news writes the flag.
    bool changed = true;
    EXPECT_TRUE(Manager()->UpdateDeviceList(1000, changed).empty());
    EXPECT_FALSE(changed);

    ZvSim::U3VRemoveCamera(m_Cameras[1]);
    const std::vector<CDevicePointer> vanished = Manager()->UpdateDeviceList(1000, changed);
    EXPECT_TRUE(changed);
    ASSERT_EQ(1u, vanished.size());
    // The update hands back the very object the caller already holds, so it can be matched by
    // pointer.
    EXPECT_EQ(second.get(), vanished.front().get());

    // A vanished device is reported once; the next update has nothing new to tell.
    EXPECT_TRUE(Manager()->UpdateDeviceList(1000, changed).empty());
    EXPECT_FALSE(changed);
}

TEST_F(DeviceModuleTest, CloseAllVisitsEveryDeviceAndUnloads) {
    Open(1);
    // Opened last, so camera 2 is the selection and the one that Start sets going, while camera 1
    // is open but idle.
    Open(2, 4);
    std::string error;
    ASSERT_TRUE(Start(this, error)) << error;
    // Taken before the close, since the transport layers are gone afterwards and the devices could
    // no longer be listed.
    const std::vector<CDevicePointer> devices = Devices();
    Manager()->CloseAllDevices();
    for (const CDevicePointer& device : devices) {
        EXPECT_FALSE(device->IsOpen());
    }
    EXPECT_TRUE(CTLManager::GetInstance().GetTLs().empty());
    // The selection is still camera 2 after the unloading.
    EXPECT_EQ(devices.back().get(), Manager()->GetCurrentDevice().get());
    ASSERT_TRUE(Manager()->Init(MainSpace::GetProducerFileNames(), error)) << error;
}

// Two cameras deliver at once: one counter, rising per stream, and TLParamsLocked held.
TEST_F(DeviceModuleTest, FramesAreNumberedFromOneCounter) {
    // Only the addresses matter: each element is the user pointer, and so the log key, of one
    // camera.
    int users[2] = {};
    for (int n = 1; n <= 2; ++n) {
        Open(n);
        std::string error;
        ASSERT_TRUE(Start(&users[n - 1], error)) << error;
        EXPECT_EQ(1, Remote(Device(n), "TLParamsLocked"));
    }
    for (int& user : users) {
        // Waits for both cameras before either is stopped, so that their streams overlap.
        ASSERT_TRUE(g_Frames.WaitFor(&user, 5));
    }
    for (int n = 1; n <= 2; ++n) {
        // Needed before the stop, because the start loop left camera 2 selected.
        Manager()->SetCurrentGcObject(Device(n));
        std::string error;
        EXPECT_TRUE(Manager()->StopAcquisition(error));
        EXPECT_EQ("", error);
        EXPECT_EQ(0, Remote(Device(n), "TLParamsLocked"));
        EXPECT_FALSE(Device(n)->GetDataStreams().front()->IsAcquiring());
    }
    std::lock_guard<std::mutex> guard(g_Frames.lock);
    std::vector<int64_t> all;
    for (int& user : users) {
        const std::vector<int64_t>& own = g_Frames.numbers[&user];
        EXPECT_TRUE(std::is_sorted(own.begin(), own.end()));
        // Sorted and without equal neighbours together means strictly rising.
        EXPECT_TRUE(std::adjacent_find(own.begin(), own.end()) == own.end());
        all.insert(all.end(), own.begin(), own.end());
    }
    // Sorting the joined lists puts a number given twice side by side: 1, 3, 4 and 2, 4 become 1,
    // 2, 3, 4, 4, and the pair of 4s fails the check.
    std::sort(all.begin(), all.end());
    EXPECT_TRUE(std::adjacent_find(all.begin(), all.end()) == all.end()) << "a number was given twice";
    EXPECT_GE(all.front(), 1);
}

// A refused AcquisitionStart undoes the earlier steps: stream stopped, callback gone,
// TLParamsLocked back to 0, and no AcquisitionStop sent.
TEST_F(DeviceModuleTest, RefusedStartUndoesEveryStep) {
    Open(1);
    const CDevicePointer device = Device(1);
    const CDataStreamPointer stream = device->GetDataStreams().front();
    m_Cameras[0]->FailAccess(kAcquisitionStart, ZvSim::U3V_STATUS_WRITE_PROTECT, 1, ZvSim::FAULT_ACCESS::Write);
    // Works as a trap: a stop command sent during the undo would use this fault up, and the
    // command sent by the test further down would then not throw.
    m_Cameras[0]->FailAccess(kAcquisitionStop, ZvSim::U3V_STATUS_WRITE_PROTECT, 1, ZvSim::FAULT_ACCESS::Write);
    std::string error;
    EXPECT_FALSE(Start(this, error));
    EXPECT_NE("", error);
    EXPECT_FALSE(stream->IsAcquiring());
    EXPECT_FALSE(stream->IsNewBufferCallbackRegistered());
    EXPECT_EQ(0, Remote(device, "TLParamsLocked"));
    // The stop fault is still armed: no AcquisitionStop went out during the undo.
    EXPECT_THROW(device->GetRemoteFeatureControl()->DoSendCommand("AcquisitionStop"), std::exception);

    m_Cameras[0]->ClearFaults();
    // With the faults gone the same start succeeds, so the undo left the device open and ready.
    EXPECT_TRUE(Start(this, error)) << error;
}

// A refused AcquisitionStop is reported as the stop's failure, and the stop goes on.
TEST_F(DeviceModuleTest, RefusedStopStillStopsTheStream) {
    Open(1);
    const CDevicePointer device = Device(1);
    std::string error;
    ASSERT_TRUE(Start(this, error)) << error;
    m_Cameras[0]->FailAccess(kAcquisitionStop, ZvSim::U3V_STATUS_WRITE_PROTECT, 1, ZvSim::FAULT_ACCESS::Write);
    EXPECT_FALSE(Manager()->StopAcquisition(error));
    EXPECT_NE("", error);
    EXPECT_FALSE(device->GetDataStreams().front()->IsAcquiring());
    EXPECT_EQ(0, Remote(device, "TLParamsLocked"));
    error.clear();
    // Stopping again after the refused stop succeeds without an error, so nothing was left half
    // stopped.
    EXPECT_TRUE(Manager()->StopAcquisition(error));
    EXPECT_EQ("", error);
}

// Frames keep coming while the offline handler is registered again and again.
TEST_F(DeviceModuleTest, OfflineRegistrationReplacesTheHeldHandle) {
    Open(1);
    std::string error;
    // The first round finds no handle held; the second and third have to replace one.
    for (int round = 0; round < 3; ++round) {
        EXPECT_TRUE(Manager()->RegisterDeviceOffline([](CDevicePointer, void*) {}, nullptr, error)) << error;
    }
    // One call is enough after three registrations, since only the last handle is held.
    EXPECT_TRUE(Manager()->UnregisterDeviceOffline(error)) << error;
}

}  // namespace
