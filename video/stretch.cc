// Nearest-neighbour stretching between surfaces of one depth, in 16.16 fixed
// point.
#include <cstring>

#include "zan/error.h"
#include "zan/video.h"

namespace {

// One source pixel in 16.16 fixed point. The positions are kept in 64 bits:
// a step of h × 65536 overflows 32 bits from a source of 32768 rows on.
constexpr Sint64 kOne = 65536;

bool Inside(const ZAN_Rect& r, const ZAN_Surface& s) {
  return r.x >= 0 && r.y >= 0 && r.x + r.w <= s.width && r.y + r.h <= s.height;
}

ZAN_Rect Whole(const ZAN_Surface& s) {
  return {0, 0, static_cast<Uint16>(s.width), static_cast<Uint16>(s.height)};
}

// Each destination pixel repeats the last source pixel reached; the position
// starts one whole pixel on, so the first destination pixel takes the first
// source pixel.
template <int Bytes>
void StretchRow(const Uint8* src, int src_width, Uint8* dst, int dst_width) {
  const Sint64 step = src_width * kOne / dst_width;
  Sint64 pos = kOne;
  const Uint8* next = src;
  const Uint8* current = src;
  for (int x = 0; x < dst_width; ++x) {
    while (pos >= kOne) {
      current = next;
      next += Bytes;
      pos -= kOne;
    }
    std::memcpy(dst, current, Bytes);
    dst += Bytes;
    pos += step;
  }
}

template <int Bytes>
void Stretch(const ZAN_Surface& src, const ZAN_Rect& sr, ZAN_Surface& dst, const ZAN_Rect& dr) {
  const auto* src_pixels = static_cast<const Uint8*>(src.pixels);
  auto* dst_pixels = static_cast<Uint8*>(dst.pixels);
  const Sint64 step = sr.h * kOne / dr.h;
  Sint64 pos = kOne;
  int src_row = sr.y;
  const Uint8* src_start = nullptr;
  for (int row = dr.y; row < dr.y + dr.h; ++row) {
    Uint8* dst_start = dst_pixels + static_cast<std::ptrdiff_t>(row) * dst.pitch + dr.x * Bytes;
    while (pos >= kOne) {
      src_start = src_pixels + static_cast<std::ptrdiff_t>(src_row) * src.pitch + sr.x * Bytes;
      ++src_row;
      pos -= kOne;
    }
    StretchRow<Bytes>(src_start, sr.w, dst_start, dr.w);
    pos += step;
  }
}

}  // namespace

int ZAN_SoftStretch(ZAN_Surface* src, const ZAN_Rect* srcrect, ZAN_Surface* dst, const ZAN_Rect* dstrect) {
  // Only the depth has to agree: pixels are copied as raw values.
  const int depth = src->format->bits_per_pixel;
  if (depth != dst->format->bits_per_pixel) {
    ZAN_SetError("Only works with same format surfaces");
    return -1;
  }
  // Pixels packed several to a byte have no byte of their own to copy.
  if (depth == 1 || depth == 4) {
    ZAN_SetError("Stretching 1-bpp and 4-bpp surfaces is not supported");
    return -1;
  }
  const ZAN_Rect sr = srcrect != nullptr ? *srcrect : Whole(*src);
  if (!Inside(sr, *src)) {
    ZAN_SetError("Invalid source blit rectangle");
    return -1;
  }
  const ZAN_Rect dr = dstrect != nullptr ? *dstrect : Whole(*dst);
  if (!Inside(dr, *dst)) {
    ZAN_SetError("Invalid destination blit rectangle");
    return -1;
  }
  // An empty destination has nothing to draw (and its steps would divide by
  // zero); an empty source has nothing to draw from, and its only "pixel" may
  // lie past the end of the surface.
  if (dr.w == 0 || dr.h == 0 || sr.w == 0 || sr.h == 0) {
    return 0;
  }
  switch (dst->format->bytes_per_pixel) {
    case 1:
      Stretch<1>(*src, sr, *dst, dr);
      break;
    case 2:
      Stretch<2>(*src, sr, *dst, dr);
      break;
    case 3:
      Stretch<3>(*src, sr, *dst, dr);
      break;
    case 4:
      Stretch<4>(*src, sr, *dst, dr);
      break;
  }
  return 0;
}
