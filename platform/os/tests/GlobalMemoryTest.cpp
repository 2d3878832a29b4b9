/*
 * Checks the global memory functions by what a caller can observe: zero filling, sizes, the lock
 * count, and the last error that tells apart outcomes sharing one return value. The single-program
 * tests cover movable, fixed and made-up handles. The final test passes one block between two
 * loaded modules and the program, so the handle has to mean the same thing in each of them until
 * one frees it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sys/mman.h>

#include "TestModules.h"

using namespace ZvOS;

namespace {

TEST(GlobalMemory, MovableBlockIsZeroFilledCountsLocksAndFrees) {
    HGLOBAL memory = GlobalAlloc(GHND, 4624);
    ASSERT_TRUE(memory);
    EXPECT_EQ(4624u, GlobalSize(memory));
    auto* bytes = static_cast<unsigned char*>(GlobalLock(memory));
    ASSERT_TRUE(bytes);
    EXPECT_NE(memory, static_cast<void*>(bytes)) << "a movable handle is not the memory";
    for (size_t i = 0; i < 4624; ++i)
        ASSERT_EQ(0, bytes[i]);
    EXPECT_EQ(bytes, GlobalLock(memory));

    // Two locks are outstanding here. The first unlock leaves one and returns TRUE, the second
    // reaches zero and returns FALSE, and the third finds nothing to unlock and also returns
    // FALSE. Only the last error separates the second case from the third.
    EXPECT_TRUE(GlobalUnlock(memory)) << "still locked once";
    EXPECT_FALSE(GlobalUnlock(memory));
    EXPECT_EQ(ERROR_SUCCESS, GetLastError()) << "now unlocked, which is no error";
    EXPECT_FALSE(GlobalUnlock(memory));
    EXPECT_EQ(ERROR_NOT_LOCKED, GetLastError());

    EXPECT_EQ(nullptr, GlobalFree(memory));
    EXPECT_EQ(nullptr, GlobalLock(memory)) << "a freed handle";
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_EQ(memory, GlobalFree(memory)) << "freeing twice fails with the handle";
    EXPECT_EQ(0u, GlobalSize(memory));
}

TEST(GlobalMemory, FixedBlockHandleIsItsMemory) {
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, 16);
    ASSERT_TRUE(memory);
    EXPECT_EQ(memory, GlobalLock(memory));
    EXPECT_EQ(16u, GlobalSize(memory));
    EXPECT_EQ(nullptr, GlobalFree(memory));
}

TEST(GlobalMemory, MadeUpHandlesAreRefusedWithoutACrash) {
    unsigned char stackBytes[256] = {};
    // A PROT_NONE page faults on any access, so a handle check that reads through the pointer
    // would crash the test instead of failing it.
    void* unmapped = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, unmapped);
    HGLOBAL movable = GlobalAlloc(GHND, 8);
    // One byte past the start of the locked data. The table below also takes this minus 1, the
    // data pointer itself, which must be refused as a handle even though its block is live and
    // locked.
    void* inside = static_cast<unsigned char*>(GlobalLock(movable)) + 1;
    void* const handles[] = {nullptr, reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x1000),
                             stackBytes + 64, unmapped, static_cast<unsigned char*>(unmapped) + 64,
                             inside, static_cast<unsigned char*>(inside) - 1};
    for (void* handle : handles) {
        // Cleared for each handle, so that an error left by the previous one cannot satisfy the
        // check below.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(nullptr, GlobalLock(handle)) << handle;
        EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError()) << handle;
        EXPECT_EQ(0u, GlobalSize(handle)) << handle;
    }
    GlobalFree(movable);
    munmap(unmapped, 4096);
}

using CGlobalMemoryAcrossModules = CTestModules;
using ALLOC_FILLED = HGLOBAL(size_t, unsigned char);
using SUM_BLOCK = long(HGLOBAL, DWORD*);
using FREE_BLOCK = HGLOBAL(HGLOBAL);

TEST_F(CGlobalMemoryAcrossModules, HandleMadeInOneSharedObjectLocksInAnother) {
    auto* allocInA = Function<ALLOC_FILLED>(m_a, "TestModuleAllocFilled");
    auto* sumInB = Function<SUM_BLOCK>(m_b, "TestModuleSumBlock");
    auto* freeInB = Function<FREE_BLOCK>(m_b, "TestModuleFree");
    auto* sumInA = Function<SUM_BLOCK>(m_a, "TestModuleSumBlock");
    ASSERT_TRUE(allocInA && sumInB && freeInB && sumInA);

    HGLOBAL memory = allocInA(100, 3);
    ASSERT_TRUE(memory);
    DWORD error = 0;
    // 100 bytes of value 3 add up to 300.
    EXPECT_EQ(300, sumInB(memory, &error));
    const auto* bytes = static_cast<const unsigned char*>(GlobalLock(memory));
    ASSERT_TRUE(bytes) << "and in the program, a third copy";
    EXPECT_EQ(3, bytes[99]);
    GlobalUnlock(memory);

    EXPECT_EQ(nullptr, freeInB(memory));
    EXPECT_EQ(-1, sumInA(memory, &error)) << "freed in B, stale in A";
    EXPECT_EQ(ERROR_INVALID_HANDLE, error);
}

}  // namespace
