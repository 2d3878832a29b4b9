// libFuzzer target: leader and trailer readers and the chunk walk over arbitrary bytes and sizes,
// and the stream's frame counters over the same chunk bytes read as a run of frames.
// Input: leader received size, trailer received size (one byte each), 64 leader bytes, 64 trailer
// bytes, then the chunk data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Buffer/ChunkWalker.h"
#include "Buffer/StreamRecords.h"
#include "DataStream/StreamStatistics.h"

using namespace GenICam::Client;

namespace {

// Nine bytes a frame: flags (bit 0 a leader came, bit 1 incomplete, bits 4-7 the milliseconds since
// the frame before), then its block ID. No counter goes down, none wraps past what a signed reader
// takes for negative, and no frame makes more lost than frames could have come since the last.
void CountFrames(const uint8_t* bytes, size_t size) {
    STREAM_STATISTICS statistics;
    statistics.ResetForStart();
    uint64_t nowMs = 0;
    for (size_t at = 0; at + 9 <= size; at += 9) {
        FRAME_VERDICT frame{};
        frame.hasLeader = (bytes[at] & 1) != 0;
        frame.incomplete = (bytes[at] & 2) != 0;
        std::memcpy(&frame.blockID, bytes + at + 1, sizeof(frame.blockID));
        nowMs += bytes[at] >> 4;
        frame.arrivalMs = nowMs;
        const uint64_t lost = statistics.lost;
        const uint64_t incomplete = statistics.incomplete;
        const uint64_t sinceLastMs = nowMs - statistics.lastArrivalMs;
        statistics.Count(frame);
        if (statistics.lost < lost || statistics.incomplete < incomplete) __builtin_trap();
        if (statistics.lost - lost > (sinceLastMs + 1) * STREAM_STATISTICS::MAX_FRAMES_PER_MS) __builtin_trap();
        if (static_cast<int64_t>(statistics.lost.load()) < 0) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kRecord = 64;
    if (size < 2 + 2 * kRecord) return 0;
    // Records in buffers of exactly their received size, so that any read past them is caught.
    const uint32_t leaderSize = data[0] % (kRecord + 1);
    const uint32_t trailerSize = data[1] % (kRecord + 1);
    std::vector<uint8_t> leader(data + 2, data + 2 + leaderSize);
    std::vector<uint8_t> trailer(data + 2 + kRecord, data + 2 + kRecord + trailerSize);
    const CStreamRecords records(U3V_RECORD{leader.data(), leaderSize}, U3V_RECORD{trailer.data(), trailerSize});
    volatile uint64_t sink = records.BlockID() + records.Timestamp() + records.PixelFormat() + records.SizeX() +
                             records.SizeY() + records.OffsetX() + records.OffsetY() + records.PaddingX() +
                             records.Status() + records.ValidPayloadSize() + records.DeliveredSizeY() +
                             records.ChunkLayoutID() + records.IsLeaderValid() + records.IsMagicKeyMatched() +
                             records.HasImage() + records.HasChunk() + records.IsIncomplete(size, size / 2) +
                             records.IsDataSkip(size) + records.IsDataOverRun(size, size);
    (void)sink;

    const size_t chunkSize = size - 2 - 2 * kRecord;
    CountFrames(data + 2 + 2 * kRecord, chunkSize);
    std::vector<uint8_t> chunks(data + 2 + 2 * kRecord, data + size);
    std::vector<SINGLE_CHUNK_DATA> entries(8);
    size_t count = 0;
    if (WalkChunks(chunks.data(), chunkSize, entries.data(), entries.size(), &count) == CHUNK_WALK::Ok) {
        if (count > kMaxChunks) __builtin_trap();
        for (size_t i = 0; i < count && i < entries.size(); ++i)
            if (entries[i].ChunkOffset < 0 || entries[i].ChunkOffset + entries[i].ChunkLength > chunkSize)
                __builtin_trap();
    }
    return 0;
}
