// The data stream's buffer-handling settings and channel statistics as its registers show them:
// settings go on to the driver (MaxNumQueueBuffer stays with the stream), statistics are read
// from the driver at most once per period on a monotonic clock however many registers are read.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "DataStream/WinDriver.h"

namespace GenICam {
namespace Client {

class CStreamSettings {
public:
    // Setting register, its driver parameter and its value at open.
    struct SETTING {
        uint64_t Address;
        uint32_t Param;
        uint32_t Value;
    };
    static constexpr uint64_t REG_MAX_QUEUE = 0x42C;
    static constexpr uint32_t MAX_QUEUE_AT_OPEN = 450;

    explicit CStreamSettings(IDriver* driver) : m_driver(driver) {}

    static const SETTING* begin();
    static const SETTING* end();
    // The channel's values at open, in order: parameters 0-5 and 8 (PacketTimeout keeps the driver's).
    void SendOpenValues();
    // A write to a setting register; 0 to MaxNumQueueBuffer is refused with -1009, the value kept.
    void Write(uint64_t address, uint32_t value);
    uint32_t MaxQueue() const { return m_maxQueue; }

private:
    IDriver* m_driver;
    std::atomic<uint32_t> m_maxQueue{MAX_QUEUE_AT_OPEN};
};

class CStatisticsCache {
public:
    using CLOCK = std::function<uint64_t()>;
    static constexpr uint64_t PERIOD_MS = 900;

    explicit CStatisticsCache(IDriver* driver, CLOCK clockMs = nullptr);
    // The driver's statistics, asked for again only once the period has passed since the last time.
    STREAM_STATISTIC_INFO Read();

private:
    IDriver* m_driver;
    CLOCK m_clockMs;
    std::mutex m_lock;
    bool m_read = false;
    uint64_t m_lastMs = 0;
    STREAM_STATISTIC_INFO m_values{};
};

}  // namespace Client
}  // namespace GenICam
