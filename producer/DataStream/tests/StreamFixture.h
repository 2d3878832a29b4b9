// One simulated camera opened through the .cti with its data stream open, a small image, and
// helpers for buffers and the new-buffer event.
#pragma once

#include <cstdint>
#include <vector>

#include "CameraFixture.h"

class StreamTest : public CameraTest {
protected:
    static constexpr uint32_t kWidth = 256;
    static constexpr uint32_t kHeight = 64;
    static constexpr uint64_t kPayload = uint64_t{kWidth} * kHeight;

    void SetUp() override;
    void TearDown() override;

    GC_ERROR WriteCamera(uint32_t featureOffset, uint32_t value);
    void StartCamera();
    // Announces count buffers of the given size from memory the test owns.
    std::vector<BUFFER_HANDLE> Announce(size_t count, size_t size = kPayload);
    void QueueAll();
    GC_ERROR Start(uint64_t count = GENTL_INFINITE) {
        return api.DSStartAcquisition(m_ds, ACQ_START_FLAGS_DEFAULT, count);
    }
    // The next filled buffer, or null when none came within the time-out.
    BUFFER_HANDLE Next(uint64_t timeoutMs = 2000);
    uint64_t StreamInfo64(STREAM_INFO_CMD command);
    bool Bool(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command);
    uint64_t BufferValue(BUFFER_HANDLE buffer, BUFFER_INFO_CMD command, GC_ERROR* result = nullptr);
    uint32_t FrameCounter(BUFFER_HANDLE buffer);
    uint64_t StreamRegister64(uint64_t address);
    // Every announced buffer stands in the input pool, the output queue, or the consumer's hands.
    void ExpectAccountedFor(size_t held);

    // What the delivered buffers of one acquisition showed.
    struct FRAME_TALLY {
        uint64_t complete = 0;
        uint64_t incomplete = 0;
        uint64_t valid = 0;       // with a block ID: a whole leader came
        uint64_t firstBlock = 0;  // of the first of them
        uint64_t lastBlock = 0;   // of the last of them
    };
    void Tally(BUFFER_HANDLE buffer, FRAME_TALLY& tally);
    // The camera counts its frames without gaps, across stops, so every block ID from the first
    // delivered to the last delivered one was either delivered or counted lost, and the
    // incomplete counter agrees.
    void ExpectFramesAccountedFor(const FRAME_TALLY& tally);
    GC_ERROR WriteCameraRate(double framesPerSecond);

    DS_HANDLE m_ds = nullptr;
    EVENT_HANDLE m_event = nullptr;
    std::vector<std::vector<uint8_t>> m_memory;
    std::vector<BUFFER_HANDLE> m_buffers;
};
