// The data stream through the built .cti over simulated USB2 cameras: buffers and their flags,
// acquisition, the new-buffer event, the stream port and its statistics, and the ways a
// consumer's threads meet a stream (a close while another thread waits, faults while it runs).
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "USB2Fixture.h"
#include "rkusbbase/RkUSBBase.h"
#include "sim/SimCameraRegisters.h"

using namespace ZvSim;

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 64;
constexpr size_t kFrameSize = kWidth * kHeight;  // Mono8
constexpr uint64_t kWaitMs = 5000;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void WriteCamera(CUSB2SimCamera& camera, uint32_t address, uint32_t value) {
    ASSERT_EQ(camera.Camera().WriteRegisters(camera.Camera().FeatureBase() + address, &value, sizeof(value)), 0);
}

}  // namespace

class StreamTest : public USB2Test {
protected:
    void SetUp() override {
        USB2Test::SetUp();
        m_camera = AddCamera("U2SIM0001");
        WriteCamera(*m_camera, Reg::WIDTH, kWidth);
        WriteCamera(*m_camera, Reg::HEIGHT, kHeight);
        WriteCamera(*m_camera, Reg::ACQUISITION_FRAME_RATE_ENABLE, 0);
        WriteCamera(*m_camera, Reg::ACQUISITION_START, 1);
        OpenInterface();
        m_device = OpenDevice();
        ASSERT_EQ(api.DevOpenDataStream(m_device, "DataStream0", &m_ds), GC_ERR_SUCCESS) << LastText();
    }

    // Announces count buffers of the given size from m_memory and queues them.
    std::vector<BUFFER_HANDLE> Announce(size_t count, size_t size = kFrameSize, bool queue = true) {
        std::vector<BUFFER_HANDLE> buffers;
        for (size_t i = 0; i < count; ++i) {
            m_memory.emplace_back(size);
            BUFFER_HANDLE buffer = nullptr;
            EXPECT_EQ(api.DSAnnounceBuffer(m_ds, m_memory.back().data(), size, reinterpret_cast<void*>(i + 1), &buffer),
                      GC_ERR_SUCCESS);
            if (queue) EXPECT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
            buffers.push_back(buffer);
        }
        return buffers;
    }

    EVENT_HANDLE RegisterNewBuffer() {
        EVENT_HANDLE event = nullptr;
        EXPECT_EQ(api.GCRegisterEvent(m_ds, EVENT_NEW_BUFFER, &event), GC_ERR_SUCCESS) << LastText();
        return event;
    }

    // The next filled buffer, or null when none came in time.
    BUFFER_HANDLE Next(EVENT_HANDLE event, uint64_t timeoutMs = kWaitMs) {
        void* data[2] = {nullptr, nullptr};
        size_t size = sizeof(data);
        if (api.EventGetData(event, data, &size, timeoutMs) != GC_ERR_SUCCESS) return nullptr;
        return data[0];
    }

    template <typename T>
    T BufferInfo(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
        T value{};
        size_t size = sizeof(value);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.DSGetBufferInfo(m_ds, buffer, command, &type, &value, &size), GC_ERR_SUCCESS) << command;
        return value;
    }

    template <typename T>
    T Info(STREAM_INFO_CMD command) {
        T value{};
        size_t size = sizeof(value);
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        EXPECT_EQ(api.DSGetInfo(m_ds, command, &type, &value, &size), GC_ERR_SUCCESS) << command;
        return value;
    }

    uint64_t ReadU64(uint64_t address) {
        uint64_t value = 0;
        size_t size = sizeof(value);
        EXPECT_EQ(api.GCReadPort(m_ds, address, &value, &size), GC_ERR_SUCCESS) << LastText();
        return value;
    }

    // Polls a condition the acquisition thread brings about; false when it never does.
    template <typename F>
    static bool Eventually(F condition) {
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
    std::vector<std::vector<uint8_t>> m_memory;
};

TEST_F(StreamTest, OpenRefusesASecondStreamAndUnknownIDsButListsTheIDWhileOpen) {
    DS_HANDLE second = nullptr;
    EXPECT_EQ(api.DevOpenDataStream(m_device, "DataStream0", &second), GC_ERR_RESOURCE_IN_USE);
    EXPECT_TRUE(Contains(LastText(), "{TLError:DateStream already open}")) << LastText();
    EXPECT_EQ(api.DevOpenDataStream(m_device, "DataStream1", &second), GC_ERR_INVALID_ID);
    char id[64] = "";
    size_t size = sizeof(id);
    EXPECT_EQ(api.DevGetDataStreamID(m_device, 0, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "DataStream0");
    EXPECT_EQ(api.DSClose(m_ds), GC_ERR_SUCCESS);
    EXPECT_EQ(api.DevOpenDataStream(m_device, "DataStream0", &m_ds), GC_ERR_SUCCESS) << "closing frees the place";
}

TEST_F(StreamTest, StartAndStopRefusals) {
    EXPECT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_INVALID_BUFFER);
    EXPECT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_RESOURCE_IN_USE);
    Announce(2);
    struct CASE {
        uint32_t flags;
        uint64_t count;
        GC_ERROR expected;
    };
    for (const CASE& c : {CASE{ACQ_START_FLAGS_DEFAULT, 0, GC_ERR_INVALID_PARAMETER}, CASE{7, 1, GC_ERR_NOT_IMPLEMENTED}})
        EXPECT_EQ(api.DSStartAcquisition(m_ds, c.flags, c.count), c.expected) << c.flags << " " << c.count;
    ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    EXPECT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_RESOURCE_IN_USE);
    BUFFER_HANDLE late = nullptr;
    uint8_t memory[16];
    EXPECT_EQ(api.DSAnnounceBuffer(m_ds, memory, sizeof(memory), nullptr, &late), GC_ERR_ERROR);
    EXPECT_EQ(api.DSStopAcquisition(m_ds, 2), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_TRUE(Info<bool8_t>(STREAM_INFO_IS_GRABBING));
    EXPECT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_KILL), GC_ERR_SUCCESS);
    EXPECT_FALSE(Info<bool8_t>(STREAM_INFO_IS_GRABBING));
}

// Three frames exactly; the thread then ends (0x254 reads 0) while the stream still counts as
// grabbing; frame IDs go on across stop and start and each frame carries the camera's pattern.
TEST_F(StreamTest, ExactCountsAndFrameIDsAcrossStopAndStart) {
    const auto buffers = Announce(4);
    EVENT_HANDLE event = RegisterNewBuffer();
    uint64_t expectedID = 0;
    uint32_t lastCounter = 0;
    for (const uint64_t count : {3u, 2u}) {
        ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, count), GC_ERR_SUCCESS);
        for (uint64_t i = 0; i < count; ++i) {
            BUFFER_HANDLE buffer = Next(event);
            ASSERT_NE(buffer, nullptr) << LastText();
            EXPECT_EQ(BufferInfo<uint64_t>(buffer, BUFFER_INFO_FRAMEID), expectedID++);
            uint32_t counter = 0;
            std::memcpy(&counter, BufferInfo<void*>(buffer, BUFFER_INFO_BASE), sizeof(counter));
            EXPECT_GT(counter, lastCounter) << "the camera's frame counter rises";
            lastCounter = counter;
            EXPECT_EQ(api.DSQueueBuffer(m_ds, buffer), GC_ERR_SUCCESS);
        }
        EXPECT_TRUE(Eventually([&] { return ReadU32(m_ds, 0x254) == 0; }));
        EXPECT_TRUE(Info<bool8_t>(STREAM_INFO_IS_GRABBING));
        EXPECT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, 1), GC_ERR_RESOURCE_IN_USE);
        EXPECT_EQ(Next(event, 200), nullptr) << "no frame past the count";
        EXPECT_EQ(Info<uint64_t>(STREAM_INFO_NUM_DELIVERED), count);
        ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(buffers.size(), Info<size_t>(STREAM_INFO_NUM_QUEUED));
}

TEST_F(StreamTest, UnqueuedBuffersRaiseTheLostCountUntilOneIsQueued) {
    const auto buffers = Announce(1, kFrameSize, false);
    EVENT_HANDLE event = RegisterNewBuffer();
    ASSERT_EQ(api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_SUCCESS);
    EXPECT_TRUE(Eventually([&] { return Info<uint64_t>(STREAM_INFO_NUM_UNDERRUN) >= 1; }));
    EXPECT_EQ(Info<uint64_t>(STREAM_INFO_NUM_DELIVERED), 0u);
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
        EXPECT_EQ(BufferInfo<size_t>(buffer, BUFFER_INFO_SIZE_FILLED), std::min(c.bufferSize, kFrameSize)) << c.what;
        EXPECT_TRUE(BufferInfo<bool8_t>(buffer, BUFFER_INFO_IMAGEPRESENT)) << c.what;
        for (size_t i = c.bufferSize; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xA5) << c.what << " byte " << i;
        if (c.incomplete) ++incompleteCount;
        ASSERT_EQ(api.DSStopAcquisition(m_ds, ACQ_STOP_FLAGS_DEFAULT), GC_ERR_SUCCESS);
        ASSERT_EQ(api.DSRevokeBuffer(m_ds, buffer, nullptr, nullptr), GC_ERR_SUCCESS);
    }
    EXPECT_EQ(ReadU64(0x21C), incompleteCount);
}
