// YUV overlays through the public calls: the tables behind the software
// overlay, the colours it shows, the scale it picks, clipping, odd sizes, the
// refusals and the driver's offer, on plain surfaces and on a display.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fake_video_driver.h"
#include "video/yuv.h"
#include "zan/zan.h"

namespace {

using zan_test::FakeVideoTest;

// A display's pixel layout as handed to ZAN_CreateRGBSurface. Place works out bit width and shift
// from each mask, so a mask has to be one unbroken run of at most 8 bits.
struct Format {
  const char* name;
  int depth;
  Uint32 r, g, b;
};

constexpr Format kRgb565{"RGB565", 16, 0xF800, 0x07E0, 0x001F};
constexpr Format kRgb555{"RGB555", 15, 0x7C00, 0x03E0, 0x001F};
constexpr Format kRgb24{"RGB24", 24, 0xFF0000, 0x00FF00, 0x0000FF};
constexpr Format kBgr24{"BGR24", 24, 0x0000FF, 0x00FF00, 0xFF0000};
constexpr Format kXrgb{"XRGB8888", 32, 0x00FF0000, 0x0000FF00, 0x000000FF};
constexpr Format kXbgr{"XBGR8888", 32, 0x000000FF, 0x0000FF00, 0x00FF0000};
constexpr Format kDisplays[] = {kRgb565, kRgb555, kRgb24, kBgr24, kXrgb, kXbgr};

constexpr Uint32 kLayouts[] = {ZAN_FOURCC_YV12, ZAN_FOURCC_IYUV, ZAN_FOURCC_YUY2, ZAN_FOURCC_UYVY,
                               ZAN_FOURCC_YVYU};

// The alpha mask is 0, so colours compare on r, g and b alone. The caller owns the result and
// normally wraps it in Surface.
ZAN_Surface* Make(const Format& f, int w, int h) {
  return ZAN_CreateRGBSurface(ZAN_SWSURFACE, w, h, f.depth, f.r, f.g, f.b, 0);
}

// Copies only the pixel's own bytes into a zeroed value, so on a little-endian machine a 2- or
// 3-byte pixel lines up with the format's masks. On 32-bit displays the unused top byte is read
// too, so expected values need it to be 0. Coordinates are not checked.
Uint32 PixelAt(const ZAN_Surface* s, int x, int y) {
  Uint32 v = 0;
  const int bytes = s->format->bytes_per_pixel;
  std::memcpy(&v, static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * bytes, bytes);
  return v;
}

struct Sample {
  Uint8 y, u, v;
};

// Writes every sample of the overlay; the chroma of a pair (or block) comes
// from its first pixel.
template <class F>
void Fill(ZAN_Overlay* o, F sample) {
  const int w = o->width, h = o->height;
  Uint8** p = o->pixels;
  const Uint16* pitch = o->pitches;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Sample s = sample(x, y);
      switch (o->format) {
        case ZAN_FOURCC_YV12:
        case ZAN_FOURCC_IYUV: {
          // The two planar layouts differ only in which chroma plane comes first: U is plane 1 for
          // IYUV and plane 2 for YV12. Since the two indices add up to 3, V takes the other one.
          const int u_plane = o->format == ZAN_FOURCC_IYUV ? 1 : 2, v_plane = 3 - u_plane;
          p[0][y * pitch[0] + x] = s.y;
          // One chroma sample serves a 2 x 2 block and is stored when its top left pixel comes by.
          // At 5 x 3, column 4 and row 2 are even, so they still store samples of their own at
          // index 2 of chroma row 1.
          if (x % 2 == 0 && y % 2 == 0) {
            p[u_plane][y / 2 * pitch[u_plane] + x / 2] = s.u;
            p[v_plane][y / 2 * pitch[v_plane] + x / 2] = s.v;
          }
          break;
        }
        default: {
          // Packed layouts keep two neighbouring pixels in four bytes: two lumas and one shared U
          // and V. Pixel 5 lies in the group at byte 8, with its luma two bytes after that of
          // pixel 4.
          Uint8* group = p[0] + y * pitch[0] + x / 2 * 4;
          // Byte order within a group: YUY2 is Y U Y V, UYVY is U Y V Y, and what remains, YVYU,
          // is Y V Y U.
          const int yo = o->format == ZAN_FOURCC_UYVY ? 1 : 0;
          const int uo = o->format == ZAN_FOURCC_YUY2 ? 1 : o->format == ZAN_FOURCC_UYVY ? 0 : 3;
          const int vo = o->format == ZAN_FOURCC_YUY2 ? 3 : o->format == ZAN_FOURCC_UYVY ? 2 : 1;
          group[yo + 2 * (x % 2)] = s.y;
          if (x % 2 == 0) group[uo] = s.u, group[vo] = s.v;
        }
      }
    }
  }
}

void FillFlat(ZAN_Overlay* o, Sample s) {
  Fill(o, [s](int, int) { return s; });
}

// The display pixel of a colour in a format, by hand: each 8-bit channel cut
// to its mask's width.
Uint32 Place(const Format& f, int r, int g, int b) {
  auto put = [](Uint32 mask, int c) {
    // Green 122 under mask 0x07E0 has 6 bits and shift 5: 122 >> 2 is 30, and 30 << 5 is 0x03C0.
    // Low bits are dropped, not rounded.
    const int bits = __builtin_popcount(mask), shift = __builtin_ctz(mask);
    return static_cast<Uint32>(c >> (8 - bits)) << shift;
  };
  return put(f.r, r) | put(f.g, g) | put(f.b, b);
}

// Owning wrapper for overlays. Tests declare the surface before the overlay drawn on it, so that
// destruction in reverse order frees the overlay while its display still exists.
struct OverlayFree {
  void operator()(ZAN_Overlay* o) const { ZAN_FreeYUVOverlay(o); }
};
using Overlay = std::unique_ptr<ZAN_Overlay, OverlayFree>;
struct SurfaceFree {
  void operator()(ZAN_Surface* s) const { ZAN_FreeSurface(s); }
};
using Surface = std::unique_ptr<ZAN_Surface, SurfaceFree>;

TEST(YUVTables, ColourTableCutsTowardZero) {
  Surface display(Make(kXrgb, 4, 4));
  Overlay o(ZAN_CreateYUVOverlay(2, 2, ZAN_FOURCC_YV12, display.get()));
  ASSERT_NE(o, nullptr) << ZAN_GetError();
  // The table is four blocks of 256 entries indexed by a chroma byte: V for red, V for green, U
  // for green, U for blue. An entry is the signed amount added to luma.
  const Sint32* t = static_cast<SoftOverlay*>(o->private_data)->colour_table;
  const std::array<Sint32, 4> at0 = {t[0], t[256], t[512], t[768]};
  const std::array<Sint32, 4> at255 = {t[255], t[256 + 255], t[512 + 255], t[768 + 255]};
  // 127 is one below neutral, where the kind of rounding shows: red's -1.40 and blue's -1.77 both
  // become -1. Rounding down would give -2 for both, and rounding to nearest would give -2 for
  // blue.
  const std::array<Sint32, 4> at127 = {t[127], t[256 + 127], t[512 + 127], t[768 + 127]};
  EXPECT_EQ(at0, (std::array<Sint32, 4>{-179, 91, 44, -226}));
  EXPECT_EQ(at255, (std::array<Sint32, 4>{177, -90, -43, 225}));
  EXPECT_EQ(at127, (std::array<Sint32, 4>{-1, 0, 0, -1}));
}

TEST(YUVTables, PixelTableClampsAndDoubles16BitEntries) {
  struct Case {
    Format f;
    Uint32 red_top;  // entry 511 of the red block
  };
  for (const Case& c : {Case{kRgb565, 0xF800F800u}, Case{kXrgb, 0x00FF0000u}, Case{kBgr24, 0x0000FFu}}) {
    SCOPED_TRACE(c.f.name);
    Surface display(Make(c.f, 4, 4));
    Overlay o(ZAN_CreateYUVOverlay(2, 2, ZAN_FOURCC_YUY2, display.get()));
    ASSERT_NE(o, nullptr) << ZAN_GetError();
    // Each channel has 768 entries, red from 0, green from 768 and blue from 1536: 256 for sums
    // below zero, 256 for 0 to 255, and 256 for sums above. A sum c is looked up at base + 256 +
    // c, and the extreme sums, -226 and 480, stay inside the block.
    const Uint32* t = static_cast<SoftOverlay*>(o->private_data)->pixel_table;
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(t[i], 0u) << i;
      ASSERT_EQ(t[512 + i], c.red_top) << i;
    }
    EXPECT_EQ(t[511], c.red_top);
    // Green 128 in 6 bits is 32; in 8 bits 128.
    const Uint32 green = c.f.depth == 16 ? (32u << 5) * 0x10001u : 128u << 8;
    // Sum 128 in the green block. Multiplying by 0x10001 repeats a 16-bit pixel in both halves of
    // the entry, here 0x0400 as 0x04000400, so one entry covers two neighbouring pixels.
    EXPECT_EQ(t[768 + 256 + 128], green);
    EXPECT_EQ(t[768], 0u);
    // The last entry of the whole table, so it also shows that the blue block is filled to its
    // end.
    EXPECT_EQ(t[1536 + 767], c.f.depth == 16 ? 0x001F001Fu : c.f.b);
  }
}

// Black and white with neutral chroma, every layout on every display kind.
TEST(YUVColours, NeutralChromaGivesBlackAndWhite) {
  for (const Format& f : kDisplays) {
    for (Uint32 layout : kLayouts) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(layout));
      Surface display(Make(f, 8, 4));
      Overlay o(ZAN_CreateYUVOverlay(4, 2, layout, display.get()));
      ASSERT_NE(o, nullptr) << ZAN_GetError();
      // With u and v at 128 the chroma terms are 0 and each channel equals the luma. The colour
      // changes between columns 1 and 2, on a pair boundary, and the left half must stay 0 and the
      // right half reach full masks.
      Fill(o.get(), [](int x, int) { return Sample{static_cast<Uint8>(x < 2 ? 0 : 255), 128, 128}; });
      // The rectangle has the overlay's own size, so this is the 1x path, set in from the edges to
      // leave a border to check.
      ZAN_Rect at{2, 1, 4, 2};
      ASSERT_EQ(ZAN_DisplayYUVOverlay(o.get(), &at), 0) << ZAN_GetError();
      const Uint32 white = f.r | f.g | f.b;
      for (int y = 1; y < 3; ++y) {
        EXPECT_EQ(PixelAt(display.get(), 2, y), 0u);
        EXPECT_EQ(PixelAt(display.get(), 3, y), 0u);
        EXPECT_EQ(PixelAt(display.get(), 4, y), white);
        EXPECT_EQ(PixelAt(display.get(), 5, y), white);
      }
      // Around the rectangle nothing was touched (the surface starts zeroed,
      // so look for the white that would leak there).
      EXPECT_EQ(PixelAt(display.get(), 6, 1), 0u);
      EXPECT_EQ(PixelAt(display.get(), 4, 0), 0u);
      EXPECT_EQ(PixelAt(display.get(), 4, 3), 0u);
    }
  }
}

// Sums outside 0 ... 255 read the clamping entries: the channel stops at its
// end instead of wrapping round to the other one.
TEST(YUVColours, StrongChromaClampsEveryChannel) {
  struct Case {
    Sample s;
    int r, g, b;  // worked out by hand from the colour table
  };
  const Case cases[] = {
      // Red 255 + 177 and blue 255 + 225 clamp high; green 255 - 90 - 43.
      {{255, 255, 255}, 255, 122, 255},
      // Red 0 - 179 and blue 0 - 226 clamp low; green 0 + 91 + 44.
      {{0, 0, 0}, 0, 135, 0},
      // Red 255 + 177 high, green 255 - 90 + 44, blue 255 - 226.
      {{255, 0, 255}, 255, 209, 29},
      // Red 0 - 179 low, green 0 + 91 - 43 = 48, blue 0 + 225.
      {{0, 255, 0}, 0, 48, 225},
  };
  for (const Format& f : {kRgb565, kRgb24, kXrgb}) {
    for (Uint32 layout : {ZAN_FOURCC_IYUV, ZAN_FOURCC_UYVY}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(f.name) + " y " + std::to_string(c.s.y) + " u " + std::to_string(c.s.u) +
                     " v " + std::to_string(c.s.v));
        Surface display(Make(f, 2, 2));
        Overlay o(ZAN_CreateYUVOverlay(2, 2, layout, display.get()));
        ASSERT_NE(o, nullptr);
        FillFlat(o.get(), c.s);
        ZAN_Rect at{0, 0, 2, 2};
        ASSERT_EQ(ZAN_DisplayYUVOverlay(o.get(), &at), 0);
        // Reads the last pixel of the block, which has no chroma stored under its own coordinates,
        // so it also shows that the shared sample reaches it. The first case on RGB565 gives 31,
        // 30 and 31, which is 0xFBDF.
        EXPECT_EQ(PixelAt(display.get(), 1, 1), Place(f, c.r, c.g, c.b));
      }
    }
  }
}

TEST(YUVPlanes, PitchesAndPlanesFollowTheLayout) {
  Surface display(Make(kXrgb, 8, 8));
  struct Case {
    Uint32 format;
    int w, h;
    int planes;
    std::array<int, 3> pitches;
    std::array<int, 3> offsets;
  };
  // Planes follow each other without padding. Planar chroma is (w + 1) / 2 by (h + 1) / 2, so 5 x
  // 3 has 15 luma bytes, then 3 x 2 = 6 bytes up to the second chroma plane at 21. A packed row is
  // 4 bytes per started pair: width 5 needs 3 groups, 12 bytes.
  const Case cases[] = {
      {ZAN_FOURCC_YV12, 8, 6, 3, {8, 4, 4}, {0, 48, 60}},
      {ZAN_FOURCC_IYUV, 8, 6, 3, {8, 4, 4}, {0, 48, 60}},
      // Odd sizes: the last column and row have chroma samples of their own.
      {ZAN_FOURCC_YV12, 5, 3, 3, {5, 3, 3}, {0, 15, 21}},
      {ZAN_FOURCC_YUY2, 8, 6, 1, {16, 0, 0}, {0, 0, 0}},
      {ZAN_FOURCC_YVYU, 5, 2, 1, {12, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    Overlay o(ZAN_CreateYUVOverlay(c.w, c.h, c.format, display.get()));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->format, c.format);
    EXPECT_EQ(o->width, c.w);
    EXPECT_EQ(o->height, c.h);
    EXPECT_EQ(o->hardware, 0u);
    ASSERT_EQ(o->planes, c.planes);
    for (int i = 0; i < c.planes; ++i) {
      EXPECT_EQ(o->pitches[i], c.pitches[i]) << i;
      EXPECT_EQ(o->pixels[i] - o->pixels[0], c.offsets[i]) << i;
    }
    EXPECT_EQ(ZAN_LockYUVOverlay(o.get()), 0);
    ZAN_UnlockYUVOverlay(o.get());
  }
}

TEST(YUVCreate, RefusesWhatItCannotShow) {
  Surface eight(ZAN_CreateRGBSurface(ZAN_SWSURFACE, 8, 8, 8, 0, 0, 0, 0));
  EXPECT_EQ(ZAN_CreateYUVOverlay(4, 4, ZAN_FOURCC_YV12, eight.get()), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "Can't use YUV data on non 16/24/32 bit surfaces");

  Surface display(Make(kXrgb, 8, 8));
  EXPECT_EQ(ZAN_CreateYUVOverlay(4, 4, 0x3231564E /* NV12 */, display.get()), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "Unsupported YUV format");
  EXPECT_EQ(ZAN_CreateYUVOverlay(4, 4, 0, display.get()), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "Unsupported YUV format");

  display->flags |= ZAN_OPENGL;
  EXPECT_EQ(ZAN_CreateYUVOverlay(4, 4, ZAN_FOURCC_YV12, display.get()), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "YUV overlays are not supported in OpenGL mode");
  // The flag has to go again, or the size checks below would be refused for OpenGL and report the
  // wrong message.
  display->flags &= ~ZAN_OPENGL;

  EXPECT_EQ(ZAN_CreateYUVOverlay(4, 4, ZAN_FOURCC_YV12, nullptr), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "ZAN_CreateYUVOverlay: passed a NULL surface");
  struct Size {
    int w, h;
  };
  // Width 32767 needs 16384 groups of 4 bytes, a pitch of 65536, one more than a Uint16 holds. The
  // INT32 extremes would overflow if a size were rounded up or multiplied before its range is
  // checked.
  for (const Size s : {Size{0, 4}, Size{4, 0}, Size{-2, 4}, Size{4, -1}, Size{32767, 2}, Size{2, 32768},
                       Size{INT32_MIN, 4}, Size{INT32_MAX, INT32_MAX}}) {
    EXPECT_EQ(ZAN_CreateYUVOverlay(s.w, s.h, ZAN_FOURCC_YUY2, display.get()), nullptr) << s.w << "x" << s.h;
    // One side is a std::string, so this compares the text and not two pointers.
    EXPECT_EQ(ZAN_GetError(), "Invalid YUV overlay size " + std::to_string(s.w) + "x" + std::to_string(s.h));
  }
  // The widest packed overlay still has a pitch that fits its 16 bits.
  Overlay wide(ZAN_CreateYUVOverlay(32765, 1, ZAN_FOURCC_UYVY, display.get()));
  ASSERT_NE(wide, nullptr) << ZAN_GetError();
  EXPECT_EQ(wide->pitches[0], 65532);
}

TEST(YUVCreate, NullOverlaysAreRefusedOrIgnored) {
  ZAN_FreeYUVOverlay(nullptr);
  ZAN_UnlockYUVOverlay(nullptr);
  EXPECT_EQ(ZAN_LockYUVOverlay(nullptr), -1);
  EXPECT_STREQ(ZAN_GetError(), "ZAN_LockYUVOverlay: passed a NULL overlay");
  ZAN_Rect r{0, 0, 2, 2};
  EXPECT_EQ(ZAN_DisplayYUVOverlay(nullptr, &r), -1);
  EXPECT_STREQ(ZAN_GetError(), "ZAN_DisplayYUVOverlay: passed a NULL overlay or rectangle");
  Surface display(Make(kXrgb, 4, 4));
  Overlay o(ZAN_CreateYUVOverlay(2, 2, ZAN_FOURCC_YV12, display.get()));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(ZAN_DisplayYUVOverlay(o.get(), nullptr), -1);
}

TEST(YUVDisplay, AFormatChangedAfterCreationIsRefusedAtDisplay) {
  Surface display(Make(kXrgb, 4, 4));
  Overlay o(ZAN_CreateYUVOverlay(2, 2, ZAN_FOURCC_YV12, display.get()));
  ASSERT_NE(o, nullptr);
  // Clients can write this field, so the value accepted at creation cannot be relied on later. The
  // rest of the overlay is intact, which leaves the format as the only reason for the refusal, and
  // it can still be freed.
  o->format = 0x3231564E;
  ZAN_Rect r{0, 0, 2, 2};
  EXPECT_EQ(ZAN_DisplayYUVOverlay(o.get(), &r), -1);
  EXPECT_STREQ(ZAN_GetError(), "Unsupported YUV format in blit");
}

// A picture whose every 2 x 2 block differs, so that any misplaced pixel shows.
Sample Varied(int x, int y) {
  // Values wrap at 256. Chroma depends on x / 2 and y / 2, so the pixels of a block agree and
  // storing only the first loses nothing: (2, 0) and (3, 0) have lumas 74 and 111 but share u 60
  // and v 117.
  return {static_cast<Uint8>(x * 37 + y * 11), static_cast<Uint8>((x / 2) * 53 + (y / 2) * 29 + 7),
          static_cast<Uint8>((x / 2) * 17 + (y / 2) * 71 + 100)};
}

class YUVScaleTest : public FakeVideoTest {};

TEST_F(YUVScaleTest, DoubleSizeUsesThe2xConverterAndOtherSizesOneStretchSurface) {
  ZAN_Surface* screen = Start(640, 480, 32);
  ASSERT_NE(screen, nullptr);
  Overlay o(ZAN_CreateYUVOverlay(320, 240, ZAN_FOURCC_IYUV, screen));
  ASSERT_NE(o, nullptr) << ZAN_GetError();
  // Valid only for a software overlay, whose private data is a SoftOverlay. It is read below to
  // see which scaling path ran.
  auto* soft = static_cast<SoftOverlay*>(o->private_data);
  Fill(o.get(), Varied);
  // The 1x picture on its own surface, to compare with.
  Surface one(Make(kXrgb, 320, 240));
  Overlay ref(ZAN_CreateYUVOverlay(320, 240, ZAN_FOURCC_IYUV, one.get()));
  Fill(ref.get(), Varied);
  ZAN_Rect whole_one{0, 0, 320, 240};
  ASSERT_EQ(ZAN_DisplayYUVOverlay(ref.get(), &whole_one), 0);

  ZAN_Rect twice{0, 0, 640, 480};
  Log().updates.clear();
  ASSERT_EQ(ZAN_DisplayYUVOverlay(o.get(), &twice), 0) << ZAN_GetError();
  // The stretch surface is made on the first display that needs it. Still null here means the
  // doubling was done by the converter, straight onto the screen.
  EXPECT_EQ(soft->stretch_surface, nullptr);
  int wrong = 0;
  // Each source pixel must fill a 2 x 2 block. Mismatches are counted, so a broken converter gives
  // one failure rather than up to 307200.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) wrong += PixelAt(screen, x, y) != PixelAt(one.get(), x / 2, y / 2);
  EXPECT_EQ(wrong, 0);
  ASSERT_EQ(Log().updates.size(), 1u);
  ASSERT_EQ(Log().updates[0].size(), 1u);
  EXPECT_EQ(Log().updates[0][0].w, 640);
  EXPECT_EQ(Shown(639, 479), PixelAt(one.get(), 319, 239) & 0xFFFFFF);

  ZAN_Rect other{10, 20, 400, 300};
  ASSERT_EQ(ZAN_DisplayYUVOverlay(o.get(), &other), 0) << ZAN_GetError();
  ZAN_Surface* made = soft->stretch_surface;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->width, 320);
  EXPECT_EQ(made->height, 240);
  ASSERT_EQ(ZAN_DisplayYUVOverlay(o.get(), &other), 0);
  // The same pointer after a second display at this size shows that the stretch surface is kept
  // and reused.
  EXPECT_EQ(soft->stretch_surface, made);
  // Nearest-neighbour: 400 / 320 columns, 300 / 240 rows.
  for (int y = 0; y < 300; y += 7) {
    for (int x = 0; x < 400; x += 5) {
      // The 16.16 step is cut to a whole number before it is multiplied: 320 * 65536 / 400 is
      // 52428, not 52428.8. Column 5 therefore reads 262140 / 65536 = 3, where exact arithmetic
      // would say 4, so the order of the operations has to stay.
      const int sx = static_cast<int>(x * (320 * 65536 / 400) / 65536);
      const int sy = static_cast<int>(y * (240 * 65536 / 300) / 65536);
      ASSERT_EQ(PixelAt(screen, 10 + x, 20 + y), PixelAt(one.get(), sx, sy)) << x << "," << y;
    }
  }
  EXPECT_EQ(Log().updates.back()[0].x, 10);
  EXPECT_EQ(Log().updates.back()[0].h, 300);
}

// A rectangle reaching past the display draws what lies on it, exactly the
// pixels an unclipped display would show there, and writes nothing else.
TEST(YUVClip, PartlyOutsideDrawsTheVisiblePartOnly) {
  struct Case {
    const char* name;
    ZAN_Rect dst;
  };
  // The overlay is 9 x 7, so 9 x 7 is 1x, 18 x 14 is 2x and the rest are stretched. The cuts are
  // awkward on purpose: -3 at 1x starts at source column 3, the second half of a chroma pair, and
  // -5 at 2x starts at the second copy of column 2.
  const Case cases[] = {
      {"1x left top", {-3, -1, 9, 7}},
      {"1x right bottom", {16, 14, 9, 7}},
      {"2x left", {-5, 2, 18, 14}},
      {"2x right bottom", {15, 13, 18, 14}},
      {"stretched left", {-7, -3, 23, 11}},
      {"stretched right", {12, 3, 13, 30}},
      {"larger than display", {-2, -2, 36, 28}},
  };
  for (Uint32 layout : {ZAN_FOURCC_YV12, ZAN_FOURCC_YUY2}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The display sits inside a larger one at (40, 40): the larger one,
      // shown the whole rectangle, tells what each visible pixel must be.
      Surface big(Make(kRgb24, 100, 100));
      // Shifted by 40, every rectangle lies wholly inside the 100 x 100 surface, so the reference
      // picture is never clipped.
      ZAN_Rect big_dst{static_cast<Sint16>(c.dst.x + 40), static_cast<Sint16>(c.dst.y + 40), c.dst.w,
                       c.dst.h};
      Overlay ref(ZAN_CreateYUVOverlay(9, 7, layout, big.get()));
      Fill(ref.get(), Varied);
      ASSERT_EQ(ZAN_DisplayYUVOverlay(ref.get(), &big_dst), 0) << ZAN_GetError();

      // The display's own memory, with guard bytes that must survive.
      const int w = 20, h = 16, pitch = 3 * w + 4;
      // One spare row above and one below the display, and each row is 60 bytes of pixels and 4 of
      // padding. Anything written outside the visible pixels changes an 0xA5.
      std::vector<Uint8> memory(static_cast<std::size_t>(pitch) * (h + 2), 0xA5);
      Surface display(
          ZAN_CreateRGBSurfaceFrom(memory.data() + pitch, w, h, 24, pitch, kRgb24.r, kRgb24.g, kRgb24.b, 0));
      ASSERT_NE(display, nullptr);
      std::memset(memory.data() + pitch, 0, static_cast<std::size_t>(pitch) * h);
      // Clearing the display zeroed the padding at the row ends as well, so the guard bytes there
      // are put back.
      for (int y = 0; y < h; ++y) std::memset(memory.data() + pitch * (y + 1) + 3 * w, 0xA5, 4);
      Overlay o(ZAN_CreateYUVOverlay(9, 7, layout, display.get()));
      Fill(o.get(), Varied);
      ZAN_Rect dst = c.dst;
      ASSERT_EQ(ZAN_DisplayYUVOverlay(o.get(), &dst), 0) << ZAN_GetError();
      // Clipping must not show in the caller's rectangle, which has to come back unchanged even
      // when only part of it was drawn.
      EXPECT_EQ(std::memcmp(&dst, &c.dst, sizeof dst), 0);

      int wrong = 0, guards = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const bool inside = x >= c.dst.x && x < c.dst.x + c.dst.w && y >= c.dst.y && y < c.dst.y + c.dst.h;
          const Uint32 want = inside ? PixelAt(big.get(), x + 40, y + 40) : 0;
          wrong += PixelAt(display.get(), x, y) != want;
        }
        for (int i = 0; i < 4; ++i) guards += memory[pitch * (y + 1) + 3 * w + i] != 0xA5;
      }
      for (int i = 0; i < pitch; ++i) {
        guards += memory[i] != 0xA5;
        guards += memory[pitch * (h + 1) + i] != 0xA5;
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(guards, 0);
    }
  }
}

TEST(YUVClip, WhollyOutsideOrEmptyDrawsNothing) {
  Surface display(Make(kXrgb, 16, 16));
  Overlay o(ZAN_CreateYUVOverlay(4, 4, ZAN_FOURCC_YVYU, display.get()));
  FillFlat(o.get(), {255, 128, 128});
  // The first three rectangles only touch an edge. The fourth spans all columns, but its single
  // row is far above the surface. The fifth ends just above row 0, and the last two are empty.
  for (ZAN_Rect r : {ZAN_Rect{16, 0, 4, 4}, ZAN_Rect{0, 16, 8, 8}, ZAN_Rect{-4, 0, 4, 4},
                     ZAN_Rect{-32768, -32768, 65535, 1}, ZAN_Rect{0, -9, 6, 9}, ZAN_Rect{2, 2, 0, 4},
                     ZAN_Rect{2, 2, 4, 0}}) {
    // Having nothing to draw counts as success, not as an error.
    EXPECT_EQ(ZAN_DisplayYUVOverlay(o.get(), &r), 0) << r.x << "," << r.y << " " << r.w << "x" << r.h;
  }
  int lit = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) lit += PixelAt(display.get(), x, y) != 0;
  EXPECT_EQ(lit, 0);
  // Several of these sizes are neither 1x nor 2x, so the test for an invisible rectangle has to
  // come before the stretch surface is made.
  EXPECT_EQ(static_cast<SoftOverlay*>(o->private_data)->stretch_surface, nullptr);
}

// Odd planar sizes: the last column and row use their own chroma samples,
// which the planes hold whole; nothing past the picture is written.
TEST(YUVOdd, LastColumnAndRowUseTheirOwnChroma) {
  for (Uint32 layout : kLayouts) {
    for (int scale : {1, 2}) {
      SCOPED_TRACE(std::to_string(layout) + " x" + std::to_string(scale));
      Surface display(Make(kXrgb, 12, 12));
      Overlay o(ZAN_CreateYUVOverlay(5, 3, layout, display.get()));
      ASSERT_NE(o, nullptr);
      // Grey everywhere but the last column (and, planar, the last row),
      // which are given strong chroma of their own.
      const bool planar = o->planes == 3;
      Fill(o.get(), [planar](int x, int y) {
        // Column 4 and row 2 start a pair or block that no other column or row shares, so their
        // strong chroma must not leak into the grey. Packed layouts store chroma for each row, so
        // there the last row is grey like the others.
        return x == 4 || (planar && y == 2) ? Sample{128, 0, 255} : Sample{128, 128, 128};
      });
      ZAN_Rect at{0, 0, static_cast<Uint16>(5 * scale), static_cast<Uint16>(3 * scale)};
      ASSERT_EQ(ZAN_DisplayYUVOverlay(o.get(), &at), 0);
      // Red 128 + 177 clamps to 255, green is 82 and blue 128 - 226 clamps to 0, which makes
      // 0xFF5200.
      const Uint32 grey = 0x808080, strong = Place(kXrgb, 255, 128 - 90 + 44, 0);
      for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
          const int sx = x / scale, sy = y / scale;
          Uint32 want = 0;
          // The picture covers at most 10 x 6 of the 12 x 12 surface. The rest must stay 0, which
          // catches a converter that writes a whole pair or row pair at an odd end.
          if (sx < 5 && sy < 3) want = sx == 4 || (planar && sy == 2) ? strong : grey;
          ASSERT_EQ(PixelAt(display.get(), x, y), want) << x << "," << y;
        }
      }
    }
  }
}

class YUVDriverTest : public FakeVideoTest {
 protected:
  void TearDown() override {
    // The environment belongs to the whole process, so a setting left behind would change the
    // overlays of later tests.
    unsetenv("ZAN_VIDEO_YUV_DIRECT");
    unsetenv("ZAN_VIDEO_YUV_HWACCEL");
    FakeVideoTest::TearDown();
  }
  // Static because the driver hook is a plain function without access to the fixture. The count
  // therefore outlives a test and is set to 0 before use.
  static inline int offers = 0;
  static inline ZAN_Overlay driver_overlay{};
  static ZAN_Overlay* Offer(VideoSelf, int, int, Uint32, ZAN_Surface*) {
    ++offers;
    return &driver_overlay;
  }
  static ZAN_Overlay* Decline(VideoSelf, int, int, Uint32, ZAN_Surface*) {
    ++offers;
    return nullptr;
  }
};

TEST_F(YUVDriverTest, TheDriverIsOfferedScreenOverlaysUnlessDisabled) {
  ZAN_Surface* screen = Start(640, 480, 32);
  ASSERT_NE(screen, nullptr);
  Device()->CreateYUVOverlay = Offer;
  offers = 0;
  // Compared as a bare pointer and not put in an Overlay: the driver's overlay has static storage
  // and must not be freed.
  EXPECT_EQ(ZAN_CreateYUVOverlay(16, 16, ZAN_FOURCC_YV12, screen), &driver_overlay);
  EXPECT_EQ(offers, 1);
  // Not for other surfaces.
  Surface other(Make(kXrgb, 32, 32));
  Overlay soft(ZAN_CreateYUVOverlay(16, 16, ZAN_FOURCC_YV12, other.get()));
  ASSERT_NE(soft, nullptr);
  EXPECT_NE(soft.get(), &driver_overlay);
  EXPECT_EQ(offers, 1);
  // Switched off with a value of 0 or less; any positive number keeps it.
  for (const char* value : {"0", "-1", "no"}) {
    // The setting takes effect at the next creation, without restarting video. "no" holds no
    // number and counts as 0.
    setenv("ZAN_VIDEO_YUV_HWACCEL", value, 1);
    Overlay o(ZAN_CreateYUVOverlay(16, 16, ZAN_FOURCC_YV12, screen));
    ASSERT_NE(o, nullptr);
    EXPECT_NE(o.get(), &driver_overlay) << value;
  }
  // A disabled driver is not asked at all, as opposed to being asked and having its overlay
  // dropped.
  EXPECT_EQ(offers, 1);
  setenv("ZAN_VIDEO_YUV_HWACCEL", "2", 1);
  EXPECT_EQ(ZAN_CreateYUVOverlay(16, 16, ZAN_FOURCC_YV12, screen), &driver_overlay);
  // A driver that declines leaves it to software.
  Device()->CreateYUVOverlay = Decline;
  Overlay declined(ZAN_CreateYUVOverlay(16, 16, ZAN_FOURCC_YUY2, screen));
  ASSERT_NE(declined, nullptr);
  EXPECT_EQ(declined->hardware, 0u);
  // One offer at the start, one with the setting at "2" and one that was declined. The setting is
  // still "2" for the last, so the driver is asked before software takes over.
  EXPECT_EQ(offers, 3);
}

TEST_F(YUVDriverTest, DirectOverlaysWriteIntoTheScreenPastTheShadow) {
  // A 16-bit request on a 32-bit display: the client draws into a shadow.
  ZAN_Surface* shadow = Start(640, 480, 16);
  ASSERT_NE(shadow, nullptr);
  ZAN_Surface* screen = Device()->screen;
  ASSERT_NE(shadow, screen);
  ZAN_Rect at{100, 50, 8, 8};
  {
    Overlay o(ZAN_CreateYUVOverlay(8, 8, ZAN_FOURCC_YUY2, shadow));
    ASSERT_NE(o, nullptr);
    FillFlat(o.get(), {255, 128, 128});
    ASSERT_EQ(ZAN_DisplayYUVOverlay(o.get(), &at), 0);
    EXPECT_EQ(PixelAt(shadow, 100, 50), 0xFFFFu);
  }
  setenv("ZAN_VIDEO_YUV_DIRECT", "", 1);
  // Removes the white that the first overlay left in the shadow, so that the zero expected there
  // below means the second overlay did not write to it.
  ASSERT_EQ(ZAN_FillRect(shadow, nullptr, 0), 0);
  Overlay o(ZAN_CreateYUVOverlay(8, 8, ZAN_FOURCC_YUY2, shadow));
  ASSERT_NE(o, nullptr);
  FillFlat(o.get(), {255, 128, 128});
  ASSERT_EQ(ZAN_DisplayYUVOverlay(o.get(), &at), 0);
  // The same white in the screen's own 32-bit format, where the shadow held 0xFFFF: a direct
  // overlay converts for the screen, not for the surface it was created with.
  EXPECT_EQ(PixelAt(screen, 100, 50), 0x00FFFFFFu);
  EXPECT_EQ(PixelAt(shadow, 100, 50), 0u);
  EXPECT_EQ(Shown(107, 57), 0xFFFFFFu);
}

// A screen centred in a larger mode must be locked before its pixels are
// written, the stretched path included, or the picture lands off centre.
TEST_F(YUVDriverTest, CentredScreensAreLockedForEveryScale) {
  zan_test::fake_config.display_memory = true;
  ZAN_Surface* screen = Start(700, 500, 32, ZAN_HWSURFACE);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen, Device()->screen.load());
  // Guards the premise: 700 x 500 in 800 x 600 leaves 50 pixels on each side, and without an
  // offset a missing lock would go unnoticed.
  ASSERT_NE(screen->offset, 0);
  Overlay o(ZAN_CreateYUVOverlay(10, 10, ZAN_FOURCC_IYUV, screen));
  ASSERT_NE(o, nullptr);
  FillFlat(o.get(), {255, 128, 128});
  // In turn 1x, 2x, stretched, and a 1x rectangle of which only the 5 x 5 corner is on the screen.
  for (ZAN_Rect r : {ZAN_Rect{0, 0, 10, 10}, ZAN_Rect{20, 0, 20, 20}, ZAN_Rect{50, 0, 15, 12},
                     ZAN_Rect{695, 495, 10, 10}}) {
    ASSERT_EQ(ZAN_DisplayYUVOverlay(o.get(), &r), 0) << ZAN_GetError();
    // The area starts at (50, 50) of the 800 x 600 mode.
    EXPECT_EQ(Shown(50 + r.x, 50 + r.y), 0xFFFFFFu) << r.x;
  }
  // Pixels just outside the area, and the mode's own corner, where the first rectangle would land
  // if the offset were ignored.
  EXPECT_EQ(Shown(49, 49), 0u);
  EXPECT_EQ(Shown(0, 0), 0u);
  EXPECT_EQ(Shown(749, 549), 0xFFFFFFu);
  EXPECT_EQ(Shown(750, 550), 0u);
  // Every lock taken while drawing has been released again, the clipped display included.
  EXPECT_EQ(screen->locked, 0u);
}

}  // namespace
