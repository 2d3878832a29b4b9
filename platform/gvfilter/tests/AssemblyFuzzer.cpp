// Datagrams from a fuzzer through block assembly into two small guarded buffers: whatever
// arrives, nothing is written outside the buffers and every delivered buffer comes back.
// Input: [packet size byte][then per datagram: 2-byte length, flags byte, bytes].
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BlockAssembler.h"

using namespace ZvGvFilter;

namespace {

constexpr size_t GUARD = 32;
constexpr uint8_t GUARD_BYTE = 0x5A;

struct CSink : IAssemblerSink {
    std::vector<DRIVER_BUFFER*> Delivered;
    void Deliver(DRIVER_BUFFER& buffer) override { Delivered.push_back(&buffer); }
    void AskResend(uint16_t, uint32_t first, uint32_t last) override {
        if (first > last) std::abort();
    }
};

// A landing place the packet does not reach may have no memory at all.
void CopyPart(uint8_t* to, const uint8_t* from, size_t length) {
    if (length > 0) std::memcpy(to, from, length);
}

// The kernel's scatter: header, then slot, then spill, cut at their end.
size_t Scatter(CBlockAssembler& assembler, size_t index, const uint8_t* data, size_t length, bool& truncated) {
    const LANDING& landing = assembler.Landing(index);
    size_t used = std::min(length, GVSP_HEADER_SIZE);
    CopyPart(assembler.Header(index), data, used);
    const size_t inSlot = std::min(length - used, size_t(landing.SlotLength));
    CopyPart(landing.Slot, data + used, inSlot);
    used += inSlot;
    const size_t inSpill = std::min(length - used, size_t(landing.SpillLength));
    CopyPart(landing.Spill, data + used, inSpill);
    used += inSpill;
    truncated = used < length;
    return used;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint64_t statistics[STAT_COUNT] = {};
    CSink sink;
    CBlockAssembler assembler(sink, statistics);
    CHANNEL_SETTINGS settings;
    settings.Value[SC_PARAM_PACKET_SIZE] = 36 + 1 + data[0] % 80;
    settings.Value[SC_PARAM_BLOCK_TIMEOUT] = 3;
    settings.Value[SC_PARAM_RESEND_TIMEOUT] = 1;
    settings.Value[SC_PARAM_PACKET_TIMEOUT] = 1;
    assembler.Configure(settings);
    std::vector<uint8_t> memory[2];
    DRIVER_BUFFER buffers[2];
    for (int i = 0; i < 2; ++i) {
        memory[i].assign(GUARD * 2 + 200 + 50 * i, GUARD_BYTE);
        buffers[i].Base = memory[i].data() + GUARD;
        buffers[i].Size = uint32_t(memory[i].size() - 2 * GUARD);
        buffers[i].Overlapped = reinterpret_cast<OVERLAPPED*>(1);
        assembler.Attach(buffers[i]);
    }
    uint64_t now = 1;
    size_t at = 1;
    while (at + 3 <= size) {
        assembler.PlanBatch(CBlockAssembler::BATCH);
        size_t index = 0;
        for (; index < CBlockAssembler::BATCH && at + 3 <= size; ++index) {
            const size_t length = std::min<size_t>(size - at - 3, size_t(data[at]) << 8 | data[at + 1]);
            const uint8_t flags = data[at + 2];
            bool truncated = false;
            const size_t landed = Scatter(assembler, index, data + at + 3, length, truncated);
            assembler.Landed(index, landed, truncated, (flags & 1) == 0, now);
            now += flags >> 5;
            at += 3 + length;
        }
        assembler.Tick(now);
        for (DRIVER_BUFFER* buffer : sink.Delivered) assembler.Attach(*buffer);
        sink.Delivered.clear();
    }
    assembler.DetachAll();
    for (auto& bytes : memory)
        for (size_t i = 0; i < GUARD; ++i)
            if (bytes[i] != GUARD_BYTE || bytes[bytes.size() - 1 - i] != GUARD_BYTE) std::abort();
    return 0;
}
