// Reading, widening, packing and storing pixels of any 2-, 3- or 4-byte
// format, and the loops and dispatchers that give the row blitters of every
// family their byte counts as compile-time constants.
#pragma once

#include <bit>
#include <cstring>

#include "video/blit.h"
#include "zan/types.h"
#include "zan/video.h"

// Pixels are native-order values in memory; the 2- and 4-byte loads below read
// them as little-endian numbers.
static_assert(std::endian::native == std::endian::little);

namespace pixel_io {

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

template <int Bytes>
void StoreValue(Uint8* p, Uint32 value) {
  if constexpr (Bytes == 2) {
    const Uint16 v = static_cast<Uint16>(value);
    std::memcpy(p, &v, 2);
  } else {
    static_assert(Bytes == 4);
    std::memcpy(p, &value, 4);
  }
}

struct Rgba {
  Uint8 r, g, b, a;
};

// A source format's channel fields, copied out of the format so that the row
// loops keep them in registers: the byte stores into the destination could
// otherwise alias the format and force a reload per pixel.
struct Unpacker {
  Uint32 r_mask, g_mask, b_mask, a_mask;
  Uint8 r_shift, g_shift, b_shift, a_shift;
  Uint8 r_loss, g_loss, b_loss, a_loss;

  explicit Unpacker(const ZAN_PixelFormat& f)
      : r_mask(f.r_mask),
        g_mask(f.g_mask),
        b_mask(f.b_mask),
        a_mask(f.a_mask),
        r_shift(f.r_shift),
        g_shift(f.g_shift),
        b_shift(f.b_shift),
        a_shift(f.a_shift),
        r_loss(f.r_loss),
        g_loss(f.g_loss),
        b_loss(f.b_loss),
        a_loss(f.a_loss) {}

  // Widening shifts the field up and leaves the low bits zero (5-bit 31 gives
  // 248). Channels are 8-bit values, so a mask with gaps, whose field is wider
  // than its loss says, cannot spill into its neighbours or past the 3-3-2 table.
  static Uint8 Widen(Uint32 pixel, Uint32 mask, Uint8 shift, Uint8 loss) {
    return static_cast<Uint8>(((pixel & mask) >> shift) << loss);
  }
  Uint8 Alpha(Uint32 pixel) const { return Widen(pixel, a_mask, a_shift, a_loss); }
  Rgba Colour(Uint32 pixel, Uint8 alpha) const {
    return {Widen(pixel, r_mask, r_shift, r_loss), Widen(pixel, g_mask, g_shift, g_loss),
            Widen(pixel, b_mask, b_shift, b_loss), alpha};
  }
};

// A destination format's channel fields, copied for the same reason.
struct Packer {
  Uint8 r_shift, g_shift, b_shift, a_shift;
  Uint8 r_loss, g_loss, b_loss, a_loss;
  // Byte of each channel within a 3-byte pixel.
  int r_byte, g_byte, b_byte;

  explicit Packer(const ZAN_PixelFormat& f)
      : r_shift(f.r_shift),
        g_shift(f.g_shift),
        b_shift(f.b_shift),
        a_shift(f.a_shift),
        r_loss(f.r_loss),
        g_loss(f.g_loss),
        b_loss(f.b_loss),
        a_loss(f.a_loss),
        r_byte(f.r_shift / 8),
        g_byte(f.g_shift / 8),
        b_byte(f.b_shift / 8) {}

  // An absent channel has a loss of 8, so it adds nothing.
  Uint32 Pack(Rgba c) const {
    return Uint32(c.r >> r_loss) << r_shift | Uint32(c.g >> g_loss) << g_shift |
           Uint32(c.b >> b_loss) << b_shift | Uint32(c.a >> a_loss) << a_shift;
  }
};

template <int Bytes>
void StorePixel(Uint8* p, const Packer& out, Rgba c) {
  if constexpr (Bytes == 3) {
    // A 3-byte pixel has no alpha byte. A channel placed above bit 23 (a mask
    // that does not fit the depth) has no byte in the pixel and is dropped
    // rather than written over the next pixel or past the end of the row.
    if (out.r_byte < 3) p[out.r_byte] = c.r;
    if (out.g_byte < 3) p[out.g_byte] = c.g;
    if (out.b_byte < 3) p[out.b_byte] = c.b;
  } else {
    StoreValue<Bytes>(p, out.Pack(c));
  }
}

// The 3-3-2 colour cube index that the direct-to-palette table is indexed by.
inline Uint8 Index332(Rgba c) { return static_cast<Uint8>((c.r >> 5) << 5 | (c.g >> 5) << 2 | c.b >> 6); }

// Runs op(source pixel value, destination pixel address) over the rectangle,
// left to right and top to bottom. The byte counts are template parameters so
// that each instance is a tight loop the compiler can unroll and vectorise.
template <int SrcBytes, int DstBytes, class PixelOp>
void ForEachPixel(const BlitInfo& info, PixelOp op) {
  const Uint8* src = info.src_pixels;
  Uint8* dst = info.dst_pixels;
  // Byte stores may alias anything, the record included: with the sizes in
  // locals the compiler knows the trip count and can vectorise the row.
  const int width = info.dst_width, height = info.dst_height;
  const int src_skip = info.src_skip, dst_skip = info.dst_skip;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      op(LoadPixel<SrcBytes>(src), dst);
      src += SrcBytes;
      dst += DstBytes;
    }
    src += src_skip;
    dst += dst_skip;
  }
}

// Calls body.operator()<S, D>() with the two formats' byte counts as constants.
// Other byte counts draw nothing: the selector never picks these blitters for them.
template <int S, class Body>
void DispatchDstBytes(int dst_bytes, Body& body) {
  switch (dst_bytes) {
    case 2:
      body.template operator()<S, 2>();
      break;
    case 3:
      body.template operator()<S, 3>();
      break;
    case 4:
      body.template operator()<S, 4>();
      break;
  }
}

template <class Body>
void DispatchBytes(const BlitInfo& info, Body body) {
  const int dst_bytes = info.dst_format->bytes_per_pixel;
  switch (info.src_format->bytes_per_pixel) {
    case 2:
      DispatchDstBytes<2>(dst_bytes, body);
      break;
    case 3:
      DispatchDstBytes<3>(dst_bytes, body);
      break;
    case 4:
      DispatchDstBytes<4>(dst_bytes, body);
      break;
  }
}

// Calls body.operator()<S>() with the source byte count as a constant.
template <class Body>
void DispatchSrcBytes(const BlitInfo& info, Body body) {
  switch (info.src_format->bytes_per_pixel) {
    case 2:
      body.template operator()<2>();
      break;
    case 3:
      body.template operator()<3>();
      break;
    case 4:
      body.template operator()<4>();
      break;
  }
}

}  // namespace pixel_io
