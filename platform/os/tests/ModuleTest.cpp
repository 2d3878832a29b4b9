/*
 * Exercises library loading and symbol lookup, module file names, environment variables and debug
 * output. Several tests call functions exported by two test modules, to show that each module
 * works with its own path and its own handles, separate from those of the test program. The
 * remaining tests pin down return lengths, cutting of text to the buffer, and last errors.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "TestModules.h"
#include "os/FileUtil.h"
#include "os/OSAPI.h"

using namespace ZvOS;
using GenICam::Client::GetFileDirectory;

namespace {

using CModules = CTestModules;

TEST_F(CModules, LibraryFunctionsAndTheirFailures) {
    EXPECT_TRUE(GetProcAddress(m_a, "TestModuleCreateEvent"));
    EXPECT_EQ(nullptr, GetProcAddress(m_a, "NoSuchFunction"));
    EXPECT_EQ(ERROR_PROC_NOT_FOUND, GetLastError());
    EXPECT_EQ(nullptr, GetProcAddress(m_a, "CreateOSAPI")) << "the layer stays hidden inside a module";
    EXPECT_EQ(nullptr, LoadLibraryA("/no/such/library.so"));
    EXPECT_EQ(ERROR_MOD_NOT_FOUND, GetLastError());
}

TEST(LoadLibrary, ABareNameIsFoundInTheProgramsFolder) {
    char program[4096];
    ASSERT_GT(GetModuleFileNameA(nullptr, program, sizeof(program)), 0u);
    const std::string copy = GetFileDirectory(program) + "/zv_os_bare_name_test.so";
    std::ifstream source(TEST_MODULE_A, std::ios::binary);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // copy before it is loaded.
    std::ofstream(copy, std::ios::binary) << source.rdbuf();

    // The name has no folder, so the loader has to look beside the program, where the copy was
    // just placed. The path check below proves that this file was the one loaded.
    HMODULE module = LoadLibraryA("zv_os_bare_name_test.so");
    EXPECT_TRUE(module);
    char path[4096];
    if (module) {
        GetModuleFileNameA(module, path, sizeof(path));
        EXPECT_EQ(copy, path);
        FreeLibrary(module);
    }
    // Reached even when loading failed, because the checks above do not end the test; otherwise
    // the copy would stay in the program's folder.
    std::remove(copy.c_str());
}

TEST_F(CModules, OSAPIIsBoundToTheModuleThatLinksIt) {
    using FILE_NAME = size_t(char*, size_t);
    char path[4096];
    const size_t length = Function<FILE_NAME>(m_a, "TestModuleFileName")(path, sizeof(path));
    EXPECT_EQ(std::string(TEST_MODULE_A), std::string(path, length));

    GenICam::Client::IOSAPI* api = GenICam::Client::CreateOSAPI();
    char program[4096];
    ASSERT_TRUE(api->GetProcessFileName(program, sizeof(program)));
    const size_t programLength = api->GetModuleFileName(path, sizeof(path));
    EXPECT_EQ(std::string(program), std::string(path, programLength)) << "the test program's own copy";
    EXPECT_FALSE(api->GetProcessFileName(program, 0)) << "a failed read is no success";
    // Four bytes hold three characters and the terminator, so a path starting "/home" would come
    // back as "/ho". The comparison uses path, which still has the full name, because this call
    // overwrites program.
    ASSERT_TRUE(api->GetProcessFileName(program, 4));
    EXPECT_EQ(std::string(path).substr(0, 3), program) << "cut and terminated";
    GenICam::Client::ReleaseOSAPI(api);
}

TEST_F(CModules, ModuleFileNameIsCutToTheBufferLikeWindows) {
    char path[8];
    // When the name is cut, the result is the buffer size, 8, although only 7 characters and a
    // terminator are stored. A caller therefore detects cutting by a result equal to the size it
    // passed.
    EXPECT_EQ(8u, GetModuleFileNameA(m_a, path, sizeof(path)));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(std::string(TEST_MODULE_A).substr(0, 7), path);
}

TEST_F(CModules, EachModuleKeepsItsOwnHandles) {
    using CREATE_EVENT = HANDLE();
    using SET_EVENT = DWORD(HANDLE);
    HANDLE event = Function<CREATE_EVENT>(m_a, "TestModuleCreateEvent")();
    EXPECT_EQ(ERROR_SUCCESS, Function<SET_EVENT>(m_a, "TestModuleSetEvent")(event));
    EXPECT_EQ(ERROR_INVALID_HANDLE, Function<SET_EVENT>(m_b, "TestModuleSetEvent")(event))
        << "another module's handle is refused, never taken for one of its own";
    EXPECT_FALSE(SetEvent(event));
    // The handle goes back to the module that made it, since the program does not recognise it, as
    // the SetEvent call above shows.
    EXPECT_TRUE(Function<BOOL(HANDLE)>(m_a, "TestModuleCloseHandle")(event));
}

TEST(Environment, VariablesFollowTheWindowsLengthRules) {
    ASSERT_TRUE(SetEnvironmentVariableA("ZV_OS_TEST_VARIABLE", "value"));
    char buffer[16];
    EXPECT_EQ(5u, GetEnvironmentVariableA("ZV_OS_TEST_VARIABLE", buffer, sizeof(buffer)));
    EXPECT_STREQ("value", buffer);
    // "value" has 5 characters and needs 6 bytes, so a buffer of 5 is one short. A result below
    // the buffer size is the length without terminator; a larger one is the size to allocate.
    EXPECT_EQ(6u, GetEnvironmentVariableA("ZV_OS_TEST_VARIABLE", buffer, 5)) << "the size needed, terminator included";
    // A null value deletes the variable, so the next read returns 0 and reports it as not found.
    ASSERT_TRUE(SetEnvironmentVariableA("ZV_OS_TEST_VARIABLE", nullptr));
    EXPECT_EQ(0u, GetEnvironmentVariableA("ZV_OS_TEST_VARIABLE", buffer, sizeof(buffer)));
    EXPECT_EQ(ERROR_ENVVAR_NOT_FOUND, GetLastError());
}

TEST(DebugOutput, GoesToStandardErrorOnlyWhenAskedFor) {
    // The variable may already be set in the environment the tests were started from.
    unsetenv("ZV_DEBUG_OUTPUT");
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("hidden\n");
    EXPECT_EQ("", ::testing::internal::GetCapturedStderr());

    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("shown\n");
    EXPECT_EQ("shown\n", ::testing::internal::GetCapturedStderr());
    unsetenv("ZV_DEBUG_OUTPUT");
}

// As in a debug viewer, each message is a line, whether or not its text ends one.
TEST(DebugOutput, EachMessageIsALineOfItsOwn) {
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    OutputDebugStringA("Failed to set control out endpoint to halted status: gone");
    OutputDebugStringA("Failed to set control out endpoint to halted status: gone");
    OutputDebugStringA("ended\n");
    OutputDebugStringA("");
    OutputDebugStringA("blank line after\n\n");
    // A newline is added only where the text lacks one: "ended\n" gets no second one, and the two
    // that close the last message are both kept. The repeated message appears twice, so equal
    // messages are not merged.
    EXPECT_EQ("Failed to set control out endpoint to halted status: gone\n"
              "Failed to set control out endpoint to halted status: gone\n"
              "ended\nblank line after\n\n",
              ::testing::internal::GetCapturedStderr());
    unsetenv("ZV_DEBUG_OUTPUT");
}

}  // namespace
