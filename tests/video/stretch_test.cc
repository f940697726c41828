/*
 * Checks ZAN_SoftStretch, the nearest-pixel scaling copy: which source pixel lands where, which
 * depths and rectangles are refused, and what empty or very tall surfaces do. Sources are mostly
 * filled with bytes that depend on the pixel's position, so a wrong row or column shows when
 * pixels are compared. The fixtures share a leak check: StretchTest notes the global surface count
 * before a test and compares it afterwards, so a test must free what it creates before its body
 * ends. A failed ASSERT returns early and may therefore report a leak as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/init.h"
#include "tests/support/surfaces.h"
#include "zan/error.h"
#include "zan/video.h"

namespace {

using zan_test::Create;
using zan_test::Error;
using zan_test::Row;

// The lambda is generic so that both case structs can use it. gtest accepts only letters, digits
// and underscores in these names and needs them unique within a suite.
constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.name); };

class StretchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    allocated_at_start_ = surfaces_allocated;
    // A message left by an earlier test must not be mistaken for one set by the call under test.
    ZAN_ClearError();
  }
  void TearDown() override { EXPECT_EQ(surfaces_allocated, allocated_at_start_); }
  Sint32 allocated_at_start_ = 0;
};

// The bytes of pixel x of row y.
std::vector<Uint8> PixelAt(ZAN_Surface* s, int x, int y) {
  // The offset counts whole bytes per pixel, so this helper is of no use for depths of 1 or 4
  // bits.
  const int b = s->format->bytes_per_pixel;
  const Uint8* p = Row(s, y) + x * b;
  return {p, p + b};
}

// Source pixel (x, y) gets bytes that name it: 16x + y + 1, then 0xA0 + byte number.
void Number(ZAN_Surface* s) {
  const int b = s->format->bytes_per_pixel;
  for (int y = 0; y < s->height; ++y) {
    for (int x = 0; x < s->width; ++x) {
      Uint8* p = Row(s, y) + x * b;
      // Pixel (2, 1) gets 32 + 1 + 1 = 34. Values stay distinct for up to 16 rows and 15 columns,
      // and the + 1 keeps pixel (0, 0) from looking like zeroed memory.
      p[0] = static_cast<Uint8>(16 * x + y + 1);
      for (int i = 1; i < b; ++i) p[i] = static_cast<Uint8>(0xA0 + i);
    }
  }
}

struct ScaleCase {
  const char* name;
  int src_w, src_h, dst_w, dst_h;
  // The test indexes these by destination coordinate, so they need dst_w and dst_h entries.
  std::vector<int> columns, rows;  // the source column of each destination column, likewise rows
  friend void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
};

class ScaleTest : public StretchTest, public ::testing::WithParamInterface<ScaleCase> {};

// Worked by hand in 16.16 steps: 3 to 5 steps by 39321, so the positions
// reach a new source pixel at destination 0, 2 and 4; 5 to 3 steps by 109226
// and skips pixels 2 and 4.
TEST_P(ScaleTest, EveryDepthSamplesTheNearestPixels) {
  const ScaleCase& c = GetParam();
  for (int depth : {8, 16, 24, 32}) {
    // Adds the depth to each failure message, since one case runs all four depths.
    SCOPED_TRACE(::testing::Message() << depth << " bits");
    ZAN_Surface* src = Create(c.src_w, c.src_h, depth);
    ZAN_Surface* dst = Create(c.dst_w, c.dst_h, depth);
    ASSERT_TRUE(src && dst);
    Number(src);
    ASSERT_EQ(ZAN_SoftStretch(src, nullptr, dst, nullptr), 0) << Error();
    for (int y = 0; y < c.dst_h; ++y) {
      for (int x = 0; x < c.dst_w; ++x) {
        EXPECT_EQ(PixelAt(dst, x, y), PixelAt(src, c.columns[x], c.rows[y])) << x << ", " << y;
      }
    }
    ZAN_FreeSurface(src);
    ZAN_FreeSurface(dst);
  }
}

// Positions are cut down to a whole pixel, not rounded: in the 3 to 5 case destination column 3
// lies at 3 × 39321 = 117963, which is 1.8 source pixels, and takes column 1.
INSTANTIATE_TEST_SUITE_P(
    Ratios, ScaleTest,
    ::testing::Values(ScaleCase{"two_to_four", 2, 2, 4, 4, {0, 0, 1, 1}, {0, 0, 1, 1}},
                      ScaleCase{"four_to_two", 4, 4, 2, 2, {0, 2}, {0, 2}},
                      ScaleCase{"three_to_five_by_five_to_three", 3, 5, 5, 3, {0, 0, 1, 1, 2}, {0, 1, 3}},
                      ScaleCase{"same_size", 3, 2, 3, 2, {0, 1, 2}, {0, 1}},
                      ScaleCase{"one_pixel_to_a_row", 1, 1, 5, 1, {0, 0, 0, 0, 0}, {0}}),
    kCaseName);

TEST_F(StretchTest, RectanglesPlaceTheCopyAndNothingOutsideChanges) {
  ZAN_Surface* src = Create(6, 4, 24);
  ZAN_Surface* dst = Create(7, 5, 24);
  ASSERT_TRUE(src && dst);
  Number(src);
  // The largest first byte Number writes here is 16 × 5 + 3 + 1 = 84, below 0x5A (90), so a copied
  // pixel cannot pass for an untouched one.
  std::memset(dst->pixels, 0x5A, dst->pitch * 5);
  const ZAN_Rect from{2, 1, 2, 2};
  const ZAN_Rect to{3, 1, 4, 3};
  ASSERT_EQ(ZAN_SoftStretch(src, &from, dst, &to), 0) << Error();
  // Rows: 2 to 3 steps by 43690, reaching source rows 1, 1, 2; columns 2, 2, 3, 3.
  const int rows[3] = {1, 1, 2};
  const int cols[4] = {2, 2, 3, 3};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      // No upper bound on x is needed: the rectangle ends at 3 + 4 = 7, the surface's width.
      const bool inside = x >= 3 && y >= 1 && y < 4;
      // Destination pixel (5, 3) is column 2 and row 2 of the rectangle, so it must equal source
      // pixel (3, 2).
      const std::vector<Uint8> want =
          inside ? PixelAt(src, cols[x - 3], rows[y - 1]) : std::vector<Uint8>(3, 0x5A);
      EXPECT_EQ(PixelAt(dst, x, y), want) << x << ", " << y;
    }
  }
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

// Only the depth has to match. A copy that converted colours would turn the red 0xF800 into
// 0x7C00, with or without the alpha bit; the stretch must leave 0xF800.
TEST_F(StretchTest, DifferentMasksOfOneDepthCopyRawValues) {
  ZAN_Surface* src = Create(2, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
  ZAN_Surface* dst = Create(4, 1, 16, 0x7C00, 0x03E0, 0x001F, 0x8000);
  ASSERT_TRUE(src && dst);
  zan_test::SetPixel16(src, 0, 0, 0xF800);
  zan_test::SetPixel16(src, 1, 0, 0x07E0);
  ASSERT_EQ(ZAN_SoftStretch(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(zan_test::Pixel16(dst, 0, 0), 0xF800);
  EXPECT_EQ(zan_test::Pixel16(dst, 1, 0), 0xF800);
  EXPECT_EQ(zan_test::Pixel16(dst, 2, 0), 0x07E0);
  EXPECT_EQ(zan_test::Pixel16(dst, 3, 0), 0x07E0);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

struct RefusalCase {
  const char* name;
  int src_depth, dst_depth;
  // Because width 0 stands for a null pointer here, rectangles that really are empty have a test
  // of their own below.
  ZAN_Rect src_rect, dst_rect;  // w 0: no rectangle
  const char* message;          // null: accepted
  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }
};

class RefusalTest : public StretchTest, public ::testing::WithParamInterface<RefusalCase> {};

// Both surfaces are 40 × 20; a refused call leaves the destination as it was.
TEST_P(RefusalTest, ChecksDepthsAndRectangles) {
  const RefusalCase& c = GetParam();
  ZAN_Surface* src = Create(40, 20, c.src_depth);
  ZAN_Surface* dst = Create(40, 20, c.dst_depth);
  ASSERT_TRUE(src && dst);
  std::memset(src->pixels, 0x33, src->pitch * 20);
  const ZAN_Rect* from = c.src_rect.w != 0 ? &c.src_rect : nullptr;
  const ZAN_Rect* to = c.dst_rect.w != 0 ? &c.dst_rect : nullptr;
  const int result = ZAN_SoftStretch(src, from, dst, to);
  if (c.message == nullptr) {
    EXPECT_EQ(result, 0) << Error();
    // Samples the first byte at the destination's top left corner; for {39, 19, 1, 1} at 16 bits
    // that is byte 78 of row 19.
    EXPECT_EQ(Row(dst, to ? to->y : 0)[0 + (to ? to->x : 0) * dst->format->bytes_per_pixel], 0x33);
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(Error(), c.message);
    const std::vector<Uint8> zeros(dst->pitch * 20, 0);
    EXPECT_EQ(std::memcmp(dst->pixels, zeros.data(), zeros.size()), 0);
  }
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

// Pairs on either side of a limit pin it exactly: 10 + 30 = 40 reaches the right edge and passes,
// 10 + 31 = 41 does not. Depths 15 and 16 both take two bytes per pixel, so that case shows that
// bits are compared, not bytes.
INSTANTIATE_TEST_SUITE_P(
    Checks, RefusalTest,
    ::testing::Values(
        RefusalCase{"depths_16_and_32", 16, 32, {}, {}, "Only works with same format surfaces"},
        RefusalCase{"depths_15_and_16", 15, 16, {}, {}, "Only works with same format surfaces"},
        RefusalCase{"source_up_to_the_right_edge", 8, 8, {10, 0, 30, 5}, {}, nullptr},
        RefusalCase{"source_past_the_right_edge", 8, 8, {10, 0, 31, 5}, {}, "Invalid source blit rectangle"},
        RefusalCase{"source_past_the_bottom", 8, 8, {0, 15, 4, 6}, {}, "Invalid source blit rectangle"},
        RefusalCase{"source_left_of_the_surface", 32, 32, {-1, 0, 4, 4}, {}, "Invalid source blit rectangle"},
        RefusalCase{"source_above_the_surface", 32, 32, {0, -1, 4, 4}, {}, "Invalid source blit rectangle"},
        RefusalCase{"destination_inside", 16, 16, {}, {39, 19, 1, 1}, nullptr},
        RefusalCase{"destination_past_the_right_edge",
                    16,
                    16,
                    {},
                    {39, 0, 2, 1},
                    "Invalid destination blit rectangle"},
        RefusalCase{"destination_left_of_the_surface",
                    16,
                    16,
                    {},
                    {-3, 0, 2, 1},
                    "Invalid destination blit rectangle"},
        // The source is checked first.
        RefusalCase{"both_outside", 24, 24, {0, 0, 41, 1}, {0, 0, 41, 1}, "Invalid source blit rectangle"},
        // Several pixels to a byte cannot be copied as bytes.
        RefusalCase{"bitmaps", 1, 1, {}, {}, "Stretching 1-bpp and 4-bpp surfaces is not supported"},
        RefusalCase{"nibbles", 4, 4, {}, {}, "Stretching 1-bpp and 4-bpp surfaces is not supported"}),
    kCaseName);

TEST_F(StretchTest, EmptyRectanglesCopyNothing) {
  ZAN_Surface* src = Create(4, 4, 32);
  ZAN_Surface* dst = Create(4, 4, 32);
  ZAN_Surface* none = Create(0, 0, 32);
  ASSERT_TRUE(src && dst && none);
  std::memset(src->pixels, 0x33, src->pitch * 4);
  const std::vector<Uint8> zeros(dst->pitch * 4, 0);

  // A destination of width or height 0, given or the whole of an empty surface.
  const ZAN_Rect no_width{1, 1, 0, 3};
  const ZAN_Rect no_height{1, 1, 3, 0};
  EXPECT_EQ(ZAN_SoftStretch(src, nullptr, dst, &no_width), 0);
  EXPECT_EQ(ZAN_SoftStretch(src, nullptr, dst, &no_height), 0);
  // An empty surface has null pixels, so the call has to return before it touches a row.
  EXPECT_EQ(ZAN_SoftStretch(src, nullptr, none, nullptr), 0);
  // An empty source, one whose only row would be the one past the surface.
  const ZAN_Rect below{0, 4, 4, 0};
  const ZAN_Rect right{4, 0, 0, 4};
  EXPECT_EQ(ZAN_SoftStretch(src, &below, dst, nullptr), 0);
  EXPECT_EQ(ZAN_SoftStretch(src, &right, dst, nullptr), 0);
  EXPECT_EQ(ZAN_SoftStretch(none, nullptr, dst, nullptr), 0);
  // One comparison serves all the calls above, as none of them may write to dst.
  EXPECT_EQ(std::memcmp(dst->pixels, zeros.data(), zeros.size()), 0);

  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
  ZAN_FreeSurface(none);
}

// 40000 rows × 65536 do not fit 32 bits; rows 0 and 20000 are the nearest two.
TEST_F(StretchTest, TallSourcesStepWithoutOverflow) {
  // 40000 × 65536 = 2621440000 is above 2147483647, the largest signed 32-bit value. The quotient,
  // 20000 × 65536 per destination row, fits again, so only the intermediate product needs more
  // room.
  ZAN_Surface* src = Create(1, 40000, 8);
  ZAN_Surface* dst = Create(1, 2, 8);
  ASSERT_TRUE(src && dst);
  // Rows 0 to 9999 hold 1 and rows 20000 to 29999 hold 3, the two values expected below.
  for (int y = 0; y < 40000; ++y) Row(src, y)[0] = static_cast<Uint8>(y / 10000 + 1);
  ASSERT_EQ(ZAN_SoftStretch(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(Row(dst, 0)[0], 1);
  EXPECT_EQ(Row(dst, 1)[0], 3);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

}  // namespace
