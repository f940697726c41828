/*
 * Builds bitmap files byte by byte, loads them through ZAN_LoadBMP_RW, and saves surfaces through
 * ZAN_SaveBMP_RW into memory blocks whose bytes are then inspected. A File description goes
 * through Build to become bytes, a counted memory stream feeds those to the loader, and the
 * surface or the error message is compared with what the case expects. The tables of decode, mask,
 * bad-file and pitch cases drive parameterized tests on top of one fixture, which also checks that
 * the number of live surfaces is back where it began. The stream hooks share namespace-level state
 * (the close counter, the saved seek and read functions, the heap marks), so that state has to be
 * set before each load or save that uses it.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/init.h"
#include "tests/support/surfaces.h"
#include "zan/error.h"
#include "zan/rwops.h"
#include "zan/video.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator stands in for the C library's, whose counts
// then stay at zero.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using Bytes = std::vector<Uint8>;
using zan_test::Error;
using zan_test::Row;

// Appends the low byte first and drops everything above bit 15. Put32 depends on that truncation:
// for 0x00FF0000 it appends 00 00 and then FF 00.
void Put16(Bytes& b, Uint32 v) {
  b.push_back(static_cast<Uint8>(v));
  b.push_back(static_cast<Uint8>(v >> 8));
}
void Put32(Bytes& b, Uint32 v) {
  Put16(b, v);
  Put16(b, v >> 16);
}
// Each byte is widened to Uint32 before its shift, because a byte of 0x80 or more shifted by 24 as
// a plain int would run into the sign bit.
Uint32 Get32(const Uint8* p) {
  return static_cast<Uint32>(p[0]) | (static_cast<Uint32>(p[1]) << 8) | (static_cast<Uint32>(p[2]) << 16) |
         (static_cast<Uint32>(p[3]) << 24);
}
// No widening is needed here, since two bytes give at most 0xFFFF, which fits an int.
Uint16 Get16(const Uint8* p) { return static_cast<Uint16>(p[0] | (p[1] << 8)); }

// The fields of a file to build; everything after the headers goes in as the
// raw bytes given, so a test states exactly what the file holds.
struct File {
  // The size written into the header, which need not match what follows: apart from 12, Build
  // writes at least 40 bytes of header even when this says 0, 13 or 39.
  Uint32 header_size = 40;
  Sint32 width = 1;
  Sint32 height = 1;
  Uint16 bits = 8;
  Uint32 compression = 0;
  // Zero stands for the default of the depth, which is 2 entries at 1 bit and 16 at 4 bits.
  Uint32 colours_used = 0;
  Bytes masks;                   // 12 bytes: after a 40-byte header, at its byte 40 in longer ones
  Bytes palette;                 // raw entries
  std::optional<Uint32> offset;  // default: the pixel data follows directly
  Bytes pixels;                  // raw rows, padding included
  char magic[2] = {'B', 'M'};
};

// The information header is built first because the default pixel offset depends on its length. An
// 8-bit file with a 40-byte header and two palette entries gets 14 + 40 + 8 = 62.
Bytes Build(const File& f) {
  Bytes info;
  // The 12-byte header holds width and height in 16 bits and has no compression or colour count,
  // so those members of the File have no effect here.
  if (f.header_size == 12) {
    Put32(info, 12);
    Put16(info, static_cast<Uint32>(f.width));
    Put16(info, static_cast<Uint32>(f.height));
    Put16(info, 1);
    Put16(info, f.bits);
  } else {
    Put32(info, f.header_size);
    Put32(info, static_cast<Uint32>(f.width));
    Put32(info, static_cast<Uint32>(f.height));
    Put16(info, 1);
    Put16(info, f.bits);
    Put32(info, f.compression);
    // Image size and the two resolutions are written as zero, so the files that load show that the
    // loader manages without them.
    Put32(info, 0);
    Put32(info, 0);
    Put32(info, 0);
    Put32(info, f.colours_used);
    Put32(info, 0);
    // Longer headers hold the masks among their own fields.
    if (f.header_size > 40) info.insert(info.end(), f.masks.begin(), f.masks.end());
    while (info.size() < f.header_size && info.size() < 4096) info.push_back(0xA5);
  }
  // A longer header already received its masks at byte 40 above. Leaving them here as well would
  // write them twice and push the palette 12 bytes too far.
  const Bytes masks = f.header_size > 40 ? Bytes{} : f.masks;
  const Uint32 natural = static_cast<Uint32>(14 + info.size() + masks.size() + f.palette.size());
  // An explicit offset is written as given, but the filler below stops after 4096 bytes. With
  // natural at 62 and an offset of 5000, the file is 4158 bytes plus its pixels, so the offset
  // points past the end.
  const Uint32 offset = f.offset.value_or(natural);
  Bytes out{static_cast<Uint8>(f.magic[0]), static_cast<Uint8>(f.magic[1])};
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, offset);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), masks.begin(), masks.end());
  out.insert(out.end(), f.palette.begin(), f.palette.end());
  // Filler between the palette and a later pixel offset.
  while (out.size() < offset && out.size() < natural + 4096) out.push_back(0x5A);
  out.insert(out.end(), f.pixels.begin(), f.pixels.end());
  const Uint32 size = static_cast<Uint32>(out.size());
  // The size field at bytes 2 to 5 can be filled in only once everything else is in place. The
  // copy uses the host's byte order, which matches the file on a little-endian machine.
  std::memcpy(&out[2], &size, 4);
  return out;
}

// Red, green, blue is the order in which a file stores its masks, four bytes each.
Bytes Masks(Uint32 r, Uint32 g, Uint32 b) {
  Bytes m;
  Put32(m, r);
  Put32(m, g);
  Put32(m, b);
  return m;
}

// A stream over a memory block whose close slot is counted.
int closes = 0;
// Takes the place of the stream's own close function, so it has to free the ZAN_RW itself. Tests
// that keep a stream open call ZAN_FreeRW directly, which leaves the counter alone.
Sint32 CountedClose(ZAN_RW* rw) {
  ++closes;
  ZAN_FreeRW(rw);
  return 0;
}
ZAN_RW* CountedStream(const Bytes& data) {
  ZAN_RW* rw = ZAN_RWFromConstMem(data.data(), static_cast<Sint32>(data.size()));
  rw->close = CountedClose;
  return rw;
}

// Every test gives back each surface that it makes.
class BmpTest : public ::testing::Test {
 protected:
  // The error is cleared so that a message seen later comes from the test's own calls. The surface
  // count is taken as a baseline rather than assumed to be zero.
  void SetUp() override {
    allocated_at_start_ = surfaces_allocated;
    closes = 0;
    ZAN_ClearError();
  }
  void TearDown() override { EXPECT_EQ(surfaces_allocated, allocated_at_start_); }

  // Loads with the close flag set and checks the stream was closed once.
  ZAN_Surface* Load(const Bytes& data) {
    // Reset on each call, so a test may load several files and still see exactly one close for
    // each.
    closes = 0;
    ZAN_Surface* s = ZAN_LoadBMP_RW(CountedStream(data), 1);
    EXPECT_EQ(closes, 1);
    return s;
  }

  Sint32 allocated_at_start_ = 0;
};

// Rows of the surface from the top, width * bytes-per-pixel bytes each.
std::vector<Bytes> Rows(ZAN_Surface* s) {
  std::vector<Bytes> rows;
  // Bytes between the end of a row and the pitch are left out, so surfaces with different pitches
  // compare equal when their pixels do.
  const int n = s->width * s->format->bytes_per_pixel;
  for (int y = 0; y < s->height; ++y) rows.emplace_back(Row(s, y), Row(s, y) + n);
  return rows;
}

struct DecodeCase {
  const char* name;
  File file;
  int depth;                       // of the surface
  std::vector<Bytes> rows;         // expected, top row first
  std::vector<ZAN_Color> colours;  // expected palette; empty: no palette
  // Makes a failing case print its name instead of a dump of its bytes.
  friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
};

Bytes Grey2() { return {0x10, 0x20, 0x30, 0x00, 0xF0, 0xE0, 0xD0, 0x00}; }  // blue, green, red, spare
// The colours of Grey2 as a surface holds them: the file's 0x10, 0x20, 0x30 is blue, green, red,
// so r is 0x30 and b is 0x10.
const std::vector<ZAN_Color> kGrey2 = {{0x30, 0x20, 0x10, 0}, {0xD0, 0xE0, 0xF0, 0}};

// Entry i is blue i, green 16 * i, red 255 - i, so swapped channels or a shifted entry show up.
// Entry 10 is 0A A0 F5 07. The spare byte 7 shows that the fourth byte reaches the palette's
// unused member.
Bytes Palette16() {
  Bytes p;
  for (int i = 0; i < 16; ++i) {
    p.insert(p.end(), {static_cast<Uint8>(i), static_cast<Uint8>(16 * i), static_cast<Uint8>(255 - i), 7});
  }
  return p;
}
// Has to stay in step with Palette16: the same values with red first, entry 10 being r 0xF5, g
// 0xA0, b 0x0A.
std::vector<ZAN_Color> Colours16() {
  std::vector<ZAN_Color> c;
  for (int i = 0; i < 16; ++i) {
    c.push_back({static_cast<Uint8>(255 - i), static_cast<Uint8>(16 * i), static_cast<Uint8>(i), 7});
  }
  return c;
}

// States its two colours explicitly; the test of the default count sets colours_used back to 0.
File OneBit(Sint32 width, Sint32 height, Bytes pixels) {
  File f;
  f.width = width;
  f.height = height;
  f.bits = 1;
  f.colours_used = 2;
  f.palette = Grey2();
  f.pixels = std::move(pixels);
  return f;
}

// Adds no palette and leaves the colour count at 0, so a case of 8 bits or fewer has to supply its
// own palette if it is meant to load.
File Direct(Uint16 bits, Sint32 width, Sint32 height, Bytes pixels) {
  File f;
  f.width = width;
  f.height = height;
  f.bits = bits;
  f.pixels = std::move(pixels);
  return f;
}

// File rows are listed bottom first and expected rows top first. In the first case the row A5 80
// is bits 10100101 1, giving 1 0 1 0 0 1 0 1 1 as the last expected row. Padding is mostly 0xEE,
// so reading it as pixels would show.
std::vector<DecodeCase> DecodeCases() {
  std::vector<DecodeCase> cases;
  // Bottom row first in the file; 2 bytes of bits and 2 of padding per row.
  cases.push_back({"OneBitWidth9",
                   OneBit(9, 2, {0xA5, 0x80, 0xEE, 0xEE, 0x01, 0x00, 0xEE, 0xEE}),
                   8,
                   {{0, 0, 0, 0, 0, 0, 0, 1, 0}, {1, 0, 1, 0, 0, 1, 0, 1, 1}},
                   kGrey2});
  // Only the top bit of each row counts. 0x7F has it clear and all the others set, so taking the
  // wrong end of the byte would give 1 instead of 0 for the bottom row.
  cases.push_back(
      {"OneBitWidth1", OneBit(1, 2, {0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0, 0, 0}), 8, {{1}, {0}}, kGrey2});
  // 33 pixels need five bytes of bits, padded to eight. The last pixel is the top bit of 0x80, the
  // first bit past a whole 32-bit word.
  cases.push_back(
      {"OneBitWidth33",
       OneBit(33, 1, {0xFF, 0x00, 0xF0, 0x0F, 0x80, 0xEE, 0xEE, 0xEE}),
       8,
       {{1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
       kGrey2});
  {
    // The default colour count of a 1-bit file is 2, so the pixel data may
    // follow two palette entries directly.
    File f = OneBit(3, 1, {0x40, 0, 0, 0});
    f.colours_used = 0;
    cases.push_back({"OneBitDefaultCountReadsTwoEntries", f, 8, {{0, 1, 0}}, kGrey2});
  }
  {
    // The high half of a byte is the left pixel: 12 30 gives 1, 2, 3 and the low half of 0x30 is
    // unused. In the other row that unused half is F, which must not appear as a pixel.
    File f = Direct(4, 3, 2, {0x12, 0x30, 0xEE, 0xEE, 0xAB, 0xCF, 0xEE, 0xEE});
    f.colours_used = 16;
    f.palette = Palette16();
    cases.push_back({"FourBitWidth3", f, 8, {{0xA, 0xB, 0xC}, {0x1, 0x2, 0x3}}, Colours16()});
  }
  {
    File f = Direct(4, 9, 1, {0x01, 0x23, 0x45, 0x67, 0x8F, 0xEE, 0xEE, 0xEE});
    // The colour count stays 0, so the 16 entries have to come from the default for 4 bits.
    f.palette = Palette16();
    cases.push_back({"FourBitWidth9DefaultCount", f, 8, {{0, 1, 2, 3, 4, 5, 6, 7, 8}}, Colours16()});
  }
  {
    // Indices 7, 8 and 9 lie beyond the two palette entries and are still expected unchanged, as
    // pixel values are not checked against the palette.
    File f = Direct(8, 3, 2, {7, 8, 9, 0xEE, 1, 2, 3, 0xEE});
    f.colours_used = 2;
    f.palette = Grey2();
    cases.push_back({"EightBitWidth3", f, 8, {{1, 2, 3}, {7, 8, 9}}, kGrey2});
  }
  {
    Bytes px;
    Bytes row;
    for (int x = 0; x < 33; ++x) row.push_back(static_cast<Uint8>(x % 2));
    px = row;
    // 33 bytes are padded to the next multiple of four, 36.
    px.insert(px.end(), 3, 0xEE);
    File f = Direct(8, 33, 1, px);
    f.colours_used = 2;
    f.palette = Grey2();
    cases.push_back({"EightBitWidth33", f, 8, {row}, kGrey2});
  }
  {
    // 3-byte entries: blue, green, red.
    File f = Direct(8, 1, 1, {1, 0, 0, 0});
    f.header_size = 12;
    f.palette = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    // The short header has no colour count, so an 8-bit file carries all 256 entries, 768 bytes
    // here. The rest are black, and the expected palette is extended to match.
    f.palette.resize(256 * 3, 0);
    std::vector<ZAN_Color> colours = {{0x30, 0x20, 0x10, 0}, {0x60, 0x50, 0x40, 0}};
    colours.resize(256, ZAN_Color{0, 0, 0, 0});
    cases.push_back({"CoreHeaderPaletteOfThreeByteEntries", f, 8, {{1}}, colours});
  }
  {
    // A longer information header: the palette starts after all of it.
    File f = Direct(8, 2, 1, {1, 0, 0, 0});
    // Build fills header bytes 40 to 107 with 0xA5, so a palette read straight after the first 40
    // bytes would have the wrong colours. The right place is byte 14 + 108 = 122.
    f.header_size = 108;
    f.colours_used = 2;
    f.palette = Grey2();
    cases.push_back({"LongHeaderPaletteAfterWholeHeader", f, 8, {{1, 0}}, kGrey2});
  }
  {
    // Rows stored top row first.
    File f = Direct(8, 1, -3, {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    f.colours_used = 2;
    f.palette = Grey2();
    cases.push_back({"NegativeHeightIsTopDown", f, 8, {{1}, {2}, {3}}, kGrey2});
  }
  cases.push_back({"TwentyFourBitWidth3",
                   Direct(24, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE}),
                   24,
                   {{1, 2, 3, 4, 5, 6, 7, 8, 9}},
                   {}});
  cases.push_back({"TwentyFourBitWidth1",
                   Direct(24, 1, 2, {1, 2, 3, 0xEE, 4, 5, 6, 0xEE}),
                   24,
                   {{4, 5, 6}, {1, 2, 3}},
                   {}});
  {
    // Nine pixels of four bytes fill 36 bytes without padding, and the fourth byte of each pixel
    // is expected to come through as well.
    Bytes px;
    for (int i = 0; i < 9 * 4; ++i) px.push_back(static_cast<Uint8>(i));
    cases.push_back({"ThirtyTwoBitWidth9", Direct(32, 9, 1, px), 32, {px}, {}});
  }
  // The pixels are 0x001F, 0x03E0 and 0x7C00, one full channel each in 5-5-5, stored low byte
  // first. Six bytes of row are padded to eight.
  cases.push_back({"SixteenBitWidth3",
                   Direct(16, 3, 1, {0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0xEE, 0xEE}),
                   16,
                   {{0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C}},
                   {}});
  // The surface keeps a depth of 15 although each pixel takes two bytes.
  cases.push_back({"FifteenBit", Direct(15, 1, 1, {0x34, 0x12, 0xEE, 0xEE}), 15, {{0x34, 0x12}}, {}});
  return cases;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from BmpTest.
class BmpDecodeTest : public BmpTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(BmpDecodeTest, GivesThePixelsAndPalette) {
  const DecodeCase& c = GetParam();
  ZAN_Surface* s = Load(Build(c.file));
  ASSERT_NE(s, nullptr) << Error();
  EXPECT_EQ(s->format->bits_per_pixel, c.depth);
  EXPECT_EQ(Rows(s), c.rows);
  // An empty list means that the surface must have no palette at all, not that its contents go
  // unchecked.
  if (c.colours.empty()) {
    EXPECT_EQ(s->format->palette, nullptr);
  } else {
    ASSERT_NE(s->format->palette, nullptr);
    ASSERT_EQ(s->format->palette->ncolors, static_cast<int>(c.colours.size()));
    for (std::size_t i = 0; i < c.colours.size(); ++i) {
      const ZAN_Color& got = s->format->palette->colors[i];
      const ZAN_Color& want = c.colours[i];
      EXPECT_EQ(got.r, want.r) << i;
      EXPECT_EQ(got.g, want.g) << i;
      EXPECT_EQ(got.b, want.b) << i;
      EXPECT_EQ(got.unused, want.unused) << i;
    }
  }
  ZAN_FreeSurface(s);
}

// The case name becomes part of the test name, so it has to be unique within the table and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, BmpDecodeTest, ::testing::ValuesIn(DecodeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct MaskCase {
  // A string rather than a literal, since the header and gap cases put their names together at run
  // time.
  std::string name;
  File file;
  // The masks the surface's format must report, which differ from those in the file when the
  // latter are to be rejected.
  Uint32 r, g, b;
  Uint8 want_r, want_g, want_b;  // of the first pixel
  friend void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<MaskCase> MaskCases() {
  std::vector<MaskCase> cases;
  // Channels widen with their top bits repeated, so a full field reads 255.
  // 0x7C00 is full red in 5-5-5; read as 5-6-5 it would be red 0x7B, green 0x82.
  cases.push_back({"SixteenBitDirectlyAfterHeaderIsFiveFiveFive", Direct(16, 1, 1, {0x00, 0x7C, 0, 0}),
                   0x7C00, 0x03E0, 0x001F, 0xFF, 0x00, 0x00});
  {
    File f = Direct(16, 1, 1, {0x00, 0xF8, 0, 0});
    // The masks move the pixels from byte 54 to byte 66. With compression 0, that gap is the only
    // sign that masks may be present.
    f.masks = Masks(0xF800, 0x07E0, 0x001F);
    // Read as 5-5-5 the same pixel would be red 0xF7.
    cases.push_back({"SixteenBitLaterOffsetReadsMasks", f, 0xF800, 0x07E0, 0x001F, 0xFF, 0x00, 0x00});
  }
  {
    File f = Direct(16, 1, 1, {0xE0, 0x07, 0, 0});
    f.compression = 3;
    f.masks = Masks(0xF800, 0x07E0, 0x001F);
    // Read as 5-5-5 the same pixel would be red 0x08.
    cases.push_back({"SixteenBitBitFieldsReadsMasks", f, 0xF800, 0x07E0, 0x001F, 0x00, 0xFF, 0x00});
  }
  {
    // Low byte first this pixel is 0xFF000000, which is full red only if the masks of the file are
    // used; the usual 32-bit layout has red in bits 16 to 23.
    File f = Direct(32, 1, 1, {0x00, 0x00, 0x00, 0xFF});
    f.compression = 3;
    f.masks = Masks(0xFF000000, 0x00FF0000, 0x0000FF00);
    cases.push_back({"ThirtyTwoBitBitFields", f, 0xFF000000, 0x00FF0000, 0x0000FF00, 0xFF, 0x00, 0x00});
  }
  // A 24-bit pixel is stored blue, green, red, so the third byte, 0x33, is the red value.
  cases.push_back({"TwentyFourBitDefault", Direct(24, 1, 1, {0x11, 0x22, 0x33, 0}), 0xFF0000, 0x00FF00,
                   0x0000FF, 0x33, 0x22, 0x11});
  {
    // Masks are never read at 24 bits, so the format's own defaults apply.
    File f = Direct(24, 1, 1, {0x11, 0x22, 0x33, 0});
    // Just four bytes follow the header, so an attempt to read 12 bytes of masks would fail and
    // the case would not load.
    f.compression = 3;
    cases.push_back(
        {"TwentyFourBitBitFieldsKeepsFormatDefaults", f, 0xFF0000, 0x00FF00, 0x0000FF, 0x33, 0x22, 0x11});
  }

  // Uncompressed files with a gap before the pixels, in each header form: the
  // words where masks would be are kept only when they make sense as masks,
  // and otherwise the layout of uncompressed data applies, whatever the
  // surface's own defaults are (5-6-5 at 16 bits would give red 0x7B, green
  // 0x82 for the pixel 0x7C00).
  struct Gap {
    const char* name;
    Uint16 bits;
    Bytes masks;
    Bytes pixel;
    // Masks expected on the surface. Under them each pixel in the table is full red, which is why
    // the loop below can expect FF, 00, 00 throughout.
    Uint32 r, g, b;
  };
  const Bytes red555 = {0x00, 0x7C, 0, 0};
  const Bytes red888 = {0x00, 0x00, 0xFF, 0x00};
  // The first eight entries must be rejected. The reasons can be read from the bits: 0xFC00 and
  // 0x07E0 share bit 10, 0x0015 is 10101 with holes in it, and 0x7C0000 reaches above bit 15 of a
  // 16-bit pixel. The last two are proper masks and must win over the default layout.
  const Gap gaps[] = {
      {"SixteenBitZeros", 16, Masks(0, 0, 0), red555, 0x7C00, 0x03E0, 0x001F},
      {"SixteenBitOneZero", 16, Masks(0x7C00, 0x03E0, 0), red555, 0x7C00, 0x03E0, 0x001F},
      {"SixteenBitOverlapping", 16, Masks(0xFC00, 0x07E0, 0x001F), red555, 0x7C00, 0x03E0, 0x001F},
      {"SixteenBitNotContiguous", 16, Masks(0x7C00, 0x03E0, 0x0015), red555, 0x7C00, 0x03E0, 0x001F},
      {"SixteenBitBeyondTheDepth", 16, Masks(0x7C0000, 0x3E00, 0x1F), red555, 0x7C00, 0x03E0, 0x001F},
      {"FifteenBitZeros", 15, Masks(0, 0, 0), red555, 0x7C00, 0x03E0, 0x001F},
      {"ThirtyTwoBitZeros", 32, Masks(0, 0, 0), red888, 0xFF0000, 0x00FF00, 0x0000FF},
      {"ThirtyTwoBitOverlapping", 32, Masks(0xFFFF0000, 0x00FFFF00, 0xFF), red888, 0xFF0000, 0x00FF00,
       0x0000FF},
      // Old writers put real masks there; those stay.
      {"SixteenBitFiveSixFiveKept",
       16,
       Masks(0xF800, 0x07E0, 0x001F),
       {0x00, 0xF8, 0, 0},
       0xF800,
       0x07E0,
       0x001F},
      {"ThirtyTwoBitSwappedKept", 32, Masks(0xFF, 0xFF00, 0xFF0000), {0xFF, 0, 0, 0}, 0xFF, 0xFF00, 0xFF0000},
  };
  // At 40 bytes the masks follow the header; at 108 and 124 they lie inside it, from byte 40. Each
  // gap is tried in all three forms, 30 cases in total.
  for (Uint32 header : {40u, 108u, 124u}) {
    for (const Gap& gap : gaps) {
      File f = Direct(gap.bits, 1, 1, gap.pixel);
      f.header_size = header;
      f.masks = gap.masks;
      // Eight bytes of filler past the masks: a 108- or 124-byte header holds
      // them among its fields, and the pixels must not follow it directly.
      f.offset = 14 + header + (header == 40 ? 12 : 0) + 8;
      // Gives names such as Header108GapSixteenBitZeros, with the header size keeping the three
      // runs of a gap apart.
      cases.push_back(
          {"Header" + std::to_string(header) + "Gap" + gap.name, f, gap.r, gap.g, gap.b, 0xFF, 0x00, 0x00});
    }
  }
  return cases;
}

class BmpMaskTest : public BmpTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(BmpMaskTest, ChoosesTheMasks) {
  const MaskCase& c = GetParam();
  ZAN_Surface* s = Load(Build(c.file));
  ASSERT_NE(s, nullptr) << Error();
  EXPECT_EQ(s->format->r_mask, c.r);
  EXPECT_EQ(s->format->g_mask, c.g);
  EXPECT_EQ(s->format->b_mask, c.b);
  // No alpha is expected, even at 32 bits, where the masks leave eight bits over.
  EXPECT_EQ(s->format->a_mask, 0u);
  // Starts at zero because only two to four bytes are copied in; at 24 bits the top byte would
  // otherwise be undefined.
  Uint32 pixel = 0;
  std::memcpy(&pixel, s->pixels, s->format->bytes_per_pixel);
  Uint8 r, g, b;
  ZAN_GetRGB(pixel, s->format, &r, &g, &b);
  EXPECT_EQ(r, c.want_r);
  EXPECT_EQ(g, c.want_g);
  EXPECT_EQ(b, c.want_b);
  ZAN_FreeSurface(s);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpMaskTest, ::testing::ValuesIn(MaskCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(BmpTest, OffsetsCountFromTheStreamsStartingPosition) {
  File f = Direct(8, 2, 1, {5, 6, 0, 0});
  f.colours_used = 2;
  f.palette = Grey2();
  const Bytes file = Build(f);
  // The file's pixel offset is 62, so its pixels lie at 162 in the block. A loader that seeks to
  // 62 from the start of the stream would land in the 0xEE filler and return those bytes as
  // pixels.
  Bytes block(100, 0xEE);
  block.insert(block.end(), file.begin(), file.end());
  block.insert(block.end(), 50, 0xEE);
  ZAN_RW* rw = CountedStream(block);
  ASSERT_EQ(rw->seek(rw, 100, ZAN_SEEK_SET), 100);
  ZAN_Surface* s = ZAN_LoadBMP_RW(rw, 1);
  EXPECT_EQ(closes, 1);
  ASSERT_NE(s, nullptr) << Error();
  EXPECT_EQ(Rows(s), std::vector<Bytes>({{5, 6}}));
  EXPECT_EQ(s->format->palette->colors[1].r, 0xD0);
  ZAN_FreeSurface(s);
}

TEST_F(BmpTest, ColourCountBeyondThePaletteReadsWhatFits) {
  File f = Direct(8, 1, 1, {200, 0, 0, 0});
  // Claims 1000 entries where an 8-bit surface has room for 256. The pixels start after all 1000,
  // at 4054, so the loader has to stop storing at 256 and still find them through the offset.
  f.colours_used = 1000;
  for (int i = 0; i < 256; ++i) f.palette.insert(f.palette.end(), {0, 0, static_cast<Uint8>(i), 0});
  f.offset = 14 + 40 + 1000 * 4;
  ZAN_Surface* s = Load(Build(f));
  ASSERT_NE(s, nullptr) << Error();
  EXPECT_EQ(s->format->palette->ncolors, 256);
  EXPECT_EQ(s->format->palette->colors[255].r, 255);
  EXPECT_EQ(Rows(s), std::vector<Bytes>({{200}}));
  ZAN_FreeSurface(s);
}

// Zero width and height count as a valid image, and the result is a surface rather than an error.
TEST_F(BmpTest, EmptyImageLoadsWithoutPixels) {
  ZAN_Surface* s = Load(Build(Direct(24, 0, 0, {})));
  ASSERT_NE(s, nullptr) << Error();
  EXPECT_EQ(s->width, 0);
  EXPECT_EQ(s->height, 0);
  ZAN_FreeSurface(s);
}

TEST_F(BmpTest, NullStreamKeepsTheMessageAndClosesNothing) {
  // Stands for a failed open whose null result is passed straight on. The load and the save must
  // keep this message, because it names the actual cause.
  ZAN_SetError("Couldn't open %s", "missing.bmp");
  EXPECT_EQ(ZAN_LoadBMP_RW(nullptr, 1), nullptr);
  EXPECT_EQ(Error(), "Couldn't open missing.bmp");
  ZAN_Surface* s = zan_test::Create(1, 1, 24);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ZAN_SaveBMP_RW(s, nullptr, 1), -1);
  EXPECT_EQ(Error(), "Couldn't open missing.bmp");
  // With no message pending, only the failure result is checked.
  ZAN_ClearError();
  EXPECT_EQ(ZAN_SaveBMP_RW(s, nullptr, 1), -1);
  ZAN_FreeSurface(s);
}

struct BadCase {
  const char* name;
  Bytes data;
  // Compared in full, so a case fails when the file is refused for some other reason than the one
  // it is built to show.
  const char* message;
  friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
};

// The expectation guards the tables: a length at or above the current size would cut nothing, and
// the case would then test an intact file.
Bytes Cut(Bytes b, std::size_t keep) {
  EXPECT_LT(keep, b.size());
  b.resize(keep);
  return b;
}

// A 54-byte file announcing 2 GiB of pixels, which a surface can hold.
Bytes HugeClaim() { return Build(Direct(32, 16383, 32767, {})); }

// Headers announcing more pixels than any surface holds, each with what the
// surface module says of them.
std::vector<BadCase> ImpossibleClaims() {
  // A row of 100000 pixels takes 400000 bytes, and 60000 by 60000 is 3.6 billion bytes, more than
  // a Sint32 can count. The 8-bit files have no palette either, so this message also shows that
  // the surface is refused before any palette is read.
  return {{"RowWiderThanAPitch", Build(Direct(32, 100000, 1, {})), "Surface too large"},
          {"StorageBeyondTheAddressRange", Build(Direct(8, 60000, 60000, {})), "Surface too large"},
          {"TopDownStorageBeyondTheAddressRange", Build(Direct(8, 60000, -60000, {})), "Surface too large"},
          {"TallestHeight", Build(Direct(8, 1, INT_MAX, {})), "Surface too large"},
          {"WidestAndTallest", Build(Direct(32, INT_MAX, INT_MAX, {})), "Surface too large"}};
}

std::vector<BadCase> BadCases() {
  // A small valid image from which most cases below start, changing one thing at a time so that
  // the refusal has a single cause.
  File eight = Direct(8, 2, 2, {1, 2, 0, 0, 3, 4, 0, 0});
  eight.colours_used = 2;
  eight.palette = Grey2();
  const Bytes good8 = Build(eight);  // 14 + 40 + 8 + 8 bytes

  std::vector<BadCase> cases;
  cases.push_back({"Empty", {}, "Error reading from datastream"});
  cases.push_back({"OneByte", {'B'}, "Error reading from datastream"});
  {
    File f = eight;
    f.magic[1] = 'A';
    cases.push_back({"WrongMagic", Build(f), "File is not a Windows BMP file"});
  }
  // Byte 10 falls inside the 14-byte file header, and byte 30 in the next case inside the
  // information header, which ends at 54.
  cases.push_back({"ShortFileHeader", Cut(good8, 10), "Error reading from datastream"});
  cases.push_back({"ShortInfoHeader", Cut(good8, 30), "Error reading from datastream"});
  {
    File f = eight;
    f.header_size = 12;
    cases.push_back({"ShortCoreHeader", Cut(Build(f), 20), "Error reading from datastream"});
  }
  // None of these is 12 or at least 40. Build still writes a full 40 bytes, so the file is not
  // short and the size value alone must cause the refusal.
  for (Uint32 size : {0u, 13u, 39u}) {
    File f = eight;
    f.header_size = size;
    static const char* names[] = {"HeaderSize0", "HeaderSize13", "HeaderSize39"};
    cases.push_back({names[size == 0 ? 0 : size == 13 ? 1 : 2], Build(f), "Unsupported BMP header size"});
  }
  {
    // Written over byte 14 of a finished file, because Build would pad a header of this size up to
    // its 4096-byte limit. The value does not fit the signed 32-bit positions that a stream takes.
    Bytes b = good8;
    const Uint32 huge = 0xFFFFFFF0u;
    std::memcpy(&b[14], &huge, 4);
    cases.push_back({"HeaderSizeBeyondAnyPosition", b, "Unsupported BMP header size"});
  }
  {
    File f = eight;
    // The cut leaves the first 40 header bytes whole, so reading them works. What fails is the
    // step to the end of the header, at 14 + 1000 = 1014 in a file of 60 bytes.
    f.header_size = 1000;
    cases.push_back({"HeaderLongerThanTheFile", Cut(Build(f), 60), "Error seeking in datastream"});
  }
  for (Uint32 compression : {1u, 2u, 4u}) {
    File f = eight;
    f.compression = compression;
    // Indexed by the compression value itself. Slots 0 and 3 stay empty because uncompressed and
    // bit-field files are accepted.
    static const char* names[] = {"", "CompressionRle8", "CompressionRle4", "", "CompressionJpeg"};
    cases.push_back({names[compression], Build(f), "Compressed BMP files not supported"});
  }
  const struct {
    Uint16 bits;
    const char* name;
    const char* message;
  } depths[] = {
      {0, "Depth0", "0 bpp BMP files not supported"}, {2, "Depth2", "2 bpp BMP files not supported"},
      {3, "Depth3", "3 bpp BMP files not supported"}, {5, "Depth5", "5 bpp BMP files not supported"},
      {7, "Depth7", "7 bpp BMP files not supported"}, {64, "Depth64", "64 bpp BMP files not supported"}};
  for (const auto& d : depths) {
    File f = eight;
    f.bits = d.bits;
    cases.push_back({d.name, Build(f), d.message});
  }
  {
    File f = eight;
    // 256 entries need 1024 bytes, and only 16 follow the header, palette and pixels together.
    f.colours_used = 256;
    cases.push_back({"ShortPalette", Build(f), "Error reading from datastream"});
  }
  {
    File f = Direct(16, 1, 1, {});
    f.compression = 3;
    // Six bytes where three masks need twelve, with no pixels behind them to make up the rest.
    f.masks = {0x00, 0xF8, 0x00, 0x00, 0xE0, 0x07};
    cases.push_back({"ShortMasks", Build(f), "Error reading from datastream"});
  }
  {
    File f = eight;
    f.offset = 5000;
    cases.push_back({"PixelOffsetPastTheEnd", Build(f), "Error seeking in datastream"});
  }
  {
    File f = eight;
    // Build gives up its filler long before this offset, so the file stays small. The value does
    // not fit a signed 32-bit position.
    f.offset = 0xFFFFFFFFu;
    cases.push_back({"PixelOffsetBeyondAnyPosition", Build(f), "Error seeking in datastream"});
  }
  // The missing byte is only padding of the last row, yet the load must fail, as a row counts as
  // read only with its padding.
  cases.push_back({"EightBitLastRowShort", Cut(good8, good8.size() - 1), "Error reading from datastream"});
  cases.push_back({"EightBitNoRows", Cut(good8, good8.size() - 8), "Error reading from datastream"});
  {
    const Bytes b = Build(Direct(24, 3, 2, Bytes(24, 1)));
    // Rows are 12 bytes long, so 19 bytes remain: one whole row and seven bytes of the second.
    cases.push_back({"TwentyFourBitShortRow", Cut(b, b.size() - 5), "Error reading from datastream"});
  }
  {
    const Bytes b = Build(OneBit(9, 2, Bytes(8, 0xFF)));
    // Depths below 8 report a failed pixel read with their own message, unlike the 8-bit and
    // 24-bit cases above.
    cases.push_back({"OneBitShortRow", Cut(b, b.size() - 3), "Error reading from BMP"});
  }
  {
    File f = Direct(4, 3, 2, Bytes(8, 0x11));
    f.colours_used = 16;
    f.palette = Palette16();
    const Bytes b = Build(f);
    cases.push_back({"FourBitNoRows", Cut(b, b.size() - 8), "Error reading from BMP"});
  }
  {
    File f = eight;
    f.width = -2;
    cases.push_back({"NegativeWidth", Build(f), "Invalid BMP image size"});
  }
  {
    File f = eight;
    // INT_MIN has no positive counterpart in 32 bits, so it cannot be turned into a row count the
    // way other negative heights are.
    f.height = INT_MIN;
    cases.push_back({"HeightIntMin", Build(f), "Invalid BMP image size"});
  }
  // Pixel data that cannot be in a stream of known length is refused before
  // any storage is made for it, with the message the reads would have left.
  cases.push_back({"HugeClaim", HugeClaim(), "Error reading from datastream"});
  // The same files as in the unsized-stream test, but here the stream's length is known, so the
  // missing data is reported before the surface module sees the size.
  for (const BadCase& c : ImpossibleClaims())
    cases.push_back({c.name, c.data, "Error reading from datastream"});
  // 16000 rows of 2000 bytes are announced and 8 bytes are there. The message is the one for
  // depths below 8.
  cases.push_back({"HugeOneBitClaim", Build(OneBit(16000, 16000, Bytes(8, 0))), "Error reading from BMP"});
  return cases;
}

class BmpBadFileTest : public BmpTest, public ::testing::WithParamInterface<BadCase> {};

// Each file is loaded twice, once with the close flag and once without. The message must be the
// same both times, so closing the stream must not replace it.
TEST_P(BmpBadFileTest, RefusedWithMessageAndStreamClosedOnlyWhenAsked) {
  const BadCase& c = GetParam();
  EXPECT_EQ(Load(c.data), nullptr);
  EXPECT_EQ(Error(), c.message);

  closes = 0;
  ZAN_ClearError();
  ZAN_RW* rw = CountedStream(c.data);
  EXPECT_EQ(ZAN_LoadBMP_RW(rw, 0), nullptr);
  EXPECT_EQ(Error(), c.message);
  EXPECT_EQ(closes, 0);
  // Still open, and still usable.
  EXPECT_GE(rw->seek(rw, 0, ZAN_SEEK_SET), 0);
  // The loader left the stream to its caller, so the test frees it.
  ZAN_FreeRW(rw);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpBadFileTest, ::testing::ValuesIn(BadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A memory stream that cannot seek to its end, as a pipe cannot.
Sint32 (*memory_seek)(ZAN_RW*, Sint32, int) = nullptr;
// Fails only for seeks relative to the end and passes the others on, so the loader can still reach
// the palette and the pixels but cannot learn the length.
Sint32 SeekNotToTheEnd(ZAN_RW* rw, Sint32 offset, int whence) {
  if (whence == ZAN_SEEK_END) {
    ZAN_SetError("Illegal seek");
    return -1;
  }
  return memory_seek(rw, offset, whence);
}
ZAN_RW* UnsizedStream(const Bytes& data) {
  ZAN_RW* rw = CountedStream(data);
  // The real function must be saved before the slot is replaced, or the replacement would end up
  // calling itself. One saved pointer serves, because these streams are all memory streams.
  memory_seek = rw->seek;
  rw->seek = SeekNotToTheEnd;
  return rw;
}

TEST_F(BmpTest, StreamWithoutALengthLeavesTheChecksToTheReadsAndTheSurface) {
  File f =
      Direct(24, 3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0});
  ZAN_Surface* s = ZAN_LoadBMP_RW(UnsizedStream(Build(f)), 1);
  ASSERT_NE(s, nullptr) << Error();
  EXPECT_EQ(Rows(s), std::vector<Bytes>({{11, 12, 13, 14, 15, 16, 17, 18, 19}, {1, 2, 3, 4, 5, 6, 7, 8, 9}}));
  ZAN_FreeSurface(s);

  // Without a known length the missing padding byte is noticed only when the last row is read, and
  // it must give the same message as with a sized stream.
  const Bytes short_row = Cut(Build(f), Build(f).size() - 1);
  EXPECT_EQ(ZAN_LoadBMP_RW(UnsizedStream(short_row), 1), nullptr);
  EXPECT_EQ(Error(), "Error reading from datastream");

  // With no length to compare against, the surface module is what refuses these sizes, so its
  // message is expected this time.
  for (const BadCase& c : ImpossibleClaims()) {
    ZAN_ClearError();
    EXPECT_EQ(ZAN_LoadBMP_RW(UnsizedStream(c.data), 1), nullptr) << c.name;
    EXPECT_EQ(Error(), c.message) << c.name;
  }
}

// Bytes the heap holds now, however the build allocates.
std::size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  // Large blocks are mapped on their own and counted in hblkhd, not in uordblks, so both are
  // needed to notice storage for 2 GiB. Allocated bytes count even if the memory is never touched.
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// The most the heap held beyond its size at the start, sampled at every read
// of the stream: any storage made for the pixels is there when the rows are
// read into it.
std::size_t heap_at_start = 0;
std::size_t most_heap_grew = 0;
Sint32 (*memory_read)(ZAN_RW*, void*, Sint32, Sint32) = nullptr;
// Samples before passing the read on, and keeps the highest value seen. The comparison comes first
// because the sizes are unsigned and a smaller heap would wrap round to a huge growth.
Sint32 ReadSamplingTheHeap(ZAN_RW* rw, void* dst, Sint32 size, Sint32 count) {
  const std::size_t now = HeapInUse();
  if (now > heap_at_start) most_heap_grew = std::max(most_heap_grew, now - heap_at_start);
  return memory_read(rw, dst, size, count);
}

TEST_F(BmpTest, PixelsThatAreNotInTheStreamGetNoStorage) {
  const Bytes data = HugeClaim();
  ASSERT_EQ(data.size(), 54u);
  ZAN_RW* rw = CountedStream(data);
  memory_read = rw->read;
  rw->read = ReadSamplingTheHeap;
  // The marks are set after the stream has been made, so its own memory is part of the baseline
  // and not of the growth.
  most_heap_grew = 0;
  heap_at_start = HeapInUse();
  EXPECT_EQ(ZAN_LoadBMP_RW(rw, 1), nullptr);
  EXPECT_EQ(Error(), "Error reading from datastream");
  // 2 GiB were announced; the loader's own records take a few kilobytes.
  EXPECT_LT(most_heap_grew, std::size_t{64} << 20);
}

TEST_F(BmpTest, GoodFileWithoutCloseFlagLeavesStreamOpen) {
  File f = Direct(24, 1, 1, {1, 2, 3, 0});
  const Bytes data = Build(f);
  ZAN_RW* rw = CountedStream(data);
  ZAN_Surface* s = ZAN_LoadBMP_RW(rw, 0);
  ASSERT_NE(s, nullptr) << Error();
  EXPECT_EQ(closes, 0);
  // The position is at 58, the end of the file, so the padding byte after the single pixel has
  // been consumed too and a reader could go on from there.
  EXPECT_EQ(rw->seek(rw, 0, ZAN_SEEK_CUR), static_cast<Sint32>(data.size()));
  ZAN_FreeRW(rw);
  ZAN_FreeSurface(s);
}

// Saving into a block of memory, starting at byte `at`.
struct Saved {
  int result;
  Bytes block;
};
// The capacity is the end of the stream, so a small one makes the writes run short at a chosen
// byte. The close counter is reset here, and each save must close the stream once.
Saved Save(ZAN_Surface* s, std::size_t capacity, std::size_t at = 0) {
  // Prefilled with 0xCC so that a test can tell bytes that were written from those that were left
  // alone.
  Saved out{0, Bytes(capacity, 0xCC)};
  ZAN_RW* rw = ZAN_RWFromMem(out.block.data(), static_cast<Sint32>(capacity));
  rw->seek(rw, static_cast<Sint32>(at), ZAN_SEEK_SET);
  rw->close = CountedClose;
  closes = 0;
  out.result = ZAN_SaveBMP_RW(s, rw, 1);
  EXPECT_EQ(closes, 1);
  return out;
}

// Fills the padding up to the pitch as well as the pixels, so a test can compare whole rows as
// stored. Values wrap at 256.
void Fill(ZAN_Surface* s) {
  for (int y = 0; y < s->height; ++y) {
    for (int x = 0; x < s->pitch; ++x) Row(s, y)[x] = static_cast<Uint8>(31 * y + 7 * x + 1);
  }
}

TEST_F(BmpTest, EightBitRoundTripKeepsPixelsPaletteAndPatchesHeader) {
  ZAN_Surface* s = zan_test::Create(5, 3, 8);
  ASSERT_NE(s, nullptr);
  Fill(s);
  ZAN_Palette* pal = s->format->palette;
  for (int i = 0; i < 256; ++i) {
    // Each member follows a different rule, so exchanged channels are noticed. Colour 10 has red
    // 10, green 245, blue 30 and spare 5, which the checks on the saved file use.
    pal->colors[i] = ZAN_Color{static_cast<Uint8>(i), static_cast<Uint8>(255 - i), static_cast<Uint8>(3 * i),
                               static_cast<Uint8>(i / 2)};
  }
  // Starting at 100 shows that the offset and size fields count from where the file begins, not
  // from the start of the stream.
  const Saved saved = Save(s, 2000, 100);
  ASSERT_EQ(saved.result, 0) << Error();
  const Uint8* file = saved.block.data() + 100;
  // 54 bytes of headers, 1024 of palette, 3 rows of pitch 8.
  EXPECT_EQ(Get32(file + 10), 54u + 1024u);
  EXPECT_EQ(Get32(file + 2), 54u + 1024u + 24u);
  EXPECT_EQ(Get32(file + 14), 40u);
  EXPECT_EQ(Get32(file + 18), 5u);
  EXPECT_EQ(Get32(file + 22), 3u);
  EXPECT_EQ(Get16(file + 26), 1u);
  EXPECT_EQ(Get16(file + 28), 8u);
  EXPECT_EQ(Get32(file + 30), 0u);
  // The pixel data size: five pixels are padded to eight bytes, times three rows.
  EXPECT_EQ(Get32(file + 34), 24u);
  EXPECT_EQ(Get32(file + 46), 256u);
  EXPECT_EQ(file[54 + 4 * 10 + 0], 30);  // blue of colour 10
  EXPECT_EQ(file[54 + 4 * 10 + 2], 10);  // red
  EXPECT_EQ(file[54 + 4 * 10 + 3], 5);   // spare kept
  // The bytes just before and just after the 1102-byte file must be untouched, which also covers
  // the step back to patch the header.
  EXPECT_EQ(saved.block[99], 0xCC);
  EXPECT_EQ(saved.block[100 + 54 + 1024 + 24], 0xCC);
  // The bottom row comes first.
  EXPECT_EQ(file[54 + 1024], Row(s, 2)[0]);

  ZAN_RW* rw = ZAN_RWFromConstMem(saved.block.data(), static_cast<Sint32>(saved.block.size()));
  rw->seek(rw, 100, ZAN_SEEK_SET);
  ZAN_Surface* back = ZAN_LoadBMP_RW(rw, 1);
  ASSERT_NE(back, nullptr) << Error();
  EXPECT_EQ(Rows(back), Rows(s));
  ASSERT_EQ(back->format->palette->ncolors, 256);
  for (int i = 0; i < 256; ++i) {
    const ZAN_Color& a = pal->colors[i];
    const ZAN_Color& b = back->format->palette->colors[i];
    EXPECT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b && a.unused == b.unused) << i;
  }
  ZAN_FreeSurface(back);
  ZAN_FreeSurface(s);
}

TEST_F(BmpTest, TwentyFourBitRoundTripWritesRowsAsTheyAre) {
  ZAN_Surface* s = zan_test::Create(3, 2, 24, 0xFF0000, 0x00FF00, 0x0000FF);
  ASSERT_NE(s, nullptr);
  Fill(s);
  const Saved saved = Save(s, 200);
  ASSERT_EQ(saved.result, 0) << Error();
  EXPECT_EQ(Get32(&saved.block[10]), 54u);
  EXPECT_EQ(Get32(&saved.block[2]), 54u + 24u);
  EXPECT_EQ(Get16(&saved.block[28]), 24u);
  EXPECT_EQ(Get32(&saved.block[46]), 0u);
  // All 12 bytes are compared, the nine of pixels and the three of padding that Fill set, with the
  // bottom row first at 54 and the top row at 66.
  EXPECT_EQ(std::memcmp(&saved.block[54], Row(s, 1), 12), 0);
  EXPECT_EQ(std::memcmp(&saved.block[66], Row(s, 0), 12), 0);

  ZAN_Surface* back = ZAN_LoadBMP_RW(ZAN_RWFromConstMem(saved.block.data(), 200), 1);
  ASSERT_NE(back, nullptr) << Error();
  EXPECT_EQ(Rows(back), Rows(s));
  ZAN_FreeSurface(back);
  ZAN_FreeSurface(s);
}

TEST_F(BmpTest, ThirtyTwoBitSavesAsTwentyFourBitWithTheSameColours) {
  ZAN_Surface* s = zan_test::Create(9, 2, 32, 0x00FF0000, 0x0000FF00, 0x000000FF);
  ASSERT_NE(s, nullptr);
  // Multiples of 0x010203 run up to 18 times, which is 0x122436. No byte carries into the next, so
  // each pixel has its own value in all three channels.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 9; ++x)
      zan_test::SetPixel32(s, x, y, 0x00010203u * static_cast<Uint32>(x + 9 * y + 1));
  }
  const Saved saved = Save(s, 400);
  ASSERT_EQ(saved.result, 0) << Error();
  // Rows of 27 bytes padded to 28.
  EXPECT_EQ(Get16(&saved.block[28]), 24u);
  EXPECT_EQ(Get32(&saved.block[2]), 54u + 56u);
  EXPECT_EQ(Get32(&saved.block[34]), 56u);

  ZAN_Surface* back = ZAN_LoadBMP_RW(ZAN_RWFromConstMem(saved.block.data(), 400), 1);
  ASSERT_NE(back, nullptr) << Error();
  ASSERT_EQ(back->format->bits_per_pixel, 24);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 9; ++x) {
      const Uint8* p = Row(back, y) + 3 * x;
      const Uint32 want = 0x00010203u * static_cast<Uint32>(x + 9 * y + 1);
      // The file's order is blue, green, red, so joining the bytes low to high gives back the same
      // red-green-blue number that was stored at 32 bits.
      EXPECT_EQ(static_cast<Uint32>(p[0] | (p[1] << 8) | (p[2] << 16)), want) << x << "," << y;
    }
  }
  ZAN_FreeSurface(back);
  ZAN_FreeSurface(s);
}

// A surface over a client's own pixels, whose pitch need not be the file's
// padded row length.
struct ClientPitchCase {
  const char* name;
  int depth;
  int width;
  // Bytes from one row to the next in the client's memory. The cases range from no padding at all
  // to more than a file row holds.
  int pitch;
  friend void PrintTo(const ClientPitchCase& c, std::ostream* os) { *os << c.name; }
};

class BmpClientPitchTest : public BmpTest, public ::testing::WithParamInterface<ClientPitchCase> {};

TEST_P(BmpClientPitchTest, SavedRowsArePaddedToTheFilesLength) {
  const ClientPitchCase& c = GetParam();
  constexpr int kHeight = 3;
  const int bytes = c.depth / 8;
  // Rounds up to a multiple of four: 5 bytes become 8, and 3 pixels of 3 bytes become 12.
  const Uint32 file_row = static_cast<Uint32>((c.width * bytes + 3) / 4 * 4);
  Bytes pixels(static_cast<std::size_t>(c.pitch) * kHeight);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<Uint8>(7 * i + 1);
  // The surface refers to the vector's memory, so the vector has to outlive it. Masks are given at
  // 24 bits only, as 8-bit pixels are palette indices.
  ZAN_Surface* s = ZAN_CreateRGBSurfaceFrom(pixels.data(), c.width, kHeight, c.depth, c.pitch,
                                            c.depth == 24 ? 0xFF0000 : 0, c.depth == 24 ? 0x00FF00 : 0,
                                            c.depth == 24 ? 0x0000FF : 0, 0);
  ASSERT_NE(s, nullptr) << Error();
  const Saved saved = Save(s, 2000);
  ASSERT_EQ(saved.result, 0) << Error();
  const Uint32 offset = Get32(&saved.block[10]);
  // With a pitch of 13 and a width of 5 this is still 3 * 8 = 24 and not 39, so neither field may
  // be worked out from the surface's pitch.
  EXPECT_EQ(Get32(&saved.block[34]), kHeight * file_row);
  EXPECT_EQ(Get32(&saved.block[2]), offset + kHeight * file_row);

  ZAN_Surface* back = ZAN_LoadBMP_RW(ZAN_RWFromConstMem(saved.block.data(), 2000), 1);
  ASSERT_NE(back, nullptr) << Error();
  EXPECT_EQ(Rows(back), Rows(s));
  ZAN_FreeSurface(back);
  ZAN_FreeSurface(s);
}

INSTANTIATE_TEST_SUITE_P(Pitches, BmpClientPitchTest,
                         ::testing::Values(ClientPitchCase{"EightBitUnpadded", 8, 5, 5},
                                           ClientPitchCase{"EightBitOneOver", 8, 5, 6},
                                           ClientPitchCase{"EightBitPadded", 8, 5, 8},
                                           ClientPitchCase{"EightBitLonger", 8, 5, 13},
                                           ClientPitchCase{"TwentyFourBitUnpadded", 24, 3, 9},
                                           ClientPitchCase{"TwentyFourBitLonger", 24, 3, 17},
                                           ClientPitchCase{"TwentyFourBitPadded", 24, 3, 12}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BmpTest, SaveRefusesPaletteSurfacesNotOfEightBits) {
  for (int depth : {1, 4}) {
    ZAN_Surface* s = zan_test::Create(3, 1, depth);
    ASSERT_NE(s, nullptr);
    const Saved saved = Save(s, 200);
    EXPECT_EQ(saved.result, -1);
    EXPECT_EQ(Error(), std::to_string(depth) + " bpp BMP files not supported");
    // The refusal has to come before the first byte is written.
    EXPECT_EQ(saved.block[0], 0xCC);
    ZAN_FreeSurface(s);
  }
}

TEST_F(BmpTest, ShortRowWriteFailsButSizesArePatched) {
  ZAN_Surface* s = zan_test::Create(3, 2, 24, 0xFF0000, 0x00FF00, 0x0000FF);
  ASSERT_NE(s, nullptr);
  // Room for the headers, one row of 12 bytes and five bytes of the second, 71 in all.
  const Saved saved = Save(s, 54 + 12 + 5);
  EXPECT_EQ(saved.result, -1);
  EXPECT_EQ(Error(), "Error writing to datastream");
  EXPECT_EQ(Get32(&saved.block[10]), 54u);
  // The size field holds what was actually written, 71, and not the 78 of a complete file, so the
  // header is patched even after a failed row.
  EXPECT_EQ(Get32(&saved.block[2]), 54u + 12u + 5u);
  ZAN_FreeSurface(s);
}

TEST_F(BmpTest, HeaderThatDoesNotFitIsAFailure) {
  // An empty surface has no rows to write, so the failure can come only from the header, which
  // needs 54 bytes and has 20.
  ZAN_Surface* s = zan_test::Create(0, 0, 24, 0xFF0000, 0x00FF00, 0x0000FF);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Save(s, 20).result, -1);
  EXPECT_EQ(Error(), "Error writing to datastream");
  ZAN_FreeSurface(s);
}

TEST_F(BmpTest, ReadOnlyStreamIsAFailure) {
  ZAN_Surface* s = zan_test::Create(2, 2, 8);
  ASSERT_NE(s, nullptr);
  Bytes block(2000, 0);
  // A stream over constant memory refuses writes, so the block's ample size does not help.
  EXPECT_EQ(ZAN_SaveBMP_RW(s, ZAN_RWFromConstMem(block.data(), 2000), 1), -1);
  EXPECT_EQ(Error(), "Error writing to datastream");
  ZAN_FreeSurface(s);
}

TEST_F(BmpTest, SaveWithoutCloseFlagLeavesStreamOpen) {
  ZAN_Surface* s = zan_test::Create(1, 1, 24, 0xFF0000, 0x00FF00, 0x0000FF);
  ASSERT_NE(s, nullptr);
  Bytes block(100, 0);
  ZAN_RW* rw = ZAN_RWFromMem(block.data(), 100);
  rw->close = CountedClose;
  closes = 0;
  EXPECT_EQ(ZAN_SaveBMP_RW(s, rw, 0), 0) << Error();
  EXPECT_EQ(closes, 0);
  // 54 bytes of headers and one row of four. The position must be back at the end of the file
  // after the header has been patched, so that a caller can go on writing behind the image.
  EXPECT_EQ(rw->seek(rw, 0, ZAN_SEEK_CUR), 58);
  ZAN_FreeRW(rw);
  ZAN_FreeSurface(s);
}

}  // namespace
