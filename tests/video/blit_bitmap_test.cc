#include "video/blit_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/init.h"
#include "tests/support/surfaces.h"
#include "tests/video/palette_blit_harness.h"
#include "video/blit.h"
#include "zan/video.h"

namespace {

using namespace palette_test;
using zan_test::Create;
using zan_test::Error;
using zan_test::Pixel32;
using zan_test::Row;

TEST_P(MemberTest, DrawsEveryPixelAndNothingElse) { RunEveryGeometry(GetParam()); }

// Bit 0 is black and bit 1 white in the cases' palette. The translating
// members store the marked table's entry: 1 byte 255 - i, 2 bytes 0xA000 + i,
// 3 bytes 0xC030nn, 4 bytes 0xC0DE0000 + i. Three known answers cycle over
// the rectangle, so neighbouring bits differ in every byte.
INSTANTIATE_TEST_SUITE_P(
    Members, MemberTest,
    ::testing::Values(
        MemberCase{"To1",
                   BlitBitmapTo1,
                   kBitmap,
                   kIndex8,
                   255,
                   0,
                   true,
                   {{0, 0x11, 0xFF}, {1, 0x11, 0xFE}, {1, 0x11, 0xFE}}},
        // Identical palettes leave no table: the bit itself is the index.
        MemberCase{"To1WithoutTable",
                   BlitBitmapTo1,
                   kBitmap,
                   kIndex8,
                   255,
                   0,
                   false,
                   {{0, 0x11, 0x00}, {1, 0x11, 0x01}, {0, 0x11, 0x00}}},
        MemberCase{"To2",
                   BlitBitmapTo2,
                   kBitmap,
                   kRgb565,
                   255,
                   0,
                   true,
                   {{0, 0x1111, 0xA000}, {1, 0x1111, 0xA001}, {1, 0x1111, 0xA001}}},
        MemberCase{"To3",
                   BlitBitmapTo3,
                   kBitmap,
                   kRgb24,
                   255,
                   0,
                   true,
                   {{1, 0x111111, 0xC03001}, {0, 0x111111, 0xC03000}, {0, 0x111111, 0xC03000}}},
        MemberCase{"To4",
                   BlitBitmapTo4,
                   kBitmap,
                   kArgb8888,
                   255,
                   0,
                   true,
                   {{0, 0x11111111, 0xC0DE0000}, {1, 0x11111111, 0xC0DE0001}, {1, 0x11111111, 0xC0DE0001}}},
        // Key 1: only the pixels whose bit is 0 are written.
        MemberCase{"To1Key",
                   BlitBitmapTo1Key,
                   kBitmap,
                   kIndex8,
                   255,
                   1,
                   true,
                   {{1, 0x11, 0x11}, {0, 0x11, 0xFF}, {1, 0x22, 0x22}}},
        MemberCase{"To1KeyWithoutTable",
                   BlitBitmapTo1Key,
                   kBitmap,
                   kIndex8,
                   255,
                   0,
                   false,
                   {{0, 0x11, 0x11}, {1, 0x11, 0x01}, {1, 0x11, 0x01}}},
        MemberCase{"To2Key",
                   BlitBitmapTo2Key,
                   kBitmap,
                   kRgb565,
                   255,
                   0,
                   true,
                   {{0, 0x1234, 0x1234}, {1, 0x1234, 0xA001}, {1, 0x1234, 0xA001}}},
        // A key that is no bit value never matches.
        MemberCase{"To2KeyOfTwoNeverMatches",
                   BlitBitmapTo2Key,
                   kBitmap,
                   kRgb565,
                   255,
                   2,
                   true,
                   {{0, 0x1234, 0xA000}, {1, 0x1234, 0xA001}, {0, 0x1234, 0xA000}}},
        MemberCase{"To3Key",
                   BlitBitmapTo3Key,
                   kBitmap,
                   kBgr24,
                   255,
                   1,
                   true,
                   {{1, 0x123456, 0x123456}, {0, 0x123456, 0xC03000}, {0, 0x123456, 0xC03000}}},
        MemberCase{"To4Key",
                   BlitBitmapTo4Key,
                   kBitmap,
                   kXrgb8888,
                   255,
                   0,
                   true,
                   {{0, 0x89ABCDEF, 0x89ABCDEF}, {1, 0x89ABCDEF, 0xC0DE0001}, {0, 0x89ABCDEF, 0x89ABCDEF}}},
        // A 4-bit source is read one bit per pixel.
        MemberCase{"NibblesTo2",
                   BlitBitmapTo2,
                   kNibbles,
                   kRgb565,
                   255,
                   0,
                   true,
                   {{1, 0x1111, 0xA001}, {0, 0x1111, 0xA000}, {0, 0x1111, 0xA000}}},
        // Black over white and white over black at 128 give 127; every drawn
        // pixel loses its alpha byte.
        MemberCase{"AlphaOnArgbClearsAlpha",
                   BlitBitmapAlpha,
                   kBitmap,
                   kArgb8888,
                   128,
                   0,
                   false,
                   {{1, 0xFF000000, 0x007F7F7F}, {0, 0xFFFFFFFF, 0x007F7F7F}, {1, 0x80FFFFFF, 0x00FFFFFF}}},
        // At 255, white over black is 254 and black over white 0.
        MemberCase{"AlphaOnRgb24",
                   BlitBitmapAlpha,
                   kBitmap,
                   kRgb24,
                   255,
                   0,
                   false,
                   {{1, 0x000000, 0xFEFEFE}, {0, 0xFFFFFF, 0x000000}, {0, 0x808080, 0x000000}}},
        // At 8, white over black is 7: 565 keeps only green's 1.
        MemberCase{"AlphaKeyOn565",
                   BlitBitmapAlphaKey,
                   kBitmap,
                   kRgb565,
                   8,
                   0,
                   false,
                   {{0, 0x1234, 0x1234}, {1, 0x0000, 0x0020}, {1, 0x0000, 0x0020}}}),
    kCaseName);

class BitmapBlitTest : public ::testing::Test {
 protected:
  void SetUp() override { allocated_at_start_ = surfaces_allocated; }
  void TearDown() override { EXPECT_EQ(surfaces_allocated, allocated_at_start_); }
  Sint32 allocated_at_start_ = 0;
};

// A row of 10 pixels is two bytes: bits 7..0 of the first, 7..6 of the second.
// The rest of the 4-byte row is set, so a second row read on from the end of
// the first (rather than from the next row's start) comes out all ones.
TEST_F(BitmapBlitTest, RowsOfTenReadTwoBytesAndTheNextRowFromItsStart) {
  ZAN_Surface* src = Create(10, 2, 1);
  ZAN_Surface* dst = Create(10, 2, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
  ASSERT_TRUE(src && dst);
  ASSERT_EQ(src->pitch, 4);
  const Uint8 rows[2][4] = {{0xA5, 0xC0, 0xFF, 0xFF}, {0x0F, 0x40, 0x00, 0x00}};
  for (int y = 0; y < 2; ++y) std::memcpy(Row(src, y), rows[y], 4);

  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(src->map->soft_data->loop, BlitBitmapTo4);
  // A new bitmap's palette: index 0 white, index 1 black.
  const int bits[2][10] = {{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1, 0, 1}};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(Pixel32(dst, x, y), bits[y][x] ? 0x00000000u : 0x00FFFFFFu) << x << ", " << y;
    }
  }
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

TEST_F(BitmapBlitTest, KeyOneOntoEightBitsWritesOnlyTheZeroBits) {
  ZAN_Surface* src = Create(8, 1, 1);
  ZAN_Surface* dst = Create(8, 1, 8);
  ASSERT_TRUE(src && dst);
  // White is destination colour 3, black colour 0.
  dst->format->palette->colors[3] = ZAN_Color{255, 255, 255, 0};
  Row(src, 0)[0] = 0x96;  // 1 0 0 1 0 1 1 0
  std::memset(dst->pixels, 0x77, 8);
  ZAN_SetColorKey(src, ZAN_SRCCOLORKEY, 1);

  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(src->map->soft_data->loop, BlitBitmapTo1Key);
  const Uint8 want[8] = {0x77, 3, 3, 0x77, 3, 0x77, 0x77, 3};
  EXPECT_EQ(std::memcmp(dst->pixels, want, 8), 0);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

TEST_F(BitmapBlitTest, FourBitSourcesAreDrawnOneBitPerPixel) {
  ZAN_Surface* src = Create(8, 1, 4);
  ZAN_Surface* dst = Create(8, 1, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
  ASSERT_TRUE(src && dst);
  src->format->palette->colors[1] = ZAN_Color{255, 255, 255, 0};
  const Uint8 bytes[4] = {0x12, 0x34, 0x56, 0x78};
  std::memcpy(Row(src, 0), bytes, 4);

  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  // 0x12 is 0 0 0 1 0 0 1 0; the other bytes are not this row's pixels.
  const int bits[8] = {0, 0, 0, 1, 0, 0, 1, 0};
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Pixel32(dst, x, 0), bits[x] ? 0x00FFFFFFu : 0u) << x;
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

TEST_F(BitmapBlitTest, BlendingIsRefusedOntoEightBitsAndKeyedOntoSixteen) {
  ZAN_Surface* src = Create(8, 1, 1);
  ZAN_Surface* index8 = Create(8, 1, 8);
  ZAN_Surface* rgb565 = Create(8, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
  ASSERT_TRUE(src && index8 && rgb565);
  ZAN_SetAlpha(src, ZAN_SRCALPHA, 100);
  EXPECT_EQ(ZAN_UpperBlit(src, nullptr, index8, nullptr), -1);
  EXPECT_EQ(Error(), "Blit combination not supported");

  ZAN_SetColorKey(src, ZAN_SRCCOLORKEY, 0);
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, rgb565, nullptr), 0) << Error();
  EXPECT_EQ(src->map->soft_data->loop, BlitBitmapAlphaKey);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(index8);
  ZAN_FreeSurface(rgb565);
}

// For random bitmaps (1 and 4 bits per pixel, up to 80 columns, so that
// rectangles start past the pitch in bytes), kinds and rectangles, a blit of a
// part draws exactly what the blit of the whole draws in that area, and the
// whole blit draws the bit of each column. A failure names its case number.
TEST_F(BitmapBlitTest, APartDrawsWhatTheWholeDrawsThere) {
  for (int n = 0; n < 300; ++n) {
    SCOPED_TRACE(::testing::Message() << "case " << n);
    std::mt19937 rng(n);
    const auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int w = pick(1, 80);
    const int h = pick(1, 5);
    const int depth = pick(0, 3) == 0 ? 4 : 1;
    ZAN_Surface* src = Create(w, h, depth);
    ZAN_Surface* whole = Create(w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    ZAN_Surface* part = Create(w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    ASSERT_TRUE(src && whole && part);
    src->format->palette->colors[0] = ZAN_Color{10, 20, 30, 0};
    src->format->palette->colors[1] = ZAN_Color{240, 250, 200, 0};
    auto* bytes = static_cast<Uint8*>(src->pixels);
    for (int i = 0; i < src->pitch * h; ++i) bytes[i] = static_cast<Uint8>(pick(0, 255));
    const Uint32 fill = 0x00406080;
    for (ZAN_Surface* s : {whole, part}) {
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) zan_test::SetPixel32(s, x, y, fill);
      }
    }
    const int kind = pick(0, 2);
    if (kind == 1) ZAN_SetColorKey(src, ZAN_SRCCOLORKEY, pick(0, 1));
    if (kind == 2) ZAN_SetAlpha(src, ZAN_SRCALPHA, static_cast<Uint8>(pick(0, 254)));

    ZAN_Rect area;
    area.x = static_cast<Sint16>(pick(0, w - 1));
    area.y = static_cast<Sint16>(pick(0, h - 1));
    area.w = static_cast<Uint16>(pick(1, w - area.x));
    area.h = static_cast<Uint16>(pick(1, h - area.y));
    ZAN_Rect at = area;
    ASSERT_EQ(ZAN_UpperBlit(src, &area, part, &at), 0) << Error();
    ASSERT_EQ(ZAN_UpperBlit(src, nullptr, whole, nullptr), 0) << Error();

    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const bool inside = x >= area.x && x < area.x + area.w && y >= area.y && y < area.y + area.h;
        ASSERT_EQ(Pixel32(part, x, y), inside ? Pixel32(whole, x, y) : fill) << x << ", " << y;
        if (kind == 0) {
          const int bit = Row(src, y)[x / 8] >> (7 - x % 8) & 1;
          ASSERT_EQ(Pixel32(whole, x, y), bit ? 0x00F0FAC8u : 0x000A141Eu) << x << ", " << y;
        }
      }
    }
    ZAN_FreeSurface(src);
    ZAN_FreeSurface(whole);
    ZAN_FreeSurface(part);
  }
}

}  // namespace
