// Diagnostic trace shared by the GigE channel classes and the driver installer.
#pragma once

// Writes "VxTRACE: <unit> : <line> : " and the formatted message (together cut to 1024
// characters) to the debug output, then a separate "\n". The caller sees no failure.
void VxTRACE(const char* unit, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
