// A device's raw descriptors (the device descriptor, then its configurations) from a fuzzer through
// the walk that decides whether the device is listed as a USB3 Vision camera and which interfaces
// and endpoints its open claims: nothing is read outside the bytes, and what is decided holds
// together. The active configuration is the first one's.
#include <algorithm>
#include <cstdlib>
#include <set>

#include "U3VLayout.h"

namespace {

bool HasBulk(const ZvU3VDriver::U3V_INTERFACE& face, bool in) {
    return std::any_of(face.BulkEndpoints.begin(), face.BulkEndpoints.end(),
                       [in](uint8_t address) { return ((address & 0x80) != 0) == in; });
}

// An open finds every endpoint it needs, each serving one role.
bool Opens(const ZvU3VDriver::U3V_LAYOUT& layout) {
    bool control = false;
    std::set<uint8_t> addresses;
    for (const ZvU3VDriver::U3V_INTERFACE& face : layout.Interfaces) {
        if (face.Protocol == 0 && !(HasBulk(face, true) && HasBulk(face, false))) return false;
        if (face.Protocol == 2 && !HasBulk(face, true)) return false;
        control = control || face.Protocol == 0;
        for (uint8_t address : face.BulkEndpoints)
            if (!addresses.insert(address).second) return false;
    }
    return control;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t FIRST_CONFIGURATION_VALUE = 18 + 5;
    const uint8_t active = size > FIRST_CONFIGURATION_VALUE ? data[FIRST_CONFIGURATION_VALUE] : 1;
    const ZvU3VDriver::U3V_LAYOUT layout = ZvU3VDriver::ReadU3VLayout(data, size, active);
    if (!layout.Fault.empty() || layout.Interfaces.empty()) return 0;
    std::set<uint8_t> numbers;
    for (const ZvU3VDriver::U3V_INTERFACE& face : layout.Interfaces) {
        // Each interface is taken once, in one alternate setting, by a walk that named it.
        if (!numbers.insert(face.Number).second || !layout.NamesU3V) std::abort();
        if (face.BulkEndpoints.size() > size / 7) std::abort();
    }
    if (!Opens(layout)) std::abort();
    return 0;
}
