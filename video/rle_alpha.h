// Run-length encoding of 32-bit surfaces with per-pixel alpha, for one
// destination format (5-6-5, 5-5-5, or colour in the low 24 bits of 32).
//
// The block starts with RLEAlphaHeader, the destination format the stream was
// made for. Each line follows as two parts: its opaque pixels (alpha 255) in
// the destination's own pixel form, with 1-byte counts for 2-byte
// destinations and 16-bit counts for 4-byte ones (largest 255 either way);
// two bytes of padding when the block offset is then 2 modulo 4; then its
// translucent pixels (alpha 1 to 254) as 32-bit words ready to blend, with
// 16-bit counts (largest 65535). Transparent pixels are not stored. A
// segment (0, 0) in the opaque counts at the start of a line ends the stream.
#pragma once

#include <cstddef>

#include "zan/types.h"
#include "zan/video.h"

struct RLEAlphaHeader {
  Uint8 bytes_per_pixel;
  Uint8 r_loss, g_loss, b_loss;
  Uint8 r_shift, g_shift, b_shift, a_shift;
  Uint32 r_mask, g_mask, b_mask, a_mask;
};
static_assert(sizeof(RLEAlphaHeader) == 24);

// The encoded block for the format of the surface's plan destination, as the
// plan recorded it (*used bytes of it),
// or null when the surface or destination cannot be encoded for or memory ran
// out ("Out of memory" set then). The pixels are not touched.
Uint8* RLEEncodeAlpha(ZAN_Surface* surface, std::size_t* used);

// The blit operation of an alpha-encoded source onto the destination it was
// encoded for; rectangles already clipped. 0, or -1 when the destination
// cannot be locked.
int RLEAlphaBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect);

// Brings back the surface's 32-bit pixels from its encoding, at the precision
// of the destination it was encoded for; pixels not stored come back as 0.
// When the memory cannot be had the surface is left without pixels and
// "Out of memory" is set.
void RLEDecodeAlpha(ZAN_Surface* surface);
