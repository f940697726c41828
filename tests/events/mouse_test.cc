// The mouse against a screen surface, and the application state.
#include "events/mouse.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "event_fixture.h"
#include "events/keyboard.h"
#include "video/video_device.h"
#include "zan/active.h"
#include "zan/events.h"
#include "zan/mouse.h"

namespace {

using zan_test::TakeAll;
using zan_test::Types;

// Each position that the third driver hook was called with, oldest first. It stands outside the
// fixture because the hook is a plain function pointer and cannot capture; SetUp empties it.
std::vector<std::pair<int, int>> cursor_moves;

// A screen of w × h pixels; with a larger (full_w × full_h) frame, the area is
// centred in it as a smaller mode is.
class ScreenFixture : public zan_test::EventLoopTest {
 protected:
  // Leaves every test with a running event loop, a hook that records cursor moves and a 640 × 480
  // screen that fills its frame. Tests that need a centred area call UseScreen again.
  void SetUp() override {
    zan_test::EventLoopTest::SetUp();
    cursor_moves.clear();
    static const EventDriverHooks hooks = {nullptr, nullptr,
                                           [](int x, int y) { cursor_moves.emplace_back(x, y); }};
    ZAN_SetEventDriverHooks(&hooks);
    UseScreen(640, 480);
  }

  // Describes a surface without giving it pixels; the mouse tests need just its size, pitch and
  // offset. full_h counts only when full_w is not 0.
  void UseScreen(int w, int h, int full_w = 0, int full_h = 0, Uint8 bytes_per_pixel = 2) {
    format_.bytes_per_pixel = bytes_per_pixel;
    format_.bits_per_pixel = static_cast<Uint8>(8 * bytes_per_pixel);
    screen_.format = &format_;
    screen_.width = w;
    screen_.height = h;
    const int frame_w = full_w != 0 ? full_w : w;
    // The pitch is that of the whole frame, not of the visible width. With 700 × 500 in 800 × 600
    // at 2 bytes per pixel it is 1600, and the offset is 50 × 1600 + 50 × 2 = 80100, which divides
    // back into 50 rows and 50 columns.
    screen_.pitch = static_cast<Uint16>(frame_w * bytes_per_pixel);
    screen_.offset =
        full_w != 0 ? ((full_h - h) / 2) * screen_.pitch + ((full_w - w) / 2) * bytes_per_pixel : 0;
    device_.screen = &screen_;
    device_.public_surface = &screen_;
    current_video_device = &device_;
  }

  static std::pair<int, int> Position() {
    // Starting at -1 makes a coordinate that was not written stand out, as no test expects that
    // value.
    int x = -1, y = -1;
    ZAN_GetMouseState(&x, &y);
    return {x, y};
  }

  // Places the pointer and wipes the traces: the motion event is taken, and reading the relative
  // motion sets it back to zero. The pointer lands on x, y only if they lie on the screen and the
  // area has no offset.
  static void MoveTo(int x, int y) {
    ZAN_PostMouseMotion(0, 0, static_cast<Sint16>(x), static_cast<Sint16>(y));
    TakeAll();
    ZAN_GetRelativeMouseState(nullptr, nullptr);
  }

  ZAN_PixelFormat format_{};
  ZAN_Surface screen_{};
  VideoDevice device_{};
};

using MouseTest = ScreenFixture;

// One absolute report: where the pointer starts, what the driver reports, and where the pointer
// should end after clamping.
struct MotionCase {
  const char* name;
  int from_x, from_y;
  int report_x, report_y;
  int x, y;
  // Lets the test framework print a case by its name instead of its raw bytes.
  friend void PrintTo(const MotionCase& c, std::ostream* os) { *os << c.name; }
};

class AbsoluteMotionTest : public ScreenFixture, public testing::WithParamInterface<MotionCase> {};

// The relative motion is measured between clamped positions. In left_and_below the report of -20,
// 5000 from 100, 100 ends at 0, 479, so the event says -100, 379 and not -120, 4900.
TEST_P(AbsoluteMotionTest, ClampsToTheScreenAndMeasuresFromTheLastPosition) {
  const MotionCase& c = GetParam();
  MoveTo(c.from_x, c.from_y);
  // Checks the start first, since the relative values below are worked out from it.
  ASSERT_EQ(Position(), std::make_pair(c.from_x, c.from_y));
  EXPECT_EQ(ZAN_PostMouseMotion(0, 0, static_cast<Sint16>(c.report_x), static_cast<Sint16>(c.report_y)), 1);
  EXPECT_EQ(Position(), std::make_pair(c.x, c.y));
  const std::vector<ZAN_Event> events = TakeAll();
  ASSERT_EQ(events.size(), 1u);
  const ZAN_MouseMotionEvent& m = events[0].motion;
  EXPECT_EQ(m.type, ZAN_MOUSEMOTION);
  EXPECT_EQ(m.x, c.x);
  EXPECT_EQ(m.y, c.y);
  EXPECT_EQ(m.xrel, c.x - c.from_x);
  EXPECT_EQ(m.yrel, c.y - c.from_y);
  // The cursor is moved to the clamped position, not to the reported one.
  EXPECT_EQ(cursor_moves.back(), std::make_pair(c.x, c.y));
}

// On a 640 × 480 screen the last pixel is 639, 479, so a report of exactly the size is already
// outside. 32767 and -32768 are the limits of the Sint16 that the call takes.
INSTANTIATE_TEST_SUITE_P(Reports, AbsoluteMotionTest,
                         testing::Values(MotionCase{"inside", 100, 100, 300, 50, 300, 50},
                                         MotionCase{"left_and_below", 100, 100, -20, 5000, 0, 479},
                                         MotionCase{"far_right_above", 10, 470, 32767, -32768, 639, 0},
                                         MotionCase{"exactly_the_size", 0, 0, 640, 480, 639, 479},
                                         MotionCase{"last_pixel", 5, 5, 639, 479, 639, 479}),
                         [](const testing::TestParamInfo<MotionCase>& info) { return info.param.name; });

// The area starts 50 pixels in from the left and the top of the frame. 400, 300 becomes 350, 250;
// 10, 20 would be negative and stops at 0, 0; 780, 580 becomes 730, 530 and stops at 699, 499.
TEST_F(MouseTest, ACentredAreaTakesItsOffsetOffTheReports) {
  UseScreen(700, 500, 800, 600);
  const std::pair<std::pair<int, int>, std::pair<int, int>> kReports[] = {
      {{50, 50}, {0, 0}}, {{400, 300}, {350, 250}}, {{10, 20}, {0, 0}}, {{780, 580}, {699, 499}}};
  for (const auto& [report, expected] : kReports) {
    ZAN_PostMouseMotion(0, 0, static_cast<Sint16>(report.first), static_cast<Sint16>(report.second));
    EXPECT_EQ(Position(), expected) << report.first << "," << report.second;
  }
  // Buttons are clipped the same way.
  ZAN_PostMouseButton(ZAN_PRESSED, ZAN_BUTTON_LEFT, 150, 250);
  // 150 - 50 and 250 - 50.
  EXPECT_EQ(Position(), std::make_pair(100, 200));
  // Relative motion is not.
  ZAN_PostMouseMotion(0, 1, 10, 10);
  // The step of 10 is added as it is to 100, 200; an offset taken off here would have moved the
  // pointer backwards.
  EXPECT_EQ(Position(), std::make_pair(110, 210));
}

// With a shadow surface handed to the client, the offset and the size still
// come from the screen surface.
TEST_F(MouseTest, ACentredAreaBehindAShadowIsClippedByTheScreen) {
  UseScreen(700, 500, 800, 600);
  // The shadow has an offset of 0 and a pitch of 1400, so if the mouse code measured by it, the
  // report of 400, 300 would pass unshifted.
  ZAN_Surface shadow{};
  shadow.format = &format_;
  shadow.width = 700;
  shadow.height = 500;
  shadow.pitch = static_cast<Uint16>(700 * format_.bytes_per_pixel);
  device_.public_surface = &shadow;
  ZAN_PostMouseMotion(0, 0, 400, 300);
  EXPECT_EQ(Position(), std::make_pair(350, 250));
  ZAN_PostMouseMotion(0, 0, 790, 590);
  EXPECT_EQ(Position(), std::make_pair(699, 499));
}

TEST_F(MouseTest, RelativeMotionMovesFromThePositionAndAccumulatesUntilRead) {
  MoveTo(10, 10);
  EXPECT_EQ(ZAN_PostMouseMotion(0, 1, 5, -20), 1);
  // 10 - 20 is below the screen's top edge, so y stops at 0.
  EXPECT_EQ(Position(), std::make_pair(15, 0));
  ZAN_PostMouseMotion(0, 1, 7, 3);
  // The pointer is at 22, 3 after the two relative moves, which gives 100 - 22 = 78 and 100 - 3 =
  // 97.
  ZAN_PostMouseMotion(0, 0, 100, 100);  // absolute: +78, +97
  const std::vector<ZAN_Event> events = TakeAll();
  ASSERT_EQ(events.size(), 3u);
  // A relative report keeps the motion it was given, even where the position clamps.
  EXPECT_EQ(events[0].motion.xrel, 5);
  EXPECT_EQ(events[0].motion.yrel, -20);
  EXPECT_EQ(events[2].motion.xrel, 78);
  EXPECT_EQ(events[2].motion.yrel, 97);

  int dx = 0, dy = 0;
  ZAN_GetRelativeMouseState(&dx, &dy);
  // The sums use the reported motion, not the distance the pointer really moved: the clamped step
  // counts as the full -20.
  EXPECT_EQ(dx, 5 + 7 + 78);
  EXPECT_EQ(dy, -20 + 3 + 97);
  // A read takes the motion away, so a second read with nothing in between answers zeros.
  ZAN_GetRelativeMouseState(&dx, &dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
}

// A state of 0 in a motion report leaves the held buttons alone, and a nonzero one replaces the
// whole set: the left mask drops the right button without posting a button event.
TEST_F(MouseTest, MotionKeepsOrReplacesTheButtonState) {
  ZAN_PostMouseButton(ZAN_PRESSED, ZAN_BUTTON_RIGHT, 0, 0);
  ZAN_PostMouseMotion(0, 0, 5, 5);
  EXPECT_EQ(ZAN_GetMouseState(nullptr, nullptr), ZAN_BUTTON_RMASK);
  ZAN_PostMouseMotion(ZAN_BUTTON_LMASK, 0, 6, 6);
  EXPECT_EQ(ZAN_GetMouseState(nullptr, nullptr), ZAN_BUTTON_LMASK);
  const std::vector<ZAN_Event> events = TakeAll();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].motion.state, ZAN_BUTTON_RMASK);
  EXPECT_EQ(events[2].motion.state, ZAN_BUTTON_LMASK);
}

TEST_F(MouseTest, WithoutAScreenMotionIsNotReported) {
  MoveTo(20, 30);
  current_video_device = nullptr;
  EXPECT_EQ(ZAN_PostMouseMotion(0, 0, 100, 100), 0);
  EXPECT_EQ(ZAN_PostMouseMotion(0, 1, 100, 100), 0);
  EXPECT_EQ(Position(), std::make_pair(20, 30));
  // A device that exists but has no screen surface counts the same as no device at all.
  VideoDevice no_mode{};
  current_video_device = &no_mode;
  EXPECT_EQ(ZAN_PostMouseMotion(0, 0, 100, 100), 0);
  EXPECT_EQ(TakeAll().size(), 0u);
}

// For a button, 0 means "no coordinate given", separately for x and y: 0, 300 keeps x at 123 and
// moves y alone. A given coordinate is clamped as usual, so 9999 becomes 639.
TEST_F(MouseTest, AButtonAtZeroKeepsTheCurrentCoordinate) {
  MoveTo(123, 45);
  cursor_moves.clear();
  EXPECT_EQ(ZAN_PostMouseButton(ZAN_PRESSED, ZAN_BUTTON_LEFT, 0, 0), 1);
  EXPECT_EQ(Position(), std::make_pair(123, 45));
  // The position did not change, so the cursor hook must not have run.
  EXPECT_TRUE(cursor_moves.empty());
  EXPECT_EQ(ZAN_PostMouseButton(ZAN_RELEASED, ZAN_BUTTON_LEFT, 0, 300), 1);
  EXPECT_EQ(Position(), std::make_pair(123, 300));
  EXPECT_EQ(ZAN_PostMouseButton(ZAN_PRESSED, ZAN_BUTTON_MIDDLE, 9999, 0), 1);
  EXPECT_EQ(Position(), std::make_pair(639, 300));

  const std::vector<ZAN_Event> events = TakeAll();
  ASSERT_EQ(Types(events), (std::vector<int>{ZAN_MOUSEBUTTONDOWN, ZAN_MOUSEBUTTONUP, ZAN_MOUSEBUTTONDOWN}));
  EXPECT_EQ(events[0].button.x, 123);
  EXPECT_EQ(events[0].button.y, 45);
  EXPECT_EQ(events[0].button.button, ZAN_BUTTON_LEFT);
  EXPECT_EQ(events[0].button.state, ZAN_PRESSED);
  EXPECT_EQ(events[1].button.state, ZAN_RELEASED);
  EXPECT_EQ(events[2].button.x, 639);
  // Buttons do not count as motion.
  int dx = 1, dy = 1;
  // dx and dy start at 1 so that the zeros below prove they were written.
  ZAN_GetRelativeMouseState(&dx, &dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
}

TEST_F(MouseTest, ButtonsSetAndClearTheirBits) {
  for (int button = 1; button <= 8; ++button) {
    ASSERT_EQ(ZAN_PostMouseButton(ZAN_PRESSED, static_cast<Uint8>(button), 0, 0), 1);
    // Buttons 1 to n take the lowest n bits, so after button 3 the state is 8 - 1 = 7.
    EXPECT_EQ(ZAN_GetMouseState(nullptr, nullptr), (1u << button) - 1) << button;
  }
  ZAN_PostMouseButton(ZAN_RELEASED, 3, 0, 0);
  // Button 3 is bit 2, and 0xFF without 0x04 is 0xFB.
  EXPECT_EQ(ZAN_GetMouseState(nullptr, nullptr), 0xFBu);
}

TEST_F(MouseTest, UnknownButtonsAndStatesChangeNothing) {
  MoveTo(7, 8);
  // With the left button held and the pointer at 7, 8, a bad report that got through would show in
  // the button state or as a move to 50, 50.
  ZAN_PostMouseButton(ZAN_PRESSED, ZAN_BUTTON_LEFT, 0, 0);
  TakeAll();
  // 0 and 9 are the numbers just outside the valid range of 1 to 8.
  for (const int button : {0, 9, 200, 255}) {
    EXPECT_EQ(ZAN_PostMouseButton(ZAN_PRESSED, static_cast<Uint8>(button), 50, 50), 0) << button;
    EXPECT_EQ(ZAN_PostMouseButton(ZAN_RELEASED, static_cast<Uint8>(button), 50, 50), 0) << button;
  }
  EXPECT_EQ(ZAN_PostMouseButton(2, ZAN_BUTTON_RIGHT, 50, 50), 0);
  EXPECT_EQ(ZAN_GetMouseState(nullptr, nullptr), ZAN_BUTTON_LMASK);
  EXPECT_EQ(Position(), std::make_pair(7, 8));
  EXPECT_EQ(TakeAll().size(), 0u);
}

// The releases are posted in button order and carry the pointer's position. 1 and 8 are the two
// ends of the range, so a loop one step short would miss one of them.
TEST_F(MouseTest, ResetReleasesEveryHeldButtonWhereThePointerIs) {
  MoveTo(300, 200);
  ZAN_PostMouseButton(ZAN_PRESSED, 1, 0, 0);
  ZAN_PostMouseButton(ZAN_PRESSED, 8, 0, 0);
  TakeAll();
  ZAN_ResetMouse();
  const std::vector<ZAN_Event> events = TakeAll();
  ASSERT_EQ(Types(events), (std::vector<int>{ZAN_MOUSEBUTTONUP, ZAN_MOUSEBUTTONUP}));
  EXPECT_EQ(events[0].button.button, 1);
  EXPECT_EQ(events[1].button.button, 8);
  EXPECT_EQ(events[1].button.x, 300);
  EXPECT_EQ(events[1].button.y, 200);
  EXPECT_EQ(ZAN_GetMouseState(nullptr, nullptr), 0);
}

TEST_F(MouseTest, IgnoredMouseEventsStillMoveThePointer) {
  ZAN_EventState(ZAN_MOUSEMOTION, ZAN_IGNORE);
  ZAN_EventState(ZAN_MOUSEBUTTONDOWN, ZAN_IGNORE);
  // The 0 means that nothing was posted; the position and the buttons are updated regardless.
  EXPECT_EQ(ZAN_PostMouseMotion(0, 0, 40, 50), 0);
  EXPECT_EQ(ZAN_PostMouseButton(ZAN_PRESSED, 2, 0, 0), 0);
  EXPECT_EQ(Position(), std::make_pair(40, 50));
  EXPECT_EQ(ZAN_GetMouseState(nullptr, nullptr), ZAN_BUTTON_MMASK);
  EXPECT_EQ(TakeAll().size(), 0u);
}

// With no screen there is nothing to clamp to, so the coordinates are taken as they come and the
// event is still posted, whereas motion without a screen is refused.
TEST_F(MouseTest, WithoutAScreenAButtonKeepsItsCoordinates) {
  current_video_device = nullptr;
  EXPECT_EQ(ZAN_PostMouseButton(ZAN_PRESSED, 1, 2000, 3000), 1);
  EXPECT_EQ(Position(), std::make_pair(2000, 3000));
}

using AppStateTest = ScreenFixture;

// A call that changes no bit posts nothing and answers 0. If at least one bit changes, a single
// event goes out for the whole call.
TEST_F(AppStateTest, ChangesArePostedWithTheBitsThatChanged) {
  EXPECT_EQ(ZAN_GetAppState(), ZAN_APPMOUSEFOCUS | ZAN_APPINPUTFOCUS | ZAN_APPACTIVE);
  EXPECT_EQ(ZAN_PostAppActive(1, ZAN_APPACTIVE), 0) << "already set";
  EXPECT_EQ(TakeAll().size(), 0u);

  EXPECT_EQ(ZAN_PostAppActive(0, ZAN_APPMOUSEFOCUS | ZAN_APPACTIVE), 1);
  EXPECT_EQ(ZAN_GetAppState(), ZAN_APPINPUTFOCUS);
  // Input focus was already set, so this changes mouse focus alone; the event still carries both
  // bits as they were passed.
  EXPECT_EQ(ZAN_PostAppActive(1, ZAN_APPMOUSEFOCUS | ZAN_APPINPUTFOCUS), 1);
  EXPECT_EQ(ZAN_GetAppState(), ZAN_APPMOUSEFOCUS | ZAN_APPINPUTFOCUS);

  const std::vector<ZAN_Event> events = TakeAll();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].active.type, ZAN_ACTIVEEVENT);
  EXPECT_EQ(events[0].active.gain, 0);
  EXPECT_EQ(events[0].active.state, ZAN_APPMOUSEFOCUS | ZAN_APPACTIVE);
  EXPECT_EQ(events[1].active.gain, 1);
  EXPECT_EQ(events[1].active.state, ZAN_APPMOUSEFOCUS | ZAN_APPINPUTFOCUS);

  ZAN_EventState(ZAN_ACTIVEEVENT, ZAN_IGNORE);
  // Ignoring the event type stops the post, but the state changes all the same.
  EXPECT_EQ(ZAN_PostAppActive(0, ZAN_APPMOUSEFOCUS), 0);
  EXPECT_EQ(ZAN_GetAppState(), ZAN_APPINPUTFOCUS);
}

// Losing input focus runs the release of held keys, and losing mouse focus does not. The focus
// event comes first, then the key-ups in order of symbol value: w is 119, left shift is 304.
TEST_F(AppStateTest, LosingInputFocusReleasesHeldKeys) {
  ZAN_keysym keysym = {};
  keysym.sym = ZANK_w;
  ZAN_PostKeyboard(ZAN_PRESSED, &keysym);
  keysym.sym = ZANK_LEFT_SHIFT;
  ZAN_PostKeyboard(ZAN_PRESSED, &keysym);
  TakeAll();

  // Mouse focus alone keeps the keys.
  ZAN_PostAppActive(0, ZAN_APPMOUSEFOCUS);
  EXPECT_EQ(Types(TakeAll()), (std::vector<int>{ZAN_ACTIVEEVENT}));
  EXPECT_EQ(ZAN_GetKeyState(nullptr)[ZANK_w], ZAN_PRESSED);

  ZAN_PostAppActive(0, ZAN_APPINPUTFOCUS);
  const std::vector<ZAN_Event> events = TakeAll();
  ASSERT_EQ(Types(events), (std::vector<int>{ZAN_ACTIVEEVENT, ZAN_KEYUP, ZAN_KEYUP}));
  EXPECT_EQ(events[1].key.keysym.sym, ZANK_w);
  EXPECT_EQ(events[2].key.keysym.sym, ZANK_LEFT_SHIFT);
  EXPECT_EQ(ZAN_GetKeyState(nullptr)[ZANK_w], ZAN_RELEASED);
  EXPECT_EQ(ZAN_GetModState(), ZAN_MOD_NONE);

  // Even when the focus event itself is not posted.
  ZAN_PostAppActive(1, ZAN_APPINPUTFOCUS);
  // keysym still holds left shift from above. The change of event state on the next line empties
  // the queue, so the one key-up that is left comes from the loss of focus.
  ZAN_PostKeyboard(ZAN_PRESSED, &keysym);
  ZAN_EventState(ZAN_ACTIVEEVENT, ZAN_IGNORE);
  ZAN_PostAppActive(0, ZAN_APPINPUTFOCUS);
  EXPECT_EQ(Types(TakeAll()), (std::vector<int>{ZAN_KEYUP}));
}

TEST_F(AppStateTest, EveryStartResetsMouseAndApplicationState) {
  MoveTo(50, 60);
  ZAN_PostMouseButton(ZAN_PRESSED, 1, 0, 0);
  // Leaves relative motion unread on purpose, so that the restart has something to clear.
  ZAN_PostMouseMotion(0, 1, 3, 3);
  ZAN_PostAppActive(0, ZAN_APPACTIVE);
  ZAN_StopEventLoop();
  ASSERT_EQ(ZAN_StartEventLoop(0), 0);
  int dx = 1, dy = 1;
  EXPECT_EQ(ZAN_GetRelativeMouseState(&dx, &dy), 0);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(Position(), std::make_pair(0, 0));
  EXPECT_EQ(ZAN_GetAppState(), ZAN_APPMOUSEFOCUS | ZAN_APPINPUTFOCUS | ZAN_APPACTIVE);
}

}  // namespace
