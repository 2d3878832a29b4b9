// Injected access faults and delays, matched by address. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "sim/SimCamera.h"

namespace ZvSim {

class CFaultTable {
public:
    void AddFault(uint64_t address, int status, uint32_t count, FAULT_ACCESS kind);
    void SetDelay(uint64_t address, uint32_t milliseconds);  // 0 removes it
    void Clear();
    // Sleeps for a delay whose address the access covers, then returns the status of
    // the first matching fault (one count used up) or ACCESS_SUCCESS.
    int Check(uint64_t address, size_t size, bool write);

private:
    struct ACCESS_FAULT {
        uint64_t Address;
        int Status;
        uint32_t Remaining;
        FAULT_ACCESS Kind;
    };
    struct ACCESS_DELAY {
        uint64_t Address;
        uint32_t Milliseconds;
    };
    int __TakeFault(uint64_t address, size_t size, bool write);
    uint32_t __Delay(uint64_t address, size_t size) const;

    mutable std::mutex m_mutex;
    std::vector<ACCESS_FAULT> m_faults;
    std::vector<ACCESS_DELAY> m_delays;
};

}  // namespace ZvSim
