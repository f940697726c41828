// The display driver on the X11 back end, against an Xvfb server of the
// test's own: the picture in a screenshot, typing and the pointer from
// xdotool as events.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/xvfb.h"
#include "tests/video/os2framix/driver_fixture.h"
#include "zan/keyboard.h"
#include "zan/mouse.h"

namespace {

using zan_test::AwaitEvents;
using zan_test::Tool;
using zan_test::WaitUntil;

// Each test gets a 640 by 480, 32-bit window whose X id SetUp keeps in id_, so the tests can
// address that one window. The picture test draws into the locked surface, pushes it with
// UpdateRects and compares screenshots; the input tests empty the event queue first, then inject
// input and wait for a set number of events. Pattern gives drawing and checking the same colour
// for a position: (300, 5) yields 0x2C0529, as each channel keeps only the low eight bits.
std::uint32_t Pattern(int x, int y) {
  return (static_cast<std::uint32_t>(x & 0xFF) << 16) | (static_cast<std::uint32_t>(y & 0xFF) << 8) |
         static_cast<std::uint32_t>((x ^ y) & 0xFF);
}

class DriverX11Test : public zan_test::DriverTest {
 protected:
  void SetUp() override {
#ifndef ZAN_HAVE_X11
    GTEST_SKIP() << "this build has no X11 back end";
#endif
    if (!xvfb_.Start()) GTEST_SKIP() << xvfb_.why();
    setenv("FRAMIX_BACKEND", "x11", 1);
    StartDevice();
    ASSERT_NE(SetMode(640, 480, 32), nullptr);
    std::string id = Tool("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^ZAN Application$"});
    while (!id.empty() && id.back() == '\n') id.pop_back();
    ASSERT_FALSE(id.empty());
    // The search prints one id per line and trailing newlines are already stripped, so a newline
    // left here means several windows matched.
    ASSERT_EQ(id.find('\n'), std::string::npos) << "one window: " << id;
    id_ = id;
    ASSERT_TRUE(WaitUntil([&] { return hidden()->active.load() != 0; }));
  }
  // GoogleTest calls this even after SetUp skips or fails, when the variable may never have been
  // set; unsetenv accepts that.
  void TearDown() override {
    DriverTest::TearDown();
    unsetenv("FRAMIX_BACKEND");
  }

  zan_test::Xvfb xvfb_;
  std::string id_;
};

TEST_F(DriverX11Test, ThePictureShowsInAScreenshot) {
  ZAN_Surface* s = device_->screen.load();
  DrawLocked([&] {
    for (int y = 0; y < 480; ++y) {
      // The pitch counts bytes, so the row offset is added before the cast to 32-bit pixels.
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
      for (int x = 0; x < 640; ++x) row[x] = Pattern(x, y);
    }
  });
  ZAN_Rect all{0, 0, 640, 480};
  device_->UpdateRects(device_, 1, &all);
  // Starting at -1 makes the final check fail if the first screenshot comes back empty and ends
  // the loop.
  int wrong = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (wrong != 0 && std::chrono::steady_clock::now() < deadline) {
    const std::vector<std::uint32_t> shot = zan_test::WindowScreenshot(id_, 640, 480);
    if (shot.empty()) break;
    wrong = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) wrong += shot[y * 640 + x] != Pattern(x, y);
    }
    if (wrong != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(DriverX11Test, TypingBecomesKeyEventsWithSymbolsAndCharacters) {
  ZAN_EnableUNICODE(1);
  zan_test::TakeAll();
  // Six presses are awaited: four characters plus one shift each for B and the exclamation mark.
  Tool("xdotool", {"type", "--delay", "30", "aB1!"});
  // B and ! come with a shift press.
  EXPECT_EQ(zan_test::PressesWithoutShift(AwaitEvents(6, ZAN_KEYDOWNMASK)),
            (std::vector<std::pair<ZANKey, Uint16>>{
                {ZANK_a, 'a'}, {ZANK_b, 'B'}, {ZANK_1, '1'}, {ZANK_EXCLAMATION_MARK, '!'}}));
}

TEST_F(DriverX11Test, PointerAndClicksArriveInWindowCoordinates) {
  zan_test::TakeAll();
  Tool("xdotool", {"mousemove", "--window", id_, "100", "50"});
  std::vector<ZAN_Event> moves = AwaitEvents(1, ZAN_MOUSEMOTIONMASK);
  ASSERT_FALSE(moves.empty());
  // Only the last motion is compared, since one move may deliver several events.
  EXPECT_EQ(moves.back().motion.x, 100);
  EXPECT_EQ(moves.back().motion.y, 50);
  Tool("xdotool", {"click", "1", "click", "3"});
  const std::vector<ZAN_Event> buttons = AwaitEvents(4, ZAN_MOUSEBUTTONDOWNMASK | ZAN_MOUSEBUTTONUPMASK);
  // Fatal, because the loop below indexes four events: press and release of left, then of right.
  ASSERT_EQ(buttons.size(), 4u);
  const Uint8 want[] = {ZAN_BUTTON_LEFT, ZAN_BUTTON_LEFT, ZAN_BUTTON_RIGHT, ZAN_BUTTON_RIGHT};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(buttons[i].type, i % 2 == 0 ? ZAN_MOUSEBUTTONDOWN : ZAN_MOUSEBUTTONUP);
    EXPECT_EQ(buttons[i].button.button, want[i]);
    EXPECT_EQ(buttons[i].button.x, 100);
    EXPECT_EQ(buttons[i].button.y, 50);
  }
}

}  // namespace
