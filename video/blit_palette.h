// What the two palette-source families (bitmaps and byte indices) share: what
// one source index becomes in the destination, and how a member is picked.
// Each family supplies its own walk over the source rows and calls op(index,
// destination pixel address) for every pixel of the rectangle.
#pragma once

#include <bit>
#include <cstring>

#include "video/blit.h"
#include "zan/types.h"
#include "zan/video.h"

namespace palette_blit {

static_assert(std::endian::native == std::endian::little);

// A destination pixel of 2, 3 or 4 bytes as a little-endian number.
template <int Bytes>
Uint32 LoadPixel(const Uint8* p) {
  if constexpr (Bytes == 2) {
    Uint16 v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (Bytes == 3) {
    return Uint32{p[0]} | Uint32{p[1]} << 8 | Uint32{p[2]} << 16;
  } else {
    static_assert(Bytes == 4);
    Uint32 v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

// Writes the plan's translation of an index. Entries for 3-byte destinations
// sit in 4-byte slots, of which the first three are the pixel's bytes.
template <int Bytes>
struct TableStore {
  const Uint8* table;
  void operator()(Uint32 index, Uint8* dst) const {
    constexpr int kSlot = Bytes == 3 ? 4 : Bytes;
    std::memcpy(dst, table + index * kSlot, Bytes);
  }
};

// Onto 8 bits per pixel with identical palettes the plan has no table: the
// index is already the destination's.
struct IndexStore {
  void operator()(Uint32 index, Uint8* dst) const { *dst = static_cast<Uint8>(index); }
};

// Mixes the palette colour of the index into the destination pixel by the
// source's per-surface alpha. The destination is rebuilt from its three colour
// channels alone, so any alpha bits it had become 0; alpha 0 still rewrites the
// pixel with its own channels.
template <int Bytes>
class BlendStore {
 public:
  explicit BlendStore(const BlitInfo& info)
      : colors_(info.src_format->palette->colors), alpha_(info.src_format->alpha), out_(*info.dst_format) {}

  void operator()(Uint32 index, Uint8* dst) const {
    const ZAN_Color& s = colors_[index];
    const Uint32 d = LoadPixel<Bytes>(dst);
    const Uint8 r = Mix(s.r, Widen(d, out_.r_mask, out_.r_shift, out_.r_loss));
    const Uint8 g = Mix(s.g, Widen(d, out_.g_mask, out_.g_shift, out_.g_loss));
    const Uint8 b = Mix(s.b, Widen(d, out_.b_mask, out_.b_shift, out_.b_loss));
    if constexpr (Bytes == 3) {
      // A channel placed above bit 23 has no byte in the pixel; it is dropped
      // rather than written over the next pixel.
      if (out_.r_shift < 24) dst[out_.r_shift / 8] = r;
      if (out_.g_shift < 24) dst[out_.g_shift / 8] = g;
      if (out_.b_shift < 24) dst[out_.b_shift / 8] = b;
    } else {
      const Uint32 v = Uint32(r >> out_.r_loss) << out_.r_shift | Uint32(g >> out_.g_loss) << out_.g_shift |
                       Uint32(b >> out_.b_loss) << out_.b_shift;
      std::memcpy(dst, &v, Bytes);
    }
  }

  // d + floor((s - d) * alpha / 256): the shift of a negative product rounds
  // down, never towards zero, and the result stays between s and d.
  Uint8 Mix(int s, int d) const { return static_cast<Uint8>(d + (((s - d) * alpha_) >> 8)); }

 private:
  // The destination's channel fields, copied so that the stores through dst
  // cannot alias them and force a reload per pixel.
  struct Channels {
    Uint32 r_mask, g_mask, b_mask;
    Uint8 r_shift, g_shift, b_shift;
    Uint8 r_loss, g_loss, b_loss;
    explicit Channels(const ZAN_PixelFormat& f)
        : r_mask(f.r_mask),
          g_mask(f.g_mask),
          b_mask(f.b_mask),
          r_shift(f.r_shift),
          g_shift(f.g_shift),
          b_shift(f.b_shift),
          r_loss(f.r_loss),
          g_loss(f.g_loss),
          b_loss(f.b_loss) {}
  };

  // Widening shifts only: a 5-bit 31 becomes 248.
  static int Widen(Uint32 pixel, Uint32 mask, Uint8 shift, Uint8 loss) {
    return static_cast<Uint8>(((pixel & mask) >> shift) << loss);
  }

  const ZAN_Color* colors_;
  int alpha_;
  Channels out_;
};

// Skips source pixels whose index equals the colour key, compared as a whole
// 32-bit value: a key of 256 or more never matches.
template <class Store>
struct Keyed {
  Uint32 key;
  Store store;
  void operator()(Uint32 index, Uint8* dst) const {
    if (index != key) store(index, dst);
  }
};

template <bool Key, class Store>
auto MaybeKeyed(const BlitInfo& info, Store store) {
  if constexpr (Key) {
    return Keyed<Store>{info.src_format->colour_key, store};
  } else {
    return store;
  }
}

// Calls walk.operator()<Bytes>(op) with the translating op for a destination
// of Bytes bytes per pixel.
template <int Bytes, bool Key, class Walk>
void Translate(const BlitInfo& info, Walk walk) {
  if constexpr (Bytes == 1) {
    if (info.table == nullptr) {
      walk.template operator()<1>(MaybeKeyed<Key>(info, IndexStore{}));
      return;
    }
  }
  walk.template operator()<Bytes>(MaybeKeyed<Key>(info, TableStore<Bytes>{info.table}));
}

// Calls walk.operator()<Bytes>(op) with the blending op for the destination's
// byte count; other byte counts draw nothing, as the selectors never pick a
// blending member for them.
template <bool Key, class Walk>
void Blend(const BlitInfo& info, Walk walk) {
  switch (info.dst_format->bytes_per_pixel) {
    case 2:
      walk.template operator()<2>(MaybeKeyed<Key>(info, BlendStore<2>(info)));
      break;
    case 3:
      walk.template operator()<3>(MaybeKeyed<Key>(info, BlendStore<3>(info)));
      break;
    case 4:
      walk.template operator()<4>(MaybeKeyed<Key>(info, BlendStore<4>(info)));
      break;
  }
}

// A family's members by destination bytes per pixel (1 to 4), and its two
// blending members for destinations of 2 to 4 bytes.
struct Members {
  BlitLoop plain[4];
  BlitLoop key[4];
  BlitLoop blend;
  BlitLoop blend_key;
};

// Neither family draws onto destinations below 8 bits per pixel, nor blends
// onto 8-bit ones.
inline BlitLoop Choose(const ZAN_Surface* surface, int kind, const Members& members) {
  const ZAN_PixelFormat& dst = *surface->map->dst->format;
  const int bytes = dst.bytes_per_pixel;
  if (dst.bits_per_pixel < 8 || bytes < 1 || bytes > 4) return nullptr;
  switch (kind) {
    case kBlitPlain:
      return members.plain[bytes - 1];
    case kBlitColorKey:
      return members.key[bytes - 1];
    case kBlitAlpha:
      return bytes >= 2 ? members.blend : nullptr;
    case kBlitColorKeyAlpha:
      return bytes >= 2 ? members.blend_key : nullptr;
    default:
      return nullptr;
  }
}

}  // namespace palette_blit
