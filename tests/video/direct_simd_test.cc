// The wide direct-colour kernels against the per-pixel converters, byte for
// byte at every level this machine offers: the common layout pairs plain and
// colour-keyed through the public blit, with keys, their near misses and keyed
// colours under set alpha bits among the pixels; per-surface alpha values
// through the row blitters; overlapping blits; and a few hand-worked pixels.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/formats.h"
#include "tests/support/simd_diff.h"
#include "video/blit_direct.h"
#include "video/direct_simd.h"
#include "video/simd.h"
#include "zan/error.h"
#include "zan/video.h"

namespace {

using simd_diff::Plane;
using test_formats::FormatDesc;

int BytesOf(const FormatDesc& f) { return (f.bpp + 7) / 8; }

// Red and blue full, green 0, alpha 0: a key whose alpha bits are clear.
Uint32 KeyOf(const FormatDesc& f) {
  test_formats::Format format = test_formats::Make(f);
  return ZAN_MapRGBA(format.get(), 0xFF, 0x00, 0xFF, 0x00);
}

// The key, each colour field of it one step up and down (wrapping within the
// field), and the key under alpha bits: all of them, the top one only, one
// below the top.
std::vector<Uint32> KeyAndNearMisses(const FormatDesc& f) {
  const Uint32 key = KeyOf(f);
  std::vector<Uint32> values = {key};
  for (Uint32 mask : {f.r_mask, f.g_mask, f.b_mask}) {
    const Uint32 step = mask & (~mask + 1);  // lowest bit of the field
    values.push_back((key & ~mask) | (((key & mask) + step) & mask));
    values.push_back((key & ~mask) | (((key & mask) - step) & mask));
  }
  if (f.a_mask != 0) {
    const Uint32 a_top = Uint32{1} << (31 - __builtin_clz(f.a_mask));
    values.push_back(key | f.a_mask);
    values.push_back(key | a_top);
    values.push_back(key | (f.a_mask & ~a_top));
  }
  // 0 and all ones stress the moves' edges.
  values.push_back(0);
  values.push_back(0xFFFFFFFF);
  return values;
}

struct PairCase {
  const char* name;
  FormatDesc src, dst;
  friend void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }
};

// The pairs the wide kernels are for, and a few beside them.
const PairCase kPairs[] = {
    {"xrgb_to_565", test_formats::kXrgb8888, test_formats::kRgb565},
    {"argb_to_565", test_formats::kArgb8888, test_formats::kRgb565},
    {"xbgr_to_565", test_formats::kXbgr8888, test_formats::kRgb565},
    {"rgba_to_565", test_formats::kRgba8888, test_formats::kRgb565},
    {"xrgb_to_555", test_formats::kXrgb8888, test_formats::kRgb555},
    {"abgr_to_bgr555", test_formats::kAbgr8888, test_formats::kBgr555},
    {"argb_to_1555", test_formats::kArgb8888, test_formats::kArgb1555},
    {"xrgb_to_1555", test_formats::kXrgb8888, test_formats::kArgb1555},
    {"565_to_xrgb", test_formats::kRgb565, test_formats::kXrgb8888},
    {"565_to_argb", test_formats::kRgb565, test_formats::kArgb8888},
    {"565_to_abgr", test_formats::kRgb565, test_formats::kAbgr8888},
    {"565_to_rgba", test_formats::kRgb565, test_formats::kRgba8888},
    {"565_to_bgra", test_formats::kRgb565, test_formats::kBgra8888},
    {"555_to_argb", test_formats::kRgb555, test_formats::kArgb8888},
    {"bgr565_to_xrgb", test_formats::kBgr565, test_formats::kXrgb8888},
    {"1555_to_argb", test_formats::kArgb1555, test_formats::kArgb8888},
    {"4444_to_rgba", test_formats::kArgb4444, test_formats::kRgba8888},
    {"565_to_555", test_formats::kRgb565, test_formats::kRgb555},
    {"xrgb_to_xrgb", test_formats::kXrgb8888, test_formats::kXrgb8888},
    {"xrgb_to_xbgr", test_formats::kXrgb8888, test_formats::kXbgr8888},
    {"xrgb_to_argb", test_formats::kXrgb8888, test_formats::kArgb8888},
    {"argb_to_xrgb", test_formats::kArgb8888, test_formats::kXrgb8888},
    {"argb_to_abgr", test_formats::kArgb8888, test_formats::kAbgr8888},
    {"argb_to_rgba", test_formats::kArgb8888, test_formats::kRgba8888},
    {"bgra_to_argb", test_formats::kBgra8888, test_formats::kArgb8888},
    {"rgbx_to_xbgr", test_formats::kRgbx8888, test_formats::kXbgr8888},
    {"rgb24_to_xrgb", test_formats::kRgb24, test_formats::kXrgb8888},
    {"bgr24_to_argb", test_formats::kBgr24, test_formats::kArgb8888},
    {"xrgb_to_rgb24", test_formats::kXrgb8888, test_formats::kRgb24},
    {"argb_to_bgr24", test_formats::kArgb8888, test_formats::kBgr24},
    {"rgb24_to_bgr24", test_formats::kRgb24, test_formats::kBgr24},
    {"rgb24_to_565", test_formats::kRgb24, test_formats::kRgb565},
    {"565_to_rgb24", test_formats::kRgb565, test_formats::kRgb24},
};

// Blits the whole source onto the whole destination, keyed or not.
void Blit(Plane& src, Plane& dst, const PairCase& c, bool keyed) {
  simd_diff::Surface s = simd_diff::SurfaceOver(src, c.src);
  simd_diff::Surface d = simd_diff::SurfaceOver(dst, c.dst);
  ASSERT_NE(s, nullptr) << ZAN_GetError();
  ASSERT_NE(d, nullptr) << ZAN_GetError();
  // A source with an alpha channel blends unless told not to; copied, its
  // alpha goes into the destination's.
  ASSERT_EQ(ZAN_SetAlpha(s.get(), 0, 255), 0) << ZAN_GetError();
  if (keyed) {
    ASSERT_EQ(ZAN_SetColorKey(s.get(), ZAN_SRCCOLORKEY, KeyOf(c.src)), 0) << ZAN_GetError();
  }
  ASSERT_EQ(ZAN_UpperBlit(s.get(), nullptr, d.get(), nullptr), 0) << ZAN_GetError();
}

simd_diff::Fillers KeyedPixels(const FormatDesc& f) {
  return {simd_diff::RandomPixelsWith(KeyAndNearMisses(f))};
}

class DirectLevels : public ::testing::TestWithParam<PairCase> {};

TEST_P(DirectLevels, PlainBlitMatchesScalar) {
  const PairCase& c = GetParam();
  simd_diff::ExpectSameAtEveryLevel(
      BytesOf(c.src), BytesOf(c.dst), [&](Plane& src, Plane& dst) { Blit(src, dst, c, false); },
      KeyedPixels(c.src));
}

TEST_P(DirectLevels, KeyedBlitMatchesScalar) {
  const PairCase& c = GetParam();
  simd_diff::ExpectSameAtEveryLevel(
      BytesOf(c.src), BytesOf(c.dst), [&](Plane& src, Plane& dst) { Blit(src, dst, c, true); },
      KeyedPixels(c.src));
}

// Long rows, contiguous rows and a wide odd pitch, where the unrolled steps
// of the kernels run many times before the tail.
TEST_P(DirectLevels, LongRowsMatchScalar) {
  const PairCase& c = GetParam();
  for (bool keyed : {false, true}) {
    for (const simd_diff::Geometry& g :
         {simd_diff::Geometry{640, 3, 0, 0, 0, 0}, simd_diff::Geometry{333, 4, 3, 1, 7, 0},
          simd_diff::Geometry{517, 2, 1, 5, 0, 9}}) {
      SCOPED_TRACE(keyed ? "keyed" : "plain");
      simd_diff::SameAtEveryLevel(
          BytesOf(c.src), BytesOf(c.dst), g, [&](Plane& src, Plane& dst) { Blit(src, dst, c, keyed); },
          static_cast<std::uint32_t>(g.width), KeyedPixels(c.src));
    }
  }
}

// Every pair above is one the wide kernels take, plain and keyed: a plan
// that failed to form would leave them all to the per-pixel loops unseen.
TEST_P(DirectLevels, CommonLayoutsFormAPlan) {
  const PairCase& c = GetParam();
  test_formats::Format src = test_formats::Make(c.src), dst = test_formats::Make(c.dst);
  direct_simd::Plan plan;
  for (direct_simd::Alpha alpha : {direct_simd::Alpha::kSurface, direct_simd::Alpha::kCopy}) {
    for (direct_simd::Key key :
         {direct_simd::Key::kNone, direct_simd::Key::kWhole, direct_simd::Key::kMasked}) {
      EXPECT_TRUE(direct_simd::MakePlan(*src, *dst, alpha, key, &plan))
          << "alpha " << static_cast<int>(alpha) << ", key " << static_cast<int>(key);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, DirectLevels, ::testing::ValuesIn(kPairs), test_formats::kCaseName);

// The 5-6-5 and 1-5-5-5 keyed copies between identical formats, whose keys
// are compared outside the alpha bit.
TEST(DirectKeyedCopy, SixteenBitKeyedCopiesMatchScalar) {
  for (const PairCase& c : {PairCase{"565", test_formats::kRgb565, test_formats::kRgb565},
                            PairCase{"1555", test_formats::kArgb1555, test_formats::kArgb1555},
                            PairCase{"4444", test_formats::kArgb4444, test_formats::kArgb4444}}) {
    SCOPED_TRACE(c.name);
    simd_diff::ExpectSameAtEveryLevel(
        2, 2, [&](Plane& src, Plane& dst) { Blit(src, dst, c, true); }, KeyedPixels(c.src));
  }
}

// Per-surface alpha values other than 255 reach the converters only through
// their own callers; the row blitters take them here, with a key whose alpha
// bits are set and one whose are not.
struct RowCase {
  const char* name;
  BlitLoop blit;
  FormatDesc src, dst;
};

const RowCase kRowCases[] = {
    {"convert_565_to_argb", BlitDirectToDirect, test_formats::kRgb565, test_formats::kArgb8888},
    {"convert_xrgb_to_rgba", BlitDirectToDirect, test_formats::kXrgb8888, test_formats::kRgba8888},
    {"convert_xrgb_to_1555", BlitDirectToDirect, test_formats::kXrgb8888, test_formats::kArgb1555},
    {"convert_rgb24_to_argb", BlitDirectToDirect, test_formats::kRgb24, test_formats::kArgb8888},
    {"key_xrgb_to_argb", BlitDirectToDirectKey, test_formats::kXrgb8888, test_formats::kArgb8888},
    {"key_argb_to_argb", BlitDirectToDirectKey, test_formats::kArgb8888, test_formats::kArgb8888},
    {"key_565_to_4444", BlitDirectToDirectKey, test_formats::kRgb565, test_formats::kArgb4444},
    {"copy_alpha_4444_to_argb", BlitDirectToDirectCopyAlpha, test_formats::kArgb4444,
     test_formats::kArgb8888},
    {"copy_alpha_argb_to_1555", BlitDirectToDirectCopyAlpha, test_formats::kArgb8888,
     test_formats::kArgb1555},
    {"key_copy_alpha_argb_to_abgr", BlitDirectToDirectKeyCopyAlpha, test_formats::kArgb8888,
     test_formats::kAbgr8888},
    {"key_copy_alpha_bgra_to_rgb24", BlitDirectToDirectKeyCopyAlpha, test_formats::kBgra8888,
     test_formats::kRgb24},
};

TEST(DirectRowBlitters, SurfaceAlphaAndKeysMatchScalar) {
  for (const RowCase& c : kRowCases) {
    for (Uint8 alpha : {Uint8{0}, Uint8{100}, Uint8{255}}) {
      for (Uint32 key : {KeyOf(c.src), KeyOf(c.src) | c.src.a_mask}) {
        SCOPED_TRACE(std::string(c.name) + " alpha " + std::to_string(alpha) + " key " + std::to_string(key));
        test_formats::Format src = test_formats::Make(test_formats::With(c.src, alpha, key));
        test_formats::Format dst = test_formats::Make(c.dst);
        simd_diff::ExpectSameAtEveryLevel(
            BytesOf(c.src), BytesOf(c.dst),
            [&](Plane& s, Plane& d) {
              BlitInfo info = test_formats::RectInfo(s.pixels(), d.pixels(), s.width(), s.height(), s.gap(),
                                                     d.gap(), src.get(), dst.get());
              c.blit(&info);
            },
            KeyedPixels(c.src), simd_diff::Alignment::kAnyByte, 1);
      }
    }
  }
}

// A surface blitted onto itself, or two surfaces over the same bytes: the
// per-pixel loops read pixels that earlier ones of the same blit wrote, and
// the kernels must give that result too.
TEST(DirectOverlap, KeyedBlitOntoItselfMatchesScalar) {
  for (int shift : {1, 3, 8, 17}) {
    SCOPED_TRACE(shift);
    const simd_diff::Geometry g{90, 6, 0, 0, 0, 0};
    simd_diff::SameAtEveryLevel(
        4, 4, g,
        [&](Plane& src, Plane&) {
          simd_diff::Surface s = simd_diff::SurfaceOver(src, test_formats::kXrgb8888);
          ASSERT_EQ(ZAN_SetColorKey(s.get(), ZAN_SRCCOLORKEY, KeyOf(test_formats::kXrgb8888)), 0);
          ZAN_Rect from = {0, 0, 70, 5}, to = {static_cast<Sint16>(shift), 0, 70, 5};
          ASSERT_EQ(ZAN_UpperBlit(s.get(), &from, s.get(), &to), 0) << ZAN_GetError();
        },
        static_cast<std::uint32_t>(shift), KeyedPixels(test_formats::kXrgb8888));
  }
}

TEST(DirectOverlap, ConversionBetweenSurfacesOverTheSameBytesMatchesScalar) {
  const simd_diff::Geometry g{64, 4, 0, 0, 0, 0};
  simd_diff::SameAtEveryLevel(
      4, 4, g,
      [&](Plane& src, Plane&) {
        simd_diff::Surface s = simd_diff::SurfaceOver(src, test_formats::kXrgb8888);
        simd_diff::Surface d = simd_diff::SurfaceOver(src, test_formats::kXbgr8888);
        ZAN_Rect from = {0, 0, 60, 4}, to = {2, 0, 60, 4};
        ASSERT_EQ(ZAN_UpperBlit(s.get(), &from, d.get(), &to), 0) << ZAN_GetError();
      },
      7);
}

// Hand-worked pixels, so that agreeing levels are also right ones: widening
// only shifts (5-bit 31 becomes 248), the alpha written is the surface's 255
// where the destination keeps alpha, 3-byte pixels are little-endian.
struct KnownPixel {
  const char* name;
  FormatDesc src, dst;
  Uint32 in, out;
};

const KnownPixel kKnown[] = {
    {"565_red_to_argb", test_formats::kRgb565, test_formats::kArgb8888, 0xF800, 0xFFF80000},
    {"565_white_to_xrgb", test_formats::kRgb565, test_formats::kXrgb8888, 0xFFFF, 0x00F8FCF8},
    {"xrgb_to_565", test_formats::kXrgb8888, test_formats::kRgb565, 0x00FF8040, 0xFC08},
    {"xrgb_to_555", test_formats::kXrgb8888, test_formats::kRgb555, 0x00FF8040, 0x7E08},
    {"argb_to_abgr", test_formats::kArgb8888, test_formats::kAbgr8888, 0x80112233, 0x80332211},
    {"xrgb_to_rgb24", test_formats::kXrgb8888, test_formats::kRgb24, 0xAA112233, 0x112233},
    {"bgr24_to_argb", test_formats::kBgr24, test_formats::kArgb8888, 0x112233, 0xFF332211},
};

TEST(DirectKnownPixels, EveryLevelGivesTheWorkedValue) {
  simd_diff::LevelGuard guard;
  for (const KnownPixel& k : kKnown) {
    for (simd::Level level : simd_diff::Levels()) {
      simd::SetLevelForTesting(level);
      SCOPED_TRACE(std::string(k.name) + " at " + simd::LevelName(level));
      // 40 equal pixels: the vector body and the tail both see the value.
      Plane src(BytesOf(k.src), 40, 1, 0, 0), dst(BytesOf(k.dst), 40, 1, 0, 0);
      for (int x = 0; x < 40; ++x) test_formats::Write(src.row(0) + x * src.bpp(), src.bpp(), k.in);
      simd_diff::Surface s = simd_diff::SurfaceOver(src, k.src), d = simd_diff::SurfaceOver(dst, k.dst);
      ASSERT_EQ(ZAN_SetAlpha(s.get(), 0, 255), 0) << ZAN_GetError();
      ASSERT_EQ(ZAN_UpperBlit(s.get(), nullptr, d.get(), nullptr), 0) << ZAN_GetError();
      for (int x = 0; x < 40; ++x) {
        ASSERT_EQ(test_formats::Read(dst.row(0) + x * dst.bpp(), dst.bpp()), k.out) << "pixel " << x;
      }
    }
  }
}

// Layouts the move plan does not describe stay with the per-pixel loops: a
// field with a gap, a field wider than 8 bits, and a 3-byte destination whose
// channels share a byte.
TEST(DirectPlan, IrregularFormatsAreLeftToTheLoops) {
  direct_simd::Plan plan;
  const test_formats::Format xrgb = test_formats::Make(test_formats::kXrgb8888);
  const test_formats::Format gap = test_formats::Make({32, 0x00F0F000, 0x00000F00, 0x000000FF, 0});
  const test_formats::Format wide = test_formats::Make({32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0});
  EXPECT_FALSE(
      direct_simd::MakePlan(*gap, *xrgb, direct_simd::Alpha::kSurface, direct_simd::Key::kNone, &plan));
  EXPECT_FALSE(
      direct_simd::MakePlan(*wide, *xrgb, direct_simd::Alpha::kSurface, direct_simd::Key::kNone, &plan));
  test_formats::Format shared = test_formats::Make(test_formats::kRgb24);
  shared->g_shift = shared->r_shift;
  EXPECT_FALSE(
      direct_simd::MakePlan(*xrgb, *shared, direct_simd::Alpha::kSurface, direct_simd::Key::kNone, &plan));
}

// The same irregular formats through the blit: every level runs the loops and
// agrees with the scalar level.
TEST(DirectPlan, IrregularFormatsMatchScalar) {
  const FormatDesc gap{32, 0x00F0F000, 0x00000F00, 0x000000FF, 0};
  const FormatDesc wide{32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0};
  for (const PairCase& c :
       {PairCase{"gap", gap, test_formats::kRgb565}, PairCase{"wide", wide, test_formats::kXrgb8888}}) {
    SCOPED_TRACE(c.name);
    simd_diff::ExpectSameAtEveryLevel(
        4, BytesOf(c.dst), [&](Plane& src, Plane& dst) { Blit(src, dst, c, true); }, KeyedPixels(c.src),
        simd_diff::Alignment::kAnyByte, 1);
  }
}

}  // namespace
