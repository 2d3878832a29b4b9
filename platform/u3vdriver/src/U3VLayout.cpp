/*
 * Turns raw USB descriptor bytes into a layout of the vision interfaces, or into a fault in words.
 * ReadU3VLayout steps from configuration to configuration by their total lengths and hands the
 * active one to CConfigurationWalk, which collects interfaces and bulk endpoints in the caller's
 * U3V_LAYOUT. The fault string steers the flow: once it is set the walk stops, and CheckRoles runs
 * just on a layout that has none. Read Fault before Interfaces, since a fault found late can leave
 * interfaces already collected.
 */
#include "U3VLayout.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace ZvU3VDriver {

namespace {

constexpr uint8_t DEVICE = 1;
constexpr uint8_t CONFIGURATION = 2;
constexpr uint8_t INTERFACE = 4;
constexpr uint8_t ENDPOINT = 5;
constexpr uint8_t INTERFACE_ASSOCIATION = 11;
constexpr size_t DEVICE_SIZE = 18;
constexpr size_t CONFIGURATION_SIZE = 9;
constexpr size_t INTERFACE_SIZE = 9;
constexpr size_t ENDPOINT_SIZE = 7;
constexpr size_t ASSOCIATION_SIZE = 8;
constexpr uint8_t MISC_CLASS = 0xEF;
constexpr uint8_t U3V_SUBCLASS = 0x05;
constexpr uint8_t BULK = 2;
constexpr uint8_t DIRECTION_IN = 0x80;
constexpr uint8_t ENDPOINT_NUMBER = 0x0F;
constexpr uint8_t PROTOCOL_CONTROL = 0;
constexpr uint8_t PROTOCOL_EVENT = 1;
constexpr uint8_t PROTOCOL_STREAM = 2;

// Reads two bytes, class then subclass, so the caller must have checked the descriptor's length
// first.
bool IsU3VClass(const uint8_t* classBytes) { return classBytes[0] == MISC_CLASS && classBytes[1] == U3V_SUBCLASS; }

// Walks the descriptors of one configuration, [begin, end) of the bytes.
class CConfigurationWalk {
public:
    // The whole walk happens here, so callers create a temporary and read the result from the
    // layout. At least 9 bytes must be readable at begin, because the interface count is taken
    // from offset 4.
    CConfigurationWalk(const uint8_t* bytes, size_t begin, size_t end, U3V_LAYOUT& layout)
        : m_bytes(bytes), m_end(end), m_layout(layout) {
        // Starts behind the configuration's own header. A length of 0 cannot make this loop spin:
        // __Take sets a fault for it, and the condition then ends the walk.
        for (size_t at = begin + bytes[begin]; at < end && layout.Fault.empty(); at += bytes[at]) __Take(at);
        if (!layout.Fault.empty()) return;
        // No further interface descriptor comes to close the last interface, so its endpoint count
        // is checked here.
        __EndInterface();
        const uint8_t declaredInterfaces = bytes[begin + 4];
        if (!layout.ReachedInterface && declaredInterfaces > 0)
            layout.Fault = "the configuration ends before its first interface";
    }

private:
    void __Take(size_t at) {
        // Both the length and the type byte must lie inside the configuration before either is
        // used; at is below m_end here, so the subtraction cannot wrap.
        if (m_end - at < 2) return __Fail(at, "is cut off");
        const uint8_t length = m_bytes[at];
        if (length < 2) return __Fail(at, "has a length below 2");
        if (length > m_end - at) return __Fail(at, "runs past the configuration's end");
        const uint8_t* descriptor = m_bytes + at;
        switch (descriptor[1]) {
            case INTERFACE_ASSOCIATION:
                // An association too short to hold its class bytes is passed over, not made a
                // fault.
                if (length >= ASSOCIATION_SIZE && IsU3VClass(descriptor + 4)) m_layout.NamesU3V = true;
                return;
            case INTERFACE:
                if (length < INTERFACE_SIZE) return __Fail(at, "is too short for an interface");
                __EndInterface();
                // Without this check, an interface behind the fault would still set NamesU3V and
                // ReachedInterface, which speak of what came before it.
                if (m_layout.Fault.empty()) __BeginInterface(descriptor);
                return;
            case ENDPOINT:
                if (length < ENDPOINT_SIZE) return __Fail(at, "is too short for an endpoint");
                // Counted for interfaces that are not taken as well, since __EndInterface checks
                // those too.
                ++m_endpointsFound;
                // The whole attribute byte, as the open reads it: a bulk endpoint has no other bit set.
                if (m_taking && descriptor[3] == BULK) m_layout.Interfaces.back().BulkEndpoints.push_back(descriptor[2]);
                return;
            default: return;
        }
    }

    void __BeginInterface(const uint8_t* descriptor) {
        m_layout.ReachedInterface = true;
        m_endpointsDeclared = descriptor[4];
        m_endpointsFound = 0;
        m_interface = descriptor[2];
        const bool u3v = IsU3VClass(descriptor + 5);
        m_layout.NamesU3V = m_layout.NamesU3V || u3v;
        const auto& faces = m_layout.Interfaces;
        // A later alternate setting of an interface already taken is not collected. With settings
        // 0 and 1 of interface 2 both of the vision class, setting 0 stays and the endpoints of
        // setting 1 are just counted.
        m_taking = u3v && std::none_of(faces.begin(), faces.end(),
                                       [&](const U3V_INTERFACE& face) { return face.Number == descriptor[2]; });
        if (!m_taking) return;
        U3V_INTERFACE face;
        face.Number = descriptor[2];
        face.AlternateSetting = descriptor[3];
        face.Protocol = descriptor[7];
        m_layout.Interfaces.push_back(face);
    }

    // Every interface's endpoints follow it: a count that differs leaves the layout unknown.
    void __EndInterface() {
        // Before the first interface both counts are 0, so the first call passes. An endpoint
        // ahead of any interface makes them 1 and 0, which is reported under interface number 0.
        if (m_endpointsFound == m_endpointsDeclared) return;
        m_layout.Fault = "interface " + std::to_string(m_interface) + " declares " +
                         std::to_string(m_endpointsDeclared) + " endpoints and " + std::to_string(m_endpointsFound) +
                         " follow";
    }

    void __Fail(size_t at, const char* why) {
        m_layout.Fault = "the descriptor at byte " + std::to_string(at) + " " + why;
    }

    const uint8_t* m_bytes;
    const size_t m_end;
    U3V_LAYOUT& m_layout;
    // True while the endpoints that follow belong to the last entry of Interfaces; it guards the
    // call to back(), which needs a non-empty list.
    bool m_taking = false;
    unsigned m_interface = 0;
    unsigned m_endpointsDeclared = 0;
    unsigned m_endpointsFound = 0;
};

bool HasBulk(const U3V_INTERFACE& face, uint8_t direction) {
    // The top bit of the address gives the direction: 0x81 & 0x80 is 0x80 and matches IN, while
    // 0x01 & 0x80 is 0 and matches OUT.
    return std::any_of(face.BulkEndpoints.begin(), face.BulkEndpoints.end(),
                       [direction](uint8_t address) { return (address & DIRECTION_IN) == direction; });
}

std::string NoBulk(const U3V_INTERFACE& face, const char* role, const char* direction) {
    return std::string(role) + " interface " + std::to_string(face.Number) + " has no bulk " + direction + " endpoint";
}

bool HasProtocol(const std::vector<U3V_INTERFACE>& faces, uint8_t protocol) {
    return std::any_of(faces.begin(), faces.end(),
                       [protocol](const U3V_INTERFACE& face) { return face.Protocol == protocol; });
}

std::string AboutEndpoint(uint8_t address, const char* what) {
    // The longest text passed in this file fits with its prefix; snprintf would cut a longer one.
    char text[64];
    std::snprintf(text, sizeof(text), "endpoint 0x%02X %s", address, what);
    return text;
}

// What opening needs of the interfaces: the control channel's pair of bulk endpoints, a bulk IN
// endpoint on the event interface, if any, and on each stream interface, and no endpoint serving two
// roles or numbered 0, the default control pipe's number.
std::string CheckRoles(const std::vector<U3V_INTERFACE>& faces) {
    if (!HasProtocol(faces, PROTOCOL_CONTROL)) return "no control interface";
    // Shared by all the interfaces, so a repeated address is found across roles as well as within
    // one.
    std::set<uint8_t> addresses;
    for (const U3V_INTERFACE& face : faces) {
        if (face.Protocol == PROTOCOL_CONTROL && !HasBulk(face, DIRECTION_IN)) return NoBulk(face, "control", "IN");
        if (face.Protocol == PROTOCOL_CONTROL && !HasBulk(face, 0)) return NoBulk(face, "control", "OUT");
        if (face.Protocol == PROTOCOL_EVENT && !HasBulk(face, DIRECTION_IN)) return NoBulk(face, "event", "IN");
        if (face.Protocol == PROTOCOL_STREAM && !HasBulk(face, DIRECTION_IN)) return NoBulk(face, "stream", "IN");
        for (uint8_t address : face.BulkEndpoints) {
            if ((address & ENDPOINT_NUMBER) == 0) return AboutEndpoint(address, "has the default control pipe's number 0");
            // The direction bit is part of the key: 0x81 and 0x01 may both occur, but a second
            // 0x81 is a fault.
            if (!addresses.insert(address).second) return AboutEndpoint(address, "is declared twice");
        }
    }
    return std::string();
}

}  // namespace

U3V_LAYOUT ReadU3VLayout(const uint8_t* descriptors, size_t length, uint8_t active) {
    U3V_LAYOUT layout;
    // The length is tested first, so descriptors is not read when there are too few bytes.
    if (length < DEVICE_SIZE || descriptors[1] != DEVICE) {
        layout.Fault = "no device descriptor";
        return layout;
    }
    for (size_t at = DEVICE_SIZE; at < length;) {
        const uint8_t* header = descriptors + at;
        const bool whole = length - at >= CONFIGURATION_SIZE && header[1] == CONFIGURATION &&
                           header[0] >= CONFIGURATION_SIZE;
        // The total is stored low byte first: bytes 0x20 0x01 give 0x0120, or 288. A header that
        // is not whole gives 0, which the next test turns into a fault.
        const size_t total = whole ? size_t(header[2] | header[3] << 8) : 0;
        if (total < CONFIGURATION_SIZE || header[0] > total) {
            // Whether it names a USB3 Vision interface all the same, as far as its bytes go.
            if (whole) CConfigurationWalk(descriptors, at, length, layout);
            layout.Interfaces.clear();
            layout.Fault = "the configuration at byte " + std::to_string(at) + " gives no length of its own";
            return layout;
        }
        // A configuration the device sent short ends where its bytes end.
        const size_t end = std::min(length, at + total);
        // This is checked before the comparison with active, so an active value of 0, as for an
        // unconfigured device, never selects a configuration.
        if (header[5] == 0) {
            // Setting configuration 0 unconfigures a device: no host can make this one active.
            CConfigurationWalk(descriptors, at, end, layout);
            layout.Interfaces.clear();
            layout.Fault = "the configuration at byte " + std::to_string(at) + " has the value 0, which no host can set";
            return layout;
        }
        if (header[5] == active) {
            CConfigurationWalk(descriptors, at, end, layout);
            // No interfaces and no fault means an ordinary device that is not a camera; CheckRoles
            // would wrongly fault it for lacking a control interface.
            if (layout.Fault.empty() && !layout.Interfaces.empty()) layout.Fault = CheckRoles(layout.Interfaces);
            return layout;
        }
        // The total is at least 9 here, so each step moves forward and the loop ends.
        at = end;
    }
    return layout;
}

}  // namespace ZvU3VDriver
