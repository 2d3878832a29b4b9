// The two test shared objects, each with its own copy of the layer.
#pragma once

#include <gtest/gtest.h>

#include "os/Win32.h"

class CTestModules : public ::testing::Test {
protected:
    void SetUp() override {
        m_a = ZvOS::LoadLibraryA(TEST_MODULE_A);
        m_b = ZvOS::LoadLibraryA(TEST_MODULE_B);
        ASSERT_TRUE(m_a && m_b);
    }
    void TearDown() override {
        ZvOS::FreeLibrary(m_b);
        ZvOS::FreeLibrary(m_a);
    }

    template <class FUNCTION>
    FUNCTION* Function(HMODULE module, const char* name) {
        return reinterpret_cast<FUNCTION*>(ZvOS::GetProcAddress(module, name));
    }

    HMODULE m_a = nullptr;
    HMODULE m_b = nullptr;
};
