/*
 * Hands text to callers under a size-query convention, where a null buffer asks for the size
 * alone, and builds formatted strings in a fixed local array.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "VirtualFG.h"
#include "gentl/GenTL.h"

namespace VirtualFG {

void CopyTextOut(void* buffer, size_t* size, int32_t* type, const std::string& text) {
    if (type != nullptr) *type = INFO_DATATYPE_STRING;
    if (size == nullptr) throw std::invalid_argument("Invalid Size");
    if (buffer != nullptr) {
        // The zero counts: "abc" needs a size of 4, and 3 throws.
        if (*size < text.size() + 1) throw std::invalid_argument("Invalid Buffer Size");
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    }
    *size = text.size() + 1;
}

std::string FormatText(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof(text), format, arguments);
    va_end(arguments);
    return text;
}

}  // namespace VirtualFG
