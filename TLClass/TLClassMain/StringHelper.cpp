/*
 * Splits text and formats numbers, addresses and messages into strings; the address functions go
 * through FormatString and so share its length limit.
 */
#include "TLClassMain/StringHelper.h"

#include <cstdarg>
#include <cstdio>

std::vector<std::string> SplitString(const std::string& text, const std::string& separator) {
    std::vector<std::string> pieces;
    if (text.empty()) {
        return pieces;
    }
    // An empty separator is found at every position without moving start forward, so the loop
    // below would not end.
    if (separator.empty()) {
        pieces.push_back(text);
        return pieces;
    }
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type end = text.find(separator, start);
        // The rest after the last separator is a piece too: "a;;b" split at ";" gives "a", "" and
        // "b", and "a;" gives "a" and "".
        if (end == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + separator.size();
    }
}

std::string FormatString(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return written < 0 ? std::string() : std::string(buffer);
}

std::string IpToString(uint32_t address) {
    return FormatString("%u.%u.%u.%u", (address >> 24) & 0xFFu, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
                        address & 0xFFu);
}

std::string MacToString(uint64_t address) {
    // The casts matter: %X reads an unsigned int, while the masked value is still 64 bits wide.
    return FormatString("%02X-%02X-%02X-%02X-%02X-%02X", static_cast<unsigned>((address >> 40) & 0xFF),
                        static_cast<unsigned>((address >> 32) & 0xFF), static_cast<unsigned>((address >> 24) & 0xFF),
                        static_cast<unsigned>((address >> 16) & 0xFF), static_cast<unsigned>((address >> 8) & 0xFF),
                        static_cast<unsigned>(address & 0xFF));
}
