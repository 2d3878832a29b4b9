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

// The scripted module tree: transport layer, interfaces, devices, remote ports and events.
namespace FakeWorld {

void Reset();
bool IsModule(void* handle);
std::string Url();
GC_ERROR ReadPort(void* module, uint64_t address, void* buffer, size_t size);
GC_ERROR WritePort(void* module, uint64_t address, const void* buffer, size_t size);

}  // namespace FakeWorld

#define FAKE_SCRIPTED(name)                    \
    do {                                       \
        GC_ERROR scripted = GC_ERR_SUCCESS;    \
        if (FakeTL::Scripted(#name, scripted)) \
            return scripted;                   \
    } while (0)
