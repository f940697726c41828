/*
 * Checks how pixel formats are built from a depth and four masks, how pixel values and colour
 * components convert both ways, and how palettes, row pitches and format versions behave. Most
 * groups are tables: a case struct holds inputs and hand-worked results, one parameterised test
 * runs the calls, and the instantiation lists the cases. Formats come from MakeFormat and are
 * freed by the pointer that holds them, except in the format change tests, where the surface owns
 * its format. The version counter is shared by the whole process, so tests that set it derive from
 * a fixture that puts it back to zero.
 */
#include "video/pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "video/blit.h"

namespace {

// Pairs CreatePixelFormat with FreePixelFormat, so a format is released even when a failed ASSERT
// returns from a test early.
struct FormatDeleter {
  void operator()(ZAN_PixelFormat* format) const { FreePixelFormat(format); }
};
using FormatPtr = std::unique_ptr<ZAN_PixelFormat, FormatDeleter>;

// Leaving the colour masks at zero asks for invented ones at the direct-colour depths. The result
// may hold null, so the tests check it before use.
FormatPtr MakeFormat(int bpp, Uint32 r_mask = 0, Uint32 g_mask = 0, Uint32 b_mask = 0, Uint32 a_mask = 0) {
  return FormatPtr(CreatePixelFormat(bpp, r_mask, g_mask, b_mask, a_mask));
}

// ---------------------------------------------------------------------------
// Direct-colour formats: the masks, shifts and losses built from a depth and
// four masks, given or invented.

struct DirectCase {
  // Becomes part of the test's name through the instantiation's lambda, so it must be unique in
  // its table and made of letters and digits.
  const char* name;
  int bpp;
  // The masks handed to creation. The fields from bytes onward are what the finished format must
  // report, which differs from these when masks are invented.
  Uint32 in_r, in_g, in_b, in_a;
  int bytes;
  Uint32 r_mask, g_mask, b_mask, a_mask;
  int r_shift, g_shift, b_shift, a_shift;
  // A loss is the number of low bits an 8-bit component gives up to fit its field: 8 minus the
  // field's width, 0 for fields of 8 bits or more, and 8 for an absent channel.
  int r_loss, g_loss, b_loss, a_loss;
  // GoogleTest finds this friend by argument lookup and prints the name in failures instead of a
  // dump of the struct's bytes.
  friend void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }
};

class DirectFormatTest : public ::testing::TestWithParam<DirectCase> {};

// Compares each field separately, so one wrong shift or loss is reported by itself. A
// direct-colour format must have no palette, since the conversions treat paletted formats
// differently.
TEST_P(DirectFormatTest, DescribesEveryChannel) {
  const DirectCase& c = GetParam();
  FormatPtr f = MakeFormat(c.bpp, c.in_r, c.in_g, c.in_b, c.in_a);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->palette, nullptr);
  EXPECT_EQ(f->bits_per_pixel, c.bpp);
  EXPECT_EQ(f->bytes_per_pixel, c.bytes);
  EXPECT_EQ(f->r_mask, c.r_mask);
  EXPECT_EQ(f->g_mask, c.g_mask);
  EXPECT_EQ(f->b_mask, c.b_mask);
  EXPECT_EQ(f->a_mask, c.a_mask);
  EXPECT_EQ(f->r_shift, c.r_shift);
  EXPECT_EQ(f->g_shift, c.g_shift);
  EXPECT_EQ(f->b_shift, c.b_shift);
  EXPECT_EQ(f->a_shift, c.a_shift);
  EXPECT_EQ(f->r_loss, c.r_loss);
  EXPECT_EQ(f->g_loss, c.g_loss);
  EXPECT_EQ(f->b_loss, c.b_loss);
  EXPECT_EQ(f->a_loss, c.a_loss);
  // A new format starts with colour key 0 and full opacity, whatever masks it was given.
  EXPECT_EQ(f->colour_key, 0u);
  EXPECT_EQ(f->alpha, 255);
}

// Invented16 traced: d = 16, q = 5 and one bit is left over, so green gets 6 bits. Blue sits at 0,
// green at 5 and red at 11, with losses 3, 2 and 3. For Given2101010, red's ten bits start at 20,
// but the shift is 22 because the two lowest bits are skipped. Invented32KeepsAlpha works because
// invention stops at 24 bits, leaving the top byte for the given alpha mask.
INSTANTIATE_TEST_SUITE_P(
    Formats, DirectFormatTest,
    ::testing::Values(
        // Invented masks: d = min(bpp, 24), q = d / 3, green takes d mod 3.
        DirectCase{"Invented15", 15, 0, 0, 0, 0, 2, 0x7C00, 0x03E0, 0x001F, 0, 10, 5, 0, 0, 3, 3, 3, 8},
        DirectCase{"Invented16", 16, 0, 0, 0, 0, 2, 0xF800, 0x07E0, 0x001F, 0, 11, 5, 0, 0, 3, 2, 3, 8},
        DirectCase{"Invented24", 24, 0, 0, 0, 0, 3, 0xFF0000, 0x00FF00, 0x0000FF, 0, 16, 8, 0, 0, 0, 0, 0, 8},
        DirectCase{"Invented32", 32, 0, 0, 0, 0, 4, 0xFF0000, 0x00FF00, 0x0000FF, 0, 16, 8, 0, 0, 0, 0, 0, 8},
        DirectCase{"Invented12", 12, 0, 0, 0, 0, 2, 0x0F00, 0x00F0, 0x000F, 0, 8, 4, 0, 0, 4, 4, 4, 8},
        // q = 3, r = 1: red 3 bits at 7, green 4 bits at 3, blue 3 bits at 0.
        DirectCase{"Invented10", 10, 0, 0, 0, 0, 2, 0x0380, 0x0078, 0x0007, 0, 7, 3, 0, 0, 5, 4, 5, 8},
        DirectCase{"Invented9", 9, 0, 0, 0, 0, 2, 0x01C0, 0x0038, 0x0007, 0, 6, 3, 0, 0, 5, 5, 5, 8},
        DirectCase{"Invented32KeepsAlpha", 32, 0, 0, 0, 0xFF000000, 4, 0xFF0000, 0x00FF00, 0x0000FF,
                   0xFF000000, 16, 8, 0, 24, 0, 0, 0, 0},
        DirectCase{"Given1555", 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 2, 0x7C00, 0x03E0, 0x001F, 0x8000, 10, 5,
                   0, 15, 3, 3, 3, 7},
        DirectCase{"GivenBgr565", 16, 0x001F, 0x07E0, 0xF800, 0, 2, 0x001F, 0x07E0, 0xF800, 0, 0, 5, 11, 0, 3,
                   2, 3, 8},
        DirectCase{"Given4444", 16, 0xF000, 0x0F00, 0x00F0, 0x000F, 2, 0xF000, 0x0F00, 0x00F0, 0x000F, 12, 8,
                   4, 0, 4, 4, 4, 4},
        DirectCase{"GivenArgb8888", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, 4, 0x00FF0000,
                   0x0000FF00, 0x000000FF, 0xFF000000, 16, 8, 0, 24, 0, 0, 0, 0},
        DirectCase{"GivenBgr24", 24, 0x0000FF, 0x00FF00, 0xFF0000, 0, 3, 0x0000FF, 0x00FF00, 0xFF0000, 0, 0,
                   8, 16, 0, 0, 0, 0, 8},
        // Fields wider than 8 bits are described by their top 8 bits.
        DirectCase{"Given2101010", 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000, 4, 0x3FF00000,
                   0x000FFC00, 0x000003FF, 0xC0000000, 22, 12, 2, 30, 0, 0, 0, 6},
        // One colour mask is enough to stop the invention; the others stay absent.
        DirectCase{"OnlyGreenGiven", 16, 0, 0x07E0, 0, 0, 2, 0, 0x07E0, 0, 0, 0, 5, 0, 0, 8, 2, 8, 8}),
    [](const ::testing::TestParamInfo<DirectCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Indexed formats.

struct IndexedCase {
  const char* name;
  int bpp;
  // The palette's size, two to the power of bpp.
  int ncolors;
  friend void PrintTo(const IndexedCase& c, std::ostream* os) { *os << c.name; }
};

class IndexedFormatTest : public ::testing::TestWithParam<IndexedCase> {};

// The masks passed in would make a plausible 3-3-2 layout for 8 bits, so a format that took any of
// them over would fail the zero checks below.
TEST_P(IndexedFormatTest, HasAPaletteAndIgnoresTheMasks) {
  const IndexedCase& c = GetParam();
  FormatPtr f = MakeFormat(c.bpp, 0xE0, 0x1C, 0x03, 0x80);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->palette, nullptr);
  ASSERT_NE(f->palette->colors, nullptr);
  EXPECT_EQ(f->palette->ncolors, c.ncolors);
  EXPECT_EQ(f->bytes_per_pixel, 1);
  EXPECT_EQ(f->alpha, 255);
  // An OR is zero only when each operand is zero, so one line covers four masks and the next four
  // shifts.
  EXPECT_EQ(f->r_mask | f->g_mask | f->b_mask | f->a_mask, 0u);
  EXPECT_EQ(f->r_shift | f->g_shift | f->b_shift | f->a_shift, 0);
  // With no fields at all, each channel counts as losing its full 8 bits, as an absent channel
  // does in a direct-colour format.
  EXPECT_EQ(f->r_loss, 8);
  EXPECT_EQ(f->g_loss, 8);
  EXPECT_EQ(f->b_loss, 8);
  EXPECT_EQ(f->a_loss, 8);
  for (int i = 0; i < c.ncolors; ++i) {
    const ZAN_Color& col = f->palette->colors[i];
    // Only the one-bit palette starts with a colour other than black: index 0 is white and index 1
    // black. Code that treats a set bit as white gets it backwards.
    const int expected = (c.bpp == 1 && i == 0) ? 255 : 0;
    EXPECT_EQ(col.r, expected) << "index " << i;
    EXPECT_EQ(col.g, expected) << "index " << i;
    EXPECT_EQ(col.b, expected) << "index " << i;
    EXPECT_EQ(col.unused, 0) << "index " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, IndexedFormatTest,
                         ::testing::Values(IndexedCase{"OneBitWhiteThenBlack", 1, 2},
                                           IndexedCase{"FourBitsAllBlack", 4, 16},
                                           IndexedCase{"EightBitsAllBlack", 8, 256}),
                         [](const ::testing::TestParamInfo<IndexedCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Pixel values to components. Expected components are worked out by hand
// from the widening rule (v << loss) + (v >> (8 - 2 * loss)).

struct FormatMasks {
  // Arguments for CreatePixelFormat kept as a constant, so the Get and Map tables can share
  // formats. Zero colour masks mean the invented layout for that depth.
  int bpp;
  Uint32 r, g, b, a;
};

constexpr FormatMasks k565{16, 0xF800, 0x07E0, 0x001F, 0};
constexpr FormatMasks k1555{16, 0x7C00, 0x03E0, 0x001F, 0x8000};
constexpr FormatMasks k4444{16, 0xF000, 0x0F00, 0x00F0, 0x000F};
constexpr FormatMasks k8888{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
constexpr FormatMasks k2101010{32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
// Invention splits 9 bits evenly into masks 0x1C0, 0x38 and 0x07.
constexpr FormatMasks k333{9, 0, 0, 0, 0};
// Red is in the lowest bits here, the reverse of the invented order, so code that assumes red on
// top fails.
constexpr FormatMasks k222{16, 0x0003, 0x000C, 0x0030, 0};
constexpr FormatMasks kRgb24{24, 0, 0, 0, 0};

FormatPtr MakeFormat(const FormatMasks& s) { return MakeFormat(s.bpp, s.r, s.g, s.b, s.a); }

struct GetCase {
  const char* name;
  FormatMasks format;
  Uint32 pixel;
  int r, g, b, a;
  friend void PrintTo(const GetCase& c, std::ostream* os) { *os << c.name; }
};

class GetRGBATest : public ::testing::TestWithParam<GetCase> {};

// The outputs start at 1, a value no case expects, so a component that is left unwritten shows up
// as a failure.
TEST_P(GetRGBATest, WidensEachField) {
  const GetCase& c = GetParam();
  FormatPtr f = MakeFormat(c.format);
  ASSERT_NE(f, nullptr);
  Uint8 r = 1, g = 1, b = 1, a = 1;
  ZAN_GetRGBA(c.pixel, f.get(), &r, &g, &b, &a);
  EXPECT_EQ(r, c.r);
  EXPECT_EQ(g, c.g);
  EXPECT_EQ(b, c.b);
  EXPECT_EQ(a, c.a);

  Uint8 r2 = 1, g2 = 1, b2 = 1;
  // The call without alpha must give the same three colours, so both functions are held to one set
  // of expected values.
  ZAN_GetRGB(c.pixel, f.get(), &r2, &g2, &b2);
  EXPECT_EQ(r2, c.r);
  EXPECT_EQ(g2, c.g);
  EXPECT_EQ(b2, c.b);
}

// Green in Fields4444 is 8 with loss 4: 8 << 4 is 128, and 8 >> 0 adds 8, giving 136. A format
// with no alpha mask reads as 255, while one whose alpha field holds 0 reads as 0, as Red555Max
// shows. In Wide2101010Fields green is 3, which lies wholly in the two skipped bits and reads as
// 0.
INSTANTIATE_TEST_SUITE_P(
    Pixels, GetRGBATest,
    ::testing::Values(GetCase{"White565", k565, 0xFFFF, 255, 255, 255, 255},
                      GetCase{"Black565", k565, 0x0000, 0, 0, 0, 255},
                      // red 16 -> 128 + 4; green 32 -> 128 + 2; blue 1 -> 8 + 0.
                      GetCase{"Middle565", k565, 0x8401, 132, 130, 8, 255},
                      GetCase{"Red555Max", k1555, 0x7C00, 255, 0, 0, 0},
                      // A 1-bit alpha field widens to 128, not 255.
                      GetCase{"Alpha1555", k1555, 0x8000, 0, 0, 0, 128},
                      GetCase{"Fields4444", k4444, 0xF80F, 255, 136, 0, 255},
                      GetCase{"Argb8888", k8888, 0x80102030, 0x10, 0x20, 0x30, 0x80},
                      GetCase{"Rgb24IgnoresHighByte", kRgb24, 0xAB123456, 0x12, 0x34, 0x56, 255},
                      // 3-bit fields: 2 x 5 > 8, so only the shift counts: 7 -> 224, 4 -> 128.
                      GetCase{"ThreeBitFields", k333, 0x1FF, 224, 224, 224, 255},
                      GetCase{"ThreeBitMiddle", k333, 0x104, 128, 0, 128, 255},
                      // 2-bit fields: 3 -> 192, 1 -> 64, 2 -> 128.
                      GetCase{"TwoBitFields", k222, 0x3F, 192, 192, 192, 255},
                      GetCase{"TwoBitMiddle", k222, 0x19, 64, 128, 64, 255},
                      // Wide fields read their top 8 bits; the 2-bit alpha 3 -> 192.
                      GetCase{"Wide2101010White", k2101010, 0xFFFFFFFF, 255, 255, 255, 192},
                      GetCase{"Wide2101010Fields", k2101010,
                              0x40000000 | (0x200u << 20) | (0x3u << 10) | 0x3FC, 128, 0, 255, 64}),
    [](const ::testing::TestParamInfo<GetCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Components to pixel values.

struct MapCase {
  const char* name;
  FormatMasks format;
  int r, g, b, a;
  // Differs from rgba only where the format has an alpha field and a does not fill it.
  Uint32 rgb;   // ZAN_MapRGB
  Uint32 rgba;  // ZAN_MapRGBA with a
  friend void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }
};

class MapRGBTest : public ::testing::TestWithParam<MapCase> {};

// Both functions run on the same colour, which separates a fault in the colour fields from one in
// the alpha handling.
TEST_P(MapRGBTest, PacksEachField) {
  const MapCase& c = GetParam();
  FormatPtr f = MakeFormat(c.format);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ZAN_MapRGB(f.get(), c.r, c.g, c.b), c.rgb);
  EXPECT_EQ(ZAN_MapRGBA(f.get(), c.r, c.g, c.b, c.a), c.rgba);
}

// Packing shifts a component right by its loss and left by its shift. For Alpha1555 the loss is 7,
// so 127 becomes 0 and 128 becomes 1, the top bit. White in Wide2101010 is 0xFFCFF3FC rather than
// all ones, because 255 lands on the top 8 bits of each ten-bit field and the two bits below stay
// clear.
INSTANTIATE_TEST_SUITE_P(
    Pixels, MapRGBTest,
    ::testing::Values(MapCase{"White565", k565, 255, 255, 255, 255, 0xFFFF, 0xFFFF},
                      MapCase{"Black565", k565, 0, 0, 0, 0, 0x0000, 0x0000},
                      // 200 >> 3 = 25 at 11, 100 >> 2 = 25 at 5, 50 >> 3 = 6.
                      MapCase{"Middle565", k565, 200, 100, 50, 0, 0xCB26, 0xCB26},
                      // MapRGB sets every alpha bit; MapRGBA keeps only what a survives.
                      MapCase{"Argb8888", k8888, 1, 2, 3, 0x80, 0xFF010203, 0x80010203},
                      MapCase{"Alpha1555Low", k1555, 0, 0, 0, 127, 0x8000, 0x0000},
                      MapCase{"Alpha1555High", k1555, 255, 0, 0, 128, 0xFC00, 0xFC00},
                      MapCase{"NoAlphaMaskDropsAlpha", kRgb24, 0x12, 0x34, 0x56, 255, 0x123456, 0x123456},
                      // 7 at 6, 4 at 3, 5 at 0.
                      MapCase{"ThreeBitFields", k333, 255, 128, 160, 255, 0x1E5, 0x1E5},
                      MapCase{"Wide2101010", k2101010, 255, 255, 255, 255, 0xFFCFF3FC, 0xFFCFF3FC},
                      MapCase{"Wide2101010Alpha", k2101010, 0x80, 0, 1, 0x40, 0xE0000004, 0x60000004}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// Eight-bit fields have loss 0, so nothing may change on the way there and back. The three
// channels get different values, so that swapped channels are noticed.
TEST(MapRGBTest, RoundTripsEveryValueOfAnEightBitChannel) {
  FormatPtr f = MakeFormat(32);
  ASSERT_NE(f, nullptr);
  for (int v = 0; v < 256; ++v) {
    Uint8 r, g, b;
    ZAN_GetRGB(ZAN_MapRGB(f.get(), v, 255 - v, v / 2), f.get(), &r, &g, &b);
    ASSERT_EQ(r, v);
    ASSERT_EQ(g, 255 - v);
    ASSERT_EQ(b, v / 2);
  }
}

// ---------------------------------------------------------------------------
// Palettes.

class PaletteFormatTest : public ::testing::Test {
 protected:
  // Entries 4 to 14 keep the black that creation gave them, which leaves many equal candidates for
  // a dark colour.
  void SetUp() override {
    format_ = MakeFormat(4);
    ASSERT_NE(format_, nullptr);
    ZAN_Color* c = format_->palette->colors;
    c[0] = {0, 0, 0, 0};
    c[1] = {255, 0, 0, 0};
    c[2] = {0, 255, 0, 0};
    c[3] = {200, 200, 200, 0};
    c[15] = {10, 20, 30, 0};
  }
  FormatPtr format_;
};

TEST_F(PaletteFormatTest, MapPicksTheNearestColourAndIgnoresAlpha) {
  // The other 11 entries are black too; index 0 is the first of them.
  EXPECT_EQ(ZAN_MapRGB(format_.get(), 10, 20, 30), 15u);
  // Squared distance to pure red is 25 + 100 + 100 = 225, far below that of any other entry.
  EXPECT_EQ(ZAN_MapRGB(format_.get(), 250, 10, 10), 1u);
  // Twelve black entries tie at distance 3, and the lowest index has to win.
  EXPECT_EQ(ZAN_MapRGB(format_.get(), 1, 1, 1), 0u);
  // Grey 200 is at distance 100 + 100 + 0 = 200. The two calls differ only in alpha, which a
  // palette entry cannot store, so the index must stay the same.
  EXPECT_EQ(ZAN_MapRGBA(format_.get(), 190, 210, 200, 0), 3u);
  EXPECT_EQ(ZAN_MapRGBA(format_.get(), 190, 210, 200, 255), 3u);
}

TEST_F(PaletteFormatTest, GetReadsTheColourWithOpaqueAlpha) {
  // Alpha starts at 0 so that the expected 255 can only come from the call.
  Uint8 r, g, b, a = 0;
  ZAN_GetRGBA(15, format_.get(), &r, &g, &b, &a);
  EXPECT_EQ(r, 10);
  EXPECT_EQ(g, 20);
  EXPECT_EQ(b, 30);
  EXPECT_EQ(a, 255);
  ZAN_GetRGB(3, format_.get(), &r, &g, &b);
  EXPECT_EQ(r, 200);
  EXPECT_EQ(g, 200);
  EXPECT_EQ(b, 200);
}

// 16 is the first index past the end and 255 the largest a byte can hold. 0xFFFFFFFF would be -1
// as a signed int, so a signed bounds check alone would let it through.
TEST_F(PaletteFormatTest, PixelOutsideThePaletteReadsAsOpaqueBlack) {
  for (Uint32 pixel : {16u, 255u, 0xFFFFFFFFu}) {
    Uint8 r = 1, g = 1, b = 1, a = 0;
    ZAN_GetRGBA(pixel, format_.get(), &r, &g, &b, &a);
    EXPECT_EQ(r, 0) << pixel;
    EXPECT_EQ(g, 0) << pixel;
    EXPECT_EQ(b, 0) << pixel;
    EXPECT_EQ(a, 255) << pixel;
    r = g = b = 1;
    ZAN_GetRGB(pixel, format_.get(), &r, &g, &b);
    EXPECT_EQ(r | g | b, 0) << pixel;
  }
}

TEST(OneBitFormatTest, MapsBlackAndWhiteToTheirIndices) {
  FormatPtr f = MakeFormat(1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ZAN_MapRGB(f.get(), 255, 255, 255), 0u);
  EXPECT_EQ(ZAN_MapRGB(f.get(), 0, 0, 0), 1u);
  // Distance to black is 3 x 100² = 30000 and to white 3 x 155² = 72075, so index 1 wins. For 160
  // the figures are 76800 and 27075, which picks white at index 0.
  EXPECT_EQ(ZAN_MapRGB(f.get(), 100, 100, 100), 1u);
  EXPECT_EQ(ZAN_MapRGB(f.get(), 160, 160, 160), 0u);
}

struct NearestCase {
  const char* name;
  // In palette order, since the expected result is a position in this list.
  std::vector<ZAN_Color> colors;
  Uint8 r, g, b;
  int expected;
  friend void PrintTo(const NearestCase& c, std::ostream* os) { *os << c.name; }
};

class NearestPaletteIndexTest : public ::testing::TestWithParam<NearestCase> {};

TEST_P(NearestPaletteIndexTest, FindsTheFirstNearest) {
  const NearestCase& c = GetParam();
  // GetParam returns a const case while the palette takes a pointer to mutable colours, so the
  // test works on a copy that outlives the palette.
  std::vector<ZAN_Color> colors = c.colors;
  ZAN_Palette palette{static_cast<int>(colors.size()), colors.data()};
  EXPECT_EQ(NearestPaletteIndex(&palette, c.r, c.g, c.b), c.expected);
}

// DistancesBeyondSixteenBits relies on 130050 - 65536 = 64514, which is less than 65025. In
// PaletteColourDarkerThanTheQuery a difference of 246 would square to 60516 and lose to 230² =
// 52900, giving index 0. An empty palette also yields 0, so a result of 0 does not prove that an
// entry exists.
INSTANTIATE_TEST_SUITE_P(
    Palettes, NearestPaletteIndexTest,
    ::testing::Values(
        NearestCase{
            "ExactMatch", {{0, 0, 0, 0}, {9, 9, 9, 0}, {10, 10, 10, 0}, {11, 11, 11, 0}}, 10, 10, 10, 2},
        NearestCase{"FirstOfTwoExactMatches", {{1, 1, 1, 0}, {5, 6, 7, 0}, {5, 6, 7, 0}}, 5, 6, 7, 1},
        // (0,0,0) and (20,0,0) are both 100 away from (10,0,0).
        NearestCase{
            "EqualDistancesLowerIndexWins", {{255, 255, 255, 0}, {0, 0, 0, 0}, {20, 0, 0, 0}}, 10, 0, 0, 1},
        NearestCase{"LaterNearerColourWins", {{0, 0, 0, 0}, {100, 0, 0, 0}, {60, 0, 0, 0}}, 70, 0, 0, 2},
        // 130050 against 65025: cut to 16 bits, the first would look nearer.
        NearestCase{"DistancesBeyondSixteenBits", {{0, 0, 0, 0}, {255, 255, 255, 0}}, 255, 255, 0, 1},
        // Differences are signed: 10 - 20 must not become 246.
        NearestCase{"PaletteColourDarkerThanTheQuery", {{250, 0, 0, 0}, {10, 0, 0, 0}}, 20, 0, 0, 1},
        // Squares, not the largest difference (30 < 40) ...
        NearestCase{"SquaresNotLargestDifference", {{30, 30, 0, 0}, {40, 0, 0, 0}}, 0, 0, 0, 1},
        // ... and not the sum of differences (50 < 60): 1800 < 2500.
        NearestCase{"SquaresNotSumOfDifferences", {{50, 0, 0, 0}, {30, 30, 0, 0}}, 0, 0, 0, 1},
        NearestCase{"EmptyPalette", {}, 1, 2, 3, 0}),
    [](const ::testing::TestParamInfo<NearestCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The 3-3-2 cube.

TEST(FillDitherPaletteTest, FillsTheCube) {
  // The odd starting colour makes an entry that the fill skipped stand out.
  std::vector<ZAN_Color> colors(256, ZAN_Color{1, 2, 3, 4});
  FillDitherPalette(colors.data(), 8);
  struct Entry {
    // The index packs red in its top three bits, green in the next three and blue in the low two.
    // 0x71 is 011 100 01: red level 3 is 109, green level 4 is 146 and blue level 1 is 85.
    int index, r, g, b;
  };
  // Red and green levels 0..7 are 0, 36, 73, 109, 146, 182, 219, 255; blue 0, 85, 170, 255.
  for (const Entry& e : {Entry{0, 0, 0, 0}, Entry{255, 255, 255, 255}, Entry{0xE0, 255, 0, 0},
                         Entry{0x1C, 0, 255, 0}, Entry{0x03, 0, 0, 255}, Entry{0x71, 109, 146, 85},
                         Entry{0x3B, 36, 219, 255}, Entry{0x49, 73, 73, 85}, Entry{0xB6, 182, 182, 170}}) {
    EXPECT_EQ(colors[e.index].r, e.r) << "index " << e.index;
    EXPECT_EQ(colors[e.index].g, e.g) << "index " << e.index;
    EXPECT_EQ(colors[e.index].b, e.b) << "index " << e.index;
  }
  // Every index is its own colour, so a search of the cube finds its way back.
  ZAN_Palette palette{256, colors.data()};
  // Ties go to the lower index, so two equal entries would make the later one find the earlier and
  // fail here.
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(NearestPaletteIndex(&palette, colors[i].r, colors[i].g, colors[i].b), i);
  }
}

TEST(FillDitherPaletteTest, LeavesOtherDepthsAlone) {
  // The indexed depths 1 and 4 are in the list as well: having a palette is not enough, only 8
  // bits gets the cube.
  for (int bpp : {1, 4, 15, 16, 24, 32}) {
    std::vector<ZAN_Color> colors(256, ZAN_Color{1, 2, 3, 4});
    FillDitherPalette(colors.data(), bpp);
    EXPECT_TRUE(
        std::all_of(colors.begin(), colors.end(),
                    [](const ZAN_Color& c) { return c.r == 1 && c.g == 2 && c.b == 3 && c.unused == 4; }))
        << bpp << " bits";
  }
}

// ---------------------------------------------------------------------------
// Pitches.

struct PitchCase {
  const char* name;
  int width;
  int bpp;
  Sint64 full;   // PitchFor
  // Zero here does not have to mean an empty row: a width of 16384 at 32 bits also gives 0. Only
  // the full value tells the two apart.
  Uint16 pitch;  // ComputePitch, cut to 16 bits
  friend void PrintTo(const PitchCase& c, std::ostream* os) { *os << c.name; }
};

class PitchTest : public ::testing::TestWithParam<PitchCase> {};

// The surface is a zeroed local with just the format and width filled in, which is what
// ComputePitch needs. It borrows the format, and f still frees it.
TEST_P(PitchTest, RoundsRowsUpToFourBytes) {
  const PitchCase& c = GetParam();
  EXPECT_EQ(PitchFor(c.width, c.bpp), c.full);
  FormatPtr f = MakeFormat(c.bpp);
  ASSERT_NE(f, nullptr);
  ZAN_Surface surface{};
  surface.format = f.get();
  surface.width = c.width;
  EXPECT_EQ(ComputePitch(&surface), c.pitch);
}

// Rows are first rounded up to whole bytes, then to a multiple of four: 33 one-bit pixels take 5
// bytes and so 8. The widest 32-bit row is 0x1FFFFFFFC bytes, which needs more than 32 bits and
// leaves 0xFFFC after the cut.
INSTANTIATE_TEST_SUITE_P(
    Pitches, PitchTest,
    ::testing::Values(
        PitchCase{"Width10OneBit", 10, 1, 4, 4}, PitchCase{"Width10FourBits", 10, 4, 8, 8},
        PitchCase{"Width10EightBits", 10, 8, 12, 12}, PitchCase{"Width10FifteenBits", 10, 15, 20, 20},
        PitchCase{"Width10TwentyFourBits", 10, 24, 32, 32}, PitchCase{"Width10ThirtyTwoBits", 10, 32, 40, 40},
        PitchCase{"Width32OneBit", 32, 1, 4, 4}, PitchCase{"Width33OneBit", 33, 1, 8, 8},
        PitchCase{"Width3FourBits", 3, 4, 4, 4}, PitchCase{"Width9FourBits", 9, 4, 8, 8},
        PitchCase{"ZeroWidth", 0, 32, 0, 0}, PitchCase{"LargestThatFits", 16383, 32, 65532, 65532},
        PitchCase{"OneBeyondSixteenBits", 16384, 32, 65536, 0},
        PitchCase{"WidestOneBit", INT_MAX, 1, 268435456, 0},
        PitchCase{"WidestThirtyTwoBits", INT_MAX, 32, 8589934588LL, 0xFFFC}),
    [](const ::testing::TestParamInfo<PitchCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Format versions.

class FormatVersionTest : public ::testing::Test {
 protected:
  // The counter outlives a test, so a value left near the limit would carry over into whatever
  // runs next in the process.
  void TearDown() override { SetFormatVersionForTesting(0); }
};

TEST_F(FormatVersionTest, CountsUpFromZero) {
  SetFormatVersionForTesting(0);
  EXPECT_EQ(NextFormatVersion(), 1u);
  EXPECT_EQ(NextFormatVersion(), 2u);
  EXPECT_EQ(NextFormatVersion(), 3u);
}

// After INT32_MAX comes 1, so a version is never 0 and stays positive when read as a signed
// number.
TEST_F(FormatVersionTest, WrapsToOneInsteadOfTurningNegative) {
  SetFormatVersionForTesting(INT32_MAX - 1);
  EXPECT_EQ(NextFormatVersion(), static_cast<Uint32>(INT32_MAX));
  EXPECT_EQ(NextFormatVersion(), 1u);
  EXPECT_EQ(NextFormatVersion(), 2u);
}

TEST_F(FormatVersionTest, ThreadsNeverShareAVersionAcrossTheWrap) {
  constexpr int kThreads = 4;
  constexpr int kEach = 20000;
  // Starts 40000 short of the limit, so that half of the 80000 versions are handed out before the
  // wrap and the threads compete across it.
  SetFormatVersionForTesting(INT32_MAX - kThreads * kEach / 2);
  std::vector<std::vector<Uint32>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread appends only to its own vector, and the outer one was sized beforehand and does
    // not grow, so the counter is the only thing they contend for. t is captured by value because
    // the loop goes on changing it.
    threads.emplace_back([&seen, t] {
      seen[t].reserve(kEach);
      for (int i = 0; i < kEach; ++i) seen[t].push_back(NextFormatVersion());
    });
  }
  // Joining comes before the results are read and before TearDown resets the counter.
  for (std::thread& thread : threads) thread.join();
  std::vector<Uint32> all;
  for (const std::vector<Uint32>& part : seen) all.insert(all.end(), part.begin(), part.end());
  // Sorting puts equal versions next to each other, which is what adjacent_find looks for.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a version was handed out twice";
  EXPECT_GE(all.front(), 1u);
  EXPECT_LE(all.back(), static_cast<Uint32>(INT32_MAX));
  // Half before the wrap, half after it: 1 .. kThreads * kEach / 2.
  EXPECT_EQ(all[kThreads * kEach / 2 - 1], static_cast<Uint32>(kThreads * kEach / 2));
}

// A surface holding a blit plan that looks valid for some destination, so the
// tests can see whether a format change throws the plan away.
class FormatChangeTest : public FormatVersionTest {
 protected:
  // The format is a raw pointer because ReplacePixelFormat swaps it inside the surface; a smart
  // pointer here would keep the old address. The destination is set and both versions are 5, so
  // each field that ExpectPlanInvalid checks starts with a different value.
  void SetUp() override {
    surface_.format = CreatePixelFormat(8, 0, 0, 0, 0);
    ASSERT_NE(surface_.format, nullptr);
    surface_.map = AllocBlitMap();
    ASSERT_NE(surface_.map, nullptr);
    surface_.map->dst = &other_;
    surface_.map->format_version = 5;
    // The tests do not free this table themselves; it belongs to the plan from here on.
    surface_.map->table = static_cast<Uint8*>(std::malloc(256));
    surface_.format_version = 5;
  }
  // Frees whatever the surface holds by then, which may be a replaced format or a null plan. The
  // base version has to be called by hand, or the counter would not be reset.
  void TearDown() override {
    FreeBlitMap(surface_.map);
    FreePixelFormat(surface_.format);
    FormatVersionTest::TearDown();
  }
  void ExpectPlanInvalid() const {
    EXPECT_EQ(surface_.map->dst, nullptr);
    // The counter hands out 1 to INT32_MAX, so this value can match no surface's version.
    EXPECT_EQ(surface_.map->format_version, 0xFFFFFFFFu);
    EXPECT_EQ(surface_.map->table, nullptr);
  }
  ZAN_Surface surface_{};
  // Only its address matters, as a destination that is not null.
  ZAN_Surface other_{};
};

TEST_F(FormatChangeTest, MarkGivesANewVersionAndDropsThePlan) {
  SetFormatVersionForTesting(41);
  MarkFormatChanged(&surface_);
  EXPECT_EQ(surface_.format_version, 42u);
  ExpectPlanInvalid();
}

// The wrap has to hold on this path too, with the counter already at its limit.
TEST_F(FormatChangeTest, MarkAtTheLimitWrapsToOne) {
  SetFormatVersionForTesting(INT32_MAX);
  MarkFormatChanged(&surface_);
  EXPECT_EQ(surface_.format_version, 1u);
}

TEST_F(FormatChangeTest, MarkWithoutAPlanOnlyCounts) {
  FreeBlitMap(surface_.map);
  // Cleared so that TearDown does not free the same plan a second time.
  surface_.map = nullptr;
  SetFormatVersionForTesting(9);
  MarkFormatChanged(&surface_);
  EXPECT_EQ(surface_.format_version, 10u);
}

TEST_F(FormatChangeTest, ReplaceFreesTheOldFormatAndMarksTheChange) {
  SetFormatVersionForTesting(100);
  // The old format is gone after this call, so pointers to it or to its palette must not be used;
  // the returned one is the surface's own. Zero masks at 16 bits give the invented 5-6-5 layout.
  ZAN_PixelFormat* replaced = ReplacePixelFormat(&surface_, 16, 0, 0, 0, 0);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(surface_.format, replaced);
  EXPECT_EQ(replaced->palette, nullptr);
  EXPECT_EQ(replaced->bits_per_pixel, 16);
  EXPECT_EQ(replaced->r_mask, 0xF800u);
  EXPECT_EQ(replaced->g_mask, 0x07E0u);
  EXPECT_EQ(replaced->b_mask, 0x001Fu);
  EXPECT_EQ(surface_.format_version, 101u);
  ExpectPlanInvalid();
}

// A surface with no format yet has nothing to invalidate. It keeps version 5 and its plan, and the
// counter is not used up either: it was set to 100, and the next version is still 101.
TEST_F(FormatChangeTest, ReplaceOnASurfaceWithoutAFormatMarksNothing) {
  FreePixelFormat(surface_.format);
  surface_.format = nullptr;
  SetFormatVersionForTesting(100);
  ZAN_PixelFormat* made = ReplacePixelFormat(&surface_, 4, 0, 0, 0, 0);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(surface_.format, made);
  ASSERT_NE(made->palette, nullptr);
  EXPECT_EQ(made->palette->ncolors, 16);
  EXPECT_EQ(surface_.format_version, 5u);
  EXPECT_EQ(surface_.map->dst, &other_);
  EXPECT_EQ(NextFormatVersion(), 101u);
}

}  // namespace
