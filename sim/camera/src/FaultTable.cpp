/*
 * Makes chosen accesses slow or failing. Check looks up the delay and the fault together under the
 * lock, then sleeps and returns the status. Faults are tried in the order they were added, and a
 * used-up one is removed.
 */
#include "FaultTable.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ZvSim {

namespace {

bool Covers(uint64_t address, size_t size, uint64_t target) {
    // Comparing first keeps the subtraction from wrapping, and no end address is formed that could
    // overflow. An access of 4 bytes at 0x100 covers 0x100 to 0x103; a size of 0 counts as one
    // byte.
    return target >= address && target - address < std::max<size_t>(size, 1);
}

}  // namespace

void CFaultTable::AddFault(uint64_t address, int status, uint32_t count, FAULT_ACCESS kind) {
    if (count == 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.push_back({address, status, count, kind});
}

void CFaultTable::SetDelay(uint64_t address, uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removing the old entry first keeps at most one delay per address.
    m_delays.erase(std::remove_if(m_delays.begin(), m_delays.end(),
                                  [&](const ACCESS_DELAY& d) { return d.Address == address; }),
                   m_delays.end());
    if (milliseconds)
        m_delays.push_back({address, milliseconds});
}

void CFaultTable::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
    m_delays.clear();
}

int CFaultTable::Check(uint64_t address, size_t size, bool write) {
    uint32_t delay;
    int status;
    {
        // The lock ends with this block, so a sleeping access does not hold up other threads.
        std::lock_guard<std::mutex> lock(m_mutex);
        delay = __Delay(address, size);
        status = __TakeFault(address, size, write);
    }
    if (delay)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    return status;
}

int CFaultTable::__TakeFault(uint64_t address, size_t size, bool write) {
    const FAULT_ACCESS kind = write ? FAULT_ACCESS::Write : FAULT_ACCESS::Read;
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (!Covers(address, size, it->Address) || (it->Kind != FAULT_ACCESS::Any && it->Kind != kind))
            continue;
        const int status = it->Status;
        // A count of 2 fails two accesses and is erased on the second. The status was copied above
        // because erasing invalidates the iterator.
        if (it->Remaining != CSimCamera::FAULT_FOREVER && --it->Remaining == 0)
            m_faults.erase(it);
        return status;
    }
    return ACCESS_SUCCESS;
}

uint32_t CFaultTable::__Delay(uint64_t address, size_t size) const {
    // When several delays match, the longest one applies; they are not added up.
    uint32_t delay = 0;
    for (const ACCESS_DELAY& d : m_delays)
        if (Covers(address, size, d.Address))
            delay = std::max(delay, d.Milliseconds);
    return delay;
}

}  // namespace ZvSim
