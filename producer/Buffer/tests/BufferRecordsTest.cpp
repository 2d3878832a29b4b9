// Buffer information from crafted leader and trailer bytes, the chunk walk over crafted data,
// and the frame counters they feed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Buffer/BufferInfo.h"
#include "Buffer/ChunkWalker.h"
#include "DataStream/StreamStatistics.h"
#include "Buffer/tests/RecordAgreement.h"
#include "Errors/TLException.h"

using namespace GenICam::Client;

namespace {

// Writes the low bytes of the value lowest first, the order in which CStreamRecords reads them:
// 0x4001 in two bytes becomes 01 40. Nothing checks the bounds, so the vector must already reach
// offset + width.
void Put(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Exactly 64 × 64 pixels of one byte each, so the default frame fits its payload with nothing to
// spare, and one pixel more no longer fits.
constexpr uint64_t kPayload = 4096;

// One received image: a 52-byte leader and a 36-byte trailer of block 7, all of the payload.
struct FRAME {
    // Both buffers are longer than what counts as received. A test can then cut a record by
    // lowering its received size alone, and the bytes behind the cut stay in place to expose a
    // read that goes too far.
    std::vector<uint8_t> leader = std::vector<uint8_t>(64, 0);
    std::vector<uint8_t> trailer = std::vector<uint8_t>(64, 0);
    uint32_t leaderReceived = 52;
    uint32_t trailerReceived = 36;
    std::vector<uint8_t> memory = std::vector<uint8_t>(kPayload, 0);
    // Counts the bytes that arrived, apart from the size of the memory, so a test can shorten the
    // delivery without touching the buffer.
    uint64_t delivered = kPayload;
    bool imagePresentValid = true;

    // Fills in a frame that passes every completeness check, so each test changes just the field
    // it is about. The offsets must match those in the accessors of CStreamRecords.
    FRAME() {
        Put(leader, 0, 0x4C563355, 4);
        // The size field equals leaderReceived. Raising this field or lowering that count by one
        // is enough to make the leader no longer whole.
        Put(leader, 6, 52, 2);
        Put(leader, 8, 7, 8);
        Put(leader, 18, 0x0001, 2);
        Put(leader, 20, 123456789, 8);
        Put(leader, 28, 0x01080001, 4);
        Put(leader, 32, 64, 4);
        Put(leader, 36, 64, 4);
        Put(leader, 40, 8, 4);
        Put(leader, 44, 16, 4);
        Put(leader, 48, 2, 2);
        Put(trailer, 0, 0x54563355, 4);
        Put(trailer, 6, 36, 2);
        // Must repeat the leader's block ID, or the two records do not count as one frame.
        Put(trailer, 8, 7, 8);
        Put(trailer, 16, 0, 2);
        Put(trailer, 20, kPayload, 8);
        // One line less than the leader's 64, so an answer taken from the wrong record shows. The
        // same four bytes are the layout ID when the payload is chunk data alone.
        Put(trailer, 28, 63, 4);
        // Read as the layout ID only when an image comes with the chunks. It differs from the 63
        // at offset 28, so a mix-up of the two offsets fails a test.
        Put(trailer, 32, 0xC0DE, 4);
    }
    // Builds the state anew from the present fields, so changes to the frame must come before the
    // call. The state points into this frame's vectors and must not be used after the frame is
    // gone or a vector has been resized.
    BUFFER_STATE State() const {
        return BUFFER_STATE{memory.data(), memory.size(), reinterpret_cast<void*>(0x1234), true, false, false, true,
                            imagePresentValid, delivered, kPayload,
                            CStreamRecords(U3V_RECORD{leader.data(), leaderReceived},
                                           U3V_RECORD{trailer.data(), trailerReceived})};
    }
};

// Turns the exception of a refused command into its error code, so tests can compare codes
// directly. Every output is optional. A refusal fills only the text and leaves value, type and
// size as the caller set them.
GC_ERROR Query(const FRAME& frame, BUFFER_INFO_CMD command, uint64_t* value = nullptr, INFO_DATATYPE* type = nullptr,
               size_t* size = nullptr, std::string* text = nullptr) {
    uint64_t reply = 0;
    size_t replySize = sizeof(reply);
    INFO_DATATYPE replyType = INFO_DATATYPE_UNKNOWN;
    try {
        CBufferInfo::GetBufferInfo(frame.State(), command, &replyType, &reply, &replySize);
    } catch (const CTLException& error) {
        if (text != nullptr) *text = error.what();
        return error.code();
    }
    // An answer may be narrower than the 8-byte reply, so only the bytes it reports are kept: a
    // size of 1 keeps the lowest byte and a size of 4 the lowest four. This relies on a
    // little-endian host.
    if (value != nullptr) *value = replySize == 1 ? (reply & 0xFF) : replySize == 4 ? (reply & 0xFFFFFFFF) : reply;
    if (type != nullptr) *type = replyType;
    if (size != nullptr) *size = replySize;
    return GC_ERR_SUCCESS;
}

// For commands that must succeed. A refusal is recorded as a failure with the command's number,
// yet the test goes on with 0, so a check that expects 0 still fails through the recorded error.
uint64_t Value(const FRAME& frame, BUFFER_INFO_CMD command) {
    uint64_t value = 0;
    EXPECT_EQ(Query(frame, command, &value), GC_ERR_SUCCESS) << command;
    return value;
}

// The type, size and value one command must give. Sizes are written as plain numbers, so the rows
// with 8 bytes for SIZET and PTR hold for a 64-bit build.
struct INFO_ROW {
    BUFFER_INFO_CMD command;
    INFO_DATATYPE type;
    size_t size;
    uint64_t value;
};

}  // namespace

TEST(BufferInfoTest, ValidImageAnswersEveryCommandWithItsTypeAndSize) {
    FRAME frame;
    // Most values are those the FRAME constructor wrote. The delivered height of 63 comes from the
    // trailer, while the height of 64 comes from the leader.
    const INFO_ROW rows[] = {
        {BUFFER_INFO_SIZE, INFO_DATATYPE_SIZET, 8, kPayload},
        {BUFFER_INFO_USER_PTR, INFO_DATATYPE_PTR, 8, 0x1234},
        {BUFFER_INFO_TIMESTAMP, INFO_DATATYPE_UINT64, 8, 123456789},
        {BUFFER_INFO_NEW_DATA, INFO_DATATYPE_BOOL8, 1, 1},
        {BUFFER_INFO_IS_QUEUED, INFO_DATATYPE_BOOL8, 1, 0},
        {BUFFER_INFO_IS_ACQUIRING, INFO_DATATYPE_BOOL8, 1, 0},
        {BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8, 1, 0},
        {BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET, 8, kPayload},
        {BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET, 8, 64},
        {BUFFER_INFO_HEIGHT, INFO_DATATYPE_SIZET, 8, 64},
        {BUFFER_INFO_XOFFSET, INFO_DATATYPE_SIZET, 8, 8},
        {BUFFER_INFO_YOFFSET, INFO_DATATYPE_SIZET, 8, 16},
        {BUFFER_INFO_XPADDING, INFO_DATATYPE_SIZET, 8, 2},
        {BUFFER_INFO_YPADDING, INFO_DATATYPE_SIZET, 8, 0},
        {BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64, 8, 7},
        {BUFFER_INFO_IMAGEPRESENT, INFO_DATATYPE_BOOL8, 1, 1},
        {BUFFER_INFO_IMAGEOFFSET, INFO_DATATYPE_SIZET, 8, 0},
        {BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET, 8, PAYLOAD_TYPE_IMAGE},
        {BUFFER_INFO_PIXELFORMAT, INFO_DATATYPE_UINT64, 8, 0x01080001},
        {BUFFER_INFO_PIXELFORMAT_NAMESPACE, INFO_DATATYPE_UINT64, 8, PIXELFORMAT_NAMESPACE_PFNC_32BIT},
        {BUFFER_INFO_DELIVERED_IMAGEHEIGHT, INFO_DATATYPE_SIZET, 8, 63},
        {BUFFER_INFO_PIXEL_ENDIANNESS, INFO_DATATYPE_INT32, 4, PIXELENDIANNESS_LITTLE},
        {BUFFER_INFO_DATA_SIZE, INFO_DATATYPE_SIZET, 8, kPayload},
        {BUFFER_INFO_DATA_LARGER_THAN_BUFFER, INFO_DATATYPE_BOOL8, 1, 0},
        {BUFFER_INFO_CONTAINS_CHUNKDATA, INFO_DATATYPE_BOOL8, 1, 0},
    };
    for (const INFO_ROW& row : rows) {
        SCOPED_TRACE(row.command);
        uint64_t value = 0;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = 0;
        // Stops the test at a refusal, because type, size and value would then still hold their
        // starting values and only add misleading failures.
        ASSERT_EQ(Query(frame, row.command, &value, &type, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(size, row.size);
        EXPECT_EQ(value, row.value);
    }
    // Text does not fit the numeric reply of Query, so this command is asked directly. The
    // reported size of 4 counts the three letters and the closing zero.
    char text[8] = {};
    size_t size = sizeof(text);
    CBufferInfo::GetBufferInfo(frame.State(), BUFFER_INFO_TLTYPE, nullptr, text, &size);
    EXPECT_STREQ(text, "U3V");
    EXPECT_EQ(size, 4u);
    // Payload type 0x0001 carries no chunks, so the layout ID is refused although the trailer has
    // bytes at that place.
    EXPECT_EQ(Query(frame, BUFFER_INFO_CHUNKLAYOUTID), GC_ERR_NOT_AVAILABLE);
}

// Covers three kinds of refusal, by command, by the buffer's state and by the caller's space, and
// the query that asks only for the size.
TEST(BufferInfoTest, RefusedCommandsAndSizeQuery) {
    FRAME frame;
    std::string text;
    EXPECT_EQ(Query(frame, BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, nullptr, nullptr, nullptr, &text),
              GC_ERR_NOT_IMPLEMENTED);
    EXPECT_NE(text.find("BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE is not implemented."), std::string::npos);
    EXPECT_EQ(Query(frame, BUFFER_INFO_FILENAME), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(Query(frame, BUFFER_INFO_TIMESTAMP_NS), GC_ERR_NOT_IMPLEMENTED);
    // A bare number in place of a named command gets the general message, whereas the named
    // command above is quoted in its own.
    EXPECT_EQ(Query(frame, 31, nullptr, nullptr, nullptr, &text), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_NE(text.find("Error Inquire buffer info!"), std::string::npos);
    // The records still describe a whole image. This flag alone turns the answer into a refusal.
    frame.imagePresentValid = false;
    EXPECT_EQ(Query(frame, BUFFER_INFO_IMAGEPRESENT, nullptr, nullptr, nullptr, &text), GC_ERR_NOT_AVAILABLE);
    EXPECT_NE(text.find("No image has been filled,so BUFFER_INFO_IMAGEPRESENT is not available now."),
              std::string::npos);
    // A null buffer asks for type and size only: the size goes in as 0 and comes back as 8, which
    // is what the caller must then provide.
    size_t size = 0;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    CBufferInfo::GetBufferInfo(frame.State(), BUFFER_INFO_WIDTH, &type, nullptr, &size);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, INFO_DATATYPE_SIZET);
    // Four bytes are too few for an 8-byte answer. The call must throw, even though the width of
    // 64 would fit, rather than cut the value short.
    uint32_t small = 0;
    size = sizeof(small);
    EXPECT_THROW(CBufferInfo::GetBufferInfo(frame.State(), BUFFER_INFO_WIDTH, nullptr, &small, &size), CTLException);
}

// Asks for the record and for each of its fields singly, on the same frame, so the two ways of
// answering cannot drift apart.
TEST(BufferInfoTest, OneCallRecordHoldsTheSingleAnswersOfWholeCutAndEmptyFrames) {
    struct CASE {
        const char* name;
        std::function<void(FRAME&)> cut;
        uint32_t answered;  // how many of the record's seventeen commands succeed
    };
    // Losing the trailer costs the record no answer, so the second case still expects 17. Without
    // a leader only 7 of the commands succeed.
    const CASE cases[] = {
        {"whole frame", [](FRAME&) {}, 17},
        {"trailer and part of the payload lost", [](FRAME& f) { f.trailerReceived = 0; f.delivered = 1024; }, 17},
        {"nothing received", [](FRAME& f) { f.leaderReceived = f.trailerReceived = 0; }, 7},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FRAME frame;
        c.cut(frame);
        // Passes the command, type, buffer and size straight on to GetBufferInfo and turns
        // exceptions into codes, since the helper compares return codes. The frame is captured by
        // reference, so it has to live until the helper returns.
        const ZV_BUFFER_RECORD record = ZvTest::ExpectRecordAgreesWithSingleAnswers([&frame](auto... query) -> GC_ERROR {
            try {
                CBufferInfo::GetBufferInfo(frame.State(), query...);
            } catch (const CTLException& error) {
                return error.code();
            }
            return GC_ERR_SUCCESS;
        });
        // The helper has matched each valid bit with its single answer. The count of set bits also
        // catches the case where both ways wrongly refuse the same command.
        EXPECT_EQ(static_cast<uint32_t>(__builtin_popcount(record.Valid)), c.answered);
    }
    FRAME frame;
    size_t size = 0;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    CBufferInfo::GetBufferInfo(frame.State(), BUFFER_INFO_ZV_RECORD, &type, nullptr, &size);
    EXPECT_EQ(size, sizeof(ZV_BUFFER_RECORD));
    EXPECT_EQ(type, INFO_DATATYPE_BUFFER);
    ZV_BUFFER_RECORD record{};
    // One byte short must be refused as a whole, since a reader could not tell which fields of a
    // partly filled record to believe.
    size = sizeof(record) - 1;
    EXPECT_THROW(CBufferInfo::GetBufferInfo(frame.State(), BUFFER_INFO_ZV_RECORD, nullptr, &record, &size),
                 CTLException);
}

// Breaks one thing at a time and checks two outcomes: every such frame is incomplete, but the
// leader's values stay available as long as the leader itself is whole.
TEST(BufferInfoTest, BrokenRecordsAreNeverValidAndNeverReadPastWhatArrived) {
    struct CASE {
        const char* name;
        std::function<void(FRAME&)> breakIt;
        bool leaderWhole;
    };
    // Each broken leader fails __IsWhole in its own way. With 51 bytes it is below its claimed 52,
    // a claim of 0xFFFF is above the 52 received, and with three bytes the four-byte prefix does
    // not fit and reads as 0, which matches no prefix.
    const CASE cases[] = {
        {"leader prefix", [](FRAME& f) { Put(f.leader, 0, 0x4C563356, 4); }, false},
        {"leader shorter than its size field", [](FRAME& f) { f.leaderReceived = 51; }, false},
        {"leader size field beyond the buffer", [](FRAME& f) { Put(f.leader, 6, 0xFFFF, 2); }, false},
        {"nothing received", [](FRAME& f) { f.leaderReceived = f.trailerReceived = 0; }, false},
        {"leader of three bytes", [](FRAME& f) { f.leaderReceived = 3; }, false},
        // A frame whose later transfers failed: the leader's values and the bytes that landed.
        {"trailer prefix", [](FRAME& f) { Put(f.trailer, 0, 0, 4); }, true},
        {"different block IDs", [](FRAME& f) { Put(f.trailer, 8, 8, 8); }, true},
        {"trailer shorter than its size field", [](FRAME& f) { f.trailerReceived = 35; }, true},
        {"trailer and part of the payload lost", [](FRAME& f) { f.trailerReceived = 0; f.delivered = 1024; }, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FRAME frame;
        c.breakIt(frame);
        EXPECT_EQ(Value(frame, BUFFER_INFO_IS_INCOMPLETE), 1u);
        // The delivered height lies in the trailer, so it is refused in both groups, even where
        // the leader can still be read.
        EXPECT_EQ(Query(frame, BUFFER_INFO_DELIVERED_IMAGEHEIGHT), GC_ERR_NOT_AVAILABLE);
        if (c.leaderWhole) {
            EXPECT_EQ(Value(frame, BUFFER_INFO_FRAMEID), 7u);
            EXPECT_EQ(Value(frame, BUFFER_INFO_WIDTH), 64u);
            EXPECT_EQ(Value(frame, BUFFER_INFO_TIMESTAMP), 123456789u);
            // What landed is reported even for a broken frame: 1024 bytes in the case that lost
            // part of its payload, 4096 in the others of this group.
            EXPECT_EQ(Value(frame, BUFFER_INFO_SIZE_FILLED), frame.delivered);
            continue;
        }
        // Without a whole leader, values that depend on it are refused rather than answered with
        // 0, which a caller could take for a real width or block ID.
        std::string text;
        EXPECT_EQ(Query(frame, BUFFER_INFO_TIMESTAMP, nullptr, nullptr, nullptr, &text), GC_ERR_NOT_AVAILABLE);
        EXPECT_NE(text.find("BUFFER_INFO_TIMESTAMP is not available."), std::string::npos);
        EXPECT_EQ(Query(frame, BUFFER_INFO_WIDTH), GC_ERR_NOT_AVAILABLE);
        EXPECT_EQ(Query(frame, BUFFER_INFO_FRAMEID), GC_ERR_NOT_AVAILABLE);
        EXPECT_EQ(Query(frame, BUFFER_INFO_PAYLOADTYPE), GC_ERR_NOT_AVAILABLE);
        EXPECT_EQ(Query(frame, BUFFER_INFO_SIZE_FILLED), GC_ERR_NOT_AVAILABLE);
    }
    // A leader that claims 20 bytes and sends 20 is whole, but fields past them read as 0.
    FRAME shortLeader;
    Put(shortLeader.leader, 6, 20, 2);
    shortLeader.leaderReceived = 20;
    // The type takes bytes 18 and 19, the last two that arrived, so 18 + 2 = 20 just passes the
    // bounds check. The timestamp starts at byte 20 and would need 28.
    EXPECT_EQ(Value(shortLeader, BUFFER_INFO_PAYLOADTYPE), PAYLOAD_TYPE_IMAGE);
    EXPECT_EQ(Value(shortLeader, BUFFER_INFO_WIDTH), 0u);  // not the stale 64 behind byte 20
    EXPECT_EQ(Value(shortLeader, BUFFER_INFO_TIMESTAMP), 0u);
}

TEST(BufferInfoTest, CompletenessSkipAndOverrunFromTheTrailer) {
    struct CASE {
        const char* name;
        uint16_t status;
        uint64_t validPayload;
        uint64_t delivered;
        bool incomplete, skipped, overrun;
    };
    // A skip needs status 0 and an overrun needs 0xA101, so no frame can be both. With valid
    // payload 4095 of 4096 the frame is skipped. An overrun with only 4095 bytes delivered is
    // merely incomplete, as are a short delivery and any other status.
    const CASE cases[] = {
        {"complete", 0, kPayload, kPayload, false, false, false},
        {"valid payload one byte short", 0, kPayload - 1, kPayload, true, true, false},
        {"overrun with all data", 0xA101, kPayload, kPayload, true, false, true},
        {"overrun with data missing", 0xA101, kPayload, kPayload - 1, true, false, false},
        {"delivered short", 0, kPayload, kPayload - 4, true, false, false},
        {"other status", 0x8001, kPayload, kPayload, true, false, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FRAME frame;
        Put(frame.trailer, 16, c.status, 2);
        Put(frame.trailer, 20, c.validPayload, 8);
        frame.delivered = c.delivered;
        const BUFFER_STATE state = frame.State();
        // The verdicts are asked of the records directly with both sizes given, so this checks the
        // rules themselves and not the way a command reports them.
        EXPECT_EQ(state.records.IsIncomplete(state.deliveredSize, kPayload), c.incomplete);
        EXPECT_EQ(state.records.IsDataSkip(kPayload), c.skipped);
        EXPECT_EQ(state.records.IsDataOverRun(state.deliveredSize, kPayload), c.overrun);
    }
}

// A program sizes its image by the leader's width × height × pixel size: a leader whose sizes do
// not fit the payload, or are not positive, makes the frame incomplete however whole it came.
TEST(BufferInfoTest, LeaderSizesThatDoNotFitThePayloadMakeTheFrameIncomplete) {
    struct CASE {
        const char* name;
        uint16_t payloadType;
        uint32_t pixelFormat, width, height;
        bool incomplete;
    };
    // In these codes bits 16 to 23 give the bits of one pixel: 0x08, 0x10 and 0x18 stand for one,
    // two and three bytes.
    constexpr uint32_t MONO8 = 0x01080001, MONO16 = 0x01100007, RGB8 = 0x02180014;
    // Mono16 at 32 × 64 × 2 gives exactly 4096 and fits, while RGB8 at 64 × 64 × 3 gives 12288.
    // 65536 × 65536 is 2^32, which would be 0 in 32-bit arithmetic and seem to fit. 0xFFFFFFF0 is
    // -16 to a signed reader. For chunk data alone HasImage is false, so its zero sizes are not
    // looked at.
    const CASE cases[] = {
        {"true Mono8 sizes", 0x0001, MONO8, 64, 64, false},
        {"Mono16 that fills the payload", 0x4001, MONO16, 32, 64, false},
        {"4 GiB of Mono8", 0x0001, MONO8, 65536, 65536, true},
        {"height 2147483647", 0x0001, MONO8, 1024, 2147483647, true},
        {"width -16", 0x0001, MONO8, 0xFFFFFFF0, 64, true},
        {"width not reported", 0x0001, MONO8, 0xFFFFFFFF, 64, true},
        {"height 0", 0x4001, MONO8, 64, 0, true},
        {"RGB8 in a Mono8 payload", 0x0001, RGB8, 64, 64, true},
        {"one pixel more than the payload", 0x0001, MONO8, 64 * 64 + 1, 1, true},
        {"chunk data alone has no image sizes", 0x4000, 0, 0, 0, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        FRAME frame;
        Put(frame.leader, 18, c.payloadType, 2);
        Put(frame.leader, 28, c.pixelFormat, 4);
        Put(frame.leader, 32, c.width, 4);
        Put(frame.leader, 36, c.height, 4);
        const BUFFER_STATE state = frame.State();
        EXPECT_EQ(state.records.IsIncomplete(state.deliveredSize, kPayload), c.incomplete);
        // The command must report the same verdict as the records, since it is the command that a
        // program asks.
        EXPECT_EQ(Value(frame, BUFFER_INFO_IS_INCOMPLETE), uint64_t{c.incomplete});
    }
}

// The payload type decides where the layout ID is read and which commands have an answer. The
// frames differ from the default only in that type.
TEST(BufferInfoTest, ChunkPayloadTypesAndTheirLayoutIDs) {
    FRAME chunkOnly;
    Put(chunkOnly.leader, 18, 0x4000, 2);
    EXPECT_EQ(Value(chunkOnly, BUFFER_INFO_PAYLOADTYPE), PAYLOAD_TYPE_CHUNK_ONLY);
    // This is the 63 the constructor put at trailer offset 28, which serves as the delivered
    // height in an image frame.
    EXPECT_EQ(Value(chunkOnly, BUFFER_INFO_CHUNKLAYOUTID), 63u);
    EXPECT_EQ(Value(chunkOnly, BUFFER_INFO_CONTAINS_CHUNKDATA), 1u);
    // The leader is whole and has bytes at both places, yet chunk data alone gives no width and no
    // frame ID.
    EXPECT_EQ(Query(chunkOnly, BUFFER_INFO_WIDTH), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(Query(chunkOnly, BUFFER_INFO_FRAMEID), GC_ERR_NOT_AVAILABLE);
    FRAME imageChunk;
    Put(imageChunk.leader, 18, 0x4001, 2);
    EXPECT_EQ(Value(imageChunk, BUFFER_INFO_PAYLOADTYPE), PAYLOAD_TYPE_CHUNK_DATA);
    // With an image present the ID comes from trailer offset 32 instead.
    EXPECT_EQ(Value(imageChunk, BUFFER_INFO_CHUNKLAYOUTID), 0xC0DEu);
    FRAME other;
    // A type that is neither image nor chunk is answered as unknown, not refused, so a caller can
    // still tell it from a frame without a leader.
    Put(other.leader, 18, 0x0002, 2);
    EXPECT_EQ(Value(other, BUFFER_INFO_PAYLOADTYPE), PAYLOAD_TYPE_UNKNOWN);
}

// ---- chunk walk ----

namespace {

// Appends one chunk: data, then ChunkID and ChunkLength, little-endian.
void AddChunk(std::vector<uint8_t>& data, uint32_t id, uint32_t length) {
    // The resize fills only the new bytes with 0xAB and keeps earlier chunks. The data grows by
    // length + 8 bytes in all, with the tag behind its data, which is why a walk has to begin at
    // the end.
    data.resize(data.size() + length, 0xAB);
    const size_t tag = data.size();
    data.resize(tag + 8);
    Put(data, tag, id, 4);
    Put(data, tag + 4, length, 4);
}

// Builds a tag without any data, so a test can place a length that does not match the bytes in
// front of it.
std::vector<uint8_t> Tail(uint32_t id, uint32_t length) {
    std::vector<uint8_t> tag(8);
    Put(tag, 0, id, 4);
    Put(tag, 4, length, 4);
    return tag;
}

}  // namespace

// Runs good and malformed data through one walk. It checks the result code, that a refused walk
// leaves the caller's output as it was, and the exact entries of a good one.
TEST(ChunkWalkerTest, WalkTable) {
    struct CASE {
        const char* name;
        std::vector<uint8_t> data;
        CHUNK_WALK result;
        size_t count;
    };
    std::vector<uint8_t> twoChunks;
    AddChunk(twoChunks, 1, 4096);
    AddChunk(twoChunks, 3, 8);
    std::vector<uint8_t> oneChunk;
    AddChunk(oneChunk, 2, 4);
    // The three bytes in front belong to no chunk. The walk goes back over 8 + 4 of the 15 bytes
    // and stops at 3 instead of 0.
    std::vector<uint8_t> leftover(3, 0);
    AddChunk(leftover, 2, 4);
    std::vector<uint8_t> tooMany;
    // The loop runs to kMaxChunks inclusive, which gives one chunk above the cap. Each is well
    // formed, so only their number can cause the refusal.
    for (size_t i = 0; i <= kMaxChunks; ++i) AddChunk(tooMany, 9, 4);
    std::vector<uint8_t> hugeLength(32, 0);
    // The tag starts at byte 24. In 32 bits, 24 - 0xFFFFFFFC comes to 28, a position inside the
    // buffer. The length is a multiple of 4, so that check cannot catch it first.
    const std::vector<uint8_t> hugeTag = Tail(5, 0xFFFFFFFC);  // wraps a 32-bit position
    std::copy(hugeTag.begin(), hugeTag.end(), hugeLength.end() - 8);
    std::vector<uint8_t> pastStart(32, 0);
    // Only 24 bytes lie in front of the tag, so a length of 28 would begin four bytes before the
    // buffer.
    const std::vector<uint8_t> pastTag = Tail(5, 28);
    std::copy(pastTag.begin(), pastTag.end(), pastStart.end() - 8);
    std::vector<uint8_t> odd(32, 0);
    // Six bytes would fit into the 24 in front, so the refusal can come only from the
    // multiple-of-4 rule.
    const std::vector<uint8_t> oddTag = Tail(5, 6);
    std::copy(oddTag.begin(), oddTag.end(), odd.end() - 8);
    // The last eight zeros read as a tag with ID 0 and length 0. Accepting it would let padding
    // pass as chunks.
    std::vector<uint8_t> zero(32, 0);
    const CASE cases[] = {
        {"two chunks", twoChunks, CHUNK_WALK::Ok, 2},
        {"one chunk", oneChunk, CHUNK_WALK::Ok, 1},
        {"bytes left before the first chunk", leftover, CHUNK_WALK::NotAtStart, 0},
        {"more chunks than the cap", tooMany, CHUNK_WALK::TooMany, 0},
        {"length that would wrap", hugeLength, CHUNK_WALK::NotAtStart, 0},
        {"length past the start", pastStart, CHUNK_WALK::NotAtStart, 0},
        {"length not a multiple of 4", odd, CHUNK_WALK::BadLength, 0},
        {"length 0", zero, CHUNK_WALK::BadLength, 0},
        {"fewer than 12 bytes", std::vector<uint8_t>(11, 0), CHUNK_WALK::NotAtStart, 0},
        {"nothing", std::vector<uint8_t>(), CHUNK_WALK::Ok, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Both outputs start with values that no case expects, 99 and 0xEE, so a write by a
        // refused walk would show.
        size_t count = 99;
        std::vector<SINGLE_CHUNK_DATA> entries(4, SINGLE_CHUNK_DATA{0xEE, -1, 0});
        EXPECT_EQ(WalkChunks(c.data.data(), c.data.size(), entries.data(), entries.size(), &count), c.result);
        if (c.result != CHUNK_WALK::Ok) {
            EXPECT_EQ(count, 99u);
            EXPECT_EQ(entries[0].ChunkID, 0xEEu);  // nothing recorded from a refused walk
        } else {
            EXPECT_EQ(count, c.count);
        }
    }
    size_t count = 0;
    SINGLE_CHUNK_DATA entries[2] = {};
    ASSERT_EQ(WalkChunks(twoChunks.data(), twoChunks.size(), entries, 2, &count), CHUNK_WALK::Ok);
    EXPECT_EQ(entries[0].ChunkID, 3u);  // the last chunk first
    // Offsets lead to a chunk's data, not to its tag: the second chunk starts behind 4096 bytes of
    // data and the first tag's 8, at 4104.
    EXPECT_EQ(entries[0].ChunkOffset, 4096 + 8);
    EXPECT_EQ(entries[0].ChunkLength, 8u);
    EXPECT_EQ(entries[1].ChunkID, 1u);
    EXPECT_EQ(entries[1].ChunkOffset, 0);
    EXPECT_EQ(entries[1].ChunkLength, 4096u);
}

// Takes the walk through the buffer's own call, which adds the conditions on the frame: it must
// carry chunks and be complete before its data is walked.
TEST(ChunkWalkerTest, BufferChunkDataRefusalsAndCounts) {
    FRAME frame;
    Put(frame.leader, 18, 0x4001, 2);
    frame.memory.clear();
    // The 24 bytes left out are the two 8-byte tags and the second chunk's 8 bytes of data, so the
    // chunks fill the payload of 4096 exactly.
    AddChunk(frame.memory, 1, kPayload - 24);
    AddChunk(frame.memory, 3, 8);
    ASSERT_EQ(frame.memory.size(), kPayload);
    size_t count = 0;
    // A null array asks for the number of chunks only, so a caller can size its array before the
    // second call.
    CBufferInfo::GetBufferChunkData(frame.State(), nullptr, &count);
    EXPECT_EQ(count, 2u);
    SINGLE_CHUNK_DATA one[1] = {};
    // Room for one entry where two are needed must be refused, not filled in part. ADD_FAILURE
    // catches a call that returns without throwing.
    count = 1;
    try {
        CBufferInfo::GetBufferChunkData(frame.State(), one, &count);
        ADD_FAILURE();
    } catch (const CTLException& error) {
        EXPECT_EQ(error.code(), GC_ERR_BUFFER_TOO_SMALL);
    }
    // Gives room for four entries, more than these frames need, so a refusal is never about space.
    // The cast on success gives both returns the same type, which a lambda without a declared
    // return type requires.
    auto codeOf = [](const FRAME& f) {
        size_t n = 4;
        SINGLE_CHUNK_DATA entries[4] = {};
        try {
            CBufferInfo::GetBufferChunkData(f.State(), entries, &n);
        } catch (const CTLException& error) {
            return error.code();
        }
        return static_cast<int32_t>(GC_ERR_SUCCESS);
    };
    EXPECT_EQ(codeOf(frame), GC_ERR_SUCCESS);
    FRAME image;
    // A whole image without chunks is told apart from a frame that should have chunks but is not
    // complete.
    EXPECT_EQ(codeOf(image), GC_ERR_NO_DATA);
    FRAME incomplete = frame;
    // The chunk bytes in memory are still well formed. Four missing bytes make the frame
    // incomplete, and that is enough to refuse it.
    incomplete.delivered = kPayload - 4;
    EXPECT_EQ(codeOf(incomplete), GC_ERR_NOT_AVAILABLE);
    FRAME bad = frame;
    // The last four bytes of the payload are the last chunk's length. Changing it from 8 to 6
    // breaks the multiple-of-4 rule, while the frame itself stays complete.
    Put(bad.memory, kPayload - 4, 6, 4);
    EXPECT_EQ(codeOf(bad), GC_ERR_INVALID_PARAMETER);
    // Even a query for the count needs somewhere to put it.
    EXPECT_THROW(CBufferInfo::GetBufferChunkData(frame.State(), nullptr, nullptr), CTLException);
}

// ---- counters ----

// The camera numbers blocks across stops and opens: the first block of a run only sets the base.
TEST(StreamStatisticsTest, LostFramesFollowBlockIDGaps) {
    struct STEP {
        bool valid;
        uint64_t blockID;
        uint64_t lostAfter;
    };
    // In the first run 12 follows 8, so 9, 10 and 11 are absent, and the frame without a leader
    // accounts for one of them, leaving 2. Its own ID of 99 must be ignored. The repeated 8 is no
    // loss either.
    const std::vector<std::vector<STEP>> runs = {
        // The frame without a leader took one of the IDs 9 to 11.
        {{true, 7, 0}, {true, 8, 0}, {true, 8, 0}, {false, 99, 0}, {true, 12, 2}},
        {{true, 0, 0}},
        {{true, 1, 0}},
        {{true, 5, 0}, {true, 7, 1}},
        {{false, 9, 0}, {true, 5, 0}, {true, 6, 0}},  // a frame without leader sets no base
        {{true, 5, 0}, {true, 3, 0}, {true, 4, 0}},  // a restarted count loses nothing
    };
    for (const auto& run : runs) {
        STREAM_STATISTICS statistics;
        statistics.ResetForStart();
        for (const STEP& step : run) {
            statistics.Count(FRAME_VERDICT{!step.valid, step.valid, step.blockID, false, false});
            EXPECT_EQ(statistics.lost, step.lostAfter) << step.blockID;
        }
        // A new start counts from its own first block again.
        statistics.ResetForStart();
        // Block 1000 is far from the last ID of every run, so a base kept from before the reset
        // would show up here as a loss.
        statistics.Count(FRAME_VERDICT{false, true, 1000, false, false});
        EXPECT_EQ(statistics.lost, 0u);
    }
}

// A frame delivered without a block ID of its own (its leader cut, or lying about its size) took
// an ID of the next gap, and a jump of block IDs further than frames could have come in the time
// since the last block is a count started again or a lie: neither is a loss, and the count of
// lost frames never goes down nor wraps past what a signed reader takes for negative.
TEST(StreamStatisticsTest, LostFramesCountOnlyIDsNoDeliveredFrameCanHaveCarried) {
    struct STEP {
        bool numbered;
        uint64_t blockID;
        uint64_t arrivalMs;
        uint64_t lostAfter;
    };
    struct RUN {
        const char* name;
        std::vector<STEP> steps;
    };
    // This is 2^64 - 16, which a signed reader takes for -16. Taken as a real jump it would swamp
    // the count.
    constexpr uint64_t kLyingID = UINT64_MAX - 15;
    // Between 10 and 15 four IDs are absent and two cut leaders account for two, so 2 are lost.
    // Ten cut leaders cover 11 to 20 completely. Those before the first block cover nothing, so
    // going from 10 to 12 still loses one. From 5 to 2006, 2000 IDs are absent: they count after 2
    // ms, but not after 1 ms.
    const std::vector<RUN> runs = {
        {"one leader of 50 with a huge block ID",
         {{true, 47, 0, 0}, {true, 48, 20, 0}, {true, kLyingID, 40, 0}, {true, 50, 60, 0}, {true, 51, 80, 0}}},
        {"a huge block ID at once after the first", {{true, 1, 0, 0}, {true, kLyingID, 0, 0}, {true, 3, 1, 0}}},
        {"ten cut leaders, then the next block",
         {{true, 10, 0, 0}, {false, 0, 1, 0}, {false, 0, 2, 0}, {false, 0, 3, 0}, {false, 0, 4, 0}, {false, 0, 5, 0},
          {false, 0, 6, 0}, {false, 0, 7, 0}, {false, 0, 8, 0}, {false, 0, 9, 0}, {false, 0, 10, 0}, {true, 21, 11, 0}}},
        {"two cut leaders in a gap of four", {{true, 10, 0, 0}, {false, 0, 1, 0}, {false, 0, 2, 0}, {true, 15, 3, 2}}},
        {"cut leaders before the first block set no credit", {{false, 0, 0, 0}, {true, 10, 1, 0}, {true, 12, 2, 1}}},
        {"a long gap in time enough for it", {{true, 5, 0, 0}, {true, 2006, 2, 2000}}},
        {"the same gap too soon for it", {{true, 5, 0, 0}, {true, 2006, 1, 0}}},
    };
    for (const RUN& run : runs) {
        SCOPED_TRACE(run.name);
        STREAM_STATISTICS statistics;
        statistics.ResetForStart();
        for (const STEP& step : run.steps) {
            statistics.Count(FRAME_VERDICT{!step.numbered, step.numbered, step.blockID, false, false, step.arrivalMs});
            // Checked after each step and not just at the end, so a count that rises too far and
            // later falls back cannot pass.
            EXPECT_EQ(statistics.lost, step.lostAfter) << step.blockID;
        }
    }
}

TEST(StreamStatisticsTest, IncompleteSkippedAndOverrunCountEveryDeliveredBuffer) {
    STREAM_STATISTICS statistics;
    // The flags are independent: the first frame is incomplete and skipped, the second incomplete
    // and overrun, the third only incomplete and without a block ID. The complete fourth one
    // raises fired alone among the counters checked below, giving 3, 1, 1 and 4.
    statistics.Count(FRAME_VERDICT{true, true, 1, true, false});
    statistics.Count(FRAME_VERDICT{true, true, 2, false, true});
    statistics.Count(FRAME_VERDICT{true, false, 0, false, false});
    statistics.Count(FRAME_VERDICT{false, true, 3, false, false});
    EXPECT_EQ(statistics.incomplete, 3u);
    EXPECT_EQ(statistics.skipped, 1u);
    EXPECT_EQ(statistics.overrun, 1u);
    EXPECT_EQ(statistics.fired, 4u);
    statistics.ResetForStart();
    EXPECT_EQ(statistics.incomplete, 0u);
    EXPECT_EQ(statistics.started, 4u);  // runs on across starts
}
