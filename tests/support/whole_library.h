// The whole library started the way a program starts it, on the virtual
// display: for tests of what the public calls do together (a shutdown asked
// for from a callback, a start after it).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "tests/events/event_fixture.h"
#include "zan/core.h"
#include "zan/error.h"
#include "zan/events.h"
#include "zan/timer.h"

namespace zan_test {

class WholeLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("FRAMIX_BACKEND", "virtual", 1);
    setenv("FRAMIX_VIRTUAL_DESKTOP", "1024x768x32", 1);
    unsetenv("FRAMIX_VIRTUAL_MODES");
    unsetenv("FRAMIX_VIRTUAL_SCRIPT");
    unsetenv("ZAN_VIDEODRIVER");
  }
  void TearDown() override {
    ZAN_Quit();
    EXPECT_EQ(ZAN_WasInit(0), 0u);
  }

  // The subsystems of `first`, then those of `then` in a second call: a
  // timer subsystem started before the video one keeps a timer thread.
  static void Start(Uint32 first, Uint32 then = 0) {
    ASSERT_EQ(ZAN_Init(first | ZAN_INIT_NOPARACHUTE), 0) << ZAN_GetError();
    if (then != 0) {
      ASSERT_EQ(ZAN_InitSubSystem(then), 0) << ZAN_GetError();
    }
  }

  // After whatever the test did, the program shuts down from its own thread
  // and starts again: the display comes up and timers run.
  static void ExpectAFreshStartWorks() {
    ZAN_Quit();
    ASSERT_EQ(ZAN_WasInit(0), 0u);
    ASSERT_EQ(ZAN_Init(ZAN_INIT_VIDEO | ZAN_INIT_TIMER | ZAN_INIT_NOPARACHUTE), 0) << ZAN_GetError();
    std::atomic<int> calls{0};
    ZAN_TimerID id = ZAN_AddTimer(
        10,
        [](Uint32, void* param) -> Uint32 {
          static_cast<std::atomic<int>*>(param)->fetch_add(1);
          return 0;
        },
        &calls);
    ASSERT_NE(id, nullptr) << ZAN_GetError();
    EXPECT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
    ZAN_Event quit{};
    quit.type = ZAN_QUIT;
    EXPECT_EQ(ZAN_PushEvent(&quit), 0) << "the new event loop takes events";
    ZAN_Event got{};
    EXPECT_TRUE(WaitUntil([&] { return ZAN_PollEvent(&got) == 1; }));
    EXPECT_EQ(got.type, ZAN_QUIT);
    ZAN_Quit();
  }
};

}  // namespace zan_test
