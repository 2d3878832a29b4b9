// The frame allocator: every size gives a whole writable buffer, large frames start on a large-page
// boundary, and a size whose rounding up would wrap is refused instead of giving a short buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "common/FrameData.h"

namespace {

constexpr size_t kLargePage = size_t(2) << 20;

struct SIZE_CASE {
    size_t size;
    bool largePageAligned;
};

}  // namespace

TEST(FrameBuffer, EverySizeIsWholeAndLargeFramesStartOnALargePage) {
    const SIZE_CASE cases[] = {
        {0, false}, {1, false}, {kLargePage - 1, false}, {kLargePage, true}, {12 * (size_t(1) << 20) + 5, true},
    };
    for (const SIZE_CASE& c : cases) {
        SCOPED_TRACE(c.size);
        const uint64_t before = MainSpace::GetFrameBufferAllocations();
        MainSpace::FrameBufferPtr buffer(MainSpace::AllocFrameBuffer(c.size));
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(MainSpace::GetFrameBufferAllocations(), before + 1);
        std::memset(buffer.get(), 0xA5, c.size);  // the sanitizers see any byte short
        if (c.largePageAligned) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.get()) % kLargePage, 0u);
        }
    }
    MainSpace::FreeFrameBuffer(nullptr);
}

TEST(FrameBuffer, SizesWhoseRoundingWouldWrapAreRefused) {
    for (const size_t size : {SIZE_MAX, SIZE_MAX - kLargePage / 2}) {
        SCOPED_TRACE(size);
        EXPECT_THROW(MainSpace::AllocFrameBuffer(size), std::bad_alloc);
    }
}
