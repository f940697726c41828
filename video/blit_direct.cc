// Blitters from direct-colour sources: the generic converters, the fixed-layout
// fast paths and their selector.
#include "video/blit_direct.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <span>

#include "video/direct_simd.h"
#include "video/pixel_io.h"
#include "zan/cpuinfo.h"

namespace {

using namespace pixel_io;

// The converters below first try the wide kernels, which give their bytes for
// the formats they cover; these loops are the reference and do the rest.
bool RunWide(const BlitInfo& info, direct_simd::Alpha alpha, direct_simd::Key key) {
  direct_simd::Plan plan;
  return direct_simd::MakePlan(*info.src_format, *info.dst_format, alpha, key, &plan) &&
         direct_simd::Run(plan, info);
}

// The alpha that converters without a per-pixel alpha write: the surface's own,
// where the destination has somewhere to keep it.
Uint8 SurfaceAlpha(const BlitInfo& info) { return info.dst_format->a_mask ? info.src_format->alpha : 0; }

// Pair v, derived from the bit fields of a 5-6-5 pixel: as the low byte, v
// holds blue (v & 0x1F, scaled by 255/31) and the low green bits (v >> 5, times
// 4); as the high byte, red (v >> 3, by 255/31) and the high green bits
// (v & 7, as 8 * (v & 7) scaled by 255/63); every scaling rounds down. The two
// green parts add up without carrying into the neighbouring byte (at most 254).
constexpr Lookup565 Build565Lookup(int r_shift, int g_shift, int b_shift, int a_shift, bool alpha_in_low) {
  Lookup565 t{};
  for (Uint32 v = 0; v < 256; ++v) {
    const Uint32 opaque = Uint32{255} << a_shift;
    Uint32 low = (v & 0x1F) * 255 / 31 << b_shift | (v >> 5) * 4 << g_shift;
    Uint32 high = (v >> 3) * 255 / 31 << r_shift | (v & 7) * 8 * 255 / 63 << g_shift;
    (alpha_in_low ? low : high) |= opaque;
    t[2 * v] = low;
    t[2 * v + 1] = high;
  }
  return t;
}

void Expand565(const BlitInfo& info, const Lookup565& t) {
  ForEachPixel<2, 4>(
      info, [&t](Uint32 p, Uint8* dst) { StoreValue<4>(dst, t[2 * (p & 0xFF)] + t[2 * (p >> 8) + 1]); });
}

}  // namespace

static_assert(sizeof(Lookup565) == 2048);
constexpr Lookup565 kLookup565ToARGB8888 = Build565Lookup(16, 8, 0, 24, false);
constexpr Lookup565 kLookup565ToABGR8888 = Build565Lookup(0, 8, 16, 24, true);
constexpr Lookup565 kLookup565ToRGBA8888 = Build565Lookup(24, 16, 8, 0, true);
constexpr Lookup565 kLookup565ToBGRA8888 = Build565Lookup(8, 16, 24, 0, false);

void BlitRGB888To332(BlitInfo* info) {
  ForEachPixel<4, 1>(*info, [](Uint32 p, Uint8* dst) {
    *dst = static_cast<Uint8>((p & 0x00E00000) >> 16 | (p & 0x0000E000) >> 11 | (p & 0x000000C0) >> 6);
  });
}

void BlitRGB888To332Mapped(BlitInfo* info) {
  const Uint8* table = info->table;
  ForEachPixel<4, 1>(*info, [table](Uint32 p, Uint8* dst) {
    *dst = table[(p & 0x00E00000) >> 16 | (p & 0x0000E000) >> 11 | (p & 0x000000C0) >> 6];
  });
}

void BlitRGB888To555(BlitInfo* info) {
  ForEachPixel<4, 2>(*info, [](Uint32 p, Uint8* dst) {
    StoreValue<2>(dst, (p & 0x00F80000) >> 9 | (p & 0x0000F800) >> 6 | (p & 0x000000F8) >> 3);
  });
}

void BlitRGB888To565(BlitInfo* info) {
  ForEachPixel<4, 2>(*info, [](Uint32 p, Uint8* dst) {
    StoreValue<2>(dst, (p & 0x00F80000) >> 8 | (p & 0x0000FC00) >> 5 | (p & 0x000000F8) >> 3);
  });
}

void Blit565ToARGB8888(BlitInfo* info) { Expand565(*info, kLookup565ToARGB8888); }
void Blit565ToABGR8888(BlitInfo* info) { Expand565(*info, kLookup565ToABGR8888); }
void Blit565ToRGBA8888(BlitInfo* info) { Expand565(*info, kLookup565ToRGBA8888); }
void Blit565ToBGRA8888(BlitInfo* info) { Expand565(*info, kLookup565ToBGRA8888); }

void BlitDirectToIndex8(BlitInfo* info) {
  const Unpacker in(*info->src_format);
  const Uint8* table = info->table;
  DispatchSrcBytes(*info, [&]<int S>() {
    if (table) {
      ForEachPixel<S, 1>(*info, [&](Uint32 p, Uint8* dst) { *dst = table[Index332(in.Colour(p, 0))]; });
    } else {
      ForEachPixel<S, 1>(*info, [&](Uint32 p, Uint8* dst) { *dst = Index332(in.Colour(p, 0)); });
    }
  });
}

void BlitDirectToDirect(BlitInfo* info) {
  if (RunWide(*info, direct_simd::Alpha::kSurface, direct_simd::Key::kNone)) return;
  const Unpacker in(*info->src_format);
  const Packer out(*info->dst_format);
  const Uint8 alpha = SurfaceAlpha(*info);
  DispatchBytes(*info, [&]<int S, int D>() {
    ForEachPixel<S, D>(*info, [&](Uint32 p, Uint8* dst) { StorePixel<D>(dst, out, in.Colour(p, alpha)); });
  });
}

void BlitDirectToDirectCopyAlpha(BlitInfo* info) {
  if (RunWide(*info, direct_simd::Alpha::kCopy, direct_simd::Key::kNone)) return;
  const Unpacker in(*info->src_format);
  const Packer out(*info->dst_format);
  DispatchBytes(*info, [&]<int S, int D>() {
    ForEachPixel<S, D>(*info,
                       [&](Uint32 p, Uint8* dst) { StorePixel<D>(dst, out, in.Colour(p, in.Alpha(p))); });
  });
}

// The keyed members below compare with the alpha bits masked out, except
// BlitDirectToDirectKey, which compares whole pixel values.

void BlitDirectToIndex8Key(BlitInfo* info) {
  const Unpacker in(*info->src_format);
  const Uint32 opaque_bits = ~info->src_format->a_mask;
  const Uint32 key = info->src_format->colour_key & opaque_bits;
  const Uint8* table = info->table;
  DispatchSrcBytes(*info, [&]<int S>() {
    if (table) {
      ForEachPixel<S, 1>(*info, [&](Uint32 p, Uint8* dst) {
        if ((p & opaque_bits) != key) *dst = table[Index332(in.Colour(p, 0))];
      });
    } else {
      ForEachPixel<S, 1>(*info, [&](Uint32 p, Uint8* dst) {
        if ((p & opaque_bits) != key) *dst = Index332(in.Colour(p, 0));
      });
    }
  });
}

// The keyed copies write every destination pixel, the kept ones back as they
// were: a select instead of a branch lets the compiler vectorise the row.
void Blit2To2Key(BlitInfo* info) {
  if (direct_simd::Run(direct_simd::KeyedCopyPlan(*info->src_format), *info)) return;
  const Uint32 opaque_bits = ~info->src_format->a_mask;
  const Uint32 key = info->src_format->colour_key & opaque_bits;
  ForEachPixel<2, 2>(*info, [&](Uint32 p, Uint8* dst) {
    StoreValue<2>(dst, (p & opaque_bits) != key ? p : LoadPixel<2>(dst));
  });
}

void BlitDirectToDirectKey(BlitInfo* info) {
  if (RunWide(*info, direct_simd::Alpha::kSurface, direct_simd::Key::kWhole)) return;
  const ZAN_PixelFormat& from = *info->src_format;
  const ZAN_PixelFormat& to = *info->dst_format;
  const Unpacker in(from);
  const Packer out(to);
  const Uint8 alpha = SurfaceAlpha(*info);
  const Uint32 key = from.colour_key;
  if (from.bytes_per_pixel == 4 && to.bytes_per_pixel == 4 && from.r_mask == to.r_mask &&
      from.g_mask == to.g_mask && from.b_mask == to.b_mask) {
    // Between 4-byte formats with the same colour fields, widening and packing
    // give back the colour bits unchanged beside the destination's alpha.
    const Uint32 colour_bits = to.r_mask | to.g_mask | to.b_mask;
    const Uint32 alpha_bits = out.Pack({0, 0, 0, alpha}) & ~colour_bits;
    ForEachPixel<4, 4>(*info, [&](Uint32 p, Uint8* dst) {
      StoreValue<4>(dst, p != key ? (p & colour_bits) | alpha_bits : LoadPixel<4>(dst));
    });
    return;
  }
  DispatchBytes(*info, [&]<int S, int D>() {
    ForEachPixel<S, D>(*info, [&](Uint32 p, Uint8* dst) {
      if (p != key) StorePixel<D>(dst, out, in.Colour(p, alpha));
    });
  });
}

void BlitDirectToDirectKeyCopyAlpha(BlitInfo* info) {
  if (RunWide(*info, direct_simd::Alpha::kCopy, direct_simd::Key::kMasked)) return;
  const Unpacker in(*info->src_format);
  const Packer out(*info->dst_format);
  const Uint32 opaque_bits = ~info->src_format->a_mask;
  const Uint32 key = info->src_format->colour_key & opaque_bits;
  DispatchBytes(*info, [&]<int S, int D>() {
    ForEachPixel<S, D>(*info, [&](Uint32 p, Uint8* dst) {
      if ((p & opaque_bits) != key) StorePixel<D>(dst, out, in.Colour(p, in.Alpha(p)));
    });
  });
}

namespace {

// Alpha needs of a blit, and the bits of alpha_caps that serve them.
constexpr Uint32 kAlphaOpaque = 1;  // fill the destination alpha with opaque
constexpr Uint32 kAlphaCopy = 2;    // copy the source alpha

struct DirectBlitRow {
  Uint32 src_r_mask, src_g_mask, src_b_mask;
  int dst_bytes_per_pixel;
  Uint32 dst_r_mask, dst_g_mask, dst_b_mask;
  int needs_mmx;
  void* aux;
  BlitLoop blitter;
  Uint32 alpha_caps;
};

// A source red mask of 0 ends a list; that row's blitter is taken when no
// earlier row matches.
constexpr DirectBlitRow EndRow(BlitLoop fallback) { return {0, 0, 0, 0, 0, 0, 0, 0, nullptr, fallback, 0}; }

constexpr DirectBlitRow kDirectRows1[] = {
    EndRow(nullptr),
};
constexpr DirectBlitRow kDirectRows2[] = {
    {0xF800, 0x07E0, 0x001F, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, nullptr, Blit565ToARGB8888,
     kAlphaOpaque},
    {0xF800, 0x07E0, 0x001F, 4, 0x000000FF, 0x0000FF00, 0x00FF0000, 0, nullptr, Blit565ToABGR8888,
     kAlphaOpaque},
    {0xF800, 0x07E0, 0x001F, 4, 0xFF000000, 0x00FF0000, 0x0000FF00, 0, nullptr, Blit565ToRGBA8888,
     kAlphaOpaque},
    {0xF800, 0x07E0, 0x001F, 4, 0x0000FF00, 0x00FF0000, 0xFF000000, 0, nullptr, Blit565ToBGRA8888,
     kAlphaOpaque},
    EndRow(BlitDirectToDirect),
};
constexpr DirectBlitRow kDirectRows3[] = {
    EndRow(BlitDirectToDirect),
};
constexpr DirectBlitRow kDirectRows4[] = {
    {0x00FF0000, 0x0000FF00, 0x000000FF, 2, 0xF800, 0x07E0, 0x001F, 0, nullptr, BlitRGB888To565, 0},
    {0x00FF0000, 0x0000FF00, 0x000000FF, 2, 0x7C00, 0x03E0, 0x001F, 0, nullptr, BlitRGB888To555, 0},
    EndRow(BlitDirectToDirect),
};

// Indexed by source bytes per pixel minus 1.
constexpr std::span<const DirectBlitRow> direct_blit_table[] = {kDirectRows1, kDirectRows2, kDirectRows3,
                                                                kDirectRows4};

constexpr bool EndsWithFallback(std::span<const DirectBlitRow> rows, BlitLoop fallback) {
  if (rows.empty() || rows.back().src_r_mask != 0 || rows.back().blitter != fallback) return false;
  for (const DirectBlitRow& row : rows.first(rows.size() - 1)) {
    if (row.src_r_mask == 0) return false;
  }
  return true;
}
static_assert(EndsWithFallback(direct_blit_table[0], nullptr));
static_assert(EndsWithFallback(direct_blit_table[1], BlitDirectToDirect));
static_assert(EndsWithFallback(direct_blit_table[2], BlitDirectToDirect));
static_assert(EndsWithFallback(direct_blit_table[3], BlitDirectToDirect));

std::atomic<MmxQuery> mmx_query{nullptr};

int HasMmx() {
  const MmxQuery query = mmx_query.load(std::memory_order_relaxed);
  return query ? query() : ZAN_HasMMX();
}

const DirectBlitRow& FindDirectRow(const ZAN_PixelFormat& src, const ZAN_PixelFormat& dst,
                                   Uint32 alpha_need) {
  const int has_mmx = HasMmx();
  const std::span<const DirectBlitRow> rows = direct_blit_table[src.bytes_per_pixel - 1];
  for (const DirectBlitRow& row : rows) {
    if (row.src_r_mask == 0) return row;
    // needs_mmx is compared for equality, so a processor with MMX passes over
    // every row that does not ask for it.
    if (row.src_r_mask == src.r_mask && row.src_g_mask == src.g_mask && row.src_b_mask == src.b_mask &&
        row.dst_bytes_per_pixel == dst.bytes_per_pixel && row.dst_r_mask == dst.r_mask &&
        row.dst_g_mask == dst.g_mask && row.dst_b_mask == dst.b_mask &&
        (alpha_need & row.alpha_caps) == alpha_need && row.needs_mmx == has_mmx) {
      return row;
    }
  }
  return rows.back();
}

}  // namespace

void SetDirectBlitMmxQuery(MmxQuery query) { mmx_query.store(query, std::memory_order_relaxed); }

BlitLoop ChooseDirectBlitter(ZAN_Surface* surface, int kind) {
  const ZAN_PixelFormat& src = *surface->format;
  BlitMap& map = *surface->map;
  const ZAN_PixelFormat& dst = *map.dst->format;

  if (dst.bits_per_pixel < 8) return nullptr;
  if (kind & kBlitAlpha) {
    const BlitSelector alpha = ZAN_BlitFamilies().alpha;
    return alpha ? alpha(surface, kind) : nullptr;
  }
  if (src.bytes_per_pixel < 1 || src.bytes_per_pixel > 4) return nullptr;

  if (kind == kBlitColorKey) {
    if (src.bytes_per_pixel == 2 && map.identity) return Blit2To2Key;
    if (dst.bytes_per_pixel == 1) return BlitDirectToIndex8Key;
    if (src.a_mask && dst.a_mask) return BlitDirectToDirectKeyCopyAlpha;
    return BlitDirectToDirectKey;
  }

  if (dst.bits_per_pixel == 8) {
    if (src.bytes_per_pixel == 4 && src.r_mask == 0x00FF0000 && src.g_mask == 0x0000FF00 &&
        src.b_mask == 0x000000FF) {
      return map.table ? BlitRGB888To332Mapped : BlitRGB888To332;
    }
    return BlitDirectToIndex8;
  }

  Uint32 alpha_need = 0;
  if (dst.a_mask) alpha_need = src.a_mask ? kAlphaCopy : kAlphaOpaque;
  const DirectBlitRow& row = FindDirectRow(src, dst, alpha_need);
  map.soft_data->aux = row.aux;
  if (alpha_need == kAlphaCopy && row.blitter == BlitDirectToDirect) return BlitDirectToDirectCopyAlpha;
  return row.blitter;
}
