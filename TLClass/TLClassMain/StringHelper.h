// Text helpers shared by the client library and the C API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The pieces between separators, in order; empty pieces are kept, an empty text gives none.
std::vector<std::string> SplitString(const std::string& text, const std::string& separator);

// printf-style into at most 1023 characters; longer output is cut.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Dotted decimal, most significant byte first: 0xC0A8000A gives "192.168.0.10".
std::string IpToString(uint32_t address);

// Six upper-case hexadecimal pairs joined by "-", first octet in bits 40-47.
std::string MacToString(uint64_t address);
