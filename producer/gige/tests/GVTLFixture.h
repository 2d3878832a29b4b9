// Loads the built ZvGVTL.cti with dlopen and binds its exports the way a consumer does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "gentl/GenTL.h"

struct GVTL_API {
#define ZV_TEST_POINTER(name, args) P##name name = nullptr;
    ZV_GENTL_FUNCTIONS(ZV_TEST_POINTER)
    ZV_GENTL_UPGRADE_FUNCTIONS(ZV_TEST_POINTER)
#undef ZV_TEST_POINTER
};

// The library stays loaded for the whole program; every test starts uninitialised.
class GVTLTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void TearDown() override;

    static void* Symbol(const char* name);
    // The calling thread's last error as GCGetLastError reports it.
    std::pair<GC_ERROR, std::string> LastError();
    std::string InfoText(GC_ERROR (*query)(INFO_DATATYPE*, void*, size_t*));

    static GVTL_API api;
    static void* library;
};

// "{code}{function:line[n]}{TLError:message}" for this failure (any line).
::testing::AssertionResult IsErrorText(const std::string& text, GC_ERROR code, const std::string& function,
                                       const std::string& message);
