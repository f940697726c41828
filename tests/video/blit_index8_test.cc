/*
 * Checks the blit loops for 8-bit indexed sources at three depths. First, single loops are run
 * directly through the palette harness on cases that pair a source index with the destination
 * pixel before and after; a second table does the same for blending at chosen alphas. Next, the
 * two selectors are asked for a loop, given a source mapped to a destination and a blit kind.
 * Last, a fixture sends whole surfaces through ZAN_UpperBlit and looks at both the stored pixels
 * and the loop left in the source's map. The expected pixels are literal constants, so a change in
 * rounding, packing or table layout shows up as a mismatch.
 */
#include "video/blit_index8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "core/init.h"
#include "tests/support/surfaces.h"
#include "tests/video/palette_blit_harness.h"
#include "video/blit.h"
#include "video/blit_bitmap.h"
#include "zan/video.h"

namespace {

using namespace palette_test;
using zan_test::Create;
using zan_test::Error;
using zan_test::Pixel16;
using zan_test::Pixel32;
using zan_test::Row;

// The parameter carries everything that differs between members: the loop, source and destination
// formats, alpha, key, whether a translation table is supplied, and triples of index, pixel before
// and pixel after. In a keyed case, a triple whose before and after agree states that the index is
// skipped, as with index 2 in To1Key, where 0x11 stays 0x11.
TEST_P(MemberTest, DrawsEveryPixelAndNothingElse) { RunEveryGeometry(GetParam()); }

// Index 2 is (200, 100, 50), index 1 white, index 0 black. The translating
// members store the marked table's entry: 1 byte 255 - i, 2 bytes 0xA000 + i,
// 3 bytes 0xC030nn, 4 bytes 0xC0DE0000 + i.
INSTANTIATE_TEST_SUITE_P(
    Members, MemberTest,
    ::testing::Values(
        MemberCase{"To1",
                   BlitIndex8To1,
                   kIndex8,
                   kIndex8,
                   255,
                   0,
                   true,
                   {{0, 0x11, 0xFF}, {2, 0x11, 0xFD}, {128, 0x11, 0x7F}, {255, 0x11, 0x00}}},
        MemberCase{"To2",
                   BlitIndex8To2,
                   kIndex8,
                   kRgb565,
                   255,
                   0,
                   true,
                   {{0, 0x1111, 0xA000}, {2, 0x1111, 0xA002}, {255, 0x1111, 0xA0FF}}},
        // The slot's fourth byte (0xEE) never reaches the next pixel.
        MemberCase{"To3",
                   BlitIndex8To3,
                   kIndex8,
                   kRgb24,
                   255,
                   0,
                   true,
                   {{0, 0x111111, 0xC03000}, {2, 0x111111, 0xC03002}, {255, 0x111111, 0xC030FF}}},
        MemberCase{"To4",
                   BlitIndex8To4,
                   kIndex8,
                   kArgb8888,
                   255,
                   0,
                   true,
                   {{0, 0x11111111, 0xC0DE0000}, {2, 0x11111111, 0xC0DE0002}, {255, 0x11111111, 0xC0DE00FF}}},
        MemberCase{"To1Key",
                   BlitIndex8To1Key,
                   kIndex8,
                   kIndex8,
                   255,
                   2,
                   true,
                   {{2, 0x11, 0x11}, {3, 0x11, 0xFC}, {0, 0x11, 0xFF}}},
        // Identical palettes leave no table: the index is stored as it is.
        MemberCase{"To1KeyWithoutTable",
                   BlitIndex8To1Key,
                   kIndex8,
                   kIndex8,
                   255,
                   2,
                   false,
                   {{2, 0x11, 0x11}, {3, 0x11, 0x03}, {255, 0x11, 0xFF}}},
        MemberCase{"To2Key",
                   BlitIndex8To2Key,
                   kIndex8,
                   kRgb565,
                   255,
                   2,
                   true,
                   {{2, 0x1234, 0x1234}, {3, 0x1234, 0xA003}, {0, 0x1234, 0xA000}}},
        // A key of 256 or more is never an index: every pixel is drawn.
        MemberCase{"To2KeyAbove255NeverMatches",
                   BlitIndex8To2Key,
                   kIndex8,
                   kRgb565,
                   255,
                   0x102,
                   true,
                   {{2, 0x1234, 0xA002}, {0, 0x1234, 0xA000}}},
        MemberCase{"To3Key",
                   BlitIndex8To3Key,
                   kIndex8,
                   kBgr24,
                   255,
                   0,
                   true,
                   {{0, 0x123456, 0x123456}, {2, 0x123456, 0xC03002}}},
        MemberCase{"To4Key",
                   BlitIndex8To4Key,
                   kIndex8,
                   kXrgb8888,
                   255,
                   255,
                   true,
                   {{255, 0x89ABCDEF, 0x89ABCDEF}, {254, 0x89ABCDEF, 0xC0DE00FE}}},
        // Black over white and white over black at 128 both give 127: the
        // difference times alpha is rounded down, not towards zero.
        MemberCase{"AlphaOnXrgb",
                   BlitIndex8Alpha,
                   kIndex8,
                   kXrgb8888,
                   128,
                   0,
                   false,
                   {{2, 0xFF64C8FA, 0x00969696}, {1, 0x00000000, 0x007F7F7F}, {0, 0x00FFFFFF, 0x007F7F7F}}},
        // Alpha 0 still rewrites the pixel: its alpha byte becomes 0.
        MemberCase{"AlphaZeroOnArgbClearsAlpha",
                   BlitIndex8Alpha,
                   kIndex8,
                   kArgb8888,
                   0,
                   0,
                   false,
                   {{2, 0xFF64C8FA, 0x0064C8FA}, {1, 0x80FFFFFF, 0x00FFFFFF}, {0, 0x01000000, 0x00000000}}},
        // 0xFFFF widens to (248, 252, 248); half of it is (124, 126, 124), 0x7BEF.
        MemberCase{"AlphaKeyOn565",
                   BlitIndex8AlphaKey,
                   kIndex8,
                   kRgb565,
                   128,
                   2,
                   false,
                   {{2, 0x8410, 0x8410}, {1, 0x0000, 0x7BEF}, {0, 0xFFFF, 0x7BEF}}},
        // Red in byte 2 (Rgb24) or byte 0 (Bgr24) of a 3-byte pixel.
        MemberCase{"AlphaOnRgb24",
                   BlitIndex8Alpha,
                   kIndex8,
                   kRgb24,
                   7,
                   0,
                   false,
                   {{2, 0x64C8FA, 0x66C5F4}, {1, 0x000000, 0x060606}}},
        MemberCase{"AlphaKeyOnBgr24",
                   BlitIndex8AlphaKey,
                   kIndex8,
                   kBgr24,
                   7,
                   1,
                   false,
                   {{2, 0xFAC864, 0xF4C566}, {1, 0x000000, 0x000000}}}),
    kCaseName);

// Blending index 2, (200, 100, 50), over destinations whose red lies below it
// and green and blue above, computed by hand as d + floor((s - d) × A / 256).
// At 7 the green of 565 shows the rounding: 128 + floor(-28 × 7 / 256) = 127,
// so 6-bit green 31 (0x83EF), where rounding towards zero would keep 32 (0x840F).
struct BlendCase {
  // Goes into the MemberCase built by the test and is also what a failure report prints.
  const char* name;
  FormatDesc dst;
  // Weight of the source out of 256, not 255, so even the largest value, 255, leaves a trace of
  // the destination.
  Uint8 alpha;
  // Raw pixels in the layout of dst. For the 16-bit formats the value sits in the low half, as in
  // 0x8410.
  Uint32 before, after;
  // GoogleTest finds this by argument-dependent lookup and prints the case name in place of a dump
  // of the struct's bytes.
  friend void PrintTo(const BlendCase& c, std::ostream* os) { *os << c.name; }
};

class BlendTest : public ::testing::TestWithParam<BlendCase> {};

// Wraps the parameter in a one-pixel MemberCase so that the harness of the member tests can be
// reused. Index 2 is the source throughout. The key of 0 has no effect on BlitIndex8Alpha: the
// AlphaOnXrgb case above also passes key 0 and still expects index 0 to be drawn.
TEST_P(BlendTest, MixesEveryChannelAlone) {
  const BlendCase& b = GetParam();
  const MemberCase c{b.name, BlitIndex8Alpha, kIndex8, b.dst, b.alpha, 0, false, {{2, b.before, b.after}}};
  // One geometry is enough for checking the arithmetic; MemberTest already takes BlitIndex8Alpha
  // through every geometry of the harness.
  RunAndCheck(c, Geometry{3, 2, 1, 2, 0});
}

// Worked for xrgb_7 over (100, 200, 250): red 100 + floor(700 / 256) = 102, green 200 + floor(-700
// / 256) = 197, blue 250 + floor(-1400 / 256) = 244, which is 0x0066C5F4. The neighbours 7 and 8,
// and 247 and 248, differ at 32 bits, so a loop that dropped the low three bits of alpha would
// fail: 7 would then leave the colour as alpha 0 does. In 565 those neighbours pack to the same
// pixel. At 128, rgb565 gives (164, 114, 89), fields 20, 28 and 11, hence 0xA38B.
INSTANTIATE_TEST_SUITE_P(Alphas, BlendTest,
                         ::testing::Values(
                             // The top byte of a format without alpha is rebuilt as 0 too.
                             BlendCase{"xrgb_0", kXrgb8888, 0, 0xFF64C8FA, 0x0064C8FA},
                             BlendCase{"xrgb_7", kXrgb8888, 7, 0xFF64C8FA, 0x0066C5F4},
                             BlendCase{"xrgb_8", kXrgb8888, 8, 0xFF64C8FA, 0x0067C4F3},
                             BlendCase{"xrgb_128", kXrgb8888, 128, 0xFF64C8FA, 0x00969696},
                             BlendCase{"xrgb_247", kXrgb8888, 247, 0xFF64C8FA, 0x00C46739},
                             BlendCase{"xrgb_248", kXrgb8888, 248, 0xFF64C8FA, 0x00C46738},
                             // Even at 255 a channel stops one short of the source (red 199).
                             BlendCase{"xrgb_255", kXrgb8888, 255, 0xFF64C8FA, 0x00C76432},
                             BlendCase{"argb_255", kArgb8888, 255, 0xFF64C8FA, 0x00C76432},
                             // 565 0x8410 is (128, 128, 128).
                             BlendCase{"rgb565_0", kRgb565, 0, 0x8410, 0x8410},
                             BlendCase{"rgb565_7", kRgb565, 7, 0x8410, 0x83EF},
                             BlendCase{"rgb565_8", kRgb565, 8, 0x8410, 0x83EF},
                             BlendCase{"rgb565_128", kRgb565, 128, 0x8410, 0xA38B},
                             BlendCase{"rgb565_247", kRgb565, 247, 0x8410, 0xC326},
                             BlendCase{"rgb565_248", kRgb565, 248, 0x8410, 0xC326},
                             BlendCase{"rgb565_255", kRgb565, 255, 0x8410, 0xC326},
                             // 555 0xC210 is (128, 128, 128) with the unused top bit set, which
                             // every drawn pixel loses, at alpha 0 too.
                             BlendCase{"rgb555_top_bit_0", kRgb555, 0, 0xC210, 0x4210},
                             BlendCase{"rgb555_top_bit_7", kRgb555, 7, 0xC210, 0x41EF},
                             BlendCase{"rgb555_top_bit_128", kRgb555, 128, 0xC210, 0x51CB},
                             BlendCase{"rgb555_top_bit_248", kRgb555, 248, 0xC210, 0x6186},
                             // 4444 0xF8CF is alpha 15 over (128, 192, 240): the alpha nibble goes.
                             BlendCase{"argb4444_0", kArgb4444, 0, 0xF8CF, 0x08CF},
                             BlendCase{"argb4444_8", kArgb4444, 8, 0xF8CF, 0x08BE},
                             BlendCase{"argb4444_128", kArgb4444, 128, 0xF8CF, 0x0A99},
                             BlendCase{"argb4444_255", kArgb4444, 255, 0xF8CF, 0x0C63}),
                         kCaseName);

// The selectors of both palette families pick by destination width and kind.
struct ChoiceCase {
  const char* name;
  // Bits per source pixel, 1, 4 or 8 in the cases below. It also decides which of the two
  // selectors is asked.
  int src_depth;
  FormatDesc dst;
  // One of the kBlit constants: plain, colour key, alpha, or key and alpha together.
  int kind;
  // The loop expected by address; nullptr means that the selector must refuse the combination.
  BlitLoop want;
  friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
};

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

// Asks a selector directly, with no blit and no pixels, so a failure here points at the choice
// itself and not at a loop or at the plan.
TEST_P(ChoiceTest, PicksTheMember) {
  const ChoiceCase& c = GetParam();
  ZAN_Surface* src = Create(4, 4, c.src_depth);
  ZAN_Surface* dst = Create(4, 4, c.dst.bpp, c.dst.r_mask, c.dst.g_mask, c.dst.b_mask, c.dst.a_mask);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  // The selectors receive the source and a kind but no destination argument, so the destination
  // has to be linked into the map before either is called.
  src->map->dst = dst;
  // Depths 1 and 4 share the bitmap selector, while 8 goes to the index selector.
  const BlitLoop got = c.src_depth < 8 ? ChooseBitmapBlitter(src, c.kind) : ChooseIndex8Blitter(src, c.kind);
  // A non-fatal check, so a wrong choice still reaches the unlinking and the two frees below.
  EXPECT_EQ(got, c.want);
  // The link was made by hand, not by a blit. Undoing it first means that neither free runs while
  // src still points at dst.
  src->map->dst = nullptr;
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

// Plain and keyed kinds have one member per destination byte width, so 15-bit and 16-bit
// destinations both get the To2 loops. The alpha kinds use a single member for 2, 3 and 4 byte
// destinations. Two groups must yield nullptr: blending onto 8 bits, and destinations of less than
// 8 bits. A new member or width needs a row here as well as one among the member cases.
INSTANTIATE_TEST_SUITE_P(
    Selectors, ChoiceTest,
    ::testing::Values(
        ChoiceCase{"index8_plain_to_8", 8, kIndex8, kBlitPlain, BlitIndex8To1},
        ChoiceCase{"index8_plain_to_16", 8, kRgb565, kBlitPlain, BlitIndex8To2},
        ChoiceCase{"index8_plain_to_24", 8, kRgb24, kBlitPlain, BlitIndex8To3},
        ChoiceCase{"index8_plain_to_32", 8, kXrgb8888, kBlitPlain, BlitIndex8To4},
        ChoiceCase{"index8_key_to_8", 8, kIndex8, kBlitColorKey, BlitIndex8To1Key},
        ChoiceCase{"index8_key_to_15", 8, kRgb555, kBlitColorKey, BlitIndex8To2Key},
        ChoiceCase{"index8_key_to_24", 8, kBgr24, kBlitColorKey, BlitIndex8To3Key},
        ChoiceCase{"index8_key_to_32", 8, kArgb8888, kBlitColorKey, BlitIndex8To4Key},
        ChoiceCase{"index8_alpha_to_16", 8, kRgb565, kBlitAlpha, BlitIndex8Alpha},
        ChoiceCase{"index8_alpha_to_24", 8, kRgb24, kBlitAlpha, BlitIndex8Alpha},
        ChoiceCase{"index8_alpha_key_to_16", 8, kRgb565, kBlitColorKeyAlpha, BlitIndex8AlphaKey},
        ChoiceCase{"index8_alpha_key_to_32", 8, kXrgb8888, kBlitColorKeyAlpha, BlitIndex8AlphaKey},
        ChoiceCase{"index8_alpha_to_8_refused", 8, kIndex8, kBlitAlpha, nullptr},
        ChoiceCase{"index8_alpha_key_to_8_refused", 8, kIndex8, kBlitColorKeyAlpha, nullptr},
        ChoiceCase{"index8_plain_to_bitmap_refused", 8, kBitmap, kBlitPlain, nullptr},
        ChoiceCase{"index8_key_to_nibbles_refused", 8, kNibbles, kBlitColorKey, nullptr},
        ChoiceCase{"bitmap_plain_to_8", 1, kIndex8, kBlitPlain, BlitBitmapTo1},
        ChoiceCase{"bitmap_plain_to_16", 1, kRgb565, kBlitPlain, BlitBitmapTo2},
        ChoiceCase{"bitmap_plain_to_24", 1, kRgb24, kBlitPlain, BlitBitmapTo3},
        ChoiceCase{"bitmap_plain_to_32", 1, kXrgb8888, kBlitPlain, BlitBitmapTo4},
        ChoiceCase{"bitmap_key_to_8", 1, kIndex8, kBlitColorKey, BlitBitmapTo1Key},
        ChoiceCase{"bitmap_key_to_16", 1, kRgb565, kBlitColorKey, BlitBitmapTo2Key},
        ChoiceCase{"bitmap_key_to_24", 1, kBgr24, kBlitColorKey, BlitBitmapTo3Key},
        ChoiceCase{"bitmap_key_to_32", 1, kArgb8888, kBlitColorKey, BlitBitmapTo4Key},
        ChoiceCase{"bitmap_alpha_to_32", 1, kArgb8888, kBlitAlpha, BlitBitmapAlpha},
        ChoiceCase{"bitmap_alpha_key_to_16", 1, kRgb565, kBlitColorKeyAlpha, BlitBitmapAlphaKey},
        ChoiceCase{"nibbles_alpha_key_to_24", 4, kRgb24, kBlitColorKeyAlpha, BlitBitmapAlphaKey},
        ChoiceCase{"bitmap_alpha_to_8_refused", 1, kIndex8, kBlitAlpha, nullptr},
        ChoiceCase{"bitmap_alpha_key_to_8_refused", 1, kIndex8, kBlitColorKeyAlpha, nullptr},
        ChoiceCase{"bitmap_plain_to_bitmap_refused", 1, kBitmap, kBlitPlain, nullptr},
        ChoiceCase{"nibbles_key_to_nibbles_refused", 4, kNibbles, kBlitColorKey, nullptr}),
    kCaseName);

// Whole blits from an 8-bit surface, through the tables the plan builds.
class Index8BlitTest : public ::testing::Test {
 protected:
  // The counter is read before the first Create, so src_ itself is part of what TearDown expects
  // to see released.
  void SetUp() override {
    allocated_at_start_ = surfaces_allocated;
    src_ = Create(4, 2, 8);
    ASSERT_NE(src_, nullptr);
    // The colours have to be in place before a test blits, because the plan builds its table from
    // them.
    FillPalette(src_->format->palette);
    // Row 0: indices 0, 1, 2, 7; row 1: 2, 2, 0, 1.
    const Uint8 rows[2][4] = {{0, 1, 2, 7}, {2, 2, 0, 1}};
    // Copies row by row through Row, so nothing here depends on the second row following directly
    // after the first four bytes.
    for (int y = 0; y < 2; ++y) std::memcpy(Row(src_, y), rows[y], 4);
  }
  // Runs after the test body has freed its own destinations, so the count must be back at its
  // starting value once src_ is gone. A fatal assertion that leaves a body early skips those
  // frees, and this check then fails as well; look at the first failure in the log.
  void TearDown() override {
    ZAN_FreeSurface(src_);
    EXPECT_EQ(surfaces_allocated, allocated_at_start_);
  }

  ZAN_Surface* src_ = nullptr;
  // Value of the library's surface counter before the fixture created anything.
  Sint32 allocated_at_start_ = 0;
};

// Blits one source to three destinations in turn without resetting it in between. The mapping made
// for one layout must therefore be replaced for the next, or the later pixels would come out in
// the format of the earlier destination.
TEST_F(Index8BlitTest, PaletteColoursReachEveryDestinationLayout) {
  // (200, 100, 50): 565 red 25, green 25, blue 6; 7 is grey (7, 7, 7).
  ZAN_Surface* rgb565 = Create(4, 2, 16, 0xF800, 0x07E0, 0x001F, 0);
  ZAN_Surface* argb = Create(4, 2, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
  ZAN_Surface* bgr24 = Create(4, 2, 24, 0x0000FF, 0x00FF00, 0xFF0000, 0);
  ASSERT_TRUE(rgb565 && argb && bgr24);

  ASSERT_EQ(ZAN_UpperBlit(src_, nullptr, rgb565, nullptr), 0) << Error();
  // After a blit the map keeps the loop that the plan chose, which lets the test tell the right
  // pixels from the right pixels produced by another member.
  EXPECT_EQ(src_->map->soft_data->loop, BlitIndex8To2);
  EXPECT_EQ(Pixel16(rgb565, 0, 0), 0x0000);
  EXPECT_EQ(Pixel16(rgb565, 1, 0), 0xFFFF);
  // Fields 25, 25 and 6 pack as 0xC800 + 0x0320 + 0x0006.
  EXPECT_EQ(Pixel16(rgb565, 2, 0), 0xCB26);
  // Grey 7 loses its three low bits in red and blue and becomes 0 there, but green drops two bits
  // and keeps 1, which is 0x0020.
  EXPECT_EQ(Pixel16(rgb565, 3, 0), 0x0020);
  EXPECT_EQ(Pixel16(rgb565, 0, 1), 0xCB26);

  // The table gives a destination with an alpha mask opaque pixels.
  ASSERT_EQ(ZAN_UpperBlit(src_, nullptr, argb, nullptr), 0) << Error();
  EXPECT_EQ(Pixel32(argb, 0, 0), 0xFF000000u);
  EXPECT_EQ(Pixel32(argb, 2, 0), 0xFFC86432u);
  EXPECT_EQ(Pixel32(argb, 3, 1), 0xFFFFFFFFu);

  // Blue is byte 2 of a 3-byte pixel here; the fourth slot byte stays out.
  ASSERT_EQ(ZAN_UpperBlit(src_, nullptr, bgr24, nullptr), 0) << Error();
  // Four pixels of three bytes, for indices 0, 1, 2 and 7. The red mask is 0x0000FF, so red comes
  // first in memory and index 2 reads 200, 100, 50.
  const Uint8 want_row0[12] = {0, 0, 0, 255, 255, 255, 200, 100, 50, 7, 7, 7};
  EXPECT_EQ(std::memcmp(Row(bgr24, 0), want_row0, 12), 0);

  ZAN_FreeSurface(rgb565);
  ZAN_FreeSurface(argb);
  ZAN_FreeSurface(bgr24);
}

// Blits the same pair of surfaces twice, first with a key and then with key and alpha, to show
// that a changed source setting leads to a different loop.
TEST_F(Index8BlitTest, KeyAndAlphaThroughThePlan) {
  ZAN_Surface* dst = Create(4, 2, 16, 0xF800, 0x07E0, 0x001F, 0);
  ASSERT_NE(dst, nullptr);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) zan_test::SetPixel16(dst, x, y, 0x8410);
  }
  // The key is the index 2 itself, not a colour. Row 0 holds it at x = 2, and row 1 at x = 0 and x
  // = 1.
  ZAN_SetColorKey(src_, ZAN_SRCCOLORKEY, 2);
  ASSERT_EQ(ZAN_UpperBlit(src_, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(src_->map->soft_data->loop, BlitIndex8To2Key);
  EXPECT_EQ(Pixel16(dst, 2, 0), 0x8410) << "the keyed index is skipped";
  EXPECT_EQ(Pixel16(dst, 1, 0), 0xFFFF);

  // Key and alpha 128: white over (128, 128, 128) is (191, 191, 191).
  ZAN_SetAlpha(src_, ZAN_SRCALPHA, 128);
  // The first blit has overwritten the pixels that are not keyed. Without this refill (3, 1) would
  // already be white, and blending white over it would give 0xFFFF instead of the mix expected
  // below.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) zan_test::SetPixel16(dst, x, y, 0x8410);
  }
  ASSERT_EQ(ZAN_UpperBlit(src_, nullptr, dst, nullptr), 0) << Error();
  // The key set earlier is still in force, so adding alpha must select the combined member,
  // replacing the BlitIndex8To2Key left by the first blit.
  EXPECT_EQ(src_->map->soft_data->loop, BlitIndex8AlphaKey);
  EXPECT_EQ(Pixel16(dst, 0, 1), 0x8410);
  // 128 + floor(127 × 128 / 256) = 191 in each channel; that packs to fields 23, 47 and 23, which
  // is 0xBDF7.
  EXPECT_EQ(Pixel16(dst, 3, 1), 0xBDF7);
  ZAN_FreeSurface(dst);
}

// The whole-blit counterpart of the index8_alpha_to_8_refused row: the selector's nullptr has to
// come out as a return of -1 with an error message.
TEST_F(Index8BlitTest, BlendingOntoEightBitsIsRefused) {
  ZAN_Surface* dst = Create(4, 2, 8);
  ASSERT_NE(dst, nullptr);
  ZAN_SetAlpha(src_, ZAN_SRCALPHA, 100);
  EXPECT_EQ(ZAN_UpperBlit(src_, nullptr, dst, nullptr), -1);
  EXPECT_EQ(Error(), "Blit combination not supported");
  // A refused plan must not leave the source mapped to the destination, which is freed on the next
  // line.
  EXPECT_EQ(src_->map->dst, nullptr);
  ZAN_FreeSurface(dst);
}

// Both surfaces are 8-bit but their palettes differ, so indices must be translated. None of the
// expected bytes equals the source index at its position, so a raw copy would fail at each pixel.
TEST_F(Index8BlitTest, DifferentPalettesMapToTheNearestColour) {
  ZAN_Surface* dst = Create(4, 2, 8);
  ASSERT_NE(dst, nullptr);
  // Destination colours: 9 near (200, 100, 50), 4 white, 5 black and grey.
  ZAN_Color* colours = dst->format->palette->colors;
  // Pure blue is far from the four source colours in use, so the filler entries cannot win over 4,
  // 5 or 9. For example, (200, 100, 50) is 10 away from entry 9 in each channel, but 200 away from
  // blue in red alone.
  for (int i = 0; i < 256; ++i) colours[i] = ZAN_Color{0, 0, 255, 0};
  colours[9] = ZAN_Color{190, 110, 40, 0};
  colours[4] = ZAN_Color{250, 250, 250, 0};
  colours[5] = ZAN_Color{0, 0, 0, 0};
  // The palette entries are written in place, so they must all be set before this call, which
  // builds the index table from them.
  ASSERT_EQ(ZAN_UpperBlit(src_, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(src_->map->soft_data->loop, BlitIndex8To1);
  const Uint8 want[2][4] = {{5, 4, 9, 5}, {9, 9, 5, 4}};
  // Source row 0, 1, 2, 7 becomes 5, 4, 9, 5: black and grey 7 both land on entry 5, so the
  // mapping need not be one to one.
  EXPECT_EQ(std::memcmp(Row(dst, 0), want[0], 4), 0);
  EXPECT_EQ(std::memcmp(Row(dst, 1), want[1], 4), 0);
  ZAN_FreeSurface(dst);
}

}  // namespace
