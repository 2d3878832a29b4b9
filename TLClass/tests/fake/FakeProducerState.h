// Shared state of the scriptable fake producer.
#pragma once

#include <cstdint>
#include <string>

#include <gentl/GenTL.h>

namespace FakeTL {

// Counts the call; answers the scripted result of the function (setting the last error), or NOT_IMPLEMENTED.
GC_ERROR Stub(const char* name);
// Counts the call; true with the scripted code when the test made the function fail.
bool Scripted(const char* name, GC_ERROR& code);
GC_ERROR Fail(GC_ERROR code, const std::string& text);

}  // namespace FakeTL
