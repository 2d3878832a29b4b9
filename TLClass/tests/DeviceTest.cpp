/*
 * Opens, closes and breaks a device object against a scripted producer, checking both the object's
 * own state and the order of the calls the producer receives. Each test scripts results through
 * m_Fake, acts on the device, then reads the call log, which starts afresh after every reading.
 * Events fired by the fake arrive on the device's event threads, so the tests poll for their
 * effect instead of expecting it at once. A second fixture puts a recording adapter in place of
 * the usual one, to look at the raw event messages.
 */
#include "ObjectTreeFixture.h"

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

#include "TLClassEvent/EventAdapter.h"
#include "TLClassMain/ZvException.h"

namespace {

// The calls that open or undo a step, in the order the producer saw them.
std::string OpenSteps(const std::string& log) {
    // Calls outside this list drop out, among them the EventGetData calls of the event threads,
    // whose number depends on timing and would make an exact comparison fail at random.
    static const std::vector<std::string> steps = {"IFOpenDevice", "GCGetNumPortURLs", "DevGetPort", "GCRegisterEvent",
                                                   "EventGetInfo", "DevGetNumDataStreams", "EventKill",
                                                   "GCUnregisterEvent", "DevClose"};
    return KeepCalls(log, steps);
}

template <typename TCondition>
bool WaitFor(TCondition condition) {
    // The steady clock keeps the ten seconds independent of changes to the system time. A
    // condition that already holds returns without any sleep, and a timeout returns false, so the
    // caller's assertion fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class DeviceTest : public CObjectTreeTest {
protected:
    void SetUp() override {
        m_Fake.SetStreamCount(2);
        m_Item = OneInterface("U3V", "camA");
        ASSERT_TRUE(m_Item);
        m_Device = Device(m_Item, "camA");
        // Reading the log empties it, so the calls made while finding the camera don't appear in
        // the sequences that the tests compare.
        m_Fake.CallLog();
    }

    std::shared_ptr<IInterface> m_Item;
    std::shared_ptr<IDevice> m_Device;
};

TEST_F(DeviceTest, OpenBuildsNodeMapsStreamsAndWatchers) {
    m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    EXPECT_TRUE(m_Device->IsOpen());
    EXPECT_EQ(DEVICE_ACCESS_CONTROL, m_Device->GetAccessMode());
    ASSERT_NE(nullptr, m_Device->GetRemoteFeatureControl());
    EXPECT_EQ(640, m_Device->GetRemoteFeatureControl()->DoGetInt("Width"));
    EXPECT_NE(nullptr, m_Device->GetFeatureControl());
    EXPECT_NE(nullptr, m_Device->GetRemoteNodeMap());
    EXPECT_NE(nullptr, m_Device->GetRemotePortHandle());
    EXPECT_NE(std::string::npos, m_Device->GetRemoteXMLText().find("FakeModule"));
    EXPECT_EQ((std::vector<std::string>{"Stream0", "Stream1"}), m_Device->GetDataStreamIDs());
    EXPECT_NE(0u, m_Device->GetDeviceOfflineEventThreadId());
    EXPECT_NE(0u, m_Device->GetRemoteDeviceEventThreadId());
    EXPECT_EQ(1u, m_Fake.CountRegisteredEvents(EVENT_DEVICE_OFFLINE));
    EXPECT_EQ(1u, m_Fake.CountRegisteredEvents(EVENT_REMOTE_DEVICE));

    m_Fake.CallLog();
    m_Device->DoCloseDevice();
    // Each event is killed before it is unregistered, because EventKill ends a wait in
    // EventGetData and lets the waiting thread leave. The device handle goes last, once nothing
    // depends on it.
    EXPECT_EQ("EventKill,GCUnregisterEvent,EventKill,GCUnregisterEvent,DevClose", OpenSteps(m_Fake.CallLog()));
    EXPECT_FALSE(m_Device->IsOpen());
    EXPECT_EQ(nullptr, m_Device->GetRemoteFeatureControl());
    EXPECT_EQ(nullptr, m_Device->GetFeatureControl());
    EXPECT_TRUE(m_Device->GetDataStreamIDs().empty());
    EXPECT_EQ(0u, m_Device->GetDeviceOfflineEventThreadId());
    EXPECT_EQ(0u, m_Device->GetRemoteDeviceEventThreadId());
    // The access mode outlives the close, unlike the node maps, the stream list and the thread
    // ids.
    EXPECT_EQ(DEVICE_ACCESS_CONTROL, m_Device->GetAccessMode());
    // Closing a closed device must do no harm: an exception here would fail the test.
    m_Device->DoCloseDevice();
}

TEST_F(DeviceTest, SecondOpenWithAnotherModeIsRefused) {
    m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    // Opening again in the same mode is accepted without asking the producer, so the count stays
    // at one.
    EXPECT_EQ(1u, m_Fake.CallCount("IFOpenDevice"));
    try {
        m_Device->DoOpenDevice(DEVICE_ACCESS_EXCLUSIVE);
        // Without this line the test would pass when the second open is wrongly accepted.
        ADD_FAILURE() << "nothing thrown";
    } catch (const CInvalidAccessError& error) {
        EXPECT_EQ("The device has already been opened", error.GetDescription());
    }
    EXPECT_TRUE(m_Device->IsOpen());
    EXPECT_EQ(DEVICE_ACCESS_CONTROL, m_Device->GetAccessMode());
}

TEST_F(DeviceTest, ProducerWithoutTheLossEventOpensWithoutItsThread) {
    m_Fake.SetOfflineEventSupported(false);
    m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    EXPECT_TRUE(m_Device->IsOpen());
    // A thread id of zero means that no thread runs for that event. The other event is independent
    // and keeps its thread.
    EXPECT_EQ(0u, m_Device->GetDeviceOfflineEventThreadId());
    EXPECT_NE(0u, m_Device->GetRemoteDeviceEventThreadId());
    EXPECT_FALSE(m_Device->IsOffline());
}

// Whether a camera whose producer reports no loss event has left: a failed read of its port
// with the lost camera's codes says so; another failure only once the interface, asked afresh, no
// longer lists it (the USB2 producer's generic -1001 for an unplugged camera). A read that works,
// or a list that cannot be had, is no loss.
TEST_F(DeviceTest, ACameraHasLeftByItsReadOrByTheInterfacesFreshList) {
    struct ROW {
        const char* name;
        int32_t readResult;
        const char* listed;  // the interface's cameras when asked
        const char* listFails;  // the call of the list that fails, or none
        bool left;
    };
    const ROW rows[] = {
        {"read works", GC_ERR_SUCCESS, "", nullptr, false},
        {"I/O error", GC_ERR_IO, "camA", nullptr, true},
        {"offline", GC_ERR_DEVICE_OFFLINE, "camA", nullptr, true},
        {"generic error, still listed", GC_ERR_ERROR, "camA", nullptr, false},
        {"generic error, no longer listed", GC_ERR_ERROR, "camB", nullptr, true},
        {"generic error, list fails", GC_ERR_ERROR, "", "IFUpdateDeviceList", false},
    };
    // With the loss event unsupported, the answer has to come from the port read and the
    // interface's list, not from an event.
    m_Fake.SetOfflineEventSupported(false);
    m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        // The device under test stays camA throughout. In the row that lists camB, the read fails
        // with the generic code and camA is missing from the list, so the camera counts as gone;
        // with camA listed, the same code does not.
        m_Fake.SetDevices("if0", row.listed);
        if (row.readResult != GC_ERR_SUCCESS) {
            // Every failing row carries the same text, even the one whose camera is still listed,
            // so the verdict can't rest on the message.
            m_Fake.SetResult("GCReadPort", row.readResult, "Base DLL error: [6] Device disconnected");
        }
        if (row.listFails) {
            m_Fake.SetResult(row.listFails, GC_ERR_ERROR, "no list");
        }
        EXPECT_EQ(row.left, m_Device->HasCameraLeft());
        // A scripted result would otherwise stay in force and fail the read in the next row too.
        m_Fake.ClearResult("GCReadPort");
        if (row.listFails) {
            m_Fake.ClearResult(row.listFails);
        }
    }
    m_Fake.SetDevices("if0", "camA");
    EXPECT_FALSE(m_Device->IsOffline()) << "asking reports nothing by itself";
}

TEST_F(DeviceTest, OptionsOffStartNoWatchers) {
    COpenDeviceOptions options;
    options.SetDeviceOfflineEventOn(false);
    options.SetRemoteDeviceEventOn(false);
    // The options have to be in place before the open, since that is where the events are
    // registered and their threads started.
    m_Device->SetOpenOptions(options);
    m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    EXPECT_EQ(0u, m_Device->GetDeviceOfflineEventThreadId());
    EXPECT_EQ(0u, m_Device->GetRemoteDeviceEventThreadId());
    EXPECT_EQ(0u, m_Fake.CallCount("GCRegisterEvent"));
    // No event registered: nothing queued, nothing to flush, and the producer is not asked.
    EXPECT_EQ(0u, m_Device->GetEventNumInQueue());
    m_Device->FlushRemoteDeviceEvent();
    EXPECT_EQ(0u, m_Fake.CallCount("EventGetInfo"));
    EXPECT_EQ(0u, m_Fake.CallCount("EventFlush"));
}

// Each row fails one step of the open; the producer must see every earlier step undone, latest first.
struct OPEN_FAILURE {
    const char* Name;
    const char* Function;
    // How many calls of Function succeed before the failing one. With GCRegisterEvent and 1, the
    // first registration works and the second fails, so just one event has to be taken back.
    uint32_t Skip;
    const char* Expected;
};

// Inherits the setup of DeviceTest, so each row starts with a closed device, two streams and an
// empty log.
class DeviceOpenFailureTest : public DeviceTest, public ::testing::WithParamInterface<OPEN_FAILURE> {};

TEST_P(DeviceOpenFailureTest, EveryStepIsUndone) {
    const OPEN_FAILURE& row = GetParam();
    m_Fake.SetResultAfter(row.Function, row.Skip, GC_ERR_IO, "step failed");
    EXPECT_THROW(m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL), CZvException);
    // The log holds the steps taken, then their undoing. In the EventSizes row both events are
    // registered and the first EventGetInfo fails: one event is unregistered without an EventKill,
    // the other is killed and unregistered, and DevClose ends the sequence.
    EXPECT_EQ(row.Expected, OpenSteps(m_Fake.CallLog()));
    EXPECT_FALSE(m_Device->IsOpen());
    EXPECT_EQ(nullptr, m_Device->GetFeatureControl());
    EXPECT_EQ(nullptr, m_Device->GetRemoteNodeMap());
    EXPECT_EQ(nullptr, m_Device->GetRemoteFeatureControl());
    EXPECT_TRUE(m_Device->GetDataStreamIDs().empty());
    EXPECT_EQ(0u, m_Device->GetDeviceOfflineEventThreadId());
    EXPECT_EQ(0u, m_Device->GetRemoteDeviceEventThreadId());

    // Nothing is left behind: the next open starts from scratch.
    m_Fake.ClearResult(row.Function);
    m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    // Two names, not more, show that the failed attempt left no stream entries for this open to
    // add to.
    EXPECT_EQ((std::vector<std::string>{"Stream0", "Stream1"}), m_Device->GetDataStreamIDs());
}

// The calls up to both node maps: the first GCGetNumPortURLs belongs to the local map, the second
// to the remote one. It is a macro because adjacent string literals join at compile time, which
// lets each row append its own tail.
#define OPENED "IFOpenDevice,GCGetNumPortURLs,DevGetPort,GCGetNumPortURLs"
INSTANTIATE_TEST_SUITE_P(
    Steps, DeviceOpenFailureTest,
    ::testing::Values(
        OPEN_FAILURE{"OpenDevice", "IFOpenDevice", 0, "IFOpenDevice"},
        OPEN_FAILURE{"LocalNodeMap", "GCGetNumPortURLs", 0, "IFOpenDevice,GCGetNumPortURLs,DevClose"},
        OPEN_FAILURE{"RemotePort", "DevGetPort", 0, "IFOpenDevice,GCGetNumPortURLs,DevGetPort,DevClose"},
        OPEN_FAILURE{"RemoteNodeMap", "GCGetNumPortURLs", 1, OPENED ",DevClose"},
        OPEN_FAILURE{"OfflineEvent", "GCRegisterEvent", 0, OPENED ",GCRegisterEvent,DevClose"},
        OPEN_FAILURE{"RemoteEvent", "GCRegisterEvent", 1,
                     OPENED ",GCRegisterEvent,GCRegisterEvent,EventKill,GCUnregisterEvent,DevClose"},
        OPEN_FAILURE{"EventSizes", "EventGetInfo", 0,
                     OPENED ",GCRegisterEvent,GCRegisterEvent,EventGetInfo,GCUnregisterEvent,EventKill,"
                            "GCUnregisterEvent,DevClose"},
        OPEN_FAILURE{"StreamCount", "DevGetNumDataStreams", 0,
                     OPENED ",GCRegisterEvent,GCRegisterEvent,EventGetInfo,EventGetInfo,DevGetNumDataStreams,"
                            "EventKill,GCUnregisterEvent,EventKill,GCUnregisterEvent,DevClose"}),
    [](const ::testing::TestParamInfo<OPEN_FAILURE>& info) { return std::string(info.param.Name); });
#undef OPENED

class CCountingOfflineCallback : public IDeviceOfflineCallback {
public:
    // The counter is held by reference and must outlive every copy of the callback.
    CCountingOfflineCallback(std::atomic<int>& calls, int tag) : m_Calls(calls), m_Tag(tag) {}
    // The copy refers to the same counter and carries the same tag, so calls to it are seen by the
    // test and it still compares equal to its source.
    IEventCallback* Clone() const override { return new CCountingOfflineCallback(m_Calls, m_Tag); }
    void OnDeviceOffline() override { ++m_Calls; }
    bool IsEqual(const IDeviceOfflineCallback& other) const override {
        // The pointer form of dynamic_cast gives null for another callback class, which then
        // counts as unequal instead of throwing.
        const CCountingOfflineCallback* same = dynamic_cast<const CCountingOfflineCallback*>(&other);
        return same && same->m_Tag == m_Tag;
    }

private:
    std::atomic<int>& m_Calls;
    int m_Tag;
};

TEST_F(DeviceTest, DeviceLossCallsEachCallbackOnce) {
    m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    std::atomic<int> calls{0};
    CCountingOfflineCallback first(calls, 1);
    CCountingOfflineCallback second(calls, 2);
    IDeviceOfflineCallback* handle = m_Device->RegisterDeviceOfflineCallback(first);
    // An equal callback gets the handle it already has and no second entry. That is why two calls
    // are expected below, not three.
    EXPECT_EQ(handle, m_Device->RegisterDeviceOfflineCallback(first));
    m_Device->RegisterDeviceOfflineCallback(second);

    ASSERT_EQ(1u, m_Fake.FireEvent(EVENT_DEVICE_OFFLINE, 0, nullptr, 0));
    ASSERT_TRUE(WaitFor([&] { return calls == 2; }));
    EXPECT_TRUE(m_Device->IsOffline());
    m_Fake.FireEvent(EVENT_DEVICE_OFFLINE, 0, nullptr, 0);
    // That nothing happens can't be polled for, so the test allows a fixed time in which a wrongly
    // repeated call would show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(2, calls);

    m_Device->UnregisterDeviceOfflineCallback(handle);
    // The handle is no longer registered at this point, and a second removal must pass quietly.
    m_Device->UnregisterDeviceOfflineCallback(handle);
    m_Device->DoCloseDevice();
    // Closing also clears the offline state, so a loss isn't carried over to the next open.
    EXPECT_FALSE(m_Device->IsOffline());
}

// Through GenApi's event adapter: the event's data becomes readable as the camera's event feature.
TEST_F(DeviceTest, CameraEventsUpdateTheirFeatures) {
    m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    IFeatureControl& camera = *m_Device->GetRemoteFeatureControl();
    // Low byte first: 0x34, 0x12 reads back as 0x1234.
    const uint8_t frameID[2] = {0x34, 0x12};
    ASSERT_EQ(1u, m_Fake.FireEvent(EVENT_REMOTE_DEVICE, 0x9001, frameID, sizeof(frameID)));
    EXPECT_TRUE(WaitFor([&] {
        try {
            // An exception from the read counts as "not there yet", so the polling goes on until
            // the value appears or the time runs out.
            return camera.DoGetInt("EventFrameID") == 0x1234;
        } catch (const std::exception&) {
            return false;
        }
    }));
}

class CRecordingAdapter : public IEventAdapter {
public:
    // Kept apart from the adapter and owned jointly with the fixture, so the test can still read
    // it after the device has let its adapter go.
    struct SHARED {
        // Guards Messages, which an event thread fills while the test looks at it.
        std::mutex Lock;
        std::vector<std::pair<uint64_t, std::string>> Messages;
        GenApi::CNodeMapRef* Attached = nullptr;
    };
    explicit CRecordingAdapter(const std::shared_ptr<SHARED>& shared) : m_Shared(shared) {}
    void AttachNodeMap(GenApi::CNodeMapRef* nodeMap) override { m_Shared->Attached = nodeMap; }
    void DetachNodeMap() override { m_Shared->Attached = nullptr; }
    void DeliverMessage(const uint8_t* data, uint32_t size, uint64_t eventID) override {
        std::lock_guard<std::mutex> lock(m_Shared->Lock);
        // The bytes are copied with their given size, so zero bytes within a message are kept and
        // the caller's buffer isn't needed afterwards.
        m_Shared->Messages.emplace_back(eventID, std::string(reinterpret_cast<const char*>(data), size));
    }

private:
    std::shared_ptr<SHARED> m_Shared;
};

class RemoteEventTest : public CObjectTreeTest {
protected:
    void SetUp() override {
        // Set before any device is opened, so that the open already picks up the recording
        // adapter. Every adapter made here writes to the same shared record.
        SetEventAdapterFactory([this] { return std::unique_ptr<IEventAdapter>(new CRecordingAdapter(m_Shared)); });
        m_Item = OneInterface("U3V", "camA");
        ASSERT_TRUE(m_Item);
        m_Device = Device(m_Item, "camA");
    }
    void TearDown() override {
        CObjectTreeTest::TearDown();
        // The factory captures this fixture, so it must not stay installed once the fixture is
        // destroyed.
        SetEventAdapterFactory(CEventAdapterFactory());
    }

    std::shared_ptr<CRecordingAdapter::SHARED> m_Shared = std::make_shared<CRecordingAdapter::SHARED>();
    std::shared_ptr<IInterface> m_Item;
    std::shared_ptr<IDevice> m_Device;
};

TEST_F(RemoteEventTest, CameraEventsReachTheAdapterOfTheCamerasNodeMap) {
    m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    EXPECT_EQ(m_Device->GetRemoteNodeMap(), m_Shared->Attached);
    EXPECT_EQ(0u, m_Device->GetEventNumInQueue());
    ASSERT_EQ(1u, m_Fake.FireEvent(EVENT_REMOTE_DEVICE, 0x9001, "abc", 3));
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(m_Shared->Lock);
        return !m_Shared->Messages.empty();
    }));
    {
        // The lock ends with this block, before the flush and the close, so the test can't hold up
        // a delivery that needs the same lock while the device shuts down.
        std::lock_guard<std::mutex> lock(m_Shared->Lock);
        EXPECT_EQ(0x9001u, m_Shared->Messages[0].first);
        EXPECT_EQ("abc", m_Shared->Messages[0].second);
    }
    m_Device->FlushRemoteDeviceEvent();
    m_Device->DoCloseDevice();
    EXPECT_EQ(nullptr, m_Shared->Attached);
}

TEST_F(RemoteEventTest, LostDeviceDoesNotSpinTheEventThreads) {
    m_Device->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    m_Fake.SetResult("EventGetData", GC_ERR_IO, "device gone");
    // Taken after the failure is set, so calls from the time before it don't count. Fewer than 20
    // calls in 300 ms means at least about 15 ms per call on average, over all event threads
    // together.
    const uint32_t before = m_Fake.CallCount("EventGetData");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A busy loop would call thousands of times; a paced one a handful.
    EXPECT_LT(m_Fake.CallCount("EventGetData") - before, 20u);
    m_Device->DoCloseDevice();
}

}  // namespace
