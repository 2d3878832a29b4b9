// Loads the built producer (ZV_CTI_PATH) with dlopen and resolves every exported function, the
// way a consumer binds a producer; the names in ZV_ABSENT_EXPORTS must be missing instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gentl/GenTL.h"

struct PRODUCER_API {
#define ZV_TEST_POINTER(name, args) P##name name = nullptr;
    ZV_GENTL_FUNCTIONS(ZV_TEST_POINTER)
    ZV_GENTL_UPGRADE_FUNCTIONS(ZV_TEST_POINTER)
#undef ZV_TEST_POINTER
};

// The library stays loaded for the whole test program; every test starts uninitialised.
class ProducerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void TearDown() override;

    // GCInitLib and TLOpen; the system handle lands in m_tl.
    void OpenSystem();
    // The calling thread's last error as GCGetLastError reports it.
    std::pair<GC_ERROR, std::string> LastError();
    std::string ReadString(uint64_t address, size_t size);
    uint32_t ReadWord(uint64_t address);
    GC_ERROR WriteWord(uint64_t address, uint32_t value);

    static PRODUCER_API api;
    static std::string ctiPath;
    TL_HANDLE m_tl = nullptr;
};
