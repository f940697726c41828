// What the two palette-source families (bitmaps and byte indices) share: what
// one source index becomes in the destination, and how a member is picked.
// Each family supplies its own walk over the source rows and calls op(index,
// destination pixel address) for every pixel of the rectangle.
#pragma once

#include <array>
#include <cstring>

#include "video/blend.h"
#include "video/blit.h"
#include "video/pixel_io.h"
#include "video/pixels.h"
#include "zan/types.h"
#include "zan/video.h"

namespace palette_blit {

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

// Mixes the colour of the index (colours covers every index value) into the
// destination pixel by the source's per-surface alpha. The destination is
// rebuilt from its three colour channels alone, so any alpha bits it had
// become 0; alpha 0 still rewrites the pixel with its own channels.
template <int Bytes>
class BlendStore {
 public:
  BlendStore(const BlitInfo& info, const ZAN_Color* colours)
      : colors_(colours), alpha_(info.src_format->alpha), in_(*info.dst_format), out_(*info.dst_format) {}

  void operator()(Uint32 index, Uint8* dst) const {
    const ZAN_Color& s = colors_[index];
    const pixel_io::Rgba d = in_.Colour(pixel_io::LoadPixel<Bytes>(dst), 0);
    pixel_io::StorePixel<Bytes>(dst, out_,
                                {static_cast<Uint8>(blend::Channel(s.r, d.r, alpha_)),
                                 static_cast<Uint8>(blend::Channel(s.g, d.g, alpha_)),
                                 static_cast<Uint8>(blend::Channel(s.b, d.b, alpha_)), 0});
  }

 private:
  const ZAN_Color* colors_;
  Uint32 alpha_;
  pixel_io::Unpacker in_;
  pixel_io::Packer out_;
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
  const std::array<ZAN_Color, kIndexRange> colours = IndexedColours(info.src_format->palette);
  switch (info.dst_format->bytes_per_pixel) {
    case 2:
      walk.template operator()<2>(MaybeKeyed<Key>(info, BlendStore<2>(info, colours.data())));
      break;
    case 3:
      walk.template operator()<3>(MaybeKeyed<Key>(info, BlendStore<3>(info, colours.data())));
      break;
    case 4:
      walk.template operator()<4>(MaybeKeyed<Key>(info, BlendStore<4>(info, colours.data())));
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
