// The event thread: its pumping, key repeat and timer passes, the event-thread
// lock, and the timers' stop while the thread makes passes.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "event_fixture.h"
#include "events/keyboard.h"
#include "events/queue.h"
#include "thread/thread.h"
#include "thread/timer.h"
#include "zan/core.h"
#include "zan/events.h"
#include "zan/thread.h"
#include "zan/timer.h"

namespace {

using zan_test::WaitUntil;

std::atomic<int> pumps{0};
std::atomic<Uint32> pump_thread{0};
std::atomic<bool> pump_locks{false};

void CountingPump() {
  pumps.fetch_add(1);
  pump_thread.store(ZAN_ThreadID());
  if (pump_locks.load()) {
    // The event thread's own lock requests pass straight through.
    ZAN_LockEventThread();
    ZAN_UnlockEventThread();
  }
}

const EventDriverHooks kCountingHooks = {CountingPump, nullptr, nullptr};

class EventThreadTest : public testing::Test {
 protected:
  void SetUp() override {
    threads_before_ = ZAN_ThreadListCount();
    pumps.store(0);
    pump_locks.store(false);
    ZAN_SetEventDriverHooks(&kCountingHooks);
    ASSERT_EQ(ZAN_StartEventLoop(ZAN_INIT_EVENTTHREAD), 0) << ZAN_GetError();
  }
  void TearDown() override {
    ZAN_TimerStop();
    ZAN_StopEventLoop();
    ZAN_SetEventDriverHooks(nullptr);
    ZAN_SetKeyRepeatClock(nullptr);
    EXPECT_EQ(ZAN_ThreadListCount(), threads_before_) << "the event thread has ended";
  }
  int threads_before_ = 0;
};

TEST_F(EventThreadTest, TheThreadPumpsAndTheClientsPumpDoesNot) {
  EXPECT_TRUE(ZAN_EventThreadRunning());
  EXPECT_EQ(ZAN_ThreadListCount(), threads_before_ + 1);
  ASSERT_TRUE(WaitUntil([] { return pumps.load() >= 5; }));
  EXPECT_NE(pump_thread.load(), ZAN_ThreadID());

  // With the thread locked out, only the client's pump could call the driver.
  ZAN_LockEventThread();
  const int before = pumps.load();
  for (int i = 0; i < 20; ++i) ZAN_PumpEvents();
  ZAN_Delay(20);
  EXPECT_EQ(pumps.load(), before);
  ZAN_UnlockEventThread();
  EXPECT_TRUE(WaitUntil([before] { return pumps.load() > before + 2; }));
}

TEST_F(EventThreadTest, TheThreadsOwnLockRequestsDoNotBlockIt) {
  pump_locks.store(true);
  const int before = pumps.load();
  EXPECT_TRUE(WaitUntil([before] { return pumps.load() > before + 5; }));
}

TEST_F(EventThreadTest, TheThreadRunsKeyRepeat) {
  static std::atomic<Uint32> now{1000};
  ZAN_SetKeyRepeatClock([] { return now.load(); });
  ZAN_EnableKeyRepeat(100, 10);
  ZAN_keysym keysym = {};
  keysym.sym = ZANK_SPACE;
  ZAN_PostKeyboard(ZAN_PRESSED, &keysym);
  zan_test::TakeAll();
  now.store(1101);
  ZAN_Delay(20);  // the thread ends the first phase at 1101
  now.store(1112);
  EXPECT_TRUE(WaitUntil([] { return ZAN_PeepEvents(nullptr, 0, ZAN_PEEKEVENT, ZAN_KEYDOWNMASK) == 1; }));
}

std::mutex callback_threads_lock;
std::set<Uint32> callback_threads;
std::atomic<int> callbacks{0};

Uint32 RecordThread(Uint32 interval, void*) {
  {
    std::lock_guard<std::mutex> hold(callback_threads_lock);
    callback_threads.insert(ZAN_ThreadID());
  }
  callbacks.fetch_add(1);
  return interval;
}

std::set<Uint32> CallbackThreads() {
  std::lock_guard<std::mutex> hold(callback_threads_lock);
  return callback_threads;
}

TEST_F(EventThreadTest, TimersStartedAfterTheLoopRunOnTheEventThread) {
  ASSERT_EQ(ZAN_TimerStart(), 0);
  EXPECT_EQ(ZAN_TimerThreadMode(), 2);
  EXPECT_EQ(ZAN_ThreadListCount(), threads_before_ + 1) << "no timer thread";
  ASSERT_NE(ZAN_AddTimer(10, RecordThread, nullptr), nullptr) << ZAN_GetError();
  ASSERT_TRUE(WaitUntil([] { return callbacks.load() >= 3; }));
  ASSERT_TRUE(WaitUntil([] { return pump_thread.load() != 0; }));
  EXPECT_EQ(CallbackThreads(), std::set<Uint32>{pump_thread.load()});
}

TEST(EventThreadTimerTest, ATimerThreadStartedFirstKeepsItsTimers) {
  ASSERT_EQ(ZAN_TimerStart(), 0);
  ASSERT_EQ(ZAN_TimerThreadMode(), 1);
  ZAN_SetEventDriverHooks(&kCountingHooks);
  ASSERT_EQ(ZAN_StartEventLoop(ZAN_INIT_EVENTTHREAD), 0);
  ASSERT_NE(ZAN_AddTimer(10, RecordThread, nullptr), nullptr);
  ASSERT_TRUE(WaitUntil([] { return callbacks.load() >= 5 && pump_thread.load() != 0; }));
  const std::set<Uint32> threads = CallbackThreads();
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(pump_thread.load()), 0u) << "the event thread made passes too";
  ZAN_StopEventLoop();
  ZAN_TimerStop();
  ZAN_SetEventDriverHooks(nullptr);
}

Uint32 Busy(Uint32 interval, void*) {
  callbacks.fetch_add(1);
  return interval;
}

// The event thread makes passes on its own schedule; stopping the timers on
// the client's thread must not destroy the timer mutex under a pass.
TEST_F(EventThreadTest, StoppingTimersWhileTheThreadMakesPassesIsSafe) {
  for (int round = 0; round < 60; ++round) {
    ASSERT_EQ(ZAN_TimerStart(), 0);
    ASSERT_EQ(ZAN_TimerThreadMode(), 2) << "round " << round;
    for (int i = 0; i < 8; ++i) ZAN_AddTimer(10, Busy, nullptr);
    ZAN_Delay(static_cast<Uint32>(10 + round % 7));
    ZAN_TimerStop();
    // The stop leaves mode 0; the event thread takes the timers again as
    // long as it is the one to claim them before the next start.
    ASSERT_EQ(ZAN_SetTimerThreadMode(2), 0);
  }
  EXPECT_GT(callbacks.load(), 0);
}

std::atomic<int> inside_slow{0};

Uint32 Slow(Uint32 interval, void*) {
  inside_slow.store(1);
  ZAN_Delay(50);
  return interval;
}

// The pass takes the timer mutex again when the callback returns: a stop
// made meanwhile must leave it to the pass.
TEST_F(EventThreadTest, StoppingTimersDuringACallbackWaitsForThePass) {
  ASSERT_EQ(ZAN_TimerStart(), 0);
  ASSERT_EQ(ZAN_TimerThreadMode(), 2);
  ZAN_AddTimer(10, Slow, nullptr);
  ASSERT_TRUE(WaitUntil([] { return inside_slow.load() == 1; }));
  ZAN_TimerStop();
  EXPECT_FALSE(ZAN_TimersRunning());
  ZAN_Delay(60);
}

std::atomic<int> stopped_in_callback{0};

Uint32 StopTimers(Uint32, void*) {
  ZAN_TimerStop();
  stopped_in_callback.store(1);
  return 0;
}

TEST_F(EventThreadTest, ACallbackMayStopTheTimers) {
  ASSERT_EQ(ZAN_TimerStart(), 0);
  ZAN_AddTimer(10, Busy, nullptr);
  ZAN_AddTimer(10, StopTimers, nullptr);
  ASSERT_TRUE(WaitUntil([] { return stopped_in_callback.load() == 1; }));
  ZAN_Delay(20);
  EXPECT_FALSE(ZAN_TimersRunning());
  EXPECT_EQ(ZAN_AddTimer(10, Busy, nullptr), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "You must call ZAN_Init(ZAN_INIT_TIMER) first");
}

TEST_F(EventThreadTest, StartingAgainReplacesTheRunningThread) {
  ASSERT_EQ(ZAN_StartEventLoop(ZAN_INIT_EVENTTHREAD), 0);
  EXPECT_EQ(ZAN_ThreadListCount(), threads_before_ + 1);
  ASSERT_EQ(ZAN_StartEventLoop(0), 0);
  EXPECT_FALSE(ZAN_EventThreadRunning());
  EXPECT_EQ(ZAN_ThreadListCount(), threads_before_);
  // Without the thread the client's pump reaches the driver.
  const int before = pumps.load();
  ZAN_PumpEvents();
  EXPECT_EQ(pumps.load(), before + 1);
}

TEST(EventLockTest, WithoutAnEventThreadTheLockDoesNothing) {
  ASSERT_EQ(ZAN_StartEventLoop(0), 0);
  ZAN_LockEventThread();
  ZAN_LockEventThread();
  ZAN_UnlockEventThread();
  ZAN_UnlockEventThread();
  ZAN_StopEventLoop();
  ZAN_LockEventThread();
  ZAN_UnlockEventThread();
}

}  // namespace
