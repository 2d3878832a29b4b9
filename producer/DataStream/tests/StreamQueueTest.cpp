// Buffer bookkeeping of an idle stream through the .cti: announce, revoke, queue, the five flush
// modes, stream information and registers, and the new-buffer event's waits.
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "StreamFixture.h"

namespace {

// The announced count is a 4-byte register, but StreamRegister64() reads 8 bytes and so takes in
// its neighbour at 0x208. Tests therefore mask the result to its low 32 bits.
constexpr uint64_t kRegAnnouncedCount = 0x0204;
constexpr uint64_t kRegTransferSize = 0x0250;
constexpr uint64_t kRegTransferNumber = 0x0260;

}  // namespace

// Buffers 0 and 1 wait in the output queue, 2 in the input pool, 3 is not queued.
class StreamFlushTest : public StreamTest {
protected:
    // The flush moves whatever is in the input pool at that moment, so buffer 2 has to be queued
    // after it to stay there. That leaves 1 buffer queued, 2 awaiting delivery and 1 unqueued.
    void SetUp() override {
        StreamTest::SetUp();
        Announce(4);
        ASSERT_EQ(api.DSQueueBuffer(m_ds, m_buffers[0]), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSQueueBuffer(m_ds, m_buffers[1]), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSQueueBuffer(m_ds, m_buffers[2]), GC_ERR_SUCCESS);
    }
    // The order of the input pool, seen through the output queue.
    std::vector<BUFFER_HANDLE> InputOrder() {
        // The output queue is emptied first, or buffers already waiting there would come out ahead
        // of the input pool's. Reading the order uses it up: afterwards both queues are empty.
        EXPECT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_OUTPUT_DISCARD), GC_ERR_SUCCESS);
        EXPECT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
        std::vector<BUFFER_HANDLE> order;
        while (BUFFER_HANDLE buffer = Next(0)) order.push_back(buffer);
        return order;
    }
};

TEST_F(StreamFlushTest, FlushModeTable) {
    struct CASE {
        ACQ_QUEUE_TYPE mode;
        uint64_t queued, awaiting;
        std::vector<bool> queuedMarks;
    };
    // Each row gives the state after one flush from the SetUp() state. Discarding the output
    // leaves only buffer 2, so 1 queued, 0 awaiting and a single mark. The marks cover both
    // queues: in the first row three buffers await delivery and still report as queued.
    const CASE cases[] = {
        {ACQ_QUEUE_INPUT_TO_OUTPUT, 0, 3, {true, true, true, false}},
        {ACQ_QUEUE_OUTPUT_DISCARD, 1, 0, {false, false, true, false}},
        {ACQ_QUEUE_ALL_TO_INPUT, 4, 0, {true, true, true, true}},
        {ACQ_QUEUE_UNQUEUED_TO_INPUT, 2, 2, {true, true, true, true}},
        {ACQ_QUEUE_ALL_DISCARD, 0, 0, {false, false, false, false}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.mode);
        // Every mode needs the untouched starting state, so the fixture is rebuilt for each row.
        // The stream is closed before the memory it was given is released, and both lists are
        // cleared because Announce() appends to them. The framework's own TearDown() then closes
        // the stream of the last row.
        TearDown();
        m_memory.clear();
        m_buffers.clear();
        m_ds = nullptr;
        SetUp();
        ASSERT_EQ(api.DSFlushQueue(m_ds, c.mode), GC_ERR_SUCCESS);
        EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_QUEUED), c.queued);
        EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_AWAIT_DELIVERY), c.awaiting);
        for (size_t i = 0; i < m_buffers.size(); ++i) EXPECT_EQ(Bool(m_buffers[i], BUFFER_INFO_IS_QUEUED), c.queuedMarks[i]) << i;
    }
}

TEST_F(StreamFlushTest, AllToInputPutsTheOutputQueueFirstThenTheUnqueued) {
    ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    // Buffer 2 was already in the input pool and keeps its place at the head. The output queue
    // follows in its own order, 0 then 1, and the unqueued buffer 3 comes last.
    const std::vector<BUFFER_HANDLE> expected = {m_buffers[2], m_buffers[0], m_buffers[1], m_buffers[3]};
    EXPECT_EQ(InputOrder(), expected);
}

TEST_F(StreamFlushTest, DiscardedBuffersCanBeRevokedAndUnknownModesAreRefused) {
    // Buffer 2 is still in the input pool, and a queued buffer cannot be revoked. After the
    // discard below the same call succeeds.
    EXPECT_EQ(api.DSRevokeBuffer(m_ds, m_buffers[2], nullptr, nullptr), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(api.DSFlushQueue(m_ds, 5), GC_ERR_NOT_IMPLEMENTED);
    ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_ALL_DISCARD), GC_ERR_SUCCESS);
    for (BUFFER_HANDLE buffer : m_buffers) EXPECT_EQ(api.DSRevokeBuffer(m_ds, buffer, nullptr, nullptr), GC_ERR_SUCCESS);
    // The handles are no longer valid once revoked, so none may stay in the list.
    m_buffers.clear();
}

TEST_F(StreamTest, AnnounceQueueAndRevokeRefusals) {
    Announce(2);
    BUFFER_HANDLE buffer = nullptr;
    // The same memory cannot be announced a second time while its first announcement stands. The
    // next two calls use that memory too, yet get the parameter error, so a zero size or a missing
    // handle pointer is reported ahead of the conflict.
    EXPECT_EQ(api.DSAnnounceBuffer(m_ds, m_memory[0].data(), kPayload, nullptr, &buffer), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(api.DSAnnounceBuffer(m_ds, m_memory[0].data(), 0, nullptr, &buffer), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(api.DSAnnounceBuffer(m_ds, m_memory[0].data(), kPayload, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(api.DSAllocAndAnnounceBuffer(m_ds, 0, nullptr, &buffer), GC_ERR_INVALID_PARAMETER);
    ASSERT_EQ(api.DSQueueBuffer(m_ds, m_buffers[0]), GC_ERR_SUCCESS);
    EXPECT_EQ(api.DSQueueBuffer(m_ds, m_buffers[0]), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(api.DSRevokeBuffer(m_ds, m_buffers[0], nullptr, nullptr), GC_ERR_RESOURCE_IN_USE);
    // The stream handle is valid but names no buffer, so it is refused like a null one. The device
    // handle below gets the same answer.
    EXPECT_EQ(api.DSQueueBuffer(m_ds, m_ds), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(api.DSRevokeBuffer(m_ds, nullptr, nullptr, nullptr), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(api.DSGetBufferInfo(m_ds, m_dev, BUFFER_INFO_SIZE, nullptr, nullptr, nullptr), GC_ERR_INVALID_HANDLE);
    // A buffer handle is a real handle without a port behind it, hence "not implemented" and not
    // "invalid handle".
    EXPECT_EQ(api.GCReadPort(m_buffers[1], 0, &buffer, nullptr), GC_ERR_NOT_IMPLEMENTED);
}

TEST_F(StreamTest, RevokeReturnsTheCallersMemoryOrNullForProducerMemory) {
    Announce(1);
    BUFFER_HANDLE allocated = nullptr;
    int marker = 0;
    ASSERT_EQ(api.DSAllocAndAnnounceBuffer(m_ds, 100, &marker, &allocated), GC_ERR_SUCCESS);
    EXPECT_EQ(StreamRegister64(kRegAnnouncedCount) & 0xFFFFFFFF, 2u);
    BUFFER_HANDLE second = nullptr;
    // Buffer indexes follow the order of announcement, so the producer's own buffer, announced
    // second, has index 1.
    ASSERT_EQ(api.DSGetBufferID(m_ds, 1, &second), GC_ERR_SUCCESS);
    EXPECT_EQ(second, allocated);
    EXPECT_EQ(api.DSGetBufferID(m_ds, 2, &second), GC_ERR_INVALID_INDEX);
    // Starts as a non-null value that the revoke has to overwrite.
    void* memory = &marker;
    void* user = nullptr;
    ASSERT_EQ(api.DSRevokeBuffer(m_ds, m_buffers[0], &memory, &user), GC_ERR_SUCCESS);
    EXPECT_EQ(memory, m_memory[0].data());
    EXPECT_EQ(user, &m_memory[0]);
    // Revoking index 0 closes the gap: the remaining buffer moves from index 1 to 0.
    ASSERT_EQ(api.DSGetBufferID(m_ds, 0, &second), GC_ERR_SUCCESS);
    EXPECT_EQ(second, allocated);
    ASSERT_EQ(api.DSRevokeBuffer(m_ds, allocated, &memory, &user), GC_ERR_SUCCESS);
    // Memory the producer allocated is not handed out on revoke, but the caller's private pointer
    // still comes back.
    EXPECT_EQ(memory, nullptr);
    EXPECT_EQ(user, &marker);
    EXPECT_EQ(StreamRegister64(kRegAnnouncedCount) & 0xFFFFFFFF, 0u);
    m_buffers.clear();
}

TEST_F(StreamTest, StreamInformationAndPort) {
    EXPECT_EQ(StreamInfo64(STREAM_INFO_BUF_ANNOUNCE_MIN), 3u);
    EXPECT_EQ(StreamInfo64(STREAM_INFO_BUF_ALIGNMENT), 1u);
    // Only the first byte is looked at. A stream that does not define the payload size also
    // refuses to report one, as the next query shows.
    EXPECT_EQ(StreamInfo64(STREAM_INFO_DEFINES_PAYLOADSIZE) & 0xFF, 0u);
    uint64_t value = 0;
    size_t size = sizeof(value);
    EXPECT_EQ(api.DSGetInfo(m_ds, STREAM_INFO_PAYLOAD_SIZE, nullptr, &value, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(api.DSGetInfo(m_ds, STREAM_INFO_NUM_CHUNKS_MAX, nullptr, &value, &size), GC_ERR_NOT_IMPLEMENTED);
    char text[64] = {};
    size = sizeof(text);
    ASSERT_EQ(api.DSGetInfo(m_ds, STREAM_INFO_ID, nullptr, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "DataStream0");
    size = sizeof(text);
    ASSERT_EQ(api.GCGetPortInfo(m_ds, PORT_INFO_MODULE, nullptr, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "TLDataStream");
    size = 0;
    // The first call only asks for the size, the second fills a string of that length.
    ASSERT_EQ(api.GCGetPortURL(m_ds, nullptr, &size), GC_ERR_SUCCESS);
    std::string url(size, '\0');
    ASSERT_EQ(api.GCGetPortURL(m_ds, &url[0], &size), GC_ERR_SUCCESS);
    // rfind() from position 0 tests for a prefix. The version 1.0.1 and the address 400 come from
    // the data stream's row in the description table. The size after the last semicolon is left
    // out, as it changes with the description.
    EXPECT_EQ(url.rfind("Local:ZvU3VTL_TLDataStream_Version_1_0_1.xml;400;", 0), 0u) << url;
    // The reported size counts two zero bytes after the text, not one.
    EXPECT_EQ(size, std::strlen(url.c_str()) + 2);
    char id[64] = {};
    size = sizeof(id);
    ASSERT_EQ(api.GCReadPort(m_ds, 0, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "DataStream0");
}

TEST_F(StreamTest, TransferRegistersRefuseValuesOutOfBounds) {
    struct CASE {
        uint64_t address;
        uint32_t value;
        GC_ERROR expected;
    };
    // The values sit on and around the limits. 0x2000 and 0x400000 are accepted, while 0x1C00 and
    // 0x400400, each 0x400 further out, are refused. 0x2001 lies inside the range and is refused
    // all the same, so being in range is not enough. For the transfer number 0 is refused, and
    // 1501 shows that large values pass.
    const CASE cases[] = {
        {kRegTransferSize, 0x2000, GC_ERR_SUCCESS},          {kRegTransferSize, 0x2001, GC_ERR_INVALID_PARAMETER},
        {kRegTransferSize, 0x1C00, GC_ERR_INVALID_PARAMETER}, {kRegTransferSize, 0x400000, GC_ERR_SUCCESS},
        {kRegTransferSize, 0x400400, GC_ERR_INVALID_PARAMETER}, {kRegTransferNumber, 0, GC_ERR_INVALID_PARAMETER},
        {kRegTransferNumber, 1501, GC_ERR_SUCCESS},
    };
    for (const CASE& c : cases) {
        size_t size = sizeof(c.value);
        EXPECT_EQ(api.GCWritePort(m_ds, c.address, &c.value, &size), c.expected) << std::hex << c.address << " "
                                                                                  << c.value;
    }
}

TEST_F(StreamTest, EventRegistrationAndRefusals) {
    EVENT_HANDLE again = nullptr;
    // SetUp() has already registered this event, and a stream takes it only once at a time. The
    // refusal leaves the output handle untouched.
    EXPECT_EQ(api.GCRegisterEvent(m_ds, EVENT_NEW_BUFFER, &again), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(api.GCRegisterEvent(m_ds, EVENT_REMOTE_DEVICE, &again), GC_ERR_NOT_IMPLEMENTED);
    ASSERT_EQ(api.GCUnregisterEvent(m_ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    // Not registered: the stream's own refusal, not "not initialised".
    EXPECT_EQ(api.GCUnregisterEvent(m_ds, EVENT_NEW_BUFFER), GC_ERR_INVALID_HANDLE);
    void* data[2] = {};
    size_t size = sizeof(data);
    EXPECT_EQ(api.EventGetData(m_event, data, &size, 0), GC_ERR_INVALID_HANDLE);
    ASSERT_EQ(api.GCRegisterEvent(m_ds, EVENT_NEW_BUFFER, &again), GC_ERR_SUCCESS);
    // Registering again yields the same handle value, so m_event, refused a moment ago, works
    // again.
    EXPECT_EQ(again, m_event);
    size_t sizeMax = 0;
    size = sizeof(sizeMax);
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    ASSERT_EQ(api.EventGetInfo(m_event, EVENT_SIZE_MAX, &type, &sizeMax, &size), GC_ERR_SUCCESS);
    // The event data is two pointers, the buffer handle and the private pointer: 2 * 8 = 16 bytes.
    EXPECT_EQ(sizeMax, 16u);
    EXPECT_EQ(type, INFO_DATATYPE_SIZET);
}

TEST_F(StreamTest, SizeQueryAndShortSizeTakeNothingOffTheQueue) {
    Announce(2);
    QueueAll();
    ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    // A size query answers 16 whatever size it brings.
    for (const size_t held : {size_t{0}, size_t{15}, size_t{16}, size_t{4096}}) {
        size_t asked = held;
        EXPECT_EQ(api.EventGetData(m_event, nullptr, &asked, 0), GC_ERR_SUCCESS) << held;
        EXPECT_EQ(asked, 16u) << held;
    }
    void* data[2] = {};
    // One byte short of the 16 needed. The counters below prove that the refused call neither
    // removed nor delivered a buffer.
    size_t size = 15;
    EXPECT_EQ(api.EventGetData(m_event, data, &size, 0), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_AWAIT_DELIVERY), 2u);
    EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_DELIVERED), 0u);
    size = sizeof(data);
    ASSERT_EQ(api.EventGetData(m_event, data, &size, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(data[0], m_buffers[0]);
    EXPECT_EQ(data[1], &m_memory[0]);
    void* id = nullptr;
    size_t idSize = sizeof(id);
    // The data is decoded from the reply passed in, not from the queue, so it must be complete: 15
    // bytes are refused below.
    ASSERT_EQ(api.EventGetDataInfo(m_event, data, sizeof(data), EVENT_DATA_ID, nullptr, &id, &idSize), 0);
    EXPECT_EQ(id, m_buffers[0]);
    EXPECT_EQ(api.EventGetDataInfo(m_event, data, 15, EVENT_DATA_ID, nullptr, &id, &idSize), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(api.EventGetDataInfo(m_event, data, 16, EVENT_DATA_NUMID, nullptr, &id, &idSize),
              GC_ERR_NOT_IMPLEMENTED);
}

TEST_F(StreamTest, KillEndsExactlyOneWait) {
    Announce(3);
    QueueAll();
    ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    // Nobody is waiting yet, so the kill stays pending and ends the next wait, ahead of the three
    // buffers that are ready.
    ASSERT_EQ(api.EventKill(m_event), GC_ERR_SUCCESS);
    void* data[2] = {};
    size_t size = sizeof(data);
    EXPECT_EQ(api.EventGetData(m_event, data, &size, 1000), GC_ERR_ABORT);  // although buffers wait
    // The kill is used up, and the aborted wait took nothing: buffer 0 is still first. The flush
    // then drops the other two.
    EXPECT_EQ(Next(0), m_buffers[0]);
    EXPECT_EQ(api.EventFlush(m_event), GC_ERR_SUCCESS);
    EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_AWAIT_DELIVERY), 0u);
    EXPECT_EQ(Next(0), nullptr);

    // Two waiters, one kill: one ends at once, the other waits out its whole time-out.
    std::atomic<int> aborted{0};
    std::atomic<int> timedOut{0};
    auto waiter = [&] {
        void* reply[2] = {};
        size_t replySize = sizeof(reply);
        const auto start = std::chrono::steady_clock::now();
        const GC_ERROR status = api.EventGetData(m_event, reply, &replySize, 600);
        if (status == GC_ERR_ABORT) ++aborted;
        // The limit of 550 ms leaves 50 ms of slack below the 600 ms time-out for the timer, and
        // still tells a full wait from one cut short.
        if (status == GC_ERR_TIMEOUT && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(550))
            ++timedOut;
    };
    std::thread first(waiter);
    std::thread second(waiter);
    // Gives both threads time to enter their wait. The queue was flushed above, so no buffer can
    // end either of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(api.EventKill(m_event), GC_ERR_SUCCESS);
    first.join();
    second.join();
    EXPECT_EQ(aborted, 1);
    EXPECT_EQ(timedOut, 1);
}

TEST_F(StreamTest, UnregisterEndsAWaitWithoutLimit) {
    GC_ERROR status = GC_ERR_SUCCESS;
    std::thread waiter([&] {
        void* data[2] = {};
        size_t size = sizeof(data);
        status = api.EventGetData(m_event, data, &size, GENTL_INFINITE);
    });
    // The waiter should be inside its wait before the event goes away. With no time limit and no
    // buffers, only the unregistration can end it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(api.GCUnregisterEvent(m_ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    waiter.join();
    // status is a plain variable, so it may be read only after the join.
    EXPECT_EQ(status, GC_ERR_ABORT);
    uint64_t fired = 0;
    size_t size = sizeof(fired);
    EXPECT_EQ(api.EventGetInfo(m_event, EVENT_NUM_FIRED, nullptr, &fired, &size), GC_ERR_INVALID_HANDLE);
    // Registering again forgets a kill nobody waited for.
    ASSERT_EQ(api.GCRegisterEvent(m_ds, EVENT_NEW_BUFFER, &m_event), GC_ERR_SUCCESS);
    ASSERT_EQ(api.EventKill(m_event), GC_ERR_SUCCESS);
    ASSERT_EQ(api.GCUnregisterEvent(m_ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    ASSERT_EQ(api.GCRegisterEvent(m_ds, EVENT_NEW_BUFFER, &m_event), GC_ERR_SUCCESS);
    void* data[2] = {};
    size = sizeof(data);
    // A time-out here, not an abort, shows that the kill did not outlive the registration it was
    // sent to.
    EXPECT_EQ(api.EventGetData(m_event, data, &size, 50), GC_ERR_TIMEOUT);
}

TEST_F(StreamTest, CloseEndsAWaitInProgress) {
    GC_ERROR status = GC_ERR_SUCCESS;
    std::thread waiter([&] {
        void* data[2] = {};
        size_t size = sizeof(data);
        status = api.EventGetData(m_event, data, &size, GENTL_INFINITE);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Closed while the other thread is still inside its wait, so closing has to wake the waiter
    // itself. The join comes afterwards.
    ASSERT_EQ(api.DSClose(m_ds), GC_ERR_SUCCESS);
    // Keeps TearDown() from closing the stream again.
    m_ds = nullptr;
    waiter.join();
    EXPECT_EQ(status, GC_ERR_ABORT);
}
