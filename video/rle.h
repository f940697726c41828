// Run-length encoded source surfaces: when a surface is encoded and decoded,
// the colour-key stream and its blit, and the pieces that the per-pixel alpha
// encoding (rle_alpha.h) shares with it.
//
// A colour-key stream lists each line as segments (skip, run, run pixels as
// stored): skip counts transparent pixels, run the opaque pixels that follow.
// Counts are 1 byte (largest 255) for surfaces of 1 to 3 bytes per pixel and
// 16-bit little-endian (largest 65535) for 4 bytes per pixel. The skips and
// runs of a line add up to the width; longer stretches are split into
// (largest, 0) and (0, piece) segments. Wholly transparent lines at the end
// are not stored; a segment (0, 0) at the start of a line ends the stream.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "video/blit.h"
#include "zan/types.h"
#include "zan/video.h"

// 0 when the surface is now encoded, -1 otherwise (the surface then keeps its
// pixels; "Out of memory" is set when that was the reason).
int RLEEncodeSurface(ZAN_Surface* surface);

// Drops the encoding; with restore nonzero the pixels are brought back first.
// When the memory for them cannot be had, "Out of memory" is set and the
// surface is left without pixels and without encoding.
void RLEDecodeSurface(ZAN_Surface* surface, int restore);

// The blit operation of a colour-key encoded source onto a destination of
// its own format; rectangles already clipped. 0, or -1 when the destination
// cannot be locked.
int RLEBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect);

namespace rle {

// Where encoded blocks and restored pixels come from. Null restores
// std::malloc and std::realloc; tests put in allocators that fail.
using AllocateFn = void* (*)(std::size_t size);
using ResizeFn = void* (*)(void* block, std::size_t size);
void SetMemoryForTest(AllocateFn allocate, ResizeFn resize);

void* Allocate(std::size_t size);
// The block cut to size, or the block itself when it cannot be cut.
void* Shrink(void* block, std::size_t size);

// The 16-bit and 32-bit layouts that have packed blends: 5-6-5 and 5-5-5 in
// either channel order, and colour in the low 24 bits of a 32-bit pixel.
inline Uint32 ColourMasks(const ZAN_PixelFormat& f) { return f.r_mask | f.g_mask | f.b_mask; }
inline bool HasMask(const ZAN_PixelFormat& f, Uint32 mask) {
  return f.r_mask == mask || f.g_mask == mask || f.b_mask == mask;
}
inline bool Is565(const ZAN_PixelFormat& f) {
  return f.bytes_per_pixel == 2 && ColourMasks(f) == 0xFFFF && HasMask(f, 0x07E0);
}
inline bool Is555(const ZAN_PixelFormat& f) {
  return f.bytes_per_pixel == 2 && ColourMasks(f) == 0x7FFF && HasMask(f, 0x03E0);
}
inline bool IsLow24(const ZAN_PixelFormat& f) {
  return f.bytes_per_pixel == 4 && ColourMasks(f) == 0x00FFFFFF;
}

// Whether the surface's pixel memory is its own, to be released while encoded.
inline bool OwnsPixels(const ZAN_Surface* surface) {
  return (surface->flags & (ZAN_PREALLOC | ZAN_HWSURFACE)) == 0;
}

// Stores the finished block as the plan's encoded data, releasing the pixel
// memory that the encoding replaces.
void Adopt(ZAN_Surface* surface, Uint8* block, std::size_t used);

// Gives the surface zeroed pixel memory to restore into; false when it
// cannot be had: "Out of memory" is set, the surface is left without pixels
// and its plans are rebuilt, where the missing pixels are refused.
bool NewPixels(ZAN_Surface* surface);

// A blit of an encoded source onto itself: locking the destination decoded
// the source and dropped the stream, so the row blitter of the plan draws
// from the restored pixels instead. Answers whether it did.
bool DrawnWithoutStream(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect,
                        int* result);

// The frame of both encoded blits: draw(stream) runs with the destination
// locked when it must be. 0, or -1 when the destination cannot be locked.
template <class Draw>
int WithDestinationLocked(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect,
                          Draw draw) {
  const bool lock = ZAN_MUSTLOCK(dst);
  if (lock && ZAN_LockSurface(dst) < 0) {
    return -1;
  }
  int result = 0;
  if (!DrawnWithoutStream(src, srcrect, dst, dstrect, &result)) {
    draw(static_cast<const Uint8*>(src->map->soft_data->aux));
  }
  if (lock) {
    ZAN_UnlockSurface(dst);
  }
  return result;
}

template <class Count>
Count Read(const Uint8*& p) {
  Count c;
  std::memcpy(&c, p, sizeof c);
  p += sizeof c;
  return c;
}

template <class Count>
void Write(Uint8*& p, unsigned value) {
  const auto c = static_cast<Count>(value);
  std::memcpy(p, &c, sizeof c);
  p += sizeof c;
}

// Writes `skip` pixels passed over and `run` pixels taken as segments with
// no count above `largest`. take(out, first, n) writes the run's pixels
// first .. first + n - 1 and answers the position after them.
template <class Count, class Take>
Uint8* WriteSegments(Uint8* out, int skip, int run, int largest, Take take) {
  for (; skip > largest; skip -= largest) {
    Write<Count>(out, largest);
    Write<Count>(out, 0);
  }
  int piece = std::min(run, largest);
  Write<Count>(out, skip);
  Write<Count>(out, piece);
  out = take(out, 0, piece);
  for (int done = piece; done < run; done += piece) {
    piece = std::min(run - done, largest);
    Write<Count>(out, 0);
    Write<Count>(out, piece);
    out = take(out, done, piece);
  }
  return out;
}

// Encodes one line of `width` pixels: stretches outside the class are
// skipped, stretches inside it are runs. take(out, x, n) writes pixels
// x .. x + n - 1. Answers the position after the line; *any is set when the
// line holds a pixel of the class.
template <class Count, class InClass, class Take>
Uint8* EncodeLine(Uint8* out, int width, int largest, InClass in_class, Take take, bool* any) {
  int x = 0;
  while (x < width) {
    const int skip_start = x;
    while (x < width && !in_class(x)) ++x;
    const int run_start = x;
    while (x < width && in_class(x)) ++x;
    if (x > run_start) *any = true;
    out = WriteSegments<Count>(out, run_start - skip_start, x - run_start, largest,
                               [&](Uint8* o, int first, int n) { return take(o, run_start + first, n); });
  }
  return out;
}

// Walks the segments of one line (or one part of a line) of `width` pixels,
// calling run(column, pixels, n) for every run; PixelBytes is the size of a
// stored pixel. Answers false at the end of the stream: a segment (0, 0) at
// column 0.
template <class Count, int PixelBytes, class Run>
bool WalkLine(const Uint8*& p, int width, Run run) {
  int column = 0;
  while (column < width) {
    column += Read<Count>(p);
    const int n = Read<Count>(p);
    if (n != 0) {
      run(column, p, n);
      p += static_cast<std::size_t>(n) * PixelBytes;
      column += n;
    } else if (column == 0) {
      return false;
    }
  }
  return true;
}

// Cuts a run at columns [column, column + n) to [left, right): calls
// draw(column, first, count) for the part inside, beginning with the run's
// pixel number first, when there is one.
template <class Draw>
void ClipRun(int column, int n, int left, int right, Draw draw) {
  const int start = std::max(0, left - column);
  const int count = std::min(n - start, right - (column + start));
  if (count > 0) draw(column + start, start, count);
}

}  // namespace rle
