// Cursors: making, choosing, showing and freeing them, the software cursor
// drawn into the screen and the background it covers restored exactly, and
// the driver's own pointer when it has one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "events/mouse.h"
#include "tests/support/fake_video_driver.h"
#include "tests/support/surfaces.h"
#include "zan/error.h"
#include "zan/mouse.h"
#include "zan/video.h"

namespace {

using zan_test::fake_config;
using zan_test::FakeVideoTest;

constexpr Uint32 kWhite = 0xFFFFFF;

// A background in which every pixel differs from its neighbours.
Uint32 Pattern(int x, int y) {
  return (static_cast<Uint32>(x) * 2654435761u ^ static_cast<Uint32>(y) * 40503u) & 0x7F7F7F;
}

class Cursors : public FakeVideoTest {
 protected:
  ZAN_Surface* StartPatterned(int w, int h) {
    fake_config.modes = {{32, {{0, 0, static_cast<Uint16>(w), static_cast<Uint16>(h)}}}};
    ZAN_Surface* screen = Start(w, h, 32);
    if (screen == nullptr) return nullptr;
    // Drawn with the cursor out of the way, so that it saves the pattern.
    ZAN_ShowCursor(0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) zan_test::SetPixel32(screen, x, y, Pattern(x, y));
    }
    ZAN_UpdateRect(screen, 0, 0, 0, 0);
    ZAN_ShowCursor(1);
    return screen;
  }

  void MoveTo(int x, int y) { ZAN_PostMouseMotion(0, 0, static_cast<Sint16>(x), static_cast<Sint16>(y)); }

  // Both the screen's pixels and the window show the background everywhere.
  void ExpectBackgroundEverywhere(ZAN_Surface* screen) {
    for (int y = 0; y < screen->height; ++y) {
      for (int x = 0; x < screen->width; ++x) {
        ASSERT_EQ(zan_test::Pixel32(screen, x, y), Pattern(x, y)) << x << "," << y;
        ASSERT_EQ(Shown(x, y), Pattern(x, y)) << x << "," << y;
      }
    }
  }

  // The arrow at (x, y): its first row is two white pixels, its second
  // white, black, white.
  void ExpectArrowAt(int x, int y) {
    EXPECT_EQ(Shown(x, y), kWhite);
    EXPECT_EQ(Shown(x + 1, y), kWhite);
    EXPECT_EQ(Shown(x + 2, y), Pattern(x + 2, y));
    EXPECT_EQ(Shown(x, y + 1), kWhite);
    EXPECT_EQ(Shown(x + 1, y + 1), 0u);
    EXPECT_EQ(Shown(x + 2, y + 1), kWhite);
    EXPECT_EQ(Shown(x + 3, y + 1), Pattern(x + 3, y + 1));
  }
};

TEST_F(Cursors, WidthIsRoundedUpAndTheHotSpotMustLieInside) {
  Uint8 data[2 * 4] = {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  Uint8 mask[2 * 4] = {0x00, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  ZAN_Cursor* cursor = ZAN_CreateCursor(data, mask, 12, 4, 15, 0);
  ASSERT_NE(cursor, nullptr) << ZAN_GetError();
  EXPECT_EQ(cursor->area.w, 16);
  EXPECT_EQ(cursor->area.h, 4);
  // The stored mask also covers every image pixel.
  EXPECT_EQ(cursor->mask[0], 0x80);
  EXPECT_EQ(cursor->mask[1], 0xF0);
  EXPECT_EQ(cursor->mask[7], 0x01);
  EXPECT_EQ(cursor->mask, cursor->data + 8);
  ZAN_FreeCursor(cursor);

  for (const auto& [hx, hy] : std::vector<std::pair<int, int>>{{16, 0}, {-1, 0}, {0, 4}, {0, -1}}) {
    EXPECT_EQ(ZAN_CreateCursor(data, mask, 12, 4, hx, hy), nullptr);
    EXPECT_STREQ(ZAN_GetError(), "Cursor hot spot doesn't lie within cursor");
  }
}

TEST_F(Cursors, TheArrowFollowsThePointerAndTheBackgroundComesBackExactly) {
  ZAN_Surface* screen = StartPatterned(320, 200);
  ASSERT_NE(screen, nullptr);
  MoveTo(100, 50);
  ExpectArrowAt(100, 50);
  EXPECT_EQ(zan_test::Pixel32(screen, 101, 51), 0u);  // drawn into the screen itself
  MoveTo(200, 120);
  ExpectArrowAt(200, 120);
  // Where the arrow was, the window and the screen show the background again.
  for (int y = 50; y < 66; ++y) {
    for (int x = 100; x < 116; ++x) {
      ASSERT_EQ(Shown(x, y), Pattern(x, y)) << x << "," << y;
      ASSERT_EQ(zan_test::Pixel32(screen, x, y), Pattern(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(ZAN_ShowCursor(0), 1);
  ExpectBackgroundEverywhere(screen);
}

TEST_F(Cursors, ACursorPastTheRightAndBottomEdgesIsClipped) {
  ZAN_Surface* screen = StartPatterned(64, 48);
  ASSERT_NE(screen, nullptr);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{62, 10}, {10, 46}, {63, 47}, {60, 44}}) {
    MoveTo(x, y);
    EXPECT_EQ(Shown(x, y), kWhite) << x << "," << y;
    // The driver was asked to show only the part inside the screen.
    const ZAN_Rect& shown = Log().updates.back().back();
    EXPECT_EQ(shown.x + shown.w, std::min(x + 16, 64));
    EXPECT_EQ(shown.y + shown.h, std::min(y + 16, 48));
  }
  MoveTo(0, 0);
  ASSERT_EQ(ZAN_ShowCursor(0), 1);
  ExpectBackgroundEverywhere(screen);
}

TEST_F(Cursors, OnlyADrawnCursorIsErased) {
  ZAN_Surface* screen = StartPatterned(64, 48);
  ASSERT_NE(screen, nullptr);
  MoveTo(20, 20);
  // Showing the current cursor again, twice, leaves one cursor to take away.
  ZAN_SetCursor(nullptr);
  ZAN_SetCursor(nullptr);
  MoveTo(40, 30);
  EXPECT_EQ(Shown(20, 20), Pattern(20, 20));
  EXPECT_EQ(Shown(21, 21), Pattern(21, 21));

  // A cursor chosen while hidden was never drawn: nothing of it is erased.
  ASSERT_EQ(ZAN_ShowCursor(0), 1);
  Uint8 data[8] = {};
  Uint8 mask[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ZAN_Cursor* block = ZAN_CreateCursor(data, mask, 8, 8, 0, 0);
  ASSERT_NE(block, nullptr);
  ZAN_SetCursor(block);
  ExpectBackgroundEverywhere(screen);
  ASSERT_EQ(ZAN_ShowCursor(1), 0);
  EXPECT_EQ(Shown(40, 30), kWhite);
  EXPECT_EQ(Shown(47, 37), kWhite);
  EXPECT_EQ(Shown(48, 30), Pattern(48, 30));
  ZAN_FreeCursor(block);
  ASSERT_EQ(ZAN_ShowCursor(0), 1);
  ExpectBackgroundEverywhere(screen);
}

TEST_F(Cursors, ThroughAShadowTheCursorIsShownButNeverLeftInTheShadow) {
  fake_config.modes = {{32, {{0, 0, 64, 48}}}};
  ZAN_Surface* shadow = Start(64, 48, 8);
  ASSERT_NE(shadow, nullptr);
  ASSERT_EQ(shadow, Device()->shadow.load());
  ZAN_Surface* screen = Device()->screen;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) zan_test::Row(shadow, y)[x] = static_cast<Uint8>((x * 7 + y * 3) & 0x7F);
  }
  const ZAN_Color* cube = shadow->format->palette->colors;
  auto shown_background = [&](int x, int y) {
    const ZAN_Color& c = cube[(x * 7 + y * 3) & 0x7F];
    return Uint32{c.r} << 16 | Uint32{c.g} << 8 | c.b;
  };
  MoveTo(20, 10);
  ZAN_UpdateRect(shadow, 0, 0, 0, 0);
  EXPECT_EQ(Shown(20, 10), kWhite);
  EXPECT_EQ(Shown(21, 11), 0u);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(zan_test::Row(shadow, y)[x], (x * 7 + y * 3) & 0x7F) << x << "," << y;
  }
  // Moving the cursor on the screen restores the shadow's background, in the
  // screen's format.
  MoveTo(40, 30);
  for (int y = 10; y < 26; ++y) {
    for (int x = 20; x < 36; ++x) {
      ASSERT_EQ(zan_test::Pixel32(screen, x, y) & 0xFFFFFF, shown_background(x, y)) << x << "," << y;
      ASSERT_EQ(Shown(x, y), shown_background(x, y)) << x << "," << y;
    }
  }
  EXPECT_EQ(Shown(40, 30), kWhite);
}

TEST_F(Cursors, PointerMovesOnAnotherThreadNeverLeaveACursorInThePicture) {
  fake_config.modes = {{32, {{0, 0, 64, 48}}}};
  ZAN_Surface* shadow = Start(64, 48, 8);
  ASSERT_NE(shadow, nullptr);
  ZAN_Surface* screen = Device()->screen;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) zan_test::Row(shadow, y)[x] = static_cast<Uint8>((x * 5 + y * 11) & 0x7F);
  }
  // The window thread's part: the pointer wanders over the whole screen.
  std::atomic<bool> stop{false};
  std::thread pointer([&] {
    for (int i = 0; !stop.load(); ++i) MoveTo((i * 7) % 64, (i * 3) % 48);
  });
  for (int round = 0; round < 200; ++round) ZAN_UpdateRect(shadow, 0, 0, 0, 0);
  stop.store(true);
  pointer.join();

  ASSERT_EQ(ZAN_ShowCursor(0), 1);
  const ZAN_Color* cube = shadow->format->palette->colors;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      const int index = (x * 5 + y * 11) & 0x7F;
      ASSERT_EQ(zan_test::Row(shadow, y)[x], index) << x << "," << y;
      const ZAN_Color& c = cube[index];
      ASSERT_EQ(zan_test::Pixel32(screen, x, y) & 0xFFFFFF, Uint32{c.r} << 16 | Uint32{c.g} << 8 | c.b)
          << x << "," << y;
    }
  }
}

TEST_F(Cursors, On8BitScreensWhiteAndBlackAreLookedUpAfterAPaletteChange) {
  fake_config.modes = {{8, {{0, 0, 64, 48}}}};
  fake_config.hw_palette = true;
  ZAN_Surface* screen = Start(64, 48, 8, ZAN_HWPALETTE);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen, Device()->screen.load());
  MoveTo(10, 10);
  EXPECT_EQ(zan_test::Row(screen, 10)[10], 0xFF);  // white in the 3-3-2 cube
  EXPECT_EQ(zan_test::Row(screen, 11)[11], 0x00);

  // White and black move to 7 and 9.
  ZAN_Color colors[256];
  for (int i = 0; i < 256; ++i) colors[i] = ZAN_Color{100, 100, 100, 0};
  colors[7] = ZAN_Color{255, 255, 255, 0};
  colors[9] = ZAN_Color{0, 0, 0, 0};
  ASSERT_EQ(ZAN_SetColors(screen, colors, 0, 256), 1);
  MoveTo(30, 20);
  EXPECT_EQ(zan_test::Row(screen, 20)[30], 7);
  EXPECT_EQ(zan_test::Row(screen, 21)[31], 9);
}

TEST_F(Cursors, ChoosingFreeingAndShowing) {
  ASSERT_NE(Start(320, 200, 32), nullptr);
  ZAN_Cursor* arrow = ZAN_GetCursor();
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(arrow->area.w, 16);
  EXPECT_EQ(arrow->hot_x, 0);

  Uint8 data[8] = {};
  Uint8 mask[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  ZAN_Cursor* block = ZAN_CreateCursor(data, mask, 8, 8, 4, 4);
  ASSERT_NE(block, nullptr);
  ZAN_SetCursor(block);
  EXPECT_EQ(ZAN_GetCursor(), block);
  ZAN_FreeCursor(block);
  EXPECT_EQ(ZAN_GetCursor(), arrow);
  ZAN_FreeCursor(arrow);  // the default stays
  EXPECT_EQ(ZAN_GetCursor(), arrow);
  ZAN_FreeCursor(nullptr);

  EXPECT_EQ(ZAN_ShowCursor(-1), 1);
  EXPECT_EQ(ZAN_ShowCursor(-1), 1);
  const int mode_changes = Log().update_mouse_mode;
  EXPECT_EQ(ZAN_ShowCursor(0), 1);
  EXPECT_EQ(ZAN_ShowCursor(0), 0);
  EXPECT_EQ(Log().update_mouse_mode, mode_changes + 1);
  EXPECT_EQ(ZAN_ShowCursor(1), 0);
  EXPECT_EQ(ZAN_ShowCursor(-1), 1);
}

TEST_F(Cursors, WarpingNeedsAModeAndTakesTheCentringIntoAccount) {
  ZAN_WarpMouse(10, 10);
  EXPECT_STREQ(ZAN_GetError(), "A video mode must be set before warping mouse");
  ASSERT_EQ(ZAN_VideoInit(nullptr, 0), 0);
  ZAN_WarpMouse(10, 10);
  EXPECT_STREQ(ZAN_GetError(), "A video mode must be set before warping mouse");

  // Without a driver pointer the warp is a motion of the library's own.
  ASSERT_NE(ZAN_SetVideoMode(700, 500, 32, 0), nullptr);
  ZAN_WarpMouse(30, 40);
  int x = 0, y = 0;
  ZAN_GetMouseState(&x, &y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(Shown(80, 90), kWhite);
  ZAN_VideoQuit();

  fake_config.driver_cursor = true;
  ASSERT_NE(Start(700, 500, 32), nullptr);
  Log().cursor_calls.clear();
  ZAN_WarpMouse(30, 40);
  EXPECT_EQ(Log().cursor_calls, (std::vector<std::string>{"warp 80,90"}));
}

TEST_F(Cursors, TheDriversPointerIsUsedWhenItCanShowTheImage) {
  fake_config.driver_cursor = true;
  ZAN_Surface* screen = StartPatterned(64, 48);
  ASSERT_NE(screen, nullptr);
  // The arrow became the driver's pointer 0 and is shown by it.
  EXPECT_EQ(Log().cursor_calls.front(), "create 16x16 0,0");
  EXPECT_EQ(Log().cursor_calls.back(), "show 0");
  Log().cursor_calls.clear();
  MoveTo(20, 20);
  EXPECT_EQ(Log().cursor_calls, (std::vector<std::string>{"move 20,20"}));
  ExpectBackgroundEverywhere(screen);

  Uint8 data[2] = {0xFF, 0x00};
  Uint8 mask[2] = {0x00, 0xFF};
  ZAN_Cursor* bar = ZAN_CreateCursor(data, mask, 8, 2, 0, 0);
  ASSERT_NE(bar, nullptr);
  Log().cursor_calls.clear();
  ZAN_SetCursor(bar);
  EXPECT_EQ(Log().cursor_calls, (std::vector<std::string>{"show -1", "show 1"}));
  Log().cursor_calls.clear();
  ZAN_FreeCursor(bar);
  EXPECT_EQ(Log().cursor_calls, (std::vector<std::string>{"show -1", "show 0", "free 1"}));
  Log().cursor_calls.clear();
  ZAN_ShowCursor(0);
  EXPECT_EQ(Log().cursor_calls, (std::vector<std::string>{"show -1"}));
}

}  // namespace
