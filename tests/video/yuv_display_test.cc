// An overlay shown on the virtual display reaches the window: the captured
// frame holds its colours where the rectangle put them, at 1x, at 2x and
// stretched, on 32-bit and 16-bit displays.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/framix/virtual/framix_virtual.h"
#include "tests/video/os2framix/driver_fixture.h"
#include "video/os2framix/os2framix.h"
#include "video/video_device.h"
#include "zan/zan.h"

namespace {

class YUVOnDisplay : public testing::Test {
 protected:
  void TearDown() override {
    if (started_) ZAN_Quit();
  }
  ZAN_Surface* Start(int bpp, const char* modes) {
    zan_test::UseVirtualDisplay("1024x768x32", modes);
    EXPECT_EQ(ZAN_Init(ZAN_INIT_VIDEO | ZAN_INIT_NOPARACHUTE), 0) << ZAN_GetError();
    started_ = true;
    ZAN_Surface* screen = ZAN_SetVideoMode(640, 480, bpp, 0);
    EXPECT_NE(screen, nullptr) << ZAN_GetError();
    ZAN_ShowCursor(0);
    return screen;
  }
  // What the window shows, 0x00RRGGBB.
  static std::uint32_t ShownAt(int x, int y) {
    std::vector<std::uint32_t> rgb;
    LONG w = 0, h = 0;
    FramixVirtual_Snapshot(CurrentVideoDevice()->hidden->client_window.load(), &rgb, &w, &h);
    return rgb.empty() ? 0xDEADBEEF : rgb[static_cast<std::size_t>(y) * w + x];
  }
  bool started_ = false;
};

// Four quadrants: black, white, saturated red-ish and blue-ish chroma.
void FillQuadrants(ZAN_Overlay* o) {
  const int w = o->width, h = o->height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int q = (y >= h / 2) * 2 + (x >= w / 2);
      const Uint8 luma[4] = {0, 255, 128, 128};
      const Uint8 cb[4] = {128, 128, 0, 255};
      const Uint8 cr[4] = {128, 128, 255, 0};
      o->pixels[0][y * o->pitches[0] + x] = luma[q];
      if (x % 2 == 0 && y % 2 == 0) {
        o->pixels[1][y / 2 * o->pitches[1] + x / 2] = cb[q];  // IYUV: U first
        o->pixels[2][y / 2 * o->pitches[2] + x / 2] = cr[q];
      }
    }
  }
}

TEST_F(YUVOnDisplay, TheCapturedFrameShowsTheOverlay) {
  struct Case {
    int bpp;
    const char* modes;
    // Red-ish and blue-ish as the window shows them (the window widens
    // 5- and 6-bit channels by repeating their top bits).
    std::uint32_t red, blue;
  };
  // y 128, u 0, v 255: red 128 + 177 (clamped), green 128 - 90 + 44 = 82,
  // blue 128 - 226 (clamped); y 128, u 255, v 0: red 128 - 179, green
  // 128 + 91 - 43 = 176, blue 128 + 225.
  for (const Case& c :
       {Case{32, "640x480x32", 0xFF5200, 0x00B0FF}, Case{16, "640x480x16", 0xFF5100, 0x00B2FF}}) {
    SCOPED_TRACE(c.bpp);
    ZAN_Surface* screen = Start(c.bpp, c.modes);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->format->bits_per_pixel, c.bpp);
    ZAN_Overlay* o = ZAN_CreateYUVOverlay(64, 48, ZAN_FOURCC_IYUV, screen);
    ASSERT_NE(o, nullptr) << ZAN_GetError();
    FillQuadrants(o);
    ZAN_Rect one{10, 20, 64, 48}, twice{100, 100, 128, 96}, stretched{300, 200, 100, 75};
    for (ZAN_Rect* r : {&one, &twice, &stretched})
      ASSERT_EQ(ZAN_DisplayYUVOverlay(o, r), 0) << ZAN_GetError();
    for (const ZAN_Rect& r : {one, twice, stretched}) {
      SCOPED_TRACE(r.x);
      EXPECT_EQ(ShownAt(r.x, r.y), 0x000000u);
      EXPECT_EQ(ShownAt(r.x + r.w - 1, r.y), 0xFFFFFFu);
      EXPECT_EQ(ShownAt(r.x, r.y + r.h - 1), c.red);
      EXPECT_EQ(ShownAt(r.x + r.w - 1, r.y + r.h - 1), c.blue);
      // Just outside stays as the mode set left it.
      EXPECT_EQ(ShownAt(r.x + r.w, r.y + r.h), 0u);
    }
    ZAN_FreeYUVOverlay(o);
    ZAN_Quit();
    started_ = false;
  }
}

// A mode set frees the screen an overlay was made for (and its shadow): the
// overlay must not draw into it afterwards, only report it, and it can still
// be freed; an overlay made for the new screen works.
TEST_F(YUVOnDisplay, AnOverlayForAScreenFreedByAModeChangeRefusesToDraw) {
  struct Case {
    const char* name;
    int bpp;  // 24: not listed, so drawn through a shadow, which every mode set frees
    bool shadow;
  };
  for (const Case& c : {Case{"screen", 16, false}, Case{"shadow", 24, true}}) {
    SCOPED_TRACE(c.name);
    zan_test::UseVirtualDisplay("1024x768x32", "640x480x16,800x600x32");
    ASSERT_EQ(ZAN_Init(ZAN_INIT_VIDEO | ZAN_INIT_NOPARACHUTE), 0) << ZAN_GetError();
    started_ = true;
    ZAN_Surface* first = ZAN_SetVideoMode(640, 480, c.bpp, 0);
    ASSERT_NE(first, nullptr) << ZAN_GetError();
    ASSERT_EQ(first->format->bits_per_pixel, c.bpp);
    ASSERT_EQ(CurrentVideoDevice()->shadow.load() != nullptr, c.shadow);
    ZAN_Overlay* old_overlay = ZAN_CreateYUVOverlay(64, 48, ZAN_FOURCC_YUY2, first);
    ASSERT_NE(old_overlay, nullptr) << ZAN_GetError();
    ZAN_Rect at{0, 0, 64, 48};
    ASSERT_EQ(ZAN_DisplayYUVOverlay(old_overlay, &at), 0) << ZAN_GetError();

    ZAN_Surface* second = ZAN_SetVideoMode(800, 600, 32, 0);
    ASSERT_NE(second, nullptr) << ZAN_GetError();
    ZAN_ClearError();
    EXPECT_EQ(ZAN_DisplayYUVOverlay(old_overlay, &at), -1);
    EXPECT_STREQ(ZAN_GetError(), "The overlay's display surface was freed by a video mode change");
    ZAN_FreeYUVOverlay(old_overlay);

    ZAN_Overlay* overlay = ZAN_CreateYUVOverlay(64, 48, ZAN_FOURCC_YUY2, second);
    ASSERT_NE(overlay, nullptr) << ZAN_GetError();
    EXPECT_EQ(ZAN_DisplayYUVOverlay(overlay, &at), 0) << ZAN_GetError();
    // The display's stop frees the screen too.
    ZAN_QuitSubSystem(ZAN_INIT_VIDEO);
    EXPECT_EQ(ZAN_DisplayYUVOverlay(overlay, &at), -1);
    ZAN_FreeYUVOverlay(overlay);
    ZAN_Quit();
    started_ = false;
  }
}

}  // namespace
