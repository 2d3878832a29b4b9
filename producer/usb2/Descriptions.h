// The USB2 producer's register descriptions and the text-register store its modules share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "RegisterMap/RegisterMap.h"

namespace GenICam {
namespace Client {

// Puts the USB2 descriptions in place of the framework's default table.
void UseUSB2Descriptions();

// Stores the text in the register block, zero-filled and cut to its size (no terminator when the
// text fills it), without access checks or hooks.
void ShowText(CRegisterMap& map, uint64_t address, size_t size, const std::string& text);

}  // namespace Client
}  // namespace GenICam
