// The wide fill kernels against the scalar fill, byte for byte: every depth,
// colours whose bytes are all equal (the memset road) and ones whose are not,
// whole surfaces and rectangles inside them, vector, fast string and
// streaming stores.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/formats.h"
#include "tests/support/simd_diff.h"
#include "video/fill.h"
#include "zan/error.h"
#include "zan/video.h"

namespace {

using simd_diff::Plane;
using test_formats::FormatDesc;

struct FillCase {
  const char* name;
  FormatDesc format;
  Uint32 color;
  friend void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }
};

const FillCase kCases[] = {
    {"index8", test_formats::kIndex8, 0x123456AB},
    {"index8_zero", test_formats::kIndex8, 0},
    {"rgb555", test_formats::kRgb555, 0x7ABC},
    {"rgb565", test_formats::kRgb565, 0xBEEF},
    {"rgb565_equal_bytes", test_formats::kRgb565, 0x4242},
    {"rgb565_high_bits_ignored", test_formats::kRgb565, 0xFFFF1234},
    {"rgb24", test_formats::kRgb24, 0x00C0FFEE},
    {"rgb24_equal_bytes", test_formats::kRgb24, 0x00777777},
    {"rgb24_high_byte_ignored", test_formats::kRgb24, 0xAA010203},
    {"xrgb8888", test_formats::kXrgb8888, 0x00336699},
    {"argb8888", test_formats::kArgb8888, 0x80FF0102},
    {"xrgb8888_equal_bytes", test_formats::kXrgb8888, 0x66666666},
    {"xrgb8888_zero", test_formats::kXrgb8888, 0},
};

int BytesOf(const FormatDesc& f) { return (f.bpp + 7) / 8; }

// The kinds of store a wide fill chooses between by size, each forced onto
// every rectangle (a threshold of 1 byte) or left to its default.
struct StoreKind {
  const char* name;
  FillThresholds thresholds;
};

const StoreKind kStoreKinds[] = {
    {"by size", {0, 0, 0}},
    {"fast string", {1, 1, 0}},
    {"streaming", {0, 0, 1}},
};

// Puts the thresholds back however a test ends.
struct Forcing {
  explicit Forcing(const FillThresholds& thresholds) { SetFillThresholdsForTesting(thresholds); }
  ~Forcing() { SetFillThresholdsForTesting({0, 0, 0}); }
};

// Fills the rectangle that rect_of gives for the plane (null: the whole
// surface) at every level, under each kind of store.
template <class RectOf>
void ExpectFillSameAtEveryLevel(const FillCase& c, RectOf rect_of) {
  for (const StoreKind& kind : kStoreKinds) {
    SCOPED_TRACE(kind.name);
    Forcing forcing(kind.thresholds);
    simd_diff::ExpectSameAtEveryLevel(0, BytesOf(c.format), [&](Plane&, Plane& dst) {
      simd_diff::Surface s = simd_diff::SurfaceOver(dst, c.format);
      ASSERT_NE(s, nullptr) << ZAN_GetError();
      ZAN_Rect rect;
      ASSERT_EQ(ZAN_FillRect(s.get(), rect_of(dst, &rect), c.color), 0) << ZAN_GetError();
    });
  }
}

class FillLevels : public ::testing::TestWithParam<FillCase> {};

TEST_P(FillLevels, WholeSurfaceMatchesScalar) {
  ExpectFillSameAtEveryLevel(GetParam(), [](const Plane&, ZAN_Rect*) -> ZAN_Rect* { return nullptr; });
}

// A rectangle that leaves a column on the left and, on wide surfaces, some on
// the right: the row starts and ends fall on every byte position and the
// bytes beside them must survive.
TEST_P(FillLevels, InnerRectMatchesScalar) {
  ExpectFillSameAtEveryLevel(GetParam(), [](const Plane& dst, ZAN_Rect* rect) {
    const int left = dst.width() > 1 ? 1 : 0, right = dst.width() > 3 ? dst.width() % 7 : 0;
    *rect = {static_cast<Sint16>(left), 0, static_cast<Uint16>(dst.width() - left - right),
             static_cast<Uint16>(dst.height())};
    return rect;
  });
}

INSTANTIATE_TEST_SUITE_P(Formats, FillLevels, ::testing::ValuesIn(kCases), test_formats::kCaseName);

// Rows long enough for the unrolled loops and for the fast string stores'
// default row length, and contiguous rows (pitch equal to the row's bytes,
// which the kernels may treat as one long row), at each level.
TEST(FillLevelsWide, LongAndContiguousRowsMatchScalar) {
  for (const StoreKind& kind : kStoreKinds) {
    Forcing forcing({kind.thresholds.fast_string, 0, kind.thresholds.streaming});
    for (const FillCase& c : kCases) {
      const int bpp = BytesOf(c.format);
      for (const simd_diff::Geometry& g :
           {simd_diff::Geometry{333, 4, 3, 1, 0, 0}, simd_diff::Geometry{640, 3, 0, 0, 0, 0},
            simd_diff::Geometry{517, 2, 0, 5, 0, 9}, simd_diff::Geometry{1111, 2, 0, 3, 0, 1}}) {
        SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
        simd_diff::SameAtEveryLevel(
            0, bpp, g,
            [&](Plane&, Plane& dst) {
              simd_diff::Surface s = simd_diff::SurfaceOver(dst, c.format);
              ASSERT_NE(s, nullptr) << ZAN_GetError();
              ASSERT_EQ(ZAN_FillRect(s.get(), nullptr, c.color), 0) << ZAN_GetError();
            },
            static_cast<std::uint32_t>(g.width));
      }
    }
  }
}

// The defaults come from the caches and never vanish; a forced threshold
// holds until it is put back.
TEST(FillThresholds, DefaultsToTheCacheSizes) {
  const FillThresholds defaults = FillThresholdsInUse();
  EXPECT_GT(defaults.fast_string, 0u);
  EXPECT_GT(defaults.fast_string_row, 0u);
  EXPECT_GE(defaults.streaming, defaults.fast_string);
  {
    Forcing forcing({0, 0, 12345});
    EXPECT_EQ(FillThresholdsInUse().streaming, 12345u);
    EXPECT_EQ(FillThresholdsInUse().fast_string, defaults.fast_string);
  }
  EXPECT_EQ(FillThresholdsInUse().streaming, defaults.streaming);
}

TEST(FillHostile, NullSurfaceIsRefused) {
  ZAN_Rect rect = {0, 0, 4, 4};
  EXPECT_EQ(ZAN_FillRect(nullptr, &rect, 1), -1);
  EXPECT_EQ(std::string(ZAN_GetError()), "ZAN_FillRect: passed a NULL surface");
}

}  // namespace
