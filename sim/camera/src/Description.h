// The embedded description file and its SHA-1.
#pragma once

#include <cstdint>
#include <string_view>

namespace ZvSim {

std::string_view EmbeddedDescription();  // generated from ZvSimCamera.xml at build time
const uint8_t* EmbeddedDescriptionSha1();  // 20 bytes
// The description with one byte of its first ToolTip text changed: still well-formed,
// but no longer matching EmbeddedDescriptionSha1.
std::string CorruptedDescription();

}  // namespace ZvSim
