// The data stream through the built .cti over simulated USB2 cameras: buffers and their flags,
// acquisition, the new-buffer event, the stream port and its statistics, and the ways a
// consumer's threads meet a stream (a close while another thread waits, faults while it runs).
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Buffer/tests/RecordAgreement.h"
#include "USB2Fixture.h"
#include "rkusbbase/RkUSBBase.h"
#include "sim/SimCameraRegisters.h"

using namespace ZvSim;

// An allocation that cannot be had: the sanitizers abort on it instead of answering null,
// so their stages leave this one case to the plain build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHugeAllocationFails = false;
#else
constexpr bool kHugeAllocationFails = true;
#endif

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 64;
// One byte per pixel makes a frame 64 × 64 = 4096 bytes. The fixture sets the camera to this size,
// and the expected filled sizes rest on it.
constexpr size_t kFrameSize = kWidth * kHeight;  // Mono8
// An upper limit and not a delay: a wait ends as soon as a buffer arrives.
constexpr uint64_t kWaitMs = 5000;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Writes straight into the simulated camera, past the producer, so it works before a handle is
// open. The ASSERT leaves only this helper; the caller goes on after a failure.
void WriteCamera(CUSB2SimCamera& camera, uint32_t address, uint32_t value) {
    ASSERT_EQ(camera.Camera().WriteRegisters(camera.Camera().FeatureBase() + address, &value, sizeof(value)), 0);
}

}  // namespace

// Gives each test a small camera that is already running and one open stream without buffers. The
// tests then decide when the stream takes frames, by announcing and queuing buffers and starting
// the acquisition. Handles are opened from the top down, the device before its stream.
class StreamTest : public USB2Test {
protected:
    void SetUp() override {
        USB2Test::SetUp();
        m_camera = AddCamera("U2SIM0001");
        WriteCamera(*m_camera, Reg::WIDTH, kWidth);
        WriteCamera(*m_camera, Reg::HEIGHT, kHeight);
        WriteCamera(*m_camera, Reg::ACQUISITION_FRAME_RATE_ENABLE, 0);
        // The camera runs from here on; DSStartAcquisition and DSStopAcquisition in the tests act
        // on the stream.
        WriteCamera(*m_camera, Reg::ACQUISITION_START, 1);
        OpenInterface();
        m_device = OpenDevice();
        ASSERT_EQ(api.DevOpenDataStream(m_device, "DataStream0", &m_ds), GC_ERR_SUCCESS) << LastText();
    }

    // Announces count buffers of the given size from m_memory and queues them.
    std::vector<BUFFER_HANDLE> Announce(size_t count, size_t size = kFrameSize, bool queue = true) {
        std::vector<BUFFER_HANDLE> buffers;
        for (size_t i = 0; i < count; ++i) {
            // Growing the outer vector moves the inner ones, but a moved vector keeps its heap
            // block, so addresses announced earlier stay valid. Resizing an inner vector would
            // break that.
            m_memory.emplace_back(size);
            BUFFER_HANDLE buffer = nullptr;
            // The user pointer is the buffer's place in this call counted from 1, so it is never
            // null and a test can recognise it. The count begins again with each call.
            EXPECT_EQ(api.DSAnnounceBuffer(m_ds, m_memory.back().data(), size, reinterpret_cast<void*>(i + 1), &buffer),
                      GC_ERR_SUCCESS);
            if (queue) { EXPECT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS); }
            buffers.push_back(buffer);
        }
        return buffers;
    }

    // A stream accepts one registration at a time, so a second call succeeds only after the event
    // was unregistered or the stream was opened again.
    EVENT_HANDLE RegisterNewBuffer() {
        EVENT_HANDLE event = nullptr;
        EXPECT_EQ(api.GCRegisterEvent(m_ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << LastText();
        return event;
    }

    // The next filled buffer, or null when none came in time.
    BUFFER_HANDLE Next(EVENT_HANDLE event, uint64_t timeoutMs = kWaitMs) {
        // The event delivers two pointers, first the buffer handle and then the buffer's user
        // pointer.
        void* data[2] = {nullptr, nullptr};
        size_t size = sizeof(data);
        // Each error reads as null, a timeout as well as an invalid handle. A test that needs the
        // reason calls EventGetData itself.
        if (api.EventGetData(event, data, &size, timeoutMs) != GC_ERR_SUCCESS) return nullptr;
        return data[0];
    }

    // T has to match the command's data type, because the type that comes back is not compared
    // here. After a failure the caller goes on with whatever the value holds, which is zero if
    // nothing was written.
    template <typename T>
    T BufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
        T value{};
        size_t size = sizeof(value);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.DSGetBufferInfo(m_ds, buffer, command, &type, &value, &size), GC_ERR_SUCCESS) << command;
        return value;
    }

    // Asks the stream in the way BufferInfo asks a buffer, and leaves the match between T and the
    // command to the caller in the same way.
    template <typename T>
    T Info(STREAM_INFO_CMD command) {
        T value{};
        size_t size = sizeof(value);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.DSGetInfo(m_ds, command, &type, &value, &size), GC_ERR_SUCCESS) << command;
        return value;
    }

    // Reads a counter whole: eight bytes from 0x20C also cover its high word at 0x210. For the
    // statistics this matters, since a read that includes the low word can refresh them and a high
    // word alone cannot.
    uint64_t ReadU64(uint64_t address) {
        uint64_t value = 0;
        size_t size = sizeof(value);
        EXPECT_EQ(api.GCReadPort(m_ds, address, &value, &size), GC_ERR_SUCCESS) << LastText();
        return value;
    }

    // Polls a condition the acquisition thread brings about; false when it never does.
    template <typename F>
    static bool Eventually(F condition) {
        // The condition is tried at least once before the limit of 10 seconds is looked at. The
        // steady clock keeps a change of the system time from shortening or stretching the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    std::shared_ptr<CUSB2SimCamera> m_camera;
    DEV_HANDLE m_device = nullptr;
    DS_HANDLE m_ds = nullptr;
    // Memory behind the buffers of Announce. It only grows and lives until the fixture object is
    // destroyed, after TearDown, so revoking a buffer does not free its bytes.
    std::vector<std::vector<uint8_t>> m_memory;
};

TEST_F(StreamTest, OpenRefusesASecondStreamAndUnknownIDsButListsTheIDWhileOpen) {
    DS_HANDLE second = nullptr;
    EXPECT_EQ(api.DevOpenDataStream(m_device, "DataStream0", &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_TRUE(Contains(LastText(), "{TLError:DateStream already open}")) << LastText();
    // The stream is still open here, so an unknown ID must be reported as unknown and not as in
    // use.
    EXPECT_EQ(api.DevOpenDataStream(m_device, "DataStream1", &second), GC_ERR_INVALID_ID);
    char id[64] = "";
    size_t size = sizeof(id);
    EXPECT_EQ(api.DevGetDataStreamID(m_device, 0, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "DataStream0");
    EXPECT_EQ(api.DSClose(m_ds), GC_ERR_SUCCESS);
    // The handle goes back into m_ds, so the fixture ends with an open stream as it began.
    EXPECT_EQ(api.DevOpenDataStream(m_device, "DataStream0", &m_ds), GC_ERR_SUCCESS) << "closing frees the place";
}

TEST_F(StreamTest, StartAndStopRefusals) {
    // A start needs at least one announced buffer and a stop needs a started acquisition; at this
    // point the stream has neither.
    EXPECT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_INVALID_BUFFER);
    EXPECT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE);
    Announce(2);
    struct CASE {
        uint32_t flags;
        uint64_t count;
        GC_ERROR expected;
    };
    // A count of 0 is a bad parameter, while unknown flags are not implemented. Two buffers are
    // announced by now, so neither refusal can come from missing buffers.
    const CASE cases[] = {{ACQ_START_FLAGS_DEFAULT, 0, GC_ERR_INVALID_PARAMETER}, {7, 1, GC_ERR_NOT_IMPLEMENTED}};
    for (const CASE& c : cases)
        EXPECT_EQ(api.DSStartAcquisition(m_ds, c.flags, c.count), c.expected) << c.flags << " " << c.count;
    ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    EXPECT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_RESOURCE_IN_USE);
    BUFFER_HANDLE late = nullptr;
    uint8_t memory[16];
    // The set of buffers is fixed while the acquisition is started; a further one can be announced
    // only after a stop.
    EXPECT_EQ(api.DSAnnounceBuffer(m_ds, memory, sizeof(memory), nullptr, &late), GC_ERR_ERROR);
    // A stop with unknown flags must change nothing, so the stream still reports that it is
    // grabbing.
    EXPECT_EQ(api.DSStopAcquisition(m_ds, 2), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_TRUE(Info<bool8_t>(STREAM_INFO_IS_GRABBING));
    EXPECT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
    EXPECT_FALSE(Info<bool8_t>(STREAM_INFO_IS_GRABBING));
}

// Three frames exactly; the thread then ends (0x254 reads 0) while the stream still counts as
// grabbing; frame IDs go on across stop and start and each frame carries the camera's pattern.
TEST_F(StreamTest, ExactCountsAndFrameIDsAcrossStopAndStart) {
    // Four buffers for at most three frames a round, each queued again after use, so no frame is
    // lost for want of a buffer.
    const auto buffers = Announce(4);
    EVENT_HANDLE event = RegisterNewBuffer();
    // Not reset between the rounds: the first one sees the IDs 0, 1 and 2 and the second one 3 and
    // 4.
    uint64_t expectedID = 0;
    uint32_t lastCounter = 0;
    for (const uint64_t count : {3u, 2u}) {
        ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, count), GC_ERR_SUCCESS);
        for (uint64_t i = 0; i < count; ++i) {
            BUFFER_HANDLE buffer = Next(event);
            ASSERT_NE(buffer, nullptr) << LastText();
            EXPECT_EQ(BufferInfo<uint64_t>(buffer, BUFFER_INFO_FRAMEID), expectedID++);
            uint32_t counter = 0;
            // The first four bytes of the image carry the camera's own counter. It is only
            // required to rise, not to rise by one, and since the comparison starts from 0 the
            // first value has to be at least 1.
            std::memcpy(&counter, BufferInfo<void*>(buffer, BUFFER_INFO_BASE), sizeof(counter));
            EXPECT_GT(counter, lastCounter) << "the camera's frame counter rises";
            lastCounter = counter;
            EXPECT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
        }
        EXPECT_TRUE(Eventually([&] { return ReadU32(m_ds, 0x254) == 0; }));
        EXPECT_TRUE(Info<bool8_t>(STREAM_INFO_IS_GRABBING));
        // The thread has delivered its count and ended, but only DSStopAcquisition ends the
        // acquisition, so another start is still refused.
        EXPECT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_RESOURCE_IN_USE);
        EXPECT_EQ(Next(event, 200), nullptr) << "no frame past the count";
        // The delivered count begins again with each start, giving 3 and then 2 and not 5, unlike
        // the frame IDs, which go on.
        EXPECT_EQ(Info<uint64_t>(STREAM_INFO_NUM_DELIVERED), count);
        ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        // The stop has emptied the queues, so without this flush the second round would start with
        // no buffer to fill.
        ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(buffers.size(), Info<size_t>(STREAM_INFO_NUM_QUEUED));
}

TEST_F(StreamTest, UnqueuedBuffersRaiseTheLostCountUntilOneIsQueued) {
    // Announced but not queued: that is enough for the start to be accepted, yet it leaves the
    // thread nothing to fill.
    const auto buffers = Announce(1, kFrameSize, false);
    EVENT_HANDLE event = RegisterNewBuffer();
    ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    // Each frame that finds no queued buffer is lost and counted as an underrun, while the
    // delivered count stays at 0.
    EXPECT_TRUE(Eventually([&] { return Info<uint64_t>(STREAM_INFO_NUM_UNDERRUN) >= 1; }));
    EXPECT_EQ(Info<uint64_t>(STREAM_INFO_NUM_DELIVERED), 0u);
    // A known buffer may be queued while the acquisition runs, and the thread takes it up without
    // a restart.
    ASSERT_EQ(api.DSQueueBuffer(m_ds, buffers[0]), GC_ERR_SUCCESS);
    EXPECT_EQ(Next(event), buffers[0]);
    EXPECT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// An incomplete frame and a frame larger than its buffer both arrive flagged; nothing is written
// past the buffer's end and the filled size is what was written.
TEST_F(StreamTest, IncompleteAndOversizedFramesAreFlaggedAndNothingOverruns) {
    struct CASE {
        const char* what;
        size_t bufferSize;
        bool markIncomplete;
        bool incomplete;
    };
    const CASE cases[] = {
        {"complete", kFrameSize, false, false},
        {"marked incomplete", kFrameSize, true, true},
        {"buffer smaller than the frame", kFrameSize / 2, false, true},
    };
    EVENT_HANDLE event = RegisterNewBuffer();
    uint64_t incompleteCount = 0;
    for (const CASE& c : cases) {
        // The mark covers one frame, which matches the single frame that each case acquires.
        if (c.markIncomplete) m_camera->MarkIncompleteFrames(WN_ERR_INCOMPLETE_FRAME, 1);
        // A guard area behind the announced part, which must stay untouched.
        std::vector<uint8_t> memory(c.bufferSize + 64, 0xA5);
        BUFFER_HANDLE buffer = nullptr;
        ASSERT_EQ(api.DSAnnounceBuffer(m_ds, memory.data(), c.bufferSize, nullptr, &buffer), GC_ERR_SUCCESS);
        EXPECT_EQ(BufferInfo<size_t>(buffer, BUFFER_INFO_SIZE_FILLED), 0u) << "nothing before the first frame";
        ASSERT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
        ASSERT_EQ(Next(event), buffer) << c.what;
        EXPECT_EQ(BufferInfo<bool8_t>(buffer, BUFFER_INFO_IS_INCOMPLETE) != 0, c.incomplete) << c.what;
        // The filled size is the smaller of the buffer and the frame: 4096 bytes in the first two
        // cases and 2048 in the half-sized buffer.
        EXPECT_EQ(BufferInfo<size_t>(buffer, BUFFER_INFO_SIZE_FILLED), std::min(c.bufferSize, kFrameSize)) << c.what;
        EXPECT_TRUE(BufferInfo<bool8_t>(buffer, BUFFER_INFO_IMAGEPRESENT)) << c.what;
        for (size_t i = c.bufferSize; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xA5) << c.what << " byte " << i;
        if (c.incomplete) ++incompleteCount;
        ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        // The buffer has to be revoked before its memory goes out of scope at the end of this
        // pass.
        ASSERT_EQ(api.DSRevokeBuffer(m_ds, buffer, nullptr, nullptr), GC_ERR_SUCCESS);
    }
    // Unlike the delivered count, this counter goes on across starts: three starts with two
    // flagged frames give 2. It is the first register read of the test, so the 500 ms refresh
    // limit is not in the way.
    EXPECT_EQ(ReadU64(0x21C), incompleteCount);
}

// A program sizes its image by the frame's width × height × pixel size: a frame whose reported
// sizes do not fit the bytes written, or are not positive, arrives flagged incomplete.
TEST_F(StreamTest, AFrameWhoseSizesDoNotFitWhatWasWrittenIsIncomplete) {
    struct CASE {
        const char* what;
        uint32_t width, height, pixelFormat;
        bool incomplete;
    };
    constexpr uint32_t MONO8 = 0x01080001;
    // In 32 bits 65536 × 65536 wraps to 0 and would seem to fit, and 64 × 2147483647 becomes -64
    // when signed, so the product has to be formed in a wider type. 0xFFFFFFF0 is -16 as a signed
    // width. RGB8 takes three bytes a pixel, so the frame would need 12288 bytes where 4096 were
    // written.
    const CASE cases[] = {
        {"true sizes", kWidth, kHeight, MONO8, false},
        {"4 GiB of Mono8", 65536, 65536, MONO8, true},
        {"height 2147483647", kWidth, 2147483647, MONO8, true},
        {"width -16", 0xFFFFFFF0, kHeight, MONO8, true},
        {"RGB8 in a Mono8 frame", kWidth, kHeight, 0x02180014, true},
    };
    EVENT_HANDLE event = RegisterNewBuffer();
    std::vector<uint8_t> memory(kFrameSize);
    BUFFER_HANDLE buffer = nullptr;
    // Announced once for all cases: a stop takes the buffer off the queues but leaves it
    // announced, so each case only has to queue it again.
    ASSERT_EQ(api.DSAnnounceBuffer(m_ds, memory.data(), memory.size(), nullptr, &buffer), GC_ERR_SUCCESS);
    for (const CASE& c : cases) {
        m_camera->MisreportFrameSizes(c.width, c.height, c.pixelFormat, 1);
        ASSERT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
        ASSERT_EQ(Next(event), buffer) << c.what;
        EXPECT_EQ(BufferInfo<bool8_t>(buffer, BUFFER_INFO_IS_INCOMPLETE) != 0, c.incomplete) << c.what;
        ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
    }
}

// Each flush mode against one buffer in each state: handed out to the consumer, waiting in the
// output queue, waiting in the input pool, announced and never queued. The thread has ended
// after its frame count, so none is being filled.
TEST_F(StreamTest, FlushModesMoveBuffersByStateAndRevokeAndQueueRefuseQueuedOnes) {
    struct CASE {
        ACQ_QUEUE_TYPE mode;
        size_t queued;    // input pool afterwards
        size_t awaiting;  // output queue afterwards
    };
    // Each mode starts with one buffer per state. ACQ_QUEUE_INPUT_TO_OUTPUT leaves 1 + 1 = 2
    // awaiting delivery. ACQ_QUEUE_UNQUEUED_TO_INPUT adds the handed-out and the never queued
    // buffer to the one in the pool, which makes 3, and leaves the output queue alone.
    // ACQ_QUEUE_ALL_TO_INPUT gathers all four.
    const CASE cases[] = {
        {ACQ_QUEUE_INPUT_TO_OUTPUT, 0, 2}, {ACQ_QUEUE_OUTPUT_DISCARD, 1, 0}, {ACQ_QUEUE_ALL_TO_INPUT, 4, 0},
        {ACQ_QUEUE_UNQUEUED_TO_INPUT, 3, 1}, {ACQ_QUEUE_ALL_DISCARD, 0, 0},
    };
    EVENT_HANDLE event = RegisterNewBuffer();
    for (const CASE& c : cases) {
        const auto b = Announce(4, kFrameSize, false);
        // Three buffers are queued and two frames acquired, so b[0] and b[1] are filled in queue
        // order. After one Next, b[0] is handed out, b[1] awaits delivery, b[2] is still in the
        // pool and b[3] was never queued.
        for (size_t i = 0; i < 3; ++i) ASSERT_EQ(api.DSQueueBuffer(m_ds, b[i]), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS);
        ASSERT_EQ(Next(event), b[0]);
        // Until the thread has ended it may still be filling b[1], and the two counts below would
        // not be settled.
        ASSERT_TRUE(Eventually([&] { return ReadU32(m_ds, 0x254) == 0; }));
        ASSERT_EQ(Info<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY), 1u);
        ASSERT_EQ(Info<size_t>(STREAM_INFO_NUM_QUEUED), 1u);
        // Waiting for delivery and waiting for a frame both make a buffer count as in use, so b[1]
        // and b[2] cannot be revoked, and b[2] cannot be queued a second time.
        EXPECT_EQ(api.DSRevokeBuffer(m_ds, b[1], nullptr, nullptr), GC_ERR_RESOURCE_IN_USE);
        EXPECT_TRUE(Contains(LastText(), "{TLError:This buffer is in use.}")) << LastText();
        EXPECT_EQ(api.DSRevokeBuffer(m_ds, b[2], nullptr, nullptr), GC_ERR_RESOURCE_IN_USE);
        EXPECT_EQ(api.DSQueueBuffer(m_ds, b[2]), GC_ERR_RESOURCE_IN_USE);

        ASSERT_EQ(api.DSFlushQueue(m_ds, c.mode), GC_ERR_SUCCESS) << c.mode;
        EXPECT_EQ(Info<size_t>(STREAM_INFO_NUM_QUEUED), c.queued) << c.mode;
        EXPECT_EQ(Info<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY), c.awaiting) << c.mode;
        if (c.mode == ACQ_QUEUE_INPUT_TO_OUTPUT) {
            // b[2] never received a frame. The flush alone put it into the output queue behind
            // b[1], which gives the order of the two events below.
            EXPECT_FALSE(BufferInfo<bool8_t>(b[2], BUFFER_INFO_NEW_DATA));
            EXPECT_EQ(Next(event), b[1]);
            EXPECT_EQ(Next(event), b[2]);
            EXPECT_TRUE(BufferInfo<bool8_t>(b[2], BUFFER_INFO_NEW_DATA)) << "set once handed out";
        }
        ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        // Every buffer is revoked, so the next mode begins with none announced. That works only
        // because the stop has taken them off the queues.
        for (BUFFER_HANDLE buffer : b) {
            EXPECT_FALSE(BufferInfo<bool8_t>(buffer, BUFFER_INFO_IS_QUEUED)) << "stopping discards every queue";
            ASSERT_EQ(api.DSRevokeBuffer(m_ds, buffer, nullptr, nullptr), GC_ERR_SUCCESS) << LastText();
        }
    }
    // The five modes tested above have the values 0 to 4, so 5 is the first unknown one.
    EXPECT_EQ(api.DSFlushQueue(m_ds, static_cast<ACQ_QUEUE_TYPE>(5)), GC_ERR_NOT_IMPLEMENTED);
}

TEST_F(StreamTest, BufferInfoBeforeAndAfterAFrame) {
    const auto b = Announce(1);
    struct CASE {
        BUFFER_INFO_CMD command;
        uint64_t before;
        uint64_t after;  // all ones: not checked
    };
    // Marks an answer that differs from run to run; the timestamp gets its own check further down.
    const uint64_t any = ~0ull;
    // The width of 768 and height of 480 are what a buffer reports before its first frame, not the
    // size the fixture gave the camera. The user pointer is 1 because Announce counts from 1. The
    // queued flag falls to 0 once the buffer is handed out.
    const CASE cases[] = {
        {BUFFER_INFO_SIZE, kFrameSize, kFrameSize}, {BUFFER_INFO_USER_PTR, 1, 1},
        {BUFFER_INFO_NEW_DATA, 0, 1},               {BUFFER_INFO_IS_QUEUED, 1, 0},
        {BUFFER_INFO_IS_ACQUIRING, 0, 0},           {BUFFER_INFO_IS_INCOMPLETE, 0, 0},
        {BUFFER_INFO_SIZE_FILLED, 0, kFrameSize},   {BUFFER_INFO_WIDTH, 768, kWidth},
        {BUFFER_INFO_HEIGHT, 480, kHeight},         {BUFFER_INFO_XOFFSET, 0, 0},
        {BUFFER_INFO_YOFFSET, 0, 0},                {BUFFER_INFO_XPADDING, 0, 0},
        {BUFFER_INFO_YPADDING, 0, 0},               {BUFFER_INFO_FRAMEID, 0, 0},
        {BUFFER_INFO_IMAGEPRESENT, 0, 1},           {BUFFER_INFO_IMAGEOFFSET, 0, 0},
        {BUFFER_INFO_PAYLOADTYPE, 0, 0},            {BUFFER_INFO_PIXELFORMAT, 0, PIXEL_MONO8},
        {BUFFER_INFO_PIXELFORMAT_NAMESPACE, 0, 0},  {BUFFER_INFO_DELIVERED_IMAGEHEIGHT, 0, kHeight},
        {BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, 0, 0}, {BUFFER_INFO_TIMESTAMP, 0, any},
    };
    // Answers have different widths, from a one-byte flag to eight bytes. Copying just the
    // returned size into a zeroed integer gives the plain number for each of them on a
    // little-endian machine.
    auto read = [&](BUFFER_INFO_CMD command) {
        uint8_t value[8] = {};
        size_t size = sizeof(value);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.DSGetBufferInfo(m_ds, b[0], command, &type, value, &size), GC_ERR_SUCCESS) << command;
        uint64_t result = 0;
        std::memcpy(&result, value, size);
        return result;
    };
    for (const CASE& c : cases) EXPECT_EQ(read(c.command), c.before) << c.command;
    // Binds the stream and the buffer, so the shared check needs to supply only the query. It runs
    // before and after the frame, because the record has to agree with the single answers in both
    // states.
    const ZvTest::BUFFER_QUERY exported = [&](auto... query) { return api.DSGetBufferInfo(m_ds, b[0], query...); };
    ZvTest::ExpectRecordAgreesWithSingleAnswers(exported);
    EVENT_HANDLE event = RegisterNewBuffer();
    // Taken before the start, so the frame's timestamp may not lie below it. The comparison works
    // because the timestamps count from the same origin as the steady clock.
    const auto started = std::chrono::steady_clock::now().time_since_epoch();
    ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
    ASSERT_EQ(Next(event), b[0]);
    for (const CASE& c : cases)
        if (c.after != any) { EXPECT_EQ(read(c.command), c.after) << c.command; }
    EXPECT_GE(read(BUFFER_INFO_TIMESTAMP),
              static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(started).count()))
        << "monotonic clock, nanoseconds";
    EXPECT_EQ(read(BUFFER_INFO_BASE), reinterpret_cast<uint64_t>(m_memory[0].data()));
    ZvTest::ExpectRecordAgreesWithSingleAnswers(exported);
    char text[32] = "";
    size_t size = sizeof(text);
    EXPECT_EQ(api.DSGetBufferInfo(m_ds, b[0], BUFFER_INFO_TLTYPE, nullptr, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "Custom");
    struct REFUSAL {
        int32_t command;
        const char* text;
    };
    // A command that is known but not served is named in the message, while the number 1000 gets
    // the general text. The error code is the same for all three.
    for (const REFUSAL& r : {REFUSAL{BUFFER_INFO_CHUNKLAYOUTID, "BUFFER_INFO_CHUNKLAYOUTID is not implemented!"},
                             REFUSAL{BUFFER_INFO_FILENAME, "BUFFER_INFO_FILENAME is not implemented!"},
                             REFUSAL{1000, "Error Inquire buffer info!"}}) {
        size = sizeof(text);
        EXPECT_EQ(api.DSGetBufferInfo(m_ds, b[0], r.command, nullptr, text, &size), GC_ERR_NOT_IMPLEMENTED);
        EXPECT_TRUE(Contains(LastText(), r.text)) << LastText();
    }
    size_t chunks = 0;
    EXPECT_EQ(api.DSGetBufferChunkData(m_ds, b[0], nullptr, &chunks), GC_ERR_NOT_IMPLEMENTED);
    BUFFER_HANDLE byIndex = nullptr;
    EXPECT_EQ(api.DSGetBufferID(m_ds, 0, &byIndex), GC_ERR_SUCCESS);
    EXPECT_EQ(byIndex, b[0]);
    // Indexes run over the announced buffers. One is announced, so 1 is already past the end, and
    // the message has to name that index and the method that refused it.
    EXPECT_EQ(api.DSGetBufferID(m_ds, 1, &byIndex), GC_ERR_INVALID_PARAMETER);
    EXPECT_TRUE(Contains(LastText(), "The buffer index 1 is invalid")) << LastText();
    EXPECT_TRUE(Contains(LastText(), "{GenICam::Client::CDataStream::GetBufferID:line[")) << LastText();
}

TEST_F(StreamTest, NewBufferEventSendsTheRecordAlongOnlyWhenAsked) {
    const auto b = Announce(2);
    EVENT_HANDLE event = RegisterNewBuffer();
    ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS);
    // The shared check sees the stream only through these two calls, one that waits for event data
    // and one that queries the buffer it was handed.
    const auto taken = ZvTest::ExpectRecordSentAlongOnlyWhenAsked(
        [&](void* data, size_t* size) { return api.EventGetData(event, data, size, kWaitMs); },
        [&](BUFFER_HANDLE buffer, auto... query) { return api.DSGetBufferInfo(m_ds, buffer, query...); });
    // Both buffers must come back once each and in the order in which they were queued.
    EXPECT_EQ(taken, b);
}

TEST_F(StreamTest, StreamInfoAndPortInformation) {
    Announce(2);
    struct CASE {
        STREAM_INFO_CMD command;
        INFO_DATATYPE type;
        uint64_t value;
    };
    // Expected values for two buffers that are announced and queued while no acquisition has been
    // started, so the frame counters are all still 0.
    const CASE cases[] = {
        {STREAM_INFO_NUM_DELIVERED, INFO_DATATYPE_UINT64, 0}, {STREAM_INFO_NUM_UNDERRUN, INFO_DATATYPE_UINT64, 0},
        {STREAM_INFO_NUM_ANNOUNCED, INFO_DATATYPE_SIZET, 2},  {STREAM_INFO_NUM_QUEUED, INFO_DATATYPE_SIZET, 2},
        {STREAM_INFO_NUM_AWAIT_DELIVERY, INFO_DATATYPE_SIZET, 0}, {STREAM_INFO_NUM_STARTED, INFO_DATATYPE_UINT64, 0},
        {STREAM_INFO_IS_GRABBING, INFO_DATATYPE_BOOL8, 0},    {STREAM_INFO_DEFINES_PAYLOADSIZE, INFO_DATATYPE_BOOL8, 0},
        {STREAM_INFO_BUF_ANNOUNCE_MIN, INFO_DATATYPE_SIZET, 1}, {STREAM_INFO_BUF_ALIGNMENT, INFO_DATATYPE_SIZET, 1},
    };
    for (const CASE& c : cases) {
        // Zeroed in full, so that a one-byte flag can be compared as a 64-bit number like the
        // wider answers.
        uint64_t value = 0;
        size_t size = sizeof(value);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.DSGetInfo(m_ds, c.command, &type, &value, &size), GC_ERR_SUCCESS) << c.command;
        EXPECT_EQ(type, c.type) << c.command;
        EXPECT_EQ(value, c.value) << c.command;
    }
    char text[64] = "";
    size_t size = sizeof(text);
    EXPECT_EQ(api.DSGetInfo(m_ds, STREAM_INFO_ID, nullptr, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "DataStream0");
    size = sizeof(text);
    EXPECT_EQ(api.DSGetInfo(m_ds, STREAM_INFO_TLTYPE, nullptr, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "Custom");
    for (const int32_t command : {int32_t{STREAM_INFO_PAYLOAD_SIZE}, int32_t{STREAM_INFO_NUM_CHUNKS_MAX}, 14}) {
        size = sizeof(text);
        EXPECT_EQ(api.DSGetInfo(m_ds, command, nullptr, text, &size), GC_ERR_NOT_IMPLEMENTED) << command;
    }
    // The port: its description at 0x400 under the exact length, in upper-case hexadecimal.
    const std::string url = URL(m_ds);
    EXPECT_EQ(url.rfind("Local:ZvUSBTL_DataStream_Version_1_0_0.xml;400;", 0), 0u) << url;
    // The part behind the last semicolon is the length in base 16, and the read below asks for
    // exactly that many bytes.
    const size_t length = std::stoul(url.substr(url.rfind(';') + 1), nullptr, 16);
    std::vector<char> description(length + 4);
    size = length;
    ASSERT_EQ(api.GCReadPort(m_ds, 0x400, description.data(), &size), GC_ERR_SUCCESS);
    // The search begins 32 bytes before the end. The closing tag takes 22 of them, so at most 10
    // bytes may follow it, and a length that is too short would cut the tag off.
    EXPECT_NE(std::string(description.data(), length).find("</RegisterDescription>", length - 32), std::string::npos);
    EXPECT_EQ(url.find_first_of("abcdef", url.rfind(';')), std::string::npos);
    size = sizeof(text);
    EXPECT_EQ(api.GCGetPortInfo(m_ds, PORT_INFO_MODULE, nullptr, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "TLDataStream");
    size = sizeof(text);
    EXPECT_EQ(api.GCGetPortInfo(m_ds, PORT_INFO_PORTNAME, nullptr, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "StreamPort");
    int32_t version = -1;
    size = sizeof(version);
    EXPECT_EQ(api.GCGetPortURLInfo(m_ds, 0, URL_INFO_FILE_VER_MAJOR, nullptr, &version, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(version, 1);
    // The port offers one URL, so index 1 is a bad parameter, whereas an unserved question about
    // URL 0 is not implemented.
    EXPECT_EQ(api.GCGetPortURLInfo(m_ds, 1, URL_INFO_FILE_VER_MAJOR, nullptr, &version, &size),
              GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(api.GCGetPortURLInfo(m_ds, 0, URL_INFO_FILE_SHA1_HASH, nullptr, text, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(ReadU32(m_ds, 0x200), 2u);
    EXPECT_EQ(WriteU32(m_ds, 0x044, 1), GC_ERR_SUCCESS) << "TLParamsLocked is the consumer's";
    // The error code is left open here. What counts is that the refused write has no effect: the
    // register reads 2 before and after it.
    EXPECT_NE(WriteU32(m_ds, 0x200, 7), GC_ERR_SUCCESS);
    EXPECT_EQ(ReadU32(m_ds, 0x200), 2u);
}

// Counters refresh on a read of a low word at most every 500 ms; a high word alone never
// refreshes. The test waits the period out instead of racing it.
TEST_F(StreamTest, StatisticsRefreshAtMostEveryHalfSecond) {
    const auto b = Announce(2);
    EVENT_HANDLE event = RegisterNewBuffer();
    ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, 2), GC_ERR_SUCCESS);
    EXPECT_EQ(ReadU32(m_ds, 0x210), 0u) << "a high word alone";
    const auto first = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadU64(0x20C), 0u);
    ASSERT_NE(Next(event), nullptr);
    ASSERT_NE(Next(event), nullptr);
    // The agreement of two early reads can be tested only if both frames came quickly. Stopping at
    // 400 ms leaves a margin before the period of 500 ms ends, and on a slow machine the check is
    // left out instead of failing.
    const bool withinPeriod = std::chrono::steady_clock::now() - first < std::chrono::milliseconds(400);
    if (withinPeriod) { EXPECT_EQ(ReadU64(0x20C), 0u) << "the second read within 500 ms agrees with the first"; }
    // 550 ms is past the refresh period, so the next read of a low word fetches fresh counters and
    // sees both frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(550));
    EXPECT_EQ(ReadU64(0x20C), 2u);
    EXPECT_EQ(ReadU64(0x214), 0u);
    EXPECT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

TEST_F(StreamTest, NewBufferEvent) {
    const auto b = Announce(1);
    EVENT_HANDLE event = RegisterNewBuffer();
    EVENT_HANDLE again = nullptr;
    EXPECT_EQ(api.GCRegisterEvent(m_ds, EVENT_NEW_BUFFER, &again), GC_ERR_RESOURCE_IN_USE);
    EXPECT_TRUE(Contains(LastText(), "{TLError:Event has been registered.}")) << LastText();
    // The stream offers the new-buffer event and not the error event, and the device and buffer
    // modules do not offer the new-buffer event, so all three calls are not implemented.
    EXPECT_EQ(api.GCRegisterEvent(m_ds, EVENT_ERROR, &again), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(api.GCRegisterEvent(m_device, EVENT_NEW_BUFFER, &again), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(api.GCRegisterEvent(b[0], EVENT_NEW_BUFFER, &again), GC_ERR_NOT_IMPLEMENTED);

    // Kill before a wait ends the next wait at once, and only that one.
    EXPECT_EQ(api.EventKill(event), GC_ERR_SUCCESS);
    void* data[2] = {};
    size_t size = sizeof(data);
    EXPECT_EQ(api.EventGetData(event, data, &size, kWaitMs), GC_ERR_ABORT);
    EXPECT_EQ(api.EventGetData(event, data, &size, 10), GC_ERR_TIMEOUT);

    // A size query or a short buffer takes nothing off the queue.
    ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_SUCCESS);
    // Waits until the filled buffer is in the output queue, so the calls below have something they
    // could wrongly take.
    ASSERT_TRUE(Eventually([&] { return Info<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY) == 1; }));
    size = 0;
    EXPECT_EQ(api.EventGetData(event, nullptr, &size, kWaitMs), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 16u);
    // The data is two pointers of eight bytes each. Room for one is refused, and the buffer must
    // still be waiting afterwards.
    size = 8;
    EXPECT_EQ(api.EventGetData(event, data, &size, kWaitMs), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(Info<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY), 1u);
    struct INFO {
        EVENT_INFO_CMD command;
        uint64_t value;
    };
    // The fired count is already 1 although nothing has been fetched, so it counts buffers
    // announced to the event and not those taken from it.
    for (const INFO& i : {INFO{EVENT_NUM_IN_QUEUE, 1}, INFO{EVENT_NUM_FIRED, 1}, INFO{EVENT_SIZE_MAX, 16},
                          INFO{EVENT_INFO_DATA_SIZE_MAX, 16}, INFO{EVENT_EVENT_TYPE, EVENT_NEW_BUFFER}}) {
        uint64_t value = 0;
        size = sizeof(value);
        EXPECT_EQ(api.EventGetInfo(event, i.command, nullptr, &value, &size), GC_ERR_SUCCESS) << i.command;
        EXPECT_EQ(value, i.value) << i.command;
    }
    size = sizeof(data);
    ASSERT_EQ(api.EventGetData(event, data, &size, kWaitMs), GC_ERR_SUCCESS);
    // Taking the delivered bytes apart through EventGetDataInfo has to give the same two pointers
    // as reading them directly.
    for (const auto& field : {std::make_pair(EVENT_DATA_ID, data[0]), std::make_pair(EVENT_DATA_VALUE, data[1])}) {
        void* value = nullptr;
        size_t valueSize = sizeof(value);
        EXPECT_EQ(api.EventGetDataInfo(event, data, sizeof(data), field.first, nullptr, &value, &valueSize),
                  GC_ERR_SUCCESS);
        EXPECT_EQ(value, field.second);
    }
    EXPECT_EQ(data[0], b[0]);
    EXPECT_EQ(data[1], reinterpret_cast<void*>(1));
    ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);

    // A null user pointer comes back as null.
    BUFFER_HANDLE plain = nullptr;
    ASSERT_EQ(api.DSAllocAndAnnounceBuffer(m_ds, kFrameSize, nullptr, &plain), GC_ERR_SUCCESS);
    ASSERT_EQ(api.DSQueueBuffer(m_ds, plain), GC_ERR_SUCCESS);
    // No frame is needed: the flush moves the empty buffer into the output queue, and the event
    // delivers it like a filled one.
    ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_INPUT_TO_OUTPUT), GC_ERR_SUCCESS);
    ASSERT_EQ(api.EventGetData(event, data, &size, kWaitMs), GC_ERR_SUCCESS);
    // Starts as something other than null, so a call that writes nothing would be noticed.
    void* user = reinterpret_cast<void*>(1);
    size_t userSize = sizeof(user);
    EXPECT_EQ(api.EventGetDataInfo(event, data, sizeof(data), EVENT_DATA_VALUE, nullptr, &user, &userSize),
              GC_ERR_SUCCESS);
    EXPECT_EQ(user, nullptr);
    // Eight bytes hold the buffer handle alone. The user pointer would lie beyond the given data,
    // so the call has to refuse.
    EXPECT_EQ(api.EventGetDataInfo(event, data, 8, EVENT_DATA_VALUE, nullptr, &user, &userSize),
              GC_ERR_INVALID_PARAMETER);

    // Unregistered, every call refuses the handle; registering again restarts the fired count.
    ASSERT_EQ(api.GCUnregisterEvent(m_ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    EXPECT_EQ(api.EventGetData(event, data, &size, 10), GC_ERR_INVALID_HANDLE);
    EXPECT_TRUE(Contains(LastText(), "{TLError:Event handle invalid.}")) << LastText();
    EXPECT_EQ(api.EventFlush(event), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(api.EventKill(event), GC_ERR_INVALID_HANDLE);
    // The handle has the same value as before, although the calls in between refused it as
    // invalid.
    EXPECT_EQ(RegisterNewBuffer(), event);
    uint64_t fired = 9;
    size = sizeof(fired);
    EXPECT_EQ(api.EventGetInfo(event, EVENT_NUM_FIRED, nullptr, &fired, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(fired, 0u);
    EXPECT_EQ(api.EventFlush(event), GC_ERR_SUCCESS);
}

TEST_F(StreamTest, UnregisterDuringAWaitEndsIt) {
    Announce(1);
    EVENT_HANDLE event = RegisterNewBuffer();
    std::atomic<GC_ERROR> result{GC_ERR_SUCCESS};
    std::thread waiter([&] {
        void* data[2] = {};
        size_t size = sizeof(data);
        // No acquisition is started, so only the unregistration can end this endless wait. If it
        // did not, the join below would hang.
        result = api.EventGetData(event, data, &size, GENTL_INFINITE);
    });
    // The wait ends whether it began before the unregistration (-1012) or after it (-1006).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(api.GCUnregisterEvent(m_ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_TRUE(result == GC_ERR_ABORT || result == GC_ERR_INVALID_HANDLE) << result;
}

// A consumer closes the stream, or its device, while another thread waits for a buffer and the
// acquisition runs: the wait ends, and nothing is freed under it.
TEST_F(StreamTest, CloseWhileAnotherThreadWaits) {
    for (const bool closeDevice : {false, true}) {
        // The buffers are announced but not queued, so no frame can end the wait and the close has
        // to do it.
        Announce(2, kFrameSize, false);
        EVENT_HANDLE event = RegisterNewBuffer();
        ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        std::atomic<bool> waiting{false};
        std::atomic<GC_ERROR> result{GC_ERR_SUCCESS};
        std::thread waiter([&] {
            void* data[2] = {};
            size_t size = sizeof(data);
            waiting = true;
            result = api.EventGetData(event, data, &size, GENTL_INFINITE);
        });
        while (!waiting) std::this_thread::yield();
        if (closeDevice) {
            EXPECT_EQ(api.DevClose(m_device), GC_ERR_SUCCESS);
        } else {
            EXPECT_EQ(api.DSClose(m_ds), GC_ERR_SUCCESS);
        }
        waiter.join();
        // Which error comes back is left open, because the close may overtake the start of the
        // wait.
        EXPECT_NE(result, GC_ERR_SUCCESS);
        // Closing the device takes its stream along, so the stream's handle is invalid after
        // either kind of close.
        EXPECT_EQ(api.DSGetInfo(m_ds, STREAM_INFO_ID, nullptr, nullptr, nullptr), GC_ERR_INVALID_HANDLE);
        // Only the first pass needs the stream again. The second one closes the device itself,
        // after which the camera must no longer be open.
        if (!closeDevice) { ASSERT_EQ(api.DevOpenDataStream(m_device, "DataStream0", &m_ds), GC_ERR_SUCCESS); }
    }
    EXPECT_FALSE(USB2IsOpen(m_camera));
}

TEST_F(StreamTest, BuffersOfAnotherStreamAndFailedAllocationsAreRefused) {
    AddCamera("U2SIM0002");
    DEV_HANDLE other = OpenDevice("ZvSimU2(U2SIM0002)");
    DS_HANDLE otherStream = nullptr;
    ASSERT_EQ(api.DevOpenDataStream(other, "DataStream0", &otherStream), GC_ERR_SUCCESS);
    BUFFER_HANDLE foreign = nullptr;
    // A valid handle, but of the other stream. The refusals below therefore show that a stream
    // checks whether a buffer belongs to it, not merely whether the handle exists.
    ASSERT_EQ(api.DSAllocAndAnnounceBuffer(otherStream, kFrameSize, nullptr, &foreign), GC_ERR_SUCCESS);
    struct CASE {
        const char* what;
        std::function<GC_ERROR()> call;
    };
    const CASE cases[] = {
        {"queue", [&] { return api.DSQueueBuffer(m_ds, foreign); }},
        {"revoke", [&] { return api.DSRevokeBuffer(m_ds, foreign, nullptr, nullptr); }},
        {"info",
         [&] {
             size_t s = 8;
             return api.DSGetBufferInfo(m_ds, foreign, BUFFER_INFO_SIZE, nullptr, nullptr, &s);
         }},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.call(), GC_ERR_INVALID_HANDLE) << c.what;
        EXPECT_TRUE(Contains(LastText(), "Invalid buffer handle.")) << c.what << ": " << LastText();
    }
    // Asks the owning stream whether the refused queue call had an effect after all. The flag
    // starts at 1, so a query that writes nothing fails the check too.
    EXPECT_FALSE([&] {
        bool8_t queued = 1;
        size_t s = sizeof(queued);
        api.DSGetBufferInfo(otherStream, foreign, BUFFER_INFO_IS_QUEUED, nullptr, &queued, &s);
        return queued != 0;
    }());

    if (kHugeAllocationFails) {
        BUFFER_HANDLE huge = nullptr;
        // Half of the address range cannot be allocated. The failure must leave the handle null
        // and the announced count at 0.
        EXPECT_EQ(api.DSAllocAndAnnounceBuffer(m_ds, SIZE_MAX / 2, nullptr, &huge), GC_ERR_ERROR);
        EXPECT_EQ(huge, nullptr);
        EXPECT_EQ(Info<size_t>(STREAM_INFO_NUM_ANNOUNCED), 0u) << "nothing is created";
    }
    // Starts as something other than null, so the null checked below must have been written by the
    // call.
    void* base = reinterpret_cast<void*>(1);
    ASSERT_EQ(api.DSRevokeBuffer(otherStream, foreign, &base, nullptr), GC_ERR_SUCCESS);
    EXPECT_EQ(base, nullptr) << "memory of its own is freed and given out as null";
}

// A consumer thread takes and requeues buffers while the test faults the camera (incomplete and
// slow frames, withheld frames), flushes, stops and starts, and revokes and re-announces buffers.
// Whenever the stream is stopped, every announced buffer is accounted for: in the input pool,
// in the output queue, or held by the consumer; none is lost between them.
TEST_F(StreamTest, SoakWithRandomFaultsAccountsForEveryBuffer) {
    constexpr size_t kBuffers = 6;
    auto buffers = Announce(kBuffers);
    EVENT_HANDLE event = RegisterNewBuffer();
    std::atomic<bool> consuming{true};
    std::atomic<uint64_t> received{0};
    // Held by the test while it checks a stopped stream, so that the consumer does not queue then.
    std::mutex queueing;
    std::thread consumer([&] {
        while (consuming) {
            // The short wait lets the loop notice within about 20 ms that it should end.
            BUFFER_HANDLE buffer = Next(event, 20);
            if (buffer == nullptr) continue;
            ++received;
            // Only the queuing is guarded. Taking a buffer puts nothing into a queue, so it may go
            // on while the test checks a stopped stream.
            std::lock_guard<std::mutex> guard(queueing);
            // A refusal here is a flush that queued it first; the buffer stays announced.
            api.DSQueueBuffer(m_ds, buffer);
        }
    });
    // The fixed seed repeats the same choices in each run, although the timing of the threads
    // still varies.
    std::mt19937 random(20261217);
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
        switch (random() % 4) {
            case 0: m_camera->MarkIncompleteFrames(WN_ERR_INCOMPLETE_FRAME, 3); break;
            case 1: m_camera->SetFrameDelay(random() % 5); break;
            case 2: m_camera->WithholdFrames(true); break;
            default: EXPECT_EQ(api.DSFlushQueue(m_ds, static_cast<ACQ_QUEUE_TYPE>(random() % 5)), GC_ERR_SUCCESS);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 15));
        // Withholding and delay last until they are lifted, so both are reset for the next round.
        // The incomplete mark runs out by itself after three frames.
        m_camera->WithholdFrames(false);
        m_camera->SetFrameDelay(0);
        // Held from before the stop until the end of the round. A buffer queued by the consumer in
        // between would upset the zero counts or make the revocation fail as in use.
        std::lock_guard<std::mutex> guard(queueing);
        ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        // Stopped: nothing is being filled, the queues are discarded, so no buffer may be queued.
        EXPECT_EQ(Info<size_t>(STREAM_INFO_NUM_QUEUED), 0u);
        EXPECT_EQ(Info<size_t>(STREAM_INFO_NUM_AWAIT_DELIVERY), 0u);
        size_t acquiring = 0;
        size_t queued = 0;
        // The flags of the single buffers are summed as a second view beside the stream's own
        // counts, and both have to show that nothing is queued or being filled.
        for (BUFFER_HANDLE buffer : buffers) {
            acquiring += BufferInfo<bool8_t>(buffer, BUFFER_INFO_IS_ACQUIRING);
            queued += BufferInfo<bool8_t>(buffer, BUFFER_INFO_IS_QUEUED);
        }
        EXPECT_EQ(acquiring, 0u) << "round " << round;
        EXPECT_EQ(queued, 0u) << "round " << round;
        EXPECT_EQ(Info<size_t>(STREAM_INFO_NUM_ANNOUNCED), buffers.size());
        // In about a third of the rounds one buffer is replaced, which is possible only while the
        // stream is stopped. The new one stays unqueued until the flush below, and the number of
        // buffers remains 6.
        if (random() % 3 == 0) {
            const size_t index = random() % buffers.size();
            ASSERT_EQ(api.DSRevokeBuffer(m_ds, buffers[index], nullptr, nullptr), GC_ERR_SUCCESS) << LastText();
            buffers.erase(buffers.begin() + static_cast<std::ptrdiff_t>(index));
            buffers.push_back(Announce(1, kFrameSize, false)[0]);
        }
        // The stop has emptied the queues, so this refills the pool for the next round. It also
        // takes in a buffer that the consumer has fetched but not yet queued, which is why its
        // queue call can be refused.
        ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    }
    consuming = false;
    consumer.join();
    EXPECT_GT(received.load(), 0u);
    // No acquisition follows the last flush, so all six buffers have to be in the input pool.
    EXPECT_EQ(Info<size_t>(STREAM_INFO_NUM_QUEUED), buffers.size()) << "every buffer comes back";
}

// A slow camera: a stop while the thread waits inside a frame call waits for that call instead of
// killing the thread; the buffer it filled is discarded with the rest and acquisition restarts.
TEST_F(StreamTest, StopDuringASlowFrameWaitsForTheThread) {
    const auto b = Announce(1);
    EVENT_HANDLE event = RegisterNewBuffer();
    // 300 ms a frame leaves enough time to see the buffer being filled and to stop in the middle
    // of the frame call.
    m_camera->SetFrameDelay(300);
    ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    ASSERT_TRUE(Eventually([&] { return BufferInfo<bool8_t>(b[0], BUFFER_INFO_IS_ACQUIRING) != 0; }));
    EXPECT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
    // Read once and without polling, because the stop may return only after the thread has ended.
    EXPECT_EQ(ReadU32(m_ds, 0x254), 0u) << "the thread has ended";
    EXPECT_FALSE(BufferInfo<bool8_t>(b[0], BUFFER_INFO_IS_ACQUIRING));
    EXPECT_FALSE(BufferInfo<bool8_t>(b[0], BUFFER_INFO_IS_QUEUED));
    m_camera->SetFrameDelay(0);
    // The stop took the buffer off the queue, so it has to be queued again before the restart.
    ASSERT_EQ(api.DSQueueBuffer(m_ds, b[0]), GC_ERR_SUCCESS);
    ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    EXPECT_EQ(Next(event), b[0]);
    EXPECT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
}

// Two threads register the new-buffer event at once, again and again: exactly one wins each time.
TEST_F(StreamTest, ConcurrentRegistrationsLetExactlyOneWin) {
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> wins{0};
        std::atomic<int> refused{0};
        // Wins and refusals are counted apart, so a loser that fails with some other error is
        // noticed as well.
        auto registerOnce = [&] {
            EVENT_HANDLE event = nullptr;
            const GC_ERROR result = api.GCRegisterEvent(m_ds, EVENT_NEW_BUFFER, &event);
            if (result == GC_ERR_SUCCESS) ++wins;
            if (result == GC_ERR_RESOURCE_IN_USE) ++refused;
        };
        std::thread first(registerOnce);
        std::thread second(registerOnce);
        first.join();
        second.join();
        ASSERT_EQ(wins.load(), 1) << "round " << round;
        ASSERT_EQ(refused.load(), 1) << "round " << round;
        // Frees the single place for the event, without which both threads would be refused in the
        // next round.
        ASSERT_EQ(api.GCUnregisterEvent(m_ds, EVENT_NEW_BUFFER), GC_ERR_SUCCESS);
    }
}

// A buffer answers only whether its port is implemented; unlike the other producers' buffers it
// takes a missing URL count or information size as a bad parameter, naming its own class.
TEST_F(StreamTest, BufferPortRefusesMissingCountAndSize) {
    const BUFFER_HANDLE buffer = Announce(1, kFrameSize, false).front();
    bool8_t flag = 0;
    size_t size = sizeof(flag);
    const struct {
        const char* call;
        std::function<GC_ERROR()> run;
        GC_ERROR expected;
        const char* where;
    } cases[] = {
        {"URL count", [&] { return api.GCGetNumPortURLs(buffer, nullptr); }, GC_ERR_INVALID_PARAMETER,
         "{GenICam::Client::CBufferInfo::GetNumPortURLs:line["},
        {"port info size", [&] { return api.GCGetPortInfo(buffer, PORT_INFO_ID, nullptr, &flag, nullptr); },
         GC_ERR_INVALID_PARAMETER, "{GenICam::Client::CBufferInfo::GetPortInfo:line["},
        {"read", [&] { return api.GCReadPort(buffer, 0, &flag, &(size = 1)); }, GC_ERR_NOT_IMPLEMENTED,
         "{GenICam::Client::CBufferInfo::ReadData:line["},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(), c.expected) << c.call;
        EXPECT_TRUE(Contains(LastText(), c.where)) << c.call << ": " << LastText();
    }
    // With a size the same port question is answered. The flag asks whether the port is not
    // implemented, so 1 means that the buffer has none.
    size = sizeof(flag);
    EXPECT_EQ(api.GCGetPortInfo(buffer, PORT_INFO_ACCESS_NI, nullptr, &flag, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(flag, 1);
}
