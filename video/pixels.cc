// Pixel formats and the conversions between 8-bit colour components and pixel
// values. The direct-colour paths are called once per pixel, so they stay at
// shifts and masks.
#include "video/pixels.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "core/error.h"
#include "video/blit.h"

namespace {

// Shared by every surface of every thread; surfaces may be made on any thread.
std::atomic<Sint32> format_version{0};

// The shift and loss of one channel. A field wider than 8 bits has no room for
// a negative loss in the record, so it is described by its top 8 bits: loss 0
// and the shift raised to them. Every conversion that works by (v >> loss) <<
// shift then keeps 8 bits of precision and stays inside the mask.
void DescribeChannel(Uint32 mask, Uint8* shift, Uint8* loss) {
  if (mask == 0) {
    *shift = 0;
    *loss = 8;
    return;
  }
  int low = std::countr_zero(mask);
  int width = std::countr_one(mask >> low);
  if (width > 8) {
    low += width - 8;
    width = 8;
  }
  *shift = static_cast<Uint8>(low);
  *loss = static_cast<Uint8>(8 - width);
}

// The widening that sends a field's maximum to 255 for fields of 4 bits or
// more: the top bits are repeated into the low bits that the shift leaves empty.
Uint8 Widen(Uint32 pixel, Uint32 mask, Uint8 shift, Uint8 loss) {
  const Uint32 v = (pixel & mask) >> shift;
  const Uint32 high = v << loss;
  const Uint32 low = 2 * loss > 8 ? 0 : v >> (8 - 2 * loss);
  return static_cast<Uint8>(high + low);
}

// Any pixel value can reach this from a client; one outside the palette reads
// as black instead of reading past the colours.
void PaletteColor(Uint32 pixel, const ZAN_Palette* palette, Uint8* r, Uint8* g, Uint8* b) {
  if (palette->ncolors > 0 && pixel < static_cast<Uint32>(palette->ncolors)) {
    const ZAN_Color& c = palette->colors[pixel];
    *r = c.r;
    *g = c.g;
    *b = c.b;
  } else {
    *r = *g = *b = 0;
  }
}

Uint32 PackRGB(const ZAN_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b) {
  return (Uint32{r} >> format->r_loss) << format->r_shift | (Uint32{g} >> format->g_loss) << format->g_shift |
         (Uint32{b} >> format->b_loss) << format->b_shift;
}

// The row length in bytes before the cut to 16 bits. Reckoned in 64 bits so no
// width can overflow it.
Sint64 FullPitch(int width, int bits_per_pixel, int bytes_per_pixel) {
  return (RowBytes(width, bits_per_pixel, bytes_per_pixel) + 3) & ~Sint64{3};
}

}  // namespace

ZAN_PixelFormat* CreatePixelFormat(int bits_per_pixel, Uint32 r_mask, Uint32 g_mask, Uint32 b_mask,
                                   Uint32 a_mask) {
  auto* format = static_cast<ZAN_PixelFormat*>(std::calloc(1, sizeof(ZAN_PixelFormat)));
  if (format == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  format->bits_per_pixel = static_cast<Uint8>(bits_per_pixel);
  format->bytes_per_pixel = static_cast<Uint8>((bits_per_pixel + 7) / 8);
  format->alpha = 255;

  if (bits_per_pixel == 1 || bits_per_pixel == 4 || bits_per_pixel == 8) {
    const int ncolors = 1 << bits_per_pixel;
    auto* palette = static_cast<ZAN_Palette*>(std::calloc(1, sizeof(ZAN_Palette)));
    ZAN_Color* colors = palette ? static_cast<ZAN_Color*>(std::calloc(ncolors, sizeof(ZAN_Color))) : nullptr;
    if (colors == nullptr) {
      std::free(palette);
      std::free(format);
      ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
      return nullptr;
    }
    // A new bitmap draws its set bits black on white.
    if (bits_per_pixel == 1) colors[0] = ZAN_Color{255, 255, 255, 0};
    palette->ncolors = ncolors;
    palette->colors = colors;
    format->palette = palette;
    format->r_loss = format->g_loss = format->b_loss = format->a_loss = 8;
    return format;
  }

  DescribeChannel(r_mask, &format->r_shift, &format->r_loss);
  DescribeChannel(g_mask, &format->g_shift, &format->g_loss);
  DescribeChannel(b_mask, &format->b_shift, &format->b_loss);
  DescribeChannel(a_mask, &format->a_shift, &format->a_loss);
  format->r_mask = r_mask;
  format->g_mask = g_mask;
  format->b_mask = b_mask;
  format->a_mask = a_mask;

  if (bits_per_pixel > 8 && r_mask == 0 && g_mask == 0 && b_mask == 0) {
    // Green takes the bit left over, as the eye is most sensitive to it.
    const int d = bits_per_pixel < 24 ? bits_per_pixel : 24;
    const int q = d / 3;
    const int r = d % 3;
    // A channel is at most 8 bits wide: at 23 bits green keeps 8 of its 9.
    const int g_bits = q + r < 8 ? q + r : 8;
    format->r_loss = format->b_loss = static_cast<Uint8>(8 - q);
    format->g_loss = static_cast<Uint8>(8 - g_bits);
    format->r_shift = static_cast<Uint8>(q + g_bits);
    format->g_shift = static_cast<Uint8>(q);
    format->b_shift = 0;
    format->r_mask = (255u >> format->r_loss) << format->r_shift;
    format->g_mask = (255u >> format->g_loss) << format->g_shift;
    format->b_mask = (255u >> format->b_loss) << format->b_shift;
  }
  return format;
}

ZAN_PixelFormat* ReplacePixelFormat(ZAN_Surface* surface, int bits_per_pixel, Uint32 r_mask, Uint32 g_mask,
                                    Uint32 b_mask, Uint32 a_mask) {
  if (surface->format != nullptr) {
    FreePixelFormat(surface->format);
    surface->format = nullptr;
    MarkFormatChanged(surface);
  }
  surface->format = CreatePixelFormat(bits_per_pixel, r_mask, g_mask, b_mask, a_mask);
  return surface->format;
}

void FreePixelFormat(ZAN_PixelFormat* format) {
  if (format == nullptr) return;
  if (format->palette != nullptr) {
    std::free(format->palette->colors);
    std::free(format->palette);
  }
  std::free(format);
}

Uint32 NextFormatVersion() {
  Sint32 current = format_version.load(std::memory_order_relaxed);
  Sint32 next;
  do {
    next = current < INT32_MAX && current >= 0 ? current + 1 : 1;
  } while (!format_version.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return static_cast<Uint32>(next);
}

void SetFormatVersionForTesting(Sint32 value) { format_version.store(value, std::memory_order_relaxed); }

void MarkFormatChanged(ZAN_Surface* surface) {
  surface->format_version = NextFormatVersion();
  InvalidateBlitMap(surface->map);
}

void FillDitherPalette(ZAN_Color* colors, int bits_per_pixel) {
  if (bits_per_pixel != 8) return;
  for (int i = 0; i < 256; ++i) {
    // Repeating the top bit of each 3-bit level below it spreads 0..7 over the
    // whole range, so level 7 is 255 rather than 252.
    const int v = i >> 5;
    const int w = (i >> 2) & 7;
    colors[i].r = static_cast<Uint8>(36 * v | v >> 1);
    colors[i].g = static_cast<Uint8>(36 * w | w >> 1);
    colors[i].b = static_cast<Uint8>(85 * (i & 3));
  }
}

Sint64 RowBytes(int width, int bits_per_pixel, int bytes_per_pixel) {
  Sint64 p = Sint64{width} * bytes_per_pixel;
  if (bits_per_pixel == 1) {
    p = (p + 7) / 8;
  } else if (bits_per_pixel == 4) {
    p = (p + 1) / 2;
  }
  return p;
}

Sint64 PitchFor(int width, int bits_per_pixel) {
  return FullPitch(width, bits_per_pixel, (bits_per_pixel + 7) / 8);
}

Uint16 ComputePitch(const ZAN_Surface* surface) {
  const ZAN_PixelFormat* format = surface->format;
  return static_cast<Uint16>(FullPitch(surface->width, format->bits_per_pixel, format->bytes_per_pixel));
}

int ReachableColours(const ZAN_Palette* palette) {
  if (palette == nullptr || palette->ncolors <= 0) return 0;
  return palette->ncolors < kIndexRange ? palette->ncolors : kIndexRange;
}

std::array<ZAN_Color, kIndexRange> IndexedColours(const ZAN_Palette* palette) {
  std::array<ZAN_Color, kIndexRange> colours{};
  const int count = ReachableColours(palette);
  for (int i = 0; i < count; ++i) colours[i] = palette->colors[i];
  return colours;
}

Uint8 NearestPaletteIndex(const ZAN_Palette* palette, Uint8 r, Uint8 g, Uint8 b) {
  int best = 0;
  Sint32 best_distance = INT32_MAX;
  for (int i = 0; i < palette->ncolors; ++i) {
    const ZAN_Color& c = palette->colors[i];
    const Sint32 dr = Sint32{c.r} - r;
    const Sint32 dg = Sint32{c.g} - g;
    const Sint32 db = Sint32{c.b} - b;
    const Sint32 distance = dr * dr + dg * dg + db * db;
    if (distance == 0) return static_cast<Uint8>(i);
    if (distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  return static_cast<Uint8>(best);
}

Uint32 ZAN_MapRGB(const ZAN_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b) {
  if (format->palette != nullptr) return NearestPaletteIndex(format->palette, r, g, b);
  return PackRGB(format, r, g, b) | format->a_mask;
}

Uint32 ZAN_MapRGBA(const ZAN_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
  if (format->palette != nullptr) return NearestPaletteIndex(format->palette, r, g, b);
  return PackRGB(format, r, g, b) | (((Uint32{a} >> format->a_loss) << format->a_shift) & format->a_mask);
}

void ZAN_GetRGBA(Uint32 pixel, const ZAN_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b, Uint8* a) {
  if (format->palette != nullptr) {
    PaletteColor(pixel, format->palette, r, g, b);
    *a = 255;
    return;
  }
  *r = Widen(pixel, format->r_mask, format->r_shift, format->r_loss);
  *g = Widen(pixel, format->g_mask, format->g_shift, format->g_loss);
  *b = Widen(pixel, format->b_mask, format->b_shift, format->b_loss);
  *a = format->a_mask != 0 ? Widen(pixel, format->a_mask, format->a_shift, format->a_loss) : 255;
}

void ZAN_GetRGB(Uint32 pixel, const ZAN_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b) {
  if (format->palette != nullptr) {
    PaletteColor(pixel, format->palette, r, g, b);
    return;
  }
  *r = Widen(pixel, format->r_mask, format->r_shift, format->r_loss);
  *g = Widen(pixel, format->g_mask, format->g_shift, format->g_loss);
  *b = Widen(pixel, format->b_mask, format->b_shift, format->b_loss);
}
