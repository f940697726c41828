// The vector kernels of the alpha blitters and of the run-length encoded
// blits, one per operation and level (SSE2, AVX2, AVX-512), each giving
// exactly the bytes of the scalar member it sits beside.
#pragma once

#include "video/blit.h"
#include "zan/types.h"

namespace alpha_kernels {

// Blends n pixels of src onto dst. param is the alpha of the surface-alpha
// operations (8 bits for 32-bit pixels, 5 bits for 16-bit ones).
using Row = void (*)(const Uint8* src, Uint8* dst, int n, Uint32 param);

enum class Op : int {
  // 0xAA______ onto the same 32-bit layout: alpha 0 leaves the destination,
  // 255 copies the colour, the top byte stays the destination's.
  kPixelAlpha32,
  // Run-length translucent words (alpha 1 to 254 in the top byte) onto 32-bit
  // pixels: every pixel blended, the top byte becomes 0.
  kTranslucent32,
  // One alpha for all pixels onto the same 32-bit layout; the top byte
  // becomes 0xFF (the members) or 0 (run-length colour-key runs).
  kSurface32,
  kSurface32Run,
  // floor((s + d) / 2) per channel, top byte 0xFF or 0 as above.
  kHalf32,
  kHalf32Run,
  // 16-bit pixels onto the same format with one 5-bit alpha, and the 50% blend.
  kSurface565,
  kSurface555,
  kHalf565,
  kHalf555,
  // 0xAA______ onto 565 or 555: bytes 2, 1, 0 to the top, middle and low
  // fields; a5 0 leaves the destination, 31 stores the cut source.
  kArgbTo565,
  kArgbTo555,
  // Run-length translucent words onto 565 or 555.
  kTranslucent565,
  kTranslucent555,
  kCount
};

// The active level's kernel for op, or null at the scalar level.
Row Kernel(Op op);

// Runs the active level's kernel for op over the rectangle of info. False,
// with nothing drawn, at the scalar level and where the source and the
// destination memory overlap: the scalar member then draws it, since a
// kernel reads several pixels ahead of the ones it writes.
bool BlendRows(const BlitInfo& info, Op op, Uint32 param);

// Draws runs of n pixels as scalar(dst, src, n) does, through the active
// level's kernel for the operation where there is one.
template <class Scalar>
struct Run {
  Scalar scalar;
  Row kernel;
  Uint32 param;
  void operator()(Uint8* dst, const Uint8* src, int n) const {
    if (kernel != nullptr) {
      kernel(src, dst, n, param);
    } else {
      scalar(dst, src, n);
    }
  }
};

template <class Scalar>
Run<Scalar> RunOf(Op op, Scalar scalar, Uint32 param = 0) {
  return {scalar, Kernel(op), param};
}

}  // namespace alpha_kernels
