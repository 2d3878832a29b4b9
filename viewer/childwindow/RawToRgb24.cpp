/*
 * Picks a converter by the raw frame's pixel format and writes the result into a buffer that the
 * caller provides. 8-bit formats go straight to QmRawToRgb24; wider ones are first cut down to
 * eight bits per sample by QmRaw16ToRaw8, at the position given by m_validBits. The staging buffer
 * is kept from frame to frame and nothing here is locked, so one object serves one conversion at a
 * time. Each failure ends in __Fail, which stores the text for GetErrorText.
 */
#include "childwindow/RawToRgb24.h"

#include <QCoreApplication>
#include <new>

#include "mainwindow/Diagnostics.h"
#include "qmimageproc/QmImageProc.h"

namespace {

// Bits 16 to 23 of each code hold the bits that a pixel takes up in memory, which SampleBytes
// reads. Within each depth the four Bayer codes are consecutive, in the order that kLayouts
// repeats; BayerLayout depends on both.
enum : uint32_t {
    kMono8 = 0x01080001,
    kBayerGR8 = 0x01080008,
    kBayerRG8 = 0x01080009,
    kBayerGB8 = 0x0108000A,
    kBayerBG8 = 0x0108000B,
    kMono10 = 0x01100003,
    kMono12 = 0x01100005,
    kBayerGR10 = 0x0110000C,
    kBayerRG10 = 0x0110000D,
    kBayerGB10 = 0x0110000E,
    kBayerBG10 = 0x0110000F,
    kBayerGR12 = 0x01100010,
    kBayerRG12 = 0x01100011,
    kBayerGB12 = 0x01100012,
    kBayerBG12 = 0x01100013,
};

// The Bayer layout of a pixel format of the given depth, QM_BAYER_NONE when it is not one.
int BayerLayout(uint32_t format, int depth) {
    // For kBayerRG12 at depth 12 the offset is 0x01100011 - 0x01100010 = 1, which gives
    // QM_BAYER_RG. A format of another depth falls outside the four codes and gives QM_BAYER_NONE.
    const uint32_t base = depth == 8 ? kBayerGR8 : depth == 10 ? kBayerGR10 : kBayerGR12;
    static const int kLayouts[4] = {QM_BAYER_GR, QM_BAYER_RG, QM_BAYER_GB, QM_BAYER_BG};
    return format >= base && format < base + 4 ? kLayouts[format - base] : QM_BAYER_NONE;
}

// kMono8 has 0x08 in this byte, so one byte per sample. kMono10 has 0x10, that is 16 bits, so its
// samples take two bytes although ten bits are used.
int SampleBytes(uint32_t format) { return (format >> 16 & 0xFF) == 8 ? 1 : 2; }

QString Translated(const char* text) { return QCoreApplication::translate("CRawToRgb24", text); }

}  // namespace

// Checks the frames before it reads the format, since raw may be null. The converters check again
// for themselves, because the wide mono path also calls the 8-bit one with a frame built here.
bool CRawToRgb24::ConverImage(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb) {
    if (!_CheckTwoImage(raw, rgb, "CRawToRgb24::ConverImage")) {
        return false;
    }
    switch (raw->PixelFormat) {
    case kMono8:
        return _ConvertMono8ToRgb24(raw, rgb);
    case kBayerGR8: case kBayerRG8: case kBayerGB8: case kBayerBG8:
        return _ConvertBayer8ToRgb24(raw, rgb);
    case kMono10:
        return _ConvertMono10ToRgb24(raw, rgb);
    case kMono12:
        return _ConvertMono12ToRgb24(raw, rgb);
    case kBayerGR10: case kBayerRG10: case kBayerGB10: case kBayerBG10:
        return _ConvertBayer10ToRgb24(raw, rgb);
    case kBayerGR12: case kBayerRG12: case kBayerGB12: case kBayerBG12:
        return _ConvertBayer12ToRgb24(raw, rgb);
    default:
        return __Fail("Unsupportted pixel format", "CRawToRgb24::ConverImage");
    }
}

// Besides the pointers and the sizes, both buffers must hold the whole image: a raw frame sized
// by the camera (or swapped by a plug-in) may be shorter than its width and height say.
bool CRawToRgb24::_CheckTwoImage(const WN_FRAME_DATA* raw, const WN_FRAME_DATA* rgb, const char* method) {
    if (raw == nullptr || rgb == nullptr) {
        return __Fail("Empty image pointer", method);
    }
    if (raw->Buffer == nullptr || rgb->Buffer == nullptr) {
        return __Fail("Empty image buffer", method);
    }
    if (raw->Width != rgb->Width || raw->Height != rgb->Height) {
        return __Fail("The size of the two images is  not equal ", method);
    }
    // With both sides at most UINT32_MAX their product fits into 64 bits, so the multiplication
    // below cannot wrap, and the casts to uint32_t in the converters lose nothing. This test must
    // stay ahead of both.
    if (raw->Width == 0 || raw->Height == 0 || raw->Width > UINT32_MAX || raw->Height > UINT32_MAX) {
        return __Fail("Invalid image size", method);
    }
    uint64_t rawBytes = 0;
    uint64_t rgbBytes = 0;
    // A 640 x 480 frame in kMono10 needs 307200 * 2 = 614400 bytes. A larger buffer passes, a
    // smaller one is refused before the library could read past its end.
    if (__builtin_mul_overflow(raw->Width * raw->Height, SampleBytes(raw->PixelFormat), &rawBytes) ||
        rawBytes > raw->ImageSize) {
        return __Fail("The raw image buffer is smaller than the image", method);
    }
    // The RGB size is counted in rows of QmRgb24Stride bytes, so it has to come from that function
    // and not from three times the width.
    if (__builtin_mul_overflow(QmRgb24Stride(rgb->Width), rgb->Height, &rgbBytes) || rgbBytes > rgb->ImageSize) {
        return __Fail("The RGB image buffer is smaller than the image", method);
    }
    return true;
}

bool CRawToRgb24::_ConvertMono8ToRgb24(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb) {
    const char* method = "CRawToRgb24::_ConvertMono8ToRgb24";
    if (!_CheckTwoImage(raw, rgb, method)) {
        return false;
    }
    // The samples have eight bits already, so m_validBits plays no part here. QM_BAYER_NONE tells
    // the library that there is no colour pattern to interpolate.
    if (QmRawToRgb24(raw->Buffer, rgb->Buffer, static_cast<uint32_t>(raw->Width), static_cast<uint32_t>(raw->Height),
                     m_algorithm, QM_BAYER_NONE, m_flip) != 0) {
        return __Fail(Translated("Raw2Rgb library error").toStdString(), method);
    }
    return true;
}

bool CRawToRgb24::_ConvertMono10ToRgb24(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb) {
    return __ConvertMonoWide(raw, rgb, "CRawToRgb24::_ConvertMono10ToRgb24");
}

bool CRawToRgb24::_ConvertMono12ToRgb24(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb) {
    return __ConvertMonoWide(raw, rgb, "CRawToRgb24::_ConvertMono12ToRgb24");
}

bool CRawToRgb24::_ConvertBayer8ToRgb24(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb) {
    const char* method = "CRawToRgb24::_ConvertBayer8ToRgb24";
    if (!_CheckTwoImage(raw, rgb, method)) {
        return false;
    }
    const int layout = BayerLayout(raw->PixelFormat, 8);
    if (layout == QM_BAYER_NONE) {
        return __Fail("Unsupportted bayer8 format", method);
    }
    if (QmRawToRgb24(raw->Buffer, rgb->Buffer, static_cast<uint32_t>(raw->Width), static_cast<uint32_t>(raw->Height),
                     m_algorithm, layout, m_flip) != 0) {
        return __Fail(Translated("Raw2Rgb library error").toStdString(), method);
    }
    return true;
}

bool CRawToRgb24::_ConvertBayer10ToRgb24(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb) {
    return __ConvertBayerWide(raw, rgb, 10, "Unsupportted bayer10 format", "CRawToRgb24::_ConvertBayer10ToRgb24");
}

bool CRawToRgb24::_ConvertBayer12ToRgb24(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb) {
    return __ConvertBayerWide(raw, rgb, 12, "Unsupportted bayer12 format", "CRawToRgb24::_ConvertBayer12ToRgb24");
}

// Grows the buffer when needed and never shrinks it, so frames of a steady size allocate once.
// Callers have to test m_staging afterwards, as a failure is not returned.
void CRawToRgb24::_EnsureStagingBuffer(uint64_t size) {
    if (m_stagingSize >= size) {
        return;
    }
    // The old buffer goes first, so that the two need not fit into memory together; its content is
    // not needed, since each conversion overwrites it. The size drops to 0 with it, so after a
    // failed allocation the next frame tries again instead of trusting a buffer that is gone.
    m_staging.reset();
    m_stagingSize = 0;
    try {
        m_staging.reset(MainSpace::AllocFrameBuffer(size));
        m_stagingSize = size;
    } catch (const std::bad_alloc&) {
        // Reported by the caller, which finds no staging buffer.
    }
}

bool CRawToRgb24::__ConvertMonoWide(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb, const char* method) {
    if (!_CheckTwoImage(raw, rgb, method)) {
        return false;
    }
    const uint64_t pixels = raw->Width * raw->Height;
    // One byte per pixel, half of what the raw samples take up. The check above has refused zero
    // sizes, so at least one byte is asked for.
    _EnsureStagingBuffer(pixels);
    if (!m_staging) {
        return __Fail(Translated("Not enough memory").toStdString(), method);
    }
    if (QmRaw16ToRaw8(raw->Buffer, m_staging.get(), static_cast<uint32_t>(raw->Width),
                      static_cast<uint32_t>(raw->Height), m_validBits) != 0) {
        return __Fail(Translated("Raw2RGB library error").toStdString(), method);
    }
    // A description of the staging image for the 8-bit converter; m_staging still owns the bytes.
    // Size and format must change together with the pointer: with the wide format left in place,
    // _CheckTwoImage would expect two bytes per pixel and refuse the frame.
    WN_FRAME_DATA staged = *raw;
    staged.Buffer = m_staging.get();
    staged.ImageSize = pixels;
    staged.PixelFormat = kMono8;
    return _ConvertMono8ToRgb24(&staged, rgb);
}

bool CRawToRgb24::__ConvertBayerWide(const WN_FRAME_DATA* raw, WN_FRAME_DATA* rgb, int depth, const char* bayerText,
                                     const char* method) {
    if (!_CheckTwoImage(raw, rgb, method)) {
        return false;
    }
    // The layout is taken from the wide format, because the staging image is bare bytes. For the
    // same reason the library is called directly below: _ConvertBayer8ToRgb24 would look the
    // layout up among the 8-bit codes.
    const int layout = BayerLayout(raw->PixelFormat, depth);
    if (layout == QM_BAYER_NONE) {
        return __Fail(bayerText, method);
    }
    const uint64_t pixels = raw->Width * raw->Height;
    _EnsureStagingBuffer(pixels);
    if (!m_staging) {
        return __Fail("Not enuogh memory", method);
    }
    const uint32_t width = static_cast<uint32_t>(raw->Width);
    const uint32_t height = static_cast<uint32_t>(raw->Height);
    // The second step runs only if the first returned 0, so a staging image that was not filled is
    // never converted.
    if (QmRaw16ToRaw8(raw->Buffer, m_staging.get(), width, height, m_validBits) != 0 ||
        QmRawToRgb24(m_staging.get(), rgb->Buffer, width, height, m_algorithm, layout, m_flip) != 0) {
        return __Fail("Raw2Rgb library error", method);
    }
    return true;
}

// Returns false so that callers can log and leave in one statement. A later success does not clear
// the text, so it is meaningful just after a failed call. The logged line number is that of this
// function; the method name tells where the failure arose.
bool CRawToRgb24::__Fail(const std::string& text, const char* method) {
    m_errorText = text;
    MainSpace::CWarningLine(__FILE__, __LINE__, method) << text;
    return false;
}
