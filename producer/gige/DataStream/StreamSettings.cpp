/*
 * Maps stream registers to driver parameters and answers statistics requests from a timed copy.
 * SendOpenValues and Write both go through DrvSetSCParam, while the queue limit changes only a
 * member. Read shares one copy between threads under a lock.
 */
#include "DataStream/StreamSettings.h"

#include <iterator>

#include "Errors/TLException.h"
#include "gentl/GenTL.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

// Each row holds register, parameter and open value, so a write to 0x408 goes out as parameter 2.
// An open value changed here must also change in kOpenParams, which is what SendOpenValues sends.
const CStreamSettings::SETTING kSettings[] = {
    {0x400, 0, 1}, {0x404, 1, 512}, {0x408, 2, 256}, {0x41C, 3, 40}, {0x420, 4, 0}, {0x424, 8, 200}, {0x428, 9, 40},
};
// Parameter 5 has no register; PacketTimeout is not sent at open.
const uint32_t kOpenParams[][2] = {{0, 1}, {1, 512}, {2, 256}, {3, 40}, {4, 0}, {5, 1}, {8, 200}};

}  // namespace

const CStreamSettings::SETTING* CStreamSettings::begin() { return std::begin(kSettings); }
const CStreamSettings::SETTING* CStreamSettings::end() { return std::end(kSettings); }

void CStreamSettings::SendOpenValues() {
    for (const auto& param : kOpenParams) m_driver->DrvSetSCParam(param[0], &param[1], sizeof(param[1]));
}

void CStreamSettings::Write(uint64_t address, uint32_t value) {
    if (address == REG_MAX_QUEUE) {
        if (value == 0) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
        m_maxQueue = value;
        return;
    }
    for (const SETTING& setting : kSettings)
        if (setting.Address == address) m_driver->DrvSetSCParam(setting.Param, &value, sizeof(value));
}

CStatisticsCache::CStatisticsCache(IDriver* driver, CLOCK clockMs)
    : m_driver(driver), m_clockMs(clockMs ? std::move(clockMs) : CLOCK([] { return uint64_t(ZvOS::GetTickCount64()); })) {}

STREAM_STATISTIC_INFO CStatisticsCache::Read() {
    std::lock_guard<std::mutex> guard(m_lock);
    const uint64_t now = m_clockMs();
    // With a last query at 10000 ms, a call at 10899 gets the copy and one at 10900 asks the
    // driver.
    if (m_read && now - m_lastMs < PERIOD_MS) return m_values;
    // Filled locally first: if the request throws, the old copy and its time stay, and the next
    // call asks again.
    STREAM_STATISTIC_INFO values{};
    m_driver->DrvGetSCStatisticInfo(&values);
    m_values = values;
    m_read = true;
    m_lastMs = now;
    return m_values;
}

}  // namespace Client
}  // namespace GenICam
