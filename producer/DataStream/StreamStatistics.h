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

    // Every counter an acquisition start clears; fired and started run on.
    void ResetForStart() {
        delivered = 0;
        incomplete = 0;
        lost = 0;
        skipped = 0;
        overrun = 0;
        lastBlockID = 0;
        haveBaseline = false;
    }

    void Count(const FRAME_VERDICT& frame) {
        ++fired;
        ++started;
        if (frame.incomplete) ++incomplete;
        if (!frame.hasLeader) return;
        // A block ID below the last one (a camera that restarted its count) loses nothing.
        if (haveBaseline && frame.blockID > lastBlockID + 1) lost += frame.blockID - lastBlockID - 1;
        lastBlockID = frame.blockID;
        haveBaseline = true;
        if (frame.skipped) ++skipped;
        if (frame.overrun) ++overrun;
    }
};

}  // namespace Client
}  // namespace GenICam
