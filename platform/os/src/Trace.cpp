/*
 * Formats a trace line with its unit and line number into a fixed stack buffer, cutting longer
 * text, and passes it to the debug output.
 */
#include "os/Trace.h"

#include <cstdarg>
#include <cstdio>

#include "os/Win32.h"

void VxTRACE(const char* unit, int line, const char* format, ...) {
    char buffer[1024];
    const int head = std::snprintf(buffer, sizeof(buffer), "VxTRACE: %s : %d : ", unit ? unit : "", line);
    // Once the prefix alone fills the buffer, the remaining size would wrap around, so the message
    // is skipped.
    if (head >= 0 && static_cast<size_t>(head) < sizeof(buffer) && format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer + head, sizeof(buffer) - head, format, args);
        va_end(args);
    }
    ZvOS::OutputDebugStringA(buffer);
}
