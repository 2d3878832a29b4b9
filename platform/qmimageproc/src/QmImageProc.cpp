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

// Pixels [from, to) of one row whose colour sites hold SITE, one at a time, neighbours mirrored.
template <int SITE, bool EVEN_IS_GREEN>
void BayerPixels(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, size_t width, uint8_t* out, size_t from,
                 size_t to) {
    for (size_t x = from; x < to; ++x) {
        const bool green = ((x & 1) == 0) == EVEN_IS_GREEN;
        const ptrdiff_t i = static_cast<ptrdiff_t>(x);
        AnySite<SITE>(green, up, mid, dn, x, Mirror(i - 1, width), Mirror(i + 1, width), out + 3 * x);
    }
}

#if defined(__x86_64__)
// Eight pixels from x (even) on, in 16-bit lanes: every lane computes the four averages and keeps
// the ones its site needs; the three planes are then interleaved into blue, green, red.
template <int SITE, bool EVEN_IS_GREEN>
__attribute__((target("ssse3"))) size_t BayerPixelsSsse3(const uint8_t* up, const uint8_t* mid, const uint8_t* dn,
                                                         size_t width, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i two = _mm_set1_epi16(2);
    // Lanes on even columns.
    const __m128i even = _mm_setr_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
    const __m128i greenLanes = EVEN_IS_GREEN ? even : _mm_xor_si128(even, _mm_set1_epi16(-1));
    auto load = [&](const uint8_t* p) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
    };
    auto select = [&](__m128i ifGreen, __m128i ifColour) {
        return _mm_or_si128(_mm_and_si128(greenLanes, ifGreen), _mm_andnot_si128(greenLanes, ifColour));
    };
    const __m128i blueGreenLow = _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
    const __m128i redLow = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
    const __m128i blueGreenHigh = _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i redHigh = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
    size_t x = 2;
    for (; x + 9 <= width; x += 8) {
        const __m128i c = load(mid + x), midL = load(mid + x - 1), midR = load(mid + x + 1);
        const __m128i u = load(up + x), uL = load(up + x - 1), uR = load(up + x + 1);
        const __m128i d = load(dn + x), dL = load(dn + x - 1), dR = load(dn + x + 1);
        const __m128i sideSum = _mm_add_epi16(midL, midR);
        const __m128i verticalSum = _mm_add_epi16(u, d);
        const __m128i cross = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sideSum, verticalSum), two), 2);
        const __m128i diagonal =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(uL, uR), _mm_add_epi16(dL, dR)), two), 2);
        const __m128i side = _mm_srli_epi16(_mm_add_epi16(sideSum, one), 1);
        const __m128i vertical = _mm_srli_epi16(_mm_add_epi16(verticalSum, one), 1);
        const __m128i green = select(c, cross);
        const __m128i site = select(side, c);
        const __m128i other = select(vertical, diagonal);
        const __m128i blue = SITE == kBlue ? site : other;
        const __m128i red = SITE == kBlue ? other : site;
        const __m128i blueGreen = _mm_packus_epi16(blue, green);
        const __m128i redBytes = _mm_packus_epi16(red, zero);
        uint8_t* o = out + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(_mm_shuffle_epi8(blueGreen, blueGreenLow),
                                                                     _mm_shuffle_epi8(redBytes, redLow)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), _mm_or_si128(_mm_shuffle_epi8(blueGreen, blueGreenHigh),
                                                                          _mm_shuffle_epi8(redBytes, redHigh)));
    }
    return x;
}
#endif

// One image row: the two first columns and whatever the wide path leaves one at a time.
template <int SITE, bool EVEN_IS_GREEN>
void BayerRow(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, size_t width, uint8_t* out) {
    const size_t head = width < 2 ? width : 2;
    BayerPixels<SITE, EVEN_IS_GREEN>(up, mid, dn, width, out, 0, head);
    size_t x = head;
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        x = BayerPixelsSsse3<SITE, EVEN_IS_GREEN>(up, mid, dn, width, out);
    }
#endif
    BayerPixels<SITE, EVEN_IS_GREEN>(up, mid, dn, width, out, x, width);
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
