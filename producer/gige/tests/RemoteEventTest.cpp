// The GigE remote-device event: its pool, the waits and the parsing of the event data.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Errors/TLException.h"
#include "Event/GevEventRemote.h"

using namespace GenICam::Client;

namespace {

// One EVENT item as the event channel pushes it: header with length 16, then the 16-byte record.
std::vector<uint8_t> EventItem(uint16_t eventId, uint16_t blockId, uint8_t marker = 0) {
    // The layout is an 8-byte header, then the 16-byte record, with 16-bit fields high byte first.
    // EventItem(0x9001, 0x0102) puts 0x90, 0x01 at offsets 10 and 11 and 0x01, 0x02 at 14 and 15.
    // The marker fills the very last byte, so a copy that stops short shows.
    std::vector<uint8_t> item(24, 0);
    item[0] = 0x42;
    item[3] = 0xC0;  // EVENT_CMD
    item[5] = 16;
    item[10] = uint8_t(eventId >> 8);
    item[11] = uint8_t(eventId);
    item[14] = uint8_t(blockId >> 8);
    item[15] = uint8_t(blockId);
    item[23] = marker;
    return item;
}

void Push(CGevEventRemote& event, const std::vector<uint8_t>& item) {
    event.PushEventData(item.data(), static_cast<uint32_t>(item.size()));
}

// A time-out is recorded rather than thrown (RecordExpectedFailure); the export returns its code.
int32_t CodeOf(const std::function<void()>& call) {
    // Failures reach a test in two ways: thrown as CTLException, or recorded for
    // TakeExpectedFailure to hand over. With neither, the result compares equal to GC_ERR_SUCCESS,
    // so one expectation serves both outcomes.
    try {
        call();
    } catch (const CTLException& error) {
        return error.code();
    }
    return TakeExpectedFailure();
}

uint64_t Info(CGevEventRemote& event, EVENT_INFO_CMD command) {
    // All bits set, so that a query which writes nothing cannot pass for a count of 0. An answer
    // narrower than 8 bytes leaves the upper bits set, and the caller has to mask them off.
    uint64_t value = ~0ull;
    size_t size = sizeof(value);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    event.GetInfo(command, &type, &value, &size);
    return value;
}

}  // namespace

TEST(GevEventRemote, PoolKeepsTheOldest128AndCountsEveryEvent) {
    CGevEventRemote event;
    Push(event, EventItem(0x9001, 0));  // not registered: dropped, counted only until the registration
    event.EnableEvent();
    // Blocks 128 and 129 find no free record and are dropped, yet both count as fired: 128 queued,
    // 130 fired.
    for (uint16_t i = 0; i < 130; ++i) Push(event, EventItem(0x9001, i));
    EXPECT_EQ(128u, Info(event, EVENT_NUM_IN_QUEUE));
    EXPECT_EQ(130u, Info(event, EVENT_NUM_FIRED));
    EXPECT_EQ(548u, Info(event, EVENT_SIZE_MAX));
    // The two limits differ by the 8 header bytes: 548 for a whole item, 540 for the data behind
    // the header.
    EXPECT_EQ(540u, Info(event, EVENT_INFO_DATA_SIZE_MAX));
    EXPECT_EQ(uint64_t(EVENT_REMOTE_DEVICE), Info(event, EVENT_EVENT_TYPE) & 0xFFFFFFFF);
    for (uint16_t i = 0; i < 128; ++i) {
        std::vector<uint8_t> data(64);
        size_t size = data.size();
        event.GetData(data.data(), &size, 0);
        ASSERT_EQ(24u, size);
        // Blocks 0 to 127 come out in push order, which shows that a full pool drops the newcomer
        // and not the oldest entry.
        EXPECT_EQ(i, data[14] << 8 | data[15]);
    }
    // Every record went back to the pool: 128 more fit.
    for (uint16_t i = 0; i < 129; ++i) Push(event, EventItem(0x9001, i));
    EXPECT_EQ(128u, Info(event, EVENT_NUM_IN_QUEUE));
    event.Flush();
    EXPECT_EQ(0u, Info(event, EVENT_NUM_IN_QUEUE));
    // 130 + 129 = 259: neither the drops nor the flush take anything off the fired count.
    EXPECT_EQ(259u, Info(event, EVENT_NUM_FIRED));
}

TEST(GevEventRemote, SizeQueryAndSmallBufferLeaveTheEventQueued) {
    CGevEventRemote event;
    event.EnableEvent();
    Push(event, EventItem(0x9001, 7));
    size_t size = 0;
    // A null buffer asks only for the size; the event stays at the head of the queue for the next
    // call.
    event.GetData(nullptr, &size, 0);
    EXPECT_EQ(24u, size);
    std::vector<uint8_t> small(10);
    size = small.size();
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { event.GetData(small.data(), &size, 0); }));
    // The refused call leaves the caller's size as it was and does not report the 24 bytes needed.
    EXPECT_EQ(10u, size);
    EXPECT_EQ(1u, Info(event, EVENT_NUM_IN_QUEUE));
    std::vector<uint8_t> data(24);
    size = data.size();
    event.GetData(data.data(), &size, 0);
    EXPECT_EQ(EventItem(0x9001, 7), data);
    // The successful read took the only event, so a wait of 0 ms now times out.
    EXPECT_EQ(GC_ERR_TIMEOUT, CodeOf([&] { event.GetData(data.data(), &size, 0); }));
}

// The event is never enabled here: GetDataInfo works on the bytes passed in and needs no
// registration.
TEST(GevEventRemote, DataInfo) {
    CGevEventRemote event;
    const std::vector<uint8_t> item = EventItem(0x9001, 3, 0x5A);
    // The size is only what the call is told. The item behind it keeps its 24 bytes, so the short
    // rows exercise the length check alone.
    struct ROW {
        const char* name;
        size_t size;
        EVENT_DATA_INFO_CMD command;
        int32_t code;
        INFO_DATATYPE type;
        std::vector<uint8_t> answer;
    };
    // The event id travels as 0x90, 0x01 and is answered as the text "9001" with its terminator,
    // or as a little-endian INT32: 01 90 00 00. The value is what follows the 8 header bytes: 24 -
    // 8 = 16 bytes.
    const ROW rows[] = {
        {"id", 24, EVENT_DATA_ID, GC_ERR_SUCCESS, INFO_DATATYPE_STRING, {'9', '0', '0', '1', 0}},
        {"numeric id", 24, EVENT_DATA_NUMID, GC_ERR_SUCCESS, INFO_DATATYPE_INT32, {0x01, 0x90, 0, 0}},
        {"value", 24, EVENT_DATA_VALUE, GC_ERR_SUCCESS, INFO_DATATYPE_BUFFER,
         std::vector<uint8_t>(item.begin() + 8, item.end())},
        {"id of short data", 23, EVENT_DATA_ID, GC_ERR_INVALID_PARAMETER, INFO_DATATYPE_UNKNOWN, {}},
        {"numeric id of short data", 23, EVENT_DATA_NUMID, GC_ERR_INVALID_PARAMETER, INFO_DATATYPE_UNKNOWN, {}},
        {"value of 7 bytes", 7, EVENT_DATA_VALUE, GC_ERR_INVALID_PARAMETER, INFO_DATATYPE_UNKNOWN, {}},
        {"no data", 0, EVENT_DATA_VALUE, GC_ERR_INVALID_PARAMETER, INFO_DATATYPE_UNKNOWN, {}},
        {"unknown id", 24, static_cast<EVENT_DATA_INFO_CMD>(3), GC_ERR_NOT_IMPLEMENTED, INFO_DATATYPE_UNKNOWN, {}},
    };
    for (const ROW& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<uint8_t> out(32, 0xEE);
        size_t size = out.size();
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(row.code, CodeOf([&] { event.GetDataInfo(item.data(), row.size, row.command, &type, out.data(), &size); }));
        // For a refused row only the code is checked; type, size and output are left open.
        if (row.code != GC_ERR_SUCCESS) continue;
        EXPECT_EQ(row.type, type);
        // The returned size sets how much is compared, so a wrong length fails as well as a wrong
        // byte.
        EXPECT_EQ(row.answer, std::vector<uint8_t>(out.begin(), out.begin() + size));
    }
}

TEST(GevEventRemote, KillFlushAndUnregistration) {
    CGevEventRemote event;
    size_t size = 0;
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, CodeOf([&] { event.GetData(nullptr, &size, 0); }));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, CodeOf([&] { event.Kill(); }));
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, CodeOf([&] { event.Flush(); }));
    event.EnableEvent();
    EXPECT_EQ(GC_ERR_RESOURCE_IN_USE, CodeOf([&] { event.EnableEvent(); }));
    // A kill with nobody waiting is kept for the next GetData, which aborts instead of waiting its
    // 1000 ms. It is used up by that call: the one after it times out.
    event.Kill();
    EXPECT_EQ(GC_ERR_ABORT, CodeOf([&] { event.GetData(nullptr, &size, 1000); }));
    EXPECT_EQ(GC_ERR_TIMEOUT, CodeOf([&] { event.GetData(nullptr, &size, 0); }));

    // A waiter ends with -1012 on the unregistration (or, if that came first, finds the handle closed).
    std::atomic<int32_t> result{1};
    std::thread waiter([&] {
        size_t waiterSize = 0;
        result = CodeOf([&] { event.GetData(nullptr, &waiterSize, GENTL_INFINITE); });
    });
    // The starting value 1 means the waiter has not reported yet. DisableEvent may run several
    // times before it does, so repeating it on an unregistered event must not throw.
    while (result == 1) {
        event.DisableEvent();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    waiter.join();
    EXPECT_TRUE(result == GC_ERR_ABORT || result == GC_ERR_INVALID_HANDLE) << result;
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, CodeOf([&] { event.GetData(nullptr, &size, 0); }));
}

TEST(GevEventRemote, WaiterGetsTheEventPushedByTheListeningThread) {
    CGevEventRemote event;
    event.EnableEvent();
    std::thread listener([&] {
        for (uint16_t i = 0; i < 200; ++i) Push(event, EventItem(0x9001, i));
    });
    uint16_t expected = 0;
    size_t received = 0;
    // Only 128 events are certain to arrive: the first 128 pushes always find a free record, while
    // later ones may be dropped if this thread falls behind. Waiting for all 200 could end in a
    // time-out.
    while (received < 128) {
        std::vector<uint8_t> data(24);
        size_t size = data.size();
        event.GetData(data.data(), &size, 10000);
        const uint16_t block = uint16_t(data[14] << 8 | data[15]);
        EXPECT_GE(block, expected);  // in order; drops only when the pool was full
        expected = uint16_t(block + 1);
        ++received;
    }
    // The join comes before the count is read, since the listener may still be pushing after the
    // 128th event is received.
    listener.join();
    EXPECT_EQ(200u, Info(event, EVENT_NUM_FIRED));
}
