// A device's raw descriptors (the device descriptor, then its configurations) from a fuzzer through
// the walk that decides whether the device is listed as a USB3 Vision camera and which interfaces
// and endpoints its open claims: nothing is read outside the bytes, and what is decided holds
// together. The active configuration is the first one's.
#include <cstdlib>
#include <set>

#include "U3VLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t FIRST_CONFIGURATION_VALUE = 18 + 5;
    const uint8_t active = size > FIRST_CONFIGURATION_VALUE ? data[FIRST_CONFIGURATION_VALUE] : 1;
    const ZvU3VDriver::U3V_LAYOUT layout = ZvU3VDriver::ReadU3VLayout(data, size, active);
    if (!layout.Fault.empty()) return 0;
    std::set<uint8_t> numbers;
    for (const ZvU3VDriver::U3V_INTERFACE& face : layout.Interfaces) {
        // Each interface is taken once, in one alternate setting, by a walk that named it.
        if (!numbers.insert(face.Number).second || !layout.NamesU3V) std::abort();
        if (face.BulkEndpoints.size() > size / 7) std::abort();
    }
    return 0;
}
