// The blend arithmetic shared by the alpha row blitters and the run-length
// encoded blits: one 8-bit channel, packed 32-bit red/blue and green, packed
// 16-bit 565 and 555 words, and the 50% averages. Every packed form gives
// exactly the per-channel result d + floor((s - d) * A / 256) (8-bit channels)
// or d + floor((s - d) * a5 / 32) (16-bit channels), never carrying into a
// neighbouring channel.
#pragma once

#include "zan/types.h"

namespace blend {

// One 8-bit channel; A in 0..255. The result is in 0..255.
constexpr Uint32 Channel(Uint32 s, Uint32 d, Uint32 alpha) {
  const int diff = static_cast<int>(s) - static_cast<int>(d);
  // An arithmetic shift floors negative products, as the blend requires.
  return static_cast<Uint32>(static_cast<int>(d) + ((diff * static_cast<int>(alpha)) >> 8)) & 0xFF;
}

// Red and blue of a pixel with its colour in the low 24 bits, blended as one
// word, then green: the low 24 bits of the result, top byte 0.
constexpr Uint32 RGB32(Uint32 s, Uint32 d, Uint32 alpha) {
  const Uint32 s1 = s & 0x00FF00FF;
  const Uint32 d1 = d & 0x00FF00FF;
  const Uint32 rb = (d1 + (((s1 - d1) * alpha) >> 8)) & 0x00FF00FF;
  const Uint32 s2 = s & 0x0000FF00;
  const Uint32 d2 = d & 0x0000FF00;
  const Uint32 g = (d2 + (((s2 - d2) * alpha) >> 8)) & 0x0000FF00;
  return rb | g;
}

// Per channel floor((s + d) / 2) of the low 24 bits; top byte 0.
constexpr Uint32 HalfRGB32(Uint32 s, Uint32 d) {
  return (((s & 0x00FEFEFE) + (d & 0x00FEFEFE)) >> 1) + (s & d & 0x00010101);
}

// A 16-bit format's packed layout: green moved to the upper half, red and
// blue in the lower half, with gaps wide enough for a 5-bit product.
struct Packed16 {
  Uint32 spread;     // K: where the channels sit in the spread word
  Uint16 half_mask;  // clears the lowest bit of every channel
  Uint16 low_bits;   // the lowest bit of every channel
  constexpr bool operator==(const Packed16&) const = default;
};
inline constexpr Packed16 k565{0x07E0F81F, 0xF7DE, 0x0821};
// 555 pixels carry an unused top bit: neither mask keeps it, so a set top
// bit never carries into red and the averaged pixel's top bit is 0.
inline constexpr Packed16 k555{0x03E07C1F, 0x7BDE, 0x0421};

constexpr Uint32 Spread16(Uint32 pixel, const Packed16& f) { return (pixel | (pixel << 16)) & f.spread; }
constexpr Uint16 Gather16(Uint32 spread) { return static_cast<Uint16>(spread | (spread >> 16)); }

// Blends a spread source word into a 16-bit destination pixel; a5 in 0..31.
constexpr Uint16 SpreadInto16(Uint32 s_spread, Uint32 d, Uint32 a5, const Packed16& f) {
  Uint32 dd = Spread16(d, f);
  dd = (dd + (((s_spread - dd) * a5) >> 5)) & f.spread;
  return Gather16(dd);
}

// A 16-bit source pixel onto a destination pixel of the same format.
constexpr Uint16 Pixel16(Uint32 s, Uint32 d, Uint32 a5, const Packed16& f) {
  return SpreadInto16(Spread16(s, f), d, a5, f);
}

// Per channel floor((s + d) / 2) of two 16-bit pixels of one format.
constexpr Uint16 Half16(Uint32 s, Uint32 d, const Packed16& f) {
  return static_cast<Uint16>((((s & f.half_mask) + (d & f.half_mask)) >> 1) + (s & d & f.low_bits));
}

// The same for two pixels held in one 32-bit word.
constexpr Uint32 Half16Pair(Uint32 s, Uint32 d, const Packed16& f) {
  const Uint32 mask = f.half_mask | (Uint32{f.half_mask} << 16);
  const Uint32 low = f.low_bits | (Uint32{f.low_bits} << 16);
  return (((s & mask) >> 1) + ((d & mask) >> 1)) + (s & d & low);
}

}  // namespace blend
