// The event port's listening thread against a device played by the test on loopback. Whether a
// message was dropped is shown without waiting on time: a marker message sent after it must be
// the next thing delivered or acknowledged.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "EventDataSink.h"
#include "GVCPEventPort.h"
#include "GvcpProtocol.h"
#include "LoopbackPeer.h"

using namespace GenICam::Client;
using namespace GvcpTest;

namespace {

// Queue between the port's listening thread, which pushes records, and the test's thread, which
// takes them out in arrival order. m_records is touched only under m_mutex.
class CRecordingSink : public IEventDataSink {
public:
    void SetMaxDataSize(uint32_t size) override { maxSize = size; }
    void PushEventData(const uint8_t* data, uint32_t length) override {
        std::lock_guard<std::mutex> guard(m_mutex);
        // The record is copied, so the test can look at it after the listening thread has moved on
        // to another message.
        m_records.emplace_back(data, data + length);
        m_changed.notify_all();
    }
    // The next record, or empty after five seconds.
    std::vector<uint8_t> Next() {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate covers a record pushed before the wait began, whose notify nobody heard,
        // and wake-ups without a record. On a time-out the caller gets an empty vector, which
        // fails its size or content check.
        m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return !m_records.empty(); });
        if (m_records.empty()) return {};
        std::vector<uint8_t> record = m_records.front();
        m_records.pop_front();
        return record;
    }

    uint32_t maxSize = 0;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_records;
};

// Builds a datagram: an 8-byte header with command, length and id in big-endian order, then the
// payload. A lengthField of 0 or more replaces the true length but leaves the payload alone, so
// Message(0x01, EVENT_CMD, 11, Items(1), 32) is 24 bytes long, carries 16 and claims 32.
std::vector<uint8_t> Message(uint8_t flags, uint16_t command, uint16_t id, const std::vector<uint8_t>& payload,
                             int lengthField = -1) {
    const uint16_t length = lengthField < 0 ? uint16_t(payload.size()) : uint16_t(lengthField);
    std::vector<uint8_t> bytes = {GVCP_KEY,           flags, uint8_t(command >> 8), uint8_t(command),
                                  uint8_t(length >> 8), uint8_t(length), uint8_t(id >> 8), uint8_t(id)};
    // Grown first: GCC 12 takes an insert into the fresh header for an overrun.
    bytes.resize(8 + payload.size());
    std::copy(payload.begin(), payload.end(), bytes.begin() + 8);
    return bytes;
}

// Bytes count up from 1, so item 0 holds 1 to 16 and item 1 holds 17 to 32; a record cut at a
// wrong offset therefore differs. The extra bytes belong to no whole item.
std::vector<uint8_t> Items(size_t count, size_t extra = 0) {
    std::vector<uint8_t> payload(count * EVENT_ITEM_SIZE + extra);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = uint8_t(i + 1);
    return payload;
}

class EventPortTest : public ::testing::Test {
protected:
    EventPortTest()
        : device(LoopbackAddress(3), 0), port(HOST_LOOPBACK, device.Address(), &sink) {
        // Read once and used for the whole test, so every later send relies on the port keeping
        // this number, even across Stop and Start.
        hostPort = port.GetHostPort(nullptr);
        port.Start();
    }

    void Send(const std::vector<uint8_t>& bytes) { device.SendTo(bytes, HOST_LOOPBACK, hostPort); }
    // The next acknowledge the device gets; nothing within five seconds gives an empty one.
    DATAGRAM NextAck() {
        DATAGRAM ack;
        device.Receive(ack, 5000);
        return ack;
    }
    // A marker: the next record and the next acknowledge must be its own.
    void ExpectMarkerNext(uint16_t id) {
        // Flag 0x01 asks for an acknowledge, and EVENTDATA_CMD is delivered whole, which gives 8 +
        // 4 = 12 bytes. Anything wrongly answered or delivered earlier would be first in its queue
        // and show another id. The marker's id must differ from the id of the message before it,
        // or it would count as a repeat and never reach the sink.
        Send(Message(0x01, EVENTDATA_CMD, id, {9, 9, 9, 9}));
        const DATAGRAM ack = NextAck();
        ASSERT_EQ(ack.bytes.size(), 8u);
        EXPECT_EQ(RequestId(ack), id);
        const std::vector<uint8_t> record = sink.Next();
        ASSERT_EQ(record.size(), 12u);
        EXPECT_EQ(ReadBE16(record.data() + 6), id);
    }

    // Declaration order matters: port is built from the address of device and a pointer to sink.
    // Members are destroyed in reverse, so the port is gone before the sink it pushes to.
    CLoopbackPeer device;
    CRecordingSink sink;
    CGVCPEventPort port;
    uint16_t hostPort = 0;
};

TEST_F(EventPortTest, ThreeItemsThreeRecordsOneAcknowledge) {
    EXPECT_EQ(sink.maxSize, 548u);
    const std::vector<uint8_t> payload = Items(3);
    Send(Message(0x01, EVENT_CMD, 0x1234, payload));
    const DATAGRAM ack = NextAck();
    ASSERT_EQ(ack.bytes.size(), 8u);
    EXPECT_EQ(ack.bytes, Ack(0, EVENT_ACK, 0x1234));
    EXPECT_EQ(ack.address, HOST_LOOPBACK);
    for (size_t item = 0; item < 3; ++item) {
        const std::vector<uint8_t> record = sink.Next();
        ASSERT_EQ(record.size(), 24u);
        EXPECT_EQ(ReadBE16(record.data() + 2), EVENT_CMD);
        // Each record gets a header of its own: the message's length field said 48, the record's
        // says 16, the size of its single item. Command and id are carried over.
        EXPECT_EQ(ReadBE16(record.data() + 4), 16);
        EXPECT_EQ(ReadBE16(record.data() + 6), 0x1234);
        EXPECT_TRUE(std::equal(record.begin() + 8, record.end(), payload.begin() + 16 * item));
    }
    // Shows that there was neither a fourth record nor a second acknowledge.
    ExpectMarkerNext(0x1235);
}

TEST_F(EventPortTest, ARepeatIsAcknowledgedAndDeliveredOnce) {
    Send(Message(0x01, EVENT_CMD, 77, Items(1)));
    Send(Message(0x01, EVENT_CMD, 77, Items(1)));
    EXPECT_EQ(RequestId(NextAck()), 77);
    EXPECT_EQ(RequestId(NextAck()), 77);
    EXPECT_EQ(sink.Next().size(), 24u);
    // Had the second message been delivered as well, its record with id 77 would come out here
    // instead of the marker's.
    ExpectMarkerNext(78);
}

// A fresh port treats id 0 as already seen: the message is acknowledged, but the next record is
// the marker's, so its item never reaches the sink.
TEST_F(EventPortTest, AFirstIdOfZeroCountsAsARepeat) {
    Send(Message(0x01, EVENT_CMD, 0, Items(1)));
    EXPECT_EQ(RequestId(NextAck()), 0);
    ExpectMarkerNext(1);
}

TEST_F(EventPortTest, EventDataWithoutAcknowledgeIsDeliveredWhole) {
    // The payload is 2 * 16 + 7 = 39 bytes, no multiple of an item, so splitting or trimming would
    // break the comparison with the 47 bytes sent.
    const std::vector<uint8_t> message = Message(0x00, EVENTDATA_CMD, 5, Items(2, 7));
    Send(message);
    EXPECT_EQ(sink.Next(), message);
    ExpectMarkerNext(6);  // and no acknowledge came before the marker's
}

// Each row must yield neither an acknowledge nor a record, which the marker after it proves. The
// two length rows show that the field must match the datagram exactly: 32 claimed with 16 carried
// fails, and so does 16 claimed with 32 carried.
TEST_F(EventPortTest, MalformedAndForeignMessagesAreIgnored) {
    struct ROW {
        const char* name;
        std::vector<uint8_t> bytes;
        bool stranger;
    };
    std::vector<uint8_t> badKey = Message(0x01, EVENT_CMD, 10, Items(1));
    badKey[0] = 0x43;
    const ROW rows[] = {
        {"length field larger than the datagram", Message(0x01, EVENT_CMD, 11, Items(1), 32), false},
        {"length field smaller than the datagram", Message(0x01, EVENT_CMD, 12, Items(2), 16), false},
        {"wrong key", badKey, false},
        {"shorter than a header", {GVCP_KEY, 1, 0, 0xC0}, false},
        {"unknown command asking for an acknowledge", Message(0x01, 0x00C4, 13, Items(1)), false},
        {"from another address", Message(0x01, EVENT_CMD, 14, Items(1)), true},
    };
    // Markers run from 100 to 105, clear of the ids 10 to 14 in the rows, so no marker can pass
    // for a repeat.
    uint16_t marker = 100;
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.stranger) {
            CLoopbackPeer stranger(LoopbackAddress(4), 0);
            stranger.SendTo(row.bytes, HOST_LOOPBACK, hostPort);
            DATAGRAM ack;
            EXPECT_FALSE(stranger.Receive(ack, 0));
        } else {
            Send(row.bytes);
        }
        ExpectMarkerNext(marker++);
    }
}

// Counterpart of the 0x00C4 row in the table above: the same command is ignored when it asks for
// an acknowledge and delivered when it does not.
TEST_F(EventPortTest, UnknownCommandWithoutAcknowledgeIsDeliveredWhole) {
    const std::vector<uint8_t> message = Message(0x00, 0x00C4, 20, Items(1));
    Send(message);
    EXPECT_EQ(sink.Next(), message);
}

TEST_F(EventPortTest, APartialItemIsDropped) {
    // The length field, 2 * 16 + 8 = 40, is true, so the message is accepted and acknowledged;
    // only the 8 bytes after the second item are left out.
    Send(Message(0x01, EVENT_CMD, 30, Items(2, 8)));
    EXPECT_EQ(RequestId(NextAck()), 30);
    EXPECT_EQ(sink.Next().size(), 24u);
    EXPECT_EQ(sink.Next().size(), 24u);
    ExpectMarkerNext(31);
}

TEST_F(EventPortTest, StopDuringAWaitAndStartAgain) {
    // The fixture has already started the port, so the first Stop ends a running listener. The
    // second Stop and the second Start must change nothing.
    port.Stop();
    port.Stop();
    EXPECT_FALSE(port.IsStarted());
    port.Start();
    port.Start();
    EXPECT_TRUE(port.IsStarted());
    ExpectMarkerNext(40);  // the same host port serves after a restart
}

// No Stop is called in the loop, so the destructor itself has to end the listening thread. The
// sink is declared first and outlives every port.
TEST(EventPortLifetime, DestroyedWhileListening) {
    CRecordingSink sink;
    for (int round = 0; round < 3; ++round) {
        CGVCPEventPort port(HOST_LOOPBACK, LoopbackAddress(5), &sink);
        port.Start();
    }
    // A port that was never started, here even without a sink, must also accept Stop and
    // destruction.
    CGVCPEventPort idle(HOST_LOOPBACK, LoopbackAddress(5), nullptr);
    idle.Stop();
}

}  // namespace
