// Faster YUV converters: the vector body of yuv_kernels.h compiled for SSE2
// (every x86-64 processor has it) and for AVX2, and packed layouts onto 32-bit
// pixels with AVX-512 (each chosen at run time where the processor and the
// system support it), with the table-driven code finishing the columns the
// vectors leave. They give exactly the bytes the tables give.
#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>

#include "core/cpuinfo.h"
#include "video/yuv.h"
#include "video/yuv_convert.h"

namespace {

// A chroma factor as the vectors apply it: whole x d + floor(d x frac / 65536).
struct ChromaFactor {
  int whole;
  int frac;
  bool positive;
};

constexpr ChromaFactor kFastVToRed = {1, 26302, true};
constexpr ChromaFactor kFastVToGreen = {-1, 18769, false};
constexpr ChromaFactor kFastUToGreen = {0, -22571, false};
constexpr ChromaFactor kFastUToBlue = {2, -14849, true};

// What the vectors compute for sample i, lane arithmetic and all.
constexpr int FastTerm(int i, const ChromaFactor& f) {
  const int d = i - 128;
  const bool negative = f.positive ? d < 0 : d > 0;
  return f.whole * d + ((d * f.frac) >> 16) + (negative ? 1 : 0);
}

constexpr bool MatchesTable(const ChromaFactor& f, double factor) {
  for (int i = 0; i < 256; ++i) {
    if (FastTerm(i, f) != ChromaTerm(i, factor)) return false;
  }
  return true;
}

// The exactness of the fast path rests on these: every sample's term equals
// the colour table's entry.
static_assert(MatchesTable(kFastVToRed, kVToRed));
static_assert(MatchesTable(kFastVToGreen, kVToGreen));
static_assert(MatchesTable(kFastUToGreen, kUToGreen));
static_assert(MatchesTable(kFastUToBlue, kUToBlue));

// The magnitude form, for tiers with absolute-value and sign instructions:
// |d x factor| cut toward zero is whole x |d| + floor(|d| x frac / 65536),
// frac read as unsigned.
struct MagnitudeFactor {
  int whole;
  int frac;
};

constexpr MagnitudeFactor kMagVToRed = {1, 26302};
constexpr MagnitudeFactor kMagVToGreen = {0, 46767};
constexpr MagnitudeFactor kMagUToGreen = {0, 22571};
constexpr MagnitudeFactor kMagUToBlue = {1, 50686};

constexpr bool MagnitudeMatchesTable(const MagnitudeFactor& f, double factor) {
  for (int i = 0; i < 256; ++i) {
    const int d = i - 128, magnitude = d < 0 ? -d : d;
    const int term = f.whole * magnitude + ((magnitude * f.frac) >> 16);
    const bool negative = (d < 0) != (factor < 0);
    if ((negative ? -term : term) != ChromaTerm(i, factor)) return false;
  }
  return true;
}

static_assert(MagnitudeMatchesTable(kMagVToRed, kVToRed));
static_assert(MagnitudeMatchesTable(kMagVToGreen, kVToGreen));
static_assert(MagnitudeMatchesTable(kMagUToGreen, kUToGreen));
static_assert(MagnitudeMatchesTable(kMagUToBlue, kUToBlue));

enum class FastKind { kNone, kXrgb32, kXbgr32, kXrgb24, kXbgr24, kGeneric32, kGeneric24, kGeneric16 };

// The channel placement the pixel table encodes (its top entries are the
// masks), as shift counts.
struct ChannelShifts {
  int right[3], lo[3], hi[3];
};

ChannelShifts ShiftsOf(const Uint32* pixel_table, int bytes) {
  ChannelShifts s{};
  for (int k = 0; k < 3; ++k) {
    Uint32 mask = pixel_table[k * 768 + 511];
    if (bytes == 2) mask &= 0xFFFF;
    const int bits = std::popcount(mask), shift = std::countr_zero(mask);
    s.right[k] = 8 - bits;
    s.lo[k] = shift < 16 ? shift : 16;
    s.hi[k] = shift >= 16 ? shift - 16 : 16;
  }
  return s;
}

// Which vector body suits a display format; kNone where only the table does
// (channels wider than 8 bits, masks with holes, a channel across the middle
// of a 32-bit pixel, no channel at all).
FastKind KindOf(const ZAN_PixelFormat* format) {
  const int bytes = format->bytes_per_pixel;
  if (bytes < 2 || bytes > 4) return FastKind::kNone;
  for (Uint32 mask : {format->r_mask, format->g_mask, format->b_mask}) {
    const int bits = std::popcount(mask), shift = std::countr_zero(mask);
    if (mask == 0 || bits > 8 || (mask >> shift) != (1u << bits) - 1 || shift + bits > 8 * bytes) {
      return FastKind::kNone;
    }
    if (bytes > 2 && shift < 16 && shift + bits > 16) return FastKind::kNone;
  }
  const bool rgb = format->r_mask == 0xFF0000 && format->g_mask == 0xFF00 && format->b_mask == 0xFF;
  const bool bgr = format->r_mask == 0xFF && format->g_mask == 0xFF00 && format->b_mask == 0xFF0000;
  switch (bytes) {
    case 4:
      return rgb ? FastKind::kXrgb32 : bgr ? FastKind::kXbgr32 : FastKind::kGeneric32;
    case 3:
      return rgb ? FastKind::kXrgb24 : bgr ? FastKind::kXbgr24 : FastKind::kGeneric24;
    default:
      return FastKind::kGeneric16;
  }
}

// The best vector tier of this processor and system: the instructions must be
// there and the system must save the registers they use (the upper halves of
// the 256-bit ones; for AVX-512 also the mask registers and the upper 256
// bits and upper sixteen of the 512-bit ones).
YUVTier ProcessorVectorTier() {
  unsigned a, b, c, d;
  if (__get_cpuid_max(0, nullptr) < 7) return YUVTier::kSSE2;
  __cpuid(1, a, b, c, d);
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return YUVTier::kSSE2;
  unsigned lo, hi;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6) != 6) return YUVTier::kSSE2;
  __cpuid_count(7, 0, a, b, c, d);
  if ((b & bit_AVX2) == 0) return YUVTier::kSSE2;
  const bool avx512 = (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 && (c & bit_AVX512VBMI) != 0;
  return avx512 && (lo & 0xE6) == 0xE6 ? YUVTier::kAVX512 : YUVTier::kAVX2;
}

}  // namespace

#define ZAN_YUV_TARGET
#define ZAN_YUV_INLINE inline __attribute__((always_inline))

namespace yuv_sse2 {

struct V {
  using Vec = __m128i;
  static constexpr int kLanes = 8;
  static constexpr int kBytes = 16;
  // No absolute values, signs or byte shuffles before SSSE3: the branches
  // that use them are never taken here, but the names must exist.
  static constexpr bool kSignOps = false;
  static constexpr bool kByteShuffle = false;
  static Vec Abs16(Vec);
  static Vec Sign16(Vec, Vec);
  static Vec MulHiU16(Vec, Vec);
  static Vec Shuffle8(Vec, Vec);
  static Vec UnpackLo64(Vec, Vec);
  static Vec UnpackHi64(Vec, Vec);
  static Vec Quads(Vec);
  static ZAN_YUV_INLINE Vec Zero() { return _mm_setzero_si128(); }
  static ZAN_YUV_INLINE Vec Set16(short x) { return _mm_set1_epi16(x); }
  static ZAN_YUV_INLINE Vec LoadU(const Uint8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static ZAN_YUV_INLINE void StoreU(Uint8* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static ZAN_YUV_INLINE Vec LoadChroma(const Uint8* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), Zero());
  }
  static ZAN_YUV_INLINE void LoadLuma(const Uint8* p, Vec* lo, Vec* hi) {
    const Vec x = LoadU(p);
    *lo = _mm_unpacklo_epi8(x, Zero());
    *hi = _mm_unpackhi_epi8(x, Zero());
  }
  static ZAN_YUV_INLINE Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static ZAN_YUV_INLINE Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
  static ZAN_YUV_INLINE Vec MulHi16(Vec a, Vec b) { return _mm_mulhi_epi16(a, b); }
  static ZAN_YUV_INLINE Vec CmpGt16(Vec a, Vec b) { return _mm_cmpgt_epi16(a, b); }
  static ZAN_YUV_INLINE Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static ZAN_YUV_INLINE Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static ZAN_YUV_INLINE Vec Max16(Vec a, Vec b) { return _mm_max_epi16(a, b); }
  static ZAN_YUV_INLINE Vec Min16(Vec a, Vec b) { return _mm_min_epi16(a, b); }
  static ZAN_YUV_INLINE Vec Srl16(Vec a, __m128i n) { return _mm_srl_epi16(a, n); }
  static ZAN_YUV_INLINE Vec Sll16(Vec a, __m128i n) { return _mm_sll_epi16(a, n); }
  static ZAN_YUV_INLINE Vec PackUS16(Vec a, Vec b) { return _mm_packus_epi16(a, b); }
  static ZAN_YUV_INLINE Vec UnpackLo8(Vec a, Vec b) { return _mm_unpacklo_epi8(a, b); }
  static ZAN_YUV_INLINE Vec UnpackHi8(Vec a, Vec b) { return _mm_unpackhi_epi8(a, b); }
  static ZAN_YUV_INLINE Vec UnpackLo16(Vec a, Vec b) { return _mm_unpacklo_epi16(a, b); }
  static ZAN_YUV_INLINE Vec UnpackHi16(Vec a, Vec b) { return _mm_unpackhi_epi16(a, b); }
  static ZAN_YUV_INLINE Vec UnpackLo32(Vec a, Vec b) { return _mm_unpacklo_epi32(a, b); }
  static ZAN_YUV_INLINE Vec UnpackHi32(Vec a, Vec b) { return _mm_unpackhi_epi32(a, b); }
  // 128-bit vectors are in memory order already.
  static ZAN_YUV_INLINE void Fix2(Vec a, Vec b, Vec* out) { out[0] = a, out[1] = b; }
  static ZAN_YUV_INLINE void Fix4(Vec a, Vec b, Vec c, Vec d, Vec* out) {
    out[0] = a, out[1] = b, out[2] = c, out[3] = d;
  }
  // Four pixels as twelve bytes, none written past them. Without byte
  // shuffles, through memory: each 4-byte store's last byte is overwritten by
  // the next pixel, the last pixel's stored as three.
  static ZAN_YUV_INLINE void Store24(Uint8* p, Vec v) {
    alignas(16) Uint32 px[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(px), v);
    std::memcpy(p, &px[0], 4);
    std::memcpy(p + 3, &px[1], 4);
    std::memcpy(p + 6, &px[2], 4);
    std::memcpy(p + 9, &px[3], 3);
  }
};

#include "video/yuv_kernels.h"

}  // namespace yuv_sse2

#undef ZAN_YUV_TARGET
#undef ZAN_YUV_INLINE
#define ZAN_YUV_TARGET __attribute__((target("avx2")))
#define ZAN_YUV_INLINE inline __attribute__((always_inline, target("avx2")))

namespace yuv_avx2 {

struct V {
  using Vec = __m256i;
  static constexpr int kLanes = 16;
  static constexpr int kBytes = 32;
  static constexpr bool kSignOps = true;
  static constexpr bool kByteShuffle = true;
  static ZAN_YUV_INLINE Vec Zero() { return _mm256_setzero_si256(); }
  static ZAN_YUV_INLINE Vec Set16(short x) { return _mm256_set1_epi16(x); }
  static ZAN_YUV_INLINE Vec LoadU(const Uint8* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static ZAN_YUV_INLINE void StoreU(Uint8* p, Vec v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  static ZAN_YUV_INLINE Vec LoadChroma(const Uint8* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static ZAN_YUV_INLINE void LoadLuma(const Uint8* p, Vec* lo, Vec* hi) {
    const Vec x = LoadU(p);
    *lo = _mm256_unpacklo_epi8(x, Zero());
    *hi = _mm256_unpackhi_epi8(x, Zero());
  }
  static ZAN_YUV_INLINE Vec Add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
  static ZAN_YUV_INLINE Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
  static ZAN_YUV_INLINE Vec MulHi16(Vec a, Vec b) { return _mm256_mulhi_epi16(a, b); }
  static ZAN_YUV_INLINE Vec MulHiU16(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
  static ZAN_YUV_INLINE Vec Abs16(Vec a) { return _mm256_abs_epi16(a); }
  static ZAN_YUV_INLINE Vec Sign16(Vec a, Vec b) { return _mm256_sign_epi16(a, b); }
  static ZAN_YUV_INLINE Vec Shuffle8(Vec a, Vec pick) { return _mm256_shuffle_epi8(a, pick); }
  static ZAN_YUV_INLINE Vec UnpackLo64(Vec a, Vec b) { return _mm256_unpacklo_epi64(a, b); }
  static ZAN_YUV_INLINE Vec UnpackHi64(Vec a, Vec b) { return _mm256_unpackhi_epi64(a, b); }
  // Groups 0 1 2 3 | 4 5 6 7 as 0 1 4 5 | 2 3 6 7 (each group two pixels).
  static ZAN_YUV_INLINE Vec Quads(Vec a) { return _mm256_permute4x64_epi64(a, 0xD8); }
  static ZAN_YUV_INLINE Vec CmpGt16(Vec a, Vec b) { return _mm256_cmpgt_epi16(a, b); }
  static ZAN_YUV_INLINE Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  static ZAN_YUV_INLINE Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  static ZAN_YUV_INLINE Vec Max16(Vec a, Vec b) { return _mm256_max_epi16(a, b); }
  static ZAN_YUV_INLINE Vec Min16(Vec a, Vec b) { return _mm256_min_epi16(a, b); }
  static ZAN_YUV_INLINE Vec Srl16(Vec a, __m128i n) { return _mm256_srl_epi16(a, n); }
  static ZAN_YUV_INLINE Vec Sll16(Vec a, __m128i n) { return _mm256_sll_epi16(a, n); }
  static ZAN_YUV_INLINE Vec PackUS16(Vec a, Vec b) { return _mm256_packus_epi16(a, b); }
  static ZAN_YUV_INLINE Vec UnpackLo8(Vec a, Vec b) { return _mm256_unpacklo_epi8(a, b); }
  static ZAN_YUV_INLINE Vec UnpackHi8(Vec a, Vec b) { return _mm256_unpackhi_epi8(a, b); }
  static ZAN_YUV_INLINE Vec UnpackLo16(Vec a, Vec b) { return _mm256_unpacklo_epi16(a, b); }
  static ZAN_YUV_INLINE Vec UnpackHi16(Vec a, Vec b) { return _mm256_unpackhi_epi16(a, b); }
  static ZAN_YUV_INLINE Vec UnpackLo32(Vec a, Vec b) { return _mm256_unpacklo_epi32(a, b); }
  static ZAN_YUV_INLINE Vec UnpackHi32(Vec a, Vec b) { return _mm256_unpackhi_epi32(a, b); }
  // Unpacking and packing work within 128-bit halves; these gather the halves
  // back into memory order.
  static ZAN_YUV_INLINE void Fix2(Vec a, Vec b, Vec* out) {
    out[0] = _mm256_permute2x128_si256(a, b, 0x20);
    out[1] = _mm256_permute2x128_si256(a, b, 0x31);
  }
  static ZAN_YUV_INLINE void Fix4(Vec a, Vec b, Vec c, Vec d, Vec* out) {
    out[0] = _mm256_permute2x128_si256(a, b, 0x20);
    out[1] = _mm256_permute2x128_si256(c, d, 0x20);
    out[2] = _mm256_permute2x128_si256(a, b, 0x31);
    out[3] = _mm256_permute2x128_si256(c, d, 0x31);
  }
  // Eight pixels as twenty-four bytes, none written past them.
  static ZAN_YUV_INLINE void Store24(Uint8* p, Vec v) {
    const Vec three = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                                       6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const Vec packed = _mm256_shuffle_epi8(v, three);
    const __m128i halves[2] = {_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1)};
    for (int h = 0; h < 2; ++h) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 12 * h), halves[h]);
      const int tail = _mm_cvtsi128_si32(_mm_srli_si128(halves[h], 8));
      std::memcpy(p + 12 * h + 8, &tail, 4);
    }
  }
};

#include "video/yuv_kernels.h"

}  // namespace yuv_avx2

#undef ZAN_YUV_TARGET
#undef ZAN_YUV_INLINE

// Packed layouts onto 32-bit XRGB and XBGR with 512-bit vectors and byte
// permutes across the whole vector, where the processor has AVX-512 F, BW and
// VBMI. Each 32-bit lane holds one group, so the chroma samples are already
// side by side as 16-bit words and the terms are worked out once per group
// without gathering them; both pixels of a group add their luma to the same
// terms, saturating packs clamp, and one two-source permute per output vector
// puts blue, green, red and a zero byte in place. Other formats and the
// planar layouts take the AVX2 converters.
namespace yuv_avx512 {

#define ZAN_YUV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

constexpr int kStepPixels = 32;

static_assert(kMagUToBlue.whole == 1 && kMagVToRed.whole == 1);
static_assert(kMagUToGreen.whole == 0 && kMagVToGreen.whole == 0);

template <int Scale>
struct PackedRgb32 {
  const Sint32* colour_table;
  const Uint32* pixel_table;
  int cols;
  bool luma_high;  // luma in the high byte of each 16-bit word (UYVY)
  // Per 16-bit chroma word of a group (the first or second chroma sample in
  // memory): the fraction of its own channel's factor (blue for U, red for
  // V) and of its green factor.
  alignas(64) Uint16 own_frac[32];
  alignas(64) Uint16 green_frac[32];
  // Where each output byte comes from: below 64 the packed blue and red sums,
  // from 64 on the packed green sums and zeros.
  alignas(64) Uint8 pick[2 * Scale][64];
  // The luma of the even (then the odd) pixel of each group in both 16-bit
  // words of the group's lane.
  alignas(64) Uint8 luma_pick[2][64];

  PackedRgb32(const Sint32* colour_table, const Uint32* pixel_table, int cols, int luma_byte, int u_byte,
              bool red_low)
      : colour_table(colour_table), pixel_table(pixel_table), cols(cols), luma_high(luma_byte == 1) {
    // The chroma samples sit at the group's bytes 1 and 3 (luma low) or 0
    // and 2: the word of U is the first one where U comes first.
    const int u_word = u_byte / 2;
    for (int w = 0; w < 32; ++w) {
      const bool is_u = w % 2 == u_word;
      own_frac[w] = static_cast<Uint16>(is_u ? kMagUToBlue.frac : kMagVToRed.frac);
      green_frac[w] = static_cast<Uint16>(is_u ? kMagUToGreen.frac : kMagVToGreen.frac);
    }
    for (int i = 0; i < 64; ++i) {
      const int in_lane = i % 16, group_start = in_lane / 4 * 4;
      for (int odd = 0; odd < 2; ++odd) {
        luma_pick[odd][i] = in_lane % 2 ? 0x80 : static_cast<Uint8>(group_start + 2 * odd + luma_byte);
      }
    }
    for (int v = 0; v < 2 * Scale; ++v) {
      for (int i = 0; i < 64; ++i) {
        const int pixel = (v * 16 + i / 4) / Scale, channel = i % 4;
        const int group = pixel / 2, odd = pixel % 2, lane = group / 4, slot = group % 4;
        // Blue and red: the even pixel's sums in bytes 0 ... 7 of the lane,
        // the odd pixel's in 8 ... 15, two per group (the U word's, then the
        // V word's in memory order); green: two per group in bytes 0 ... 7,
        // zeros in 8 ... 15.
        const int blue = 16 * lane + 8 * odd + 2 * slot + u_word;
        const int red = 16 * lane + 8 * odd + 2 * slot + (1 - u_word);
        int from = 64 + 16 * lane + 8;  // a zero
        if (channel == 0) from = red_low ? red : blue;
        if (channel == 1) from = 64 + 16 * lane + 2 * slot + odd;
        if (channel == 2) from = red_low ? blue : red;
        pick[v][i] = static_cast<Uint8>(from);
      }
    }
  }

  ZAN_YUV_AVX512 void operator()(const Uint8* lum, const Uint8* cr, const Uint8* cb, Uint8* out,
                                 std::ptrdiff_t stride) const {
    ::yuv_table::VectorPackedRow<4, Scale, kStepPixels>(*this, lum, cr, cb, out, stride);
  }

  template <bool kLumaHigh>
  ZAN_YUV_AVX512 void Run(const Uint8* base, Uint8* out, std::ptrdiff_t stride, int body) const {
    const __m512i own = _mm512_load_si512(own_frac), green = _mm512_load_si512(green_frac);
    const __m512i low_bytes = _mm512_set1_epi16(0xFF), centre = _mm512_set1_epi16(128);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i even = _mm512_load_si512(luma_pick[0]), odd = _mm512_load_si512(luma_pick[1]);
    __m512i picks[2 * Scale];
    for (int v = 0; v < 2 * Scale; ++v) picks[v] = _mm512_load_si512(pick[v]);
    for (int x = 0; x < body; x += kStepPixels) {
      const __m512i in = _mm512_loadu_si512(base + 2 * static_cast<std::ptrdiff_t>(x));
      const __m512i chroma = kLumaHigh ? _mm512_and_si512(in, low_bytes) : _mm512_srli_epi16(in, 8);
      const __m512i luma = kLumaHigh ? _mm512_srli_epi16(in, 8) : _mm512_and_si512(in, low_bytes);
      const __m512i d = _mm512_sub_epi16(chroma, centre);
      const __m512i magnitude = _mm512_abs_epi16(d);
      // Both own-channel factors have a whole part of one, both green ones
      // none.
      const __m512i own_terms = Sign(_mm512_add_epi16(_mm512_mulhi_epu16(magnitude, own), magnitude), d);
      const __m512i green_parts = Sign(_mm512_mulhi_epu16(magnitude, green), d);
      // Negated green term of the group, in both words (the zero-masking
      // form of the rotate: the plain one starts from an undefined vector).
      const __m512i green_neg =
          _mm512_add_epi16(green_parts, _mm512_maskz_rol_epi32(0xFFFF, green_parts, 16));
      const __m512i g = _mm512_sub_epi16(luma, green_neg);
      const __m512i e = _mm512_add_epi16(_mm512_shuffle_epi8(in, even), own_terms);
      const __m512i o = _mm512_add_epi16(_mm512_shuffle_epi8(in, odd), own_terms);
      const __m512i blue_red = _mm512_packus_epi16(e, o), greens = _mm512_packus_epi16(g, zero);
      Uint8* at = out + static_cast<std::ptrdiff_t>(x) * Scale * 4;
      for (int v = 0; v < 2 * Scale; ++v) {
        const __m512i px = _mm512_permutex2var_epi8(blue_red, picks[v], greens);
        for (int r = 0; r < Scale; ++r) _mm512_storeu_si512(at + r * stride + 64 * v, px);
      }
    }
  }

  // a negated where b is negative (a is zero wherever b is): what the
  // 256-bit sign instruction gives here; AVX-512 has none.
  static ZAN_YUV_AVX512 __m512i Sign(__m512i a, __m512i b) {
    const __m512i zero = _mm512_setzero_si512();
    const __mmask32 negative = _mm512_cmplt_epi16_mask(b, zero);
    return _mm512_mask_sub_epi16(a, negative, zero, a);
  }
};

template <int Scale>
ZAN_YUV_AVX512 void Packed(const Sint32* colour_table, const Uint32* pixel_table, const Uint8* lum,
                           const Uint8* cr, const Uint8* cb, Uint8* out, int rows, int cols, int mod,
                           bool red_low) {
  const Uint8* base = std::min({lum, cr, cb});
  const PackedRgb32<Scale> body(colour_table, pixel_table, cols, static_cast<int>(lum - base),
                                static_cast<int>(cb - base), red_low);
  ::yuv_table::ForEachPackedRow<4, Scale>(lum, cr, cb, out, rows, cols, mod, body);
}

template <int Scale, bool kRedLow>
void PackedFor(const Sint32* colour_table, const Uint32* pixel_table, const Uint8* lum, const Uint8* cr,
               const Uint8* cb, Uint8* out, int rows, int cols, int mod) {
  Packed<Scale>(colour_table, pixel_table, lum, cr, cb, out, rows, cols, mod, kRedLow);
}

YUVConverters Converters(FastKind kind, bool planar) {
  if (planar) return {nullptr, nullptr};
  if (kind == FastKind::kXrgb32) return {PackedFor<1, false>, PackedFor<2, false>};
  if (kind == FastKind::kXbgr32) return {PackedFor<1, true>, PackedFor<2, true>};
  return {nullptr, nullptr};
}

#undef ZAN_YUV_AVX512

}  // namespace yuv_avx512

namespace {

// Computed on first use; the tier never changes while the process runs.
std::atomic<int> processor_tier{-1};

}  // namespace

YUVTier ProcessorYUVTier() {
  int tier = processor_tier.load(std::memory_order_relaxed);
  if (tier < 0) {
    tier = static_cast<int>(YUVTier::kTable);
    if ((ZAN_CpuFeatures() & kCpuSSE2) != 0) {
      tier = static_cast<int>(ProcessorVectorTier());
    }
    processor_tier.store(tier, std::memory_order_relaxed);
  }
  return static_cast<YUVTier>(tier);
}

YUVConverters FastConverters(YUVTier tier, bool planar, const ZAN_PixelFormat* format) {
  const FastKind kind = KindOf(format);
  if (kind == FastKind::kNone || tier > ProcessorYUVTier()) return {nullptr, nullptr};
  switch (tier) {
    case YUVTier::kSSE2:
      return yuv_sse2::Converters(kind, planar);
    case YUVTier::kAVX2:
      return yuv_avx2::Converters(kind, planar);
    case YUVTier::kAVX512:
      return yuv_avx512::Converters(kind, planar);
    default:
      return {nullptr, nullptr};
  }
}
