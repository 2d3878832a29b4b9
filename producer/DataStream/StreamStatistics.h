// The frame counters of one data stream. Written by the acquisition thread (and by the start,
// before the thread exists), read from any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace GenICam {
namespace Client {

// What one delivered buffer contributes.
struct FRAME_VERDICT {
    bool incomplete;
    bool hasLeader;  // the block ID is known, even when later transfers of the frame failed
    uint64_t blockID;
    bool skipped;
    bool overrun;
    uint64_t arrivalMs = 0;  // on the monotonic clock
};

struct STREAM_STATISTICS {
    std::atomic<uint64_t> fired{0};
    std::atomic<uint64_t> started{0};
    std::atomic<uint64_t> delivered{0};
    std::atomic<uint64_t> incomplete{0};
    std::atomic<uint64_t> lost{0};
    std::atomic<uint64_t> skipped{0};
    std::atomic<uint64_t> overrun{0};
    std::atomic<uint64_t> lastBlockID{0};  // also cleared by a stopping caller
    // Cameras number blocks across stops and opens: the first block of an acquisition only sets
    // the base from which later gaps count.
    std::atomic<bool> haveBaseline{false};
    // Of the counting thread alone: when the last block came, and the frames delivered since
    // without a block ID of their own (a leader cut or lying about its size), which took IDs of the
    // gap before the next block.
    uint64_t lastArrivalMs = 0;
    uint64_t unnumbered = 0;
    // No camera sends more: a longer jump of block IDs is a count started again, or a lie.
    static constexpr uint64_t MAX_FRAMES_PER_MS = 1000;

    // Every counter an acquisition start clears; fired and started run on.
    void ResetForStart() {
        delivered = 0;
        incomplete = 0;
        lost = 0;
        skipped = 0;
        overrun = 0;
        lastBlockID = 0;
        haveBaseline = false;
        unnumbered = 0;
    }

    void Count(const FRAME_VERDICT& frame) {
        ++fired;
        ++started;
        if (frame.incomplete) ++incomplete;
        if (!frame.hasLeader) {
            ++unnumbered;
            return;
        }
        if (haveBaseline) lost += __Missing(frame);
        lastBlockID = frame.blockID;
        lastArrivalMs = frame.arrivalMs;
        unnumbered = 0;
        haveBaseline = true;
        if (frame.skipped) ++skipped;
        if (frame.overrun) ++overrun;
    }

private:
    // The block IDs since the last block that no delivered frame can have carried. A block ID at or
    // below the last one (a camera that restarted its count) loses nothing.
    uint64_t __Missing(const FRAME_VERDICT& frame) const {
        const uint64_t last = lastBlockID;
        if (frame.blockID <= last) return 0;
        const uint64_t between = frame.blockID - last - 1;
        const uint64_t elapsedMs = frame.arrivalMs > lastArrivalMs ? frame.arrivalMs - lastArrivalMs : 0;
        if (between / MAX_FRAMES_PER_MS > elapsedMs) return 0;
        return between > unnumbered ? between - unnumbered : 0;
    }
};

}  // namespace Client
}  // namespace GenICam
