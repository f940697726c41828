// The display as a client uses it: ZAN_Init with the video subsystem, mode
// setting, drawing and updates, the software cursor, keys, the mouse, focus,
// the window-manager requests and shutdown, through the public calls on the
// virtual display, with what the window shows read back from it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/framix/virtual/framix_virtual.h"
#include "tests/events/event_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/xvfb.h"
#include "tests/video/os2framix/driver_fixture.h"
#include "video/os2framix/os2framix.h"
#include "video/video_device.h"
#include "zan/zan.h"

namespace {

using zan_test::AwaitEvents;
using zan_test::UseVirtualDisplay;
using zan_test::WaitUntil;

class DisplayTest : public testing::Test {
 protected:
  void Start(const char* modes = "640x480x32,800x600x32", const char* desktop = "1024x768x32") {
    UseVirtualDisplay(desktop, modes);
    ASSERT_EQ(ZAN_Init(ZAN_INIT_VIDEO | ZAN_INIT_NOPARACHUTE), 0) << ZAN_GetError();
    started_ = true;
  }
  void TearDown() override {
    ZAN_SetEventFilter(nullptr);
    if (started_) ZAN_Quit();
  }

  static PrivateVideoData* Driver() { return CurrentVideoDevice()->hidden; }
  static HWND Client() { return Driver()->client_window.load(); }
  static HWND Frame() { return Driver()->frame_window.load(); }

  // What the window shows, 0x00RRGGBB from the top left.
  static std::vector<std::uint32_t> Shown(LONG* width = nullptr, LONG* height = nullptr) {
    std::vector<std::uint32_t> rgb;
    LONG w = 0, h = 0;
    FramixVirtual_Snapshot(Client(), &rgb, &w, &h);
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return rgb;
  }
  static std::uint32_t ShownAt(int x, int y) {
    LONG w = 0;
    const auto rgb = Shown(&w);
    return rgb.empty() ? 0xDEADBEEF : rgb[static_cast<std::size_t>(y) * w + x];
  }

  static Uint32 Get32(const ZAN_Surface* s, int x, int y) {
    Uint32 v;
    std::memcpy(&v, static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4, 4);
    return v;
  }
  static void Put32(ZAN_Surface* s, int x, int y, Uint32 v) {
    std::memcpy(static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4, &v, 4);
  }

  // A pattern whose every pixel differs from its neighbours.
  static Uint32 Pattern(int x, int y) {
    return (Uint32(x * 7) & 0xFF) << 16 | (Uint32(y * 5) & 0xFF) << 8 | (Uint32(x ^ y) & 0xFF);
  }
  static void DrawPattern(ZAN_Surface* s) {
    ASSERT_EQ(ZAN_LockSurface(s), 0);
    for (int y = 0; y < s->height; ++y)
      for (int x = 0; x < s->width; ++x) Put32(s, x, y, Pattern(x, y));
    ZAN_UnlockSurface(s);
  }

  bool started_ = false;
};

struct ModeCase {
  const char* name;
  const char* modes;
  int w, h, bpp;
  // What the display was set to, and where the requested area sits in it.
  int screen_w, screen_h, screen_bpp;
  int offset_x, offset_y;
  int public_bpp;  // the depth of the surface the client gets
};

class ModeChoice : public DisplayTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(ModeChoice, SetsTheModeAndPlacesTheArea) {
  const ModeCase& c = GetParam();
  Start(c.modes);
  ZAN_Surface* surface = ZAN_SetVideoMode(c.w, c.h, c.bpp, 0);
  ASSERT_NE(surface, nullptr) << ZAN_GetError();
  VideoDevice* device = CurrentVideoDevice();
  const ZAN_Surface* screen = device->screen.load();
  EXPECT_EQ(static_cast<int>(Driver()->src_desc.width), c.screen_w);
  EXPECT_EQ(static_cast<int>(Driver()->src_desc.height), c.screen_h);
  EXPECT_EQ(screen->format->bits_per_pixel, c.screen_bpp);
  EXPECT_EQ(device->offset_x, c.offset_x);
  EXPECT_EQ(device->offset_y, c.offset_y);
  EXPECT_EQ(surface->width, c.w);
  EXPECT_EQ(surface->height, c.h);
  EXPECT_EQ(surface->format->bits_per_pixel, c.public_bpp);
  EXPECT_EQ(surface == screen, c.public_bpp == c.screen_bpp);
}

INSTANTIATE_TEST_SUITE_P(
    Display, ModeChoice,
    testing::Values(
        ModeCase{"Exact", "640x480x32,800x600x32", 640, 480, 32, 640, 480, 32, 0, 0, 32},
        // A 700 x 500 area in the nearest larger mode, centred.
        ModeCase{"Centred", "640x480x32,800x600x32", 700, 500, 32, 800, 600, 32, 50, 50, 32},
        // 8 bits: the display takes 32-bit modes and the client draws into an
        // 8-bit shadow.
        ModeCase{"EightBitsShadowed", "640x480x32", 640, 480, 8, 640, 480, 32, 0, 0, 8},
        // Depth 0: the desktop's, and no shadow.
        ModeCase{"DesktopDepth", "640x480x16,640x480x32", 640, 480, 0, 640, 480, 32, 0, 0, 32},
        // The first mode of the exact size is kept unless a deeper one follows
        // while its depth differs from the request.
        // Not listed: the smallest listed area that covers the request.
        ModeCase{"SmallestCoveringArea", "800x600x32,1024x480x32", 640, 400, 32, 800, 600, 32, 80, 100, 32},
        ModeCase{"ExactSizeDeeperKept", "640x480x32,640x480x16", 640, 480, 16, 640, 480, 32, 0, 0, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayTest, NoModeLargeEnoughIsReported) {
  Start();
  EXPECT_EQ(ZAN_SetVideoMode(2000, 2000, 32, 0), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "No video mode large enough for 2000x2000");
}

TEST_F(DisplayTest, UpdatesReachTheWindowPixelForPixel) {
  Start();
  ZAN_Surface* screen = ZAN_SetVideoMode(640, 480, 32, 0);
  ASSERT_NE(screen, nullptr) << ZAN_GetError();
  ZAN_ShowCursor(0);
  DrawPattern(screen);
  // The updated rectangle reaches the window at once. (The rest may too: the
  // window thread redraws the whole buffer whenever the window asks for it.)
  ZAN_UpdateRect(screen, 100, 50, 20, 10);
  LONG w = 0, h = 0;
  auto shown = Shown(&w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  EXPECT_EQ(shown[50 * 640 + 100], Pattern(100, 50));
  EXPECT_EQ(shown[59 * 640 + 119], Pattern(119, 59));
  ZAN_UpdateRect(screen, 0, 0, 0, 0);
  shown = Shown();
  int wrong = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) wrong += shown[y * 640 + x] != Pattern(x, y);
  EXPECT_EQ(wrong, 0);
}

TEST_F(DisplayTest, ACentredAreaIsDrawnInTheMiddle) {
  Start();
  ZAN_Surface* screen = ZAN_SetVideoMode(700, 500, 32, 0);
  ASSERT_NE(screen, nullptr) << ZAN_GetError();
  ZAN_ShowCursor(0);
  ASSERT_EQ(ZAN_FillRect(screen, nullptr, 0x00FF8040), 0);
  ZAN_UpdateRect(screen, 0, 0, 0, 0);
  EXPECT_EQ(ShownAt(49, 49), 0u);
  EXPECT_EQ(ShownAt(50, 50), 0xFF8040u);
  EXPECT_EQ(ShownAt(749, 549), 0xFF8040u);
  EXPECT_EQ(ShownAt(750, 550), 0u);
}

TEST_F(DisplayTest, EightBitShadowRedrawsTheScreenWhenItsColoursChange) {
  Start("640x480x32");
  ZAN_Surface* shadow = ZAN_SetVideoMode(640, 480, 8, 0);
  ASSERT_NE(shadow, nullptr) << ZAN_GetError();
  ZAN_ShowCursor(0);
  ASSERT_NE(shadow->format->palette, nullptr);
  EXPECT_NE(shadow->flags & ZAN_HWPALETTE, 0u);
  // The 3-3-2 cube: index 0xE0 is full red, 0x1C full green, 0x03 full blue.
  const ZAN_Color red = shadow->format->palette->colors[0xE0];
  EXPECT_EQ(red.r, 255);
  EXPECT_EQ(red.g, 0);
  EXPECT_EQ(red.b, 0);
  ASSERT_EQ(ZAN_FillRect(shadow, nullptr, 0xE0), 0);
  ZAN_UpdateRect(shadow, 0, 0, 0, 0);
  EXPECT_EQ(ShownAt(320, 240), 0xFF0000u);
  ZAN_Color grey{10, 20, 30, 0};
  EXPECT_EQ(ZAN_SetColors(shadow, &grey, 0xE0, 1), 1);
  // No update asked for: the whole screen was redrawn with the new colour.
  EXPECT_EQ(ShownAt(0, 0), 0x0A141Eu);
  EXPECT_EQ(ShownAt(639, 479), 0x0A141Eu);
}

// An 8 x 8 cursor, black on its left half and white on its right, with its
// hot spot at the top left.
const Uint8 kHalfBlack[8] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
const Uint8 kSolid[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

TEST_F(DisplayTest, TheSoftwareCursorFollowsThePointerAndRestoresWhatWasUnder) {
  Start();
  ZAN_Surface* screen = ZAN_SetVideoMode(640, 480, 32, 0);
  ASSERT_NE(screen, nullptr) << ZAN_GetError();
  ZAN_ShowCursor(0);
  DrawPattern(screen);
  ZAN_UpdateRect(screen, 0, 0, 0, 0);
  // Made on the desktop, the driver has no pointer for it: the library draws it.
  ZAN_Cursor* cursor =
      ZAN_CreateCursor(const_cast<Uint8*>(kHalfBlack), const_cast<Uint8*>(kSolid), 8, 8, 0, 0);
  ASSERT_NE(cursor, nullptr) << ZAN_GetError();
  ZAN_SetCursor(cursor);
  ZAN_ShowCursor(1);

  struct Spot {
    int x, y;
  };
  // Inside, then at the right and bottom edges where the arrow is clipped.
  for (const Spot at : {Spot{100, 100}, Spot{630, 470}, Spot{200, 300}}) {
    ASSERT_TRUE(FramixVirtual_MovePointer(at.x, at.y));
    ASSERT_TRUE(WaitUntil([&] {
      int mx = -1, my = -1;
      ZAN_GetMouseState(&mx, &my);
      return mx == at.x && my == at.y;
    }));
    ASSERT_TRUE(WaitUntil([&] { return ShownAt(at.x, at.y) == 0u; })) << at.x << "," << at.y;
    const auto shown = Shown();
    EXPECT_EQ(shown[at.y * 640 + at.x + 3], 0u);
    if (at.x + 4 < 640) {
      EXPECT_EQ(shown[at.y * 640 + at.x + 4], 0xFFFFFFu);
    }
    // Away from the arrow the picture is the one drawn, pixel for pixel.
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const bool in_arrow = x >= at.x && x < at.x + 8 && y >= at.y && y < at.y + 8;
        if (!in_arrow) wrong += shown[y * 640 + x] != Pattern(x, y);
      }
    EXPECT_EQ(wrong, 0) << at.x << "," << at.y;
  }
  ZAN_SetCursor(nullptr);
  ZAN_FreeCursor(cursor);
}

TEST_F(DisplayTest, KeysBecomeKeyEventsWithSymbolsModifiersAndCharacters) {
  Start();
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << ZAN_GetError();
  ZAN_EnableUNICODE(1);
  AwaitEvents(0);
  struct Key {
    bool down;
    UCHAR scan;
    USHORT ch, vk;
  };
  const Key keys[] = {{true, 0x02, '1', 0},     {false, 0x02, '1', 0},    {true, 0x2A, 0, VK_SHIFT},
                      {true, 0x02, '!', 0},     {false, 0x02, '!', 0},    {false, 0x2A, 0, VK_SHIFT},
                      {true, 0x63, 0, VK_LEFT}, {false, 0x63, 0, VK_LEFT}};
  for (const Key& k : keys) ASSERT_TRUE(FramixVirtual_Key(k.down, k.scan, k.ch, k.vk));
  const auto events = AwaitEvents(8, ZAN_KEYDOWNMASK | ZAN_KEYUPMASK);
  ASSERT_EQ(events.size(), 8u);
  struct Want {
    Uint8 type;
    ZANKey sym;
    Uint16 unicode;
    bool shift;
  };
  const Want want[] = {
      {ZAN_KEYDOWN, ZANK_1, '1', false},
      {ZAN_KEYUP, ZANK_1, 0, false},
      {ZAN_KEYDOWN, ZANK_LEFT_SHIFT, VK_SHIFT, false},  // its own press carries the set before it
      {ZAN_KEYDOWN, ZANK_EXCLAMATION_MARK, '!', true},
      {ZAN_KEYUP, ZANK_EXCLAMATION_MARK, 0, true},
      {ZAN_KEYUP, ZANK_LEFT_SHIFT, 0, false},
      {ZAN_KEYDOWN, ZANK_LEFT, VK_LEFT, false},
      {ZAN_KEYUP, ZANK_LEFT, 0, false}};
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(events[i].type, want[i].type) << i;
    EXPECT_EQ(events[i].key.keysym.sym, want[i].sym) << i;
    EXPECT_EQ(events[i].key.keysym.unicode, want[i].unicode) << i;
    EXPECT_EQ((events[i].key.keysym.mod & ZAN_MOD_LEFT_SHIFT) != 0, want[i].shift) << i;
  }
}

TEST_F(DisplayTest, AltHomeTogglesFullScreenAndAltEndQuits) {
  Start();
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << ZAN_GetError();
  ASSERT_TRUE(FramixVirtual_Key(true, 0x38, 0, VK_ALT));
  ASSERT_TRUE(FramixVirtual_Key(true, 0x60, 0, VK_HOME));
  ASSERT_TRUE(FramixVirtual_Key(false, 0x60, 0, VK_HOME));
  ASSERT_TRUE(WaitUntil([] { return Framix_QueryFullScreen(Client()) != 0; }));
  ASSERT_TRUE(FramixVirtual_Key(true, 0x65, 0, VK_END));
  // The close's quit request (the window thread's end adds its own).
  EXPECT_GE(AwaitEvents(1, ZAN_QUITMASK).size(), 1u);
  // The only key event is the Alt key's own; Home's release still counts.
  for (const ZAN_Event& e : zan_test::TakeAll(ZAN_KEYDOWNMASK)) EXPECT_EQ(e.key.keysym.sym, ZANK_LEFT_ALT);
}

TEST_F(DisplayTest, ACloseIsAQuitUnlessTheFilterDropsIt) {
  Start();
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << ZAN_GetError();
  ZAN_SetEventFilter([](const ZAN_Event* e) { return e->type == ZAN_QUIT ? 0 : 1; });
  ASSERT_TRUE(FramixVirtual_Close());
  // The window stays: a key still reaches the queue after the close.
  ASSERT_TRUE(FramixVirtual_Key(true, 0x1E, 'a', 0));
  const auto keys = AwaitEvents(1, ZAN_KEYDOWNMASK);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(Driver()->pm_status.load(), PMSTATUS_RUNNING);
  ZAN_SetEventFilter(nullptr);
  ASSERT_TRUE(FramixVirtual_Close());
  // The close's own quit request, then those of the window thread's end.
  EXPECT_GE(AwaitEvents(1, ZAN_QUITMASK).size(), 1u);
}

TEST_F(DisplayTest, CaptionRoundTripReachesTheFrame) {
  Start();
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << ZAN_GetError();
  char* title = nullptr;
  char* icon = nullptr;
  ZAN_WM_SetCaption("glow", "icon");
  ZAN_WM_GetCaption(&title, &icon);
  EXPECT_STREQ(title, "glow");
  EXPECT_STREQ(icon, "icon");
  FramixVirtualFrame frame;
  ASSERT_TRUE(FramixVirtual_QueryFrame(Frame(), &frame));
  EXPECT_EQ(frame.title, "glow");
}

// The window made twice as wide and high as the picture: positions come back
// in picture pixels.
TEST_F(DisplayTest, PointerPositionsAreScaledToThePicture) {
  Start("320x240x32,640x480x32");
  ASSERT_NE(ZAN_SetVideoMode(320, 240, 32, 0), nullptr) << ZAN_GetError();
  RECTL rect{0, 0, 640, 480};
  ASSERT_TRUE(WinCalcFrameRect(Frame(), &rect, TRUE));
  ASSERT_TRUE(
      WinSetWindowPos(Frame(), HWND_TOP, 0, 0, rect.xRight - rect.xLeft, rect.yTop - rect.yBottom, SWP_SIZE));
  ASSERT_TRUE(FramixVirtual_MovePointer(200, 100));
  EXPECT_TRUE(WaitUntil([] {
    int x = -1, y = -1;
    ZAN_GetMouseState(&x, &y);
    return x == 100 && y == 50;
  }));
  // The bottom row of the window is the picture's last.
  ASSERT_TRUE(FramixVirtual_MovePointer(10, 479));
  EXPECT_TRUE(WaitUntil([] {
    int x = -1, y = -1;
    ZAN_GetMouseState(&x, &y);
    return x == 5 && y == 239;
  }));
}

// The window's focus is reported when a mode is set.
TEST_F(DisplayTest, AModeSetReportsTheWindowsFocus) {
  Start();
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << ZAN_GetError();
  ASSERT_TRUE(WaitUntil([] { return Driver()->active.load() != 0; }));
  ASSERT_TRUE(FramixVirtual_Focus(false));
  ASSERT_TRUE(WaitUntil([] { return Driver()->active.load() == 0; }));
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << ZAN_GetError();
  EXPECT_EQ(ZAN_GetAppState() & (ZAN_APPINPUTFOCUS | ZAN_APPMOUSEFOCUS | ZAN_APPACTIVE), 0);
  ASSERT_TRUE(FramixVirtual_Focus(true));
  ASSERT_TRUE(WaitUntil([] { return Driver()->active.load() != 0; }));
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << ZAN_GetError();
  EXPECT_EQ(ZAN_GetAppState() & (ZAN_APPINPUTFOCUS | ZAN_APPMOUSEFOCUS | ZAN_APPACTIVE),
            ZAN_APPINPUTFOCUS | ZAN_APPMOUSEFOCUS | ZAN_APPACTIVE);
}

// The driver has no gamma of its own: ramps work through the colours of an
// emulated 8-bit mode, and are refused on a direct-colour screen.
TEST_F(DisplayTest, GammaRampsGoThroughTheEmulatedPalette) {
  Start("640x480x32");
  ZAN_Surface* shadow = ZAN_SetVideoMode(640, 480, 8, 0);
  ASSERT_NE(shadow, nullptr) << ZAN_GetError();
  ZAN_ShowCursor(0);
  ASSERT_EQ(ZAN_FillRect(shadow, nullptr, 0xE0), 0);  // full red in the 3-3-2 cube
  ZAN_UpdateRect(shadow, 0, 0, 0, 0);
  ASSERT_EQ(ShownAt(10, 10), 0xFF0000u);
  std::vector<Uint16> half(256, 0x8000);
  EXPECT_EQ(ZAN_SetGammaRamp(half.data(), nullptr, nullptr), 0) << ZAN_GetError();
  EXPECT_EQ(ShownAt(10, 10), 0x800000u);
  std::vector<Uint16> red(256), green(256);
  ASSERT_EQ(ZAN_GetGammaRamp(red.data(), green.data(), nullptr), 0);
  EXPECT_EQ(red[200], 0x8000);
  EXPECT_EQ(green[200], 200 * 257);  // unchanged: the identity
  ZAN_Quit();
  started_ = false;

  Start("640x480x32");
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << ZAN_GetError();
  EXPECT_EQ(ZAN_SetGammaRamp(half.data(), nullptr, nullptr), -1);
  EXPECT_STREQ(ZAN_GetError(), "Gamma ramp manipulation not supported");
}

// In full screen the picture covers the desktop: positions are scaled to it,
// and a pointer taken past its edge is held at the edge and put back there.
TEST_F(DisplayTest, FullScreenHoldsThePointerInsideThePicture) {
  Start();
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, ZAN_FULLSCREEN), nullptr) << ZAN_GetError();
  ASSERT_TRUE(WaitUntil([] { return Framix_QueryFullScreen(Client()) != 0; }));
  ASSERT_TRUE(FramixVirtual_MovePointer(512, 384));  // the middle of the 1024 x 768 desktop
  EXPECT_TRUE(WaitUntil([] {
    int x = -1, y = -1;
    ZAN_GetMouseState(&x, &y);
    return x == 320 && y == 240;
  }));
  ASSERT_TRUE(FramixVirtual_MovePointer(1500, 384));
  EXPECT_TRUE(WaitUntil([] {
    int x = -1, y = -1;
    ZAN_GetMouseState(&x, &y);
    return x == 639 && y == 240;
  }));
  EXPECT_LT(FramixVirtual_PointerPos().x, 1024);
}

TEST_F(DisplayTest, TheDriverSaysItHasNoIcons) {
  Start();
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << ZAN_GetError();
  ZAN_Surface* icon = ZAN_CreateRGBSurface(ZAN_SWSURFACE, 16, 16, 8, 0, 0, 0, 0);
  ASSERT_NE(icon, nullptr);
  const std::string out = zan_test::CaptureFd(1, [&] { ZAN_WM_SetIcon(icon, nullptr); });
  EXPECT_EQ(out, "[os2framix_SetIcon] : TODO!\n");
  ZAN_FreeSurface(icon);
}

// An orderly shutdown never ends the process, and the display starts again.
// The clear of a mode set and the window thread's redraws take turns at the
// screen's pixels. A redraw is asked for every millisecond while modes are
// set back and forth; under ThreadSanitizer (make test runs this suite there)
// a clear that does not wait for the redraws is reported as a race.
using ScreenClearTest = DisplayTest;

TEST_F(ScreenClearTest, ModeSetsClearTheScreenWhileTheWindowRedraws) {
  Start();
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << ZAN_GetError();
  std::atomic<bool> stop{false};
  std::thread painter([&] {
    while (!stop.load()) {
      WinPostMsg(Client(), WM_PAINT, nullptr, nullptr);
      DosSleep(1);
    }
  });
  for (int i = 0; i < 20; ++i) {
    const bool large = i % 2 == 0;
    ZAN_Surface* screen = ZAN_SetVideoMode(large ? 800 : 640, large ? 600 : 480, 32, 0);
    ASSERT_NE(screen, nullptr) << ZAN_GetError();
    EXPECT_EQ(screen->width, large ? 800 : 640);
  }
  stop = true;
  painter.join();
  // What the window shows after the last redraw: the cleared screen.
  zan_test::WaitUntil([] { return ShownAt(0, 0) == 0 && ShownAt(639, 479) == 0; });
  EXPECT_EQ(ShownAt(0, 0), 0u);
  EXPECT_EQ(ShownAt(639, 479), 0u);
}

TEST_F(DisplayTest, StartsAgainAfterAnOrderlyQuit) {
  Start();
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << ZAN_GetError();
  ZAN_Quit();
  started_ = false;
  // Longer than the window thread's wait before it would end the process.
  std::this_thread::sleep_for(std::chrono::milliseconds(os2framix_EndWaitMs() + 1000));
  Start();
  EXPECT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << ZAN_GetError();
}

// The same calls on a real X server: what the window shows in a screenshot,
// and typing and the pointer from xdotool as events.
class DisplayX11Test : public DisplayTest {
 protected:
  void SetUp() override {
#ifndef ZAN_HAVE_X11
    GTEST_SKIP() << "this build has no X11 back end";
#endif
    if (!xvfb_.Start()) GTEST_SKIP() << xvfb_.why();
    setenv("FRAMIX_BACKEND", "x11", 1);
    ASSERT_EQ(ZAN_Init(ZAN_INIT_VIDEO | ZAN_INIT_NOPARACHUTE), 0) << ZAN_GetError();
    started_ = true;
    screen_ = ZAN_SetVideoMode(640, 480, 32, 0);
    ASSERT_NE(screen_, nullptr) << ZAN_GetError();
    ZAN_WM_SetCaption("display test", nullptr);
    std::string id =
        zan_test::Tool("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^display test$"});
    while (!id.empty() && id.back() == '\n') id.pop_back();
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(id.find('\n'), std::string::npos) << "one window: " << id;
    id_ = id;
    ASSERT_TRUE(WaitUntil(
        [] { return (ZAN_GetAppState() & ZAN_APPINPUTFOCUS) != 0 || Driver()->active.load() != 0; }));
  }
  void TearDown() override {
    DisplayTest::TearDown();
    started_ = false;
    unsetenv("FRAMIX_BACKEND");
  }

  zan_test::Xvfb xvfb_;
  ZAN_Surface* screen_ = nullptr;
  std::string id_;
};

TEST_F(DisplayX11Test, ThePatternShowsInAScreenshot) {
  ZAN_ShowCursor(0);
  DrawPattern(screen_);
  ZAN_UpdateRect(screen_, 0, 0, 0, 0);
  int wrong = -1;
  ASSERT_TRUE(WaitUntil(
      [&] {
        const std::vector<std::uint32_t> shot = zan_test::WindowScreenshot(id_, 640, 480);
        if (shot.size() != 640u * 480u) return false;
        wrong = 0;
        for (int y = 0; y < 480; ++y)
          for (int x = 0; x < 640; ++x) wrong += shot[y * 640 + x] != Pattern(x, y);
        return wrong == 0;
      },
      20000))
      << wrong << " pixels differ";
}

TEST_F(DisplayX11Test, TypingReachesTheQueueAsSymbolsAndCharacters) {
  ZAN_EnableUNICODE(1);
  zan_test::TakeAll();
  zan_test::Tool("xdotool", {"type", "--delay", "30", "zX9?"});
  EXPECT_EQ(zan_test::PressesWithoutShift(AwaitEvents(6, ZAN_KEYDOWNMASK)),
            (std::vector<std::pair<ZANKey, Uint16>>{
                {ZANK_z, 'z'}, {ZANK_x, 'X'}, {ZANK_9, '9'}, {ZANK_QUESTION_MARK, '?'}}));
}

TEST_F(DisplayX11Test, MovesAndClicksArriveInWindowCoordinates) {
  zan_test::TakeAll();
  zan_test::Tool("xdotool", {"mousemove", "--window", id_, "321", "123"});
  ASSERT_TRUE(WaitUntil([] {
    int x = -1, y = -1;
    ZAN_PumpEvents();
    ZAN_GetMouseState(&x, &y);
    return x == 321 && y == 123;
  }));
  zan_test::TakeAll(ZAN_MOUSEMOTIONMASK);
  zan_test::Tool("xdotool", {"click", "2"});
  const std::vector<ZAN_Event> buttons = AwaitEvents(2, ZAN_MOUSEBUTTONDOWNMASK | ZAN_MOUSEBUTTONUPMASK);
  ASSERT_EQ(buttons.size(), 2u);
  for (const ZAN_Event& e : buttons) {
    EXPECT_EQ(e.button.button, ZAN_BUTTON_MIDDLE);
    EXPECT_EQ(e.button.x, 321);
    EXPECT_EQ(e.button.y, 123);
  }
}

}  // namespace
