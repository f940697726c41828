// The alpha-blending blitters: known answers worked out channel by channel,
// every member against a per-channel model over random pixels in many channel
// orders, the aligned and unaligned paths of the 16-bit half blend, the
// selector's rules, and blits through the public calls.
#include "video/blit_alpha.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/formats.h"
#include "tests/support/surfaces.h"
#include "video/blend.h"
#include "video/blit.h"
#include "video/pixels.h"

namespace {

using namespace test_formats;

// The palette of every 8-bit destination here: entry i is (i, 255 - i, 5i mod 256).
ZAN_Color TestPaletteColour(int i) {
  // The casts wrap to eight bits, so entry 0x40 is (64, 191, 64) since 5 * 64 = 320 keeps only 64.
  // Expected() calls this same function for the colour under a pixel, so the model and the palette
  // given to the blitter cannot drift apart.
  return {static_cast<Uint8>(i), static_cast<Uint8>(255 - i), static_cast<Uint8>(i * 5), 0};
}

// Builds a format through Make and, when it has a palette, overwrites the colours with the test
// palette. A format without a palette comes back as Make left it. A failed Make is passed on as an
// empty result, which is why the callers assert on both formats before they dereference them.
Format MakeWithPalette(const FormatDesc& d) {
  Format f = Make(d);
  if (f) {
    if (f->palette != nullptr) {
      // The loop runs to the palette's own ncolors and not to a fixed 256, so it stays inside the
      // colours array whatever size Make gave it.
      for (int i = 0; i < f->palette->ncolors; ++i) f->palette->colors[i] = TestPaletteColour(i);
    }
  }
  return f;
}

// The inverse of each index: shows whether a member went through the table.
Uint8* InvertingTable() {
  // Built once, on the first call, and then shared by every case that asks for a table. The vector
  // is not resized after that, so the pointer returned here stays valid for the rest of the run. A
  // caller that wrote through it would change the table for all later cases.
  static std::vector<Uint8> table = [] {
    std::vector<Uint8> t(256);
    // Inversion has no fixed point, because i = 255 - i has no whole solution. So each index
    // differs from its mapped value: the blend that gives 0x1D without a table gives 0xE2 with it,
    // and a member that skipped the table cannot pass by luck.
    for (int i = 0; i < 256; ++i) t[i] = static_cast<Uint8>(255 - i);
    return t;
  }();
  return table.data();
}

// Runs a member over a rectangle whose source and destination pixels are
// given per pixel, in rows with padding and buffers that end exactly at their
// allocation's end, then checks the source is unchanged, the padding untouched
// and hands every destination pixel to check(x, y, value).
struct Geometry {
  // The sizes are in pixels but the pads are in bytes. They are added after the last pixel of a
  // row and handed to the blitter as its skips.
  int width, height, src_pad, dst_pad;
};

// Fills both buffers before the pixels are written, so whatever lies between rows holds this value
// and a stray write there shows as a changed byte.
constexpr Uint8 kPad = 0xA5;

// The pixel sources and the check are callables taking (x, y), so the known-answer test and the
// random sweep share this harness and differ only in where pixels come from and what is expected.
// Pixels travel as plain numbers through Write and Read, at the byte size of their format.
template <class SrcAt, class DstAt, class Check>
void RunMember(BlitLoop blit, const ZAN_PixelFormat& sf, const ZAN_PixelFormat& df, bool table,
               const Geometry& g, SrcAt src_at, DstAt dst_at, Check check) {
  const int sb = sf.bytes_per_pixel;
  const int db = df.bytes_per_pixel;
  // The pitch is the row's pixel bytes plus its pad. Three 4-byte pixels with a pad of 2 give 14,
  // so the second row begins at an address that is no multiple of four.
  const int src_pitch = g.width * sb + g.src_pad;
  const int dst_pitch = g.width * db + g.dst_pad;
  // The last row is given no padding. For 3 by 2 pixels of 4 bytes with a pad of 2 this is 1 * 14
  // + 12 = 26 bytes, not 28, so a blitter that reads or writes past its final pixel leaves the
  // allocation, where a memory checker can see it.
  std::vector<Uint8> src((g.height - 1) * src_pitch + g.width * sb, kPad);
  std::vector<Uint8> dst((g.height - 1) * dst_pitch + g.width * db, kPad);
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      Write(&src[y * src_pitch + x * sb], sb, src_at(x, y));
      Write(&dst[y * dst_pitch + x * db], db, dst_at(x, y));
    }
  }
  // Taken after the pixels are written and before the blit, so the later comparison covers the
  // source's pixels and its padding together.
  const std::vector<Uint8> src_before = src;

  // The pads go in as the skips, and the formats are borrowed by address, so sf and df must
  // outlive the call. The table pointer is null unless the case asks for one, which is how a plan
  // without a mapping looks to the member.
  BlitInfo info = RectInfo(src.data(), dst.data(), g.width, g.height, g.src_pad, g.dst_pad, &sf, &df,
                           table ? InvertingTable() : nullptr);
  blit(&info);

  EXPECT_EQ(src, src_before) << "source changed";
  for (int y = 0; y < g.height; ++y) {
    // Every pixel of the rectangle goes to the check, including those that should not have
    // changed. The callback has to know the old destination value itself, as the buffer no longer
    // holds it.
    for (int x = 0; x < g.width; ++x) check(x, y, Read(&dst[y * dst_pitch + x * db], db));
    // The last row has no padding in the buffer, so looking for it there would read past the end
    // of dst. With a height of 1 nothing is looked at.
    if (y + 1 < g.height) {
      for (int i = g.width * db; i < dst_pitch; ++i) {
        EXPECT_EQ(dst[y * dst_pitch + i], kPad) << "padding byte " << i << " of row " << y;
      }
    }
  }
}

// Widths around the 8-pixel blocks of the fast members; odd pads put 2-byte
// rows at odd addresses and alternate the alignment of others.
constexpr Geometry kGeometries[] = {{1, 1, 0, 0}, {3, 2, 2, 6},  {8, 2, 0, 0},
                                    {9, 3, 3, 1}, {17, 2, 4, 2}, {16, 3, 2, 0}};

// --- Known answers --------------------------------------------------------

constexpr std::nullopt_t kKept = std::nullopt;  // the destination pixel stays as it was

// One source pixel, the destination under it and the outcome, each as a whole pixel value in its
// own format. For a 3-byte destination the values have no top byte, and for an 8-bit one they are
// palette indices.
struct Known {
  Uint32 src, dst;
  // An empty value means more than an equal colour: the unused and alpha bits of the old pixel
  // must survive too, as in 0xAB159664 at surface alpha 0, where any real blend would clear the
  // 0xAB.
  std::optional<Uint32> want;  // the destination pixel after the blit, or kKept
};

// A blitter, the two formats it is run with, and the pixel list that is tiled over each test
// rectangle. The surface alpha and the colour key travel inside src, put there by With.
struct MemberCase {
  const char* name;
  BlitLoop blit;
  FormatDesc src, dst;
  // True runs the member with InvertingTable() as its mapping; the expected values of such a case
  // are the already inverted indices.
  bool table;
  // Must hold at least one entry, since the test takes the position modulo its size.
  std::vector<Known> known;
  // GoogleTest finds this by argument lookup and prints the case's name in failure messages.
  // Without it the struct would be shown as raw bytes.
  friend void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.name; }
};

class MemberTest : public ::testing::TestWithParam<MemberCase> {};

// Runs each case over all the geometries, so the same few pixels pass through single-pixel rows,
// whole blocks of eight and rows with a remainder. One expected list serves them all, because a
// pixel's result must not depend on its place in the row.
TEST_P(MemberTest, GivesTheKnownPixels) {
  const MemberCase& c = GetParam();
  // These own the formats for the whole test, while RunMember and the blitter only borrow them by
  // reference.
  const Format sf = MakeWithPalette(c.src), df = MakeWithPalette(c.dst);
  ASSERT_TRUE(sf && df);
  // The trace names the geometry, because a failure that appears only at width 9 or 17 points at
  // the pixels left after a block and not at the blend itself.
  for (const Geometry& g : kGeometries) {
    SCOPED_TRACE(::testing::Message() << "width " << g.width << ", height " << g.height << ", pads "
                                      << g.src_pad << "/" << g.dst_pad);
    // Tiles the list over the rectangle, moving on three entries per row. With four entries, row 1
    // starts at entry 3 and row 2 at entry 2, so an entry meets different columns. With three
    // entries the rows all start alike. The source, destination and check callbacks use this one
    // mapping, which keeps the triples together.
    const auto known = [&](int x, int y) { return c.known[(y * 3 + x) % c.known.size()]; };
    RunMember(
        c.blit, *sf, *df, c.table, g, [&](int x, int y) { return known(x, y).src; },
        [&](int x, int y) { return known(x, y).dst; },
        [&](int x, int y, Uint32 got) {
          const Known k = known(x, y);
          // value_or turns kKept into "equal to the old destination", so one comparison covers
          // both drawn and skipped pixels.
          EXPECT_EQ(got, k.want.value_or(k.dst)) << std::hex << "0x" << k.src << " onto 0x" << k.dst
                                                 << " at (" << std::dec << x << ", " << y << ")";
        });
  }
}

// Blit16SurfaceAlphaHalf takes the field layout as a second argument. These two wrappers bind it
// so that the half blend fits BlitLoop and can stand in the case tables beside the other members.
void Half565(BlitInfo* info) { Blit16SurfaceAlphaHalf(info, blend::k565); }
void Half555(BlitInfo* info) { Blit16SurfaceAlphaHalf(info, blend::k555); }

// Worked examples: 0x00C83214 is red 200, green 50, blue 20; 0xAB159664 as
// XBGR is red 100, green 150, blue 21. With alpha 128 red becomes
// 100 + floor(100 * 128 / 256) = 150, green 150 + floor(-100 * 128 / 256) =
// 100 and blue 21 + floor(-1 * 128 / 256) = 20: XBGR 0x00146496, the top byte
// cleared because the destination has no alpha. In 565, 0xC943 is (25, 10, 3)
// and 0x2E5E is (5, 50, 30); alpha 8 gives a5 = 1 and 5 + floor(20 / 32) = 5,
// 50 + floor(-40 / 32) = 48, 30 + floor(-27 / 32) = 29: 0x2E1D. Palette entry
// 0x10 is (16, 239, 80), whose 3-3-2 index is 0 << 5 | 7 << 2 | 1 = 0x1D.
INSTANTIATE_TEST_SUITE_P(
    Generic, MemberTest,
    ::testing::Values(MemberCase{"SurfaceXrgbOntoXbgrAlpha0",
                                 BlitDirectSurfaceAlpha,
                                 With(kXrgb8888, 0),
                                 kXbgr8888,
                                 false,
                                 {{0x00C83214, 0xAB159664, kKept}, {0x00FFFFFF, 0x00000000, kKept}}},
                      MemberCase{"SurfaceXrgbOntoXbgrAlpha7",
                                 BlitDirectSurfaceAlpha,
                                 With(kXrgb8888, 7),
                                 kXbgr8888,
                                 false,
                                 {{0x00C83214, 0xAB159664, 0x00149366},
                                  {0x00FFFFFF, 0x00000000, 0x00060606},
                                  {0x00000000, 0x00FFFFFF, 0x00F8F8F8},
                                  {0xFF102030, 0x00302010, 0x00302010}}},
                      MemberCase{"SurfaceXrgbOntoXbgrAlpha8",
                                 BlitDirectSurfaceAlpha,
                                 With(kXrgb8888, 8),
                                 kXbgr8888,
                                 false,
                                 {{0x00C83214, 0xAB159664, 0x00149267},
                                  {0x00FFFFFF, 0x00000000, 0x00070707},
                                  {0x00000000, 0x00FFFFFF, 0x00F7F7F7},
                                  {0xFF102030, 0x00302010, 0x00302010}}},
                      MemberCase{"SurfaceXrgbOntoXbgrAlpha128",
                                 BlitDirectSurfaceAlpha,
                                 With(kXrgb8888, 128),
                                 kXbgr8888,
                                 false,
                                 {{0x00C83214, 0xAB159664, 0x00146496},
                                  {0x00FFFFFF, 0x00000000, 0x007F7F7F},
                                  {0x00000000, 0x00FFFFFF, 0x007F7F7F},
                                  {0xFF102030, 0x00302010, 0x00302010}}},
                      MemberCase{"SurfaceXrgbOntoXbgrAlpha247",
                                 BlitDirectSurfaceAlpha,
                                 With(kXrgb8888, 247),
                                 kXbgr8888,
                                 false,
                                 {{0x00C83214, 0xAB159664, 0x001435C4},
                                  {0x00FFFFFF, 0x00000000, 0x00F6F6F6},
                                  {0x00000000, 0x00FFFFFF, 0x00080808}}},
                      MemberCase{"SurfaceXrgbOntoXbgrAlpha248",
                                 BlitDirectSurfaceAlpha,
                                 With(kXrgb8888, 248),
                                 kXbgr8888,
                                 false,
                                 {{0x00C83214, 0xAB159664, 0x001435C4},
                                  {0x00FFFFFF, 0x00000000, 0x00F7F7F7},
                                  {0x00000000, 0x00FFFFFF, 0x00070707}}},
                      // A brighter source channel ends one below the source.
                      MemberCase{"SurfaceXrgbOntoXbgrAlpha255",
                                 BlitDirectSurfaceAlpha,
                                 With(kXrgb8888, 255),
                                 kXbgr8888,
                                 false,
                                 {{0x00C83214, 0xAB159664, 0x001432C7},
                                  {0x00FFFFFF, 0x00000000, 0x00FEFEFE},
                                  {0x00000000, 0x00FFFFFF, 0x00000000}}},
                      // The destination alpha becomes 255.
                      MemberCase{"Surface565OntoArgbAlpha8",
                                 BlitDirectSurfaceAlpha,
                                 With(kRgb565, 8),
                                 kArgb8888,
                                 false,
                                 {{0xF81F, 0x12345678, 0xFF3A537C},
                                  {0x07E0, 0x80FF00FF, 0xFFF707F7},
                                  {0xFFFF, 0x00000000, 0xFF070707}}},
                      MemberCase{"Surface565OntoArgbAlpha247",
                                 BlitDirectSurfaceAlpha,
                                 With(kRgb565, 247),
                                 kArgb8888,
                                 false,
                                 {{0xF81F, 0x12345678, 0xFFF103F3},
                                  {0x07E0, 0x80FF00FF, 0xFF08F308},
                                  {0xFFFF, 0x00000000, 0xFFEFF3EF}}},
                      MemberCase{"Surface555Onto4444Alpha128",
                                 BlitDirectSurfaceAlpha,
                                 With(kRgb555, 128),
                                 kArgb4444,
                                 false,
                                 {{0x7FFF, 0x1234, 0xF899}, {0x0000, 0x0FFF, 0xF777}}},
                      MemberCase{"SurfaceXrgbOntoBgr24Alpha128",
                                 BlitDirectSurfaceAlpha,
                                 With(kXrgb8888, 128),
                                 kBgr24,
                                 false,
                                 {{0x00C83214, 0x645A10, 0x3C466C}, {0x00FFFFFF, 0x000000, 0x7F7F7F}}},
                      // The whole pixel value is compared with the key.
                      MemberCase{"SurfaceKeyAlpha128",
                                 BlitDirectSurfaceAlphaKey,
                                 With(kXrgb8888, 128, 0x00FF00FF),
                                 kXrgb8888,
                                 false,
                                 {{0x00FF00FF, 0x00123456, kKept},
                                  {0x01FF00FF, 0x00123456, 0x00881AAA},
                                  {0x00C83214, 0x00649632, 0x00966423}}},
                      MemberCase{"SurfaceKeyAlpha0",
                                 BlitDirectSurfaceAlphaKey,
                                 With(kXrgb8888, 0, 0x00FF00FF),
                                 kXrgb8888,
                                 false,
                                 {{0x00FF00FF, 0x00123456, kKept}, {0x00C83214, 0x00649632, kKept}}},
                      // Alpha 0 is skipped, the destination's alpha bits are kept, and alpha
                      // 255 is blended like any other.
                      MemberCase{"PixelArgbOntoAbgr",
                                 BlitDirectPixelAlpha,
                                 kArgb8888,
                                 kAbgr8888,
                                 false,
                                 {{0x00C83214, 0x5A159664, kKept},
                                  {0x07C83214, 0x5A159664, 0x5A149366},
                                  {0x08C83214, 0x5A159664, 0x5A149267},
                                  {0x80C83214, 0x5A159664, 0x5A146496},
                                  {0xF7C83214, 0x5A159664, 0x5A1435C4},
                                  {0xF8C83214, 0x5A159664, 0x5A1435C4},
                                  {0xFFC83214, 0x5A159664, 0x5A1432C7},
                                  {0xFFFF0000, 0xA0FF0010, 0xA00000FE}}},
                      // Alpha 8 of 4 bits widens to 128, 15 to 240.
                      MemberCase{
                          "Pixel4444Onto565",
                          BlitDirectPixelAlpha,
                          kArgb4444,
                          kRgb565,
                          false,
                          {{0x0FFF, 0x1234, kKept}, {0x8F00, 0x001F, 0x780F}, {0xF0F0, 0xF800, 0x0F00}}},
                      MemberCase{"PixelArgbOntoBgr24",
                                 BlitDirectPixelAlpha,
                                 kArgb8888,
                                 kBgr24,
                                 false,
                                 {{0x80C83214, 0x645A10, 0x3C466C}, {0x00FFFFFF, 0x123456, kKept}}},
                      MemberCase{"PixelRgbaOntoXrgb",
                                 BlitDirectPixelAlpha,
                                 kRgba8888,
                                 kXrgb8888,
                                 false,
                                 {{0xC8321480, 0x00159664, 0x006E643C}, {0xFFFFFF00, 0x00000000, kKept}}}),
    kCaseName);

// Every destination byte is replaced by the 3-3-2 index of the blend, even at
// alpha 0 (the index of its own palette colour), and through the table when
// the plan has one.
INSTANTIATE_TEST_SUITE_P(
    Index8, MemberTest,
    ::testing::Values(
        MemberCase{
            "SurfaceAlpha0",
            BlitDirectToIndex8SurfaceAlpha,
            With(kXrgb8888, 0),
            kIndex8,
            false,
            {{0xC83214, 0x10, 0x1D}, {0xFFFFFF, 0x00, 0x1C}, {0x00, 0xFF, 0xE3}, {0x808080, 0x80, 0x8E}}},
        MemberCase{
            "SurfaceAlpha0Mapped",
            BlitDirectToIndex8SurfaceAlpha,
            With(kXrgb8888, 0),
            kIndex8,
            true,
            {{0xC83214, 0x10, 0xE2}, {0xFFFFFF, 0x00, 0xE3}, {0x00, 0xFF, 0x1C}, {0x808080, 0x80, 0x71}}},
        MemberCase{
            "SurfaceAlpha128",
            BlitDirectToIndex8SurfaceAlpha,
            With(kXrgb8888, 128),
            kIndex8,
            false,
            {{0xC83214, 0x10, 0x70}, {0xFFFFFF, 0x00, 0x7D}, {0x00, 0xFF, 0x61}, {0x808080, 0x80, 0x8E}}},
        MemberCase{
            "SurfaceAlpha255Mapped",
            BlitDirectToIndex8SurfaceAlpha,
            With(kXrgb8888, 255),
            kIndex8,
            true,
            {{0xC83214, 0x10, 0x3B}, {0xFFFFFF, 0x00, 0x00}, {0x00, 0xFF, 0xFF}, {0x808080, 0x80, 0x71}}},
        MemberCase{"SurfaceKeyAlpha0",
                   BlitDirectToIndex8SurfaceAlphaKey,
                   With(kRgb565, 0, 0xF800),
                   kIndex8,
                   false,
                   {{0xF800, 0x10, kKept}, {0x001F, 0x40, 0x55}, {0x07E0, 0xC0, 0xC7}}},
        MemberCase{"SurfaceKeyAlpha100",
                   BlitDirectToIndex8SurfaceAlphaKey,
                   With(kRgb565, 100, 0xF800),
                   kIndex8,
                   false,
                   {{0xF800, 0x10, kKept}, {0x001F, 0x40, 0x2E}, {0x07E0, 0xC0, 0x71}}},
        MemberCase{"PixelAlpha",
                   BlitDirectToIndex8PixelAlpha,
                   kArgb8888,
                   kIndex8,
                   false,
                   {{0x00C83214, 0x10, 0x1D},
                    {0x07C83214, 0x10, 0x1D},
                    {0x80C83214, 0x10, 0x70},
                    {0xFFC83214, 0x10, 0xC4}}}),
    kCaseName);

// The surface-alpha members write 0xFF into the top byte whatever it held,
// alpha 0 included; the pixel-alpha member keeps the destination's and copies
// the colour exactly at 255.
INSTANTIATE_TEST_SUITE_P(Fast32, MemberTest,
                         ::testing::Values(MemberCase{"SurfaceAlpha0",
                                                      BlitRGB32SurfaceAlpha,
                                                      With(kXrgb8888, 0),
                                                      kXrgb8888,
                                                      false,
                                                      {{0x00C83214, 0x00649632, 0xFF649632},
                                                       {0x00FFFFFF, 0x00000000, 0xFF000000},
                                                       {0x00000000, 0x12FFFFFF, 0xFFFFFFFF},
                                                       {0xAB010203, 0xCD030201, 0xFF030201}}},
                                           MemberCase{"SurfaceAlpha7",
                                                      BlitRGB32SurfaceAlpha,
                                                      With(kXrgb8888, 7),
                                                      kXrgb8888,
                                                      false,
                                                      {{0x00C83214, 0x00649632, 0xFF669331},
                                                       {0x00FFFFFF, 0x00000000, 0xFF060606},
                                                       {0x00000000, 0x12FFFFFF, 0xFFF8F8F8},
                                                       {0xAB010203, 0xCD030201, 0xFF020201}}},
                                           MemberCase{"SurfaceAlpha8",
                                                      BlitRGB32SurfaceAlpha,
                                                      With(kXrgb8888, 8),
                                                      kXrgb8888,
                                                      false,
                                                      {{0x00C83214, 0x00649632, 0xFF679231},
                                                       {0x00FFFFFF, 0x00000000, 0xFF070707},
                                                       {0x00000000, 0x12FFFFFF, 0xFFF7F7F7},
                                                       {0xAB010203, 0xCD030201, 0xFF020201}}},
                                           MemberCase{"SurfaceAlpha128",
                                                      BlitRGB32SurfaceAlpha,
                                                      With(kXrgb8888, 128),
                                                      kXrgb8888,
                                                      false,
                                                      {{0x00C83214, 0x00649632, 0xFF966423},
                                                       {0x00FFFFFF, 0x00000000, 0xFF7F7F7F},
                                                       {0x00000000, 0x12FFFFFF, 0xFF7F7F7F},
                                                       {0xAB010203, 0xCD030201, 0xFF020202}}},
                                           MemberCase{"SurfaceAlpha247",
                                                      BlitRGB32SurfaceAlpha,
                                                      With(kXrgb8888, 247),
                                                      kXrgb8888,
                                                      false,
                                                      {{0x00C83214, 0x00649632, 0xFFC43515},
                                                       {0x00FFFFFF, 0x00000000, 0xFFF6F6F6},
                                                       {0x00000000, 0x12FFFFFF, 0xFF080808},
                                                       {0xAB010203, 0xCD030201, 0xFF010202}}},
                                           MemberCase{"SurfaceAlpha248",
                                                      BlitRGB32SurfaceAlpha,
                                                      With(kXrgb8888, 248),
                                                      kXrgb8888,
                                                      false,
                                                      {{0x00C83214, 0x00649632, 0xFFC43514},
                                                       {0x00FFFFFF, 0x00000000, 0xFFF7F7F7},
                                                       {0x00000000, 0x12FFFFFF, 0xFF070707},
                                                       {0xAB010203, 0xCD030201, 0xFF010202}}},
                                           MemberCase{"SurfaceAlpha255",
                                                      BlitRGB32SurfaceAlpha,
                                                      With(kXrgb8888, 255),
                                                      kXrgb8888,
                                                      false,
                                                      {{0x00C83214, 0x00649632, 0xFFC73214},
                                                       {0x00FFFFFF, 0x00000000, 0xFFFEFEFE},
                                                       {0x00000000, 0x12FFFFFF, 0xFF000000},
                                                       {0xAB010203, 0xCD030201, 0xFF010202}}},
                                           MemberCase{"SurfaceAlphaHalf",
                                                      BlitRGB32SurfaceAlphaHalf,
                                                      kXrgb8888,
                                                      kXrgb8888,
                                                      false,
                                                      {{0x00C83214, 0x00649632, 0xFF966423},
                                                       {0x00FFFFFF, 0x00000000, 0xFF7F7F7F},
                                                       {0xAB010203, 0xCD030201, 0xFF020202}}},
                                           MemberCase{"PixelAlpha",
                                                      BlitRGB32PixelAlpha,
                                                      kArgb8888,
                                                      kXrgb8888,
                                                      false,
                                                      {{0x00C83214, 0x5A649632, kKept},
                                                       {0x07C83214, 0x5A649632, 0x5A669331},
                                                       {0x08C83214, 0x5A649632, 0x5A679231},
                                                       {0x80C83214, 0x5A649632, 0x5A966423},
                                                       {0xF7C83214, 0x5A649632, 0x5AC43515},
                                                       {0xF8C83214, 0x5A649632, 0x5AC43514},
                                                       {0xFFC83214, 0x5A649632, 0x5AC83214},
                                                       {0xFFFFFFFF, 0x00000000, 0x00FFFFFF},
                                                       {0x80000000, 0xA5FFFFFF, 0xA57F7F7F}}}),
                         kCaseName);

// 5-bit alpha: 7 and below leave the pixel, 248 and above are a5 = 31. For
// 555 the unused top bit never carries into red and is 0 after every blend.
INSTANTIATE_TEST_SUITE_P(
    Fast16, MemberTest,
    ::testing::Values(
        MemberCase{"565Alpha7",
                   Blit565SurfaceAlpha,
                   With(kRgb565, 7),
                   kRgb565,
                   false,
                   {{0xC943, 0x2E5E, kKept}, {0xFFFF, 0x0000, kKept}, {0x0000, 0xFFFF, kKept}}},
        MemberCase{"565Alpha8",
                   Blit565SurfaceAlpha,
                   With(kRgb565, 8),
                   kRgb565,
                   false,
                   {{0xC943, 0x2E5E, 0x2E1D},
                    {0xFFFF, 0x0000, 0x0020},
                    {0x0000, 0xFFFF, 0xF7BE},
                    {0xF81F, 0x07E0, 0x07A0}}},
        MemberCase{"565Alpha128",
                   Blit565SurfaceAlpha,
                   With(kRgb565, 128),
                   kRgb565,
                   false,
                   {{0xC943, 0x2E5E, 0x7BD0},
                    {0xFFFF, 0x0000, 0x7BEF},
                    {0x0000, 0xFFFF, 0x7BEF},
                    {0xF81F, 0x07E0, 0x7BEF}}},
        MemberCase{"565Alpha247",
                   Blit565SurfaceAlpha,
                   With(kRgb565, 247),
                   kRgb565,
                   false,
                   {{0xC943, 0x2E5E, 0xB984},
                    {0xFFFF, 0x0000, 0xEF7D},
                    {0x0000, 0xFFFF, 0x0861},
                    {0xF81F, 0x07E0, 0xE87D}}},
        MemberCase{"565Alpha255",
                   Blit565SurfaceAlpha,
                   With(kRgb565, 255),
                   kRgb565,
                   false,
                   {{0xC943, 0x2E5E, 0xC163},
                    {0xFFFF, 0x0000, 0xF7BE},
                    {0x0000, 0xFFFF, 0x0020},
                    {0xF81F, 0x07E0, 0xF03E}}},
        MemberCase{"565Half",
                   Half565,
                   kRgb565,
                   kRgb565,
                   false,
                   {{0xC943, 0x2E5E, 0x7BD0}, {0xFFFF, 0x0000, 0x7BEF}, {0xF81F, 0x07E0, 0x7BEF}}},
        MemberCase{"555Alpha8",
                   Blit555SurfaceAlpha,
                   With(kRgb555, 8),
                   kRgb555,
                   false,
                   {{0x6543, 0x17DE, 0x17BD},
                    {0x7FFF, 0x0000, 0x0000},
                    {0xFC00, 0x8400, 0x0400},
                    {0x8C85, 0xFBBC, 0x779B}}},
        MemberCase{"555Alpha128",
                   Blit555SurfaceAlpha,
                   With(kRgb555, 128),
                   kRgb555,
                   false,
                   {{0x6543, 0x17DE, 0x3E90},
                    {0x7FFF, 0x0000, 0x3DEF},
                    {0xFC00, 0x8400, 0x4000},
                    {0x8C85, 0xFBBC, 0x4210}}},
        MemberCase{"555Alpha248",
                   Blit555SurfaceAlpha,
                   With(kRgb555, 248),
                   kRgb555,
                   false,
                   {{0x6543, 0x17DE, 0x6143},
                    {0x7FFF, 0x0000, 0x7BDE},
                    {0xFC00, 0x8400, 0x7800},
                    {0x8C85, 0xFBBC, 0x0C85}}},
        MemberCase{"555Half",
                   Half555,
                   kRgb555,
                   kRgb555,
                   false,
                   {{0x6543, 0x17DE, 0x3E90}, {0xFC00, 0x8400, 0x4000}, {0x8C85, 0xFBBC, 0x4210}}},
        // a5 = alpha >> 3: 0 (alpha below 8) leaves the pixel, 31 stores the
        // source truncated to 5-6-5.
        MemberCase{"ArgbTo565",
                   BlitARGBTo565PixelAlpha,
                   kArgb8888,
                   kRgb565,
                   false,
                   {{0x00C83214, 0x2E5E, kKept},
                    {0x07C83214, 0x2E5E, kKept},
                    {0x08C83214, 0x2E5E, 0x2E1D},
                    {0x80C83214, 0x2E5E, 0x7BF0},
                    {0xF7C83214, 0x2E5E, 0xB9C3},
                    {0xF8C83214, 0x2E5E, 0xC982},
                    {0xFFC83214, 0x2E5E, 0xC982},
                    {0x80FFFFFF, 0x0000, 0x7BEF},
                    {0x80000000, 0xFFFF, 0x7BEF}}},
        MemberCase{"ArgbTo555",
                   BlitARGBTo555PixelAlpha,
                   kArgb8888,
                   kRgb555,
                   false,
                   {{0x00C83214, 0x17DE, kKept},
                    {0x07C83214, 0x17DE, kKept},
                    {0x08C83214, 0x17DE, 0x17BD},
                    {0x80C83214, 0x17DE, 0x3E50},
                    {0xF7C83214, 0x17DE, 0x5CE3},
                    {0xF8C83214, 0x17DE, 0x64C2},
                    {0xFFC83214, 0x17DE, 0x64C2},
                    {0x80FFFFFF, 0x8000, 0x3DEF},
                    {0x07FFFFFF, 0xFFFF, kKept}}}),
    kCaseName);

// --- Every member against a per-channel model -----------------------------

// d + floor((s - d) * a / 2^bits), with explicit floor division.
int Floor(int s, int d, int a, int bits) {
  // With s = 20, d = 21, a = 128 and 8 bits the product is -128. Plain integer division would give
  // 0 and leave 21, while the floor is -1 and gives 20. Blends towards a darker source depend on
  // this difference.
  const int product = (s - d) * a;
  const int denom = 1 << bits;
  // Adding denom - 1 before dividing rounds the magnitude up, and the minus sign turns that into
  // rounding down: (128 + 255) / 256 = 1, hence -1. An exact multiple is not moved: for -256 it is
  // (256 + 255) / 256 = 1. The result always lies between s and d for a from 0 up to denom.
  return d + (product >= 0 ? product / denom : -((-product + denom - 1) / denom));
}

// countr_zero of an empty 32-bit mask is 32, and shifting a Uint32 by 32 is undefined. An absent
// channel therefore gets shift 0, which lets Field be called for it and return 0.
int Shift(Uint32 mask) { return mask != 0 ? std::countr_zero(mask) : 0; }
// Counts the set bits, which is the field's width only while the mask is one unbroken run, as the
// other helpers here also assume.
int Width(Uint32 mask) { return std::popcount(mask); }
// Returns the field at its own width: for 0x2E5E and the mask 0x07E0 it is 0x0640 >> 5 = 50. The
// 16-bit models use this directly, and the 8-bit ones pass it through Widen.
Uint32 Field(Uint32 p, Uint32 mask) { return (p & mask) >> Shift(mask); }
// Brings a field to eight bits by shifting alone, with zeros below and no repetition of the high
// bits. So a 5-bit 31 becomes 248 and a 4-bit 15 becomes 240, and full intensity in a narrow
// format never reaches 255. A missing field counts as 0. The mask may be at most eight bits wide,
// or the shift would be negative.
int Widen(Uint32 p, Uint32 mask) {
  return mask != 0 ? static_cast<int>(Field(p, mask) << (8 - Width(mask))) : 0;
}
// The way back from Widen: the low bits are cut off, not rounded. 150 in a 5-bit field is stored
// as 150 >> 3 = 18. The value must already be in 0 to 255, since nothing here masks off an
// overflow into the next field.
Uint32 Place(int v, Uint32 mask) { return mask != 0 ? Uint32(v >> (8 - Width(mask))) << Shift(mask) : 0; }

// Names the rule a member has to follow, not the member itself, so several blitters and channel
// orders share one entry. The rules differ in the precision of the blend, in what happens at the
// two ends of the alpha range, and in the fate of the bits outside the colour fields.
enum class Model {
  kSurface,     // 8-bit channels, surface alpha; alpha 0 draws nothing; destination alpha 255
  kSurfaceKey,  // the same, pixels equal to the key skipped
  kPixel,       // 8-bit channels, pixel alpha; 0 skipped; destination alpha kept
  kIndex8,      // 8-bit channels onto the palette colour, 3-3-2 index; never skipped
  kIndex8Key,   // the same, pixels equal to the key skipped
  kRGB32,       // surface alpha, top byte 0xFF
  kRGB32Pixel,  // top byte of the source, 255 copies, destination top byte kept
  kFast16,      // channels at their own widths, a5 = alpha >> 3
  kArgbTo16,    // the source's bytes 2, 1, 0 truncated into the fields, a5 = top 5 alpha bits
};

// A blitter with a format pair and the model that predicts it. The sweep replaces the alpha in src
// for every round, so the value written in the table has no effect, while the colour key is used
// as given.
struct SweepCase {
  const char* name;
  BlitLoop blit;
  FormatDesc src, dst;
  Model model;
  bool pixel_alpha = false;  // the Index8 model: alpha from the pixel rather than the surface
  friend void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }
};

// Predicts the whole destination pixel, unused and alpha bits included, from the two old pixel
// values. It works one channel at a time with no packed arithmetic, so a carry between channels in
// a member cannot be repeated here. No mapping table is modelled, which matches the sweep running
// its members without one.
Uint32 Expected(const SweepCase& c, const ZAN_PixelFormat& sf, const ZAN_PixelFormat& df, Uint32 s,
                Uint32 d) {
  // Both arrays are in the order red, green, blue, so one index pairs a source channel with the
  // same colour in the destination wherever the two formats keep it.
  const Uint32 sm[3] = {sf.r_mask, sf.g_mask, sf.b_mask};
  const Uint32 dm[3] = {df.r_mask, df.g_mask, df.b_mask};
  const int surface = sf.alpha;
  // The 8-bit channel blend, packed into the destination's colour fields.
  const auto blend8 = [&](int a) {
    Uint32 out = 0;
    // For 0xF81F in 565 onto the ARGB pixel 0x12345678 at alpha 8: red 248 onto 52 gives 52 + 6 =
    // 58, green 0 onto 86 gives 86 - 3 = 83, and blue 248 onto 120 gives 124. Packed, that is
    // 0x3A537C. Both sides are widened first, so the blend itself runs at eight bits and only
    // Place loses precision.
    for (int i = 0; i < 3; ++i) out |= Place(Floor(Widen(s, sm[i]), Widen(d, dm[i]), a, 8), dm[i]);
    return out;
  };
  // Used for 3-byte destinations, where bits outside the colour masks keep their old value. At the
  // other sizes such bits come out as 0 unless they belong to the alpha field.
  const Uint32 colour_bits = df.r_mask | df.g_mask | df.b_mask;
  // Bits outside the colour and alpha fields: unused top bits are cleared.
  switch (c.model) {
    case Model::kSurfaceKey:
      // The whole pixel is compared, unused bits included: with the key 0x00FF00FF the pixel
      // 0x01FF00FF is no match and is blended. The test comes before the alpha, and the fall
      // through leaves the rest of the rule shared with the unkeyed model.
      if (s == sf.colour_key) return d;
      [[fallthrough]];
    case Model::kSurface:
      // Alpha 0 has to return early. Running the blend would leave the colours alone but still
      // clear the unused bits and set the destination alpha to full, so the pixel would not be
      // untouched.
      if (surface == 0) return d;
      if (df.bytes_per_pixel == 3) return (d & ~colour_bits) | blend8(surface);
      return blend8(surface) | (df.a_mask != 0 ? df.a_mask : 0);
    case Model::kPixel: {
      // The pixel's alpha is widened like a colour, so a 4-bit alpha of 8 blends as 128 and 15 as
      // 240. A format with narrow alpha therefore never blends at full strength.
      const int a = Widen(s, sf.a_mask);
      if (a == 0) return d;
      if (df.bytes_per_pixel == 3) return (d & ~colour_bits) | blend8(a);
      // Only the old alpha field is carried over. In a destination that has no alpha mask, the
      // unused bits become 0 as soon as a pixel is drawn.
      return blend8(a) | (d & df.a_mask);
    }
    case Model::kIndex8Key:
      // A keyed pixel is the one case in which an 8-bit destination byte keeps its value without
      // being quantised again.
      if (s == sf.colour_key) return d;
      [[fallthrough]];
    case Model::kIndex8: {
      // There is deliberately no early return for 0. Index 0x40 stands for (64, 191, 64), whose
      // 3-3-2 index is 2 << 5 | 5 << 2 | 1 = 0x55, so even a fully transparent source changes the
      // byte.
      const int a = c.pixel_alpha ? Widen(s, sf.a_mask) : surface;
      // d was read from a single byte, so it is always a valid index into the 256 test colours.
      const ZAN_Color under = TestPaletteColour(static_cast<int>(d));
      // Only the source channel is widened. Palette colours are already eight bits per channel.
      const int r = Floor(Widen(s, sf.r_mask), under.r, a, 8);
      const int g = Floor(Widen(s, sf.g_mask), under.g, a, 8);
      const int b = Floor(Widen(s, sf.b_mask), under.b, a, 8);
      // For 0xC83214 onto index 0x10 at alpha 128, (200, 50, 20) onto (16, 239, 80) blends to
      // (108, 144, 50). That packs as 3 << 5 | 4 << 2 | 0 = 0x70.
      return Uint32((r >> 5) << 5 | (g >> 5) << 2 | b >> 6);
    }
    case Model::kRGB32:
      // Alpha 0 takes this road as well: the colours stay but the top byte still becomes 0xFF,
      // unlike in kSurface, which leaves the pixel alone.
      return blend8(surface) | 0xFF000000;
    case Model::kRGB32Pixel: {
      const int a = static_cast<int>(s >> 24);
      if (a == 0) return d;
      // Full alpha has to be a special case, because the formula divides by 256: red 200 onto 100
      // at 255 would give 199. Here the colour is copied exactly, and only the destination's top
      // byte survives.
      if (a == 255) return (s & 0x00FFFFFF) | (d & 0xFF000000);
      return blend8(a) | (d & 0xFF000000);
    }
    case Model::kFast16: {
      Uint32 out = 0;
      // Fields are blended at their own widths. For 0xC943 onto 0x2E5E at alpha 247, a5 is 30: red
      // 25 onto 5 gives 23, green 10 onto 50 gives 12, blue 3 onto 30 gives 4, which is 0xB984.
      // Alpha 128 needs no special case, because d + floor((s - d) * 16 / 32) equals floor((s + d)
      // / 2), the half blend's result.
      for (int i = 0; i < 3; ++i) {
        out |= Uint32(Floor(int(Field(s, sm[i])), int(Field(d, dm[i])), surface >> 3, 5)) << Shift(dm[i]);
      }
      // Built from the three fields alone, so the unused top bit of a 555 pixel is 0 in the result
      // even when a5 is 0 and the colours do not change.
      return out;
    }
    case Model::kArgbTo16: {
      // The top five bits of the alpha byte. Alphas 0 to 7 all become 0 and skip the pixel, and
      // 248 to 255 all become 31 and copy it.
      const int a5 = static_cast<int>(s >> 27);
      if (a5 == 0) return d;
      // The destination's fields from the top: byte 2 of the source, byte 1, byte 0.
      const Uint32 fields[3] = {df.r_mask > df.b_mask ? df.r_mask : df.b_mask, df.g_mask,
                                df.r_mask > df.b_mask ? df.b_mask : df.r_mask};
      Uint32 out = 0;
      for (int i = 0; i < 3; ++i) {
        // Cuts the source byte down to the field's width before blending. For 0x80C83214 onto
        // 0x2E5E the bytes 200, 50 and 20 become 25, 12 and 2. With a5 = 16 they blend onto 5, 50
        // and 30 to give 15, 31 and 16, which is 0x7BF0.
        const int v = static_cast<int>(((s >> (16 - 8 * i)) & 0xFF) >> (8 - Width(fields[i])));
        // At 31 the cut source is stored as it is. Blending with 31 / 32 would stop short: 25 onto
        // 5 gives 5 + floor(620 / 32) = 24. This is where the rule parts from kFast16, which
        // blends at 31 as at any other alpha.
        const int r = a5 == 31 ? v : Floor(v, int(Field(d, fields[i])), a5, 5);
        out |= Uint32(r) << Shift(fields[i]);
      }
      return out;
    }
  }
  // Every enumerator returns inside the switch, so this line only serves to give the function a
  // value on all paths.
  return 0;
}

// Bytes of 0x00 and 0xFF a third of the time each: extreme channels are where
// carries and borrows show.
Uint32 RandomPixel(std::mt19937& rng, int bytes) {
  // Bytes above the requested count stay 0, so the value is exactly what Read gives back for a
  // pixel of that size and the two can be compared directly.
  Uint32 v = 0;
  for (int i = 0; i < bytes; ++i) {
    const Uint32 pick = rng() % 3;
    // The last branch draws from rng a second time, so the number of draws depends on the values
    // drawn. The sequence is still fixed by the seed, as long as the order of the calls does not
    // change.
    const Uint32 byte = pick == 0 ? 0x00 : pick == 1 ? 0xFF : rng() & 0xFF;
    v |= byte << (8 * i);
  }
  return v;
}

class SweepTest : public ::testing::TestWithParam<SweepCase> {};

// Fills a rectangle with random pixels at each alpha, runs the member over it and compares every
// pixel with Expected(). MakeWithPalette is used for both formats because the Index8 models look
// up the same test colours.
TEST_P(SweepTest, MatchesThePerChannelBlend) {
  const SweepCase& c = GetParam();
  // A fixed seed makes failures repeatable. The generator is created outside the alpha loop, so
  // each alpha gets fresh pixels and not the same set again.
  std::mt19937 rng(12345);
  // The values sit on the edges where a rule changes: 7 to 8 and 247 to 248 move alpha >> 3 from 0
  // to 1 and from 30 to 31, 127 to 129 surround the half blend, and 0, 1, 254 and 255 are the two
  // ends.
  for (const int alpha : {0, 1, 7, 8, 127, 128, 129, 247, 248, 254, 255}) {
    FormatDesc src = c.src;
    // Written into a copy, since the parameter is const and shared. For the pixel-alpha models the
    // surface alpha must make no difference, so those cases simply get eleven sets of pixels.
    src.alpha = static_cast<Uint8>(alpha);
    const Format sf = MakeWithPalette(src), df = MakeWithPalette(c.dst);
    ASSERT_TRUE(sf && df);
    // A width of 37 is four blocks of eight and five pixels more, so both the block loop and the
    // remainder of a member run. The pads are even but leave 4-byte rows at changing offsets
    // within a word.
    const Geometry g{37, 5, 2, 6};
    // One entry per pixel in row order. The originals are kept here because the check needs the
    // old destination after the blit has overwritten the buffer.
    std::vector<Uint32> sp(g.width * g.height), dp(g.width * g.height);
    for (Uint32& p : sp) p = RandomPixel(rng, sf->bytes_per_pixel);
    for (Uint32& p : dp) p = RandomPixel(rng, df->bytes_per_pixel);
    // A few source pixels are the key, with and without differing unused bits.
    sp[3] = sp[10] = sf->colour_key;
    RunMember(
        c.blit, *sf, *df, false, g, [&](int x, int y) { return sp[y * g.width + x]; },
        [&](int x, int y) { return dp[y * g.width + x]; },
        [&](int x, int y, Uint32 got) {
          const Uint32 s = sp[y * g.width + x], d = dp[y * g.width + x];
          // The pixels and the alpha in the message are enough to work a failure out by hand.
          // EXPECT is used so that the other wrong pixels of this alpha are listed too.
          EXPECT_EQ(got, Expected(c, *sf, *df, s, d))
              << "alpha " << alpha << std::hex << ": 0x" << s << " onto 0x" << d;
        });
    // Stops after the first alpha that fails. Its mismatches have been reported by then, and up to
    // 185 more for each remaining alpha would bury them.
    if (HasFailure()) return;
  }
}

// All four bytes of this key are 0x00 or 0xFF, values that RandomPixel favours, so about one
// random pixel in eighty equals it and others differ from it only in the unused top byte.
constexpr FormatDesc kXrgbKeyed{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, 255, 0x00FF00FF};
// The bytes 0x07 and 0xE0 seldom come up together in random pixels, so with this key the pixels
// planted by the sweep are what exercises the skip.
constexpr FormatDesc k565Keyed{16, 0xF800, 0x07E0, 0x001F, 0, 255, 0x07E0};

// The fast members appear with both red-first and blue-first layouts, as the arithmetic should not
// care which end red is at. PixelArgbTo565 runs the generic member onto a 16-bit format and so
// follows kPixel: it blends at eight bits and cuts afterwards, whereas kArgbTo16 cuts first and
// blends at field width.
INSTANTIATE_TEST_SUITE_P(
    Members, SweepTest,
    ::testing::Values(
        SweepCase{"SurfaceXrgbToBgra", BlitDirectSurfaceAlpha, kXrgb8888, kBgra8888, Model::kSurface},
        SweepCase{"SurfaceRgbxToArgb4444", BlitDirectSurfaceAlpha, kRgbx8888, kArgb4444, Model::kSurface},
        SweepCase{"Surface565ToRgba4444", BlitDirectSurfaceAlpha, kRgb565, kRgba4444, Model::kSurface},
        SweepCase{"Surface555To1555", BlitDirectSurfaceAlpha, kRgb555, kArgb1555, Model::kSurface},
        SweepCase{"SurfaceBgr24ToRgb24", BlitDirectSurfaceAlpha, kBgr24, kRgb24, Model::kSurface},
        SweepCase{"SurfaceRgb24ToXbgr", BlitDirectSurfaceAlpha, kRgb24, kXbgr8888, Model::kSurface},
        SweepCase{"SurfaceKeyXrgbToBgr565", BlitDirectSurfaceAlphaKey, kXrgbKeyed, kBgr565,
                  Model::kSurfaceKey},
        SweepCase{"SurfaceKey565ToRgb24", BlitDirectSurfaceAlphaKey, k565Keyed, kRgb24, Model::kSurfaceKey},
        SweepCase{"PixelArgbToBgra", BlitDirectPixelAlpha, kArgb8888, kBgra8888, Model::kPixel},
        SweepCase{"PixelRgbaTo1555", BlitDirectPixelAlpha, kRgba8888, kArgb1555, Model::kPixel},
        SweepCase{"Pixel4444ToRgba4444", BlitDirectPixelAlpha, kArgb4444, kRgba4444, Model::kPixel},
        SweepCase{"PixelAbgrToBgr24", BlitDirectPixelAlpha, kAbgr8888, kBgr24, Model::kPixel},
        SweepCase{"PixelArgbTo565", BlitDirectPixelAlpha, kArgb8888, kBgr565, Model::kPixel},
        SweepCase{"Index8Surface", BlitDirectToIndex8SurfaceAlpha, kBgr24, kIndex8, Model::kIndex8},
        SweepCase{"Index8SurfaceKey", BlitDirectToIndex8SurfaceAlphaKey, k565Keyed, kIndex8,
                  Model::kIndex8Key},
        SweepCase{"Index8Pixel", BlitDirectToIndex8PixelAlpha, kRgba8888, kIndex8, Model::kIndex8, true},
        SweepCase{"RGB32SurfaceXrgb", BlitRGB32SurfaceAlpha, kXrgb8888, kArgb8888, Model::kRGB32},
        SweepCase{"RGB32SurfaceXbgr", BlitRGB32SurfaceAlpha, kXbgr8888, kXbgr8888, Model::kRGB32},
        SweepCase{"RGB32PixelArgb", BlitRGB32PixelAlpha, kArgb8888, kXrgb8888, Model::kRGB32Pixel},
        SweepCase{"RGB32PixelAbgr", BlitRGB32PixelAlpha, kAbgr8888, kAbgr8888, Model::kRGB32Pixel},
        SweepCase{"Fast565", Blit565SurfaceAlpha, kRgb565, kRgb565, Model::kFast16},
        SweepCase{"Fast565Bgr", Blit565SurfaceAlpha, kBgr565, kBgr565, Model::kFast16},
        SweepCase{"Fast555", Blit555SurfaceAlpha, kRgb555, kRgb555, Model::kFast16},
        SweepCase{"Fast555Bgr", Blit555SurfaceAlpha, kBgr555, kBgr555, Model::kFast16},
        SweepCase{"ArgbTo565", BlitARGBTo565PixelAlpha, kArgb8888, kRgb565, Model::kArgbTo16},
        SweepCase{"AbgrToBgr565", BlitARGBTo565PixelAlpha, kAbgr8888, kBgr565, Model::kArgbTo16},
        SweepCase{"ArgbTo555", BlitARGBTo555PixelAlpha, kArgb8888, kRgb555, Model::kArgbTo16},
        SweepCase{"AbgrToBgr555", BlitARGBTo555PixelAlpha, kAbgr8888, kBgr555, Model::kArgbTo16}),
    kCaseName);

// --- The 16-bit half blend's word paths ------------------------------------

struct HalfCase {
  const char* name;
  // Points at the layout constant handed to the blend, while the widths beside it let the test
  // work out its own answer without using the packed masks.
  const blend::Packed16* packed;
  int r_width, g_width;  // blue is 5 bits in both
  friend void PrintTo(const HalfCase& c, std::ostream* os) { *os << c.name; }
};

class HalfTest : public ::testing::TestWithParam<HalfCase> {};

// Source and destination at every pair of offsets within a word (equal,
// different, and odd addresses that fit no word), every width from 1 to 11,
// rows whose starts move between offsets, and buffers that end at the end of
// the rectangle so that a word read past it shows under AddressSanitizer.
TEST_P(HalfTest, EveryAlignmentGivesTheFloorAverage) {
  // The expected value comes from separate channel sums, so it owes nothing to the packed
  // averaging being tested.
  const HalfCase& c = GetParam();
  // Green sits directly above the five blue bits and red above green, so red starts at bit 11 in
  // 565 and at bit 10 in 555.
  const int b_shift = 0, g_shift = 5, r_shift = 5 + c.g_width;
  // The width mask matters most for red in 555: it cuts off bit 15, so a set top bit in either
  // pixel has no part in the expected sum.
  const auto channel = [](Uint32 p, int shift, int width) { return (p >> shift) & ((1u << width) - 1); };
  // Each sum is formed in a full Uint32 and halved before it is shifted into place, so no carry
  // can reach the neighbouring channel and the lost half is always rounded down.
  const auto want = [&](Uint32 s, Uint32 d) {
    return ((channel(s, r_shift, c.r_width) + channel(d, r_shift, c.r_width)) / 2) << r_shift |
           ((channel(s, g_shift, c.g_width) + channel(d, g_shift, c.g_width)) / 2) << g_shift |
           ((channel(s, b_shift, 5) + channel(d, b_shift, 5)) / 2) << b_shift;
  };
  std::mt19937 rng(99);
  // Offsets 0 and 2 are the two pixel positions inside a 4-byte word. At equal offsets both sides
  // can reach word alignment together, while at 0 and 2 they never do, and an odd offset never
  // reaches it at all.
  for (const int src_offset : {0, 2, 1}) {
    for (const int dst_offset : {0, 2, 3}) {
      // Widths this small cover rows with no whole word in them, a lone leading or trailing pixel,
      // and several words with either remainder.
      for (int width = 1; width <= 11; ++width) {
        // With width 3 and no pad the pitch is 6, so the rows start at bytes 0, 6 and 12 and the
        // alignment alternates. A pad of 2 makes the pitch 8 and every row starts alike. For even
        // widths it is the other way round.
        for (const int pad : {0, 2}) {
          SCOPED_TRACE(::testing::Message() << "offsets " << src_offset << "/" << dst_offset << ", width "
                                            << width << ", pad " << pad);
          const int height = 3;
          const int pitch = 2 * width + pad;
          // The pad after the last row is left out: width 3 with pad 2 uses 2 * 8 + 6 = 22 bytes.
          // With the offset added in front, the buffer ends exactly at the last pixel.
          const std::size_t used = static_cast<std::size_t>((height - 1) * pitch + 2 * width);
          std::vector<Uint8> src(src_offset + used), dst(dst_offset + used);
          std::vector<Uint32> sp(width * height), dp(width * height);
          // i counts pixels in row order, so i / width is the row and i % width the column. The
          // same formula finds the pixel again after the blit.
          for (int i = 0; i < width * height; ++i) {
            // Every value, the top bit included, which the average drops.
            sp[i] = RandomPixel(rng, 2);
            dp[i] = RandomPixel(rng, 2);
            Write(&src[src_offset + (i / width) * pitch + 2 * (i % width)], 2, sp[i]);
            Write(&dst[dst_offset + (i / width) * pitch + 2 * (i % width)], 2, dp[i]);
          }
          // Filled by hand and otherwise zero, so no pixel formats are supplied. The blend has to
          // take its layout entirely from the Packed16 argument.
          BlitInfo info{};
          info.src_pixels = src.data() + src_offset;
          info.dst_pixels = dst.data() + dst_offset;
          info.src_width = info.dst_width = width;
          info.src_height = info.dst_height = height;
          // The skip is in bytes and counts from the end of one row's pixels to the start of the
          // next, which is the pad and not the pitch.
          info.src_skip = info.dst_skip = pad;
          Blit16SurfaceAlphaHalf(&info, *c.packed);
          for (int i = 0; i < width * height; ++i) {
            const Uint32 got = Read(&dst[dst_offset + (i / width) * pitch + 2 * (i % width)], 2);
            // A mismatch ends the whole test at once, and the trace set above tells which offsets,
            // width and pad were in use.
            ASSERT_EQ(got, want(sp[i], dp[i]))
                << "pixel " << i << std::hex << ": 0x" << sp[i] << " and 0x" << dp[i];
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, HalfTest,
                         ::testing::Values(HalfCase{"rgb565", &blend::k565, 5, 6},
                                           HalfCase{"rgb555", &blend::k555, 5, 5}),
                         kCaseName);

// --- The selector ------------------------------------------------------------

struct PlanFixture {
  // These own the formats that src and dst point to. They are declared first, so they are
  // destroyed last and the surfaces never hold a dangling format.
  Format src_format, dst_format;
  // Zeroed surfaces with no pixels: the selector is exercised on formats and plan alone, and
  // nothing is drawn.
  ZAN_Surface src{}, dst{};
  BlitMap map{};
  SoftBlitData soft{};

  // Wires up just the parts of a blit plan that lead from the source surface: its format, its map,
  // and through the map the destination and the soft data. The map holds pointers into this same
  // object, so a copy of the fixture would still refer to the original.
  PlanFixture(const FormatDesc& s, const FormatDesc& d, bool identity)
      : src_format(MakeWithPalette(s)), dst_format(MakeWithPalette(d)) {
    // May be null if Make failed. The test asserts on both owners before it hands src to a
    // selector.
    src.format = src_format.get();
    dst.format = dst_format.get();
    src.map = &map;
    map.dst = &dst;
    // Taken from the case and not worked out from the formats, so that two equal formats can also
    // be tried without the identity flag.
    map.identity = identity;
    map.soft_data = &soft;
  }
};

// The case names show the two kinds in use: 2 is alpha without a colour key and 3 is alpha with
// one. Whether the alpha comes from the pixel or the surface depends on the source having an alpha
// mask.
struct SelectCase {
  const char* name;
  FormatDesc src, dst;
  int kind;
  // Matters for equal 16-bit formats: 565 onto 565 takes the fast member with the flag set and the
  // generic one without it. XRGB onto ARGB takes its fast member even with the flag clear.
  bool identity;
  BlitLoop want;
  friend void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }
};

class SelectionTest : public ::testing::TestWithParam<SelectCase> {};

// Compares function pointers, so a wrong choice shows even where two members would draw nearly the
// same pixels.
TEST_P(SelectionTest, PicksTheMember) {
  const SelectCase& c = GetParam();
  PlanFixture plan(c.src, c.dst, c.identity);
  ASSERT_TRUE(plan.src_format && plan.dst_format);
  EXPECT_EQ(ChooseAlphaBlitter(&plan.src, c.kind), c.want);
  // The direct family hands alpha kinds to this one.
  EXPECT_EQ(ChooseDirectBlitter(&plan.src, c.kind), c.want);
}

// Green is in the lowest byte and blue in the one above. The fast 565 member puts source bytes 2,
// 1 and 0 into the fields from the top down, which would send blue to the green field, so this
// format must get the generic member.
constexpr FormatDesc kArgbLowGreen{32, 0x00FF0000, 0x000000FF, 0x0000FF00, 0xFF000000};
// Has the channel masks of 32-bit XRGB but three bytes per pixel. A selector that looked at the
// masks alone would pick the 32-bit member and step through the source at the wrong size.
constexpr FormatDesc kXrgb8888Depth24{24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0};

// The cases come in near pairs that differ in one property, such as channel order, identity or the
// presence of destination alpha, so each pair pins down one condition of the choice. When a fast
// member is added or widened, the generic cases next to it show what it must still refuse.
INSTANTIATE_TEST_SUITE_P(
    Rules, SelectionTest,
    ::testing::Values(
        // Pixel alpha, whatever the key.
        SelectCase{"PixelOntoIndex8", kArgb8888, kIndex8, 2, false, BlitDirectToIndex8PixelAlpha},
        SelectCase{"PixelWithKeyOntoIndex8", kArgb8888, kIndex8, 3, false, BlitDirectToIndex8PixelAlpha},
        SelectCase{"ArgbOnto565", kArgb8888, kRgb565, 2, false, BlitARGBTo565PixelAlpha},
        SelectCase{"ArgbOnto565WithKey", kArgb8888, kRgb565, 3, false, BlitARGBTo565PixelAlpha},
        SelectCase{"ArgbOnto555", kArgb8888, kRgb555, 2, false, BlitARGBTo555PixelAlpha},
        SelectCase{"AbgrOntoBgr565", kAbgr8888, kBgr565, 2, false, BlitARGBTo565PixelAlpha},
        SelectCase{"AbgrOntoBgr555", kAbgr8888, kBgr555, 2, false, BlitARGBTo555PixelAlpha},
        // The low byte must land in the low field.
        SelectCase{"ArgbOntoBgr565", kArgb8888, kBgr565, 2, false, BlitDirectPixelAlpha},
        SelectCase{"AbgrOnto565", kAbgr8888, kRgb565, 2, false, BlitDirectPixelAlpha},
        SelectCase{"ArgbLowGreenOnto565", kArgbLowGreen, kRgb565, 2, false, BlitDirectPixelAlpha},
        SelectCase{"RgbaOnto565", kRgba8888, kRgb565, 2, false, BlitDirectPixelAlpha},
        SelectCase{"4444Onto565", kArgb4444, kRgb565, 2, false, BlitDirectPixelAlpha},
        SelectCase{"ArgbOnto4444", kArgb8888, kArgb4444, 2, false, BlitDirectPixelAlpha},
        // A destination with alpha bits of its own keeps them with the generic member.
        SelectCase{"ArgbOnto1555", kArgb8888, kArgb1555, 2, false, BlitDirectPixelAlpha},
        SelectCase{"ArgbOntoXrgb", kArgb8888, kXrgb8888, 2, false, BlitRGB32PixelAlpha},
        SelectCase{"ArgbOntoArgb", kArgb8888, kArgb8888, 2, true, BlitRGB32PixelAlpha},
        SelectCase{"AbgrOntoXbgr", kAbgr8888, kXbgr8888, 2, false, BlitRGB32PixelAlpha},
        SelectCase{"ArgbOntoXbgr", kArgb8888, kXbgr8888, 2, false, BlitDirectPixelAlpha},
        SelectCase{"RgbaOntoRgbx", kRgba8888, kRgbx8888, 2, false, BlitDirectPixelAlpha},
        SelectCase{"ArgbOntoRgb24", kArgb8888, kRgb24, 2, false, BlitDirectPixelAlpha},
        // Surface alpha with a colour key.
        SelectCase{"KeyOntoIndex8", kXrgb8888, kIndex8, 3, false, BlitDirectToIndex8SurfaceAlphaKey},
        SelectCase{"Key565Onto565", kRgb565, kRgb565, 3, true, BlitDirectSurfaceAlphaKey},
        SelectCase{"KeyXrgbOntoXrgb", kXrgb8888, kXrgb8888, 3, true, BlitDirectSurfaceAlphaKey},
        // Surface alpha alone.
        SelectCase{"SurfaceOntoIndex8", kRgb565, kIndex8, 2, false, BlitDirectToIndex8SurfaceAlpha},
        SelectCase{"565Onto565", kRgb565, kRgb565, 2, true, Blit565SurfaceAlpha},
        SelectCase{"Bgr565OntoBgr565", kBgr565, kBgr565, 2, true, Blit565SurfaceAlpha},
        SelectCase{"555Onto555", kRgb555, kRgb555, 2, true, Blit555SurfaceAlpha},
        SelectCase{"565Onto565NotIdentity", kRgb565, kRgb565, 2, false, BlitDirectSurfaceAlpha},
        SelectCase{"555Onto565", kRgb555, kRgb565, 2, false, BlitDirectSurfaceAlpha},
        SelectCase{"XrgbOntoXrgb", kXrgb8888, kXrgb8888, 2, true, BlitRGB32SurfaceAlpha},
        SelectCase{"XbgrOntoXbgr", kXbgr8888, kXbgr8888, 2, true, BlitRGB32SurfaceAlpha},
        SelectCase{"XrgbOntoArgb", kXrgb8888, kArgb8888, 2, false, BlitRGB32SurfaceAlpha},
        SelectCase{"RgbxOntoRgbx", kRgbx8888, kRgbx8888, 2, true, BlitDirectSurfaceAlpha},
        SelectCase{"XrgbOntoXbgr", kXrgb8888, kXbgr8888, 2, false, BlitDirectSurfaceAlpha},
        SelectCase{"Rgb24OntoXrgb", kXrgb8888Depth24, kXrgb8888, 2, false, BlitDirectSurfaceAlpha},
        SelectCase{"XrgbOntoRgb24", kXrgb8888, kRgb24, 2, false, BlitDirectSurfaceAlpha},
        SelectCase{"565OntoXrgb", kRgb565, kXrgb8888, 2, false, BlitDirectSurfaceAlpha}),
    kCaseName);

// Checks that the family table used by the library points at this selector. The direct calls above
// would pass even if the selector were never registered.
TEST(AlphaFamily, IsPartOfTheBuild) { EXPECT_EQ(ZAN_BlitFamilies().alpha, ChooseAlphaBlitter); }

// --- Through the public blit -------------------------------------------------

class AlphaBlitTest : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT as well, so the tests can stop anywhere without releasing surfaces
  // themselves.
  void TearDown() override {
    for (ZAN_Surface* s : surfaces_) ZAN_FreeSurface(s);
  }
  // Creates a surface from a format description and records it for TearDown, so the caller must
  // not free it. Null is returned when creation fails and is not recorded; the tests assert on it
  // and print the library's error.
  ZAN_Surface* Surface(int w, int h, const FormatDesc& f) {
    ZAN_Surface* s = zan_test::Create(w, h, f.bpp, f.r_mask, f.g_mask, f.b_mask, f.a_mask);
    if (s != nullptr) surfaces_.push_back(s);
    return s;
  }
  // Reads back the member chosen for the source's current plan. Neither map nor soft_data is
  // checked, so call it only after a blit from s has succeeded.
  static BlitLoop LoopOf(ZAN_Surface* s) { return s->map->soft_data->loop; }
  std::vector<ZAN_Surface*> surfaces_;
};

// A colour key on a source with an alpha channel changes nothing: the key
// colour is drawn by its alpha like any other pixel.
TEST_F(AlphaBlitTest, PixelAlphaIgnoresTheColourKey) {
  ZAN_Surface* src = Surface(2, 1, kArgb8888);
  ZAN_Surface* dst = Surface(2, 1, kXrgb8888);
  ASSERT_TRUE(src && dst) << zan_test::Error();
  zan_test::SetPixel32(src, 0, 0, 0xFF00FF00);
  zan_test::SetPixel32(src, 1, 0, 0x80C83214);
  zan_test::SetPixel32(dst, 0, 0, 0x11223344);
  zan_test::SetPixel32(dst, 1, 0, 0x5A649632);
  // The key equals the first source pixel exactly, alpha byte included. If the key were honoured,
  // that pixel would be skipped and the destination would still read 0x11223344.
  ASSERT_EQ(ZAN_SetColorKey(src, ZAN_SRCCOLORKEY, 0xFF00FF00), 0);
  // Blending is switched on with surface alpha 255. The second pixel still comes out half blended,
  // which shows that its own alpha is what counts.
  ASSERT_EQ(ZAN_SetAlpha(src, ZAN_SRCALPHA, 255), 0);
  ASSERT_EQ(ZAN_BlitSurface(src, nullptr, dst, nullptr), 0) << zan_test::Error();
  EXPECT_EQ(LoopOf(src), BlitRGB32PixelAlpha);
  // Opaque pixels copy the colour 00FF00 while the destination keeps its own top byte 0x11.
  EXPECT_EQ(zan_test::Pixel32(dst, 0, 0), 0x1100FF00u);
  // Alpha 0x80 takes red 200 onto 100 to 150, green 50 onto 150 to 100 and blue 20 onto 50 to 35,
  // and the top byte 0x5A stays.
  EXPECT_EQ(zan_test::Pixel32(dst, 1, 0), 0x5A966423u);
}

// The surface alpha is read at each blit: a new value takes effect without a
// new choice, in and out of the 50% path.
TEST_F(AlphaBlitTest, SurfaceAlphaChangesBetweenBlits) {
  ZAN_Surface* src = Surface(3, 1, kRgb565);
  ZAN_Surface* dst = Surface(3, 1, kRgb565);
  ASSERT_TRUE(src && dst) << zan_test::Error();
  struct Step {
    Uint8 alpha;
    Uint16 want;
  };
  // (25, 10, 3) onto (5, 50, 30): the floor average, then a5 = 1.
  for (const Step step : {Step{128, 0x7BD0}, Step{8, 0x2E1D}, Step{128, 0x7BD0}}) {
    // Both surfaces are written again at each step, because the blit before it has replaced the
    // destination pixels with its result.
    for (int x = 0; x < 3; ++x) {
      zan_test::SetPixel16(src, x, 0, 0xC943);
      zan_test::SetPixel16(dst, x, 0, 0x2E5E);
    }
    ASSERT_EQ(ZAN_SetAlpha(src, ZAN_SRCALPHA, step.alpha), 0);
    ASSERT_EQ(ZAN_BlitSurface(src, nullptr, dst, nullptr), 0) << zan_test::Error();
    // The same member is expected at 128 and at 8, so the turn into the half blend has to happen
    // inside it, by the alpha it finds at the time of the call.
    EXPECT_EQ(LoopOf(src), Blit565SurfaceAlpha);
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(zan_test::Pixel16(dst, x, 0), step.want) << "alpha " << int{step.alpha};
  }
}

// The 50% blend of 555 pixels whose unused top bit is set: the bit must not
// reach red, and the result has it clear.
TEST_F(AlphaBlitTest, HalfOf555WithTheTopBitSet) {
  ZAN_Surface* src = Surface(5, 1, kRgb555);
  ZAN_Surface* dst = Surface(5, 1, kRgb555);
  ASSERT_TRUE(src && dst) << zan_test::Error();
  for (int x = 0; x < 5; ++x) {
    zan_test::SetPixel16(src, x, 0, 0xFC00);  // top bit and red 31
    zan_test::SetPixel16(dst, x, 0, 0x8400);  // top bit and red 1
  }
  ASSERT_EQ(ZAN_SetAlpha(src, ZAN_SRCALPHA, 128), 0);
  // Source and destination at different alignments, then at the same.
  ZAN_Rect from{1, 0, 4, 1}, to{0, 0, 4, 1};
  // The source starts one pixel, two bytes, into its row and the destination at the row's start,
  // so the two can never be word aligned at the same pixel.
  ASSERT_EQ(ZAN_BlitSurface(src, &from, dst, &to), 0) << zan_test::Error();
  EXPECT_EQ(LoopOf(src), Blit555SurfaceAlpha);
  // Red is (31 + 1) / 2 = 16, and 16 << 10 is 0x4000. Averaging the raw words would give (0xFC00 +
  // 0x8400) / 2 = 0xC000, with the unused bit still set.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(zan_test::Pixel16(dst, x, 0), 0x4000) << x;
  // The fifth pixel lies outside the rectangle, so its top bit must still be there. Only drawn
  // pixels have it cleared.
  EXPECT_EQ(zan_test::Pixel16(dst, 4, 0), 0x8400);
  // The first four pixels now hold 0x4000, so the row is set back before the second blit.
  // Otherwise that blit would average a different destination.
  for (int x = 0; x < 5; ++x) zan_test::SetPixel16(dst, x, 0, 0x8400);
  // Null rectangles cover the whole surfaces, so both sides start at pixel 0 with equal alignment,
  // and the width of five leaves an odd pixel.
  ASSERT_EQ(ZAN_BlitSurface(src, nullptr, dst, nullptr), 0) << zan_test::Error();
  for (int x = 0; x < 5; ++x) EXPECT_EQ(zan_test::Pixel16(dst, x, 0), 0x4000) << x;
}

// An 8-bit destination through the plan's table: at alpha 0 each byte is
// still replaced by the index of its own colour quantised to 3-3-2.
TEST_F(AlphaBlitTest, PalettisedDestinationIsQuantisedAtAlphaZero) {
  ZAN_Surface* src = Surface(2, 1, kXrgb8888);
  ZAN_Surface* dst = Surface(2, 1, kIndex8);
  ASSERT_TRUE(src && dst) << zan_test::Error();
  // The 3-3-2 cube, but entry 0x40 is black: its byte becomes the cube's
  // black, index 0 (the first of the two black entries).
  ZAN_Color* colours = dst->format->palette->colors;
  // The palette is changed before the first blit, so the mapping made for that blit is built from
  // these colours.
  FillDitherPalette(colours, 8);
  // In the unchanged cube, index 0x40 would quantise back to itself and the test could not tell a
  // rewritten byte from an untouched one. Making it black gives it a colour that belongs to
  // another index.
  colours[0x40] = ZAN_Color{0, 0, 0, 0};
  Uint8* bytes = static_cast<Uint8*>(dst->pixels);
  bytes[0] = 0x40;
  bytes[1] = 0xFF;
  // At alpha 0 the formula adds (s - d) * 0, so the source colours have no influence, which is why
  // the test never sets the source pixels.
  ASSERT_EQ(ZAN_SetAlpha(src, ZAN_SRCALPHA, 0), 0);
  ASSERT_EQ(ZAN_BlitSurface(src, nullptr, dst, nullptr), 0) << zan_test::Error();
  EXPECT_EQ(LoopOf(src), BlitDirectToIndex8SurfaceAlpha);
  // Shows that the plan really carries a mapping, so the two results below are values that went
  // through it. It must be an ASSERT on the state left by the blit, after LoopOf has confirmed the
  // member.
  ASSERT_NE(src->map->table, nullptr);
  EXPECT_EQ(bytes[0], 0x00);
  // White quantises to the highest level of all three fields, 7 << 5 | 7 << 2 | 3 = 0xFF, so this
  // byte is rewritten with the value it already had.
  EXPECT_EQ(bytes[1], 0xFF);
}

}  // namespace
