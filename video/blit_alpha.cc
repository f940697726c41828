// Alpha-blending blitters from direct-colour sources: the generic members that
// go through the two formats channel by channel, the members onto palettised
// destinations, the packed 32-bit and 16-bit fast paths, and their selector.
#include "video/blit_alpha.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "video/alpha_kernels.h"
#include "video/pixel_io.h"
#include "video/pixels.h"

namespace {

using namespace pixel_io;

// The three colour channels of s blended onto those of d with alpha A, each
// cut to 8 bits, and the given alpha.
Rgba BlendColour(Rgba s, Rgba d, Uint32 alpha, Uint8 out_alpha) {
  return {static_cast<Uint8>(blend::Channel(s.r, d.r, alpha)),
          static_cast<Uint8>(blend::Channel(s.g, d.g, alpha)),
          static_cast<Uint8>(blend::Channel(s.b, d.b, alpha)), out_alpha};
}

// Whether a source pixel is drawn at all.
struct DrawAll {
  bool operator()(Uint32) const { return true; }
};
struct SkipKey {
  Uint32 key;
  bool operator()(Uint32 p) const { return p != key; }
};

using alpha_kernels::BlendRows;
using KernelOp = alpha_kernels::Op;

// Runs d = op(s, d) over the rectangle for 2- and 4-byte pixels. Each row goes
// in blocks of pixels copied into local arrays, which the compiler can
// vectorise since they cannot alias; a loop over the pixels in place cannot
// be, for the source and destination may be one surface.
template <int Bytes>
using Word = std::conditional_t<Bytes == 2, Uint16, Uint32>;

template <int S, int D, class Op>
void BlendPixels(const BlitInfo& info, Op op) {
  constexpr int kBlock = 8;
  const Uint8* src = info.src_pixels;
  Uint8* dst = info.dst_pixels;
  const int width = info.dst_width;
  for (int y = 0; y < info.dst_height; ++y) {
    int x = 0;
    for (; x + kBlock <= width; x += kBlock) {
      Word<S> s[kBlock];
      Word<D> d[kBlock];
      std::memcpy(s, src + S * x, sizeof s);
      std::memcpy(d, dst + D * x, sizeof d);
      for (int i = 0; i < kBlock; ++i) d[i] = static_cast<Word<D>>(op(Uint32{s[i]}, Uint32{d[i]}));
      std::memcpy(dst + D * x, d, sizeof d);
    }
    for (; x < width; ++x)
      StoreValue<D>(dst + D * x, op(LoadPixel<S>(src + S * x), LoadPixel<D>(dst + D * x)));
    src += S * width + info.src_skip;
    dst += D * width + info.dst_skip;
  }
}

// --- Generic members --------------------------------------------------------

template <class Draw>
void DirectSurfaceAlpha(const BlitInfo& info, Draw draw) {
  const Uint32 alpha = info.src_format->alpha;
  if (alpha == 0) return;
  const Unpacker in(*info.src_format);
  const Unpacker under(*info.dst_format);
  const Packer out(*info.dst_format);
  const Uint8 dst_alpha = info.dst_format->a_mask != 0 ? 255 : 0;
  DispatchBytes(info, [&]<int S, int D>() {
    ForEachPixel<S, D>(info, [&](Uint32 p, Uint8* dst) {
      if (!draw(p)) return;
      const Rgba d = under.Colour(LoadPixel<D>(dst), 0);
      StorePixel<D>(dst, out, BlendColour(in.Colour(p, 0), d, alpha, dst_alpha));
    });
  });
}

// --- Onto palettised destinations --------------------------------------------

// alpha_of(p) gives the alpha of source pixel p; draw(p) whether it is drawn.
template <class AlphaOf, class Draw>
void ToIndex8(const BlitInfo& info, AlphaOf alpha_of, Draw draw) {
  const Unpacker in(*info.src_format);
  // A destination byte past its palette's count reads as black.
  const std::array<ZAN_Color, kIndexRange> colours = IndexedColours(info.dst_format->palette);
  const Uint8* table = info.table;
  DispatchSrcBytes(info, [&]<int S>() {
    ForEachPixel<S, 1>(info, [&](Uint32 p, Uint8* dst) {
      if (!draw(p)) return;
      const ZAN_Color& under = colours[*dst];
      const Uint8 index =
          Index332(BlendColour(in.Colour(p, 0), {under.r, under.g, under.b, 0}, alpha_of(p), 0));
      *dst = table != nullptr ? table[index] : index;
    });
  });
}

// --- 16-bit fast members -----------------------------------------------------

template <const blend::Packed16& F>
void Surface16(BlitInfo* info) {
  const Uint32 alpha = info->src_format->alpha;
  if (alpha == 128) {
    Blit16SurfaceAlphaHalf(info, F);
    return;
  }
  const Uint32 a5 = alpha >> 3;
  if (BlendRows(*info, F == blend::k565 ? KernelOp::kSurface565 : KernelOp::kSurface555, a5)) return;
  BlendPixels<2, 2>(*info, [a5](Uint32 s, Uint32 d) { return blend::Pixel16(s, d, a5, F); });
}

// One row of the 50% blend. Pairs of pixels go through aligned 32-bit words;
// when source and destination sit at different 2-byte offsets within a word,
// each source pair is put together from the upper half of one aligned word and
// the lower half of the next. No word outside the row is read.
void Half16Row(const Uint8* s, Uint8* d, int w, const blend::Packed16& f) {
  const auto one = [&] {
    StoreValue<2>(d, blend::Half16(LoadPixel<2>(s), LoadPixel<2>(d), f));
    s += 2;
    d += 2;
    --w;
  };
  const auto offset = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) & 3; };
  if (((offset(s) | offset(d)) & 1) != 0) {
    // Pixels at odd addresses never fill an aligned word.
    while (w > 0) one();
    return;
  }
  if (w > 0 && offset(d) == 2) one();
  if (offset(s) == 0) {
    for (; w >= 2; w -= 2, s += 4, d += 4) {
      StoreValue<4>(d, blend::Half16Pair(LoadPixel<4>(s), LoadPixel<4>(d), f));
    }
    if (w > 0) one();
    return;
  }
  if (w == 0) return;
  // The source is 2 bytes past a boundary: carry holds the next source pixel,
  // the upper half of the word before the one about to be read.
  Uint32 carry = LoadPixel<2>(s);
  for (; w >= 3; w -= 2, s += 4, d += 4) {
    const Uint32 word = LoadPixel<4>(s + 2);
    StoreValue<4>(d, blend::Half16Pair(carry | word << 16, LoadPixel<4>(d), f));
    carry = word >> 16;
  }
  if (w == 2) {
    // The last pair's upper pixel is the row's last: read it alone.
    StoreValue<4>(d, blend::Half16Pair(carry | LoadPixel<2>(s + 2) << 16, LoadPixel<4>(d), f));
  } else {
    StoreValue<2>(d, blend::Half16(carry, LoadPixel<2>(d), f));
  }
}

// The 16-bit layouts a 0xAARRGGBB pixel is blended into: the opaque pixel
// (every channel truncated) and the source spread like a destination word.
struct To565 {
  static constexpr const blend::Packed16& kFormat = blend::k565;
  static Uint32 Opaque(Uint32 s) { return ((s >> 8) & 0xF800) + ((s >> 5) & 0x07E0) + ((s >> 3) & 0x001F); }
  static Uint32 Spread(Uint32 s) { return ((s & 0xFC00) << 11) + ((s >> 8) & 0xF800) + ((s >> 3) & 0x001F); }
};
struct To555 {
  static constexpr const blend::Packed16& kFormat = blend::k555;
  static Uint32 Opaque(Uint32 s) { return ((s >> 9) & 0x7C00) + ((s >> 6) & 0x03E0) + ((s >> 3) & 0x001F); }
  static Uint32 Spread(Uint32 s) { return ((s & 0xF800) << 10) + ((s >> 9) & 0x7C00) + ((s >> 3) & 0x001F); }
};

template <class To>
Uint32 ArgbTo16Pixel(Uint32 s, Uint32 d) {
  const Uint32 a5 = s >> 27;
  if (a5 == 0) return d;
  if (a5 == 31) return To::Opaque(s);
  return blend::SpreadInto16(To::Spread(s), d, a5, To::kFormat);
}

template <class To>
void ArgbTo16(BlitInfo* info) {
  if (BlendRows(*info, To::kFormat == blend::k565 ? KernelOp::kArgbTo565 : KernelOp::kArgbTo555, 0)) return;
  // A pixel left unchanged is written back as it was.
  BlendPixels<4, 2>(*info, ArgbTo16Pixel<To>);
}

}  // namespace

void BlitDirectToIndex8SurfaceAlpha(BlitInfo* info) {
  const Uint32 alpha = info->src_format->alpha;
  ToIndex8(
      *info, [alpha](Uint32) { return alpha; }, DrawAll{});
}

void BlitDirectToIndex8SurfaceAlphaKey(BlitInfo* info) {
  const Uint32 alpha = info->src_format->alpha;
  ToIndex8(
      *info, [alpha](Uint32) { return alpha; }, SkipKey{info->src_format->colour_key});
}

void BlitDirectToIndex8PixelAlpha(BlitInfo* info) {
  const Unpacker in(*info->src_format);
  ToIndex8(
      *info, [&in](Uint32 p) { return Uint32{in.Alpha(p)}; }, DrawAll{});
}

void BlitDirectSurfaceAlpha(BlitInfo* info) { DirectSurfaceAlpha(*info, DrawAll{}); }

void BlitDirectSurfaceAlphaKey(BlitInfo* info) {
  DirectSurfaceAlpha(*info, SkipKey{info->src_format->colour_key});
}

void BlitDirectPixelAlpha(BlitInfo* info) {
  const Unpacker in(*info->src_format);
  const Unpacker under(*info->dst_format);
  const Packer out(*info->dst_format);
  DispatchBytes(*info, [&]<int S, int D>() {
    ForEachPixel<S, D>(*info, [&](Uint32 p, Uint8* dst) {
      const Uint32 alpha = in.Alpha(p);
      if (alpha == 0) return;
      const Uint32 dp = LoadPixel<D>(dst);
      // The destination's own alpha bits widen and pack back unchanged.
      StorePixel<D>(dst, out, BlendColour(in.Colour(p, 0), under.Colour(dp, 0), alpha, under.Alpha(dp)));
    });
  });
}

namespace {

Uint32 RGB32PixelAlpha(Uint32 s, Uint32 d) {
  const Uint32 alpha = s >> 24;
  if (alpha == 0) return d;
  const Uint32 colour = alpha == 255 ? s & 0x00FFFFFF : blend::RGB32(s, d, alpha);
  return colour | (d & 0xFF000000);
}

}  // namespace

void BlitRGB32SurfaceAlpha(BlitInfo* info) {
  const Uint32 alpha = info->src_format->alpha;
  if (alpha == 128) {
    BlitRGB32SurfaceAlphaHalf(info);
    return;
  }
  if (BlendRows(*info, KernelOp::kSurface32, alpha)) return;
  BlendPixels<4, 4>(*info, [alpha](Uint32 s, Uint32 d) { return blend::RGB32(s, d, alpha) | 0xFF000000; });
}

void BlitRGB32SurfaceAlphaHalf(BlitInfo* info) {
  if (BlendRows(*info, KernelOp::kHalf32, 0)) return;
  BlendPixels<4, 4>(*info, [](Uint32 s, Uint32 d) { return blend::HalfRGB32(s, d) | 0xFF000000; });
}

void BlitRGB32PixelAlpha(BlitInfo* info) {
  if (BlendRows(*info, KernelOp::kPixelAlpha32, 0)) return;
  BlendPixels<4, 4>(*info, RGB32PixelAlpha);
}

void Blit565SurfaceAlpha(BlitInfo* info) { Surface16<blend::k565>(info); }
void Blit555SurfaceAlpha(BlitInfo* info) { Surface16<blend::k555>(info); }

void Blit16SurfaceAlphaHalf(BlitInfo* info, const blend::Packed16& f) {
  // The kernels know the two layouts' masks; any other goes pixel by pixel.
  if (f == blend::k565 || f == blend::k555) {
    if (BlendRows(*info, f == blend::k565 ? KernelOp::kHalf565 : KernelOp::kHalf555, 0)) return;
  }
  const std::ptrdiff_t row = std::ptrdiff_t{2} * info->dst_width;
  const Uint8* src = info->src_pixels;
  Uint8* dst = info->dst_pixels;
  for (int y = 0; y < info->dst_height; ++y) {
    Half16Row(src, dst, info->dst_width, f);
    src += row + info->src_skip;
    dst += row + info->dst_skip;
  }
}

void BlitARGBTo565PixelAlpha(BlitInfo* info) { ArgbTo16<To565>(info); }
void BlitARGBTo555PixelAlpha(BlitInfo* info) { ArgbTo16<To555>(info); }

namespace {

// 4-byte 0xAA______ sources whose green is byte 1 and whose low byte lands in
// the low field of a 16-bit destination without alpha bits of its own (the
// packed members would clear them).
bool ArgbOnto16(const ZAN_PixelFormat& src, const ZAN_PixelFormat& dst) {
  return src.bytes_per_pixel == 4 && src.a_mask == 0xFF000000 && src.g_mask == 0x0000FF00 &&
         dst.a_mask == 0 &&
         ((src.r_mask == 0x000000FF && dst.r_mask == 0x001F) ||
          (src.b_mask == 0x000000FF && dst.b_mask == 0x001F));
}

bool SameColourMasks(const ZAN_PixelFormat& a, const ZAN_PixelFormat& b) {
  return a.r_mask == b.r_mask && a.g_mask == b.g_mask && a.b_mask == b.b_mask;
}

BlitLoop PixelAlphaBlitter(const ZAN_PixelFormat& src, const ZAN_PixelFormat& dst) {
  switch (dst.bytes_per_pixel) {
    case 1:
      return BlitDirectToIndex8PixelAlpha;
    case 2:
      if (ArgbOnto16(src, dst)) {
        if (dst.g_mask == 0x07E0) return BlitARGBTo565PixelAlpha;
        if (dst.g_mask == 0x03E0) return BlitARGBTo555PixelAlpha;
      }
      return BlitDirectPixelAlpha;
    case 4:
      if (src.bytes_per_pixel == 4 && src.a_mask == 0xFF000000 && SameColourMasks(src, dst)) {
        return BlitRGB32PixelAlpha;
      }
      return BlitDirectPixelAlpha;
    default:
      return BlitDirectPixelAlpha;
  }
}

BlitLoop SurfaceAlphaBlitter(const ZAN_PixelFormat& src, const ZAN_PixelFormat& dst, bool identity) {
  switch (dst.bytes_per_pixel) {
    case 1:
      return BlitDirectToIndex8SurfaceAlpha;
    case 2:
      if (identity) {
        if (dst.g_mask == 0x07E0) return Blit565SurfaceAlpha;
        if (dst.g_mask == 0x03E0) return Blit555SurfaceAlpha;
      }
      return BlitDirectSurfaceAlpha;
    case 4:
      if (src.bytes_per_pixel == 4 && SameColourMasks(src, dst) &&
          (src.r_mask | src.g_mask | src.b_mask) == 0x00FFFFFF) {
        return BlitRGB32SurfaceAlpha;
      }
      return BlitDirectSurfaceAlpha;
    default:
      return BlitDirectSurfaceAlpha;
  }
}

}  // namespace

BlitLoop ChooseAlphaBlitter(ZAN_Surface* surface, int kind) {
  const ZAN_PixelFormat& src = *surface->format;
  const BlitMap& map = *surface->map;
  const ZAN_PixelFormat& dst = *map.dst->format;
  // A pixel alpha takes precedence over the colour key, which it ignores.
  if (src.a_mask != 0) return PixelAlphaBlitter(src, dst);
  if ((kind & kBlitColorKey) != 0) {
    return dst.bytes_per_pixel == 1 ? BlitDirectToIndex8SurfaceAlphaKey : BlitDirectSurfaceAlphaKey;
  }
  return SurfaceAlphaBlitter(src, dst, map.identity != 0);
}
