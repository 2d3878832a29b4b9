// The remote-device event through the producer's exports, fed by simulated cameras' event
// endpoints: queueing, reading, parsing, flushing, kills, unregistration and handle checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "CameraFixture.h"

namespace {

using Packet = std::vector<uint8_t>;

// All ones is the time-out value that makes EventGetData wait without a deadline.
constexpr uint64_t kNoLimit = 0xFFFFFFFFFFFFFFFFull;
constexpr uint64_t kEirm = 0x21000;

// Writes the lowest byte first, as the packet format wants it: 0x9001 in two bytes becomes 0x01,
// 0x90. The packet must already reach offset + size, as nothing here enlarges it.
void Store(Packet& packet, size_t offset, uint64_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) packet[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A valid U3VE packet: header, reserved, event id, time stamp, then dataSize bytes of data.
Packet EventPacket(uint16_t eventId, size_t dataSize = 0, uint16_t requestId = 0) {
    // The 24 fixed bytes are a 12-byte header, 2 reserved bytes, a 2-byte id and an 8-byte time
    // stamp.
    Packet packet(24 + dataSize, 0);
    // Stored lowest byte first, this puts the characters U, 3, V, E at the start of the packet.
    Store(packet, 0, 0x45563355, 4);
    Store(packet, 6, 0x0C00, 2);
    // The length field leaves out the header: 8 data bytes make a 32-byte packet with a length of
    // 20.
    Store(packet, 8, packet.size() - 12, 2);
    Store(packet, 10, requestId, 2);
    Store(packet, 14, eventId, 2);
    Store(packet, 16, 0x1122334455667788ull, 8);
    // Counting up from 0xA0 makes shifted or missing data bytes show in a comparison.
    for (size_t i = 0; i < dataSize; ++i) packet[24 + i] = static_cast<uint8_t>(0xA0 + i);
    return packet;
}

// Reads back what EventPacket stored at offset 10; the packet must have at least 12 bytes, so
// check the read's result code first.
uint16_t RequestIdOf(const Packet& packet) { return static_cast<uint16_t>(packet[10] | (packet[11] << 8)); }

// The packet is empty unless the code is GC_ERR_SUCCESS.
struct READ_RESULT {
    GC_ERROR code;
    Packet packet;
};

}  // namespace

// Gives each test one open simulated camera with its remote-device event already registered, so
// packets injected from the first line of a test on are counted.
class RemoteEventTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        AddCameras(1);
        OpenFirstCamera();
        ASSERT_EQ(api.GCRegisterEvent(m_dev, EVENT_REMOTE_DEVICE, &m_event), GC_ERR_SUCCESS);
        ASSERT_NE(m_event, nullptr);
    }

    ZvSim::CU3VSimDevice& Camera() { return *m_cameras.at(0); }

    // Each packet gets its index as request id, so arrival order can be checked.
    void InjectNumbered(size_t count) {
        // The id 0x9001 and the 8 data bytes are the same for each packet; only the request id
        // tells them apart.
        for (size_t i = 0; i < count; ++i) Camera().InjectEventPacket(EventPacket(0x9001, 8, static_cast<uint16_t>(i)));
    }

    // T must have exactly the size and the data type that the command reports, since both are
    // compared with the answer.
    template <typename T>
    T Info(EVENT_INFO_CMD command, INFO_DATATYPE expectedType) {
        T value{};
        size_t size = sizeof(value);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.EventGetInfo(m_event, command, &type, &value, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, expectedType);
        EXPECT_EQ(size, sizeof(T));
        return value;
    }
    uint64_t Fired() { return Info<uint64_t>(EVENT_NUM_FIRED, INFO_DATATYPE_UINT64); }
    size_t Queued() { return Info<size_t>(EVENT_NUM_IN_QUEUE, INFO_DATATYPE_SIZET); }

    // The event thread delivers asynchronously; wait until it has counted this many packets.
    void WaitFired(uint64_t count) {
        // The ten seconds only bound a failing run; a passing one leaves the loop as soon as the
        // count is reached.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Fired() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Equality also catches packets counted too often. A failed ASSERT in a helper returns
        // from the helper only, so the calling test runs on after it.
        ASSERT_EQ(Fired(), count);
    }

    // The default time-out of one second leaves room for asynchronous delivery; tests pass 0 once
    // WaitFired has shown that the packets are there.
    READ_RESULT Read(uint64_t timeout = 1000, size_t capacity = 1024) {
        return ReadFrom(m_event, timeout, capacity);
    }
    static READ_RESULT ReadFrom(EVENT_HANDLE event, uint64_t timeout, size_t capacity = 1024) {
        // The filler differs from the zeros found in many packets, so bytes that were reported but
        // never written stand out.
        Packet buffer(capacity, 0xEE);
        size_t size = buffer.size();
        const GC_ERROR code = api.EventGetData(event, buffer.data(), &size, timeout);
        // On success the call has set size to the packet's length; on failure the buffer is
        // emptied so that filler is not taken for data.
        buffer.resize(code == GC_ERR_SUCCESS ? size : 0);
        return {code, buffer};
    }

    // Looks for a part of the message, as the full text also carries the method name and line.
    // Call it right after the failing call, before another one can replace the last error.
    void ExpectLastError(GC_ERROR code, const std::string& text) {
        const auto error = LastError();
        EXPECT_EQ(error.first, code);
        EXPECT_NE(error.second.find(text), std::string::npos) << error.second;
    }

    EVENT_HANDLE m_event = nullptr;
};

TEST_F(RemoteEventTest, PacketsAreReadInArrivalOrderAndParsed) {
    // Three sizes, 24, 32 and 124 bytes, so that each record must report its own length.
    const Packet packets[] = {EventPacket(0x1A), EventPacket(0x9001, 8), EventPacket(0x4FFF, 100)};
    for (const Packet& packet : packets) Camera().InjectEventPacket(packet);
    // With all three counted before the first read, the queue length of 3 does not depend on
    // timing.
    WaitFired(3);
    EXPECT_EQ(Queued(), 3u);
    for (const Packet& packet : packets) {
        const READ_RESULT result = Read();
        ASSERT_EQ(result.code, GC_ERR_SUCCESS);
        EXPECT_EQ(result.packet, packet);
    }
    EXPECT_EQ(Queued(), 0u);
    // Reading empties the queue but never lowers the fired count.
    EXPECT_EQ(Fired(), 3u);
}

TEST_F(RemoteEventTest, InformationAnswers) {
    EXPECT_EQ(Info<int32_t>(EVENT_EVENT_TYPE, INFO_DATATYPE_INT32), EVENT_REMOTE_DEVICE);
    EXPECT_EQ(Info<size_t>(EVENT_SIZE_MAX, INFO_DATATYPE_SIZET), 1024u);
    // 1024 less the 12 header bytes.
    EXPECT_EQ(Info<size_t>(EVENT_INFO_DATA_SIZE_MAX, INFO_DATATYPE_SIZET), 1012u);
    EXPECT_EQ(Fired(), 0u);
    EXPECT_EQ(Queued(), 0u);

    // One byte less than the 4-byte event type needs.
    char small[3];
    size_t size = sizeof(small);
    EXPECT_EQ(api.EventGetInfo(m_event, EVENT_EVENT_TYPE, nullptr, small, &size), GC_ERR_BUFFER_TOO_SMALL);
    // With a null buffer the call is a size query, so a size of 0 going in is no error and 4 comes
    // back.
    size = 0;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(api.EventGetInfo(m_event, EVENT_EVENT_TYPE, &type, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(type, INFO_DATATYPE_INT32);
    EXPECT_EQ(api.EventGetInfo(m_event, 9, nullptr, small, &size), GC_ERR_NOT_IMPLEMENTED);
    // The message starts with the class and method that threw, so renaming either breaks this
    // expectation.
    ExpectLastError(GC_ERR_NOT_IMPLEMENTED, "{GenICam::Client::CDeviceEventRemote::GetInfo:line[");
    ExpectLastError(GC_ERR_NOT_IMPLEMENTED, "Invalid Event Info ID = 9.");
}

TEST_F(RemoteEventTest, DataInformationTable) {
    const Packet withData = EventPacket(0x1A, 4);
    Packet shortPacket = EventPacket(0, 0);  // 20 bytes: passes the packet check, too short for an id
    shortPacket.resize(20);
    // The length field must match the cut packet, 20 - 12 = 8, or the packet check would refuse it
    // before the id is looked at.
    Store(shortPacket, 8, 8, 2);
    Packet longer = withData;
    // The length field still says 16 while 17 bytes now follow the header.
    longer.push_back(0);
    Packet wrongPrefix = withData;
    // Changes the last of the four prefix characters and leaves the length correct, so only the
    // prefix can be the cause of the refusal.
    wrongPrefix[3] = 'X';

    // One row per call: its input, the expected code, then type and value for a success or message
    // text for a failure. The numeric id 0x1A is 26 in the lowest of eight bytes, and the text
    // form has its terminating zero.
    const struct {
        const char* name;
        const Packet* packet;
        size_t inSize;
        EVENT_DATA_INFO_CMD command;
        GC_ERROR code;
        INFO_DATATYPE type;
        Packet value;
        const char* text;
    } rows[] = {
        {"id as text", &withData, withData.size(), EVENT_DATA_ID, GC_ERR_SUCCESS, INFO_DATATYPE_STRING, {'1', 'A', 0}, ""},
        {"numeric id", &withData, withData.size(), EVENT_DATA_NUMID, GC_ERR_SUCCESS, INFO_DATATYPE_UINT64,
         {26, 0, 0, 0, 0, 0, 0, 0}, ""},
        {"value is the command data", &withData, withData.size(), EVENT_DATA_VALUE, GC_ERR_SUCCESS,
         INFO_DATATYPE_BUFFER, Packet(withData.begin() + 12, withData.end()), ""},
        {"short packet value", &shortPacket, 20, EVENT_DATA_VALUE, GC_ERR_SUCCESS, INFO_DATATYPE_BUFFER,
         Packet(shortPacket.begin() + 12, shortPacket.end()), ""},
        {"short packet id", &shortPacket, 20, EVENT_DATA_ID, GC_ERR_INVALID_PARAMETER, INFO_DATATYPE_UNKNOWN, {},
         "Invalid Event Data."},
        {"size one too large", &longer, longer.size(), EVENT_DATA_ID, GC_ERR_INVALID_PARAMETER,
         INFO_DATATYPE_UNKNOWN, {}, "Invalid event buffer."},
        {"wrong prefix", &wrongPrefix, wrongPrefix.size(), EVENT_DATA_ID, GC_ERR_INVALID_PARAMETER,
         INFO_DATATYPE_UNKNOWN, {}, "Invalid event buffer."},
        {"fewer bytes than a header", &withData, 11, EVENT_DATA_ID, GC_ERR_INVALID_PARAMETER, INFO_DATATYPE_UNKNOWN,
         {}, "Invalid event buffer."},
        {"empty", &withData, 0, EVENT_DATA_ID, GC_ERR_INVALID_PARAMETER, INFO_DATATYPE_UNKNOWN, {},
         "InEventDataSize is 0."},
        {"no input", nullptr, withData.size(), EVENT_DATA_ID, GC_ERR_INVALID_PARAMETER, INFO_DATATYPE_UNKNOWN, {},
         "Invalid pInBuffer ptr."},
        {"unknown command", &withData, withData.size(), 3, GC_ERR_NOT_IMPLEMENTED, INFO_DATATYPE_UNKNOWN, {},
         "Invalid Event Data Info ID."},
    };
    for (const auto& row : rows) {
        // Adds the row's name to failure messages, which would otherwise all point at the same
        // lines.
        SCOPED_TRACE(row.name);
        Packet out(64, 0xEE);
        size_t size = out.size();
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        const void* in = row.packet == nullptr ? nullptr : row.packet->data();
        ASSERT_EQ(api.EventGetDataInfo(m_event, in, row.inSize, row.command, &type, out.data(), &size), row.code);
        if (row.code != GC_ERR_SUCCESS) {
            ExpectLastError(row.code, row.text);
            // Type and output bytes are not checked for a refused call.
            continue;
        }
        EXPECT_EQ(type, row.type);
        // Cut to the reported size, the comparison covers the length as well as the bytes.
        out.resize(size);
        EXPECT_EQ(out, row.value);
    }
}

TEST_F(RemoteEventTest, CameraTestEventArrivesWithoutStreaming) {
    uint32_t one = 1;
    size_t size = sizeof(one);
    // Writing 1 to this register makes the simulated camera send its test event; no stream is
    // started in this test.
    ASSERT_EQ(api.GCWritePort(m_port, kEirm + 0x08, &one, &size), GC_ERR_SUCCESS);
    const READ_RESULT result = Read(5000);
    ASSERT_EQ(result.code, GC_ERR_SUCCESS);
    uint64_t id = 0;
    size = sizeof(id);
    ASSERT_EQ(api.EventGetDataInfo(m_event, result.packet.data(), result.packet.size(), EVENT_DATA_NUMID, nullptr,
                                   &id, &size),
              GC_ERR_SUCCESS);
    // The id of the camera's own test event, in contrast to the ids that other tests inject.
    EXPECT_EQ(id, 0x4FFFu);
}

TEST_F(RemoteEventTest, OverflowKeepsTheFirst128AndCountsEveryPacket) {
    // Two more than the pool has records; nothing is read until all are counted, so exactly the
    // last two find no free record.
    InjectNumbered(130);
    WaitFired(130);
    EXPECT_EQ(Queued(), 128u);
    for (uint16_t i = 0; i < 128; ++i) {
        const READ_RESULT result = Read(0);
        ASSERT_EQ(result.code, GC_ERR_SUCCESS);
        // Ids 0 to 127 in order show that a full store refuses new packets and does not overwrite
        // old ones.
        ASSERT_EQ(RequestIdOf(result.packet), i);
    }
    // The two dropped packets do not turn up later, although records are free again.
    EXPECT_EQ(Read(0).code, GC_ERR_TIMEOUT);
    ExpectLastError(GC_ERR_TIMEOUT, "Remote Event wait timeout.");
    EXPECT_EQ(Fired(), 130u);
}

TEST_F(RemoteEventTest, FlushEmptiesTheQueueAndKeepsTheCount) {
    InjectNumbered(5);
    WaitFired(5);
    EXPECT_EQ(api.EventFlush(m_event), GC_ERR_SUCCESS);
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(Fired(), 5u);
    // A time-out of 0 returns at once, and the flushed packets cannot be read any more.
    EXPECT_EQ(Read(0).code, GC_ERR_TIMEOUT);
    // The records freed by the flush take new packets.
    Camera().InjectEventPacket(EventPacket(0x77));
    // Waits for delivery here, as no WaitFired call precedes this read.
    EXPECT_EQ(Read(5000).packet, EventPacket(0x77));
}

TEST_F(RemoteEventTest, SizeQueryAndSmallBufferLeaveThePacketQueued) {
    const Packet packet = EventPacket(0x9001, 40);
    Camera().InjectEventPacket(packet);
    WaitFired(1);

    size_t size = 0;
    // A null buffer asks for the size only; the 64-byte packet must still be there for the reads
    // below.
    ASSERT_EQ(api.EventGetData(m_event, nullptr, &size, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(size, packet.size());
    EXPECT_EQ(Queued(), 1u);

    // One byte short, 63 for a packet of 64, tests the exact limit.
    Packet buffer(packet.size() - 1);
    size = buffer.size();
    EXPECT_EQ(api.EventGetData(m_event, buffer.data(), &size, 0), GC_ERR_INVALID_PARAMETER);
    ExpectLastError(GC_ERR_INVALID_PARAMETER, "User's Buffer Size is too small.");
    // The size is left as passed in, so a caller learns the needed size from a query with a null
    // buffer and not from this failure.
    EXPECT_EQ(size, packet.size() - 1);
    EXPECT_EQ(Queued(), 1u);

    EXPECT_EQ(Read(0).packet, packet);
    // The size pointer is checked before the null buffer is taken as a size query, and before the
    // queue is looked at, which is empty by now.
    EXPECT_EQ(api.EventGetData(m_event, nullptr, nullptr, 0), GC_ERR_INVALID_PARAMETER);
    ExpectLastError(GC_ERR_INVALID_PARAMETER, "piSize is invalid parameter.");
}

TEST_F(RemoteEventTest, KillEndsABlockedWaitOrTheNextOne) {
    auto waiter = std::async(std::launch::async, [this] { return Read(kNoLimit).code; });
    // Still running after 100 ms, the waiter is taken to be blocked in its read, so the kill below
    // meets a real wait.
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(api.EventKill(m_event), GC_ERR_SUCCESS);
    EXPECT_EQ(waiter.get(), GC_ERR_ABORT);

    // A kill with nobody waiting ends the next call at once, even with a packet queued.
    Camera().InjectEventPacket(EventPacket(0x55));
    WaitFired(1);
    EXPECT_EQ(api.EventKill(m_event), GC_ERR_SUCCESS);
    // Even without a deadline this returns at once, because the pending kill is tested before the
    // wait.
    EXPECT_EQ(Read(kNoLimit).code, GC_ERR_ABORT);
    ExpectLastError(GC_ERR_ABORT, "terminated through a call to EventKill.");
    // The aborted call used up the kill and took no packet, so the same packet is read now.
    EXPECT_EQ(Read(0).packet, EventPacket(0x55));
}

TEST_F(RemoteEventTest, UnregisterEndsEveryWaitAndRegisteringAgainStartsAfresh) {
    Camera().InjectEventPacket(EventPacket(0x55));
    WaitFired(1);
    ASSERT_EQ(Read(0).code, GC_ERR_SUCCESS);
    EXPECT_EQ(api.EventKill(m_event), GC_ERR_SUCCESS);  // left pending
    InjectNumbered(2);
    // The count goes on from the first packet: one read above and two injected here make three.
    WaitFired(3);
    // The pending kill costs exactly one read; both packets come out afterwards.
    ASSERT_EQ(Read(0).code, GC_ERR_ABORT);
    ASSERT_EQ(Read(0).code, GC_ERR_SUCCESS);
    ASSERT_EQ(Read(0).code, GC_ERR_SUCCESS);

    std::vector<std::future<GC_ERROR>> waiters;
    for (int i = 0; i < 3; ++i) {
        // The last error is read in the thread whose call failed. An abort with any other text is
        // turned into GC_ERR_ERROR, so the comparison of codes below checks the message too.
        waiters.push_back(std::async(std::launch::async, [this] {
            const GC_ERROR code = Read(kNoLimit).code;
            return code == GC_ERR_ABORT && LastError().second.find("GCUnregisterEvent.") == std::string::npos
                       ? GC_ERR_ERROR
                       : code;
        }));
    }
    // Gives all three threads time to enter their waits; one arriving after the unregistration
    // would get GC_ERR_INVALID_HANDLE instead of an abort.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(api.GCUnregisterEvent(m_dev, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
    // Each waiter must end, which takes a notification to all of them and not just to one.
    for (auto& waiter : waiters) EXPECT_EQ(waiter.get(), GC_ERR_ABORT);

    // Unregistered: the handle still passes the handle check, the object refuses.
    EXPECT_EQ(Read(0).code, GC_ERR_INVALID_HANDLE);
    ExpectLastError(GC_ERR_INVALID_HANDLE, "Event handle invalid.");
    EXPECT_EQ(api.GCUnregisterEvent(m_dev, EVENT_REMOTE_DEVICE), GC_ERR_NOT_INITIALIZED);
    ExpectLastError(GC_ERR_NOT_INITIALIZED, "The event has not previously been registered");

    EVENT_HANDLE again = nullptr;
    ASSERT_EQ(api.GCRegisterEvent(m_dev, EVENT_REMOTE_DEVICE, &again), GC_ERR_SUCCESS);
    // The handle is the event object's address, and the object outlives its registration, so
    // registering again gives the same value.
    EXPECT_EQ(again, m_event);
    // Count and queue start at zero again, though three packets were counted before.
    EXPECT_EQ(Fired(), 0u);
    EXPECT_EQ(Queued(), 0u);
    EXPECT_EQ(Read(0).code, GC_ERR_TIMEOUT);  // the earlier kill does not survive
}

TEST_F(RemoteEventTest, ConcurrentReadersGetEveryPacketOnceAndWaitTheirFullTime) {
    constexpr size_t kPackets = 120;  // below the store's size, so nothing is dropped
    std::atomic<int> earlyTimeouts{0};
    // Each reader collects ids until a call fails with something other than a time-out, which the
    // unregistration below brings about.
    auto reader = [&] {
        std::vector<uint16_t> ids;
        for (;;) {
            const auto start = std::chrono::steady_clock::now();
            const READ_RESULT result = Read(3000);
            if (result.code == GC_ERR_SUCCESS) {
                ids.push_back(RequestIdOf(result.packet));
                continue;
            }
            // Time-outs are set to 3 s; one under 2 s means that a wake-up without a packet cut
            // the wait short. The second between allows for coarse timing.
            if (result.code == GC_ERR_TIMEOUT && std::chrono::steady_clock::now() - start < std::chrono::seconds(2))
                ++earlyTimeouts;
            if (result.code != GC_ERR_TIMEOUT) return ids;
        }
    };
    std::vector<std::future<std::vector<uint16_t>>> readers;
    for (int i = 0; i < 4; ++i) readers.push_back(std::async(std::launch::async, reader));
    InjectNumbered(kPackets);
    WaitFired(kPackets);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Unregistering discards queued packets, so the queue must be empty first or ids would be
    // missing below.
    while (Queued() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Lets the readers get back into their waits before these are ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(api.GCUnregisterEvent(m_dev, EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);

    std::vector<int> seen(kPackets, 0);
    for (auto& r : readers)
        for (uint16_t id : r.get()) ++seen.at(id);
    // A count of 0 means a lost packet, 2 or more one delivered to several readers.
    for (size_t i = 0; i < kPackets; ++i) EXPECT_EQ(seen[i], 1) << "packet " << i;
    EXPECT_EQ(earlyTimeouts, 0);
}

TEST_F(RemoteEventTest, ClosingTheDeviceEndsAWaitAndRetiresTheHandle) {
    auto waiter = std::async(std::launch::async, [this] { return Read(kNoLimit).code; });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    // Nothing unregisters the event first: closing the device alone has to end the wait.
    ASSERT_EQ(api.DevClose(m_dev), GC_ERR_SUCCESS);
    m_dev = nullptr;
    EXPECT_EQ(waiter.get(), GC_ERR_ABORT);
    // The event object is gone from the registry, so the call is refused by the handle check
    // without touching the old address.
    EXPECT_EQ(api.EventKill(m_event), GC_ERR_INVALID_HANDLE);
    ExpectLastError(GC_ERR_INVALID_HANDLE, "Invilid Event Handle");
}

TEST_F(RemoteEventTest, HandlesThatAreNoLiveEventAreRefused) {
    int notAnEvent = 0;
    // A null, an address that is no object of the producer, and live handles of other kinds: the
    // lookup must match the family as well as the address.
    const EVENT_HANDLE handles[] = {nullptr, &notAnEvent, m_dev, m_port, m_tl};
    for (EVENT_HANDLE handle : handles) {
        size_t size = 8;
        uint8_t buffer[8];
        EXPECT_EQ(api.EventGetData(handle, buffer, &size, 0), GC_ERR_INVALID_HANDLE);
        // The prefix names the exported function, as the refusal comes before any event object is
        // reached.
        ExpectLastError(GC_ERR_INVALID_HANDLE, "{GenICam::Client::EventGetData:line[");
        ExpectLastError(GC_ERR_INVALID_HANDLE, "Invilid Event Handle");
        EXPECT_EQ(api.EventGetInfo(handle, EVENT_EVENT_TYPE, nullptr, buffer, &size), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(api.EventGetDataInfo(handle, buffer, 8, EVENT_DATA_ID, nullptr, buffer, &size),
                  GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(api.EventFlush(handle), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(api.EventKill(handle), GC_ERR_INVALID_HANDLE);
    }
}

TEST_F(RemoteEventTest, RegistrationRefusals) {
    EVENT_HANDLE other = nullptr;
    // The fixture has registered this event already, so a second registration must fail.
    EXPECT_EQ(api.GCRegisterEvent(m_dev, EVENT_REMOTE_DEVICE, &other), GC_ERR_RESOURCE_IN_USE);
    ExpectLastError(GC_ERR_RESOURCE_IN_USE, "Event has been registered.");
    // A refused registration leaves the caller's handle variable as it was.
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(api.GCRegisterEvent(m_dev, EVENT_REMOTE_DEVICE, nullptr), GC_ERR_INVALID_PARAMETER);
    // Unlike the refusal above, this one concerns the kind of event: the device module offers no
    // new-buffer event.
    EXPECT_EQ(api.GCRegisterEvent(m_dev, EVENT_NEW_BUFFER, &other), GC_ERR_NOT_IMPLEMENTED);
    ExpectLastError(GC_ERR_NOT_IMPLEMENTED, "Event ID 1 not implemented");
    EXPECT_EQ(api.GCUnregisterEvent(m_dev, EVENT_NEW_BUFFER), GC_ERR_NOT_IMPLEMENTED);
    // The event belongs to the device module; its port handle is no substitute.
    EXPECT_EQ(api.GCRegisterEvent(m_port, EVENT_REMOTE_DEVICE, &other), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(other, nullptr);
}

// A camera whose capability announces no event interface has no event channel.
class NoEventChannelTest : public CameraTest {};

TEST_F(NoEventChannelTest, RegistrationIsNotImplemented) {
    AddCameras(1);
    // Changed before the camera is opened, so that the producer already finds the altered
    // capability when it opens the device.
    ZvSim::U3V_BOOTSTRAP bootstrap = m_cameras[0]->Bootstrap();
    bootstrap.U3vcpCapability = 0;
    m_cameras[0]->SetBootstrap(bootstrap);
    OpenFirstCamera();
    EVENT_HANDLE event = nullptr;
    EXPECT_EQ(api.GCRegisterEvent(m_dev, EVENT_REMOTE_DEVICE, &event), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_NE(LastError().second.find("because the device does not support it"), std::string::npos);
    // Unregistering gives the same code as registering, not GC_ERR_NOT_INITIALIZED, which is kept
    // for an event that exists but is not registered.
    EXPECT_EQ(api.GCUnregisterEvent(m_dev, EVENT_REMOTE_DEVICE), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_NE(LastError().second.find("because the device dees not support it"), std::string::npos);
}

// A camera with an event channel whose event nobody registered.
class UnregisteredEventTest : public CameraTest {};

TEST_F(UnregisteredEventTest, UnregisteringIsRefusedAsNotInitialised) {
    AddCameras(1);
    OpenFirstCamera();
    // The event channel exists here, so the refusal is about the missing registration and not
    // about missing support.
    EXPECT_EQ(api.GCUnregisterEvent(m_dev, EVENT_REMOTE_DEVICE), GC_ERR_NOT_INITIALIZED);
    EXPECT_NE(LastError().second.find("The event has not previously been registered"), std::string::npos);
    EVENT_HANDLE event = nullptr;
    // The refused call leaves nothing behind that would stop a later registration.
    EXPECT_EQ(api.GCRegisterEvent(m_dev, EVENT_REMOTE_DEVICE, &event), GC_ERR_SUCCESS);
}
