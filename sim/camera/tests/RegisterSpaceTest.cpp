/*
 * Checks the camera's register space at the level a transport uses: addresses, bytes and status
 * codes, without a node map. Each test starts from a new camera in its factory state, a 128 x 96
 * Mono8 image with zero offsets. The WriteU32, ReadU32 and Execute helpers take offsets within the
 * feature block, while direct ReadRegisters and WriteRegisters calls and the fault functions take
 * full addresses with FEATURE_BASE added. Besides the status, the tests look at what is left
 * behind, since a refused access must not disturb stored or derived values.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "CameraAccess.h"

using namespace ZvSim;
using namespace ZvSimTest;

namespace {

class RegisterSpaceTest : public ::testing::Test {
protected:
    CSimCamera camera{SmallSensor()};
};

// The 8-bit formats take one byte per pixel and the 10- and 12-bit ones two, so 64 x 32 Mono10
// gives 4096 bytes. The cases run on one camera, each overwriting the settings of the one before;
// offsets stay 0, so every size fits the sensor.
TEST_F(RegisterSpaceTest, PayloadSizeFollowsWidthHeightAndPixelFormat) {
    struct CASE {
        uint32_t Width, Height, Format;
        uint64_t Payload;
    };
    const CASE cases[] = {
        {128, 96, PIXEL_MONO8, 128 * 96},          {64, 32, PIXEL_MONO10, 64 * 32 * 2},
        {16, 16, PIXEL_MONO12, 16 * 16 * 2},       {124, 94, PIXEL_BAYER_RG8, 124 * 94},
        {32, 48, PIXEL_BAYER_RG10, 32 * 48 * 2},   {128, 2 * 8, PIXEL_BAYER_RG12, 128 * 16 * 2},
    };
    for (const CASE& c : cases) {
        ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::WIDTH, c.Width));
        ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::HEIGHT, c.Height));
        ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::PIXEL_FORMAT, c.Format));
        EXPECT_EQ(c.Payload, camera.PayloadSize()) << c.Width << "x" << c.Height << " " << std::hex << c.Format;
        // The register and the accessor must agree, as hosts size their buffers from the register.
        EXPECT_EQ(c.Payload, ReadU32(camera, Reg::PAYLOAD_SIZE));
    }
}

TEST_F(RegisterSpaceTest, PayloadSizeCountsEveryEnabledChunkWithItsTag) {
    // Factory chunks: Timestamp and FrameID, 8 bytes each.
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_MODE_ACTIVE, 1));
    // With chunk mode on, the image is a chunk too and gets its own 8-byte tag: 12288 + 8 + 32 =
    // 12328.
    EXPECT_EQ(128u * 96 + 8 + (8 + 8) * 2, camera.PayloadSize());
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_SELECTOR, CHUNK_ID_WIDTH));
    // CHUNK_ENABLE shows the chunk picked by CHUNK_SELECTOR, and Width is off in the factory
    // state.
    EXPECT_EQ(0u, ReadU32(camera, Reg::CHUNK_ENABLE));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_ENABLE, 1));
    EXPECT_EQ(128u * 96 + 8 + (8 + 8) * 2 + (4 + 8), camera.PayloadSize());
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_MODE_ACTIVE, 0));
    // Back to the bare image although no chunk was disabled: the enables count only while chunk
    // mode is active.
    EXPECT_EQ(128u * 96, camera.PayloadSize());
}

TEST_F(RegisterSpaceTest, OffsetsMoveTheMaximaAndAreBoundByTheSize) {
    // The width has to shrink first; at the full 128 there is no room for an offset.
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::WIDTH, 64));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::OFFSET_X, 64));
    EXPECT_EQ(64u, ReadU32(camera, Reg::WIDTH_MAX));
    // 68 is a multiple of the step of 4, so the refusal comes from the sum: 64 + 68 = 132 is
    // beyond the 128 columns. The same holds for the offset below.
    EXPECT_EQ(ACCESS_INVALID_PARAMETER, WriteU32(camera, Reg::WIDTH, 68));
    EXPECT_EQ(ACCESS_INVALID_PARAMETER, WriteU32(camera, Reg::OFFSET_X, 68));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::OFFSET_X, 0));
    EXPECT_EQ(128u, ReadU32(camera, Reg::WIDTH_MAX));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::HEIGHT, 90));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::OFFSET_Y, 6));
    // 96 rows less the offset of 6.
    EXPECT_EQ(90u, ReadU32(camera, Reg::HEIGHT_MAX));
}

// Each row writes one value that breaks one rule, and checks both the status and that the register
// still reads as before.
TEST_F(RegisterSpaceTest, RefusedWritesKeepTheOldValue) {
    struct CASE {
        const char* What;
        uint32_t Offset;
        uint32_t Value;
        int Status;
    };
    // Values are picked so that a single rule refuses them: 66 lies within the range but off the
    // step of 4, while 132 is on the step but wider than the sensor. NaN compares false with both
    // bounds, so a test for "below minimum or above maximum" would let it through. Read-only
    // registers answer ACCESS_WRITE_PROTECT whatever the value, and addresses without a register
    // ACCESS_INVALID_ADDRESS.
    const CASE cases[] = {
        {"width below minimum", Reg::WIDTH, 8, ACCESS_INVALID_PARAMETER},
        {"width off increment", Reg::WIDTH, 66, ACCESS_INVALID_PARAMETER},
        {"width above sensor", Reg::WIDTH, 132, ACCESS_INVALID_PARAMETER},
        {"odd height", Reg::HEIGHT, 33, ACCESS_INVALID_PARAMETER},
        {"odd vertical offset", Reg::OFFSET_Y, 1, ACCESS_INVALID_PARAMETER},
        {"unknown pixel format", Reg::PIXEL_FORMAT, 0x02180014, ACCESS_INVALID_PARAMETER},
        {"exposure below minimum", Reg::EXPOSURE_TIME, 5, ACCESS_INVALID_PARAMETER},
        {"exposure above maximum", Reg::EXPOSURE_TIME, 10000001, ACCESS_INVALID_PARAMETER},
        {"gain above 24 dB", Reg::GAIN, 0x41C80000 /* 25.0f */, ACCESS_INVALID_PARAMETER},
        {"gain NaN", Reg::GAIN, 0x7FC00000, ACCESS_INVALID_PARAMETER},
        {"unknown acquisition mode", Reg::ACQUISITION_MODE, 3, ACCESS_INVALID_PARAMETER},
        {"frame count 0", Reg::ACQUISITION_FRAME_COUNT, 0, ACCESS_INVALID_PARAMETER},
        {"LUT value above 12 bits", Reg::LUT_VALUE, 4096, ACCESS_INVALID_PARAMETER},
        {"image chunk is not selectable", Reg::CHUNK_SELECTOR, CHUNK_ID_IMAGE, ACCESS_INVALID_PARAMETER},
        {"unknown event", Reg::EVENT_SELECTOR, 0x9002, ACCESS_INVALID_PARAMETER},
        {"boolean 2", Reg::TRIGGER_MODE, 2, ACCESS_INVALID_PARAMETER},
        {"read-only PayloadSize", Reg::PAYLOAD_SIZE, 4, ACCESS_WRITE_PROTECT},
        {"read-only WidthMax", Reg::WIDTH_MAX, 4, ACCESS_WRITE_PROTECT},
        {"read-only vendor name", Reg::DEVICE_VENDOR_NAME, 0x41414141, ACCESS_WRITE_PROTECT},
        {"gap between registers", 0x0238, 0, ACCESS_INVALID_ADDRESS},
        {"behind the block", Reg::FEATURE_SIZE, 0, ACCESS_INVALID_ADDRESS},
    };
    for (const CASE& c : cases) {
        const uint32_t before = ReadU32(camera, c.Offset);
        EXPECT_EQ(c.Status, WriteU32(camera, c.Offset, c.Value)) << c.What;
        // An address without a register has no stored value to compare.
        if (c.Status != ACCESS_INVALID_ADDRESS) {
            EXPECT_EQ(before, ReadU32(camera, c.Offset)) << c.What;
        }
    }
}

// Writes must cover whole registers, from first byte to last, while reads are free in start and
// length as long as every byte belongs to a register.
TEST_F(RegisterSpaceTest, AccessShapeIsChecked) {
    uint8_t bytes[8] = {};
    const uint64_t width = CSimCamera::FEATURE_BASE + Reg::WIDTH;
    // The first write starts in the middle of the register, the second ends there. Accepting
    // either would mix old and new bytes in one value.
    EXPECT_EQ(ACCESS_BAD_ALIGNMENT, camera.WriteRegisters(width + 2, bytes, 4));
    EXPECT_EQ(ACCESS_BAD_ALIGNMENT, camera.WriteRegisters(width, bytes, 2));
    // Half of the 64-bit frame rate.
    EXPECT_EQ(ACCESS_BAD_ALIGNMENT, camera.WriteRegisters(CSimCamera::FEATURE_BASE + Reg::ACQUISITION_FRAME_RATE, bytes, 4));
    EXPECT_EQ(ACCESS_INVALID_ADDRESS, camera.ReadRegisters(0x1000, bytes, 4));
    // The first four bytes are inside the block and the last four are not, so the whole range has
    // to be checked and not just its start.
    EXPECT_EQ(ACCESS_INVALID_ADDRESS, camera.ReadRegisters(CSimCamera::FEATURE_BASE + Reg::FEATURE_SIZE - 4, bytes, 8));
    EXPECT_EQ(ACCESS_INVALID_ADDRESS, camera.ReadRegisters(CSimCamera::FEATURE_BASE + 0x0238, bytes, 4));
    // Reads may span neighbouring registers and start inside one.
    EXPECT_EQ(ACCESS_SUCCESS, camera.ReadRegisters(width + 1, bytes, 7));
}

// A write over several registers is not undone on failure: registers ahead of the refused one keep
// their new values, and the payload size has to follow them.
TEST_F(RegisterSpaceTest, AMultiRegisterWriteStopsAtTheFirstRefusalWithDerivedValuesKept) {
    // Two little-endian words: 64 for WIDTH and 33 for HEIGHT, which follows it. The odd height is
    // refused.
    const uint8_t widthThenOddHeight[8] = {64, 0, 0, 0, 33, 0, 0, 0};
    EXPECT_EQ(ACCESS_INVALID_PARAMETER,
              camera.WriteRegisters(CSimCamera::FEATURE_BASE + Reg::WIDTH, widthThenOddHeight, 8));
    EXPECT_EQ(64u, camera.Width());
    EXPECT_EQ(96u, camera.Height());
    // 6144, computed from the new width and the old height; 12288 would mean the early exit
    // skipped the update.
    EXPECT_EQ(64u * 96, camera.PayloadSize());
}

// Settings that change the payload size are frozen while a host has locked them or the camera is
// acquiring, because buffers are already sized. Offsets only move the window, so they stay
// writable.
TEST_F(RegisterSpaceTest, LockedPayloadSettingsAreRefusedButOffsetsAreNot) {
    // Each of these values is acceptable on an unlocked camera, so the lock is the only reason for
    // a refusal.
    const uint32_t payloadSettings[][2] = {
        {Reg::WIDTH, 64}, {Reg::HEIGHT, 64}, {Reg::PIXEL_FORMAT, PIXEL_MONO12},
        {Reg::CHUNK_MODE_ACTIVE, 1}, {Reg::CHUNK_ENABLE, 0}};
    // Leaves 6 spare rows for OFFSET_Y to move in. It has to come before the lock, which covers
    // the height.
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::HEIGHT, 90));
    // The same checks run once for each of the two locks, and each pass releases its lock before
    // the next one starts.
    for (int lockedBy = 0; lockedBy < 2; ++lockedBy) {
        SCOPED_TRACE(lockedBy == 0 ? "TLParamsLocked" : "acquisition");
        ASSERT_EQ(ACCESS_SUCCESS, lockedBy == 0 ? WriteU32(camera, Reg::TL_PARAMS_LOCKED, 1)
                                                : Execute(camera, Reg::ACQUISITION_START));
        for (const auto& setting : payloadSettings)
            EXPECT_EQ(ACCESS_ACCESS_DENIED, WriteU32(camera, setting[0], setting[1])) << std::hex << setting[0];
        // Loading a set would rewrite the frozen settings in one go.
        EXPECT_EQ(ACCESS_ACCESS_DENIED, Execute(camera, Reg::USER_SET_LOAD));
        EXPECT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::OFFSET_Y, 2));
        EXPECT_EQ(128u * 90, camera.PayloadSize());
        ASSERT_EQ(ACCESS_SUCCESS, lockedBy == 0 ? WriteU32(camera, Reg::TL_PARAMS_LOCKED, 0)
                                                : Execute(camera, Reg::ACQUISITION_STOP));
    }
    // The first setting refused above goes through again, so neither lock outlives its release.
    EXPECT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::WIDTH, 64));
}

TEST_F(RegisterSpaceTest, ExposureMustFitTheFramePeriodWhileTheRateIsLimited) {
    ASSERT_EQ(ACCESS_SUCCESS, WriteDouble(camera, Reg::ACQUISITION_FRAME_RATE, 100.0));
    // Twice the 10000 us period of 100 frames per second, yet accepted, because the rate is stored
    // but not enabled.
    EXPECT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::EXPOSURE_TIME, 20000));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::ACQUISITION_FRAME_RATE_ENABLE, 1));
    // Now the period is the limit, and it is inclusive: 10001 is refused and 10000 fits.
    EXPECT_EQ(ACCESS_INVALID_PARAMETER, WriteU32(camera, Reg::EXPOSURE_TIME, 10001));
    EXPECT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::EXPOSURE_TIME, 10000));
    // The stored exposure of 10000 us would fit the 20 s period, so it is the rate's own lower
    // limit that refuses this.
    EXPECT_EQ(ACCESS_INVALID_PARAMETER, WriteDouble(camera, Reg::ACQUISITION_FRAME_RATE, 0.05));
}

// LUT_VALUE has no storage of its own; it reads and writes the LUT_VALUE_ALL entry that LUT_INDEX
// points at, so a change on either side shows on the other.
TEST_F(RegisterSpaceTest, LutIndexAndValueAreAWindowOnLutValueAll) {
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::LUT_INDEX, 100));
    EXPECT_EQ(100u, ReadU32(camera, Reg::LUT_VALUE));  // factory table is the identity
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::LUT_VALUE, 4000));
    EXPECT_EQ(4000u, ReadU32(camera, Reg::LUT_VALUE_ALL + 4 * 100));

    std::vector<uint8_t> table(Reg::LUT_ENTRIES * 4, 0);
    // Low byte of little-endian entry 100, where LUT_INDEX still points; the read below must
    // therefore give 7.
    table[4 * 100] = 7;
    ASSERT_EQ(ACCESS_SUCCESS, camera.WriteRegisters(CSimCamera::FEATURE_BASE + Reg::LUT_VALUE_ALL, table.data(), table.size()));
    EXPECT_EQ(7u, ReadU32(camera, Reg::LUT_VALUE));

    // The second byte counts 256 each, so 0x10 makes 16 * 256, one more than 12 bits can hold.
    table[4 * 5 + 1] = 0x10;  // entry 5 = 4096
    EXPECT_EQ(ACCESS_INVALID_PARAMETER,
              camera.WriteRegisters(CSimCamera::FEATURE_BASE + Reg::LUT_VALUE_ALL, table.data(), table.size()));
    // The 0 comes from the first table write; the bad entry was not stored.
    EXPECT_EQ(0u, ReadU32(camera, Reg::LUT_VALUE_ALL + 4 * 5));
}

// Follows settings through a save to set 2, a load of the Default set and a power-on that starts
// from set 2. The values differ from the factory ones, so each check can tell which set is in
// force.
TEST_F(RegisterSpaceTest, UserSetsKeepSettingsAcrossLoadAndPowerOn) {
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::WIDTH, 64));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::PIXEL_FORMAT, PIXEL_BAYER_RG12));
    // LUT_INDEX is still 0, so this changes entry 0, whose factory value is 0.
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::LUT_VALUE, 9));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_SELECTOR, CHUNK_ID_HEIGHT));
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_ENABLE, 1));

    EXPECT_EQ(ACCESS_ACCESS_DENIED, Execute(camera, Reg::USER_SET_SAVE));  // Default is read-only
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::USER_SET_SELECTOR, 2));
    ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::USER_SET_SAVE));

    // Set 0 is Default, which holds the factory settings; loading it wipes the working values, so
    // those seen after the reset can only come from the saved set.
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::USER_SET_SELECTOR, 0));
    ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::USER_SET_LOAD));
    EXPECT_EQ(128u, camera.Width());
    EXPECT_EQ(uint32_t(PIXEL_MONO8), camera.PixelFormat());
    EXPECT_EQ(0u, ReadU32(camera, Reg::LUT_VALUE));
    EXPECT_EQ(0u, ReadU32(camera, Reg::CHUNK_ENABLE));

    // The name and the default-set choice are written after the save, so set 2 cannot hold them.
    // Finding both after the reset shows that they are kept apart from the user sets.
    camera.SetUserDefinedName("line 3");
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::USER_SET_DEFAULT, 2));
    camera.Reset();
    EXPECT_EQ(64u, camera.Width());
    EXPECT_EQ(uint32_t(PIXEL_BAYER_RG12), camera.PixelFormat());
    EXPECT_EQ(9u, ReadU32(camera, Reg::LUT_VALUE));
    // Selected again so that the check does not depend on where the reset leaves the selector.
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::CHUNK_SELECTOR, CHUNK_ID_HEIGHT));
    EXPECT_EQ(1u, ReadU32(camera, Reg::CHUNK_ENABLE));
    EXPECT_EQ(2u, ReadU32(camera, Reg::USER_SET_DEFAULT));
    EXPECT_EQ("line 3", camera.UserDefinedName());
}

TEST_F(RegisterSpaceTest, DeviceUserIdIsTheUserDefinedName) {
    // The initializer fills the rest of the array with zeros, and the whole array is sent because
    // a write has to cover the complete register.
    char name[Reg::STRING_LENGTH] = "bench camera";
    ASSERT_EQ(ACCESS_SUCCESS, camera.WriteRegisters(CSimCamera::FEATURE_BASE + Reg::DEVICE_USER_ID, name, sizeof name));
    EXPECT_EQ("bench camera", camera.UserDefinedName());
    camera.SetUserDefinedName(std::string(80, 'x'));  // cut to leave a terminating zero
    char back[Reg::STRING_LENGTH];
    ASSERT_EQ(ACCESS_SUCCESS, camera.ReadRegisters(CSimCamera::FEATURE_BASE + Reg::DEVICE_USER_ID, back, sizeof back));
    // 80 characters become 63 plus the zero, which building a string from the plain buffer relies
    // on.
    EXPECT_EQ(std::string(63, 'x'), std::string(back));
}

TEST_F(RegisterSpaceTest, DeviceResetRestoresPowerOnStateAndTellsTheListener) {
    int resets = 0;
    camera.SetResetListener([&] { ++resets; });
    ASSERT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::WIDTH, 64));
    ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::ACQUISITION_START));
    // Accepted while acquiring, unlike USER_SET_LOAD; the reset ends the acquisition itself.
    ASSERT_EQ(ACCESS_SUCCESS, Execute(camera, Reg::DEVICE_RESET));
    // The listener is called once per reset, and the command still answers with success.
    EXPECT_EQ(1, resets);
    EXPECT_EQ(128u, camera.Width());
    EXPECT_FALSE(camera.IsAcquiring());
}

// A fault matches by address and kind of access, and uses up one count for each access it fails.
TEST_F(RegisterSpaceTest, InjectedFaultsFailTheGivenNumberOfMatchingAccesses) {
    const uint64_t width = CSimCamera::FEATURE_BASE + Reg::WIDTH;
    camera.InjectAccessFault(width, 0x8FFF, 2, FAULT_ACCESS::Write);
    uint8_t bytes[12];
    EXPECT_EQ(ACCESS_SUCCESS, camera.ReadRegisters(width, bytes, 4));  // reads are not matched
    EXPECT_EQ(0x8FFF, WriteU32(camera, Reg::WIDTH, 64));
    EXPECT_EQ(0x8FFF, WriteU32(camera, Reg::WIDTH, 64));
    // The count of 2 is spent, so the third write reaches the register.
    EXPECT_EQ(ACCESS_SUCCESS, WriteU32(camera, Reg::WIDTH, 64));

    // An access covering the address matches; a transport asks for its own addresses.
    camera.InjectAccessFault(width, ACCESS_BUSY, CSimCamera::FAULT_FOREVER);
    // Twelve bytes from width - 4 take in the width register. The second call shows that
    // FAULT_FOREVER does not run out.
    EXPECT_EQ(ACCESS_BUSY, camera.ReadRegisters(width - 4, bytes, 12));
    EXPECT_EQ(ACCESS_BUSY, camera.ReadRegisters(width - 4, bytes, 12));
    // Ends on the byte just before the faulted address, so it does not match.
    EXPECT_EQ(ACCESS_SUCCESS, camera.ReadRegisters(width - 4, bytes, 4));
    camera.InjectAccessFault(0x0010, 0x8006);
    // Without a count a fault lasts for one access, and CheckFault uses it up just as a register
    // access does; the second call finds nothing.
    EXPECT_EQ(0x8006, camera.CheckFault(0x0010, 4, false));
    EXPECT_EQ(ACCESS_SUCCESS, camera.CheckFault(0x0010, 4, false));
    // Needed because the FAULT_FOREVER entry on the width is still in force.
    camera.ClearFaults();
    EXPECT_EQ(ACCESS_SUCCESS, camera.ReadRegisters(width, bytes, 4));
}

TEST_F(RegisterSpaceTest, InjectedDelayHoldsTheAccess) {
    const uint64_t width = CSimCamera::FEATURE_BASE + Reg::WIDTH;
    camera.InjectDelay(width, 30);
    uint8_t bytes[4];
    // A steady clock is not moved by changes of the system time. Only the lower bound is checked,
    // as a busy machine can stretch the access but not shorten it.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ACCESS_SUCCESS, camera.ReadRegisters(width, bytes, 4));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

}  // namespace
