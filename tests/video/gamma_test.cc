// Gamma: the ramps built from exponents, the table kept with the display, and
// the three ways it reaches the screen (an exclusive palette, the driver's
// ramp, the colours an emulated 8-bit mode is drawn with).
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/fake_video_driver.h"
#include "tests/support/surfaces.h"
#include "video/front_end.h"
#include "zan/error.h"
#include "zan/video.h"

namespace {

using zan_test::fake_config;
using zan_test::FakeVideoTest;

class Gamma : public FakeVideoTest {};

// The identity is i * 257, which spreads 0..255 over the full 16-bit range: 128 gives 32896 and
// 255 gives 65535. Reading the table needs a running display but no mode, and a null pointer just
// leaves that channel out.
TEST_F(Gamma, WithoutDriverSupportTheTableStartsAsTheIdentity) {
  ASSERT_EQ(ZAN_VideoInit(nullptr, 0), 0);
  std::vector<Uint16> red(256), green(256), blue(256);
  ASSERT_EQ(ZAN_GetGammaRamp(red.data(), green.data(), blue.data()), 0);
  for (const auto& ramp : {red, green, blue}) {
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[1], 257);
    EXPECT_EQ(ramp[128], 32896);
    EXPECT_EQ(ramp[255], 65535);
  }
  EXPECT_EQ(ZAN_GetGammaRamp(nullptr, nullptr, nullptr), 0);
}

TEST_F(Gamma, RampsSetBeforeAnyModeAreRefused) {
  ASSERT_EQ(ZAN_VideoInit(nullptr, 0), 0);
  std::vector<Uint16> ramp(256, 0);
  EXPECT_EQ(ZAN_SetGammaRamp(ramp.data(), ramp.data(), ramp.data()), -1);
  EXPECT_STREQ(ZAN_GetError(), "No video mode has been set");
  EXPECT_EQ(ZAN_SetGamma(2.0f, 2.0f, 2.0f), -1);
}

// Exponent 1 gives the exact identity, i * 257, and not the rounded power, which would be 32768 at
// 128. Zero and negative exponents give an all-zero ramp. For 2.0, entry 128 is the square root of
// 0.5 times 65535, which is 46340.
TEST_F(Gamma, ExponentsBecomeRampsForTheDriver) {
  fake_config.gamma_ramp = true;
  ASSERT_NE(Start(640, 480, 32), nullptr);
  struct Case {
    float gamma;
    Uint16 at1, at128, at255;
  };
  // Hand-computed: (i / 256)^(1 / gamma) * 65535 + 0.5, truncated.
  for (const Case c : {Case{1.0f, 257, 32896, 65535}, Case{0.0f, 0, 0, 0}, Case{-1.0f, 0, 0, 0},
                       Case{2.0f, 4096, 46340, 65407}, Case{0.5f, 1, 16384, 65024}}) {
    SCOPED_TRACE(c.gamma);
    ASSERT_EQ(ZAN_SetGamma(c.gamma, c.gamma, c.gamma), 0);
    const Uint16* sent = Log().gamma_sent;
    // The driver gets one table of 768 values: red, then green, then blue, 256 each.
    for (int third = 0; third < 3; ++third) {
      EXPECT_EQ(sent[third * 256 + 1], c.at1);
      EXPECT_EQ(sent[third * 256 + 128], c.at128);
      EXPECT_EQ(sent[third * 256 + 255], c.at255);
    }
  }
}

TEST_F(Gamma, ANullRampLeavesItsChannelAsItWas) {
  fake_config.gamma_ramp = true;
  ASSERT_NE(Start(640, 480, 32), nullptr);
  std::vector<Uint16> low(256, 100), high(256, 60000);
  ASSERT_EQ(ZAN_SetGammaRamp(low.data(), low.data(), low.data()), 0);
  ASSERT_EQ(ZAN_SetGammaRamp(high.data(), nullptr, high.data()), 0);
  std::vector<Uint16> red(256), green(256), blue(256);
  ASSERT_EQ(ZAN_GetGammaRamp(red.data(), green.data(), blue.data()), 0);
  EXPECT_EQ(red, high);
  EXPECT_EQ(green, low);
  EXPECT_EQ(blue, high);
  // Entry 256 is the first green one. The driver is sent the kept value for the channel that was
  // null, so it can load the table whole.
  EXPECT_EQ(Log().gamma_sent[256], 100);
}

// A ramp has no other road and fails, while ZAN_SetGamma can still hand the three exponents to the
// driver's own function.
TEST_F(Gamma, WithNoWayToTheDisplayTheRampIsRefusedAndTheDriversGammaTried) {
  ASSERT_NE(Start(640, 480, 32), nullptr);
  std::vector<Uint16> ramp(256, 1000);
  EXPECT_EQ(ZAN_SetGammaRamp(ramp.data(), nullptr, nullptr), -1);
  EXPECT_STREQ(ZAN_GetError(), "Gamma ramp manipulation not supported");

  // Static, so that the lambda can write to it without a capture.
  static float seen[3];
  Device()->SetGamma = [](VideoSelf, float r, float g, float b) {
    seen[0] = r;
    seen[1] = g;
    seen[2] = b;
    return 0;
  };
  // The empty text expected below shows that a success through the driver leaves no message
  // behind, neither this one nor that of a refused ramp.
  ZAN_SetError("stale");
  EXPECT_EQ(ZAN_SetGamma(1.5f, 2.0f, 2.5f), 0);
  EXPECT_STREQ(ZAN_GetError(), "");
  EXPECT_EQ(seen[0], 1.5f);
  EXPECT_EQ(seen[2], 2.5f);
}

// A ramp that halves every component: what the display shows is c / 2 (as
// the high byte of c * 128).
std::vector<Uint16> Halving() {
  std::vector<Uint16> ramp(256);
  // The largest entry is 255 * 128 = 0x7F80, whose high byte is 127, so odd components are rounded
  // down.
  for (int i = 0; i < 256; ++i) ramp[i] = static_cast<Uint16>(i * 128);
  return ramp;
}

TEST_F(Gamma, AnExclusivePaletteIsReloadedThroughTheRamp) {
  fake_config.modes = {{8, {{0, 0, 64, 48}}}};
  fake_config.hw_palette = true;
  ZAN_Surface* screen = Start(64, 48, 8, ZAN_HWPALETTE);
  ASSERT_NE(screen, nullptr);
  ZAN_Color colors[2] = {{200, 100, 50, 0}, {255, 255, 1, 0}};
  ASSERT_EQ(ZAN_SetColors(screen, colors, 10, 2), 1);
  const auto halving = Halving();
  // Drops the palette loads made so far, so that the one load counted below is the reload caused
  // by the ramp: all 256 entries from index 0, not just the two that were changed.
  Log().set_colors.clear();
  ASSERT_EQ(ZAN_SetGammaRamp(halving.data(), halving.data(), halving.data()), 0);
  ASSERT_EQ(Log().set_colors.size(), 1u);
  EXPECT_EQ(Log().set_colors[0].first, 0);
  EXPECT_EQ(Log().set_colors[0].colors.size(), 256u);
  const ZAN_Color shown = Log().hw_colors[10];
  EXPECT_EQ((std::vector<int>{shown.r, shown.g, shown.b}), (std::vector<int>{100, 50, 25}));
  EXPECT_EQ(Log().hw_colors[11].r, 127);
  // A component of 1 becomes 128, whose high byte is 0.
  EXPECT_EQ(Log().hw_colors[11].b, 0);
  // The surface's own palette keeps the colours it was given.
  EXPECT_EQ(screen->format->palette->colors[10].r, 200);
  // Later palette changes go through the ramp too.
  ZAN_Color white = {254, 254, 254, 0};
  ASSERT_EQ(ZAN_SetColors(screen, &white, 3, 1), 1);
  EXPECT_EQ(Log().hw_colors[3].g, 127);
}

TEST_F(Gamma, AnEmulated8BitModeIsDrawnWithTheColoursThroughTheRamp) {
  fake_config.modes = {{32, {{0, 0, 64, 48}}}};
  ZAN_Surface* shadow = Start(64, 48, 8);
  ASSERT_NE(shadow, nullptr);
  ASSERT_EQ(shadow, Device()->shadow.load());
  // Hides the arrow, which would otherwise cover the pixel checked at (0, 0).
  ZAN_ShowCursor(0);
  ZAN_FillRect(shadow, nullptr, 0xE0);  // red in the 3-3-2 cube
  const auto halving = Halving();
  ASSERT_EQ(ZAN_SetGammaRamp(halving.data(), halving.data(), halving.data()), 0);
  // Nothing here asks for an update after the fill, so setting the ramp must itself redraw the
  // screen from the shadow.
  EXPECT_EQ(Shown(0, 0), 0x7F0000u);
  EXPECT_EQ(Shown(63, 47), 0x7F0000u);
  // The logical colours are untouched: reading the shadow still gives red.
  Uint8 r, g, b;
  ZAN_GetRGB(0xE0, shadow->format, &r, &g, &b);
  EXPECT_EQ(r, 255);
  // A new colour is shown through the ramp.
  ZAN_Color blue = {0, 0, 200, 0};
  ASSERT_EQ(ZAN_SetColors(shadow, &blue, 0xE0, 1), 1);
  // The pixels still hold index 0xE0; only its colour has changed. 200 through the ramp is 100, or
  // 0x64, and the palette change redraws the screen by itself.
  EXPECT_EQ(Shown(10, 10), 0x000064u);
}

// Each channel gets a ramp of its own kind, so a mix-up of the three thirds would show. Blue, at
// 0x12FF, must give 0x12, which proves that the low byte is cut off and not rounded.
TEST_F(Gamma, ApplyGammaToColorsTakesTheHighByteOfEachChannelsRamp) {
  std::vector<Uint16> ramp(768);
  for (int i = 0; i < 256; ++i) {
    ramp[i] = static_cast<Uint16>(0xFF00 - i * 256);  // red inverted
    ramp[256 + i] = static_cast<Uint16>(i * 257);     // green kept
    ramp[512 + i] = 0x12FF;                           // blue constant
  }
  const ZAN_Color in[2] = {{0, 10, 20, 0}, {255, 128, 0, 0}};
  ZAN_Color out[2];
  ApplyGammaToColors(ramp.data(), in, out, 2);
  EXPECT_EQ((std::vector<int>{out[0].r, out[0].g, out[0].b}), (std::vector<int>{255, 10, 0x12}));
  EXPECT_EQ((std::vector<int>{out[1].r, out[1].g, out[1].b}), (std::vector<int>{0, 128, 0x12}));
}

}  // namespace
