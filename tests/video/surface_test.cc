/*
 * Exercises the life of a surface: creation and its size limits, reference counts, locking,
 * clipping, blits, fills and conversion, judged by return values, error text, struct fields and
 * the bytes in memory. SurfaceTest compares the global surface count around each test and is the
 * base of the other fixtures. Some of those replace global state, namely the blit family table,
 * the current video device or the MMX query, and must put it back. They call the base SetUp first
 * and the base TearDown last, so that surfaces the fixture itself owns are inside the counted
 * span.
 */
#include "video/surface.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/init.h"
#include "tests/support/surfaces.h"
#include "video/blit.h"
#include "video/blit_direct.h"
#include "video/pixels.h"
#include "video/video_device.h"
#include "zan/error.h"
#include "zan/video.h"

namespace {

using zan_test::Create;
using zan_test::Error;
using zan_test::Pixel16;
using zan_test::Pixel32;
using zan_test::Row;
using zan_test::SetPixel16;
using zan_test::SetPixel32;

// Every test must give back each surface it makes.
class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    allocated_at_start_ = surfaces_allocated;
    // Tests compare the error text exactly, so a message from an earlier test must not linger.
    ZAN_ClearError();
  }
  // The count is compared with its starting value rather than zero, so surfaces that live outside
  // the test do not matter.
  void TearDown() override { EXPECT_EQ(surfaces_allocated, allocated_at_start_); }

  Sint32 allocated_at_start_ = 0;
};

TEST_F(SurfaceTest, NewSurfaceIsZeroedWithWholeClipAndOneReference) {
  ZAN_Surface* s = Create(10, 3, 24);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(surfaces_allocated, allocated_at_start_ + 1);
  // 10 pixels of 3 bytes are 30 bytes, rounded up to the next multiple of 4.
  EXPECT_EQ(s->pitch, 32);
  EXPECT_EQ(s->refcount, 1);
  EXPECT_EQ(s->locked, 0u);
  EXPECT_EQ(s->flags, 0u);
  EXPECT_NE(s->map, nullptr);
  EXPECT_NE(s->format_version, 0u);
  EXPECT_EQ(s->clip_rect.x, 0);
  EXPECT_EQ(s->clip_rect.y, 0);
  EXPECT_EQ(s->clip_rect.w, 10);
  EXPECT_EQ(s->clip_rect.h, 3);
  // Counts whole pitches, so the 2 padding bytes at the end of each row must be zero too.
  std::vector<Uint8> zero(3 * 32, 0);
  EXPECT_EQ(std::memcmp(s->pixels, zero.data(), zero.size()), 0);
  ZAN_FreeSurface(s);
}

TEST_F(SurfaceTest, AlphaMaskTurnsOnSurfaceAlpha) {
  ZAN_Surface* s = Create(2, 2, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
  ASSERT_NE(s, nullptr);
  // The caller asked for no flag; the nonzero alpha mask alone sets it.
  EXPECT_EQ(s->flags, ZAN_SRCALPHA);
  ZAN_FreeSurface(s);
}

TEST_F(SurfaceTest, EmptySurfaceHasNoPixels) {
  ZAN_Surface* s = Create(0, 0, 32);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pixels, nullptr);
  EXPECT_EQ(s->pitch, 0);
  // Locking succeeds although there is no memory, so callers need no special case for an empty
  // surface.
  EXPECT_EQ(ZAN_LockSurface(s), 0);
  ZAN_UnlockSurface(s);
  ZAN_FreeSurface(s);
}

TEST_F(SurfaceTest, WidestRowThatFitsThePitchIsAccepted) {
  // 16383 × 4 = 65532 is the largest multiple of 4 that a 16-bit pitch can hold; one more pixel is
  // refused in the size cases below.
  ZAN_Surface* s = Create(16383, 1, 32);
  ASSERT_NE(s, nullptr) << Error();
  EXPECT_EQ(s->pitch, 65532);
  ZAN_FreeSurface(s);
}

struct SizeCase {
  const char* name;
  int width, height, depth;
  const char* message;
  friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class SurfaceSizeRefusal : public SurfaceTest, public ::testing::WithParamInterface<SizeCase> {};

// The unchanged count shows that a refused creation leaves nothing behind, even if the refusal
// comes after part of the work.
TEST_P(SurfaceSizeRefusal, GivesNullAndAMessage) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(Create(c.width, c.height, c.depth), nullptr);
  EXPECT_EQ(Error(), c.message);
  EXPECT_EQ(surfaces_allocated, allocated_at_start_);
}

// A computed pitch is rounded up to 4 bytes, so a row of 65533 bytes needs 65536 and fails
// although 65533 itself fits 16 bits. The last case needs only 8192 bytes per row: there the width
// limit alone can refuse it. In height_times_pitch the product is 2621280000, above the largest
// int.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SurfaceSizeRefusal,
    ::testing::Values(SizeCase{"negative_width", -1, 4, 32, "Invalid surface size"},
                      SizeCase{"negative_height", 4, -1, 8, "Invalid surface size"},
                      // 16384 pixels of 4 bytes need a pitch of 65536, which wraps to 0 in 16 bits.
                      SizeCase{"row_past_16_bit_pitch", 16384, 1, 32, "Surface too large"},
                      SizeCase{"row_of_65533_bytes", 65533, 1, 8, "Surface too large"},
                      SizeCase{"bitmap_row_past_pitch", 65533 * 8, 1, 1, "Surface too large"},
                      // 40000 rows of 65532 bytes are more bytes than an int counts.
                      SizeCase{"height_times_pitch", 16383, 40000, 32, "Surface too large"},
                      SizeCase{"huge_height", 1, 0x7FFFFFFF, 8, "Surface too large"},
                      // The clip rectangle's 16-bit size would wrap: 70000 rows would clip to 4464.
                      SizeCase{"height_past_16_bits", 4, 70000, 8, "Surface too large"},
                      SizeCase{"bitmap_width_past_16_bits", 65536, 1, 1, "Surface too large"}),
    [](const auto& info) { return std::string(info.param.name); });

// The largest side the clip rectangle holds: a fill reaches every row.
TEST_F(SurfaceTest, TallestSurfaceIsClippedAndFilledWhole) {
  ZAN_Surface* s = Create(4, 65535, 8);
  ASSERT_NE(s, nullptr) << Error();
  EXPECT_EQ(s->clip_rect.h, 65535);
  ASSERT_EQ(ZAN_FillRect(s, nullptr, 7), 0);
  // Row 65534 is the last one; a height that had wrapped or been cut in the clip rectangle would
  // leave it zero.
  const Uint8* last = static_cast<const Uint8*>(s->pixels) + 65534 * s->pitch;
  EXPECT_EQ(last[0], 7);
  EXPECT_EQ(last[3], 7);
  ZAN_FreeSurface(s);
}

// Depths the pixel code cannot hold: zero, negative, past 32 bits, and ones
// that an 8-bit depth field would wrap to a small one (256 to 0, 264 to 8).
class SurfaceDepthRefusal : public SurfaceTest, public ::testing::WithParamInterface<int> {};

TEST_P(SurfaceDepthRefusal, BothCreatorsGiveNullAndAMessage) {
  const int depth = GetParam();
  // The message must name the depth as the caller passed it, so 256 may not appear as 0.
  const std::string message = "Invalid surface depth " + std::to_string(depth) + " (range is {1...32})";
  EXPECT_EQ(Create(4, 4, depth), nullptr);
  EXPECT_EQ(Error(), message);
  // Without this the second check could pass on the message left by the first creator.
  ZAN_ClearError();
  // 4 rows of 16 bytes. At depth 64 a row would need 32 bytes, yet the message expected is the one
  // about depth, so depth has to be checked before the pitch.
  static Uint8 memory[64];
  EXPECT_EQ(ZAN_CreateRGBSurfaceFrom(memory, 4, 4, depth, 16, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(Error(), message);
  EXPECT_EQ(surfaces_allocated, allocated_at_start_);
}

// The last value is the smallest int, written as a subtraction because 0x80000000 would be an
// unsigned literal.
INSTANTIATE_TEST_SUITE_P(Depths, SurfaceDepthRefusal,
                         ::testing::Values(0, -1, -8, 33, 40, 64, 256, 264, 0x7FFFFFFF, -0x7FFFFFFF - 1),
                         [](const auto& info) {
                           // A minus sign is not allowed in a test name. Multiplying by 1LL widens
                           // the value first, since the absolute value of the smallest int does
                           // not fit an int.
                           return (info.param < 0 ? "minus_" : "") +
                                  std::to_string(std::abs(info.param * 1LL));
                         });

// Every depth that is accepted can be filled, blitted both ways and
// converted without a null plan or a stray access.
class SurfaceDepthAccepted : public SurfaceTest, public ::testing::WithParamInterface<int> {};

// Below 8 bits only the bitmaps have blit loops, from them and not onto them;
// every other pairing is refused with the blit's own message.
void ExpectBlitOrRefusal(int result, bool supported) {
  // An unsupported pairing is allowed to succeed; only when it fails does the message matter. A
  // supported pairing has to succeed.
  if (supported) {
    EXPECT_EQ(result, 0) << Error();
  } else if (result != 0) {
    EXPECT_EQ(Error(), "Blit combination not supported");
  }
}

TEST_P(SurfaceDepthAccepted, BlitsAndConvertsBothWays) {
  const int depth = GetParam();
  // From 8 bits up a pixel occupies whole bytes. Fills are refused below that, so smaller surfaces
  // stay zeroed as created.
  const bool whole_bytes = depth >= 8;
  ZAN_Surface* s = Create(9, 3, depth);
  ZAN_Surface* rgb = Create(9, 3, 32);
  ASSERT_NE(s, nullptr) << Error();
  ASSERT_NE(rgb, nullptr);
  if (whole_bytes) {
    EXPECT_EQ(ZAN_FillRect(s, nullptr, 0xFFFFFFFFu), 0) << Error();
  }
  ASSERT_EQ(ZAN_FillRect(rgb, nullptr, 0x00808080u), 0);
  // Cleared before each step so that a refusal is judged by the message of its own call.
  ZAN_ClearError();
  ExpectBlitOrRefusal(ZAN_UpperBlit(s, nullptr, rgb, nullptr), whole_bytes || depth == 1 || depth == 4);
  ZAN_ClearError();
  ExpectBlitOrRefusal(ZAN_UpperBlit(rgb, nullptr, s, nullptr), whole_bytes);
  ZAN_ClearError();
  // Conversion draws the source into a new surface, so it is expected to work for the same source
  // depths as the blit from s above.
  ZAN_Surface* converted = ZAN_ConvertSurface(s, rgb->format, 0);
  ExpectBlitOrRefusal(converted != nullptr ? 0 : -1, whole_bytes || depth == 1 || depth == 4);
  // The pointer may be null here after a refusal; ZAN_FreeSurface accepts that.
  ZAN_FreeSurface(converted);
  ZAN_FreeSurface(s);
  ZAN_FreeSurface(rgb);
}

// Range leaves out its end, so this runs depths 1 to 32.
INSTANTIATE_TEST_SUITE_P(Depths, SurfaceDepthAccepted, ::testing::Range(1, 33));

// The default split of 23 bits would give green 9 bits, wider than a
// channel's description holds: green keeps its top 8, red sits above them.
TEST_F(SurfaceTest, DefaultMasksOf23BitsKeepEachChannelWithin8Bits) {
  // Blue takes bits 0 to 6, green 7 to 14 and red 15 to 21. That is 22 bits, so bit 22 belongs to
  // no channel and white maps to 0x003FFFFF, not 0x007FFFFF.
  ZAN_Surface* s = Create(1, 1, 23);
  ASSERT_NE(s, nullptr) << Error();
  EXPECT_EQ(s->format->b_mask, 0x0000007Fu);
  EXPECT_EQ(s->format->g_mask, 0x00007F80u);
  EXPECT_EQ(s->format->r_mask, 0x003F8000u);
  // The loss is the number of low bits dropped from an 8-bit channel value; green keeps all 8.
  EXPECT_EQ(s->format->g_loss, 0);
  EXPECT_EQ(ZAN_MapRGB(s->format, 255, 255, 255), 0x003FFFFFu);
  ZAN_FreeSurface(s);
}

struct FromCase {
  const char* name;
  int width, height, depth, pitch;
  const char* message;  // null: accepted
  friend void PrintTo(const FromCase& c, std::ostream* os) { *os << c.name; }
};

class SurfaceFromCheck : public SurfaceTest, public ::testing::WithParamInterface<FromCase> {};

TEST_P(SurfaceFromCheck, AcceptsOnlyPitchesThatHoldARow) {
  const FromCase& c = GetParam();
  // Some accepted cases describe far more than 64 bytes, such as a row of 65535, so this test must
  // not read or write pixels through the surface.
  static Uint8 memory[64];
  ZAN_Surface* s = ZAN_CreateRGBSurfaceFrom(memory, c.width, c.height, c.depth, c.pitch, 0, 0, 0, 0);
  if (c.message == nullptr) {
    ASSERT_NE(s, nullptr) << Error();
    // A caller's pitch is kept as given, without rounding: 9 stays 9 for three 24-bit pixels.
    EXPECT_EQ(s->pitch, c.pitch);
    EXPECT_EQ(s->pixels, memory);
    // The flag marks the pixels as the caller's, which matters when the surface is freed.
    EXPECT_EQ(s->flags & ZAN_PREALLOC, ZAN_PREALLOC);
    EXPECT_EQ(s->clip_rect.w, c.width);
    EXPECT_EQ(s->clip_rect.h, c.height);
    ZAN_FreeSurface(s);
  } else {
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Error(), c.message);
  }
}

// A row of 9 one-bit pixels needs 2 bytes, so pitch 2 passes and 1 fails. A row of 65535 bytes is
// accepted here, unlike in the creator that rounds its pitch up. The row of 16384 pixels at 32
// bits needs 65536 bytes, one more than the pitch of 65535 given with it.
INSTANTIATE_TEST_SUITE_P(
    Pitches, SurfaceFromCheck,
    ::testing::Values(FromCase{"unpadded_rgb_row", 3, 2, 24, 9, nullptr},
                      FromCase{"padded_row", 3, 2, 16, 8, nullptr},
                      FromCase{"bitmap_row_of_two_bytes", 9, 2, 1, 2, nullptr},
                      FromCase{"pitch_below_row", 3, 2, 24, 8, "Invalid surface pitch"},
                      FromCase{"bitmap_pitch_below_row", 9, 2, 1, 1, "Invalid surface pitch"},
                      FromCase{"negative_pitch", 3, 2, 8, -4, "Invalid surface pitch"},
                      FromCase{"pitch_past_16_bits", 3, 1, 8, 65536, "Invalid surface pitch"},
                      FromCase{"negative_width", -3, 2, 8, 4, "Invalid surface size"},
                      FromCase{"negative_height", 3, -2, 8, 4, "Invalid surface size"},
                      FromCase{"row_past_16_bit_pitch", 16384, 1, 32, 65535, "Invalid surface pitch"},
                      FromCase{"unpadded_row_of_65535_bytes", 65535, 1, 8, 65535, nullptr},
                      FromCase{"height_times_pitch", 4, 0x7FFFFFFF, 8, 4, "Surface too large"},
                      FromCase{"height_past_16_bits", 4, 70000, 8, 4, "Surface too large"},
                      FromCase{"bitmap_width_past_16_bits", 65536, 1, 1, 8192, "Surface too large"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SurfaceTest, FreeWithTwoReferencesOnlyDrops) {
  ZAN_Surface* s = Create(4, 4, 8);
  ASSERT_NE(s, nullptr);
  // Stands in for a second holder of the surface; each holder then makes one free call.
  s->refcount = 2;
  ZAN_FreeSurface(s);
  // Reading s is still valid here because the first free only lowered the count.
  EXPECT_EQ(s->refcount, 1);
  EXPECT_EQ(surfaces_allocated, allocated_at_start_ + 1);
  ZAN_FreeSurface(s);
  EXPECT_EQ(surfaces_allocated, allocated_at_start_);
  ZAN_FreeSurface(nullptr);
}

// The vector owns the memory, so freeing the surface may neither release nor overwrite it.
TEST_F(SurfaceTest, FreeLeavesCallersPixels) {
  std::vector<Uint8> memory(16, 0x77);
  ZAN_Surface* s = ZAN_CreateRGBSurfaceFrom(memory.data(), 4, 4, 8, 4, 0, 0, 0, 0);
  ASSERT_NE(s, nullptr);
  ZAN_FreeSurface(s);
  EXPECT_EQ(memory, std::vector<Uint8>(16, 0x77));
}

TEST_F(SurfaceTest, ColorKeyRecordsRunLengthRequestAsPermission) {
  ZAN_Surface* s = Create(4, 4, 16);
  ASSERT_NE(s, nullptr);
  // ZAN_RLEACCEL is only a request: it is stored as ZAN_RLEACCELOK, and the ZAN_RLEACCEL flag
  // itself must stay clear, as no run-length encoding has taken place yet.
  EXPECT_EQ(ZAN_SetColorKey(s, ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0xF81F), 0);
  EXPECT_EQ(s->flags & (ZAN_SRCCOLORKEY | ZAN_RLEACCELOK | ZAN_RLEACCEL), ZAN_SRCCOLORKEY | ZAN_RLEACCELOK);
  EXPECT_EQ(s->format->colour_key, 0xF81Fu);

  // Each call replaces the earlier settings, so leaving out the request takes the permission away.
  EXPECT_EQ(ZAN_SetColorKey(s, ZAN_SRCCOLORKEY, 0x1234), 0);
  EXPECT_EQ(s->flags & (ZAN_SRCCOLORKEY | ZAN_RLEACCELOK), ZAN_SRCCOLORKEY);
  EXPECT_EQ(s->format->colour_key, 0x1234u);

  // Without the key flag the key is cleared, whatever value comes with it.
  EXPECT_EQ(ZAN_SetColorKey(s, ZAN_RLEACCEL, 0x5555), 0);
  EXPECT_EQ(s->flags & (ZAN_SRCCOLORKEY | ZAN_RLEACCELOK), 0u);
  EXPECT_EQ(s->format->colour_key, 0u);
  ZAN_FreeSurface(s);
}

// A plan that blits anything: alpha kinds go to a selector of the test's own,
// since no alpha family is built in yet.
class AlphaPlanTest : public SurfaceTest {
 protected:
  // The loop draws nothing; the tests look only at whether a plan exists, not at pixels.
  static void Nothing(BlitInfo*) {}
  static BlitLoop AnyAlpha(ZAN_Surface*, int) { return Nothing; }
  void SetUp() override {
    SurfaceTest::SetUp();
    // The family table is global and is reached by reference, so a copy is kept and the whole
    // table is written back in TearDown.
    saved_ = ZAN_BlitFamilies();
    ZAN_BlitFamilies().alpha = AnyAlpha;
  }
  void TearDown() override {
    ZAN_BlitFamilies() = saved_;
    SurfaceTest::TearDown();
  }
  BlitFamilies saved_{};
};

// src->map->dst names the destination a plan was made for, and null means there is no plan. The
// test blits to make a plan, changes the alpha and looks at this field.
TEST_F(AlphaPlanTest, OnlyTheStepToOrFromOpaqueDropsThePlan) {
  ZAN_Surface* src = Create(4, 4, 32);
  ZAN_Surface* dst = Create(4, 4, 32);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);

  EXPECT_EQ(ZAN_SetAlpha(src, ZAN_SRCALPHA, 128), 0);
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(src->map->dst, dst);

  // 128 and 100 are both translucent, so the same kind of blit still applies and only the stored
  // value changes.
  EXPECT_EQ(ZAN_SetAlpha(src, ZAN_SRCALPHA, 100), 0);
  EXPECT_EQ(src->format->alpha, 100);
  EXPECT_EQ(src->map->dst, dst) << "a change between two translucent values keeps the plan";

  // 255 is opaque and calls for another kind of blit, so a plan kept from the translucent state
  // would be wrong.
  EXPECT_EQ(ZAN_SetAlpha(src, ZAN_SRCALPHA, 255), 0);
  EXPECT_EQ(src->map->dst, nullptr);

  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  // The alpha stays 255 here; what changes is the added run-length permission, and that alone is
  // enough to drop the plan.
  EXPECT_EQ(ZAN_SetAlpha(src, ZAN_SRCALPHA | ZAN_RLEACCEL, 255), 0);
  EXPECT_EQ(src->flags & (ZAN_SRCALPHA | ZAN_RLEACCELOK | ZAN_RLEACCEL), ZAN_SRCALPHA | ZAN_RLEACCELOK);
  EXPECT_EQ(src->map->dst, nullptr) << "new flags drop the plan";

  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  // Without ZAN_SRCALPHA the value 7 is ignored and the surface goes back to opaque, 255.
  EXPECT_EQ(ZAN_SetAlpha(src, 0, 7), 0);
  EXPECT_EQ(src->flags & ZAN_SRCALPHA, 0u);
  EXPECT_EQ(src->format->alpha, 255);
  EXPECT_EQ(src->map->dst, nullptr);

  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

TEST_F(SurfaceTest, ClipRectIsCutToTheSurface) {
  ZAN_Surface* s = Create(10, 8, 8);
  ASSERT_NE(s, nullptr);
  // Columns -2 to 3 leave 0 to 3, so the width is 4; rows 5 to 14 are cut at the height of 8,
  // which leaves 3.
  ZAN_Rect r{-2, 5, 6, 10};
  EXPECT_NE(ZAN_SetClipRect(s, &r), 0);
  ZAN_Rect got{};
  ZAN_GetClipRect(s, &got);
  EXPECT_EQ(got.x, 0);
  EXPECT_EQ(got.y, 5);
  EXPECT_EQ(got.w, 4);
  EXPECT_EQ(got.h, 3);

  // The rectangle starts at x = 12, past the width of 10. The return value 0 reports an empty
  // result, and the empty clip is still stored.
  ZAN_Rect outside{12, 0, 4, 4};
  EXPECT_EQ(ZAN_SetClipRect(s, &outside), 0);
  EXPECT_EQ(s->clip_rect.w, 0);

  // A null rectangle brings back the whole surface as the clip.
  EXPECT_EQ(ZAN_SetClipRect(s, nullptr), 1);
  EXPECT_EQ(s->clip_rect.w, 10);
  EXPECT_EQ(s->clip_rect.h, 8);
  // Null arguments are tolerated by both calls: setting reports 0, getting simply returns.
  EXPECT_EQ(ZAN_SetClipRect(nullptr, &r), 0);
  ZAN_GetClipRect(s, nullptr);
  ZAN_FreeSurface(s);
}

TEST(IntersectRectTest, WritesEmptyResultsToo) {
  ZAN_Rect a{0, 0, 10, 10};
  // Rows -3 to 1 meet rows 0 to 9 in rows 0 and 1, so the height is 2; columns 4 to 13 are cut at
  // 10, so the width is 6.
  ZAN_Rect b{4, -3, 10, 5};
  ZAN_Rect out{};
  EXPECT_NE(IntersectRect(&a, &b, &out), 0);
  EXPECT_EQ(out.x, 4);
  EXPECT_EQ(out.y, 0);
  EXPECT_EQ(out.w, 6);
  EXPECT_EQ(out.h, 2);

  ZAN_Rect c{20, 2, 5, 5};
  // Filled with ones beforehand so that a function that left an empty result unwritten would be
  // caught.
  out = ZAN_Rect{1, 1, 1, 1};
  EXPECT_EQ(IntersectRect(&a, &c, &out), 0);
  EXPECT_EQ(out.x, 20);
  EXPECT_EQ(out.y, 2);
  // The overlap in x would be 10 - 20 = -10 and is stored as 0, while y and the height keep their
  // own overlap. A caller must therefore test both sizes for emptiness.
  EXPECT_EQ(out.w, 0);
  EXPECT_EQ(out.h, 5);
}

// Clipping of blits: a 16 x 16 source whose pixel (x, y) is 16y + x onto a
// 32 x 16 destination filled with kUntouched. Both are 8-bit with the same
// palette, so pixels are copied as they are.
constexpr Uint8 kUntouched = 0xEE;

// For an empty result want has w and h 0, and from_x and from_y go unused. When whole_source is
// set, src is ignored and a null pointer is passed.
struct ClipCase {
  const char* name;
  bool whole_source;
  ZAN_Rect src;
  Sint16 dst_x, dst_y;
  ZAN_Rect dst_clip;
  ZAN_Rect want;       // the destination rect afterwards
  int from_x, from_y;  // the source pixel drawn at want's corner
  friend void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.name; }
};

class BlitClipping : public SurfaceTest, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(BlitClipping, DrawsExactlyTheClippedRectangle) {
  const ClipCase& c = GetParam();
  ZAN_Surface* src = Create(16, 16, 8);
  ZAN_Surface* dst = Create(32, 16, 8);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // The largest value is 16 × 15 + 15 = 255, so each source pixel has a value of its own and
      // its origin can be read from the destination.
      Row(src, y)[x] = static_cast<Uint8>(16 * y + x);
    }
  }
  std::memset(dst->pixels, kUntouched, dst->pitch * 16);
  ZAN_SetClipRect(dst, &c.dst_clip);

  // The blit writes to the destination rectangle and takes non-const pointers, so the case's
  // values are copied first.
  ZAN_Rect srcrect = c.src;
  // The size 999 is deliberately wrong: a blit reads only the position from this rectangle and
  // overwrites the size with what was drawn.
  ZAN_Rect dstrect{c.dst_x, c.dst_y, 999, 999};
  ASSERT_EQ(ZAN_UpperBlit(src, c.whole_source ? nullptr : &srcrect, dst, &dstrect), 0) << Error();
  EXPECT_EQ(dstrect.x, c.want.x);
  EXPECT_EQ(dstrect.y, c.want.y);
  EXPECT_EQ(dstrect.w, c.want.w);
  EXPECT_EQ(dstrect.h, c.want.h);

  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool inside =
          x >= c.want.x && x < c.want.x + c.want.w && y >= c.want.y && y < c.want.y + c.want.h;
      // In inside_clip_rect the destination pixel (5, 4) must hold 16 × 6 + 6 + 1 = 103, the
      // source pixel (7, 6).
      const int want = inside ? 16 * (c.from_y + y - c.want.y) + c.from_x + x - c.want.x : kUntouched;
      ASSERT_EQ(Row(dst, y)[x], want) << "at " << x << "," << y;
    }
  }
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

constexpr ZAN_Rect kWholeDst{0, 0, 32, 16};

// Each cut moves both sides together. In inside_clip_rect the source rectangle starts at (2, 2)
// and would land at (0, 0); the clip starts at (4, 4), so drawing begins with source pixel (6, 6),
// and 10 - 4 = 6 columns are left. An empty result reports size 0, and its position can be moved
// to the clip's edge, as y = -16 becomes 0 in wholly_above_clip.
INSTANTIATE_TEST_SUITE_P(
    Rects, BlitClipping,
    ::testing::Values(
        ClipCase{"whole_source", true, {}, 0, 0, kWholeDst, {0, 0, 16, 16}, 0, 0},
        // 20 columns from x = -5: the 15 that exist, drawn 5 further right.
        ClipCase{"negative_source_x", false, {-5, 0, 20, 4}, 2, 3, kWholeDst, {7, 3, 15, 4}, 0, 0},
        ClipCase{"negative_source_y", false, {0, -3, 4, 10}, 0, 0, kWholeDst, {0, 3, 4, 7}, 0, 0},
        ClipCase{
            "source_rect_past_source_edge", false, {12, 10, 10, 10}, 1, 1, kWholeDst, {1, 1, 4, 6}, 12, 10},
        ClipCase{"destination_left_and_above", true, {}, -3, -2, kWholeDst, {0, 0, 13, 14}, 3, 2},
        ClipCase{"destination_right_and_below", true, {}, 20, 10, kWholeDst, {20, 10, 12, 6}, 0, 0},
        ClipCase{"inside_clip_rect", false, {2, 2, 10, 10}, 0, 0, {4, 4, 8, 8}, {4, 4, 6, 6}, 6, 6},
        ClipCase{"past_clip_rect_right", false, {0, 0, 10, 10}, 8, 8, {4, 4, 8, 8}, {8, 8, 4, 4}, 0, 0},
        ClipCase{"wholly_outside_clip", true, {}, 40, 0, kWholeDst, {40, 0, 0, 0}, 0, 0},
        ClipCase{"wholly_above_clip", true, {}, 0, -16, kWholeDst, {0, 0, 0, 0}, 0, 0},
        ClipCase{"source_rect_beyond_source", false, {20, 0, 5, 5}, 0, 0, kWholeDst, {0, 0, 0, 0}, 0, 0},
        ClipCase{"zero_width_source_rect", false, {0, 0, 0, 5}, 3, 3, kWholeDst, {3, 3, 0, 0}, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SurfaceTest, BlitWithoutDestinationRectStartsAtOrigin) {
  ZAN_Surface* src = Create(2, 2, 8);
  ZAN_Surface* dst = Create(4, 4, 8);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  std::memset(src->pixels, 9, src->pitch * 2);
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(Row(dst, 0)[0], 9);
  EXPECT_EQ(Row(dst, 1)[1], 9);
  // Column 2 and row 2 lie just outside the 2 x 2 source and must stay zero.
  EXPECT_EQ(Row(dst, 0)[2], 0);
  EXPECT_EQ(Row(dst, 2)[0], 0);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

TEST_F(SurfaceTest, BlitRefusesNullAndLockedSurfaces) {
  ZAN_Surface* s = Create(2, 2, 8);
  ZAN_Surface* d = Create(2, 2, 8);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ZAN_UpperBlit(nullptr, nullptr, d, nullptr), -1);
  EXPECT_EQ(Error(), "ZAN_UpperBlit: passed a NULL surface");
  EXPECT_EQ(ZAN_UpperBlit(s, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(Error(), "ZAN_UpperBlit: passed a NULL surface");

  ASSERT_EQ(ZAN_LockSurface(s), 0);
  ZAN_ClearError();
  EXPECT_EQ(ZAN_UpperBlit(s, nullptr, d, nullptr), -1);
  EXPECT_EQ(Error(), "Surfaces must not be locked during blit");
  // Released before dst is locked, so that the next refusal can come only from the destination.
  ZAN_UnlockSurface(s);
  ASSERT_EQ(ZAN_LockSurface(d), 0);
  ZAN_ClearError();
  EXPECT_EQ(ZAN_UpperBlit(s, nullptr, d, nullptr), -1);
  EXPECT_EQ(Error(), "Surfaces must not be locked during blit");
  ZAN_UnlockSurface(d);
  ZAN_FreeSurface(s);
  ZAN_FreeSurface(d);
}

// Fills: a 12 x 5 surface (or one over caller memory with its own pitch) of
// kBackground bytes gets rect (x, 1, w, 3); every byte of the memory is then
// either the colour's bytes inside the rect or still kBackground.
constexpr Uint8 kBackground = 0x5A;

// bytes lists the pixel's low byte first, as a little-endian machine stores it: 0xBEEF lies as EF
// BE.
struct FillCase {
  const char* name;
  int depth;
  int pitch;  // 0: the surface's own
  Sint16 x;
  Uint16 w;
  Uint32 color;
  std::vector<Uint8> bytes;  // one pixel as it lies in memory
  friend void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }
};

class FillBytes : public SurfaceTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillBytes, FillsEachPixelOfTheRectAndNothingElse) {
  const FillCase& c = GetParam();
  constexpr int kWidth = 12;
  constexpr int kHeight = 5;
  std::vector<Uint8> memory;
  ZAN_Surface* s;
  if (c.pitch != 0) {
    // The 4 bytes after the last row catch a fill that runs past the end of the surface.
    memory.assign(static_cast<std::size_t>(c.pitch) * kHeight + 4, kBackground);
    s = ZAN_CreateRGBSurfaceFrom(memory.data(), kWidth, kHeight, c.depth, c.pitch, 0, 0, 0, 0);
  } else {
    s = Create(kWidth, kHeight, c.depth);
  }
  ASSERT_NE(s, nullptr) << Error();
  if (c.pitch == 0) {
    // A new surface comes zeroed, which would hide a stray write of zeros, so it is painted with
    // the background first.
    std::memset(s->pixels, kBackground, static_cast<std::size_t>(s->pitch) * kHeight);
  }

  ZAN_Rect rect{c.x, 1, c.w, 3};
  ASSERT_EQ(ZAN_FillRect(s, &rect, c.color), 0) << Error();

  const int bpp = s->format->bytes_per_pixel;
  const auto* base = static_cast<const Uint8*>(s->pixels);
  // Covers row padding as well as the 4 spare bytes when the memory is the test's own.
  const std::size_t size = memory.empty() ? static_cast<std::size_t>(s->pitch) * kHeight : memory.size();
  for (std::size_t i = 0; i < size; ++i) {
    // A spare byte after the last row gives y = 5 and so counts as outside the rectangle.
    const int y = static_cast<int>(i / s->pitch);
    const int column = static_cast<int>(i % s->pitch);
    const int x = column / bpp;
    // The test on column excludes padding: with 12 pixels of 2 bytes and a pitch of 26, bytes 24
    // and 25 of each row belong to no pixel.
    const bool inside = y >= 1 && y < 4 && column < kWidth * bpp && x >= c.x && x < c.x + c.w;
    // For 24 bits and x = 2, bytes 6, 7 and 8 of the row are compared with entries 0, 1 and 2.
    const int want = inside ? c.bytes[column % bpp] : kBackground;
    ASSERT_EQ(base[i], want) << "byte " << column << " of row " << y;
  }
  ZAN_FreeSurface(s);
}

// The starts and widths vary so that fills begin and end both on and off 4-byte boundaries: at 16
// bits an odd x starts 2 bytes past one, and an odd width from an even x leaves one pixel over.
// Bits of the colour above the pixel's size must be ignored, hence values such as 0x1234BEEF.
INSTANTIATE_TEST_SUITE_P(
    Depths, FillBytes,
    ::testing::Values(FillCase{"index8_low_byte", 8, 0, 3, 5, 0x123456AB, {0xAB}},
                      FillCase{"index8_zero_in_words", 8, 0, 4, 8, 0, {0x00}},
                      FillCase{"index8_zero_unaligned", 8, 0, 1, 6, 0, {0x00}},
                      FillCase{"rgb16_odd_x_odd_width", 16, 0, 3, 5, 0xBEEF, {0xEF, 0xBE}},
                      FillCase{"rgb16_odd_x_even_width", 16, 0, 1, 6, 0xBEEF, {0xEF, 0xBE}},
                      FillCase{"rgb16_even_x_odd_width", 16, 0, 2, 7, 0xBEEF, {0xEF, 0xBE}},
                      FillCase{"rgb16_even_x_even_width", 16, 0, 0, 12, 0xBEEF, {0xEF, 0xBE}},
                      FillCase{"rgb16_single_odd_pixel", 16, 0, 11, 1, 0xBEEF, {0xEF, 0xBE}},
                      FillCase{"rgb16_ignores_bits_above_the_pixel", 16, 0, 1, 5, 0x1234BEEF, {0xEF, 0xBE}},
                      // Rows of 26 bytes start 4-aligned and 2 bytes off in turn.
                      FillCase{"rgb16_rows_of_changing_alignment", 16, 26, 0, 12, 0xBEEF, {0xEF, 0xBE}},
                      FillCase{"rgb16_zero_bytewise", 16, 0, 3, 5, 0, {0x00, 0x00}},
                      FillCase{"rgb24_low_three_bytes", 24, 0, 2, 7, 0xFFABCDEF, {0xEF, 0xCD, 0xAB}},
                      FillCase{"rgb24_unpadded_pitch", 24, 36, 1, 11, 0x00112233, {0x33, 0x22, 0x11}},
                      FillCase{"rgb32", 32, 0, 3, 5, 0x80112233, {0x33, 0x22, 0x11, 0x80}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SurfaceTest, FillIsClippedAndReportsTheClippedRect) {
  ZAN_Surface* s = Create(8, 6, 8);
  ASSERT_NE(s, nullptr);
  ZAN_Rect clip{1, 1, 6, 4};
  ZAN_SetClipRect(s, &clip);

  // Columns -3 to 2 meet the clip's 1 to 6 in 1 and 2; rows 3 to 12 meet its rows 1 to 4 in 3 and
  // 4. The caller's rectangle is overwritten with that result.
  ZAN_Rect rect{-3, 3, 6, 10};
  ASSERT_EQ(ZAN_FillRect(s, &rect, 7), 0);
  EXPECT_EQ(rect.x, 1);
  EXPECT_EQ(rect.y, 3);
  EXPECT_EQ(rect.w, 2);
  EXPECT_EQ(rect.h, 2);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x < 3 && y >= 3 && y < 5;
      ASSERT_EQ(Row(s, y)[x], inside ? 7 : 0) << x << "," << y;
    }
  }

  // A fill that misses the clip is a success that draws nothing, reported by width 0.
  ZAN_Rect away{20, 20, 4, 4};
  EXPECT_EQ(ZAN_FillRect(s, &away, 9), 0);
  EXPECT_EQ(away.w, 0);

  // A null rectangle fills the clip, not the surface. The 7s drawn before lie inside the clip, so
  // only 5 and 0 may remain.
  ASSERT_EQ(ZAN_FillRect(s, nullptr, 5), 0);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 1 && x < 7 && y >= 1 && y < 5;
      ASSERT_EQ(Row(s, y)[x], inside ? 5 : 0) << x << "," << y;
    }
  }
  ZAN_FreeSurface(s);
}

struct SmallDepthCase {
  const char* name;
  int depth;
  const char* message;
  friend void PrintTo(const SmallDepthCase& c, std::ostream* os) { *os << c.name; }
};

class FillSmallDepth : public SurfaceTest, public ::testing::WithParamInterface<SmallDepthCase> {};

TEST_P(FillSmallDepth, IsRefused) {
  ZAN_Surface* s = Create(8, 8, GetParam().depth);
  ASSERT_NE(s, nullptr);
  // The copy is taken first so that the last check can prove that a refused fill wrote nothing.
  std::vector<Uint8> before(static_cast<const Uint8*>(s->pixels),
                            static_cast<const Uint8*>(s->pixels) + s->pitch * 8);
  EXPECT_EQ(ZAN_FillRect(s, nullptr, 1), -1);
  EXPECT_EQ(Error(), GetParam().message);
  EXPECT_EQ(std::memcmp(s->pixels, before.data(), before.size()), 0);
  ZAN_FreeSurface(s);
}

// Depths 1 and 4 have messages of their own; the other depths below 8 listed here share one.
INSTANTIATE_TEST_SUITE_P(
    Depths, FillSmallDepth,
    ::testing::Values(SmallDepthCase{"bitmap", 1, "1-bpp rect fill not yet implemented"},
                      SmallDepthCase{"nibbles", 4, "4-bpp rect fill not yet implemented"},
                      SmallDepthCase{"two_bits", 2, "Fill rect on unsupported surface format"},
                      SmallDepthCase{"seven_bits", 7, "Fill rect on unsupported surface format"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SurfaceTest, LockAddsTheOffsetOnceForNestedLocks) {
  ZAN_Surface* s = Create(4, 4, 32);
  ASSERT_NE(s, nullptr);
  Uint8* base = static_cast<Uint8*>(s->pixels);
  // Set by hand to one row, 16 bytes, so that the moved pointer stays inside the surface's own
  // memory.
  s->offset = s->pitch;
  ASSERT_EQ(ZAN_LockSurface(s), 0);
  ASSERT_EQ(ZAN_LockSurface(s), 0);
  EXPECT_EQ(s->locked, 2u);
  EXPECT_EQ(s->pixels, base + s->pitch);
  // The first of two unlocks only lowers the count; the pointer moves back when the count reaches
  // 0.
  ZAN_UnlockSurface(s);
  EXPECT_EQ(s->pixels, base + s->pitch);
  ZAN_UnlockSurface(s);
  EXPECT_EQ(s->pixels, base);
  EXPECT_EQ(s->locked, 0u);
  // One unlock too many must neither take the count below 0 nor subtract the offset again.
  ZAN_UnlockSurface(s);
  EXPECT_EQ(s->locked, 0u);
  EXPECT_EQ(s->pixels, base);
  s->offset = 0;
  ZAN_FreeSurface(s);
}

// A display with display memory and accelerated colour-key blits, counting
// what the surface code asks of it.
class DisplaySurfaceTest : public SurfaceTest {
 protected:
  // The driver hooks are plain function pointers and get no fixture argument, so they reach the
  // running test through this pointer. SetUp must set it before a hook can be called.
  static DisplaySurfaceTest* self;

  static int Alloc(VideoDevice*, ZAN_Surface* s) {
    s->flags |= ZAN_HWSURFACE;
    // Display surfaces all share this one buffer of 256 bytes, which is enough because the tests
    // check pointers and counts and do not draw in it.
    s->pixels = self->memory_.data();
    // Any address that is not null will do as the mark of driver data; the hooks here do not read
    // through it.
    s->hwdata = reinterpret_cast<ZAN_hwdata*>(&self->hw_token_);
    return 0;
  }
  static int Lock(VideoDevice*, ZAN_Surface*) {
    ++self->locks_;
    return self->lock_result_;
  }
  static void Unlock(VideoDevice*, ZAN_Surface*) { ++self->unlocks_; }
  static void Free(VideoDevice*, ZAN_Surface* s) {
    ++self->frees_;
    // The memory belongs to the fixture's vector, so nothing is released; the surface only stops
    // pointing at it.
    s->pixels = nullptr;
    s->hwdata = nullptr;
  }
  static int Fill(VideoDevice*, ZAN_Surface*, ZAN_Rect* rect, Uint32 color) {
    // Records the request instead of drawing, so a test can fill a screen that has no pixels.
    self->filled_ = *rect;
    self->fill_color_ = color;
    return 0;
  }

  void SetUp() override {
    SurfaceTest::SetUp();
    self = this;
    // Created while no display is set by this fixture, then marked as a display surface by hand.
    // It is empty and 16-bit, and its format is the one display surfaces take over.
    screen_ = Create(0, 0, 16);
    ASSERT_NE(screen_, nullptr);
    screen_->flags |= ZAN_HWSURFACE;
    device_.info.hw_surfaces = 1;
    // Copies, colour keys and fills are accelerated, but alpha blits are not; the placement test
    // below relies on that gap.
    device_.info.accel_hw_copy = 1;
    device_.info.accel_hw_colorkey = 1;
    device_.info.accel_fill = 1;
    device_.screen = screen_;
    device_.public_surface = screen_;
    device_.offset_x = 10;
    device_.offset_y = 20;
    device_.AllocVideoSurface = Alloc;
    device_.LockVideoSurface = Lock;
    device_.UnlockVideoSurface = Unlock;
    device_.FreeVideoSurface = Free;
    device_.FillVideoRect = Fill;
    // Installed last, when the hooks and the screen are ready to be used.
    current_video_device = &device_;
  }
  void TearDown() override {
    // The display goes first and the flag next, so that the screen is freed like an ordinary
    // surface. While it is still the display's screen, ZAN_FreeSurface leaves it alone.
    current_video_device = nullptr;
    screen_->flags &= ~ZAN_HWSURFACE;
    ZAN_FreeSurface(screen_);
    SurfaceTest::TearDown();
  }

  VideoDevice device_{};
  ZAN_Surface* screen_ = nullptr;
  std::vector<Uint8> memory_ = std::vector<Uint8>(256);
  int hw_token_ = 0;
  int lock_result_ = 0;
  int locks_ = 0, unlocks_ = 0, frees_ = 0;
  ZAN_Rect filled_{};
  Uint32 fill_color_ = 0;
};
DisplaySurfaceTest* DisplaySurfaceTest::self = nullptr;

TEST_F(DisplaySurfaceTest, NestedLocksReachTheDriverOnce) {
  // Only a colour key is requested, at 32 bits. As the display accelerates keyed blits, the
  // surface still goes to display memory and takes its 16-bit format.
  ZAN_Surface* s = ZAN_CreateRGBSurface(ZAN_SRCCOLORKEY, 4, 4, 32, 0, 0, 0, 0);
  ASSERT_NE(s, nullptr) << Error();
  ASSERT_EQ(s->flags & ZAN_HWSURFACE, ZAN_HWSURFACE);
  EXPECT_EQ(s->format->bits_per_pixel, 16) << "display surfaces take the display's format";
  EXPECT_EQ(s->pixels, memory_.data());

  ASSERT_EQ(ZAN_LockSurface(s), 0);
  ASSERT_EQ(ZAN_LockSurface(s), 0);
  // The second lock only raises the count. Likewise the driver's unlock waits for the last of the
  // two unlocks.
  EXPECT_EQ(locks_, 1);
  ZAN_UnlockSurface(s);
  EXPECT_EQ(unlocks_, 0);
  ZAN_UnlockSurface(s);
  EXPECT_EQ(unlocks_, 1);

  // When the driver refuses, the count must stay 0; otherwise the caller, who has no lock to give
  // back, would leave the surface locked for good.
  lock_result_ = -1;
  EXPECT_EQ(ZAN_LockSurface(s), -1);
  EXPECT_EQ(s->locked, 0u);

  ZAN_FreeSurface(s);
  EXPECT_EQ(frees_, 1);
}

TEST_F(DisplaySurfaceTest, DisplayMemoryOnlyWhereItsBlitsAreAccelerated) {
  ZAN_Surface* plain = ZAN_CreateRGBSurface(ZAN_HWSURFACE, 4, 4, 32, 0, 0, 0, 0);
  // Alpha asks for a blit the display cannot speed up, so the request for display memory is
  // dropped and the 32-bit format is kept.
  ZAN_Surface* alpha = ZAN_CreateRGBSurface(ZAN_HWSURFACE | ZAN_SRCALPHA, 4, 4, 32, 0, 0, 0, 0);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(plain->flags & ZAN_HWSURFACE, ZAN_HWSURFACE);
  EXPECT_EQ(plain->pixels, memory_.data());
  EXPECT_EQ(alpha->flags & ZAN_HWSURFACE, 0u) << "the display has no accelerated alpha blits";
  EXPECT_EQ(alpha->format->bits_per_pixel, 32);
  ZAN_FreeSurface(plain);
  ZAN_FreeSurface(alpha);
  // Only plain went through the driver's allocation, so only plain is given back to it.
  EXPECT_EQ(frees_, 1);
}

TEST_F(DisplaySurfaceTest, ScreenIsNotFreedAndIsFilledAtItsOffset) {
  ZAN_FreeSurface(screen_);
  EXPECT_EQ(screen_->refcount, 1);
  // The one extra surface is the screen itself, still alive after the free call.
  EXPECT_EQ(surfaces_allocated, allocated_at_start_ + 1);

  // The screen was created empty, so it gets a size by hand, and the clip has to be reset to match
  // or the fill would be clipped to nothing.
  screen_->width = 100;
  screen_->height = 100;
  ZAN_SetClipRect(screen_, nullptr);
  ZAN_Rect rect{1, 2, 3, 4};
  ASSERT_EQ(ZAN_FillRect(screen_, &rect, 0xABCD), 0);
  // The display's offset of (10, 20) is added to the rectangle's (1, 2) on the way to the driver.
  EXPECT_EQ(filled_.x, 11);
  EXPECT_EQ(filled_.y, 22);
  EXPECT_EQ(filled_.w, 3);
  EXPECT_EQ(filled_.h, 4);
  EXPECT_EQ(fill_color_, 0xABCDu);
  EXPECT_EQ(rect.x, 1) << "the caller's rect stays in surface coordinates";
  // Back to the empty size it was created with before TearDown frees it.
  screen_->width = 0;
  screen_->height = 0;
}

// Conversions run the direct-colour converter; its MMX question is answered
// "yes" so that the generic path runs on any processor.
class ConvertTest : public SurfaceTest {
 protected:
  static int Yes() { return 1; }
  void SetUp() override {
    SurfaceTest::SetUp();
    // The query is global, so TearDown has to take this function out again.
    SetDirectBlitMmxQuery(Yes);
  }
  void TearDown() override {
    SetDirectBlitMmxQuery(nullptr);
    SurfaceTest::TearDown();
  }
};

TEST_F(ConvertTest, Argb8888To565AndBack) {
  ZAN_Surface* argb = Create(3, 2, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
  // Serves only as a holder for the target pixel format; its own pixel is not used.
  ZAN_Surface* rgb565 = Create(1, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
  ASSERT_NE(argb, nullptr);
  ASSERT_NE(rgb565, nullptr);
  // The first value narrows as follows: red 0x12 gives 2, green 0x34 gives 13 and blue 0x56 gives
  // 10, so 0x1000 + 0x01A0 + 0x000A = 0x11AA. Widening gives 0x10, 0x34 and 0x50. The third has
  // alpha 0x80 but keeps full red: conversion copies colours and does not blend them.
  const Uint32 in[6] = {0xFF123456, 0xFFFFFFFF, 0x80FF0000, 0x0000FF00, 0x000000FF, 0x00000000};
  // r >> 3 at 11, g >> 2 at 5, b >> 3 at 0.
  const Uint16 narrow[6] = {0x11AA, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000};
  // Channels shifted back up with zero low bits; alpha is the opaque surface alpha.
  const Uint32 wide[6] = {0xFF103450, 0xFFF8FCF8, 0xFFF80000, 0xFF00FC00, 0xFF0000F8, 0xFF000000};
  for (int i = 0; i < 6; ++i) {
    SetPixel32(argb, i % 3, i / 3, in[i]);
  }
  // The source's clip must not limit the conversion: all 6 pixels are expected in the result,
  // which then takes over the clip.
  ZAN_Rect clip{1, 0, 2, 1};
  ZAN_SetClipRect(argb, &clip);

  ZAN_Surface* down = ZAN_ConvertSurface(argb, rgb565->format, 0);
  ASSERT_NE(down, nullptr) << Error();
  EXPECT_EQ(down->format->bits_per_pixel, 16);
  EXPECT_EQ(down->width, 3);
  EXPECT_EQ(down->height, 2);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Pixel16(down, i % 3, i / 3), narrow[i]) << i;
  }
  EXPECT_EQ(down->clip_rect.x, 1);
  EXPECT_EQ(down->clip_rect.w, 2);
  EXPECT_EQ(argb->flags & ZAN_SRCALPHA, ZAN_SRCALPHA) << "the source keeps its alpha";

  ZAN_Surface* up = ZAN_ConvertSurface(down, argb->format, 0);
  ASSERT_NE(up, nullptr) << Error();
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Pixel32(up, i % 3, i / 3), wide[i]) << i;
  }
  ZAN_FreeSurface(up);
  ZAN_FreeSurface(down);
  ZAN_FreeSurface(argb);
  ZAN_FreeSurface(rgb565);
}

TEST_F(ConvertTest, ColorKeyIsCarriedOverInTheNewFormat) {
  ZAN_Surface* xrgb = Create(2, 1, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
  ZAN_Surface* rgb565 = Create(1, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
  ASSERT_NE(xrgb, nullptr);
  ASSERT_NE(rgb565, nullptr);
  SetPixel32(xrgb, 0, 0, 0x00FF00FF);
  SetPixel32(xrgb, 1, 0, 0x00123456);
  ZAN_SetColorKey(xrgb, ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0x00FF00FF);

  ZAN_Surface* down = ZAN_ConvertSurface(xrgb, rgb565->format, 0);
  ASSERT_NE(down, nullptr) << Error();
  // If the key stayed active during the copy, this pixel would be skipped and left 0, and the new
  // key would match nothing.
  EXPECT_EQ(Pixel16(down, 0, 0), 0xF81F) << "the keyed pixel is copied too";
  EXPECT_EQ(Pixel16(down, 1, 0), 0x11AA);
  EXPECT_EQ(down->flags & (ZAN_SRCCOLORKEY | ZAN_RLEACCELOK), ZAN_SRCCOLORKEY | ZAN_RLEACCELOK);
  EXPECT_EQ(down->format->colour_key, 0xF81Fu);
  // The source must come out with its key, its value and its run-length permission as they were
  // set.
  EXPECT_EQ(xrgb->flags & (ZAN_SRCCOLORKEY | ZAN_RLEACCELOK), ZAN_SRCCOLORKEY | ZAN_RLEACCELOK);
  EXPECT_EQ(xrgb->format->colour_key, 0x00FF00FFu);
  ZAN_FreeSurface(down);
  ZAN_FreeSurface(xrgb);
  ZAN_FreeSurface(rgb565);
}

TEST_F(ConvertTest, ColorKeyBecomesTransparencyInAnAlphaFormat) {
  ZAN_Surface* rgb565 = Create(3, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
  ZAN_Surface* argb = Create(1, 1, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
  ASSERT_NE(rgb565, nullptr);
  ASSERT_NE(argb, nullptr);
  SetPixel16(rgb565, 0, 0, 0xF800);
  SetPixel16(rgb565, 1, 0, 0xF81F);
  SetPixel16(rgb565, 2, 0, 0x001F);
  // The middle pixel is keyed and its neighbours are not, which shows both outcomes in one row.
  ZAN_SetColorKey(rgb565, ZAN_SRCCOLORKEY, 0xF81F);

  ZAN_Surface* up = ZAN_ConvertSurface(rgb565, argb->format, 0);
  ASSERT_NE(up, nullptr) << Error();
  EXPECT_EQ(Pixel32(up, 0, 0), 0xFFF80000u);
  EXPECT_EQ(Pixel32(up, 1, 0), 0x00000000u) << "keyed pixels stay fully transparent";
  EXPECT_EQ(Pixel32(up, 2, 0), 0xFF0000F8u);
  // The alpha channel now carries the transparency, so the result needs no key.
  EXPECT_EQ(up->flags & ZAN_SRCCOLORKEY, 0u);
  EXPECT_EQ(rgb565->flags & ZAN_SRCCOLORKEY, ZAN_SRCCOLORKEY);
  ZAN_FreeSurface(up);
  ZAN_FreeSurface(rgb565);
  ZAN_FreeSurface(argb);
}

TEST_F(SurfaceTest, ConvertKeepsAnIdenticalPaletteAndItsPixels) {
  ZAN_Surface* src = Create(4, 2, 8);
  ZAN_Surface* model = Create(1, 1, 8);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(model, nullptr);
  for (int i = 0; i < 256; ++i) {
    // Red equals the index, so the 256 entries all differ and each colour has exactly one matching
    // index.
    const ZAN_Color c{static_cast<Uint8>(i), static_cast<Uint8>(255 - i), static_cast<Uint8>(i / 2), 0};
    src->format->palette->colors[i] = c;
    model->format->palette->colors[i] = c;
  }
  for (int i = 0; i < 8; ++i) {
    // The largest index is 30 × 7 = 210, within a byte. With equal palettes the indices must
    // arrive unchanged.
    Row(src, i / 4)[i % 4] = static_cast<Uint8>(30 * i);
  }
  ZAN_Surface* copy = ZAN_ConvertSurface(src, model->format, 0);
  ASSERT_NE(copy, nullptr) << Error();
  EXPECT_EQ(copy->format->palette->ncolors, 256);
  EXPECT_EQ(
      std::memcmp(copy->format->palette->colors, model->format->palette->colors, 256 * sizeof(ZAN_Color)), 0);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Row(copy, i / 4)[i % 4], 30 * i);
  }
  ZAN_FreeSurface(copy);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(model);
}

// A conversion whose blit is refused gives no surface, rather than one of
// zero pixels, and the source keeps its settings.
class ConvertRefusedTest : public SurfaceTest {
 protected:
  // A null loop is how a family says that it has no blit for the pairing.
  static BlitLoop Refuse(ZAN_Surface*, int) { return nullptr; }
  void SetUp() override {
    SurfaceTest::SetUp();
    saved_ = ZAN_BlitFamilies();
    // Only the family for 8-bit sources is replaced, which is the one this test's source uses.
    ZAN_BlitFamilies().index8 = Refuse;
  }
  void TearDown() override {
    ZAN_BlitFamilies() = saved_;
    SurfaceTest::TearDown();
  }
  BlitFamilies saved_{};
};

TEST_F(ConvertRefusedTest, GivesNullAndKeepsTheSourceKey) {
  ZAN_Surface* src = Create(4, 4, 8);
  ZAN_Surface* model = Create(1, 1, 8);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(model, nullptr);
  // One colour that is not black is needed: an all-black palette is refused earlier and with
  // another message, as the next test shows.
  model->format->palette->colors[3] = ZAN_Color{200, 100, 50, 0};
  // Gives the source a setting that the failed conversion has to leave in place.
  ZAN_SetColorKey(src, ZAN_SRCCOLORKEY, 3);

  EXPECT_EQ(ZAN_ConvertSurface(src, model->format, 0), nullptr);
  EXPECT_EQ(Error(), "Blit combination not supported");
  // The two are src and model, so the half-made result has been freed.
  EXPECT_EQ(surfaces_allocated, allocated_at_start_ + 2);
  EXPECT_EQ(src->flags & ZAN_SRCCOLORKEY, ZAN_SRCCOLORKEY);
  EXPECT_EQ(src->format->colour_key, 3u);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(model);
}

TEST_F(SurfaceTest, ConvertToAnAllBlackPaletteIsRefused) {
  ZAN_Surface* src = Create(4, 4, 32);
  // Nothing sets its palette, and the black entries a new 8-bit surface starts with are what the
  // conversion refuses: every colour would map to black.
  ZAN_Surface* black = Create(1, 1, 8);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(black, nullptr);
  EXPECT_EQ(ZAN_ConvertSurface(src, black->format, 0), nullptr);
  EXPECT_EQ(Error(), "Empty destination palette");
  EXPECT_EQ(surfaces_allocated, allocated_at_start_ + 2);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(black);
}

}  // namespace
