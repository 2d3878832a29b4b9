// The USB3 Vision interfaces of a device, read from its raw descriptors (the device descriptor,
// then every configuration, as sysfs shows them). Nothing is read beyond the bytes given or a
// descriptor's own length; descriptors that do not add up give a fault instead of a layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ZvU3VDriver {

struct U3V_INTERFACE {
    uint8_t Number = 0;
    uint8_t AlternateSetting = 0;
    uint8_t Protocol = 0;
    std::vector<uint8_t> BulkEndpoints;
};

struct U3V_LAYOUT {
    // Each interface by the one alternate setting that both listing and opening use: the first of
    // the interface that is a USB3 Vision one.
    std::vector<U3V_INTERFACE> Interfaces;
    // A USB3 Vision interface or function was named before the fault, if any.
    bool NamesU3V = false;
    // An interface descriptor came before the fault, if any.
    bool ReachedInterface = false;
    // Why the descriptors make no sense; empty when they do.
    std::string Fault;
};

// The layout of the configuration whose bConfigurationValue is `active`; none when no
// configuration has it. A layout without fault has a control interface with a bulk IN and a bulk
// OUT endpoint, a bulk IN endpoint on the event interface, if any, and on each stream interface,
// and no endpoint address twice or of number 0. A configuration of value 0 is a fault.
U3V_LAYOUT ReadU3VLayout(const uint8_t* descriptors, size_t length, uint8_t active);

}  // namespace ZvU3VDriver
