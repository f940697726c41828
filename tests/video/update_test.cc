// Screen updates, palettes and the window-manager requests, checked in what
// the test driver's window shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fake_video_driver.h"
#include "tests/support/surfaces.h"
#include "video/front_end.h"
#include "zan/error.h"
#include "zan/mouse.h"
#include "zan/syswm.h"
#include "zan/video.h"

namespace {

using zan_test::fake_config;
using zan_test::FakeVideoTest;

// Packs red, green and blue as 0xRRGGBB, the layout the expected window values below are written
// in: {10, 20, 30} gives 0x0A141E. The fourth member of the colour is left out, so comparisons
// made through this ignore it.
Uint32 Rgb(const ZAN_Color& c) { return Uint32{c.r} << 16 | Uint32{c.g} << 8 | c.b; }

class Updates : public FakeVideoTest {
 protected:
  // A mode with the cursor out of the way, so the window shows only what the
  // test draws.
  ZAN_Surface* StartHidden(int w, int h, int bpp, Uint32 flags = 0) {
    // These are EXPECTs because gtest's ASSERT macros can only be used in functions returning
    // void. A failed mode set therefore still returns, with null, and each test has to check the
    // pointer before using it.
    EXPECT_EQ(ZAN_VideoInit(nullptr, 0), 0) << ZAN_GetError();
    ZAN_ShowCursor(0);
    ZAN_Surface* s = ZAN_SetVideoMode(w, h, bpp, flags);
    EXPECT_NE(s, nullptr) << ZAN_GetError();
    // Drops whatever the start-up and mode set logged, so that a test can count its own updates
    // from zero.
    Log().updates.clear();
    return s;
  }

  // The pixel value is in the surface's own format: a palette index at 8 bits, a packed colour at
  // 32. Positions are cut to 16 bits signed and sizes to 16 bits unsigned. A failed ASSERT in here
  // leaves only this helper, and the test goes on.
  void Fill(ZAN_Surface* s, int x, int y, int w, int h, Uint32 pixel) {
    ZAN_Rect r = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                  static_cast<Uint16>(h)};
    ASSERT_EQ(ZAN_FillRect(s, &r, pixel), 0);
  }
};

// The pattern gives each pixel of the screen its own value: 977 and 131 share no factor and y
// stays below 977, so no two positions collide. The largest value, 687052 at (639, 479), fits in
// 24 bits, so the mask loses nothing. A copy shifted by even one pixel would show.
TEST_F(Updates, RectanglesReachTheWindowPixelForPixel) {
  ZAN_Surface* screen = StartHidden(640, 480, 32);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(ZAN_LockSurface(screen), 0);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x)
      zan_test::SetPixel32(screen, x, y, static_cast<Uint32>(x * 977 + y * 131) & 0xFFFFFF);
  }
  ZAN_UnlockSurface(screen);
  // Only this rectangle is sent although the whole surface was drawn. The loop below also looks at
  // a margin of ten pixels round it, which has to be still black in the window.
  ZAN_UpdateRect(screen, 100, 50, 20, 10);
  for (int y = 40; y < 70; ++y) {
    for (int x = 90; x < 130; ++x) {
      const bool inside = x >= 100 && x < 120 && y >= 50 && y < 60;
      ASSERT_EQ(Shown(x, y), inside ? (static_cast<Uint32>(x * 977 + y * 131) & 0xFFFFFF) : 0u)
          << x << "," << y;
    }
  }
  // Without double buffering a flip has to bring the rest of the surface to the window too; the
  // far corner stands for it.
  ZAN_Flip(screen);
  EXPECT_EQ(Shown(639, 479), static_cast<Uint32>(639 * 977 + 479 * 131) & 0xFFFFFF);
}

TEST_F(Updates, WholeSurfaceZeroSizesAndRectanglesPastTheEdge) {
  ZAN_Surface* screen = StartHidden(640, 480, 32);
  ASSERT_NE(screen, nullptr);
  struct Case {
    Sint32 x, y;
    Uint32 w, h;
    bool updates;
  };
  // Zero sizes mean the whole surface only from 0,0; from 10,0 or 0,10 nothing is sent. A
  // rectangle that goes past the edge is dropped, not cut: 600 + 41 is one more than 640, while
  // 600 + 40 and 470 + 10 end exactly on the edges and pass.
  for (const Case c :
       {Case{0, 0, 0, 0, true}, Case{10, 0, 0, 0, false}, Case{0, 10, 0, 0, false},
        Case{600, 0, 41, 10, false}, Case{600, 470, 40, 10, true}, Case{0, 0, 640, 481, false}}) {
    Log().updates.clear();
    ZAN_UpdateRect(screen, c.x, c.y, c.w, c.h);
    EXPECT_EQ(Log().updates.size(), c.updates ? 1u : 0u) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
  ZAN_UpdateRect(screen, 0, 0, 0, 0);
  // Each entry of the log is one call to the driver, holding its list of rectangles. The zero
  // sizes must have been turned into real ones by then.
  ASSERT_EQ(Log().updates.back().size(), 1u);
  EXPECT_EQ(Log().updates.back()[0].w, 640);
  EXPECT_EQ(Log().updates.back()[0].h, 480);

  // A surface that is not the display's is not shown.
  ZAN_Surface* other = zan_test::Create(10, 10, 32);
  Log().updates.clear();
  ZAN_UpdateRect(other, 0, 0, 0, 0);
  EXPECT_TRUE(Log().updates.empty());
  ZAN_FreeSurface(other);
}

TEST_F(Updates, ACentredAreaIsShiftedForTheDriverAndTheCallersRectanglesKept) {
  ZAN_Surface* screen = StartHidden(700, 500, 32);
  ASSERT_NE(screen, nullptr);
  Fill(screen, 0, 0, 10, 10, 0xFF8000);
  // The second rectangle ends exactly at 700,500, the far corner of the area asked for, so both
  // ends of the shift are checked.
  ZAN_Rect rects[2] = {{0, 0, 10, 10}, {690, 490, 10, 10}};
  ZAN_UpdateRects(screen, 2, rects);
  EXPECT_EQ(rects[0].x, 0);
  EXPECT_EQ(rects[1].y, 490);
  // Both rectangles go to the driver in one call. The shift of 50 is what centring 700x500 in
  // 800x600 gives, (800 - 700) / 2 and (600 - 500) / 2, so 490 becomes 540.
  ASSERT_EQ(Log().updates.size(), 1u);
  EXPECT_EQ(Log().updates[0][0].x, 50);
  EXPECT_EQ(Log().updates[0][1].y, 540);
  // The first and last pixel of the square, then the pixels just outside it, pin the shift down to
  // the pixel.
  EXPECT_EQ(Shown(50, 50), 0xFF8000u);
  EXPECT_EQ(Shown(59, 59), 0xFF8000u);
  EXPECT_EQ(Shown(49, 50), 0u);
  EXPECT_EQ(Shown(60, 60), 0u);
}

TEST_F(Updates, AnEmulated8BitModeShowsTheShadowThroughItsPalette) {
  // With only a 32-bit mode on offer, an 8-bit request has to be met by a shadow surface that is
  // converted on its way to the screen.
  fake_config.modes = {{32, {{0, 0, 320, 200}}}};
  ZAN_Surface* shadow = StartHidden(320, 200, 8);
  ASSERT_NE(shadow, nullptr);
  ASSERT_EQ(shadow, Device()->shadow.load());
  Fill(shadow, 0, 0, 320, 200, 0x05);
  Fill(shadow, 10, 10, 5, 5, 0xE0);
  ZAN_UpdateRect(shadow, 0, 0, 0, 0);
  const ZAN_Color* cube = shadow->format->palette->colors;
  EXPECT_EQ(Shown(0, 0), Rgb(cube[0x05]));
  EXPECT_EQ(Shown(12, 12), 0xFF0000u);

  // New colours redraw the whole screen at once.
  ZAN_Color colors[2] = {{10, 20, 30, 0}, {200, 100, 50, 0}};
  Log().updates.clear();
  // Entries 5 and 6 change. The background is drawn with index 5 and so turns to 10, 20, 30, which
  // is 0x0A141E; the square uses 0xE0 and stays red. No update is asked for here, so the one
  // logged must come from the palette change itself.
  EXPECT_EQ(ZAN_SetColors(shadow, colors, 5, 2), 1);
  ASSERT_EQ(Log().updates.size(), 1u);
  // A step of 7 keeps the loop short and still hits the square once, at 14,14.
  for (int y = 0; y < 200; y += 7) {
    for (int x = 0; x < 320; x += 7) {
      const bool red = x >= 10 && x < 15 && y >= 10 && y < 15;
      ASSERT_EQ(Shown(x, y), red ? 0xFF0000u : 0x0A141Eu) << x << "," << y;
    }
  }
  // The driver's palette is not touched: the screen is not indexed.
  const auto after_mode_set = Log().set_colors.size();
  EXPECT_EQ(ZAN_SetColors(shadow, colors, 0, 1), 1);
  EXPECT_EQ(Log().set_colors.size(), after_mode_set);
}

TEST_F(Updates, ShadowCopiesStayInsideTheShadow) {
  fake_config.modes = {{32, {{0, 0, 320, 200}}}};
  ZAN_Surface* shadow = StartHidden(320, 200, 8);
  ASSERT_NE(shadow, nullptr);
  Fill(shadow, 0, 0, 320, 200, 0xE0);
  // The single-rectangle call refuses a negative start outright, so nothing is copied. The list
  // call below cuts its rectangles instead.
  ZAN_UpdateRect(shadow, -5, 0, 10, 10);
  EXPECT_TRUE(Log().updates.empty());
  EXPECT_EQ(Shown(0, 0), 0u);
  // Rectangles reaching past any edge: only their part inside is copied.
  ZAN_Rect rects[2] = {{-10, -10, 30, 30}, {300, 190, 50, 50}};
  // Cut to the surface, the first covers 0 to 19 both ways and the second covers 300 to 319 by 190
  // to 199. The checks look at pixels on both sides of those limits.
  ZAN_UpdateRects(shadow, 2, rects);
  EXPECT_EQ(Shown(0, 0), 0xFF0000u);
  EXPECT_EQ(Shown(19, 19), 0xFF0000u);
  EXPECT_EQ(Shown(20, 20), 0u);
  EXPECT_EQ(Shown(319, 199), 0xFF0000u);
  EXPECT_EQ(Shown(299, 199), 0u);
  // The cutting must not be written back into the caller's rectangle.
  EXPECT_EQ(rects[0].x, -10);
}

TEST_F(Updates, PaletteRangesAreCutToTheFormat) {
  fake_config.modes = {{8, {{0, 0, 64, 64}}}};
  fake_config.hw_palette = true;
  ZAN_Surface* screen = StartHidden(64, 64, 8, ZAN_HWPALETTE);
  ASSERT_NE(screen, nullptr);
  // A real 8-bit mode needs no shadow, so palette changes on this surface go to the driver.
  ASSERT_EQ(screen, Device()->screen.load());
  std::vector<ZAN_Color> colors(10, ZAN_Color{1, 2, 3, 0});
  Log().set_colors.clear();
  // Entries 250 to 259 are asked for but the palette ends at 255: six are set, and the answer is 0
  // because four were left out.
  EXPECT_EQ(ZAN_SetPalette(screen, ZAN_LOGPAL | ZAN_PHYSPAL, colors.data(), 250, 10), 0);
  ASSERT_EQ(Log().set_colors.size(), 1u);
  EXPECT_EQ(Log().set_colors[0].first, 250);
  EXPECT_EQ(Log().set_colors[0].colors.size(), 6u);
  EXPECT_EQ(screen->format->palette->colors[255].b, 3);

  // A surface without a palette, and one that is not the display's.
  ZAN_Surface* direct = zan_test::Create(4, 4, 32);
  EXPECT_EQ(ZAN_SetColors(direct, colors.data(), 0, 1), 0);
  ZAN_Surface* indexed = zan_test::Create(4, 4, 8);
  Log().set_colors.clear();
  // An indexed surface off the display takes the colours into its own palette, and the driver
  // hears nothing.
  EXPECT_EQ(ZAN_SetColors(indexed, colors.data(), 0, 1), 1);
  EXPECT_TRUE(Log().set_colors.empty());
  EXPECT_EQ(indexed->format->palette->colors[0].r, 1);
  ZAN_FreeSurface(direct);
  ZAN_FreeSurface(indexed);
}

// Whatever range a caller names, only the part inside the palette is set (the
// caller's colour k going to entry first + k), the driver sees just that part,
// and the answer is 1 only when the whole range was inside.
TEST_F(Updates, PaletteRangesAreCutAtBothEnds) {
  fake_config.modes = {{8, {{0, 0, 64, 64}}}};
  fake_config.hw_palette = true;
  ZAN_Surface* screen = StartHidden(64, 64, 8, ZAN_HWPALETTE);
  ASSERT_NE(screen, nullptr);
  ZAN_Surface* offscreen = zan_test::Create(4, 4, 8);
  ASSERT_NE(offscreen, nullptr);
  // Red holds the low byte of k and green the high byte, so colours 256 apart still differ. That
  // matters when 300 colours start at entry -5: entry 255 takes colour 260, stored as {4, 1,
  // 0x77}.
  std::vector<ZAN_Color> given(512);
  for (int k = 0; k < 512; ++k)
    given[k] = ZAN_Color{static_cast<Uint8>(k), static_cast<Uint8>(k >> 8), 0x77, 0};

  struct Case {
    const char* name;
    int first, count;
    int answer;
    int lo, hi;  // the entries set
  };
  // The range set is lo up to but not including hi. Five colours from -2 cover -2 to 2, so entries
  // 0 to 2 take colours 2 to 4. The INT_MAX and INT_MIN rows catch arithmetic done in plain int: 1
  // + INT_MAX overflows, and INT_MIN + INT_MAX is -1. An empty range at 0 counts as wholly inside
  // and answers 1.
  const Case cases[] = {
      {"inside", 10, 5, 1, 10, 15},
      {"to_the_last_entry", 250, 6, 1, 250, 256},
      {"past_the_end", 250, 10, 0, 250, 256},
      {"from_before_the_start", -2, 5, 0, 0, 3},
      {"over_more_than_all", -5, 300, 0, 0, 256},
      {"wholly_before", -10, 5, 0, 0, 0},
      {"ending_at_the_start", -5, 5, 0, 0, 0},
      {"from_the_end", 256, 1, 0, 0, 0},
      {"from_far_beyond", INT_MAX, 1, 0, 0, 0},
      {"negative_count", 10, -1, 0, 0, 0},
      {"most_negative_count", 0, INT_MIN, 0, 0, 0},
      {"count_overflowing_the_end", 1, INT_MAX, 0, 1, 256},
      {"first_plus_count_below_zero", INT_MIN, INT_MAX, 0, 0, 0},
      {"nothing_asked", 0, 0, 1, 0, 0},
  };
  for (ZAN_Surface* target : {screen, offscreen}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(target == screen ? "screen, " : "offscreen, ") + c.name);
      ZAN_Palette* palette = target->format->palette;
      // A copy, since the palette is changed in place; entries outside the range are compared with
      // it.
      const std::vector<ZAN_Color> before(palette->colors, palette->colors + 256);
      Log().set_colors.clear();
      EXPECT_EQ(ZAN_SetPalette(target, ZAN_LOGPAL | ZAN_PHYSPAL, given.data(), c.first, c.count), c.answer);
      for (int i = 0; i < 256; ++i) {
        const bool set = i >= c.lo && i < c.hi;
        const ZAN_Color want =
            set ? given[static_cast<std::size_t>(i - static_cast<Sint64>(c.first))] : before[i];
        ASSERT_EQ(Rgb(palette->colors[i]), Rgb(want)) << "entry " << i;
      }
      // The driver is called once with the cut range, and not at all when nothing is left of it or
      // the surface is not the screen.
      if (target == screen && c.hi > c.lo) {
        ASSERT_EQ(Log().set_colors.size(), 1u);
        EXPECT_EQ(Log().set_colors[0].first, c.lo);
        EXPECT_EQ(Log().set_colors[0].colors.size(), static_cast<std::size_t>(c.hi - c.lo));
      } else {
        EXPECT_TRUE(Log().set_colors.empty());
      }
      // Put the palette back, so that the next case sees its own colours.
      std::copy(before.begin(), before.end(), palette->colors);
    }
  }
  // No colours to read: nothing set.
  for (ZAN_Surface* target : {screen, offscreen}) {
    // A null colour array answers 0 even for a count of 0, unlike an empty range with a valid
    // array, which answers 1 above.
    for (int count : {0, 4}) EXPECT_EQ(ZAN_SetColors(target, nullptr, 0, count), 0) << count;
  }
  ZAN_FreeSurface(offscreen);
}

TEST_F(Updates, APhysicalOnlyChangeShowsOtherColoursButKeepsTheLogicalPalette) {
  fake_config.modes = {{8, {{0, 0, 64, 64}}}};
  fake_config.hw_palette = true;
  ZAN_Surface* screen = StartHidden(64, 64, 8, ZAN_HWPALETTE);
  ASSERT_NE(screen, nullptr);
  // Taken by value, because a pointer into the palette would follow any change and the comparison
  // below would prove nothing.
  const ZAN_Color logical = screen->format->palette->colors[7];
  ZAN_Color shown = {9, 8, 7, 0};
  EXPECT_EQ(ZAN_SetPalette(screen, ZAN_PHYSPAL, &shown, 7, 1), 1);
  EXPECT_EQ(Rgb(Log().hw_colors[7]), 0x090807u);
  EXPECT_EQ(Rgb(screen->format->palette->colors[7]), Rgb(logical));
  // The split needs a second palette: the logical one keeps the caller's colours while this one
  // records what the hardware shows.
  ASSERT_NE(Device()->physical_palette, nullptr);
  EXPECT_EQ(Rgb(Device()->physical_palette->colors[7]), 0x090807u);

  // Without an exclusive palette the split is refused: both change.
  ZAN_VideoQuit();
  fake_config.hw_palette = false;
  fake_config.modes = {{8, {{0, 0, 64, 64}}}, {32, {{0, 0, 64, 64}}}};
  ZAN_Surface* plain = StartHidden(64, 64, 8, ZAN_ANYFORMAT);
  ASSERT_NE(plain, nullptr);
  // Checks the premise of this half: the mode came without the exclusive palette, so a
  // physical-only request has to change the logical colours as well.
  ASSERT_EQ(plain->flags & ZAN_HWPALETTE, 0u);
  EXPECT_EQ(ZAN_SetPalette(plain, ZAN_PHYSPAL, &shown, 7, 1), 1);
  EXPECT_EQ(Rgb(plain->format->palette->colors[7]), 0x090807u);
}

TEST_F(Updates, FlipOfADoubleBufferedDisplayAsksTheDriver) {
  fake_config.display_memory = true;
  ZAN_Surface* screen = StartHidden(640, 480, 32, ZAN_DOUBLEBUF);
  ASSERT_NE(screen, nullptr);
  Log().flips.clear();
  EXPECT_EQ(ZAN_Flip(screen), 0);
  // The driver is asked to flip once, and no rectangles are sent.
  EXPECT_EQ(Log().flips, (std::vector<int>{1}));
  EXPECT_TRUE(Log().updates.empty());
}

TEST_F(Updates, CaptionRoundTrip) {
  // An address that is never read through, used as a marker: it tells a pointer left alone from
  // one set to null, which is what the call gives once the display is up but no caption is set.
  char* title = reinterpret_cast<char*>(1);
  char* icon = reinterpret_cast<char*>(1);
  ZAN_WM_GetCaption(&title, &icon);  // no display: untouched
  EXPECT_EQ(title, reinterpret_cast<char*>(1));
  ASSERT_EQ(ZAN_VideoInit(nullptr, 0), 0);
  ZAN_WM_GetCaption(&title, &icon);
  EXPECT_EQ(title, nullptr);
  EXPECT_EQ(icon, nullptr);

  std::string text = "Zan window";
  ZAN_WM_SetCaption(text.c_str(), "zan");
  text[0] = 'X';  // the library keeps its own copy
  ZAN_WM_GetCaption(&title, &icon);
  EXPECT_STREQ(title, "Zan window");
  EXPECT_STREQ(icon, "zan");
  EXPECT_EQ(Log().title, "Zan window");

  // A null title means leave it as it is, so the old one survives while the icon name changes.
  // With both null, below, the driver is not called at all and the count stays at 2.
  ZAN_WM_SetCaption(nullptr, "small");
  ZAN_WM_GetCaption(&title, nullptr);
  EXPECT_STREQ(title, "Zan window");
  EXPECT_EQ(Log().icon, "small");
  EXPECT_EQ(Log().caption_calls, 2);
  ZAN_WM_SetCaption(nullptr, nullptr);
  EXPECT_EQ(Log().caption_calls, 2);
}

TEST_F(Updates, IconMaskClearsTheTransparentPixels) {
  ASSERT_EQ(ZAN_VideoInit(nullptr, 0), 0);
  // 8 bits, key 0: the index-0 pixels are transparent.
  ZAN_Surface* icon8 = zan_test::Create(10, 2, 8);
  // Fills the row padding too. Rows are pitch bytes apart, which may be more than the ten pixels,
  // so the second row is reached through pitch.
  std::memset(icon8->pixels, 1, static_cast<std::size_t>(icon8->pitch) * 2);
  static_cast<Uint8*>(icon8->pixels)[0] = 0;
  static_cast<Uint8*>(icon8->pixels)[9] = 0;
  static_cast<Uint8*>(icon8->pixels)[icon8->pitch + 3] = 0;
  ASSERT_EQ(ZAN_SetColorKey(icon8, ZAN_SRCCOLORKEY, 0), 0);
  ZAN_WM_SetIcon(icon8, nullptr);
  // One bit per pixel, leftmost in the top bit, 1 meaning shown, each row starting on a new byte.
  // Row 0 clears pixel 0 (0x7F) and pixel 9, the second bit of the next byte (0xBF); row 1 clears
  // pixel 3 (0xEF). The unused bits at the end of a row stay set.
  EXPECT_EQ(Log().icon_mask, (std::vector<Uint8>{0x7F, 0xBF, 0xEF, 0xFF}));

  // The same icon run-length encoded.
  ASSERT_EQ(ZAN_SetColorKey(icon8, ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0), 0);
  ZAN_Surface* target = zan_test::Create(10, 2, 8);
  ZAN_BlitSurface(icon8, nullptr, target, nullptr);  // encodes it
  ZAN_FreeSurface(target);
  // Emptied so that the mask left from the first call cannot satisfy the check below.
  Log().icon_mask.clear();
  ZAN_WM_SetIcon(icon8, nullptr);
  EXPECT_EQ(Log().icon_mask, (std::vector<Uint8>{0x7F, 0xBF, 0xEF, 0xFF}));

  // 32 bits with alpha: pixels whose alpha is 0.
  ZAN_Surface* icon32 = zan_test::Create(3, 1, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  zan_test::SetPixel32(icon32, 0, 0, 0xFF123456);
  zan_test::SetPixel32(icon32, 1, 0, 0x00123456);
  zan_test::SetPixel32(icon32, 2, 0, 0x80000000);
  ZAN_WM_SetIcon(icon32, nullptr);
  // Only pixel 1 has alpha 0, which clears the second bit. Pixel 2, at alpha 0x80, is half
  // transparent but still counts as shown.
  EXPECT_EQ(Log().icon_mask, (std::vector<Uint8>{0xBF}));

  // Neither key nor alpha: every pixel shows. A given mask goes as it is.
  ZAN_SetAlpha(icon32, 0, 255);
  ZAN_WM_SetIcon(icon32, nullptr);
  EXPECT_EQ(Log().icon_mask, (std::vector<Uint8>{0xFF}));
  // Three pixels in one row need a single byte. The value differs from the 0xFF that would be
  // worked out for this icon, so the check shows the given mask was used.
  Uint8 mask = 0x40;
  ZAN_WM_SetIcon(icon32, &mask);
  EXPECT_EQ(Log().icon_mask, (std::vector<Uint8>{0x40}));
  ZAN_FreeSurface(icon8);
  ZAN_FreeSurface(icon32);
}

TEST_F(Updates, GrabModesAndFullScreen) {
  fake_config.grab = false;
  ASSERT_NE(Start(640, 480, 32), nullptr);
  // A driver that cannot grab makes the request answer "off", so callers have to read the answer
  // and not assume they got what they asked for.
  EXPECT_EQ(ZAN_WM_GrabInput(ZAN_GRAB_ON), ZAN_GRAB_OFF);
  ZAN_VideoQuit();

  fake_config.grab = true;
  ZAN_Surface* screen = Start(640, 480, 32);
  ASSERT_NE(screen, nullptr);
  Log().grab_requests.clear();
  Log().update_mouse_mode = 0;
  EXPECT_EQ(ZAN_WM_GrabInput(ZAN_GRAB_ON), ZAN_GRAB_ON);
  EXPECT_EQ(ZAN_WM_GrabInput(ZAN_GRAB_ON), ZAN_GRAB_ON);  // already on: the driver is not asked again
  EXPECT_EQ(Log().grab_requests, (std::vector<int>{1}));
  EXPECT_EQ(Log().update_mouse_mode, 1);

  // Switching to full screen keeps the grab but in its full-screen form.
  EXPECT_EQ(ZAN_WM_ToggleFullScreen(screen), 1);
  EXPECT_EQ(Log().toggle_requests, (std::vector<int>{1}));
  EXPECT_NE(screen->flags & ZAN_FULLSCREEN, 0u);
  // The stored mode is the caller's choice plus the full-screen constant. Queries take that
  // constant off again, so the caller still sees plain "on".
  EXPECT_EQ(Device()->grab_mode, ZAN_GRAB_ON + ZAN_GRAB_FULLSCREEN);
  EXPECT_EQ(ZAN_WM_GrabInput(ZAN_GRAB_QUERY), ZAN_GRAB_ON);
  // In full screen the input stays grabbed: "off" is reported but the
  // driver keeps its grab.
  EXPECT_EQ(ZAN_WM_GrabInput(ZAN_GRAB_OFF), ZAN_GRAB_OFF);
  EXPECT_EQ(Device()->grab_mode, ZAN_GRAB_FULLSCREEN);
  // Still the one request from before: neither the switch to full screen nor the "off" reached the
  // driver, and the "on" after it does not either.
  EXPECT_EQ(Log().grab_requests, (std::vector<int>{1}));
  EXPECT_EQ(ZAN_WM_GrabInput(ZAN_GRAB_ON), ZAN_GRAB_ON);
  EXPECT_EQ(Log().grab_requests, (std::vector<int>{1}));

  EXPECT_EQ(ZAN_WM_ToggleFullScreen(screen), 1);
  EXPECT_EQ(screen->flags & ZAN_FULLSCREEN, 0u);
  // Leaving full screen removes only the added constant, so the caller's last choice, "on", is in
  // force again.
  EXPECT_EQ(Device()->grab_mode, ZAN_GRAB_ON);
}

TEST_F(Updates, ToggleFullScreenOnlyForThePublicSurfaceAndOnlyWhenTheDriverSwitches) {
  ZAN_Surface* shadow = Start(640, 480, 8);
  ASSERT_NE(shadow, nullptr);
  // The surface the driver draws on, distinct from the shadow the caller was given.
  ZAN_Surface* screen = Device()->screen;
  ZAN_Surface* other = zan_test::Create(4, 4, 32);
  EXPECT_EQ(ZAN_WM_ToggleFullScreen(other), 0);
  EXPECT_EQ(ZAN_WM_ToggleFullScreen(screen), 0);  // hidden behind the shadow
  EXPECT_TRUE(Log().toggle_requests.empty());
  // When the driver refuses, the flag must stay clear, or the surface would claim a state the
  // window is not in.
  fake_config.toggle_answer = 0;
  EXPECT_EQ(ZAN_WM_ToggleFullScreen(shadow), 0);
  EXPECT_EQ(shadow->flags & ZAN_FULLSCREEN, 0u);
  fake_config.toggle_answer = 1;
  EXPECT_EQ(ZAN_WM_ToggleFullScreen(shadow), 1);
  EXPECT_NE(shadow->flags & ZAN_FULLSCREEN, 0u);
  // The flag is set on both surfaces, so the public one and the hidden one agree.
  EXPECT_NE(screen->flags & ZAN_FULLSCREEN, 0u);
  ZAN_FreeSurface(other);
}

TEST_F(Updates, RequestsWithoutDriverSupport) {
  // Each of these takes a request away from the driver. The calls must then answer 0 or do
  // nothing, not fail.
  fake_config.toggle = false;
  fake_config.icon = false;
  fake_config.caption = false;
  ZAN_Surface* screen = Start(640, 480, 32);
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(ZAN_WM_IconifyWindow(), 0);
  EXPECT_EQ(ZAN_WM_ToggleFullScreen(screen), 0);
  ZAN_SysWMinfo info{};
  EXPECT_EQ(ZAN_GetWMInfo(&info), 0);
  ZAN_WM_SetCaption("kept", nullptr);
  char* title = nullptr;
  ZAN_WM_GetCaption(&title, nullptr);
  // The caption is stored by the library, so it can be read back even though the driver cannot
  // show it.
  EXPECT_STREQ(title, "kept");
  ZAN_Surface* icon = zan_test::Create(8, 8, 32);
  ZAN_WM_SetIcon(icon, nullptr);
  EXPECT_TRUE(Log().icon_mask.empty());
  ZAN_FreeSurface(icon);
}

}  // namespace
