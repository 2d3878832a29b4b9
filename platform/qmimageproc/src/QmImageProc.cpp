#include "qmimageproc/QmImageProc.h"

#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr int kBlue = 0;
constexpr int kGreen = 1;
constexpr int kRed = 2;

// Mirrors an index one step outside [0, n) back inside: -1 -> 1, n -> n - 2 (0 when n is 1).
inline size_t Mirror(ptrdiff_t i, size_t n) {
    if (i < 0) {
        return n > 1 ? 1 : 0;
    }
    if (static_cast<size_t>(i) >= n) {
        return n > 1 ? n - 2 : 0;
    }
    return static_cast<size_t>(i);
}

inline uint8_t Avg2(unsigned a, unsigned b) { return static_cast<uint8_t>((a + b + 1) >> 1); }
inline uint8_t Avg4(unsigned a, unsigned b, unsigned c, unsigned d) {
    return static_cast<uint8_t>((a + b + c + d + 2) >> 2);
}

// One output pixel of a row whose colour sites hold SITE (red or blue); l and r are the column
// indices of the left and right neighbours, already mirrored at the borders.
template <int SITE>
inline void ColourSite(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, size_t x, size_t l, size_t r,
                       uint8_t* out) {
    out[SITE] = mid[x];
    out[kGreen] = Avg4(mid[l], mid[r], up[x], dn[x]);
    out[kRed + kBlue - SITE] = Avg4(up[l], up[r], dn[l], dn[r]);
}

template <int SITE>
inline void GreenSite(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, size_t x, size_t l, size_t r,
                      uint8_t* out) {
    out[kGreen] = mid[x];
    out[SITE] = Avg2(mid[l], mid[r]);
    out[kRed + kBlue - SITE] = Avg2(up[x], dn[x]);
}

template <int SITE>
inline void AnySite(bool green, const uint8_t* up, const uint8_t* mid, const uint8_t* dn, size_t x, size_t l,
                    size_t r, uint8_t* out) {
    if (green) {
        GreenSite<SITE>(up, mid, dn, x, l, r, out);
    } else {
        ColourSite<SITE>(up, mid, dn, x, l, r, out);
    }
}

// One image row. The interior runs in pairs whose first pixel sits on an odd column, so that the
// kind of each site is fixed inside the loop; both border columns mirror their neighbours.
template <int SITE, bool EVEN_IS_GREEN>
void BayerRow(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, size_t width, uint8_t* out) {
    AnySite<SITE>(EVEN_IS_GREEN, up, mid, dn, 0, Mirror(-1, width), Mirror(1, width), out);
    if (width == 1) {
        return;
    }
    size_t x = 1;
    for (; x + 2 < width; x += 2) {
        uint8_t* o = out + 3 * x;
        if (EVEN_IS_GREEN) {
            ColourSite<SITE>(up, mid, dn, x, x - 1, x + 1, o);
            GreenSite<SITE>(up, mid, dn, x + 1, x, x + 2, o + 3);
        } else {
            GreenSite<SITE>(up, mid, dn, x, x - 1, x + 1, o);
            ColourSite<SITE>(up, mid, dn, x + 1, x, x + 2, o + 3);
        }
    }
    for (; x < width; ++x) {
        const bool green = ((x & 1) == 0) == EVEN_IS_GREEN;
        AnySite<SITE>(green, up, mid, dn, x, x - 1, Mirror(static_cast<ptrdiff_t>(x) + 1, width), out + 3 * x);
    }
}

using RowFunction = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, size_t, uint8_t*);

// The row routine for a row of the given parity in the given layout.
RowFunction SelectRow(int layout, size_t y) {
    // Per layout: for the first row, whether its colour sites are red and whether column 0 is green.
    static const bool kFirstRowRed[5] = {false, true, false, true, false};
    static const bool kFirstRowGreenFirst[5] = {false, false, true, true, false};
    const bool odd = (y & 1) != 0;
    const bool red = kFirstRowRed[layout] != odd;
    const bool greenFirst = kFirstRowGreenFirst[layout] != odd;
    if (red) {
        return greenFirst ? &BayerRow<kRed, true> : &BayerRow<kRed, false>;
    }
    return greenFirst ? &BayerRow<kBlue, true> : &BayerRow<kBlue, false>;
}

uint8_t* OutputRow(uint8_t* dst, size_t y, size_t height, size_t stride, bool flip) {
    return dst + (flip ? height - 1 - y : y) * stride;
}

void PadRow(uint8_t* row, size_t width, size_t stride) { std::memset(row + 3 * width, 0, stride - 3 * width); }

// Grey pixels from x on, one at a time.
void GreyTail(const uint8_t* in, uint8_t* out, size_t x, size_t width) {
    for (; x < width; ++x) {
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
    }
}

#if defined(__x86_64__)
// Sixteen grey pixels become 48 bytes through three byte shuffles.
__attribute__((target("ssse3"))) void GreyRowSsse3(const uint8_t* in, uint8_t* out, size_t width) {
    const __m128i first = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i second = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i third = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i grey = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
        __m128i* o = reinterpret_cast<__m128i*>(out + 3 * x);
        _mm_storeu_si128(o, _mm_shuffle_epi8(grey, first));
        _mm_storeu_si128(o + 1, _mm_shuffle_epi8(grey, second));
        _mm_storeu_si128(o + 2, _mm_shuffle_epi8(grey, third));
    }
    GreyTail(in, out, x, width);
}
#endif

void GreyRow(const uint8_t* in, uint8_t* out, size_t width) {
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        GreyRowSsse3(in, out, width);
        return;
    }
#endif
    GreyTail(in, out, 0, width);
}

void GreyToBgr(const uint8_t* src, uint8_t* dst, size_t width, size_t height, size_t stride, bool flip) {
    for (size_t y = 0; y < height; ++y) {
        uint8_t* out = OutputRow(dst, y, height, stride, flip);
        GreyRow(src + y * width, out, width);
        PadRow(out, width, stride);
    }
}

// Bits v to v + 7 of each sample, 255 where higher bits are set; from sample i on.
void NarrowTail(const uint8_t* in, uint8_t* out, size_t i, size_t count, int validBits) {
    for (; i < count; ++i) {
        uint16_t sample;
        std::memcpy(&sample, in + 2 * i, sizeof sample);  // samples need not be aligned
        const unsigned value = static_cast<unsigned>(sample) >> validBits;
        out[i] = static_cast<uint8_t>(value > 255 ? 255 : value);
    }
}

void Narrow(const uint8_t* in, uint8_t* out, size_t count, int validBits) {
    size_t i = 0;
#if defined(__x86_64__)
    const __m128i shift = _mm_cvtsi32_si128(validBits);
    const __m128i max = _mm_set1_epi16(255);
    // min(x, 255) as x - (x -sat 255), in SSE2; packus then keeps every value as it is.
    auto clamp = [&](__m128i x) {
        x = _mm_srl_epi16(x, shift);
        return _mm_sub_epi16(x, _mm_subs_epu16(x, max));
    };
    for (; i + 16 <= count; i += 16) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(clamp(low), clamp(high)));
    }
#endif
    NarrowTail(in, out, i, count, validBits);
}

void BayerToBgr(const uint8_t* src, uint8_t* dst, size_t width, size_t height, size_t stride, bool flip,
                int layout) {
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* mid = src + y * width;
        const uint8_t* up = src + Mirror(static_cast<ptrdiff_t>(y) - 1, height) * width;
        const uint8_t* dn = src + Mirror(static_cast<ptrdiff_t>(y) + 1, height) * width;
        uint8_t* out = OutputRow(dst, y, height, stride, flip);
        SelectRow(layout, y)(up, mid, dn, width, out);
        PadRow(out, width, stride);
    }
}

}  // namespace

extern "C" int QmRawToRgb24(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, int algorithm,
                            int layout, uint8_t flip) {
    if (src == nullptr || dst == nullptr || width == 0 || height == 0 || algorithm != 0 || layout < QM_BAYER_NONE ||
        layout > QM_BAYER_BG) {
        return -1;
    }
    const size_t stride = static_cast<size_t>(QmRgb24Stride(width));
    if (layout == QM_BAYER_NONE) {
        GreyToBgr(src, dst, width, height, stride, flip != 0);
    } else {
        BayerToBgr(src, dst, width, height, stride, flip != 0, layout);
    }
    return 0;
}

extern "C" int QmRaw16ToRaw8(const void* src, uint8_t* dst, uint32_t width, uint32_t height, int validBits) {
    if (src == nullptr || dst == nullptr || width == 0 || height == 0 || validBits < 0 || validBits > 8) {
        return -1;
    }
    Narrow(static_cast<const uint8_t*>(src), dst, static_cast<size_t>(width) * height, validBits);
    return 0;
}
