// The stream benchmarks' yardstick: one source frame copied into a number of targets in turn, the
// way a camera fills a stream's buffers, for a given time. The memory is made and touched once, so
// that rounds alternating with the stream's copy into mapped pages only.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace ZvBench {

class CMemcpyAnchor {
public:
    CMemcpyAnchor(size_t size, size_t targets)
        : m_size(size), m_source(size, 1), m_targets(targets, std::vector<uint8_t>(size, 2)) {}

    // Copies for `seconds` and returns GB/s.
    double GBps(double seconds) {
        using Clock = std::chrono::steady_clock;
        uint64_t copies = 0;
        const auto start = Clock::now();
        double elapsed = 0;
        do {
            m_source[0] = static_cast<uint8_t>(copies);
            std::memcpy(m_targets[copies % m_targets.size()].data(), m_source.data(), m_size);
            ++copies;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < seconds);
        // The copies are used, so none is left out.
        if (m_targets[(copies - 1) % m_targets.size()][0] != static_cast<uint8_t>(copies - 1)) std::abort();
        return static_cast<double>(copies) * static_cast<double>(m_size) / elapsed / 1e9;
    }

private:
    size_t m_size;
    std::vector<uint8_t> m_source;
    std::vector<std::vector<uint8_t>> m_targets;
};

}  // namespace ZvBench
