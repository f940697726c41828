// Run-length encoded surfaces with per-pixel alpha: the encoding for one
// destination format, its blit with clipping, and the restoration of the
// 32-bit pixels.
#include "video/rle_alpha.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "core/error.h"
#include "video/alpha_kernels.h"
#include "video/blend.h"
#include "video/blit.h"
#include "video/pixel_io.h"
#include "video/rle.h"
#include "zan/error.h"

namespace {

using pixel_io::LoadPixel;
using pixel_io::StoreValue;

// The header takes 24 bytes, a multiple of 4, so the stream starts on the same 4-byte grid that
// Align measures from the start of the block.
constexpr std::size_t kHeaderSize = sizeof(RLEAlphaHeader);
constexpr int kLargestOpaqueCount = 255;
constexpr int kLargestTranslucentCount = 65535;

// Opaque counts are 1 byte for 2-byte destinations and 16 bits for 4-byte
// ones; translucent counts are always 16 bits.
template <int DstBytes>
using OpaqueCount = std::conditional_t<DstBytes == 2, Uint8, Uint16>;

// Where the green field of a 16-bit destination pixel sits, and so the
// packed layout its translucent words use.
Uint32 MiddleField(const ZAN_PixelFormat& dst) { return rle::Is565(dst) ? 0x07E0 : 0x03E0; }
const blend::Packed16& Packing(const ZAN_PixelFormat& dst) {
  return rle::Is565(dst) ? blend::k565 : blend::k555;
}

// Keeps every translucent word at a 4-byte offset within the block.
template <class Pointer>
void Align(Pointer& p, const Uint8* block) {
  // Segments are pairs of counts plus whole pixels, so the offset is even and 2 is the one
  // remainder to correct. For 4-byte destinations each segment is a multiple of 4 and the test
  // does not fire.
  if ((p - block) % 4 == 2) p += 2;
}

template <int DstBytes>
Uint8* Encode(ZAN_Surface* surface, const ZAN_PixelFormat& dst, std::size_t* used) {
  const std::size_t w = surface->width;
  const std::size_t h = surface->height;
  // Nothing checks the room left while lines are written, so the bound has to cover the worst mix
  // of runs. Its constant term is the ending segment: two 1-byte counts take 2 bytes, two 16-bit
  // counts take 4.
  const std::size_t bound = (DstBytes == 2 ? h * (6 * w + 8) + 2 : 8 * h * (w + 1) + 4) + kHeaderSize;
  auto* block = static_cast<Uint8*>(rle::Allocate(bound));
  if (block == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  // The format travels with the stream so that RLEDecodeAlpha needs no destination surface.
  // bytes_per_pixel has to stay the first field, because RLEAlphaBlit reads it as block[0].
  const RLEAlphaHeader header{DstBytes,    dst.r_loss,  dst.g_loss, dst.b_loss, dst.r_shift, dst.g_shift,
                              dst.b_shift, dst.a_shift, dst.r_mask, dst.g_mask, dst.b_mask,  dst.a_mask};
  std::memcpy(block, &header, kHeaderSize);

  const ZAN_PixelFormat& f = *surface->format;
  const pixel_io::Unpacker in(f);
  const pixel_io::Packer out_format(dst);
  const Uint32 middle = MiddleField(dst);
  // The destination pixel of a source pixel's colour, without alpha.
  auto colour = [&](Uint32 p) { return out_format.Pack(in.Colour(p, 0)); };

  Uint8* out = block + kHeaderSize;
  Uint8* last_line_end = out;
  for (std::size_t y = 0; y < h; ++y) {
    const Uint8* row = static_cast<const Uint8*>(surface->pixels) + y * surface->pitch;
    auto pixel = [&](int x) { return LoadPixel<4>(row + 4 * x); };
    // The alpha field as stored, not widened.
    auto alpha = [&](int x) { return (pixel(x) & f.a_mask) >> f.a_shift; };
    bool drawn = false;

    out = rle::EncodeLine<OpaqueCount<DstBytes>>(
        out, static_cast<int>(w), kLargestOpaqueCount, [&](int x) { return alpha(x) == 255; },
        [&](Uint8* o, int x, int n) {
          for (int i = 0; i < n; ++i, o += DstBytes) {
            // In the 4-byte form the top byte is set to 255, because Restore takes an opaque
            // pixel's alpha from there.
            StoreValue<DstBytes>(o,
                                 DstBytes == 2 ? colour(pixel(x + i)) : colour(pixel(x + i)) | 0xFF000000u);
          }
          return o;
        },
        &drawn);
    // This has to match the test in Align. In the 2-byte form, a first line with one segment of
    // two opaque pixels ends at 24 + 2 + 4 = 30, and two zero bytes bring the words to 32.
    if ((out - block) % 4 == 2) {
      *out++ = 0;
      *out++ = 0;
    }
    out = rle::EncodeLine<Uint16>(
        out, static_cast<int>(w), kLargestTranslucentCount,
        [&](int x) {
          const Uint32 a = alpha(x);
          return a != 0 && a != 255;
        },
        [&](Uint8* o, int x, int n) {
          for (int i = 0; i < n; ++i, o += 4) {
            const Uint32 p = colour(pixel(x + i));
            const Uint32 a = alpha(x + i);
            Uint32 word;
            // In 5-6-5, p = 0xFFFF with a = 128 gives 0x07E00000 | 0xF81F | 0x0200 = 0x07E0FA1F.
            // Alphas here stop at 254, so a << 2 stays below 0x400 and the alpha sits in bits 5 to
            // 9 for both 16-bit layouts.
            if constexpr (DstBytes == 2) {
              // The middle field moves to the upper half; the top five alpha
              // bits take its place.
              word = (p & middle) << 16 | (p & (0xFFFF & ~middle)) | ((a << 2) & middle);
            } else {
              word = p | a << 24;
            }
            StoreValue<4>(o, word);
          }
          return o;
        },
        &drawn);
    if (drawn) last_line_end = out;
  }
  out = last_line_end;
  rle::Write<OpaqueCount<DstBytes>>(out, 0);
  rle::Write<OpaqueCount<DstBytes>>(out, 0);
  *used = static_cast<std::size_t>(out - block);
  return block;
}

// Blends n translucent words into the destination pixels from d on.
struct Blend32 {
  void operator()(Uint8* d, const Uint8* words, int n) const {
    for (int i = 0; i < n; ++i) {
      const Uint32 s = LoadPixel<4>(words + 4 * i);
      StoreValue<4>(d + 4 * i, blend::RGB32(s, LoadPixel<4>(d + 4 * i), s >> 24));
    }
  }
};
struct Blend16 {
  blend::Packed16 f;
  void operator()(Uint8* d, const Uint8* words, int n) const {
    for (int i = 0; i < n; ++i, d += 2) {
      // The alpha of the word 0x07E0FA1F comes out as 16, which is 128 >> 3, so this blend works
      // on a scale of 0 to 31.
      const Uint32 s = LoadPixel<4>(words + 4 * i);
      StoreValue<2>(d, blend::SpreadInto16(s & f.spread, LoadPixel<2>(d), (s >> 5) & 0x1F, f));
    }
  }
};

// Walks one line: the opaque part through opaque(column, pixels, n), the
// alignment, the translucent part through translucent(column, words, n).
// Answers false at the end of the stream.
template <int DstBytes, class Opaque, class Translucent>
bool WalkLine(const Uint8*& p, const Uint8* block, int width, Opaque opaque, Translucent translucent) {
  // Only the opaque part can announce the end, because the encoder writes the ending segment at
  // the start of a line. The result of the translucent walk is therefore not looked at.
  if (!rle::WalkLine<OpaqueCount<DstBytes>, DstBytes>(p, width, opaque)) return false;
  Align(p, block);
  rle::WalkLine<Uint16, 4>(p, width, translucent);
  return true;
}

template <int DstBytes, class BlendWord>
void Draw(const Uint8* block, const ZAN_Surface* src, const ZAN_Rect& srcrect, Uint8* dst_row, int pitch,
          const BlendWord& blend_word) {
  const int w = src->width;
  const Uint8* p = block + kHeaderSize;
  auto none = [](int, const Uint8*, int) {};
  // The stream has no line index, so lines above the rectangle are walked and thrown away. An
  // early end means that the remaining lines are transparent and the blit is done.
  for (int y = 0; y < srcrect.y; ++y) {
    if (!WalkLine<DstBytes>(p, block, w, none, none)) return;
  }
  auto blend_words = [&](Uint8* d, const Uint8* words, int n) { blend_word(d, words, n); };
  auto copy = [](Uint8* d, const Uint8* pixels, int n) {
    std::memcpy(d, pixels, static_cast<std::size_t>(n) * DstBytes);
  };

  if (srcrect.x != 0 || srcrect.w != w) {
    // RLEAlphaBlitClipped: both parts cut to [left, right).
    const int left = srcrect.x;
    const int right = left + srcrect.w;
    for (int y = 0; y < srcrect.h; ++y, dst_row += pitch) {
      auto clipped = [&](auto draw, int size) {
        return [&, draw, size](int column, const Uint8* px, int n) {
          // dst_row stands for column left, hence at - left. A run of 6 pixels from column 2, cut
          // at left = 5, starts with its fourth pixel, so the source moves on by 3 * size bytes,
          // size being that of a stored pixel.
          rle::ClipRun(column, n, left, right, [&](int at, int first, int count) {
            draw(dst_row + (at - left) * DstBytes, px + first * size, count);
          });
        };
      };
      // The walk gets the full line width, not right: p has to reach the end of this line before
      // the next one can be read.
      if (!WalkLine<DstBytes>(p, block, w, clipped(copy, DstBytes), clipped(blend_words, 4))) return;
    }
    return;
  }
  for (int y = 0; y < srcrect.h; ++y, dst_row += pitch) {
    const bool more = WalkLine<DstBytes>(
        p, block, w, [&](int column, const Uint8* px, int n) { copy(dst_row + column * DstBytes, px, n); },
        [&](int column, const Uint8* px, int n) { blend_words(dst_row + column * DstBytes, px, n); });
    if (!more) return;
  }
}

template <int DstBytes>
void Restore(ZAN_Surface* surface, const Uint8* block, const RLEAlphaHeader& header) {
  // The destination format as the header describes it, to read its pixels.
  ZAN_PixelFormat recorded{};
  // The alpha fields stay zero, since alpha is handed over beside the colour and not unpacked
  // through this format.
  recorded.r_loss = header.r_loss;
  recorded.g_loss = header.g_loss;
  recorded.b_loss = header.b_loss;
  recorded.r_shift = header.r_shift;
  recorded.g_shift = header.g_shift;
  recorded.b_shift = header.b_shift;
  recorded.r_mask = header.r_mask;
  recorded.g_mask = header.g_mask;
  recorded.b_mask = header.b_mask;
  const pixel_io::Unpacker in(recorded);
  const pixel_io::Packer out(*surface->format);
  // A 2-byte opaque pixel stores no alpha, so it gets full alpha if the surface has a field for
  // it.
  const Uint8 opaque_alpha = surface->format->a_mask != 0 ? 255 : 0;

  const Uint8* p = block + kHeaderSize;
  for (int y = 0; y < surface->height; ++y) {
    Uint8* row = static_cast<Uint8*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch;
    auto put = [&](int x, pixel_io::Rgba c) { StoreValue<4>(row + 4 * x, out.Pack(c)); };
    const bool more = WalkLine<DstBytes>(
        p, block, surface->width,
        [&](int column, const Uint8* px, int n) {
          for (int i = 0; i < n; ++i) {
            const Uint32 v = LoadPixel<DstBytes>(px + DstBytes * i);
            put(column + i, in.Colour(v, DstBytes == 2 ? opaque_alpha : static_cast<Uint8>(v >> 24)));
          }
        },
        [&](int column, const Uint8* px, int n) {
          for (int i = 0; i < n; ++i) {
            const Uint32 s = LoadPixel<4>(px + 4 * i);
            if constexpr (DstBytes == 2) {
              // Undoes the packing for both 16-bit layouts: 0x07E0FA1F gives 0xF81F | 0x07E0 =
              // 0xFFFF in the low half and alpha 0x0200 >> 2 = 128. The low three alpha bits are
              // lost, so 203 comes back as 200.
              put(column + i, in.Colour((s & ~0x03E0u) | s >> 16, static_cast<Uint8>((s & 0x03E0) >> 2)));
            } else {
              put(column + i, in.Colour(s, static_cast<Uint8>(s >> 24)));
            }
          }
        });
    if (!more) return;
  }
}

}  // namespace

Uint8* RLEEncodeAlpha(ZAN_Surface* surface, std::size_t* used) {
  const BlitMap* map = surface->map;
  // Refusals here and at the end set no error message; only the failed allocation in Encode does.
  if (map == nullptr || map->dst == nullptr || surface->format->bits_per_pixel != 32) {
    return nullptr;
  }
  // The plan's copy: its destination surface may be gone by now.
  const ZAN_PixelFormat& dst = map->dst_format;
  if (rle::Is565(dst) || rle::Is555(dst)) {
    return Encode<2>(surface, dst, used);
  }
  if (rle::IsLow24(dst)) {
    return Encode<4>(surface, dst, used);
  }
  return nullptr;
}

int RLEAlphaBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect) {
  return rle::WithDestinationLocked(src, srcrect, dst, dstrect, [&](const Uint8* block) {
    const int bytes = block[0];
    // A coordinate above 32767 is negative in its signed 16-bit field; the cast turns -25536 back
    // into 40000.
    Uint8* dst_row = static_cast<Uint8*>(dst->pixels) + static_cast<Uint16>(dstrect->y) * dst->pitch +
                     static_cast<Uint16>(dstrect->x) * bytes;
    if (bytes == 2) {
      const auto op =
          rle::Is565(*dst->format) ? alpha_kernels::Op::kTranslucent565 : alpha_kernels::Op::kTranslucent555;
      Draw<2>(block, src, *srcrect, dst_row, dst->pitch,
              alpha_kernels::RunOf(op, Blend16{Packing(*dst->format)}));
    } else {
      Draw<4>(block, src, *srcrect, dst_row, dst->pitch,
              alpha_kernels::RunOf(alpha_kernels::Op::kTranslucent32, Blend32{}));
    }
  });
}

void RLEDecodeAlpha(ZAN_Surface* surface) {
  // The block still belongs to the plan and is not freed here.
  const auto* block = static_cast<const Uint8*>(surface->map->soft_data->aux);
  // Pixels the stream does not hold read back as transparent black.
  if (!rle::NewPixels(surface)) {
    return;
  }
  RLEAlphaHeader header;
  std::memcpy(&header, block, kHeaderSize);
  if (header.bytes_per_pixel == 2) {
    Restore<2>(surface, block, header);
  } else {
    Restore<4>(surface, block, header);
  }
}
