#include <gtest/gtest.h>

#include <string>

#include "childwindow/RawImage.h"

namespace {

std::string Bytes(const IRawImage& image) {
    return image.GetData() ? std::string(image.GetData(), static_cast<size_t>(image.GetSize())) : std::string();
}

TEST(CRawImage, IsAValueWhoseCopiesNeverShareABuffer) {
    const char frame[] = {1, 2, 3, 4, 5};
    struct Case {
        const void* data;
        uint64_t size;
        int64_t expectedSize;
    };
    const Case cases[] = {{frame, 5, 5}, {nullptr, 5, 0}, {frame, 0, 0}};
    for (const Case& c : cases) {
        const CRawImage image(c.data, c.size);
        EXPECT_EQ(c.expectedSize, image.GetSize());
        EXPECT_EQ(c.expectedSize == 0, image.GetData() == nullptr);
    }
    CRawImage original(frame, 5);
    CRawImage copy(original);
    const IRawImage& asInterface = original;
    CRawImage fromInterface(asInterface);
    EXPECT_NE(original.GetData(), copy.GetData());
    EXPECT_NE(original.GetData(), fromInterface.GetData());
    EXPECT_EQ(Bytes(original), Bytes(copy));
    EXPECT_EQ(Bytes(original), Bytes(fromInterface));

    const char larger[] = {9, 8, 7, 6, 5, 4, 3};
    copy = CRawImage(larger, 7);  // sizes differ: a new buffer
    EXPECT_EQ(std::string(larger, 7), Bytes(copy));
    copy = CRawImage();  // empty: the content stays
    EXPECT_EQ(std::string(larger, 7), Bytes(copy));
    copy = copy;
    EXPECT_EQ(std::string(larger, 7), Bytes(copy));
    const char* buffer = copy.GetData();
    const char same[] = {0, 0, 0, 0, 0, 0, 1};
    copy = CRawImage(same, 7);  // same size: the buffer is reused
    EXPECT_EQ(buffer, copy.GetData());
    EXPECT_EQ(std::string(same, 7), Bytes(copy));
    EXPECT_EQ(std::string(frame, 5), Bytes(original));
}

}  // namespace
