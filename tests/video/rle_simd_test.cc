// Run-length encoded blits at every level against the scalar level, byte for
// byte, through the public calls: per-pixel alpha encodings onto each
// destination they can be made for, colour-keyed encodings drawn with a
// per-surface alpha (blended, halved or copied), whole and clipped to a
// rectangle that cuts runs on both sides, over every width from 1 to 70 at
// odd starting bytes and pitches.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "tests/support/formats.h"
#include "tests/support/simd_diff.h"
#include "tests/video/alpha_runs.h"
#include "zan/error.h"
#include "zan/video.h"

namespace {

using simd_diff::Plane;
using test_formats::FormatDesc;

enum class Encoding { kPixelAlpha, kColourKey };

struct RleCase {
  const char* name;
  FormatDesc src, dst;
  Encoding encoding;
  Uint32 key;    // the colour key of kColourKey sources
  Uint8 alpha;   // their per-surface alpha; 255 draws without ZAN_SRCALPHA
  bool clipped;  // a source rectangle inside the surface
  friend void PrintTo(const RleCase& c, std::ostream* os) { *os << c.name; }
};

constexpr FormatDesc kArgb = test_formats::kArgb8888;
constexpr FormatDesc kXrgb = test_formats::kXrgb8888;
constexpr FormatDesc k565 = test_formats::kRgb565;
constexpr FormatDesc k555 = test_formats::kRgb555;
constexpr Encoding kPixel = Encoding::kPixelAlpha;
constexpr Encoding kKey = Encoding::kColourKey;

const RleCase kCases[] = {
    {"argb_onto_xrgb", kArgb, kXrgb, kPixel, 0, 255, false},
    {"argb_onto_xrgb_clipped", kArgb, kXrgb, kPixel, 0, 255, true},
    {"abgr_onto_xbgr", test_formats::kAbgr8888, test_formats::kXbgr8888, kPixel, 0, 255, false},
    {"argb_onto_565", kArgb, k565, kPixel, 0, 255, false},
    {"argb_onto_565_clipped", kArgb, k565, kPixel, 0, 255, true},
    {"argb_onto_bgr565", kArgb, test_formats::kBgr565, kPixel, 0, 255, false},
    {"argb_onto_555", kArgb, k555, kPixel, 0, 255, false},
    {"argb_onto_555_clipped", kArgb, k555, kPixel, 0, 255, true},
    {"key_xrgb_copied", kXrgb, kXrgb, kKey, 0x00FF00FF, 255, false},
    {"key_xrgb_alpha_100", kXrgb, kXrgb, kKey, 0x00FF00FF, 100, false},
    {"key_xrgb_alpha_100_clipped", kXrgb, kXrgb, kKey, 0x00FF00FF, 100, true},
    {"key_xrgb_alpha_128", kXrgb, kXrgb, kKey, 0x00FF00FF, 128, false},
    {"key_xrgb_alpha_128_clipped", kXrgb, kXrgb, kKey, 0x00FF00FF, 128, true},
    {"key_565_alpha_100", k565, k565, kKey, 0xF81F, 100, false},
    {"key_565_alpha_100_clipped", k565, k565, kKey, 0xF81F, 100, true},
    {"key_565_alpha_128", k565, k565, kKey, 0xF81F, 128, false},
    {"key_565_alpha_128_clipped", k565, k565, kKey, 0xF81F, 128, true},
    {"key_555_alpha_200", k555, k555, kKey, 0x7C1F, 200, false},
    {"key_555_alpha_128_clipped", k555, k555, kKey, 0x7C1F, 128, true},
    {"key_rgb24_alpha_100", test_formats::kRgb24, test_formats::kRgb24, kKey, 0xFF00FF, 100, false},
};

int BytesOf(const FormatDesc& f) { return (f.bpp + 7) / 8; }

// Encodes the source for the destination and blits it: the whole surface, or
// a rectangle one column and one line in and short of the right edge.
void EncodedBlit(const RleCase& c, Plane& src_plane, Plane& dst_plane) {
  simd_diff::Surface src = simd_diff::SurfaceOver(src_plane, c.src);
  simd_diff::Surface dst = simd_diff::SurfaceOver(dst_plane, c.dst);
  ASSERT_TRUE(src && dst) << ZAN_GetError();
  if (c.encoding == Encoding::kPixelAlpha) {
    ASSERT_EQ(ZAN_SetAlpha(src.get(), ZAN_SRCALPHA | ZAN_RLEACCEL, 255), 0) << ZAN_GetError();
  } else {
    ASSERT_EQ(ZAN_SetColorKey(src.get(), ZAN_SRCCOLORKEY | ZAN_RLEACCEL, c.key), 0) << ZAN_GetError();
    if (c.alpha != 255) {
      ASSERT_EQ(ZAN_SetAlpha(src.get(), ZAN_SRCALPHA | ZAN_RLEACCEL, c.alpha), 0) << ZAN_GetError();
    }
  }
  const int w = src_plane.width(), h = src_plane.height();
  ZAN_Rect rect{static_cast<Sint16>(std::min(1, w - 1)), static_cast<Sint16>(std::min(1, h - 1)),
                static_cast<Uint16>(std::max(1, w - 3)), static_cast<Uint16>(std::max(1, h - 1))};
  ASSERT_EQ(ZAN_UpperBlit(src.get(), c.clipped ? &rect : nullptr, dst.get(), nullptr), 0) << ZAN_GetError();
  // The blit drew from the encoding, not from the pixels.
  EXPECT_NE(src->flags & ZAN_RLEACCEL, 0u);
}

simd_diff::Fillers FillersOf(const RleCase& c) {
  simd_diff::Fillers fillers;
  fillers.src = c.encoding == Encoding::kPixelAlpha ? simd_diff::Filler(alpha_runs::AlphaRuns)
                                                    : alpha_runs::KeyRuns(c.key);
  return fillers;
}

class RleLevels : public ::testing::TestWithParam<RleCase> {};

TEST_P(RleLevels, MatchScalar) {
  const RleCase& c = GetParam();
  const simd_diff::Fillers fillers = FillersOf(c);
  simd_diff::ExpectSameAtEveryLevel(
      BytesOf(c.src), BytesOf(c.dst), [&c](Plane& src, Plane& dst) { EncodedBlit(c, src, dst); }, fillers);
}

// Wide surfaces: runs longer than several vectors, and translucent runs cut
// by the clip at any length.
TEST_P(RleLevels, MatchScalarOnWideSurfaces) {
  const RleCase& c = GetParam();
  const simd_diff::Fillers fillers = FillersOf(c);
  for (int width : {300, 641}) {
    const simd_diff::Geometry g{width, 9, 4, 6, 0, 2};
    if (!simd_diff::SameAtEveryLevel(
            BytesOf(c.src), BytesOf(c.dst), g, [&c](Plane& src, Plane& dst) { EncodedBlit(c, src, dst); },
            900u + width, fillers)) {
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Encodings, RleLevels, ::testing::ValuesIn(kCases), test_formats::kCaseName);

}  // namespace
