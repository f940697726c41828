// Run-length encoded surfaces: encoding and decoding, the colour-key stream
// and its blit with left and right clipping and per-surface alpha.
#include "video/rle.h"

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "core/error.h"
#include "video/alpha_kernels.h"
#include "video/blend.h"
#include "video/pixel_io.h"
#include "video/pixels.h"
#include "video/rle_alpha.h"
#include "zan/error.h"

namespace rle {

namespace {
AllocateFn allocate_fn = nullptr;
ResizeFn resize_fn = nullptr;
}  // namespace

void SetMemoryForTest(AllocateFn allocate, ResizeFn resize) {
  allocate_fn = allocate;
  resize_fn = resize;
}

void* Allocate(std::size_t size) { return allocate_fn != nullptr ? allocate_fn(size) : std::malloc(size); }

void* Shrink(void* block, std::size_t size) {
  void* smaller = resize_fn != nullptr ? resize_fn(block, size) : std::realloc(block, size);
  return smaller != nullptr ? smaller : block;
}

void Adopt(ZAN_Surface* surface, Uint8* block, std::size_t used) {
  if (OwnsPixels(surface)) {
    std::free(surface->pixels);
    surface->pixels = nullptr;
  }
  surface->map->soft_data->aux = Shrink(block, used);
}

bool NewPixels(ZAN_Surface* surface) {
  const std::size_t size = static_cast<std::size_t>(surface->height) * surface->pitch;
  void* pixels = Allocate(size);
  if (pixels == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    surface->pixels = nullptr;
    MarkFormatChanged(surface);
    return false;
  }
  // Row padding and pixels that are not stored read back as 0, not as
  // whatever the memory held.
  std::memset(pixels, 0, size);
  surface->pixels = pixels;
  return true;
}

bool DrawnWithoutStream(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect,
                        int* result) {
  if (src->map->soft_data->aux != nullptr) {
    return false;
  }
  if (src->pixels == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    *result = -1;
    return true;
  }
  *result = SoftBlit(src, srcrect, dst, dstrect);
  return true;
}

}  // namespace rle

namespace {

using pixel_io::LoadPixel;
using KernelOp = alpha_kernels::Op;

template <int Bytes>
Uint32 Load(const Uint8* p) {
  if constexpr (Bytes == 1) {
    return *p;
  } else {
    return LoadPixel<Bytes>(p);
  }
}

template <int Bytes>
void Store(Uint8* p, Uint32 value) {
  if constexpr (Bytes == 3) {
    p[0] = static_cast<Uint8>(value);
    p[1] = static_cast<Uint8>(value >> 8);
    p[2] = static_cast<Uint8>(value >> 16);
  } else {
    pixel_io::StoreValue<Bytes>(p, value);
  }
}

// 4-byte pixels have 16-bit counts, smaller ones 1-byte counts.
template <int Bytes>
using KeyCount = std::conditional_t<Bytes == 4, Uint16, Uint8>;
template <int Bytes>
constexpr int kLargestKeyCount = Bytes == 4 ? 65535 : 255;

// The most bytes a colour-key stream of the surface can need.
std::size_t KeyStreamBound(int bytes, std::size_t w, std::size_t h) {
  switch (bytes) {
    case 1:
      return h * 3 * (w / 2 + 1) + 2;
    case 2:
    case 3:
      return h * (2 * (w / 255 + 1) + w * bytes) + 2;
    default:
      return h * (4 * (w / 65535 + 1) + 4 * w) + 4;
  }
}

template <int Bytes>
Uint8* EncodeColourKey(ZAN_Surface* surface, std::size_t* used) {
  using Count = KeyCount<Bytes>;
  const int w = surface->width;
  auto* block = static_cast<Uint8*>(rle::Allocate(KeyStreamBound(Bytes, w, surface->height)));
  if (block == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  // Alpha bits do not count: a keyed pixel is transparent whatever its alpha.
  const Uint32 opaque_bits = ~surface->format->a_mask;
  const Uint32 key = surface->format->colour_key & opaque_bits;
  Uint8* out = block;
  Uint8* last_line_end = block;
  for (int y = 0; y < surface->height; ++y) {
    const Uint8* row =
        static_cast<const Uint8*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch;
    bool drawn = false;
    out = rle::EncodeLine<Count>(
        out, w, kLargestKeyCount<Bytes>,
        [&](int x) { return (Load<Bytes>(row + x * Bytes) & opaque_bits) != key; },
        [&](Uint8* o, int x, int n) {
          std::memcpy(o, row + x * Bytes, static_cast<std::size_t>(n) * Bytes);
          return o + static_cast<std::size_t>(n) * Bytes;
        },
        &drawn);
    if (drawn) last_line_end = out;
  }
  out = last_line_end;
  rle::Write<Count>(out, 0);
  rle::Write<Count>(out, 0);
  *used = static_cast<std::size_t>(out - block);
  return block;
}

Uint8* EncodeColourKey(ZAN_Surface* surface, std::size_t* used) {
  switch (surface->format->bytes_per_pixel) {
    case 1:
      return EncodeColourKey<1>(surface, used);
    case 2:
      return EncodeColourKey<2>(surface, used);
    case 3:
      return EncodeColourKey<3>(surface, used);
    case 4:
      return EncodeColourKey<4>(surface, used);
    default:
      return nullptr;
  }
}

// How a run is drawn with per-surface alpha A: copied at 255, else blended
// channel by channel into the destination, which shares the source's format.
template <int Bytes>
struct CopyRun {
  void operator()(Uint8* dst, const Uint8* src, int n) const {
    std::memcpy(dst, src, static_cast<std::size_t>(n) * Bytes);
  }
};

struct HalfRun16 {
  blend::Packed16 f;
  void operator()(Uint8* dst, const Uint8* src, int n) const {
    auto one = [&] {
      pixel_io::StoreValue<2>(dst, blend::Half16(LoadPixel<2>(src), LoadPixel<2>(dst), f));
      dst += 2;
      src += 2;
      --n;
    };
    const auto d_addr = reinterpret_cast<std::uintptr_t>(dst);
    if ((d_addr - reinterpret_cast<std::uintptr_t>(src)) % 4 != 0) {
      while (n > 0) one();
      return;
    }
    if (n > 0 && d_addr % 4 != 0) one();
    for (; n >= 2; n -= 2, dst += 4, src += 4) {
      pixel_io::StoreValue<4>(dst, blend::Half16Pair(LoadPixel<4>(src), LoadPixel<4>(dst), f));
    }
    if (n > 0) one();
  }
};

struct BlendRun16 {
  blend::Packed16 f;
  Uint32 a5;
  void operator()(Uint8* dst, const Uint8* src, int n) const {
    for (int i = 0; i < n; ++i, dst += 2, src += 2) {
      pixel_io::StoreValue<2>(dst, blend::Pixel16(LoadPixel<2>(src), LoadPixel<2>(dst), a5, f));
    }
  }
};

struct HalfRun32 {
  void operator()(Uint8* dst, const Uint8* src, int n) const {
    for (int i = 0; i < n; ++i, dst += 4, src += 4) {
      pixel_io::StoreValue<4>(dst, blend::HalfRGB32(LoadPixel<4>(src), LoadPixel<4>(dst)));
    }
  }
};

struct BlendRun32 {
  Uint32 alpha;
  void operator()(Uint8* dst, const Uint8* src, int n) const {
    for (int i = 0; i < n; ++i, dst += 4, src += 4) {
      pixel_io::StoreValue<4>(dst, blend::RGB32(LoadPixel<4>(src), LoadPixel<4>(dst), alpha));
    }
  }
};

// Any other layout: widened to 8-bit channels, blended, packed without alpha.
template <int Bytes>
struct GenericRun {
  pixel_io::Unpacker in;
  pixel_io::Packer out;
  Uint32 alpha;
  void operator()(Uint8* dst, const Uint8* src, int n) const {
    for (int i = 0; i < n; ++i, dst += Bytes, src += Bytes) {
      const pixel_io::Rgba s = in.Colour(Load<Bytes>(src), 0);
      const pixel_io::Rgba d = in.Colour(Load<Bytes>(dst), 0);
      const pixel_io::Rgba c{static_cast<Uint8>(blend::Channel(s.r, d.r, alpha)),
                             static_cast<Uint8>(blend::Channel(s.g, d.g, alpha)),
                             static_cast<Uint8>(blend::Channel(s.b, d.b, alpha)), 0};
      Store<Bytes>(dst, out.Pack(c));
    }
  }
};

// Draws the lines of the rectangle whose columns run from left to right
// (exclusive) out of the stream at p, which stands at the rectangle's first
// line; dst_row is the destination pixel of column left of that line.
template <int Bytes, class Op>
void RLEBlitClipped(const Uint8* p, int width, int left, int right, int lines, Uint8* dst_row, int pitch,
                    const Op& op) {
  for (int y = 0; y < lines; ++y, dst_row += pitch) {
    const bool more =
        rle::WalkLine<KeyCount<Bytes>, Bytes>(p, width, [&](int column, const Uint8* px, int n) {
          rle::ClipRun(column, n, left, right, [&](int at, int first, int count) {
            op(dst_row + (at - left) * Bytes, px + first * Bytes, count);
          });
        });
    if (!more) return;
  }
}

template <int Bytes, class Op>
void DrawStream(const Uint8* p, int width, const ZAN_Rect& srcrect, Uint8* dst_row, int pitch, const Op& op) {
  using Count = KeyCount<Bytes>;
  for (int y = 0; y < srcrect.y; ++y) {
    if (!rle::WalkLine<Count, Bytes>(p, width, [](int, const Uint8*, int) {})) return;
  }
  if (srcrect.x != 0 || srcrect.w != width) {
    RLEBlitClipped<Bytes>(p, width, srcrect.x, srcrect.x + srcrect.w, srcrect.h, dst_row, pitch, op);
    return;
  }
  for (int y = 0; y < srcrect.h; ++y, dst_row += pitch) {
    const bool more = rle::WalkLine<Count, Bytes>(
        p, width, [&](int column, const Uint8* px, int n) { op(dst_row + column * Bytes, px, n); });
    if (!more) return;
  }
}

template <int Bytes>
void DrawWithAlpha(const Uint8* p, const ZAN_Surface* src, const ZAN_Rect& srcrect, Uint8* dst_row, int pitch,
                   Uint8 alpha) {
  const ZAN_PixelFormat& f = *src->format;
  const int w = src->width;
  auto draw = [&](const auto& op) { DrawStream<Bytes>(p, w, srcrect, dst_row, pitch, op); };
  // One-byte pixels are palette indices: there is nothing to blend them by.
  if (Bytes == 1 || alpha == 255) {
    draw(CopyRun<Bytes>{});
    return;
  }
  if constexpr (Bytes == 2) {
    if (rle::Is565(f) || rle::Is555(f)) {
      const bool is565 = rle::Is565(f);
      const blend::Packed16 packed = is565 ? blend::k565 : blend::k555;
      const Uint32 a5 = Uint32{alpha} >> 3;
      if (alpha == 128) {
        draw(alpha_kernels::RunOf(is565 ? KernelOp::kHalf565 : KernelOp::kHalf555, HalfRun16{packed}));
      } else {
        draw(alpha_kernels::RunOf(is565 ? KernelOp::kSurface565 : KernelOp::kSurface555,
                                  BlendRun16{packed, a5}, a5));
      }
      return;
    }
  }
  if constexpr (Bytes == 4) {
    if (rle::IsLow24(f) && rle::HasMask(f, 0x0000FF00)) {
      if (alpha == 128) {
        draw(alpha_kernels::RunOf(KernelOp::kHalf32Run, HalfRun32{}));
      } else {
        draw(alpha_kernels::RunOf(KernelOp::kSurface32Run, BlendRun32{alpha}, alpha));
      }
      return;
    }
  }
  if constexpr (Bytes > 1) {
    draw(GenericRun<Bytes>{pixel_io::Unpacker(f), pixel_io::Packer(f), alpha});
  }
}

// Brings back the pixels of a colour-key encoding: the key everywhere, then
// the stream drawn over it without alpha.
void RestoreColourKey(ZAN_Surface* surface) {
  if (!rle::NewPixels(surface)) {
    return;
  }
  // The fill covers the clip rectangle only, and every pixel needs the key.
  const ZAN_Rect clip = surface->clip_rect;
  ZAN_SetClipRect(surface, nullptr);
  ZAN_FillRect(surface, nullptr, surface->format->colour_key);
  surface->clip_rect = clip;

  const Uint32 alpha_flag = surface->flags & ZAN_SRCALPHA;
  surface->flags &= ~ZAN_SRCALPHA;
  ZAN_Rect whole{0, 0, static_cast<Uint16>(surface->width), static_cast<Uint16>(surface->height)};
  RLEBlit(surface, &whole, surface, &whole);
  surface->flags |= alpha_flag;
}

// A plan whose blit draws from the encoding cannot keep it once encoding
// failed; it is rebuilt at the next blit.
void ForgetEncodedBlit(ZAN_Surface* surface) {
  BlitMap* map = surface->map;
  if (map != nullptr && (map->blit == RLEBlit || map->blit == RLEAlphaBlit)) {
    InvalidateBlitMap(map);
  }
}

}  // namespace

int RLEEncodeSurface(ZAN_Surface* surface) {
  if ((surface->flags & ZAN_RLEACCEL) != 0) {
    RLEDecodeSurface(surface, 1);
  }
  // A surface the client holds locked keeps the pixel memory it is using.
  if (surface->format->bits_per_pixel < 8 || surface->locked != 0 || surface->map == nullptr) {
    ForgetEncodedBlit(surface);
    return -1;
  }
  const bool lock = ZAN_MUSTLOCK(surface);
  if (lock && ZAN_LockSurface(surface) < 0) {
    ForgetEncodedBlit(surface);
    return -1;
  }

  Uint8* block = nullptr;
  std::size_t used = 0;
  // Without pixels (an empty surface, or one whose pixels were lost) there
  // is nothing to encode.
  if (surface->pixels != nullptr && surface->width > 0 && surface->height > 0) {
    if ((surface->flags & ZAN_SRCCOLORKEY) != 0) {
      block = EncodeColourKey(surface, &used);
    } else if ((surface->flags & ZAN_SRCALPHA) != 0 && surface->format->a_mask != 0) {
      block = RLEEncodeAlpha(surface, &used);
    }
  }

  // The pixel memory goes only after the unlock has taken the lock offset
  // back out of the pointer.
  if (lock) {
    ZAN_UnlockSurface(surface);
  }
  if (block == nullptr) {
    ForgetEncodedBlit(surface);
    return -1;
  }
  rle::Adopt(surface, block, used);
  surface->flags |= ZAN_RLEACCEL;
  return 0;
}

void RLEDecodeSurface(ZAN_Surface* surface, int restore) {
  if ((surface->flags & ZAN_RLEACCEL) == 0) {
    return;
  }
  surface->flags &= ~ZAN_RLEACCEL;
  SoftBlitData* data = surface->map != nullptr ? surface->map->soft_data : nullptr;
  // A locked surface counts as encoded but has already had its pixels back
  // and its stream dropped.
  if (data == nullptr || data->aux == nullptr) {
    return;
  }
  if (restore != 0 && rle::OwnsPixels(surface)) {
    if ((surface->flags & ZAN_SRCCOLORKEY) != 0) {
      RestoreColourKey(surface);
    } else {
      RLEDecodeAlpha(surface);
    }
  }
  std::free(data->aux);
  data->aux = nullptr;
}

int RLEBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect) {
  return rle::WithDestinationLocked(src, srcrect, dst, dstrect, [&](const Uint8* stream) {
    const int bytes = src->format->bytes_per_pixel;
    Uint8* dst_row = static_cast<Uint8*>(dst->pixels) + static_cast<Uint16>(dstrect->y) * dst->pitch +
                     static_cast<Uint16>(dstrect->x) * bytes;
    const Uint8 alpha = (src->flags & ZAN_SRCALPHA) != 0 ? src->format->alpha : 255;
    switch (bytes) {
      case 1:
        DrawWithAlpha<1>(stream, src, *srcrect, dst_row, dst->pitch, alpha);
        break;
      case 2:
        DrawWithAlpha<2>(stream, src, *srcrect, dst_row, dst->pitch, alpha);
        break;
      case 3:
        DrawWithAlpha<3>(stream, src, *srcrect, dst_row, dst->pitch, alpha);
        break;
      case 4:
        DrawWithAlpha<4>(stream, src, *srcrect, dst_row, dst->pitch, alpha);
        break;
      default:
        break;
    }
  });
}
