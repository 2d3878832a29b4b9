// The GigE producer's register descriptions and a text-register helper shared by its modules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RegisterMap/RegisterMap.h"

namespace GenICam {
namespace Client {

// Puts the GigE descriptions in place of the framework's default table.
void UseGigEDescriptions();

// Stores the text zero-padded (cut to the register, no terminator when it fills it), without
// access checks or hooks.
void SetTextRegister(CRegisterMap& map, uint64_t address, size_t size, const std::string& text);

}  // namespace Client
}  // namespace GenICam
