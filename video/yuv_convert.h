// The table-driven conversion of YUV samples, one row (or pair of rows) at a
// time from any even column on: the reference converters run it over whole
// rows, the faster ones over the columns their vectors leave.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "zan/types.h"

namespace yuv_table {

// The three pixel-table rows one chroma pair selects; a pixel of luminance y
// is then one lookup in each, ORed.
struct ChromaRows {
  const Uint32* red;
  const Uint32* green;
  const Uint32* blue;
};

inline ChromaRows Chroma(const Sint32* colour_table, const Uint32* pixel_table, int v, int u) {
  return {pixel_table + colour_table[v] + 256,
          pixel_table + colour_table[256 + v] + colour_table[512 + u] + 1024,
          pixel_table + colour_table[768 + u] + 1792};
}

inline Uint32 Pixel(const ChromaRows& c, int y) { return c.red[y] | c.green[y] | c.blue[y]; }

// Writes the pixel of column x into row (and, at 2x, the Scale x Scale block
// from there, rows stride bytes apart). A 2-byte table value already holds the
// pixel twice, so one 32-bit store covers both columns of a 2x row.
template <int Bytes, int Scale>
inline void PutPixel(Uint8* row, std::ptrdiff_t stride, int x, Uint32 value) {
  Uint8* p = row + static_cast<std::ptrdiff_t>(x) * Scale * Bytes;
  for (int r = 0; r < Scale; ++r, p += stride) {
    if constexpr (Bytes == 2 && Scale == 2) {
      std::memcpy(p, &value, 4);
    } else if constexpr (Bytes == 3) {
      const Uint8 bytes[3] = {static_cast<Uint8>(value), static_cast<Uint8>(value >> 8),
                              static_cast<Uint8>(value >> 16)};
      for (int c = 0; c < Scale; ++c) std::memcpy(p + c * 3, bytes, 3);
    } else {
      for (int c = 0; c < Scale; ++c) std::memcpy(p + c * Bytes, &value, Bytes);
    }
  }
}

// Columns x (even) to cols of one planar luma row, or two (y1 not null), over
// one chroma row; an odd last column takes its own chroma sample alone.
template <int Bytes, int Scale>
void PlanarRows(const Sint32* colour_table, const Uint32* pixel_table, const Uint8* y0, const Uint8* y1,
                const Uint8* cr, const Uint8* cb, Uint8* out0, Uint8* out1, std::ptrdiff_t stride, int x,
                int cols) {
  for (; x < cols; x += 2) {
    const ChromaRows c = Chroma(colour_table, pixel_table, cr[x / 2], cb[x / 2]);
    const bool both = x + 1 < cols;
    PutPixel<Bytes, Scale>(out0, stride, x, Pixel(c, y0[x]));
    if (both) PutPixel<Bytes, Scale>(out0, stride, x + 1, Pixel(c, y0[x + 1]));
    if (y1 != nullptr) {
      PutPixel<Bytes, Scale>(out1, stride, x, Pixel(c, y1[x]));
      if (both) PutPixel<Bytes, Scale>(out1, stride, x + 1, Pixel(c, y1[x + 1]));
    }
  }
}

// Columns x (even) to cols of one packed row: each group of four bytes holds
// two luma samples two bytes apart and one of each chroma sample.
template <int Bytes, int Scale>
void PackedRow(const Sint32* colour_table, const Uint32* pixel_table, const Uint8* lum, const Uint8* cr,
               const Uint8* cb, Uint8* out, std::ptrdiff_t stride, int x, int cols) {
  for (; x < cols; x += 2) {
    const int group = x * 2;
    const ChromaRows c = Chroma(colour_table, pixel_table, cr[group], cb[group]);
    PutPixel<Bytes, Scale>(out, stride, x, Pixel(c, lum[group]));
    if (x + 1 < cols) PutPixel<Bytes, Scale>(out, stride, x + 1, Pixel(c, lum[group + 2]));
  }
}

// One packed row through a faster body: its vector loop (Run<luma high?>
// from the group's first byte up to the last whole step of Step pixels), then
// the table for the columns left.
template <int Bytes, int Scale, int Step, class Body>
void VectorPackedRow(const Body& b, const Uint8* lum, const Uint8* cr, const Uint8* cb, Uint8* out,
                     std::ptrdiff_t stride) {
  const int body = b.cols / Step * Step;
  const Uint8* base = std::min({lum, cr, cb});
  if (b.luma_high) {
    b.template Run<true>(base, out, stride, body);
  } else {
    b.template Run<false>(base, out, stride, body);
  }
  PackedRow<Bytes, Scale>(b.colour_table, b.pixel_table, lum, cr, cb, out, stride, body, b.cols);
}

// Bytes of one packed row: an odd width still ends with a whole group.
inline std::ptrdiff_t PackedRowBytes(int cols) { return 4 * static_cast<std::ptrdiff_t>((cols + 1) / 2); }

// Whole-picture loops over a row routine; Body(row0, row1 or null, first
// output row, chroma row) for planar, Body(row, output row) for packed. The
// faster converters share them, so every tier walks the planes alike.
template <int Bytes, int Scale, class Body>
void ForEachPlanarPair(const Uint8* lum, const Uint8* cr, const Uint8* cb, Uint8* out, int rows, int cols,
                       int mod, Body body) {
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(cols) * Scale * Bytes + mod;
  const std::ptrdiff_t chroma_pitch = (cols + 1) / 2;
  for (int r = 0; r < rows; r += 2) {
    const std::ptrdiff_t chroma = (r / 2) * chroma_pitch;
    const Uint8* y0 = lum + static_cast<std::ptrdiff_t>(r) * cols;
    const Uint8* y1 = r + 1 < rows ? y0 + cols : nullptr;
    Uint8* out0 = out + static_cast<std::ptrdiff_t>(r) * Scale * stride;
    body(y0, y1, cr + chroma, cb + chroma, out0, out0 + Scale * stride, stride);
  }
}

template <int Bytes, int Scale, class Body>
void ForEachPackedRow(const Uint8* lum, const Uint8* cr, const Uint8* cb, Uint8* out, int rows, int cols,
                      int mod, Body body) {
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(cols) * Scale * Bytes + mod;
  const std::ptrdiff_t pitch = PackedRowBytes(cols);
  for (int r = 0; r < rows; ++r) {
    const std::ptrdiff_t at = r * pitch;
    body(lum + at, cr + at, cb + at, out + static_cast<std::ptrdiff_t>(r) * Scale * stride, stride);
  }
}

}  // namespace yuv_table
