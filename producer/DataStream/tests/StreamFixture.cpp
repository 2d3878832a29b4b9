/*
 * Builds the state the stream tests start from: a simulated camera is opened, given its image
 * size, and its data stream is opened with the new-buffer event registered on it. Tests announce
 * and queue buffers, start the stream and then the camera, and take filled buffers through the
 * event. The helpers share the stream handle, the event handle and two parallel lists, the memory
 * and its buffer handles. The tally helpers compare what a test received with the stream's own
 * counters.
 */
#include "StreamFixture.h"

#include <cstring>

#include "sim/SimCameraRegisters.h"

void StreamTest::SetUp() {
    CameraTest::SetUp();
    // Announce() passes the address of each inner vector as private pointer. Past 64 announcements
    // the outer vector would reallocate and leave those pointers dangling.
    m_memory.reserve(64);  // the private pointers point into it
    AddCameras(1);
    ASSERT_NO_FATAL_FAILURE(OpenFirstCamera());
    ASSERT_EQ(WriteCamera(ZvSim::Reg::WIDTH, kWidth), GC_ERR_SUCCESS);
    ASSERT_EQ(WriteCamera(ZvSim::Reg::HEIGHT, kHeight), GC_ERR_SUCCESS);
    ASSERT_EQ(api.DevOpenDataStream(m_dev, "DataStream0", &m_ds), GC_ERR_SUCCESS);
    ASSERT_EQ(api.GCRegisterEvent(m_ds, EVENT_NEW_BUFFER, &m_event), GC_ERR_SUCCESS);
}

void StreamTest::TearDown() {
    // A test that closes the stream itself must set m_ds to null, or it would be closed twice.
    if (m_ds != nullptr) {
        EXPECT_EQ(api.DSClose(m_ds), GC_ERR_SUCCESS);
    }
    CameraTest::TearDown();
}

GC_ERROR StreamTest::WriteCamera(uint32_t featureOffset, uint32_t value) {
    size_t size = sizeof(value);
    return api.GCWritePort(m_port, ZvSim::CSimCamera::FEATURE_BASE + featureOffset, &value, &size);
}

void StreamTest::StartCamera() { ASSERT_EQ(WriteCamera(ZvSim::Reg::ACQUISITION_START, 1), GC_ERR_SUCCESS); }

// Returns the handles of all buffers announced so far, not just the new ones. Index i names the
// same buffer in m_memory and m_buffers.
std::vector<BUFFER_HANDLE> StreamTest::Announce(size_t count, size_t size) {
    for (size_t i = 0; i < count; ++i) {
        m_memory.emplace_back(size);
        BUFFER_HANDLE buffer = nullptr;
        EXPECT_EQ(api.DSAnnounceBuffer(m_ds, m_memory.back().data(), size, &m_memory.back(), &buffer),
                  GC_ERR_SUCCESS);
        m_buffers.push_back(buffer);
    }
    return m_buffers;
}

void StreamTest::QueueAll() { ASSERT_EQ(api.DSFlushQueue(m_ds, ACQ_QUEUE_ALL_TO_INPUT), GC_ERR_SUCCESS); }

BUFFER_HANDLE StreamTest::Next(uint64_t timeoutMs) {
    void* data[2] = {};
    size_t size = sizeof(data);
    // Any failure gives null, an aborted wait as well as a time-out. A time-out of 0 only polls,
    // which is how callers drain the output queue.
    if (api.EventGetData(m_event, data, &size, timeoutMs) != GC_ERR_SUCCESS) return nullptr;
    return data[0];
}

uint64_t StreamTest::StreamInfo64(STREAM_INFO_CMD command) {
    uint64_t value = 0;
    size_t size = sizeof(value);
    EXPECT_EQ(api.DSGetInfo(m_ds, command, nullptr, &value, &size), GC_ERR_SUCCESS);
    return value;
}

bool StreamTest::Bool(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command) {
    bool8_t value = 0;
    size_t size = sizeof(value);
    EXPECT_EQ(api.DSGetBufferInfo(m_ds, buffer, command, nullptr, &value, &size), GC_ERR_SUCCESS);
    return value != 0;
}

uint64_t StreamTest::BufferValue(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command, GC_ERROR* result) {
    uint64_t value = 0;
    size_t size = sizeof(value);
    const GC_ERROR status = api.DSGetBufferInfo(m_ds, buffer, command, nullptr, &value, &size);
    if (result != nullptr)
        *result = status;
    else
        EXPECT_EQ(status, GC_ERR_SUCCESS) << command;
    return value;
}

uint32_t StreamTest::FrameCounter(BUFFER_HANDLE buffer) {
    void* base = nullptr;
    size_t size = sizeof(base);
    EXPECT_EQ(api.DSGetBufferInfo(m_ds, buffer, BUFFER_INFO_BASE, nullptr, &base, &size), GC_ERR_SUCCESS);
    uint32_t counter = 0;
    std::memcpy(&counter, base, sizeof(counter));
    return counter;
}

uint64_t StreamTest::StreamRegister64(uint64_t address) {
    uint64_t value = 0;
    size_t size = sizeof(value);
    EXPECT_EQ(api.GCReadPort(m_ds, address, &value, &size), GC_ERR_SUCCESS);
    return value;
}

void StreamTest::ExpectAccountedFor(size_t held) {
    EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_QUEUED) + StreamInfo64(STREAM_INFO_NUM_AWAIT_DELIVERY) + held,
              m_buffers.size());
}

void StreamTest::Tally(BUFFER_HANDLE buffer, FRAME_TALLY& tally) {
    (Bool(buffer, BUFFER_INFO_IS_INCOMPLETE) ? tally.incomplete : tally.complete) += 1;
    GC_ERROR status = GC_ERR_SUCCESS;
    const uint64_t block = BufferValue(buffer, BUFFER_INFO_FRAMEID, &status);
    if (status != GC_ERR_SUCCESS) return;
    // lastBlock starts at 0, so the first block ID must be at least 1.
    EXPECT_GT(block, tally.lastBlock) << "block IDs go up";
    if (tally.valid == 0) tally.firstBlock = block;
    ++tally.valid;
    tally.lastBlock = block;
}

void StreamTest::ExpectFramesAccountedFor(const FRAME_TALLY& tally) {
    // Both ends count: first 5 and last 9 span 5 blocks, so 4 valid buffers require 1 underrun.
    // Without a valid buffer no underrun is accepted.
    const uint64_t span = tally.valid == 0 ? 0 : tally.lastBlock - tally.firstBlock + 1;
    EXPECT_EQ(StreamInfo64(STREAM_INFO_NUM_UNDERRUN) + tally.valid, span);
    EXPECT_EQ(StreamRegister64(0x0218), StreamInfo64(STREAM_INFO_NUM_UNDERRUN));
    EXPECT_EQ(StreamRegister64(0x0220), tally.incomplete);
}

GC_ERROR StreamTest::WriteCameraRate(double framesPerSecond) {
    const GC_ERROR enable = WriteCamera(ZvSim::Reg::ACQUISITION_FRAME_RATE_ENABLE, 1);
    // The rate is not written when enabling it failed. It is a double, which the 32-bit
    // WriteCamera() cannot carry.
    if (enable != GC_ERR_SUCCESS) return enable;
    size_t size = sizeof(framesPerSecond);
    return api.GCWritePort(m_port, ZvSim::CSimCamera::FEATURE_BASE + ZvSim::Reg::ACQUISITION_FRAME_RATE,
                           &framesPerSecond, &size);
}
