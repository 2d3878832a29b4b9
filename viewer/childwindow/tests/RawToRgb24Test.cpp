/*
 * Feeds small hand-built grey and mosaic frames to ConverImage and compares the resulting 24-bit
 * pixels, stored blue, green, red. Input and output travel as WN_FRAME_DATA records that only
 * point at memory the test owns. m_validBits is set on the converter before the call and decides
 * how far samples are shifted down to eight bits. Failing calls are judged by the return value,
 * the error text and an output buffer that must stay untouched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "childwindow/RawToRgb24.h"
#include "qmimageproc/QmImageProc.h"

namespace {

// A frame that owns its buffer.
struct CFrame {
    // The parameter hides the member of the same name, hence this-> for the pointer. A copied
    // CFrame would still point into the vector of the one it came from, so frames are built in
    // place and passed by address.
    CFrame(uint64_t width, uint64_t height, uint32_t format, uint64_t bytes) : bytes(bytes, 0) {
        data.Width = width;
        data.Height = height;
        data.PixelFormat = format;
        data.ImageSize = bytes;
        data.Buffer = this->bytes.data();
    }
    // Rows are as long as the stride, which can exceed three bytes a pixel: a width of 1 takes 4
    // bytes.
    static CFrame Rgb(uint64_t width, uint64_t height) {
        return CFrame(width, height, 0x02180014, QmRgb24Stride(width) * height);
    }
    std::vector<uint8_t> bytes;
    WN_FRAME_DATA data;
};

// Colour (0 blue, 1 green, 2 red) of mosaic site (x, y) for a format's first two pixels.
int SiteColour(const char* firstTwo, int x, int y) {
    static const char* kSecondRow[] = {"GB", "RG", "BG", "GR"};  // for RG, GB, GR, BG
    const char* second = std::strcmp(firstTwo, "RG") == 0   ? kSecondRow[0]
                         : std::strcmp(firstTwo, "GB") == 0 ? kSecondRow[1]
                         : std::strcmp(firstTwo, "GR") == 0 ? kSecondRow[2]
                                                            : kSecondRow[3];
    // For "RG" the second row is "GB": site (0, 0) is red and gives 2, (1, 0) and (0, 1) are green
    // and give 1, (1, 1) is blue and gives 0.
    const char c = (y & 1) == 0 ? firstTwo[x & 1] : second[x & 1];
    return c == 'B' ? 0 : c == 'G' ? 1 : 2;
}

TEST(CRawToRgb24, EveryFormatOfTheTableConvertsToItsColour) {
    // All sites of one colour hold the same value, so averaging neighbours of that colour gives
    // exactly these numbers at every pixel, and a mistaken layout shows as exchanged channels.
    const int bgr[3] = {30, 100, 200};
    struct Case {
        uint32_t format;
        int depth;
        const char* layout;  // null for grey
    };
    const Case cases[] = {
        {0x01080001, 8, nullptr},   {0x01100003, 10, nullptr},  {0x01100005, 12, nullptr},
        {0x01080008, 8, "GR"},      {0x01080009, 8, "RG"},      {0x0108000A, 8, "GB"},
        {0x0108000B, 8, "BG"},      {0x0110000C, 10, "GR"},     {0x0110000D, 10, "RG"},
        {0x0110000E, 10, "GB"},     {0x0110000F, 10, "BG"},     {0x01100010, 12, "GR"},
        {0x01100011, 12, "RG"},     {0x01100012, 12, "GB"},     {0x01100013, 12, "BG"},
    };
    for (const Case& c : cases) {
        const int w = 6, h = 4, bytesPerSample = c.depth == 8 ? 1 : 2;
        CFrame raw(w, h, c.format, w * h * bytesPerSample);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const int value = c.layout ? bgr[SiteColour(c.layout, x, y)] : 100;
                // At depth 12 a red of 200 is stored as 3200, and four valid bits shift it back to
                // 200.
                const int sample = value << (c.depth - 8);  // valid bits 4 and 2 keep the top bits
                // Takes the first one or two bytes of the int, which are its low ones on a
                // little-endian machine.
                std::memcpy(&raw.bytes[(y * w + x) * bytesPerSample], &sample, bytesPerSample);
            }
        }
        CFrame rgb = CFrame::Rgb(w, h);
        CRawToRgb24 converter;
        converter.m_validBits = c.depth - 8;
        ASSERT_TRUE(converter.ConverImage(&raw.data, &rgb.data)) << std::hex << c.format;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = &rgb.bytes[y * QmRgb24Stride(w) + 3 * x];
                const std::vector<int> expected = c.layout ? std::vector<int>{30, 100, 200} : std::vector<int>{100, 100, 100};
                ASSERT_EQ(expected, (std::vector<int>{p[0], p[1], p[2]})) << std::hex << c.format;
            }
        }
    }
}

TEST(CRawToRgb24, ValidBitsPickEightBitsAndSaturateAbove) {
    struct Case {
        uint32_t format;
        uint16_t sample;
        int validBits;
        uint8_t grey;
    };
    // The grey is the sample shifted right by the valid bits and capped at 255. 0x0ABC by 4 gives
    // 0xAB, but by 0 it is 2748 and becomes 0xFF; 0x0200 gives 0x80 by 2 and 0x20 by 4.
    const Case cases[] = {
        {0x01100005, 0x0ABC, 4, 0xAB}, {0x01100005, 0x0ABC, 0, 0xFF}, {0x01100005, 0x00AB, 0, 0xAB},
        {0x01100003, 0x03FF, 2, 0xFF}, {0x01100003, 0x0200, 2, 0x80}, {0x01100003, 0x0200, 4, 0x20},
    };
    for (const Case& c : cases) {
        CFrame raw(1, 1, c.format, 2);
        std::memcpy(raw.bytes.data(), &c.sample, 2);
        CFrame rgb = CFrame::Rgb(1, 1);
        CRawToRgb24 converter;
        converter.m_validBits = c.validBits;
        ASSERT_TRUE(converter.ConverImage(&raw.data, &rgb.data));
        // The fourth byte is row padding and keeps the zero it was created with.
        EXPECT_EQ((std::vector<uint8_t>{c.grey, c.grey, c.grey, 0}), rgb.bytes) << std::hex << c.sample;
    }
}

TEST(CRawToRgb24, FailuresLeaveTheirTextAndNeverTouchShortBuffers) {
    struct Case {
        const char* name;
        uint32_t format;
        uint64_t rawWidth, rawBytes, rgbBytes;
        bool nullRaw, nullBuffer;
        const char* text;
    };
    const uint64_t rgbBytes = QmRgb24Stride(5) * 3;
    // An image of 5 x 3 needs 15 bytes at 8 bits and 30 at 12 bits, where a sample takes two
    // bytes, so 14 and 29 are each one short.
    const Case cases[] = {
        {"null frame", 0x01080001, 5, 15, rgbBytes, true, false, "Empty image pointer"},
        {"null buffer", 0x01080001, 5, 15, rgbBytes, false, true, "Empty image buffer"},
        {"sizes differ", 0x01080001, 4, 12, rgbBytes, false, false, "The size of the two images is  not equal "},
        {"Mono16", 0x01100007, 5, 30, rgbBytes, false, false, "Unsupportted pixel format"},
        {"Mono10p", 0x010A0046, 5, 30, rgbBytes, false, false, "Unsupportted pixel format"},
        {"raw one byte short", 0x01080001, 5, 14, rgbBytes, false, false,
         "The raw image buffer is smaller than the image"},
        {"12-bit raw one byte short", 0x01100011, 5, 29, rgbBytes, false, false,
         "The raw image buffer is smaller than the image"},
        {"RGB one byte short", 0x01080001, 5, 15, rgbBytes - 1, false, false,
         "The RGB image buffer is smaller than the image"},
    };
    for (const Case& c : cases) {
        // Exactly the stated bytes, so that the sanitizers see any access past them.
        std::vector<uint8_t> rawBytes(c.rawBytes), rgbBytesBuffer(c.rgbBytes, 0xEE);
        // The braces fill WN_FRAME_DATA by position, starting with the byte count, width and
        // height, so they depend on the order of its members.
        WN_FRAME_DATA raw{c.rawBytes, c.rawWidth, 3, c.format, 0, rawBytes.data(), nullptr, -1};
        WN_FRAME_DATA rgb{c.rgbBytes, 5, 3, 0x02180014, 0, c.nullBuffer ? nullptr : rgbBytesBuffer.data(), nullptr, -1};
        CRawToRgb24 converter;
        EXPECT_FALSE(converter.ConverImage(c.nullRaw ? nullptr : &raw, &rgb)) << c.name;
        // The texts are compared character by character: a message reworded in the converter has
        // to change here too.
        EXPECT_EQ(c.text, converter.GetErrorText()) << c.name;
        // The 0xEE fill reveals a write made before the failure was noticed.
        EXPECT_EQ(std::vector<uint8_t>(c.rgbBytes, 0xEE), rgbBytesBuffer) << c.name;
    }
}

TEST(CRawToRgb24, StagingBufferOnlyGrows) {
    CRawToRgb24 converter;
    // One converter takes frames of 16, 4, 64 and 16 pixels in turn. The staging size ends at 64,
    // that of the largest frame, which also shows that it counts one per pixel and not the two
    // bytes of a raw sample.
    for (const auto& size : {std::pair<uint64_t, uint64_t>{4, 4}, {2, 2}, {8, 8}, {4, 4}}) {
        CFrame raw(size.first, size.second, 0x01100011, size.first * size.second * 2);
        CFrame rgb = CFrame::Rgb(size.first, size.second);
        ASSERT_TRUE(converter.ConverImage(&raw.data, &rgb.data));
    }
    EXPECT_EQ(64u, converter.GetStagingSize());
}

}  // namespace
