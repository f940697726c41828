// Wide kernels for the direct-colour converters and their colour-key twins.
//
// For formats whose channels are plain bit fields of at most 8 bits (every
// layout a surface is normally given), widening a channel by shifting and
// packing it again by shifting moves the channel's surviving bits as one group:
// the whole conversion is a few (mask, shift) moves ORed together with a fixed
// alpha. A plan holds those moves; the kernels apply them to 4, 8 or 16 pixels
// at a time and give the bytes of the converters' own per-pixel loops. Formats
// the reduction does not cover are left to those loops.
#pragma once

#include "video/blit.h"
#include "zan/types.h"
#include "zan/video.h"

namespace direct_simd {

// Which source pixels leave their destination pixel as it was.
enum class Key {
  kNone,
  kWhole,   // the pixel's whole value equals the colour key
  kMasked,  // equal outside the alpha bits
};

// The alpha a conversion writes.
enum class Alpha {
  kSurface,  // the source's per-surface alpha, where the destination has an alpha channel
  kCopy,     // each source pixel's own
};

struct Move {
  Uint32 mask;  // source bits that survive
  int left;     // shift that brings them into place: left or right, the other 0
  int right;
};

struct Plan {
  int src_bytes, dst_bytes;
  int moves;
  Move move[4];
  Uint32 fixed;  // ORed into every converted pixel
  Key key;
  Uint32 key_bits;  // the bits of a source pixel compared with key_value
  Uint32 key_value;
};

// The plan of a conversion between the two formats as the converters do it,
// or false when a field is not a plain bit field of at most 8 bits.
bool MakePlan(const ZAN_PixelFormat& src, const ZAN_PixelFormat& dst, Alpha alpha, Key key, Plan* plan);

// A copy of 2-byte pixels unchanged, skipping the keyed ones (Key::kMasked
// against the source format's alpha mask).
Plan KeyedCopyPlan(const ZAN_PixelFormat& src);

// Runs the plan over the blit's rectangle with the active level's kernel.
// False (nothing drawn) when the level has none, or when the source and
// destination bytes overlap, where only the pixel-by-pixel order gives the
// converters' result.
bool Run(const Plan& plan, const BlitInfo& info);

}  // namespace direct_simd
