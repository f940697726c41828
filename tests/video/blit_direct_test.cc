/*
 * Runs the direct-colour conversion loops on hand-built pixel buffers and compares the whole
 * destination with answers worked out by hand, then checks the 5-6-5 lookup tables and the
 * selector that picks a loop. The loop tests go from a MemberCase and a Geometry into RunAndCheck,
 * which lays out the buffers, calls the loop and reads back pixels and padding. The selector tests
 * draw nothing: they wire up a PlanFixture, fix the processor's answer through
 * SetDirectBlitMmxQuery and compare the returned function pointer. That query and the slots behind
 * ZAN_BlitFamilies outlive a single test, so whoever changes them has to put them back.
 */
#include "video/blit_direct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/formats.h"
#include "video/blit.h"
#include "video/pixels.h"
#include "zan/cpuinfo.h"

namespace {

using namespace test_formats;

// Every destination byte starts as this, so untouched pixels and padding show.
constexpr Uint8 kFill = 0x5A;
// This marker takes one value out of use: a 4-byte destination pixel that should really come out
// as 0xFFFFFFFF cannot be listed, because RunAndCheck would expect the fill there instead. Answers
// for narrower pixels cannot collide with it.
constexpr Uint32 kKept = 0xFFFFFFFFu;  // expected: the destination pixel is left as it was

// A source pixel and what the member makes of it, worked out by hand.
struct Known {
  Uint32 src;
  Uint32 dst;  // or kKept
};

// The inverse of each index: shows whether the member went through the table.
const Uint8* InvertingTable() {
  // The vector is built on the first call and lives until the program ends, so the returned
  // pointer stays valid for all cases. For example 0x00A05040 has the 3-3-2 index 0xA9, and a loop
  // that goes through this table stores 255 - 169 = 0x56.
  static const std::vector<Uint8> table = [] {
    std::vector<Uint8> t(256);
    for (int i = 0; i < 256; ++i) t[i] = static_cast<Uint8>(255 - i);
    return t;
  }();
  return table.data();
}

// One conversion loop with the pair of formats it is run on. The loop is called directly, so a
// case can use a pairing whether or not the selector would choose it.
struct MemberCase {
  const char* name;
  BlitLoop blit;
  // The formats also carry the surface alpha and the colour key where a case adds them with With.
  // RunAndCheck passes neither on its own, so a loop can learn them only through the formats.
  FormatDesc src, dst;
  bool table;
  // Must hold at least one entry, since positions are taken modulo its size. The 1x1 geometry
  // shows the first entry only; the later ones need the wider rectangles.
  std::vector<Known> known;
  // GoogleTest finds this by argument-dependent lookup and prints the name for a failing case,
  // instead of a dump of the object's bytes.
  friend void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.name; }
};

// Width and height are in pixels, but the pads are in bytes and follow a row's last pixel. A pitch
// therefore need not be a multiple of the pixel size: width 9 with 2-byte pixels and a pad of 1
// gives 19.
struct Geometry {
  int width, height, src_pad, dst_pad;
};

// Runs the member over a rectangle of the given size whose pixels cycle through
// the known answers, in buffers with padded rows that end exactly at the end of
// their allocation (AddressSanitizer then reports a one-byte overrun), and checks
// every destination byte: converted pixels, kept pixels and padding.
void RunAndCheck(const MemberCase& c, const Geometry& g) {
  // These own the formats. The loop gets raw pointers to them, so they have to stay alive until it
  // has returned.
  Format src_format = Make(c.src);
  Format dst_format = Make(c.dst);
  // A failed assertion leaves this function only. The calling test goes on with its next geometry.
  ASSERT_TRUE(src_format && dst_format);
  const int sb = src_format->bytes_per_pixel;
  const int db = dst_format->bytes_per_pixel;
  const int src_pitch = g.width * sb + g.src_pad;
  const int dst_pitch = g.width * db + g.dst_pad;
  // The last row gets no padding, which puts the end of the vector right behind the last pixel.
  // With width 9, height 2, 2-byte pixels and a pad of 1 that is 19 + 18 = 37 bytes. The 0xC3
  // stays in the source padding, so a loop that steps to the wrong row start reads it as pixel
  // data.
  std::vector<Uint8> src((g.height - 1) * src_pitch + g.width * sb, 0xC3);
  std::vector<Uint8> dst((g.height - 1) * dst_pitch + g.width * db, kFill);
  // Each row starts three answers further on than the one above, so with five answers row 1 begins
  // at index 3 and row 2 at index 1. A row read from the wrong place then tends to give wrong
  // colours. With exactly three answers all rows start alike.
  const auto known_at = [&](int x, int y) { return c.known[(y * 3 + x) % c.known.size()]; };
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) Write(&src[y * src_pitch + x * sb], sb, known_at(x, y).src);
  }
  // Taken after the pixels are written and before the loop runs, so that a stray write into the
  // source, padding included, shows in the comparison below.
  const std::vector<Uint8> src_before = src;

  // The loop is told the pads, the bytes to skip after a row, and not the pitches computed above.
  // A null table means that a computed index is stored as it is.
  BlitInfo info = RectInfo(src.data(), dst.data(), g.width, g.height, g.src_pad, g.dst_pad, src_format.get(),
                           dst_format.get(), c.table ? InvertingTable() : nullptr);
  c.blit(&info);

  EXPECT_EQ(src, src_before) << "source changed";
  // The fill byte repeated over one destination pixel: 0x5A5A5A5A cut down to 0x5A5A5A for 3 bytes
  // or 0x5A for 1. Four bytes are handled apart because shifting a 32-bit value by 32 is
  // undefined.
  const Uint32 untouched = kFill * 0x01010101u & (db == 4 ? 0xFFFFFFFFu : (1u << (8 * db)) - 1);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const Known k = known_at(x, y);
      // A kept pixel must still hold the fill, so a loop that writes a skipped pixel back with any
      // other value fails here.
      const Uint32 want = k.dst == kKept ? untouched : k.dst;
      EXPECT_EQ(Read(&dst[y * dst_pitch + x * db], db), want)
          << std::hex << "pixel (" << std::dec << x << ", " << y << ") from 0x" << std::hex << k.src;
    }
    // The buffer ends with the last row's pixels, so that row has no padding to look at, and
    // without this test the loop below would read past the vector.
    if (y + 1 < g.height) {
      for (int i = g.width * db; i < dst_pitch; ++i) {
        EXPECT_EQ(dst[y * dst_pitch + i], kFill) << "padding byte " << i << " of row " << y;
      }
    }
  }
}

// The cases share no state: RunAndCheck makes fresh formats and buffers for each geometry.
class DirectMemberTest : public ::testing::TestWithParam<MemberCase> {};

TEST_P(DirectMemberTest, ConvertsEveryPixelAndNothingElse) {
  // Widths 7, 8, 9 and 17 lie just below, on and just above multiples of 8, so loops that take
  // several pixels per round are checked with and without a remainder. The 1-pixel widths check
  // that a single column works and that rows advance properly. Empty rectangles are not tried, so
  // nothing here says what a loop does with a width or height of 0.
  for (const Geometry& g : {Geometry{1, 1, 0, 0}, Geometry{1, 3, 2, 3}, Geometry{7, 2, 0, 1},
                            Geometry{8, 3, 4, 0}, Geometry{9, 2, 1, 7}, Geometry{17, 3, 3, 5}}) {
    SCOPED_TRACE(::testing::Message() << "width " << g.width << ", height " << g.height << ", pads "
                                      << g.src_pad << "/" << g.dst_pad);
    RunAndCheck(GetParam(), g);
  }
}

// The values: channels widen by shifting only (5-bit 31 gives 248), the
// table members round by 255/31 and 255/63 instead, and the 3-3-2 index is
// red's top 3 bits, green's top 3, blue's top 2.
INSTANTIATE_TEST_SUITE_P(
    Members, DirectMemberTest,
    ::testing::Values(
        MemberCase{"RGB888To332",
                   BlitRGB888To332,
                   kXrgb8888,
                   kIndex8,
                   false,
                   {{0x00FFFFFF, 0xFF},
                    {0x00000000, 0x00},
                    {0x00A05040, 0xA9},
                    {0xFF1F1F3F, 0x00},
                    {0x00204080, 0x2A}}},
        MemberCase{"RGB888To332Mapped",
                   BlitRGB888To332Mapped,
                   kXrgb8888,
                   kIndex8,
                   true,
                   {{0x00FFFFFF, 0x00},
                    {0x00000000, 0xFF},
                    {0x00A05040, 0x56},
                    {0xFF1F1F3F, 0xFF},
                    {0x00204080, 0xD5}}},
        MemberCase{"RGB888To565",
                   BlitRGB888To565,
                   kXrgb8888,
                   kRgb565,
                   false,
                   {{0x00FF0000, 0xF800},
                    {0x0000FF00, 0x07E0},
                    {0x000000FF, 0x001F},
                    {0xFF123456, 0x11AA},
                    {0x00070307, 0x0000}}},
        MemberCase{"RGB888To555",
                   BlitRGB888To555,
                   kXrgb8888,
                   kRgb555,
                   false,
                   {{0x00FFFFFF, 0x7FFF},
                    {0x00FF0000, 0x7C00},
                    {0x0000FF00, 0x03E0},
                    {0xFF123456, 0x08CA},
                    {0x00070707, 0x0000}}},
        // 0x0540 is green 42: 8 * 5 * 255 / 63 = 161 (rounded down), plus 4 * 2.
        MemberCase{"565ToARGB8888",
                   Blit565ToARGB8888,
                   kRgb565,
                   kXrgb8888,
                   false,
                   {{0xF800, 0xFFFF0000},
                    {0x0000, 0xFF000000},
                    {0xFFFF, 0xFFFFFEFF},
                    {0x0540, 0xFF00A900},
                    {0x8001, 0xFF830008}}},
        MemberCase{"565ToABGR8888",
                   Blit565ToABGR8888,
                   kRgb565,
                   kAbgr8888,
                   false,
                   {{0xF800, 0xFF0000FF},
                    {0x0000, 0xFF000000},
                    {0xFFFF, 0xFFFFFEFF},
                    {0x0540, 0xFF00A900},
                    {0x8001, 0xFF080083}}},
        MemberCase{"565ToRGBA8888",
                   Blit565ToRGBA8888,
                   kRgb565,
                   kRgba8888,
                   false,
                   {{0xF800, 0xFF0000FF},
                    {0x0000, 0x000000FF},
                    {0xFFFF, 0xFFFEFFFF},
                    {0x0540, 0x00A900FF},
                    {0x8001, 0x830008FF}}},
        MemberCase{"565ToBGRA8888",
                   Blit565ToBGRA8888,
                   kRgb565,
                   kBgra8888,
                   false,
                   {{0xF800, 0x0000FFFF},
                    {0x0000, 0x000000FF},
                    {0xFFFF, 0xFFFEFFFF},
                    {0x0540, 0x00A900FF},
                    {0x8001, 0x080083FF}}},
        MemberCase{"DirectToIndex8From565",
                   BlitDirectToIndex8,
                   kRgb565,
                   kIndex8,
                   false,
                   {{0xF800, 0xE0}, {0x07E0, 0x1C}, {0x001F, 0x03}, {0xFFFF, 0xFF}, {0x8410, 0x92}}},
        MemberCase{"DirectToIndex8From565Mapped",
                   BlitDirectToIndex8,
                   kRgb565,
                   kIndex8,
                   true,
                   {{0xF800, 0x1F}, {0x07E0, 0xE3}, {0x001F, 0xFC}, {0xFFFF, 0x00}, {0x8410, 0x6D}}},
        MemberCase{"DirectToIndex8From24Bit",
                   BlitDirectToIndex8,
                   kBgr24,
                   kIndex8,
                   false,
                   {{0x0000FF, 0xE0}, {0x804020, 0x2A}, {0x000000, 0x00}}},
        MemberCase{"DirectToIndex8FromArgbIgnoresAlpha",
                   BlitDirectToIndex8,
                   kArgb8888,
                   kIndex8,
                   false,
                   {{0xFF000000, 0x00}, {0x00A05040, 0xA9}, {0x80FFFFFF, 0xFF}}},
        MemberCase{"DirectToDirect565ToXrgb",
                   BlitDirectToDirect,
                   kRgb565,
                   kXrgb8888,
                   false,
                   {{0xF800, 0x00F80000}, {0x07E0, 0x0000FC00}, {0x001F, 0x000000F8}, {0xFFFF, 0x00F8FCF8}}},
        MemberCase{"DirectToDirect565ToArgbWritesSurfaceAlpha",
                   BlitDirectToDirect,
                   With(kRgb565, 0x80),
                   kArgb8888,
                   false,
                   {{0xF800, 0x80F80000}, {0x0000, 0x80000000}}},
        MemberCase{"DirectToDirectArgbToXrgbDropsAlpha",
                   BlitDirectToDirect,
                   With(kArgb8888, 0x40),
                   kXrgb8888,
                   false,
                   {{0x80123456, 0x00123456}, {0xFFFFFFFF, 0x00FFFFFF}}},
        MemberCase{"DirectToDirectArgbToArgb4444",
                   BlitDirectToDirect,
                   With(kArgb8888, 0x40),
                   kArgb4444,
                   false,
                   {{0x80FF8010, 0x4F81}, {0xFF0F0F0F, 0x4000}}},
        MemberCase{"DirectToDirect555To565",
                   BlitDirectToDirect,
                   kRgb555,
                   kRgb565,
                   false,
                   {{0x7FFF, 0xFFDF}, {0x8000, 0x0000}, {0x4210, 0x8410}}},
        // Red at shift 16 lands in byte 2; no alpha byte, so a 4-byte source's
        // alpha reaches no byte.
        MemberCase{"DirectToDirectArgbToRgb24",
                   BlitDirectToDirect,
                   kArgb8888,
                   kRgb24,
                   false,
                   {{0x00123456, 0x123456}, {0xFFABCDEF, 0xABCDEF}}},
        MemberCase{"DirectToDirectXrgbToBgr24",
                   BlitDirectToDirect,
                   kXrgb8888,
                   kBgr24,
                   false,
                   {{0x00123456, 0x563412}, {0x00FF0000, 0x0000FF}}},
        MemberCase{"DirectToDirectRgb24To565",
                   BlitDirectToDirect,
                   kRgb24,
                   kRgb565,
                   false,
                   {{0x123456, 0x11AA}, {0xFFFFFF, 0xFFFF}}},
        MemberCase{"DirectToDirectBgr24ToRgb24",
                   BlitDirectToDirect,
                   kBgr24,
                   kRgb24,
                   false,
                   {{0x563412, 0x123456}, {0x0000FF, 0xFF0000}}},
        // A red mask above bit 23 has no byte in a 3-byte pixel: the channel is
        // dropped instead of being written into the next pixel.
        MemberCase{"DirectToDirectChannelOutsideRgb24IsDropped",
                   BlitDirectToDirect,
                   kXrgb8888,
                   FormatDesc{24, 0xFF000000, 0x00FF0000, 0x0000FF00, 0},
                   false,
                   {{0x00123456, 0x34565A}, {0x00FFFFFF, 0xFFFF5A}}},
        MemberCase{"CopyAlphaArgbToAbgr",
                   BlitDirectToDirectCopyAlpha,
                   With(kArgb8888, 0x20),
                   kAbgr8888,
                   false,
                   {{0x80123456, 0x80563412}, {0x00FFFFFF, 0x00FFFFFF}, {0xFF000000, 0xFF000000}}},
        MemberCase{"CopyAlpha4444ToArgb",
                   BlitDirectToDirectCopyAlpha,
                   kArgb4444,
                   kArgb8888,
                   false,
                   {{0x4F81, 0x40F08010}, {0xF000, 0xF0000000}}},
        MemberCase{"CopyAlphaArgbToRgb24",
                   BlitDirectToDirectCopyAlpha,
                   kArgb8888,
                   kRgb24,
                   false,
                   {{0x80123456, 0x123456}}},
        MemberCase{"Index8Key565",
                   BlitDirectToIndex8Key,
                   With(kRgb565, 255, 0xF800),
                   kIndex8,
                   false,
                   {{0xF800, kKept}, {0x001F, 0x03}, {0xFFFF, 0xFF}}},
        MemberCase{"Index8KeyArgbComparesWithoutAlpha",
                   BlitDirectToIndex8Key,
                   With(kArgb8888, 255, 0x00FF00FF),
                   kIndex8,
                   true,
                   {{0x80FF00FF, kKept}, {0x00FF00FF, kKept}, {0x00FF00FE, 0x1C}, {0x00000000, 0xFF}}},
        MemberCase{"2To2Key565",
                   Blit2To2Key,
                   With(kRgb565, 255, 0xF800),
                   kRgb565,
                   false,
                   {{0xF800, kKept}, {0x1234, 0x1234}, {0xF801, 0xF801}}},
        MemberCase{"2To2KeyComparesWithoutAlpha",
                   Blit2To2Key,
                   With(kArgb1555, 255, 0x7C00),
                   kArgb1555,
                   false,
                   {{0xFC00, kKept}, {0x7C00, kKept}, {0x7C01, 0x7C01}, {0x8000, 0x8000}}},
        // The whole pixel is compared, alpha bits included.
        MemberCase{"KeyComparesAlphaToo",
                   BlitDirectToDirectKey,
                   With(kArgb8888, 255, 0x00FF00FF),
                   kXrgb8888,
                   false,
                   {{0x80FF00FF, 0x00FF00FF}, {0x00FF00FF, kKept}, {0x00123456, 0x00123456}}},
        MemberCase{"KeyWritesSurfaceAlpha",
                   BlitDirectToDirectKey,
                   With(kArgb8888, 0xC0, 0x00FF00FF),
                   kArgb8888,
                   false,
                   {{0x80FF00FF, 0xC0FF00FF}, {0x00FF00FF, kKept}, {0x00123456, 0xC0123456}}},
        // Between formats with the same colour fields only the colour bits
        // and the destination's alpha are written; the spare byte is not copied.
        MemberCase{"KeySameColoursDropsSpareByte",
                   BlitDirectToDirectKey,
                   With(kXrgb8888, 255, 0x00FF00FF),
                   kXrgb8888,
                   false,
                   {{0xAB123456, 0x00123456}, {0x00FF00FF, kKept}, {0xFFFF00FF, 0x00FF00FF}}},
        MemberCase{"KeySameColoursOntoAlphaWritesOpaque",
                   BlitDirectToDirectKey,
                   With(kXrgb8888, 255, 0x00FF00FF),
                   kArgb8888,
                   false,
                   {{0xAB123456, 0xFF123456}, {0x00FF00FF, kKept}}},
        MemberCase{"Key565ToRgb24",
                   BlitDirectToDirectKey,
                   With(kRgb565, 255, 0x001F),
                   kRgb24,
                   false,
                   {{0x001F, kKept}, {0xF800, 0xF80000}, {0x07E0, 0x00FC00}}},
        MemberCase{
            "KeyCopyAlphaComparesWithoutAlpha",
            BlitDirectToDirectKeyCopyAlpha,
            With(kArgb8888, 0x10, 0x00FF00FF),
            kArgb8888,
            false,
            {{0x80FF00FF, kKept}, {0x00FF00FF, kKept}, {0x80123456, 0x80123456}, {0x7FFF00FE, 0x7FFF00FE}}},
        MemberCase{"KeyCopyAlphaArgbTo4444",
                   BlitDirectToDirectKeyCopyAlpha,
                   With(kArgb8888, 255, 0x00000000),
                   kArgb4444,
                   false,
                   {{0xFF000000, kKept}, {0x80FF8010, 0x8F81}}}),
    kCaseName);

// The tables against the rule they are built by, pair by pair.
struct TableCase {
  // Describes one table by where it puts its channels. A table holds two entries for each byte
  // value v: index 2 * v when v is the pixel's low byte, 2 * v + 1 when it is the high byte.
  const char* name;
  const Lookup565* table;
  // Bit positions of the channels within the 32-bit result. Each is a multiple of 8, so a channel
  // has a byte to itself.
  int r_shift, g_shift, b_shift, a_shift;
  // Tells which half brings in the constant alpha of 255. Only one may: added twice at shift 24,
  // 0xFF000000 + 0xFF000000 wraps to 0xFE000000, which is no longer opaque.
  bool alpha_in_low;
  friend void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }
};

class Lookup565Test : public ::testing::TestWithParam<TableCase> {};

// Rebuilds both entries for each of the 256 byte values and compares them one by one. This catches
// errors that cancel out in a sum, such as alpha placed in the wrong half.
TEST_P(Lookup565Test, PairsFollowTheirDerivation) {
  const TableCase& c = GetParam();
  for (Uint32 v = 0; v < 256; ++v) {
    // The low byte of a 5-6-5 pixel is the low three bits of green followed by the five of blue.
    // Blue is scaled so that 31 becomes 255, rounding down: a blue of 1 gives 8.
    const Uint32 blue = (v & 0x1F) * 255 / 31;
    // The low three bits of green count 4 each, at most 28, with no rounding.
    const Uint32 green_low = (v >> 5) * 4;
    const Uint32 red = (v >> 3) * 255 / 31;
    // The low three bits of the high byte are the upper half of green, worth 8 steps out of 63
    // each. Rounded down, 7 gives 56 * 255 / 63 = 226, and with the 28 from the low byte full
    // green reaches only 254. That is why white turns into 0xFE in the green channel.
    const Uint32 green_high = (v & 7) * 8 * 255 / 63;
    // The channels occupy separate bytes, so combining them with an or is the same as adding them.
    Uint32 low = blue << c.b_shift | green_low << c.g_shift;
    Uint32 high = red << c.r_shift | green_high << c.g_shift;
    (c.alpha_in_low ? low : high) |= 255u << c.a_shift;
    EXPECT_EQ((*c.table)[2 * v], low) << std::hex << "low byte 0x" << v;
    EXPECT_EQ((*c.table)[2 * v + 1], high) << std::hex << "high byte 0x" << v;
  }
}

// Summed over the two bytes of every 5-6-5 pixel the tables give each channel
// in its own byte, with alpha 255.
TEST_P(Lookup565Test, EveryPixelSumsToItsChannels) {
  const TableCase& c = GetParam();
  for (Uint32 p = 0; p < 65536; ++p) {
    const Uint32 r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
    // Green has to be split as the tables split it, with the upper half rounded on its own.
    // Scaling all six bits at once would make 63 come out as 255, while the tables give 254.
    const Uint32 want = (r5 * 255 / 31) << c.r_shift |
                        (8 * (g6 >> 3) * 255 / 63 + 4 * (g6 & 7)) << c.g_shift |
                        (b5 * 255 / 31) << c.b_shift | 255u << c.a_shift;
    // The plain addition carries nothing into a neighbouring channel: red, blue and alpha come
    // from one half each, and green stays at or below 226 + 28. For 0x8001 the high byte 0x80
    // gives red 16 * 255 / 31 = 131 and the low byte 0x01 gives blue 8.
    const Uint32 got = (*c.table)[2 * (p & 0xFF)] + (*c.table)[2 * (p >> 8) + 1];
    if (got != want) {
      ADD_FAILURE() << std::hex << "pixel 0x" << p << ": 0x" << got << ", want 0x" << want;
      // Stops at the first wrong pixel, since one bad entry affects 256 pixels and would otherwise
      // be reported that often.
      return;
    }
  }
}

// The shifts are in the order red, green, blue, alpha. They and the last flag must match the table
// named beside them: moving alpha to the other half leaves the sums right but fails the pair test.
INSTANTIATE_TEST_SUITE_P(Tables, Lookup565Test,
                         ::testing::Values(TableCase{"ARGB8888", &kLookup565ToARGB8888, 16, 8, 0, 24, false},
                                           TableCase{"ABGR8888", &kLookup565ToABGR8888, 0, 8, 16, 24, true},
                                           TableCase{"RGBA8888", &kLookup565ToRGBA8888, 24, 16, 8, 0, true},
                                           TableCase{"BGRA8888", &kLookup565ToBGRA8888, 8, 16, 24, 0, false}),
                         kCaseName);

// The selector, over surfaces and a plan built by hand.
enum class Mmx { kPresent, kAbsent };

// Plain functions, because the override is a function pointer and cannot carry a captured value.
int ReportMmx() { return 1; }
int ReportNoMmx() { return 0; }

// The least a selector call needs: a source surface whose map leads to the destination and to the
// soft blit data. The object holds pointers into itself, so it must stay where it was built; a
// copy would still point at the original's map, surfaces and table.
struct PlanFixture {
  Format src_format, dst_format;
  ZAN_Surface src{}, dst{};
  BlitMap map{};
  // Reached through the map. The selector writes the chosen row's aux value here, which
  // TableWalkStoresTheRowsAux looks at.
  SoftBlitData soft{};
  Uint8 table[256]{};

  PlanFixture(const FormatDesc& s, const FormatDesc& d, bool identity, bool has_table)
      : src_format(Make(s)), dst_format(Make(d)) {
    // The surfaces only borrow the formats, which the fixture's own members keep alive. If Make
    // fails, the pointer here is null, so SelectionTest checks both formats before it calls the
    // selector.
    src.format = src_format.get();
    dst.format = dst_format.get();
    src.map = &map;
    map.dst = &dst;
    map.identity = identity;
    // Only whether the pointer is null matters, because no loop is run. The entries themselves
    // stay 0.
    map.table = has_table ? table : nullptr;
    map.soft_data = &soft;
  }
};

class SelectorTest : public ::testing::Test {
 protected:
  // The override stays in force until it is replaced. Left behind, it would make
  // FollowsTheProcessorWithoutAnOverride depend on the order in which the tests run.
  void TearDown() override { SetDirectBlitMmxQuery(nullptr); }
};

// One question to the selector and the loop it should answer with, where null means that the
// combination is refused.
struct SelectCase {
  const char* name;
  FormatDesc src, dst;
  // 0 is a plain copy, 1 adds a colour key, 2 alpha, and 3 is both, so the values combine as bits.
  int kind;
  bool identity, table;
  Mmx mmx;
  BlitLoop want;
  friend void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }
};

// The direct family's own rules, with the alpha family's slot emptied.
class SelectionTest : public ::testing::TestWithParam<SelectCase> {
 protected:
  // The slot is emptied so that the alpha kinds give null here whatever family is registered. The
  // struct is saved whole first, as the registry is shared with other tests.
  void SetUp() override {
    saved_ = ZAN_BlitFamilies();
    ZAN_BlitFamilies().alpha = nullptr;
  }
  void TearDown() override {
    SetDirectBlitMmxQuery(nullptr);
    // TearDown also runs after a failed assertion in the test body, so the registry is restored in
    // that case too.
    ZAN_BlitFamilies() = saved_;
  }
  BlitFamilies saved_{};
};

TEST_P(SelectionTest, PicksTheBlitter) {
  const SelectCase& c = GetParam();
  // Set for all cases, including those where the answer should make no difference, so that no
  // result depends on the machine running the test.
  SetDirectBlitMmxQuery(c.mmx == Mmx::kPresent ? ReportMmx : ReportNoMmx);
  PlanFixture plan(c.src, c.dst, c.identity, c.table);
  ASSERT_TRUE(plan.src_format && plan.dst_format);
  EXPECT_EQ(ChooseDirectBlitter(&plan.src, c.kind), c.want);
}

// These small depths serve only as destinations. Their masks are 0 because the selector turns them
// down by depth, before colour fields could matter.
constexpr FormatDesc kBitmap{1, 0, 0, 0, 0};
constexpr FormatDesc kDirect2Bit{2, 0, 0, 0, 0};
constexpr FormatDesc kIndex4{4, 0, 0, 0, 0};
const auto kPresent = Mmx::kPresent;
const auto kAbsent = Mmx::kAbsent;

// Cases that differ only in the processor's answer show where it counts: 565 onto 32 bits without
// alpha changes loops with it, whereas onto 8 bits the mapped 3-3-2 loop is chosen with MMX
// present for one source and absent for another. The identity and table columns are given by hand
// and need not be what a real mapping between the two formats would produce.
INSTANTIATE_TEST_SUITE_P(
    Rules, SelectionTest,
    ::testing::Values(
        // Destinations below 8 bits take nothing, whatever the kind.
        SelectCase{"OntoBitmap", kRgb565, kBitmap, 0, false, false, kAbsent, nullptr},
        SelectCase{"Onto2Bit", kXrgb8888, kDirect2Bit, 1, false, false, kAbsent, nullptr},
        SelectCase{"Onto4BitAlpha", kArgb8888, kIndex4, 2, false, false, kAbsent, nullptr},
        // Alpha kinds belong to the alpha family, emptied here.
        SelectCase{"AlphaKind", kArgb8888, kXrgb8888, 2, false, false, kAbsent, nullptr},
        SelectCase{"AlphaAndKeyKind", kArgb8888, kRgb565, 3, true, false, kPresent, nullptr},
        // Colour key.
        SelectCase{"Key2BytesIdentity", kRgb565, kRgb565, 1, true, false, kPresent, Blit2To2Key},
        SelectCase{"Key2BytesNotIdentity", kRgb565, kRgb555, 1, false, false, kPresent,
                   BlitDirectToDirectKey},
        SelectCase{"Key4BytesIdentity", kXrgb8888, kXrgb8888, 1, true, false, kPresent,
                   BlitDirectToDirectKey},
        SelectCase{"KeyOntoIndex8", kXrgb8888, kIndex8, 1, false, true, kPresent, BlitDirectToIndex8Key},
        SelectCase{"Key2BytesOntoIndex8", kRgb565, kIndex8, 1, false, false, kPresent, BlitDirectToIndex8Key},
        SelectCase{"KeyBothAlpha", kArgb8888, kAbgr8888, 1, false, false, kPresent,
                   BlitDirectToDirectKeyCopyAlpha},
        SelectCase{"Key1555BothAlpha", kArgb1555, kArgb8888, 1, false, false, kPresent,
                   BlitDirectToDirectKeyCopyAlpha},
        SelectCase{"KeySourceAlphaOnly", kArgb8888, kXrgb8888, 1, false, false, kPresent,
                   BlitDirectToDirectKey},
        SelectCase{"KeyDestinationAlphaOnly", kRgb24, kArgb8888, 1, false, false, kPresent,
                   BlitDirectToDirectKey},
        // Plain copies onto 8 bits.
        SelectCase{"Xrgb332WithTable", kXrgb8888, kIndex8, 0, false, true, kPresent, BlitRGB888To332Mapped},
        SelectCase{"Xrgb332WithoutTable", kXrgb8888, kIndex8, 0, false, false, kPresent, BlitRGB888To332},
        SelectCase{"Argb332WithTable", kArgb8888, kIndex8, 0, false, true, kAbsent, BlitRGB888To332Mapped},
        SelectCase{"Xbgr332", kAbgr8888, kIndex8, 0, false, true, kPresent, BlitDirectToIndex8},
        SelectCase{"Rgb24To332", kRgb24, kIndex8, 0, false, true, kPresent, BlitDirectToIndex8},
        SelectCase{"Rgb565To332", kRgb565, kIndex8, 0, false, false, kAbsent, BlitDirectToIndex8},
        // Plain copies onto wider destinations: the lookup rows only match
        // without MMX (the test is an equality).
        SelectCase{"565ToXrgbNoMmx", kRgb565, kXrgb8888, 0, false, false, kAbsent, Blit565ToARGB8888},
        SelectCase{"565ToXrgbMmx", kRgb565, kXrgb8888, 0, false, false, kPresent, BlitDirectToDirect},
        SelectCase{"565ToArgbNoMmxFillsOpaque", kRgb565, kArgb8888, 0, false, false, kAbsent,
                   Blit565ToARGB8888},
        SelectCase{"565ToArgbMmx", kRgb565, kArgb8888, 0, false, false, kPresent, BlitDirectToDirect},
        SelectCase{"565ToAbgrNoMmx", kRgb565, kAbgr8888, 0, false, false, kAbsent, Blit565ToABGR8888},
        SelectCase{"565ToRgbaNoMmx", kRgb565, kRgba8888, 0, false, false, kAbsent, Blit565ToRGBA8888},
        SelectCase{"565ToBgraNoMmx", kRgb565, kBgra8888, 0, false, false, kAbsent, Blit565ToBGRA8888},
        SelectCase{"565ToRgb24NoMmx", kRgb565, kRgb24, 0, false, false, kAbsent, BlitDirectToDirect},
        SelectCase{"555ToXrgbNoMmx", kRgb555, kXrgb8888, 0, false, false, kAbsent, BlitDirectToDirect},
        SelectCase{"1555ToArgbCopiesAlpha", kArgb1555, kArgb8888, 0, false, false, kAbsent,
                   BlitDirectToDirectCopyAlpha},
        SelectCase{"XrgbTo565NoMmx", kXrgb8888, kRgb565, 0, false, false, kAbsent, BlitRGB888To565},
        SelectCase{"XrgbTo565Mmx", kXrgb8888, kRgb565, 0, false, false, kPresent, BlitDirectToDirect},
        SelectCase{"XrgbTo555NoMmx", kXrgb8888, kRgb555, 0, false, false, kAbsent, BlitRGB888To555},
        SelectCase{"ArgbTo565NoMmxNeedsNoAlpha", kArgb8888, kRgb565, 0, false, false, kAbsent,
                   BlitRGB888To565},
        // alpha_caps 0: a destination alpha rules the fixed 16-bit rows out.
        SelectCase{"XrgbTo1555NoMmx", kXrgb8888, kArgb1555, 0, false, false, kAbsent, BlitDirectToDirect},
        SelectCase{"ArgbTo1555NoMmx", kArgb8888, kArgb1555, 0, false, false, kAbsent,
                   BlitDirectToDirectCopyAlpha},
        SelectCase{"ArgbToArgbCopiesAlpha", kArgb8888, kArgb8888, 0, true, false, kPresent,
                   BlitDirectToDirectCopyAlpha},
        SelectCase{"ArgbToXrgb", kArgb8888, kXrgb8888, 0, false, false, kAbsent, BlitDirectToDirect},
        SelectCase{"Rgb24ToArgbFillsAlpha", kRgb24, kArgb8888, 0, false, false, kAbsent, BlitDirectToDirect},
        SelectCase{"ArgbToRgb24", kArgb8888, kRgb24, 0, false, false, kPresent, BlitDirectToDirect}),
    kCaseName);

// The same plan as in the next test, but with no override installed, so the two differ only in
// where the answer about MMX comes from.
TEST_F(SelectorTest, FollowsTheProcessorWithoutAnOverride) {
  // Every x86-64 processor has MMX, so the lookup rows never match here.
  ASSERT_EQ(ZAN_HasMMX(), 1);
  PlanFixture plan(kRgb565, kXrgb8888, false, false);
  EXPECT_EQ(ChooseDirectBlitter(&plan.src, 0), BlitDirectToDirect);
}

// The override replaces only the answer the selector works with. Other code that asks ZAN_HasMMX
// keeps getting the real one.
TEST_F(SelectorTest, OverrideLeavesTheProcessorQueryAlone) {
  SetDirectBlitMmxQuery(ReportNoMmx);
  PlanFixture plan(kRgb565, kXrgb8888, false, false);
  EXPECT_EQ(ChooseDirectBlitter(&plan.src, 0), Blit565ToARGB8888);
  EXPECT_EQ(ZAN_HasMMX(), 1);
}

// Aux starts out pointing at a marker and must be null after the call. The selector thus has to
// store the chosen row's value even when it is null, or a loop could be handed data left over from
// an earlier choice. Both processor answers are tried because they end at different rows.
TEST_F(SelectorTest, TableWalkStoresTheRowsAux) {
  int marker = 0;
  for (const Mmx mmx : {kPresent, kAbsent}) {
    SetDirectBlitMmxQuery(mmx == kPresent ? ReportMmx : ReportNoMmx);
    // Built inside the loop so that the second round does not begin with the null left by the
    // first.
    PlanFixture plan(kRgb565, kXrgb8888, false, false);
    plan.soft.aux = &marker;
    ASSERT_NE(ChooseDirectBlitter(&plan.src, 0), nullptr);
    EXPECT_EQ(plan.soft.aux, nullptr);
  }
}

// A stand-in alpha family that records what it was asked.
ZAN_Surface* alpha_asked_surface = nullptr;
// -1 is no kind the tests use, so it stands for not having been asked.
int alpha_asked_kind = -1;
// Needed only for its address, which no other loop shares. It is never called.
void FakeAlphaLoop(BlitInfo*) {}
BlitLoop FakeAlphaSelector(ZAN_Surface* surface, int kind) {
  alpha_asked_surface = surface;
  alpha_asked_kind = kind;
  return FakeAlphaLoop;
}

// Checks that the selector passes the surface and kind on unchanged and returns the family's
// answer as its own.
TEST_F(SelectorTest, HandsAlphaKindsToTheAlphaFamily) {
  BlitFamilies& families = ZAN_BlitFamilies();
  // This fixture's TearDown resets only the processor query, so the test has to save and restore
  // the slot itself.
  const BlitSelector saved = families.alpha;
  families.alpha = FakeAlphaSelector;
  for (const int kind : {2, 3}) {
    // Cleared for each kind, so that the second round cannot pass on what the first one recorded.
    alpha_asked_surface = nullptr;
    alpha_asked_kind = -1;
    PlanFixture plan(kArgb8888, kRgb565, false, false);
    EXPECT_EQ(ChooseDirectBlitter(&plan.src, kind), FakeAlphaLoop) << "kind " << kind;
    EXPECT_EQ(alpha_asked_surface, &plan.src);
    EXPECT_EQ(alpha_asked_kind, kind);
  }
  // Below 8 bits the destination is refused before the alpha family is asked.
  alpha_asked_kind = -1;
  PlanFixture bitmap(kArgb8888, kIndex4, false, false);
  EXPECT_EQ(ChooseDirectBlitter(&bitmap.src, 2), nullptr);
  EXPECT_EQ(alpha_asked_kind, -1);
  families.alpha = saved;
}

}  // namespace
