// The packed blends against the per-channel arithmetic they stand for, over
// every channel value and alpha, with the other channels of the pixel holding
// different values so that a carry between channels shows.
#include "video/blend.h"

#include <gtest/gtest.h>

namespace {

// d + floor((s - d) * a / 2^bits), written with explicit floor division.
int Floor(int s, int d, int a, int bits) {
  const int product = (s - d) * a;
  const int denom = 1 << bits;
  const int q = product >= 0 ? product / denom : -((-product + denom - 1) / denom);
  return d + q;
}

TEST(BlendChannel, MatchesFloorForEveryValue) {
  for (int s = 0; s < 256; ++s) {
    for (int d = 0; d < 256; ++d) {
      for (int a : {0, 1, 7, 8, 127, 128, 129, 247, 248, 254, 255}) {
        ASSERT_EQ(blend::Channel(s, d, a), Uint32(Floor(s, d, a, 8))) << s << " " << d << " " << a;
      }
    }
  }
  // Alpha 255 leaves a brighter source one short; 128 is the floor average.
  EXPECT_EQ(blend::Channel(200, 100, 255), 199u);
  EXPECT_EQ(blend::Channel(201, 100, 128), 150u);
}

TEST(BlendRGB32, PackedEqualsPerChannelAndClearsTopByte) {
  for (Uint32 s = 0; s < 256; ++s) {
    for (Uint32 d = 0; d < 256; d += 3) {
      for (Uint32 a = 0; a < 256; ++a) {
        const Uint32 sp = 0xAB000000 | s << 16 | (255 - s) << 8 | s;
        const Uint32 dp = 0xCD000000 | d << 16 | d << 8 | (255 - d);
        const Uint32 want = blend::Channel(s, d, a) << 16 | blend::Channel(255 - s, d, a) << 8 |
                            blend::Channel(s, 255 - d, a);
        ASSERT_EQ(blend::RGB32(sp, dp, a), want) << s << " " << d << " " << a;
      }
      const Uint32 sp = s << 16 | (255 - s) << 8 | s;
      const Uint32 dp = 0xFF000000 | d << 16 | d << 8 | (255 - d);
      ASSERT_EQ(blend::HalfRGB32(sp, dp), (s + d) / 2 << 16 | (255 - s + d) / 2 << 8 | (s + 255 - d) / 2);
    }
  }
}

struct Layout16 {
  const char* name;
  blend::Packed16 packed;
  int r_shift, g_shift, g_bits;
};

class Blend16 : public testing::TestWithParam<Layout16> {};

TEST_P(Blend16, PackedEqualsPerChannel) {
  const Layout16& l = GetParam();
  const int gmax = (1 << l.g_bits) - 1;
  for (int s = 0; s < 32; ++s) {
    for (int d = 0; d < 32; ++d) {
      // Green runs over its own range, opposite to red and blue.
      const int sg = (s * gmax) / 31, dg = gmax - (d * gmax) / 31;
      const Uint32 sp = Uint32(s) << l.r_shift | Uint32(sg) << l.g_shift | Uint32(31 - s);
      const Uint32 dp = Uint32(d) << l.r_shift | Uint32(dg) << l.g_shift | Uint32(d);
      for (int a5 = 0; a5 < 32; ++a5) {
        const Uint32 want = Uint32(Floor(s, d, a5, 5)) << l.r_shift |
                            Uint32(Floor(sg, dg, a5, 5)) << l.g_shift | Uint32(Floor(31 - s, d, a5, 5));
        ASSERT_EQ(blend::Pixel16(sp, dp, a5, l.packed), want) << s << " " << d << " " << a5;
      }
      const Uint32 half =
          Uint32((s + d) / 2) << l.r_shift | Uint32((sg + dg) / 2) << l.g_shift | Uint32((31 - s + d) / 2);
      ASSERT_EQ(blend::Half16(sp, dp, l.packed), half);
      ASSERT_EQ(blend::Half16Pair(sp << 16 | dp, dp << 16 | sp, l.packed), half << 16 | half);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Blend16,
                         testing::Values(Layout16{"rgb565", blend::k565, 11, 5, 6},
                                         Layout16{"rgb555", blend::k555, 10, 5, 5}),
                         [](const auto& info) { return info.param.name; });

// The unused top bit of 555 pixels must not carry into red when averaging,
// whether one pixel or both carry it.
TEST(Blend16, HalfOf555IgnoresTheUnusedTopBit) {
  struct Case {
    Uint32 s, d;
  };
  for (const Case c : {Case{0x8000 | 0x7C00, 0x0400}, Case{0x7C00, 0x8000 | 0x0400},
                       Case{0x8000 | 0x7C00, 0x8000 | 0x0400}}) {
    // Red (31 + 1) / 2 = 16, green and blue 0, top bit clear.
    EXPECT_EQ(blend::Half16(c.s, c.d, blend::k555), 0x4000u) << std::hex << c.s << " " << c.d;
    EXPECT_EQ(blend::Half16Pair(c.s << 16 | c.s, c.d << 16 | c.d, blend::k555), 0x40004000u);
  }
}

}  // namespace
