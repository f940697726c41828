// Faster YUV converters: the vector body of yuv_kernels.h compiled for SSE2
// (every x86-64 processor has it) and for AVX2, and packed layouts onto 32-bit
// pixels with AVX-512 (each chosen at run time where the processor and the
// system support it), with the table-driven code finishing the columns the
// vectors leave. They give exactly the bytes the tables give.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>

#include "core/cpuinfo.h"
#include "video/simd.h"
#include "video/yuv.h"
#include "video/yuv_convert.h"

// The byte picks of a grouped converter's output vectors, filled for each
// layout and display format by the tier.
namespace yuv_picks {

template <int N, int Bytes>
struct PickTables {
  static constexpr int kCount = N;
  alignas(64) Uint8 pick[N][Bytes];
};

}  // namespace yuv_picks

using yuv_picks::PickTables;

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

// Where byte `channel` of a pixel comes from in the packed sums of the grouped converters: blue and
// red at pair (the U word's sum, then the V word's, in memory order), green
// at green; -1 for the zero byte.
inline int GroupSource(int pair, int green, int channel, int u_word, bool red_low) {
  const int blue = pair + u_word, red = pair + 1 - u_word;
  if (channel == 1) return green;
  if (channel == 3) return -1;
  return (channel == 0) != red_low ? blue : red;
}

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

// The best vector tier of this processor and system, from the library's one
// reading of the processor (which also checks that the system saves the
// registers each level uses). The AVX-512 converters need VBMI as well.
YUVTier ProcessorVectorTier() {
  const simd::Features& features = simd::ProcessorFeatures();
  if (features.avx512vbmi) return YUVTier::kAVX512;
  return features.avx2 ? YUVTier::kAVX2 : YUVTier::kSSE2;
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
  // Nor the grouped converters.
  static constexpr bool kGroupLanes = false;
  static constexpr bool kGroupsOnly = false;
  using GroupPicks = PickTables<1, 1>;
  static Vec GroupLoad(const Uint8*);
  static Vec SwapWords(Vec);
  template <int Scale>
  static void FillGroupPicks(GroupPicks*, int, bool);
  template <int Scale>
  static void GroupStore(Vec, Vec, Vec, const Vec*, Uint8*, std::ptrdiff_t);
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
  static constexpr bool kGroupLanes = true;
  static constexpr bool kGroupsOnly = false;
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
  // Groups in quads order, so that each lane's first two groups and its last
  // two are eight pixels in memory order across the two lanes, which in-lane
  // byte shuffles then place.
  static ZAN_YUV_INLINE Vec GroupLoad(const Uint8* p) { return Quads(LoadU(p)); }
  static ZAN_YUV_INLINE Vec SwapWords(Vec a) {
    return _mm256_shuffle_epi8(a, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3,
                                                   0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
  }
  // The even and odd sums of a lane's first (then last) two groups and the
  // lane's greens, packed to bytes (sums in bytes 0 ... 7, greens in
  // 8 ... 15), then shuffled into four pixels.
  using GroupPicks = PickTables<2, 32>;
  template <int Scale>
  static void FillGroupPicks(GroupPicks* p, int u_word, bool red_low) {
    for (int half = 0; half < 2; ++half) {
      for (int i = 0; i < 32; ++i) {
        const int pixel = i % 16 / 4, slot = pixel / 2, odd = pixel % 2;
        const int from =
            GroupSource(4 * slot + 2 * odd, 8 + 2 * (2 * half + slot) + odd, i % 4, u_word, red_low);
        p->pick[half][i] = from < 0 ? 0x80 : static_cast<Uint8>(from);
      }
    }
  }
  template <int Scale>
  static ZAN_YUV_INLINE void GroupStore(Vec e, Vec o, Vec g, const Vec* pick, Uint8* at,
                                        std::ptrdiff_t stride) {
    const Vec px[2] = {Shuffle8(PackUS16(UnpackLo32(e, o), g), pick[0]),
                       Shuffle8(PackUS16(UnpackHi32(e, o), g), pick[1])};
    for (int i = 0; i < 2; ++i) {
      if constexpr (Scale == 1) {
        StoreU(at + 32 * i, px[i]);
      } else {
        Vec twice[2];
        Fix2(UnpackLo32(px[i], px[i]), UnpackHi32(px[i], px[i]), twice);
        for (int r = 0; r < 2; ++r) {
          StoreU(at + r * stride + 64 * i, twice[0]);
          StoreU(at + r * stride + 64 * i + 32, twice[1]);
        }
      }
    }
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
#define ZAN_YUV_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define ZAN_YUV_INLINE inline __attribute__((always_inline, target("avx512f,avx512bw,avx512vbmi")))

// 512-bit vectors with byte permutes across the whole vector: only the
// grouped converters (packed layouts onto 32-bit XRGB and XBGR), where one
// two-source permute per output vector places every byte; the rest take the
// AVX2 tier.
namespace yuv_avx512 {

struct V {
  using Vec = __m512i;
  static constexpr int kLanes = 32;
  static constexpr int kBytes = 64;
  static constexpr bool kSignOps = true;
  static constexpr bool kByteShuffle = true;
  static constexpr bool kGroupLanes = true;
  static constexpr bool kGroupsOnly = true;
  // What only the other converters use.
  static Vec Zero();
  static Vec LoadChroma(const Uint8*);
  static void LoadLuma(const Uint8*, Vec*, Vec*);
  static void StoreU(Uint8*, Vec);
  static Vec MulHi16(Vec, Vec);
  static Vec UnpackLo64(Vec, Vec);
  static Vec UnpackHi64(Vec, Vec);
  static Vec Quads(Vec);
  static Vec CmpGt16(Vec, Vec);
  static Vec Or(Vec, Vec);
  static Vec Max16(Vec, Vec);
  static Vec Min16(Vec, Vec);
  static Vec Sll16(Vec, __m128i);
  static Vec PackUS16(Vec, Vec);
  static Vec UnpackLo8(Vec, Vec);
  static Vec UnpackHi8(Vec, Vec);
  static Vec UnpackLo16(Vec, Vec);
  static Vec UnpackHi16(Vec, Vec);
  static Vec UnpackLo32(Vec, Vec);
  static Vec UnpackHi32(Vec, Vec);
  static void Fix2(Vec, Vec, Vec*);
  static void Fix4(Vec, Vec, Vec, Vec, Vec*);
  static void Store24(Uint8*, Vec);

  static ZAN_YUV_INLINE Vec Set16(short x) { return _mm512_set1_epi16(x); }
  static ZAN_YUV_INLINE Vec LoadU(const Uint8* p) { return _mm512_loadu_si512(p); }
  static ZAN_YUV_INLINE Vec And(Vec a, Vec b) { return _mm512_and_si512(a, b); }
  static ZAN_YUV_INLINE Vec Srl16(Vec a, __m128i n) { return _mm512_srl_epi16(a, n); }
  static ZAN_YUV_INLINE Vec Add16(Vec a, Vec b) { return _mm512_add_epi16(a, b); }
  static ZAN_YUV_INLINE Vec Sub16(Vec a, Vec b) { return _mm512_sub_epi16(a, b); }
  static ZAN_YUV_INLINE Vec Abs16(Vec a) { return _mm512_abs_epi16(a); }
  static ZAN_YUV_INLINE Vec MulHiU16(Vec a, Vec b) { return _mm512_mulhi_epu16(a, b); }
  static ZAN_YUV_INLINE Vec Shuffle8(Vec a, Vec pick) { return _mm512_shuffle_epi8(a, pick); }
  // a negated where b is negative (a is zero wherever b is): what the
  // 256-bit sign instruction gives here; AVX-512 has none.
  static ZAN_YUV_INLINE Vec Sign16(Vec a, Vec b) {
    const Vec zero = _mm512_setzero_si512();
    return _mm512_mask_sub_epi16(a, _mm512_cmplt_epi16_mask(b, zero), zero, a);
  }
  static ZAN_YUV_INLINE Vec GroupLoad(const Uint8* p) { return LoadU(p); }
  // The zero-masking form: the plain rotate starts from an undefined vector.
  static ZAN_YUV_INLINE Vec SwapWords(Vec a) { return _mm512_maskz_rol_epi32(0xFFFF, a, 16); }

  // Per output vector (two at 1x, four at 2x), where each byte comes from:
  // below 64 the packed blue and red sums (each lane: the even pixels' in
  // bytes 0 ... 7, the odd pixels' in 8 ... 15, two per group), from 64 on
  // the packed greens (two per group in bytes 0 ... 7, zeros in 8 ... 15).
  using GroupPicks = PickTables<4, 64>;
  template <int Scale>
  static void FillGroupPicks(GroupPicks* p, int u_word, bool red_low) {
    for (int v = 0; v < 2 * Scale; ++v) {
      for (int i = 0; i < 64; ++i) {
        const int pixel = (v * 16 + i / 4) / Scale, group = pixel / 2, odd = pixel % 2;
        const int lane = group / 4, slot = group % 4;
        const int from = GroupSource(16 * lane + 8 * odd + 2 * slot, 64 + 16 * lane + 2 * slot + odd, i % 4,
                                     u_word, red_low);
        p->pick[v][i] = static_cast<Uint8>(from < 0 ? 64 + 16 * lane + 8 : from);
      }
    }
  }
  template <int Scale>
  static ZAN_YUV_INLINE void GroupStore(Vec e, Vec o, Vec g, const Vec* pick, Uint8* at,
                                        std::ptrdiff_t stride) {
    const Vec blue_red = _mm512_packus_epi16(e, o), greens = _mm512_packus_epi16(g, _mm512_setzero_si512());
    for (int v = 0; v < 2 * Scale; ++v) {
      const Vec px = _mm512_permutex2var_epi8(blue_red, pick[v], greens);
      for (int r = 0; r < Scale; ++r) _mm512_storeu_si512(at + r * stride + 64 * v, px);
    }
  }
};

#include "video/yuv_kernels.h"

}  // namespace yuv_avx512

#undef ZAN_YUV_TARGET
#undef ZAN_YUV_INLINE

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
