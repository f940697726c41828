// Runs a row blitter from a palette source (bitmap or byte indices) over padded
// rectangles and checks every destination byte against answers worked out by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/formats.h"
#include "video/blit.h"
#include "video/pixels.h"

namespace palette_test {

using namespace test_formats;

// The source palette of every case. Index 2 is (200, 100, 50): against the
// destinations the cases start from, its red lies above the destination's and
// its green and blue below.
inline void FillPalette(ZAN_Palette* palette) {
  for (int i = 0; i < palette->ncolors; ++i) {
    palette->colors[i] = ZAN_Color{static_cast<Uint8>(i), static_cast<Uint8>(i), static_cast<Uint8>(i), 0};
  }
  palette->colors[0] = ZAN_Color{0, 0, 0, 0};
  palette->colors[1] = ZAN_Color{255, 255, 255, 0};
  if (palette->ncolors > 2) palette->colors[2] = ZAN_Color{200, 100, 50, 0};
}

// Translation tables whose entries show which index was looked up, by
// destination bytes per pixel: 1: 255 - i; 2: 0xA000 + i; 3: a 4-byte slot
// holding the pixel 0xC030nn (nn = i) and a fourth byte 0xEE that must never
// be copied; 4: 0xC0DE0000 + i.
inline const Uint8* MarkedTable(int bytes) {
  static const auto tables = [] {
    std::vector<std::vector<Uint8>> t(5);
    for (int i = 0; i < 256; ++i) {
      t[1].push_back(static_cast<Uint8>(255 - i));
      const Uint16 v2 = static_cast<Uint16>(0xA000 + i);
      t[2].insert(t[2].end(), {static_cast<Uint8>(v2), static_cast<Uint8>(v2 >> 8)});
      t[3].insert(t[3].end(), {static_cast<Uint8>(i), 0x30, 0xC0, 0xEE});
      const Uint32 v4 = 0xC0DE0000u + i;
      t[4].insert(t[4].end(), {static_cast<Uint8>(v4), static_cast<Uint8>(v4 >> 8),
                               static_cast<Uint8>(v4 >> 16), static_cast<Uint8>(v4 >> 24)});
    }
    return t;
  }();
  return tables[bytes].data();
}

// Every destination byte outside the rectangle starts as this.
constexpr Uint8 kFill = 0x5A;

// A source index, the destination pixel before the blit, and after it.
struct Known {
  Uint32 index;
  Uint32 before;
  Uint32 after;
};

struct MemberCase {
  const char* name;
  BlitLoop blit;
  FormatDesc src, dst;
  Uint8 alpha;
  Uint32 colour_key;
  bool table;
  std::vector<Known> known;
  friend void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.name; }
};

struct Geometry {
  int width, height, src_pad, dst_pad;
  int first_column;  // bitmaps: the rectangle's first column within the source row
};

// Widths around the byte and the unrolled-loop boundaries, padded rows, and
// bitmap rectangles starting inside a byte.
inline const std::vector<Geometry>& Geometries() {
  static const std::vector<Geometry> g = {{1, 1, 0, 0, 0},  {1, 3, 2, 3, 7}, {7, 2, 0, 1, 1},
                                          {8, 3, 4, 0, 0},  {9, 2, 1, 7, 8}, {10, 3, 0, 0, 0},
                                          {17, 3, 3, 5, 13}};
  return g;
}

// Runs the member over a rectangle whose pixels cycle through the known
// answers, with source and destination buffers that end exactly at the end of
// their last row (AddressSanitizer then reports a one-byte overrun), and checks
// every destination byte: drawn pixels, kept pixels and padding. The source
// rows are laid out as the blit hands them over: one bit per pixel for a
// bitmap, src_skip counted as if each pixel were a byte, the first column in aux.
inline void RunAndCheck(const MemberCase& c, const Geometry& g) {
  Format src_format = Make(c.src);
  Format dst_format = Make(c.dst);
  ASSERT_TRUE(src_format && dst_format);
  FillPalette(src_format->palette);
  src_format->alpha = c.alpha;
  src_format->colour_key = c.colour_key;
  const bool bitmap = c.src.bpp < 8;
  const int first = bitmap ? g.first_column : 0;
  const int row_bytes = bitmap ? (first + g.width + 7) / 8 : g.width;
  const int src_pitch = row_bytes + g.src_pad;
  const int db = dst_format->bytes_per_pixel;
  const int dst_pitch = g.width * db + g.dst_pad;
  // Bits around the rectangle alternate, so a bitmap read from the wrong bit shows.
  std::vector<Uint8> src((g.height - 1) * src_pitch + row_bytes, 0xA5);
  std::vector<Uint8> dst((g.height - 1) * dst_pitch + g.width * db, kFill);
  const auto known_at = [&](int x, int y) { return c.known[(y * 3 + x) % c.known.size()]; };
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const Known k = known_at(x, y);
      Uint8* row = &src[y * src_pitch];
      if (bitmap) {
        const int col = first + x;
        const Uint8 bit = static_cast<Uint8>(0x80 >> (col % 8));
        row[col / 8] = static_cast<Uint8>(k.index ? row[col / 8] | bit : row[col / 8] & ~bit);
      } else {
        row[x] = static_cast<Uint8>(k.index);
      }
      Write(&dst[y * dst_pitch + x * db], db, k.before);
    }
  }
  const std::vector<Uint8> src_before = src;

  BlitInfo info = RectInfo(src.data(), dst.data(), g.width, g.height, src_pitch - g.width, g.dst_pad,
                           src_format.get(), dst_format.get(), c.table ? MarkedTable(db) : nullptr);
  info.aux = reinterpret_cast<void*>(static_cast<std::uintptr_t>(first));
  c.blit(&info);

  EXPECT_EQ(src, src_before) << "source changed";
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const Known k = known_at(x, y);
      EXPECT_EQ(Read(&dst[y * dst_pitch + x * db], db), k.after)
          << std::hex << "pixel (" << std::dec << x << ", " << y << ") from index " << k.index << " over 0x"
          << std::hex << k.before;
    }
    if (y + 1 < g.height) {
      for (int i = g.width * db; i < dst_pitch; ++i) {
        EXPECT_EQ(dst[y * dst_pitch + i], kFill) << "padding byte " << i << " of row " << y;
      }
    }
  }
}

class MemberTest : public ::testing::TestWithParam<MemberCase> {};

// Every geometry for every member of the suite that instantiates it.
inline void RunEveryGeometry(const MemberCase& c) {
  for (const Geometry& g : Geometries()) {
    SCOPED_TRACE(::testing::Message()
                 << "width " << g.width << ", height " << g.height << ", pads " << g.src_pad << "/"
                 << g.dst_pad << ", first column " << g.first_column);
    RunAndCheck(c, g);
  }
}

}  // namespace palette_test
