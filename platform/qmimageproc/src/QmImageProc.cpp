#include "qmimageproc/QmImageProc.h"

#include <cstddef>
#include <algorithm>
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
// Byte shuffles that interleave 16 blue, 16 green and 16 red bytes into 48 bytes of pixels:
// for output block j and channel c, the plane byte that lands at each position, or -1.
struct INTERLEAVE_MASKS {
    int8_t mask[3][3][16];
};

constexpr INTERLEAVE_MASKS MakeInterleaveMasks() {
    INTERLEAVE_MASKS masks{};
    for (int block = 0; block < 3; ++block) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int i = 0; i < 16; ++i) {
                const int k = 16 * block + i;
                masks.mask[block][channel][i] = static_cast<int8_t>(k % 3 == channel ? k / 3 : -1);
            }
        }
    }
    return masks;
}

alignas(16) constexpr INTERLEAVE_MASKS kInterleave = MakeInterleaveMasks();

// Sixteen pixels from x (even) on, in two halves of 16-bit lanes: every lane computes the four
// averages and keeps the ones its site needs; the three planes are then interleaved.
template <int SITE, bool EVEN_IS_GREEN>
__attribute__((target("ssse3"))) size_t BayerPixelsSsse3(const uint8_t* up, const uint8_t* mid, const uint8_t* dn,
                                                         size_t width, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    const __m128i two = _mm_set1_epi16(2);
    // Lanes on even columns.
    const __m128i even = _mm_setr_epi16(-1, 0, -1, 0, -1, 0, -1, 0);
    const __m128i greenLanes = EVEN_IS_GREEN ? even : _mm_xor_si128(even, _mm_set1_epi16(-1));
    auto select = [&](__m128i ifGreen, __m128i ifColour) {
        return _mm_or_si128(_mm_and_si128(greenLanes, ifGreen), _mm_andnot_si128(greenLanes, ifColour));
    };
    // One half: the 16-bit lanes of the nine neighbourhood vectors, giving blue, green and red.
    auto half = [&](const __m128i* v, __m128i& blue, __m128i& green, __m128i& red) {
        const __m128i sideSum = _mm_add_epi16(v[3], v[5]);
        const __m128i verticalSum = _mm_add_epi16(v[1], v[7]);
        const __m128i cross = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sideSum, verticalSum), two), 2);
        const __m128i diagonal = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_add_epi16(v[0], v[2]), _mm_add_epi16(v[6], v[8])), two), 2);
        const __m128i side = _mm_srli_epi16(_mm_add_epi16(sideSum, one), 1);
        const __m128i vertical = _mm_srli_epi16(_mm_add_epi16(verticalSum, one), 1);
        green = select(v[4], cross);
        const __m128i site = select(side, v[4]);
        const __m128i other = select(vertical, diagonal);
        blue = SITE == kBlue ? site : other;
        red = SITE == kBlue ? other : site;
    };
    const __m128i* masks = reinterpret_cast<const __m128i*>(&kInterleave);
    size_t x = 2;
    for (; x + 17 <= width; x += 16) {
        const uint8_t* rows[3] = {up, mid, dn};
        __m128i low[9], high[9];
        for (int r = 0; r < 3; ++r) {
            for (int dx = -1; dx <= 1; ++dx) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[r] + x + dx));
                low[3 * r + dx + 1] = _mm_unpacklo_epi8(bytes, zero);
                high[3 * r + dx + 1] = _mm_unpackhi_epi8(bytes, zero);
            }
        }
        __m128i bLow, gLow, rLow, bHigh, gHigh, rHigh;
        half(low, bLow, gLow, rLow);
        half(high, bHigh, gHigh, rHigh);
        const __m128i planes[3] = {_mm_packus_epi16(bLow, bHigh), _mm_packus_epi16(gLow, gHigh),
                                   _mm_packus_epi16(rLow, rHigh)};
        __m128i* o = reinterpret_cast<__m128i*>(out + 3 * x);
        for (int block = 0; block < 3; ++block) {
            const __m128i* m = masks + 3 * block;
            _mm_storeu_si128(o + block, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(planes[0], _mm_load_si128(m)),
                                                                   _mm_shuffle_epi8(planes[1], _mm_load_si128(m + 1))),
                                                      _mm_shuffle_epi8(planes[2], _mm_load_si128(m + 2))));
        }
    }
    return x;
}

__attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Exact (a + b + c + d + 2) >> 2 in bytes: the mean of two rounded-up means, less the one that
// the second rounding added when the discarded halves did not cancel.
__attribute__((target("avx2"))) inline __m256i Avg4Bytes(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i ab = _mm256_avg_epu8(a, b);
    const __m256i cd = _mm256_avg_epu8(c, d);
    const __m256i odd = _mm256_or_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    const __m256i carry = _mm256_and_si256(_mm256_and_si256(_mm256_xor_si256(ab, cd), odd), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(_mm256_avg_epu8(ab, cd), carry);
}

// 48 bytes of blue, green, red pixels from 16-pixel planes, in each 128-bit lane: three vectors
// whose lanes hold the first and the second 48 bytes, put back in order by three lane swaps.
__attribute__((target("avx2"))) inline void StoreInterleaved(__m256i blue, __m256i green, __m256i red,
                                                             uint8_t* out) {
    const __m128i* masks = reinterpret_cast<const __m128i*>(&kInterleave);
    __m256i blocks[3];
    for (int block = 0; block < 3; ++block) {
        const __m128i* m = masks + 3 * block;
        blocks[block] = _mm256_or_si256(
            _mm256_or_si256(_mm256_shuffle_epi8(blue, _mm256_broadcastsi128_si256(_mm_load_si128(m))),
                            _mm256_shuffle_epi8(green, _mm256_broadcastsi128_si256(_mm_load_si128(m + 1)))),
            _mm256_shuffle_epi8(red, _mm256_broadcastsi128_si256(_mm_load_si128(m + 2))));
    }
    __m256i* o = reinterpret_cast<__m256i*>(out);
    _mm256_storeu_si256(o, _mm256_permute2x128_si256(blocks[0], blocks[1], 0x20));
    _mm256_storeu_si256(o + 1, _mm256_permute2x128_si256(blocks[2], blocks[0], 0x30));
    _mm256_storeu_si256(o + 2, _mm256_permute2x128_si256(blocks[1], blocks[2], 0x31));
}

// Thirty-two pixels from x (even) on, all in bytes: the rounded means come from byte averages
// (exact for two values, corrected for four), so no widening to 16 bits is needed.
template <int SITE, bool EVEN_IS_GREEN>
__attribute__((target("avx2"))) size_t BayerPixelsAvx2(const uint8_t* up, const uint8_t* mid, const uint8_t* dn,
                                                       size_t width, uint8_t* out) {
    const __m256i even = _mm256_set1_epi16(0x00FF);
    const __m256i greenBytes = EVEN_IS_GREEN ? even : _mm256_xor_si256(even, _mm256_set1_epi8(-1));
    size_t x = 2;
    for (; x + 33 <= width; x += 32) {
        const __m256i left = Load32(mid + x - 1), centre = Load32(mid + x), right = Load32(mid + x + 1);
        const __m256i above = Load32(up + x), below = Load32(dn + x);
        const __m256i side = _mm256_avg_epu8(left, right);
        const __m256i vertical = _mm256_avg_epu8(above, below);
        const __m256i cross = Avg4Bytes(left, right, above, below);
        const __m256i diagonal = Avg4Bytes(Load32(up + x - 1), Load32(up + x + 1), Load32(dn + x - 1), Load32(dn + x + 1));
        const __m256i green = _mm256_blendv_epi8(cross, centre, greenBytes);
        const __m256i site = _mm256_blendv_epi8(centre, side, greenBytes);
        const __m256i other = _mm256_blendv_epi8(diagonal, vertical, greenBytes);
        StoreInterleaved(SITE == kBlue ? site : other, green, SITE == kBlue ? other : site, out + 3 * x);
    }
    return x;
}
#endif

// Whether the processor runs the wide paths, asked once (also from other libraries' constructors).
#if defined(__x86_64__)
bool HasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}
bool HasSsse3() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return has;
}
#endif

// One image row: the two first columns and whatever the wide path leaves one at a time.
template <int SITE, bool EVEN_IS_GREEN>
void BayerRow(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, size_t width, uint8_t* out) {
    const size_t head = width < 2 ? width : 2;
    BayerPixels<SITE, EVEN_IS_GREEN>(up, mid, dn, width, out, 0, head);
    size_t x = head;
#if defined(__x86_64__)
    if (HasAvx2()) {
        x = BayerPixelsAvx2<SITE, EVEN_IS_GREEN>(up, mid, dn, width, out);
    } else if (HasSsse3()) {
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

// Rows of a width divisible by 4 have no padding: then no call, which inside a wide loop would also
// cost the loop its vector registers.
void PadRow(uint8_t* row, size_t width, size_t stride) {
    if (stride > 3 * width) {
        std::memset(row + 3 * width, 0, stride - 3 * width);
    }
}

// Grey pixels from x on, one at a time.
void GreyTail(const uint8_t* in, uint8_t* out, size_t x, size_t width) {
    for (; x < width; ++x) {
        out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = in[x];
    }
}

// The first pixel from which a row's output is 32-byte aligned: 3 is invertible modulo 32, so
// one of the first 32 pixels starts an aligned store.
inline size_t AlignedPixel(const uint8_t* out) {
    size_t x = 0;
    while ((reinterpret_cast<uintptr_t>(out + 3 * x) & 31) != 0) {
        ++x;
    }
    return x;
}

// Output rows are written in ascending order, as they carry three times the bytes of the input:
// the hardware foresees ascending writes best, and any other order costs more than reading the
// source rows bottom-up. Rows are asked for kAheadRows rows early, a line at a time along the
// current row: the output row, whose lines the stores would otherwise each wait for in turn, and
// while flipping the source row, read bottom-up where the hardware does not foresee it.
constexpr size_t kAheadRows = 2;
// Outputs larger than this are written past the caches: they would not stay there, and the
// writes then need not read the old lines first.
constexpr size_t kStreamBytes = size_t(32) << 20;

inline size_t SourceRow(size_t row, size_t height, bool flip) { return flip ? height - 1 - row : row; }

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

// The whole image in one loop, rows of 32 pixels or more. Thirty-two grey pixels become 96 bytes:
// each 32-byte store takes its eleven pixels from one 16-byte window loaded into both lanes, so
// the in-lane byte shuffle reaches all of them. STREAM writes past the caches, for images that
// would not stay in them anyway; its stores need no old lines, so only the source is asked for.
template <bool STREAM>
__attribute__((target("avx2"))) void GreyToBgrAvx2(const uint8_t* src, uint8_t* dst, size_t width, size_t height,
                                                   size_t stride, bool flip) {
    alignas(32) static const int8_t kMasks[3][32] = {
        {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10},
        {2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12, 13},
        {5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15},
    };
    const __m256i* masks = reinterpret_cast<const __m256i*>(kMasks);
    const __m256i blockMasks[3] = {_mm256_load_si256(masks), _mm256_load_si256(masks + 1),
                                   _mm256_load_si256(masks + 2)};
    auto store32 = [&](const uint8_t* in, uint8_t* out, bool aligned) __attribute__((target("avx2"))) {
        __m256i* o = reinterpret_cast<__m256i*>(out);
        for (int block = 0; block < 3; ++block) {
            // Output block b starts at pixel 32 * b / 3: windows from pixels 0, 8 and 16.
            const __m256i window =
                _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * block)));
            const __m256i pixels = _mm256_shuffle_epi8(window, blockMasks[block]);
            if (STREAM && aligned) {
                _mm256_stream_si256(o + block, pixels);
            } else {
                _mm256_storeu_si256(o + block, pixels);
            }
        }
    };
    for (size_t row = 0; row < height; ++row) {
        const size_t y = SourceRow(row, height, flip);
        const uint8_t* in = src + y * width;
        uint8_t* out = dst + row * stride;
        const uint8_t* inAhead = flip && y >= kAheadRows ? in - kAheadRows * width : nullptr;
        const uint8_t* outAhead = !STREAM && row + kAheadRows < height ? out + kAheadRows * stride : nullptr;
        // A first unaligned step where the row starts unaligned, partly rewritten by the aligned
        // ones that follow: a store split across two cache lines costs more than the bytes written twice.
        size_t x = AlignedPixel(out);
        if (x != 0) {
            store32(in, out, false);
        }
        for (; x + 64 <= width; x += 64) {
            if (inAhead != nullptr) {
                _mm_prefetch(reinterpret_cast<const char*>(inAhead + x), _MM_HINT_T0);
            }
            if (outAhead != nullptr) {
                for (size_t line = 0; line < 3; ++line) {
                    _mm_prefetch(reinterpret_cast<const char*>(outAhead + 3 * x + 64 * line), _MM_HINT_T0);
                }
            }
            store32(in + x, out + 3 * x, true);
            store32(in + x + 32, out + 3 * x + 96, true);
        }
        if (x + 32 <= width) {
            store32(in + x, out + 3 * x, true);
            x += 32;
        }
        if (x < width) {
            store32(in + width - 32, out + 3 * (width - 32), false);
        }
        PadRow(out, width, stride);
    }
    if (STREAM) {
        _mm_sfence();  // streamed stores are visible to other threads once the call returns
    }
}
#endif

void GreyRow(const uint8_t* in, uint8_t* out, size_t width) {
#if defined(__x86_64__)
    if (HasSsse3()) {
        GreyRowSsse3(in, out, width);
        return;
    }
#endif
    GreyTail(in, out, 0, width);
}

void GreyToBgr(const uint8_t* src, uint8_t* dst, size_t width, size_t height, size_t stride, bool flip) {
#if defined(__x86_64__)
    if (HasAvx2() && width >= 32) {
        if (stride * height > kStreamBytes) {
            GreyToBgrAvx2<true>(src, dst, width, height, stride, flip);
        } else {
            GreyToBgrAvx2<false>(src, dst, width, height, stride, flip);
        }
        return;
    }
#endif
    for (size_t row = 0; row < height; ++row) {
        uint8_t* out = dst + row * stride;
        GreyRow(src + SourceRow(row, height, flip) * width, out, width);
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

#if defined(__x86_64__)
// Thirty-two samples at a time; the packs work per lane, so the quarters are put back in order.
__attribute__((target("avx2"))) size_t NarrowAvx2(const uint8_t* in, uint8_t* out, size_t count, int validBits) {
    const __m128i shift = _mm_cvtsi32_si128(validBits);
    const __m256i max = _mm256_set1_epi16(255);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        // min(x, 255) as x - (x -sat 255); packus then keeps every value as it is.
        __m256i low = _mm256_srl_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i)), shift);
        __m256i high = _mm256_srl_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 2 * i + 32)), shift);
        low = _mm256_sub_epi16(low, _mm256_subs_epu16(low, max));
        high = _mm256_sub_epi16(high, _mm256_subs_epu16(high, max));
        const __m256i packed = _mm256_packus_epi16(low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
    }
    return i;
}
#endif

void Narrow(const uint8_t* in, uint8_t* out, size_t count, int validBits) {
    size_t i = 0;
#if defined(__x86_64__)
    if (HasAvx2()) {
        i = NarrowAvx2(in, out, count, validBits);
    }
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
    for (size_t row = 0; row < height; ++row) {
        const size_t y = SourceRow(row, height, flip);
        const uint8_t* mid = src + y * width;
        const uint8_t* up = src + Mirror(static_cast<ptrdiff_t>(y) - 1, height) * width;
        const uint8_t* dn = src + Mirror(static_cast<ptrdiff_t>(y) + 1, height) * width;
        uint8_t* out = dst + row * stride;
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
