// Guarded feature reads shared by the record readers: a failing feature only clears its flag.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "TLClassFeature/IFeatureControl.h"

template <typename T, typename TRead>
void ReadGuarded(TRead read, T& value, bool& valid) {
    try {
        value = read();
        valid = true;
    } catch (const std::exception&) {
        value = T();
        valid = false;
    }
}

inline void ReadIntFeature(IFeatureControl& control, const char* name, uint64_t& value, bool& valid) {
    ReadGuarded([&] { return static_cast<uint64_t>(control.DoGetInt(name)); }, value, valid);
}

inline void ReadStringFeature(IFeatureControl& control, const char* name, std::string& value, bool& valid) {
    ReadGuarded([&] { return control.DoGetString(name); }, value, valid);
}

// Indices 0 .. max of the selector's range (max + 1 taken as unsigned 32 bits); readAt(index) appends one
// record. Any standard exception ends the walk and keeps what was read.
template <typename TReadAt>
void WalkSelector(IFeatureControl& control, const char* selector, TReadAt readAt) {
    try {
        const uint32_t count = static_cast<uint32_t>(static_cast<int32_t>(control.DoGetIntRange(selector).Max)) + 1u;
        for (uint32_t index = 0; index < count; ++index) {
            readAt(index);
        }
    } catch (const std::exception&) {
        // A selector that cannot be read or set ends the list here.
    }
}
