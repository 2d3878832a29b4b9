#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

// A file in the temporary folder that no other test process on the machine writes at the same time.
inline std::string ProcessTempFile(const char* name)
{
    return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
}
