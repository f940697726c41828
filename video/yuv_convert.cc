// The software overlay's lookup tables, the table-driven converters and the
// choice between them and the faster tiers.
#include "video/yuv_convert.h"

#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "video/simd.h"
#include "video/yuv.h"

namespace {

// Fills the two lookup tables behind the conversion of YUV samples to pixels, and picks the pair
// of functions (plain and doubled size) that reads them. The colour table turns a chroma sample
// into a signed offset, and that offset plus luma indexes the pixel table, which clamps and places
// the channel in one load. Both tables must be filled before a converter runs. The choice starts
// at the highest tier allowed and steps down until one has converters for the format, ending at
// the table versions here.
template <int Bytes, int Scale>
void ConvertPlanar(const Sint32* colour_table, const Uint32* pixel_table, const Uint8* lum, const Uint8* cr,
                   const Uint8* cb, Uint8* out, int rows, int cols, int mod) {
  yuv_table::ForEachPlanarPair<Bytes, Scale>(
      lum, cr, cb, out, rows, cols, mod,
      [&](const Uint8* y0, const Uint8* y1, const Uint8* v, const Uint8* u, Uint8* out0, Uint8* out1,
          std::ptrdiff_t stride) {
        // Starting at column 0 sends the whole width through the table. y1 is null for the last
        // row of an odd height, and PlanarRows then leaves out1 untouched.
        yuv_table::PlanarRows<Bytes, Scale>(colour_table, pixel_table, y0, y1, v, u, out0, out1, stride, 0,
                                            cols);
      });
}

template <int Bytes, int Scale>
void ConvertPacked(const Sint32* colour_table, const Uint32* pixel_table, const Uint8* lum, const Uint8* cr,
                   const Uint8* cb, Uint8* out, int rows, int cols, int mod) {
  yuv_table::ForEachPackedRow<Bytes, Scale>(
      lum, cr, cb, out, rows, cols, mod,
      [&](const Uint8* y, const Uint8* v, const Uint8* u, Uint8* row, std::ptrdiff_t stride) {
        yuv_table::PackedRow<Bytes, Scale>(colour_table, pixel_table, y, v, u, row, stride, 0, cols);
      });
}

template <int Bytes>
YUVConverters TableConvertersFor(bool planar) {
  if (planar) return {ConvertPlanar<Bytes, 1>, ConvertPlanar<Bytes, 2>};
  return {ConvertPacked<Bytes, 1>, ConvertPacked<Bytes, 2>};
}

// Where no cap was set in the program, the environment may set one.
constexpr int kNoLimit = -1;
// Relaxed order is enough, since no other data is published through this value.
std::atomic<int> tier_limit{kNoLimit};

// The result is the lowest of the processor's tier, the cap and the active SIMD level. A cap set
// in the program hides the environment variable, which is otherwise read again on each call.
YUVTier AllowedTier() {
  YUVTier tier = ProcessorYUVTier();
  int limit = tier_limit.load(std::memory_order_relaxed);
  if (limit == kNoLimit) {
    const char* wanted = std::getenv("ZAN_YUV_TIER");
    limit = static_cast<int>(YUVTier::kAVX512);
    const char* const names[] = {"table", "sse2", "avx2"};
    for (int t = 0; t < 3; ++t) {
      // The index of a name is its tier number; an unset or unknown name leaves the top tier,
      // which caps nothing.
      if (wanted != nullptr && std::strcmp(wanted, names[t]) == 0) limit = t;
    }
  }
  if (static_cast<int>(tier) > limit) tier = static_cast<YUVTier>(limit);
  // ZAN_DISABLE_SIMD and ZAN_SIMD cap the converters as they cap every other
  // pixel loop; each level's tier bears its number.
  static_assert(static_cast<int>(YUVTier::kTable) == static_cast<int>(simd::Level::kScalar) &&
                static_cast<int>(YUVTier::kSSE2) == static_cast<int>(simd::Level::kSse2) &&
                static_cast<int>(YUVTier::kAVX2) == static_cast<int>(simd::Level::kAvx2) &&
                static_cast<int>(YUVTier::kAVX512) == static_cast<int>(simd::Level::kAvx512));
  const int level = static_cast<int>(simd::ActiveLevel());
  if (static_cast<int>(tier) > level) tier = static_cast<YUVTier>(level);
  return tier;
}

}  // namespace

// The block order must match the offsets in yuv_table::Chroma. Sample 0 in the last block gives
// -128 x 1.7734 = -226.99, stored as -226.
void FillColourTable(Sint32* colour_table) {
  for (int i = 0; i < 256; ++i) {
    colour_table[i] = ChromaTerm(i, kVToRed);
    colour_table[256 + i] = ChromaTerm(i, kVToGreen);
    colour_table[512 + i] = ChromaTerm(i, kUToGreen);
    colour_table[768 + i] = ChromaTerm(i, kUToBlue);
  }
}

void FillPixelTable(Uint32* pixel_table, const ZAN_PixelFormat* format) {
  const Uint32 masks[3] = {format->r_mask, format->g_mask, format->b_mask};
  for (int k = 0; k < 3; ++k) {
    Uint32* block = pixel_table + k * 768;
    const Uint32 mask = masks[k];
    const int bits = std::popcount(mask);
    const int shift = std::countr_zero(mask);
    for (Uint32 i = 0; i < 256; ++i) {
      // No channel: nothing to place (the shift would be the whole word).
      // Channels wider than 8 bits stretch the sample instead of shifting it
      // out of range.
      Uint32 value = 0;
      // A 5-bit mask of 0xF800 has shift 11, so sample 200 becomes 25 and is stored as 0xC800.
      if (mask != 0) value = (bits <= 8 ? i >> (8 - bits) : i << (bits - 8)) << shift;
      block[256 + i] = value;
    }
    // Needs the middle entries filled first. Luma 255 plus a red term of 177 reaches entry 256 +
    // 432 = 688, which repeats sample 255.
    for (int i = 0; i < 256; ++i) {
      block[i] = block[256];
      block[512 + i] = block[511];
    }
  }
  if (format->bytes_per_pixel == 2) {
    for (int i = 0; i < kPixelTableSize; ++i) pixel_table[i] |= pixel_table[i] << 16;
  }
}

YUVConverters TableConverters(bool planar, int bytes_per_pixel) {
  switch (bytes_per_pixel) {
    case 2:
      return TableConvertersFor<2>(planar);
    case 3:
      return TableConvertersFor<3>(planar);
    case 4:
      return TableConvertersFor<4>(planar);
    default:
      return {nullptr, nullptr};
  }
}

void SetYUVTierLimit(YUVTier limit) {
  // Storing the top tier as no limit also lets the environment variable count again.
  tier_limit.store(limit == YUVTier::kAVX512 ? kNoLimit : static_cast<int>(limit), std::memory_order_relaxed);
}

YUVConverters ChooseYUVConverters(bool planar, const ZAN_PixelFormat* format) {
  for (int tier = static_cast<int>(AllowedTier()); tier > static_cast<int>(YUVTier::kTable); --tier) {
    const YUVConverters fast = FastConverters(static_cast<YUVTier>(tier), planar, format);
    // A tier gives both converters or neither, so testing one is enough.
    if (fast.convert_1x != nullptr) return fast;
  }
  // Still two nulls when the format is not 2, 3 or 4 bytes per pixel.
  return TableConverters(planar, format->bytes_per_pixel);
}
