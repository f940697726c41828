// Joysticks: the layer as this build runs it (no driver finds any joystick),
// and the same layer over a driver of the test's own with two devices.
#include "events/joystick.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "event_fixture.h"
#include "zan/error.h"
#include "zan/events.h"
#include "zan/joystick.h"

namespace {

using zan_test::TakeAll;
using zan_test::Types;

TEST(NoJoystickTest, EveryFunctionAnswersAsWithoutJoysticks) {
  EXPECT_EQ(ZAN_NumJoysticks(), 0);
  // The last value is the smallest int, written as a subtraction because 2147483648 does not fit
  // an int. 255 and 256 sit on either side of the 8-bit limit, so an index cut to a byte would
  // show up here.
  for (const int index : {0, -1, 1, 255, 256, -2147483647 - 1}) {
    // Open and name leave the same message, so the error is cleared before each call; otherwise
    // text from the previous call would satisfy the check.
    ZAN_ClearError();
    EXPECT_EQ(ZAN_JoystickOpen(index), nullptr) << index;
    EXPECT_STREQ(ZAN_GetError(), "There are 0 joysticks available") << index;
    ZAN_ClearError();
    EXPECT_EQ(ZAN_JoystickName(index), nullptr) << index;
    EXPECT_STREQ(ZAN_GetError(), "There are 0 joysticks available") << index;
    EXPECT_EQ(ZAN_JoystickOpened(index), 0) << index;
  }
  // Nothing is open, so the only expectation is that the call returns.
  ZAN_JoystickUpdate();
}

TEST(NoJoystickTest, ANullJoystickIsRefused) {
  // Lambdas without captures convert to plain function pointers, which lets one loop run getters
  // with different return types. The state getters fail with 0 because negative numbers are valid
  // axis readings; the error text is what tells a refusal from a real zero.
  const struct {
    const char* name;
    int (*call)();
    int failure;
  } kCalls[] = {
      {"index", [] { return ZAN_JoystickIndex(nullptr); }, -1},
      {"axes", [] { return ZAN_JoystickNumAxes(nullptr); }, -1},
      {"hats", [] { return ZAN_JoystickNumHats(nullptr); }, -1},
      {"balls", [] { return ZAN_JoystickNumBalls(nullptr); }, -1},
      {"buttons", [] { return ZAN_JoystickNumButtons(nullptr); }, -1},
      {"axis", [] { return int{ZAN_JoystickGetAxis(nullptr, 0)}; }, 0},
      {"hat", [] { return int{ZAN_JoystickGetHat(nullptr, 0)}; }, 0},
      {"button", [] { return int{ZAN_JoystickGetButton(nullptr, 0)}; }, 0},
      {"ball", [] { return ZAN_JoystickGetBall(nullptr, 0, nullptr, nullptr); }, -1},
      {"close",
       [] {
         // The 0 comes from this lambda, not from the close, so for this row only the error
         // message proves the refusal.
         ZAN_JoystickClose(nullptr);
         return 0;
       },
       0},
  };
  for (const auto& c : kCalls) {
    ZAN_ClearError();
    EXPECT_EQ(c.call(), c.failure) << c.name;
    EXPECT_STREQ(ZAN_GetError(), "Joystick hasn't been opened yet") << c.name;
  }
}

TEST(NoJoystickTest, TheEventStateSwitchCoversTheFiveJoystickTypes) {
  ASSERT_EQ(ZAN_StartEventLoop(0), 0);
  EXPECT_EQ(ZAN_JoystickEventState(ZAN_QUERY), ZAN_ENABLE);
  // Setting a state answers with the state asked for, not the previous one: the query above gave
  // ZAN_ENABLE, yet this call gives ZAN_IGNORE.
  EXPECT_EQ(ZAN_JoystickEventState(ZAN_IGNORE), ZAN_IGNORE);
  EXPECT_EQ(ZAN_JoystickEventState(ZAN_QUERY), ZAN_IGNORE);
  for (const int type :
       {ZAN_JOYAXISMOTION, ZAN_JOYBALLMOTION, ZAN_JOYHATMOTION, ZAN_JOYBUTTONDOWN, ZAN_JOYBUTTONUP}) {
    EXPECT_EQ(ZAN_EventState(static_cast<Uint8>(type), ZAN_QUERY), ZAN_IGNORE) << type;
  }
  EXPECT_EQ(ZAN_EventState(ZAN_QUIT, ZAN_QUERY), ZAN_ENABLE) << "the quit type is left alone";
  // Any one enabled type is enough for the query.
  ZAN_EventState(ZAN_JOYHATMOTION, ZAN_ENABLE);
  EXPECT_EQ(ZAN_JoystickEventState(ZAN_QUERY), ZAN_ENABLE);
  ZAN_StopEventLoop();
}

TEST(NoJoystickTest, TheEmptyDriverStartsWithNoDevices) {
  // The init result is the device count, so 0 here means a successful start without devices; the
  // test driver further down answers 2.
  EXPECT_EQ(ZAN_JoystickInit(), 0);
  EXPECT_EQ(ZAN_NumJoysticks(), 0);
  EXPECT_EQ(ZAN_JoystickOpen(0), nullptr);
  EXPECT_EQ(ZAN_JoystickOpened(0), 0);
  ZAN_JoystickUpdate();
  ZAN_ClearError();
  // Called through the driver table because the layer rejects index 0 itself when the count is 0,
  // with its own message, and the driver's text would not be seen.
  EXPECT_EQ(kEmptyJoystickDriver.JoyDriverName(0), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "Logic error: No joysticks available");
  ZAN_Joystick record{};
  EXPECT_EQ(kEmptyJoystickDriver.JoyDriverOpen(&record), -1);
  ZAN_JoystickQuit();
}

// Two devices: 0 has 2 axes, 1 hat, 1 ball and 3 buttons; 1 has none of them.
// Its update reports a fixed set of changes.
int opens = 0;
int closes = 0;
// The test that checks this sets it to 0 first, since every update of an open device adds to it.
int updates = 0;

const JoystickDriver kTestDriver = {
    .JoyDriverInit = [] { return 2; },
    .JoyDriverName = [](int index) -> const char* { return index == 0 ? "pad" : "bare"; },
    .JoyDriverOpen =
        [](ZAN_Joystick* joystick) {
          ++opens;
          joystick->name = joystick->index == 0 ? "pad" : "bare";
          // The layer sets the index before this call. Device 1 leaves the counts untouched and
          // relies on the record arriving zeroed, which is why its getters report "only has 0
          // axes".
          if (joystick->index == 0) {
            joystick->num_axes = 2;
            joystick->num_hats = 1;
            joystick->num_balls = 1;
            joystick->num_buttons = 3;
          }
          return 0;
        },
    .JoyDriverUpdate =
        [](ZAN_Joystick* joystick) {
          // Counted before the index check so that the bare device's update is seen as well.
          ++updates;
          if (joystick->index != 0) return;
          ZAN_PostJoystickAxis(joystick, 1, -1234);
          // Two ball reports in one update show that motion adds up in the state, to 3 + 10 = 13
          // and -4 + 10 = 6, while each report still posts its own event.
          ZAN_PostJoystickBall(joystick, 0, 3, -4);
          ZAN_PostJoystickBall(joystick, 0, 10, 10);
          ZAN_PostJoystickHat(joystick, 0, 0x09);
          ZAN_PostJoystickButton(joystick, 2, ZAN_PRESSED);
        },
    .JoyDriverClose = [](ZAN_Joystick*) { ++closes; },
    .JoyDriverQuit = [] {},
};

class JoystickDriverTest : public zan_test::EventLoopTest {
 protected:
  void SetUp() override {
    zan_test::EventLoopTest::SetUp();
    // The driver has to be in place before the init, which takes the device count of 2 from it.
    ZAN_SetJoystickDriver(&kTestDriver);
    ASSERT_EQ(ZAN_JoystickInit(), 2);
  }
  void TearDown() override {
    // Quit runs while the test driver is still set, so that the driver which was started is the
    // one shut down. The event loop, started first, stops last.
    ZAN_JoystickQuit();
    ZAN_SetJoystickDriver(nullptr);
    zan_test::EventLoopTest::TearDown();
  }
};

TEST_F(JoystickDriverTest, OpeningTwiceSharesOneRecordUntilTheLastClose) {
  EXPECT_EQ(ZAN_NumJoysticks(), 2);
  EXPECT_STREQ(ZAN_JoystickName(1), "bare");
  ZAN_Joystick* first = ZAN_JoystickOpen(0);
  ASSERT_NE(first, nullptr);
  ZAN_Joystick* again = ZAN_JoystickOpen(0);
  EXPECT_EQ(first, again);
  EXPECT_EQ(opens, 1);
  ZAN_Joystick* bare = ZAN_JoystickOpen(1);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(ZAN_JoystickOpened(0), 1);
  EXPECT_EQ(ZAN_JoystickOpened(1), 1);
  // 256 cut to a byte is 0, and device 0 is open at this point, so a truncated comparison would
  // answer 1.
  EXPECT_EQ(ZAN_JoystickOpened(256), 0) << "no wrap onto device 0";
  EXPECT_EQ(ZAN_JoystickIndex(bare), 1);
  ZAN_ClearError();
  EXPECT_EQ(ZAN_JoystickOpen(2), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "There are 2 joysticks available");

  // Both pointers name the same record, opened twice. The first close only gives up one of the two
  // opens; the second reaches the driver, and closes goes from 0 to 1.
  ZAN_JoystickClose(first);
  EXPECT_EQ(ZAN_JoystickOpened(0), 1);
  EXPECT_EQ(closes, 0);
  ZAN_JoystickClose(again);
  EXPECT_EQ(ZAN_JoystickOpened(0), 0);
  EXPECT_EQ(ZAN_JoystickOpened(1), 1) << "the later entry moved forward";
  EXPECT_EQ(closes, 1);
  ZAN_JoystickClose(bare);
  EXPECT_EQ(ZAN_JoystickOpened(1), 0);
}

TEST_F(JoystickDriverTest, UpdatesChangeTheStateAndPostTheEvents) {
  ZAN_Joystick* pad = ZAN_JoystickOpen(0);
  ZAN_Joystick* bare = ZAN_JoystickOpen(1);
  ASSERT_NE(pad, nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(ZAN_JoystickNumAxes(pad), 2);
  EXPECT_EQ(ZAN_JoystickNumHats(pad), 1);
  EXPECT_EQ(ZAN_JoystickNumBalls(pad), 1);
  EXPECT_EQ(ZAN_JoystickNumButtons(pad), 3);
  EXPECT_EQ(ZAN_JoystickGetAxis(pad, 1), 0) << "state starts at zero";

  updates = 0;
  ZAN_JoystickUpdate();
  EXPECT_EQ(updates, 2);
  EXPECT_EQ(ZAN_JoystickGetAxis(pad, 1), -1234);
  EXPECT_EQ(ZAN_JoystickGetHat(pad, 0), 0x09);
  EXPECT_EQ(ZAN_JoystickGetButton(pad, 2), ZAN_PRESSED);
  int dx = 0, dy = 0;
  EXPECT_EQ(ZAN_JoystickGetBall(pad, 0, &dx, &dy), 0);
  EXPECT_EQ(dx, 13);
  EXPECT_EQ(dy, 6);
  // A null output pointer is accepted for either direction the caller does not want.
  EXPECT_EQ(ZAN_JoystickGetBall(pad, 0, &dx, nullptr), 0);
  EXPECT_EQ(dx, 0) << "reading the ball clears its motion";

  const std::vector<ZAN_Event> events = TakeAll();
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(Types(events), (std::vector<int>{ZAN_JOYAXISMOTION, ZAN_JOYBALLMOTION, ZAN_JOYBALLMOTION,
                                             ZAN_JOYHATMOTION, ZAN_JOYBUTTONDOWN}));
  // Fatal on a mismatch, because the lines below index up to events[4].
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].jaxis.axis, 1);
  EXPECT_EQ(events[0].jaxis.value, -1234);
  // The event carries the second report alone, 10, and not the running sum of 13.
  EXPECT_EQ(events[2].jball.xrel, 10);
  EXPECT_EQ(events[3].jhat.value, 0x09);
  EXPECT_EQ(events[4].jbutton.button, 2);
  EXPECT_EQ(events[4].jbutton.state, ZAN_PRESSED);

  EXPECT_EQ(ZAN_PostJoystickButton(pad, 2, ZAN_RELEASED), 1);
  EXPECT_EQ(TakeAll()[0].type, ZAN_JOYBUTTONUP);
  // 7 is neither pressed nor released, so nothing is posted and the button keeps its released
  // state.
  EXPECT_EQ(ZAN_PostJoystickButton(pad, 2, 7), 0);
  EXPECT_EQ(ZAN_JoystickGetButton(pad, 2), ZAN_RELEASED);

  ZAN_JoystickEventState(ZAN_IGNORE);
  EXPECT_EQ(ZAN_PostJoystickAxis(pad, 0, 99), 0);
  EXPECT_EQ(ZAN_JoystickGetAxis(pad, 0), 99) << "ignored events still update the state";
  ZAN_JoystickClose(pad);
  ZAN_JoystickClose(bare);
}

TEST_F(JoystickDriverTest, ElementNumbersOutsideTheCountsAreRefused) {
  ZAN_Joystick* pad = ZAN_JoystickOpen(0);
  ZAN_Joystick* bare = ZAN_JoystickOpen(1);
  ASSERT_NE(pad, nullptr);
  ASSERT_NE(bare, nullptr);
  const struct {
    int (*call)(ZAN_Joystick*, int);
    int failure;
    const char* message;       // for the pad
    const char* bare_message;  // for the device without elements
  } kGetters[] = {
      {[](ZAN_Joystick* j, int n) { return int{ZAN_JoystickGetAxis(j, n)}; }, 0, "Joystick only has 2 axes",
       "Joystick only has 0 axes"},
      {[](ZAN_Joystick* j, int n) { return int{ZAN_JoystickGetHat(j, n)}; }, 0, "Joystick only has 1 hats",
       "Joystick only has 0 hats"},
      {[](ZAN_Joystick* j, int n) { return ZAN_JoystickGetBall(j, n, nullptr, nullptr); }, -1,
       "Joystick only has 1 balls", "Joystick only has 0 balls"},
      {[](ZAN_Joystick* j, int n) { return int{ZAN_JoystickGetButton(j, n)}; }, 0,
       "Joystick only has 3 buttons", "Joystick only has 0 buttons"},
  };
  for (const auto& g : kGetters) {
    // 3 is the first number past the pad's largest count, its buttons 0 to 2, so one list is out
    // of range for every getter.
    for (const int n : {-1, 3, 1000, -2147483647 - 1}) {
      ZAN_ClearError();
      EXPECT_EQ(g.call(pad, n), g.failure) << g.message << " " << n;
      EXPECT_STREQ(ZAN_GetError(), g.message) << n;
    }
    ZAN_ClearError();
    EXPECT_EQ(g.call(bare, 0), g.failure);
    EXPECT_STREQ(ZAN_GetError(), g.bare_message);
  }
  // Reports beyond the counts are dropped too.
  EXPECT_EQ(ZAN_PostJoystickAxis(pad, 2, 1), 0);
  EXPECT_EQ(ZAN_PostJoystickHat(bare, 0, 1), 0);
  EXPECT_EQ(ZAN_PostJoystickBall(pad, 200, 1, 1), 0);
  EXPECT_EQ(ZAN_PostJoystickButton(pad, 3, ZAN_PRESSED), 0);
  EXPECT_EQ(ZAN_PostJoystickButton(nullptr, 0, ZAN_PRESSED), 0);
  EXPECT_EQ(TakeAll().size(), 0u);
  ZAN_JoystickClose(pad);
  ZAN_JoystickClose(bare);
}

int FailingOpen(ZAN_Joystick*) {
  ZAN_SetError("device gone");
  return -1;
}

TEST_F(JoystickDriverTest, AFailedOpenKeepsTheDriversMessageAndOpensNothing) {
  // Only the open call is replaced. The count of 2 from the fixture's init still stands, so index
  // 0 passes the range check and reaches the failing driver.
  JoystickDriver failing = kTestDriver;
  failing.JoyDriverOpen = FailingOpen;
  ZAN_SetJoystickDriver(&failing);
  EXPECT_EQ(ZAN_JoystickOpen(0), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "device gone");
  EXPECT_EQ(ZAN_JoystickOpened(0), 0);
  // Restored before the local table goes out of scope, so the fixture's quit runs with
  // kTestDriver.
  ZAN_SetJoystickDriver(&kTestDriver);
}

}  // namespace
