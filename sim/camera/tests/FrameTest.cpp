/*
 * Streams frames from a simulated camera and checks their bytes, their timing and the events that
 * go with them. A test sets registers, starts the acquisition and pulls frames one at a time with
 * NextFrame, which fills the caller's buffer and describes the frame in a FRAME_INFO. The first
 * four bytes of an image hold the frame's block id instead of pixels, so pixel comparisons skip
 * them. Settings that change the payload are written before the start, and the tests that change
 * them again stop the acquisition first. Threads appear where a wait must be ended, or settings
 * changed, from outside.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "CameraAccess.h"

using namespace ZvSim;
using namespace ZvSimTest;

namespace {

constexpr uint32_t WAIT_MS = 2000;

// The top byte is cast before its shift because a value of 0x80 or more would not fit a signed int
// there; the lower bytes do fit.
uint32_t LoadLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint32_t LoadBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint64_t LoadLe64(const uint8_t* p) { return LoadLe32(p) | uint64_t(LoadLe32(p + 4)) << 32; }

// Offset is where the data starts in the block, and Length leaves out the 8-byte tag behind it.
struct CHUNK {
    uint32_t Id;
    size_t Offset;
    uint32_t Length;
};

// Walks the tags backwards from the end, as the producers do; fails unless the walk
// ends exactly at the start of the block.
std::vector<CHUNK> WalkChunks(const std::vector<uint8_t>& block, bool bigEndian) {
    std::vector<CHUNK> chunks;
    size_t end = block.size();
    while (end >= 8) {
        const uint8_t* tag = block.data() + end - 8;
        const uint32_t id = bigEndian ? LoadBe32(tag) : LoadLe32(tag);
        const uint32_t length = bigEndian ? LoadBe32(tag + 4) : LoadLe32(tag + 4);
        EXPECT_EQ(0u, length % 4);
        // Checked before the subtraction, since an unsigned end would wrap round to a huge value
        // and the walk would read outside the block.
        if (length + 8 > end) {
            ADD_FAILURE() << "chunk " << id << " reaches before the block";
            return {};
        }
        end -= length + 8;
        // The walk meets the last chunk first, so inserting at the front leaves the list in block
        // order with the image at index 0.
        chunks.insert(chunks.begin(), CHUNK{id, end, length});
    }
    // One to seven bytes left over are too few for a tag and mean that the lengths do not add up.
    EXPECT_EQ(0u, end);
    return chunks;
}

class FrameTest : public ::testing::Test {
protected:
    CSimCamera camera{SmallSensor()};
    std::vector<uint8_t> block;
    FRAME_INFO info;

    // A failed ASSERT here returns from this helper only; the test goes on, and its next frame
    // check has to catch the failure.
    void Start() { ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::ACQUISITION_START)); }

    // The size is asked for anew each time, as a test may have changed the format or the chunks.
    // The 0xCC fill keeps bytes of an earlier frame from passing for new ones. Afterwards the
    // block has just the bytes delivered, so it is empty when no frame came in time.
    size_t Next(uint32_t timeoutMs = WAIT_MS) {
        block.assign(camera.PayloadSize(), 0xCC);
        const size_t n = camera.NextFrame(block.data(), block.size(), info, timeoutMs);
        block.resize(n);
        return n;
    }
};

TEST_F(FrameTest, EveryFrameCarriesItsCounterAndBlockId) {
    Start();
    for (uint32_t expected = 1; expected <= 5; ++expected) {
        ASSERT_EQ(camera.PayloadSize(), Next());
        EXPECT_EQ(expected, info.BlockId);
        // The counter in the pixels must agree with the block id reported beside them.
        EXPECT_EQ(expected, LoadLe32(block.data()));
    }
    // A reset starts the count again.
    camera.Reset();
    Start();
    ASSERT_NE(0u, Next());
    EXPECT_EQ(1u, LoadLe32(block.data()));
}

TEST_F(FrameTest, EveryPixelFormatFillsItsSizeWithinItsDepth) {
    struct CASE {
        uint32_t Format;
        uint32_t BytesPerPixel;
        uint32_t MaxValue;
    };
    const CASE cases[] = {
        {PIXEL_MONO8, 1, 255},       {PIXEL_MONO10, 2, 1023},     {PIXEL_MONO12, 2, 4095},
        {PIXEL_BAYER_RG8, 1, 255},   {PIXEL_BAYER_RG10, 2, 1023}, {PIXEL_BAYER_RG12, 2, 4095},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Format);
        ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::PIXEL_FORMAT, c.Format));
        Start();
        // For a 12-bit format this is 128 * 96 * 2 = 24576 bytes.
        ASSERT_EQ(128u * 96 * c.BytesPerPixel, Next());
        EXPECT_EQ(c.Format, info.PixelFormat);
        EXPECT_EQ(uint16_t(PAYLOAD_IMAGE), info.PayloadType);
        EXPECT_EQ(block.size(), info.ValidPayloadSize);
        // The scan starts at byte 4 because the counter there could exceed the format's depth.
        // Two-byte pixels are put together low byte first.
        uint32_t highest = 0;
        for (size_t i = 4; i < block.size(); i += c.BytesPerPixel)
            highest = std::max<uint32_t>(highest, c.BytesPerPixel == 1 ? block[i] : block[i] | block[i + 1] << 8);
        EXPECT_LE(highest, c.MaxValue);
        // For Mono10 the highest value must be above 511, so 8-bit levels stored unscaled in two
        // bytes, at most 255, would fail.
        EXPECT_GT(highest, c.MaxValue / 2);  // the format's whole depth is used
        ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::ACQUISITION_STOP));
    }
}

TEST_F(FrameTest, TheSceneMovesAndTheRampsStandStill) {
    Start();
    Next();
    // The counter differs in every frame, so comparing it too would make even a still image look
    // as if it moved.
    const std::vector<uint8_t> first(block.begin() + 4, block.end());
    Next();
    EXPECT_NE(first, std::vector<uint8_t>(block.begin() + 4, block.end()));

    // Written while streaming: the very next frame must already show the new pattern.
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::TEST_PATTERN, 1));
    Next();
    const std::vector<uint8_t> ramp(block.begin() + 4, block.end());
    Next();
    EXPECT_EQ(ramp, std::vector<uint8_t>(block.begin() + 4, block.end()));
    EXPECT_EQ(10, ramp[10 - 4]);  // the horizontal ramp's level is the column
}

TEST_F(FrameTest, TheLutShapesThePixels) {
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::TEST_PATTERN, 1));
    // The table takes four bytes per entry, low byte first, and a 12-bit value needs only the
    // lower two. Entry 1 is 4094 = 0x0FFE and is stored as FE 0F 00 00.
    std::vector<uint8_t> inverted(Reg::LUT_ENTRIES * 4, 0);
    for (uint32_t i = 0; i < Reg::LUT_ENTRIES; ++i) {
        inverted[4 * i] = uint8_t(4095 - i);
        inverted[4 * i + 1] = uint8_t((4095 - i) >> 8);
    }
    ASSERT_EQ(ACCESS_SUCCESS,
              camera.WriteRegisters(CSimCamera::FEATURE_BASE + Reg::LUT_VALUE_ALL, inverted.data(), inverted.size()));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::LUT_ENABLE, 1));
    Start();
    Next();
    // Inverting the 12-bit table inverts the 8-bit result as well: level 10 comes out as 245, and
    // level 100 as 155. The second pixel lies in row 5 to show that the ramp depends on the column
    // alone.
    EXPECT_EQ(255 - 10, block[10]);
    EXPECT_EQ(255 - 100, block[128 * 5 + 100]);
}

// The light a pixel collects follows the exposure and the gain, and saturates; the factory
// exposure at no gain shows the scene as it is.
TEST_F(FrameTest, ExposureAndGainSetTheBrightnessUpToSaturation) {
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::TEST_PATTERN, 1));  // level = column
    // The pixel is column * exposure / 10000 * 10^(dB / 20), clipped at 255. For example 12 dB is
    // a factor of about 3.98, so column 50 gives 199, while 24 dB is about 15.8, so column 20
    // would give 317 and saturates. The columns are all above 3, clear of the counter.
    const struct {
        uint32_t exposureUs;
        float gainDb;
        size_t column;
        uint8_t pixel;
    } cases[] = {
        {10000, 0.0f, 100, 100}, {20000, 0.0f, 100, 200}, {5000, 0.0f, 100, 50},
        {10000, 12.0f, 50, 199}, {50000, 0.0f, 100, 255}, {10000, 24.0f, 20, 255},
    };
    // Started once for all cases: exposure and gain may be written during streaming and count from
    // the next frame on.
    Start();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.exposureUs) + " us, " + std::to_string(c.gainDb) + " dB");
        ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::EXPOSURE_TIME, c.exposureUs));
        ASSERT_EQ(ACCESS_SUCCESS, WriteFloat(camera, Reg::GAIN, c.gainDb));
        ASSERT_NE(0u, Next());
        EXPECT_EQ(c.pixel, block[c.column]);
    }
}

// An exposure longer than the frame period sets the frame rate; up to the factory exposure the
// free-running frames come back to back.
TEST_F(FrameTest, AnExposureLongerThanTheFramePeriodSlowsTheFrames) {
    Start();
    // A timeout of 0 only polls, so two successes in a row mean the second frame was due at once.
    EXPECT_NE(0u, Next(0));
    EXPECT_NE(0u, Next(0));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::EXPOSURE_TIME, 200000));
    // The result is left open, because this frame may or may not be held back already; only the
    // one after it must be.
    Next(0);
    EXPECT_EQ(0u, Next(0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(0u, Next());
    // The period is 200 ms, but some of it may have passed before the clock was read, hence the
    // lower bound of 150.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // Within a limited rate the exposure fits the period: the limit alone counts.
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::EXPOSURE_TIME, 10000));
    // 50 frames per second is a period of 20 ms, which the 20000 us exposure set below just fills.
    // If the two times were added, or the old 200 ms still counted, the wait would be longer.
    ASSERT_EQ(ACCESS_SUCCESS, WriteDouble(camera, Reg::ACQUISITION_FRAME_RATE, 50.0));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::ACQUISITION_FRAME_RATE_ENABLE, 1));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::EXPOSURE_TIME, 20000));
    Next();
    const auto limited = std::chrono::steady_clock::now();
    EXPECT_NE(0u, Next());
    EXPECT_LT(std::chrono::steady_clock::now() - limited, std::chrono::milliseconds(150));
}

TEST_F(FrameTest, ChunksFollowTheImageWithTrailingTags) {
    // The width goes first: on a 128-pixel sensor an offset of 8 leaves no room for the full
    // width, while 8 + 64 = 72 fits.
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::WIDTH, 64));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::OFFSET_X, 8));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::PIXEL_FORMAT, PIXEL_MONO12));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_MODE_ACTIVE, 1));
    // Only these three are switched on here. The timestamp and frame id chunks expected below are
    // there without it.
    for (uint32_t id : {CHUNK_ID_WIDTH, CHUNK_ID_PIXEL_FORMAT, CHUNK_ID_EXPOSURE_TIME}) {
        ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_SELECTOR, id));
        ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_ENABLE, 1));
    }
    // Each round starts and stops its own acquisition, so the tag order changes between streams
    // and not within one.
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian tags" : "little-endian tags");
        camera.SetChunkTagOrder(bigEndian ? CHUNK_TAG_ORDER::BigEndian : CHUNK_TAG_ORDER::LittleEndian);
        Start();
        ASSERT_EQ(camera.PayloadSize(), Next());
        EXPECT_EQ(uint16_t(PAYLOAD_IMAGE_CHUNK), info.PayloadType);
        EXPECT_EQ(64u * 96 * 2, info.ImageSize);
        EXPECT_NE(0u, info.ChunkLayoutId);

        const std::vector<CHUNK> chunks = WalkChunks(block, bigEndian);
        const uint32_t expectedIds[] = {CHUNK_ID_IMAGE, CHUNK_ID_TIMESTAMP, CHUNK_ID_FRAME_ID, CHUNK_ID_WIDTH,
                                        CHUNK_ID_PIXEL_FORMAT, CHUNK_ID_EXPOSURE_TIME};
        ASSERT_EQ(std::size(expectedIds), chunks.size());
        for (size_t i = 0; i < chunks.size(); ++i)
            EXPECT_EQ(expectedIds[i], chunks[i].Id) << i;
        EXPECT_EQ(0u, chunks[0].Offset);
        EXPECT_EQ(info.ImageSize, chunks[0].Length);
        EXPECT_EQ(info.BlockId, LoadLe32(block.data()));
        // The tag order applies to the tags alone: the chunk data is read as little-endian in both
        // rounds.
        EXPECT_EQ(info.TimestampNs, LoadLe64(&block[chunks[1].Offset]));
        EXPECT_EQ(info.BlockId, LoadLe64(&block[chunks[2].Offset]));
        EXPECT_EQ(64u, LoadLe32(&block[chunks[3].Offset]));
        EXPECT_EQ(uint32_t(PIXEL_MONO12), LoadLe32(&block[chunks[4].Offset]));
        double exposure;
        std::memcpy(&exposure, &block[chunks[5].Offset], 8);
        // The exposure was not written in this test, so this is the factory value, stored as an
        // 8-byte double in microseconds.
        EXPECT_EQ(10000.0, exposure);
        ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::ACQUISITION_STOP));
    }
}

TEST_F(FrameTest, AShortBufferGetsWhatFitsAndTheFrameIsUsedUp) {
    Start();
    // Far less than the 12288-byte frame. The return value counts the bytes written, while
    // ValidPayloadSize still tells the size of the whole frame, so a caller can see that its
    // buffer was too short.
    std::vector<uint8_t> small(100);
    EXPECT_EQ(small.size(), camera.NextFrame(small.data(), small.size(), info, WAIT_MS));
    EXPECT_EQ(camera.PayloadSize(), info.ValidPayloadSize);
    EXPECT_EQ(1u, LoadLe32(small.data()));
    // The rest of frame 1 is not handed out later; the next call starts with frame 2.
    Next();
    EXPECT_EQ(2u, info.BlockId);
}

TEST_F(FrameTest, FramesNeedARunningAcquisitionAndFiniteModesStopThemselves) {
    EXPECT_EQ(0u, Next(0));
    // Mode 2 delivers the set number of frames and mode 1, used below, a single one. Both end
    // without a stop command, right with the last frame, as the active flag and the register show.
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::ACQUISITION_MODE, 2));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::ACQUISITION_FRAME_COUNT, 3));
    Start();
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(0u, Next(0)) << i;
    EXPECT_FALSE(camera.IsAcquiring());
    EXPECT_EQ(0u, ReadU32(camera, Reg::ACQUISITION_ACTIVE));
    EXPECT_EQ(0u, Next(0));

    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::ACQUISITION_MODE, 1));
    Start();
    EXPECT_NE(0u, Next(0));
    EXPECT_EQ(0u, Next(0));
    EXPECT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::WIDTH, 64));  // unlocked again
}

TEST_F(FrameTest, TriggerModeReleasesOneFramePerSoftwareTrigger) {
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::TRIGGER_MODE, 1));
    ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::TRIGGER_SOFTWARE));  // before the start: lost
    Start();
    EXPECT_EQ(0u, Next(20));
    // Two triggers before any frame is taken must not merge into one: they release exactly two
    // frames, and the third poll finds none.
    ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::TRIGGER_SOFTWARE));
    ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::TRIGGER_SOFTWARE));
    EXPECT_NE(0u, Next(0));
    EXPECT_NE(0u, Next(0));
    EXPECT_EQ(0u, Next(0));

    // Here the trigger is meant to arrive during the wait. Should it come before the wait begins,
    // it stays pending and the frame is delivered all the same, so the delay is not critical.
    std::thread trigger([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Execute(camera, Reg::TRIGGER_SOFTWARE);
    });
    EXPECT_NE(0u, Next(WAIT_MS));
    trigger.join();

    // Leaving trigger mode frees the stream.
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::TRIGGER_MODE, 0));
    EXPECT_NE(0u, Next(0));
}

TEST_F(FrameTest, TheFrameRateLimitHoldsBackTheNextFrame) {
    // Two frames per second is a period of 500 ms, so the second poll comes far too early.
    // Switching the limit off must release the next frame at once instead of letting the old
    // period run out.
    ASSERT_EQ(ACCESS_SUCCESS, WriteDouble(camera, Reg::ACQUISITION_FRAME_RATE, 2.0));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::ACQUISITION_FRAME_RATE_ENABLE, 1));
    Start();
    EXPECT_NE(0u, Next(0));
    EXPECT_EQ(0u, Next(0));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::ACQUISITION_FRAME_RATE_ENABLE, 0));
    EXPECT_NE(0u, Next(0));
}

TEST_F(FrameTest, StopAndCancelWakeAWaitingCaller) {
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::TRIGGER_MODE, 1));
    Start();
    // The first round cancels the wait, the second stops the acquisition. The stop comes last
    // because the one start above serves both rounds.
    for (int way = 0; way < 2; ++way) {
        // A cancel wakes only a caller already waiting, and a busy machine may start the wait
        // late: the waker repeats until the wait has returned.
        std::atomic<bool> returned{false};
        std::thread waker([&] {
            while (!returned) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                if (way == 0)
                    camera.CancelWaits();
                else
                    Execute(camera, Reg::ACQUISITION_STOP);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        // In trigger mode without a trigger no frame can come. A wait that was not woken would
        // also return 0, but only after 60 s, so the 30 s bound below tells the two apart.
        EXPECT_EQ(0u, Next(60000));
        // Must be set before the join, since the waker loops until it sees it.
        returned = true;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        waker.join();
    }
}

TEST_F(FrameTest, ExposureEndEventsCarryTheFrameWhileEnabled) {
    Start();
    Next();
    EVENT_RECORD record;
    // Notification is off at first, so the frame just taken has left no event.
    EXPECT_FALSE(camera.PopEvent(record));

    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::EVENT_NOTIFICATION, 1));
    Next();
    // Kept aside because the next frame overwrites the info, while the events are compared in the
    // order of their frames.
    const FRAME_INFO second = info;
    Next();
    // Waiting only reports that an event is queued and does not take it out: the pop after it
    // still gets the older of the two.
    ASSERT_TRUE(camera.WaitEvent(0));
    ASSERT_TRUE(camera.PopEvent(record));
    EXPECT_EQ(uint16_t(EVENT_ID_EXPOSURE_END), record.EventId);
    EXPECT_EQ(second.TimestampNs, record.TimestampNs);
    ASSERT_EQ(8u, record.DataSize);
    EXPECT_EQ(second.BlockId, LoadLe64(record.Data));
    ASSERT_TRUE(camera.PopEvent(record));
    EXPECT_EQ(info.BlockId, LoadLe64(record.Data));
    EXPECT_FALSE(camera.PopEvent(record));

    // Uses its own buffer and info, because those of the fixture belong to the test's thread. The
    // frame it takes is what queues the event waited for.
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        FRAME_INFO ignored;
        std::vector<uint8_t> buffer(camera.PayloadSize());
        camera.NextFrame(buffer.data(), buffer.size(), ignored, WAIT_MS);
    });
    EXPECT_TRUE(camera.WaitEvent(WAIT_MS));
    producer.join();
}

TEST_F(FrameTest, ResetDropsQueuedEventsAndCancelWakesAnEventWaiter) {
    // An event is left unread on purpose before the reset, so the empty queue afterwards is the
    // reset's doing.
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::EVENT_NOTIFICATION, 1));
    Start();
    Next();
    camera.Reset();
    EVENT_RECORD record;
    EXPECT_FALSE(camera.PopEvent(record));

    std::thread waker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        camera.CancelWaits();
    });
    // No frame is taken after the reset, so no event can end this wait; the cancel does, long
    // before the limit.
    EXPECT_FALSE(camera.WaitEvent(60000));
    waker.join();
}

TEST_F(FrameTest, SettingsChangeWhileAnotherThreadStreams) {
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::EVENT_NOTIFICATION, 1));
    Start();
    std::atomic<bool> done{false};
    // None of these registers changes the payload size, so the frames taken below keep their
    // length while pattern, table and gain change under them. The values cycle through patterns 0
    // to 2, the table on and off, and 0 to 23 dB.
    std::thread writer([&] {
        for (uint32_t i = 0; !done; ++i) {
            WriteU32(camera, Reg::TEST_PATTERN, i % 3);
            WriteU32(camera, Reg::LUT_ENABLE, i % 2);
            WriteU32(camera, Reg::LUT_VALUE, i % 4096);
            WriteFloat(camera, Reg::GAIN, float(i % 24));
        }
    });
    std::thread reader([&] {
        EVENT_RECORD record;
        // The short wait lets the loop look at the flag again every 10 ms even when no event
        // comes.
        while (!done)
            if (camera.WaitEvent(10))
                camera.PopEvent(record);
    });
    // The block ids must run on without a gap and the counter must stay intact, whatever the
    // settings do to the pixels behind it.
    for (uint32_t expected = 1; expected <= 200; ++expected) {
        ASSERT_EQ(camera.PayloadSize(), Next());
        EXPECT_EQ(expected, LoadLe32(block.data()));
    }
    done = true;
    writer.join();
    reader.join();
}

// The moving scene goes two rows down with each frame and repeats every 256 rows, in images lower
// and taller than that, also where the rows wrap; frames stored past the caches (every second one
// here) hold the same bytes. A short buffer that ends inside a row still gets its start.
TEST(FrameScene, EachFrameIsTheOneBeforeTwoRowsFurtherDown) {
    struct CASE {
        uint32_t Height;
        uint32_t OffsetY;
        uint32_t Format;
    };
    // Height 96 is less than one repeat of the scene, and 600 spans more than two. With offset 6
    // the latter reaches exactly to the sensor's last row, 606. The third case repeats the check
    // with two bytes per pixel.
    const CASE cases[] = {{96, 0, PIXEL_MONO8}, {600, 6, PIXEL_MONO8}, {300, 0, PIXEL_BAYER_RG12}};
    CAMERA_IDENTITY identity;
    identity.SensorWidth = 128;
    identity.SensorHeight = 606;
    CSimCamera camera(identity);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.Height);
        ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::HEIGHT, c.Height));
        ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::OFFSET_Y, c.OffsetY));
        ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::PIXEL_FORMAT, c.Format));
        ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::ACQUISITION_START));
        const size_t rowBytes = 128 * (c.Format == PIXEL_MONO8 ? 1 : 2);
        const auto row = [rowBytes](const std::vector<uint8_t>& image, size_t r) {
            return std::vector<uint8_t>(image.begin() + r * rowBytes, image.begin() + (r + 1) * rowBytes);
        };
        // The frame before is empty in the first round of each case, which skips the comparison
        // with it.
        std::vector<uint8_t> before, image(camera.PayloadSize());
        FRAME_INFO info;
        // 128 frames move the scene once through its 256 rows.
        for (uint32_t frame = 0; frame < 140; ++frame) {
            const FRAME_STORES stores = frame % 2 ? FRAME_STORES::Streaming : FRAME_STORES::Cached;
            ASSERT_EQ(image.size(), camera.NextFrame(image.data(), image.size(), info, WAIT_MS, stores));
            // Row 0 is left out because it holds the counter. The limit of r + 2 leaves out the
            // last two rows, which show a part of the scene the frame before did not have.
            for (size_t r = 1; !before.empty() && r + 2 < c.Height; ++r)
                ASSERT_EQ(row(before, r + 2), row(image, r)) << "frame " << frame << ", row " << r;
            // The diagonal: level x + y at sensor coordinates, here of column 0.
            for (size_t r = 1; c.Format == PIXEL_MONO8 && r < c.Height; ++r)
                ASSERT_EQ(uint8_t(c.OffsetY + r + 2 * info.BlockId), image[r * rowBytes]) << "frame " << frame;
            // Runs only for images of more than 257 rows: not at all for height 96, and up to row
            // 343 for height 600.
            for (size_t r = 1; r + 256 < c.Height; ++r)
                ASSERT_EQ(row(image, r), row(image, r + 256)) << "frame " << frame << ", row " << r;
            before = image;
        }
        // One whole row and 7 bytes of the second, so the copy has to stop inside a row.
        std::vector<uint8_t> start(rowBytes + 7, 0xCC);
        ASSERT_EQ(start.size(), camera.NextFrame(start.data(), start.size(), info, WAIT_MS, FRAME_STORES::Streaming));
        // This frame follows the one kept, so its first row is row 2 of that one. The first 4
        // bytes are left out as they hold the counter.
        EXPECT_EQ(std::vector<uint8_t>(before.begin() + 2 * rowBytes + 4, before.begin() + 2 * rowBytes + start.size()),
                  std::vector<uint8_t>(start.begin() + 4, start.end()));
        ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::ACQUISITION_STOP));
    }
}

TEST(FrameSizes, LargeSensorStreamsFullFrames) {
    CAMERA_IDENTITY identity;
    identity.SensorWidth = 5472;
    identity.SensorHeight = 3648;
    CSimCamera camera(identity);
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::PIXEL_FORMAT, PIXEL_BAYER_RG12));
    ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::ACQUISITION_START));
    std::vector<uint8_t> block(camera.PayloadSize());
    // That is 39923712 bytes, so the whole path from rendering to copying is exercised at a
    // realistic size, with each frame due within the 2 s wait.
    ASSERT_EQ(5472u * 3648 * 2, block.size());
    FRAME_INFO info;
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(block.size(), camera.NextFrame(block.data(), block.size(), info, WAIT_MS));
        EXPECT_EQ(i, LoadLe32(block.data()));
    }
}

}  // namespace
