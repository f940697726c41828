// Mutexes, semaphores and condition variables.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kernel/os2kernel.h"
#include "thread/mutex.h"
#include "zan/error.h"
#include "zan/mutex.h"
#include "zan/thread.h"
#include "zan/timer.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Ends the program with a message when a test has not finished in time: a
// lost wake-up would otherwise hang the run without saying where.
class Watchdog {
 public:
  explicit Watchdog(std::string what, int seconds = 60)
      : what_(std::move(what)), thread_([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return done_; })) {
            std::fprintf(stderr, "%s: not finished after %d s (lost wake-up or deadlock)\n", what_.c_str(),
                         seconds);
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_one();
    thread_.join();
  }

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;
};

std::string CurrentTestName() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

// Every test that waits runs under a watchdog.
class WatchedTest : public ::testing::Test {
 private:
  Watchdog watchdog_{CurrentTestName()};
};

// Whether another thread could take the kernel mutex at this moment, without
// waiting.
bool FreeForAnotherThread(HMTX kernel_mutex) {
  APIRET rc = NO_ERROR;
  std::thread([&] {
    rc = DosRequestMutexSem(kernel_mutex, SEM_IMMEDIATE_RETURN);
    if (rc == NO_ERROR) DosReleaseMutexSem(kernel_mutex);
  }).join();
  return rc == NO_ERROR;
}

// Polls, under the guard, until the condition variable counts `n` waiters.
void AwaitWaiters(ZAN_cond* cond, Sint32 n) {
  const auto start = Clock::now();
  for (;;) {
    ZAN_mutexP(cond->guard);
    const Sint32 waiters = cond->waiters;
    ZAN_mutexV(cond->guard);
    if (waiters == n) return;
    ASSERT_LT(MsSince(start), 10000.0) << "waiters stuck at " << waiters;
    DosSleep(1);
  }
}

struct Counters {
  Sint32 waiters;
  Sint32 pending_signals;
};

Counters CountersOf(ZAN_cond* cond) {
  ZAN_mutexP(cond->guard);
  const Counters counters{cond->waiters, cond->pending_signals};
  ZAN_mutexV(cond->guard);
  return counters;
}

// --- Null arguments --------------------------------------------------------

struct NullCase {
  const char* name;
  std::function<long()> call;
  long result;
  const char* message;
  friend void PrintTo(const NullCase& c, std::ostream* os) { *os << c.name; }
};

class NullArgumentTest : public ::testing::TestWithParam<NullCase> {};

TEST_P(NullArgumentTest, FailsWithItsMessage) {
  const NullCase& c = GetParam();
  ZAN_ClearError();
  EXPECT_EQ(c.call(), c.result);
  EXPECT_STREQ(ZAN_GetError(), c.message);
}

ZAN_mutex* TestMutex() {
  static ZAN_mutex* mutex = ZAN_CreateMutex();
  return mutex;
}

INSTANTIATE_TEST_SUITE_P(
    Calls, NullArgumentTest,
    ::testing::Values(
        NullCase{"mutexP", [] { return long{ZAN_mutexP(nullptr)}; }, -1, "Passed a NULL mutex"},
        NullCase{"mutexV", [] { return long{ZAN_mutexV(nullptr)}; }, -1, "Passed a NULL mutex"},
        NullCase{"SemWait", [] { return long{ZAN_SemWait(nullptr)}; }, -1, "Passed a NULL sem"},
        NullCase{"SemTryWait", [] { return long{ZAN_SemTryWait(nullptr)}; }, -1, "Passed a NULL sem"},
        NullCase{"SemWaitTimeout", [] { return long{ZAN_SemWaitTimeout(nullptr, 10)}; }, -1,
                 "Passed a NULL sem"},
        NullCase{"SemPost", [] { return long{ZAN_SemPost(nullptr)}; }, -1, "Passed a NULL sem"},
        NullCase{"SemValue", [] { return long{ZAN_SemValue(nullptr)}; }, 0, "Passed a NULL sem"},
        NullCase{"CondSignal", [] { return long{ZAN_CondSignal(nullptr)}; }, -1,
                 "Passed a NULL condition variable"},
        NullCase{"CondBroadcast", [] { return long{ZAN_CondBroadcast(nullptr)}; }, -1,
                 "Passed a NULL condition variable"},
        NullCase{"CondWait", [] { return long{ZAN_CondWait(nullptr, TestMutex())}; }, -1,
                 "Passed a NULL condition variable"},
        NullCase{"CondWaitTimeout", [] { return long{ZAN_CondWaitTimeout(nullptr, TestMutex(), 10)}; }, -1,
                 "Passed a NULL condition variable"}),
    [](const ::testing::TestParamInfo<NullCase>& info) { return std::string(info.param.name); });

using DestroyTest = WatchedTest;

TEST_F(DestroyTest, AcceptsNull) {
  ZAN_ClearError();
  ZAN_DestroyMutex(nullptr);
  ZAN_DestroySemaphore(nullptr);
  ZAN_DestroyCond(nullptr);
  EXPECT_STREQ(ZAN_GetError(), "");
}

// --- Mutex -----------------------------------------------------------------

using MutexTest = WatchedTest;

TEST_F(MutexTest, IsRecursiveAndFreeOnlyAfterAsManyUnlocks) {
  ZAN_mutex* mutex = ZAN_CreateMutex();
  ASSERT_NE(mutex, nullptr);
  EXPECT_TRUE(FreeForAnotherThread(mutex->kernel_mutex));
  ASSERT_EQ(ZAN_mutexP(mutex), 0);
  ASSERT_EQ(ZAN_mutexP(mutex), 0);
  EXPECT_FALSE(FreeForAnotherThread(mutex->kernel_mutex));
  EXPECT_EQ(ZAN_mutexV(mutex), 0);
  EXPECT_FALSE(FreeForAnotherThread(mutex->kernel_mutex));
  EXPECT_EQ(ZAN_mutexV(mutex), 0);
  int other = -1;
  std::thread([&] {
    other = ZAN_mutexP(mutex);
    if (other == 0) other = ZAN_mutexV(mutex);
  }).join();
  EXPECT_EQ(other, 0);
  ZAN_DestroyMutex(mutex);
}

TEST_F(MutexTest, ReleaseByANonOwnerFails) {
  ZAN_mutex* mutex = ZAN_CreateMutex();
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(ZAN_mutexP(mutex), 0);
  ZAN_ClearError();
  int other = 0;
  std::string message;
  std::thread([&] {
    other = ZAN_mutexV(mutex);
    message = ZAN_GetError();
  }).join();
  EXPECT_EQ(other, -1);
  // The message is the failing thread's own.
  EXPECT_EQ(message, "Couldn't release mutex");
  EXPECT_STREQ(ZAN_GetError(), "");
  EXPECT_EQ(ZAN_mutexV(mutex), 0);  // still the owner's
  ZAN_ClearError();
  EXPECT_EQ(ZAN_mutexV(mutex), -1);  // nobody owns it now
  EXPECT_STREQ(ZAN_GetError(), "Couldn't release mutex");
  ZAN_DestroyMutex(mutex);
}

TEST_F(MutexTest, KernelFailuresGiveTheirMessages) {
  ZAN_mutex closed{0};  // as a destroyed mutex leaves it
  ZAN_ClearError();
  EXPECT_EQ(ZAN_mutexP(&closed), -1);
  EXPECT_STREQ(ZAN_GetError(), "Couldn't wait on mutex");
  ZAN_ClearError();
  EXPECT_EQ(ZAN_mutexV(&closed), -1);
  EXPECT_STREQ(ZAN_GetError(), "Couldn't release mutex");

  // The kernel counts at most 65535 requests of one owner.
  ZAN_mutex* mutex = ZAN_CreateMutex();
  ASSERT_NE(mutex, nullptr);
  for (int i = 0; i < 65535; ++i) ASSERT_EQ(ZAN_mutexP(mutex), 0) << i;
  ZAN_ClearError();
  EXPECT_EQ(ZAN_mutexP(mutex), -1);
  EXPECT_STREQ(ZAN_GetError(), "Couldn't wait on mutex");
  for (int i = 0; i < 65535; ++i) ASSERT_EQ(ZAN_mutexV(mutex), 0) << i;
  EXPECT_TRUE(FreeForAnotherThread(mutex->kernel_mutex));
  ZAN_DestroyMutex(mutex);
}

TEST_F(MutexTest, KeepsAPlainCounterExact) {
  constexpr int kThreads = 4;
  constexpr int kIncrements = 20000;
  ZAN_mutex* mutex = ZAN_CreateMutex();
  ASSERT_NE(mutex, nullptr);
  long counter = 0;  // deliberately not atomic: the mutex alone guards it
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIncrements; ++i) {
        ZAN_mutexP(mutex);
        const long seen = counter;
        if (i % 64 == 0) std::this_thread::yield();  // widen the window a lost update needs
        counter = seen + 1;
        ZAN_mutexV(mutex);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, long{kThreads} * kIncrements);
  ZAN_DestroyMutex(mutex);
}

// --- Semaphore -------------------------------------------------------------

using SemaphoreTest = WatchedTest;

TEST_F(SemaphoreTest, TryWaitTakesOneOrAnswersTimedOutAtOnceWithoutAMessage) {
  ZAN_sem* sem = ZAN_CreateSemaphore(2);
  ASSERT_NE(sem, nullptr);
  EXPECT_EQ(ZAN_SemValue(sem), 2u);
  EXPECT_EQ(ZAN_SemTryWait(sem), 0);
  EXPECT_EQ(ZAN_SemValue(sem), 1u);
  EXPECT_EQ(ZAN_SemTryWait(sem), 0);
  ZAN_ClearError();
  const Uint32 before = ZAN_GetTicks();
  EXPECT_EQ(ZAN_SemTryWait(sem), ZAN_WAIT_TIMEDOUT);
  EXPECT_LT(ZAN_GetTicks() - before, 1000u);  // one attempt, not a wait
  EXPECT_EQ(ZAN_SemValue(sem), 0u);
  EXPECT_STREQ(ZAN_GetError(), "");
  ZAN_DestroySemaphore(sem);
}

TEST_F(SemaphoreTest, TimedWaitOnZeroRunsOutAfterTheTimeout) {
  ZAN_sem* sem = ZAN_CreateSemaphore(0);
  ASSERT_NE(sem, nullptr);
  ZAN_ClearError();
  const auto start = Clock::now();
  const Uint32 before = ZAN_GetTicks();
  EXPECT_EQ(ZAN_SemWaitTimeout(sem, 50), ZAN_WAIT_TIMEDOUT);
  const Uint32 after = ZAN_GetTicks();
  // The wait counts whole ticks of the clock, so in real time it may end up to
  // one millisecond before 50 ms are over.
  EXPECT_GE(after - before, 50u);
  EXPECT_GE(MsSince(start), 49.0);
  EXPECT_STREQ(ZAN_GetError(), "");
  EXPECT_EQ(ZAN_SemValue(sem), 0u);
  ZAN_DestroySemaphore(sem);
}

TEST_F(SemaphoreTest, InitialCountIsTakenAtOnceThenAWaitNeedsAPost) {
  ZAN_sem* sem = ZAN_CreateSemaphore(3);
  ASSERT_NE(sem, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ZAN_SemWait(sem), 0) << i;
  EXPECT_EQ(ZAN_SemValue(sem), 0u);
  EXPECT_EQ(ZAN_SemTryWait(sem), ZAN_WAIT_TIMEDOUT);
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    DosSleep(30);
    posted = true;
    ZAN_SemPost(sem);
  });
  EXPECT_EQ(ZAN_SemWait(sem), 0);
  EXPECT_TRUE(posted);
  poster.join();
  EXPECT_EQ(ZAN_SemValue(sem), 0u);
  ZAN_DestroySemaphore(sem);
}

TEST_F(SemaphoreTest, TimedWaitIsEndedByAPost) {
  ZAN_sem* sem = ZAN_CreateSemaphore(0);
  ASSERT_NE(sem, nullptr);
  std::atomic<bool> posted{false};
  std::thread poster([&] {
    DosSleep(30);
    posted = true;
    ZAN_SemPost(sem);
  });
  EXPECT_EQ(ZAN_SemWaitTimeout(sem, 20000), 0);
  EXPECT_TRUE(posted);
  poster.join();
  ZAN_DestroySemaphore(sem);
}

// Every attempt gives the kernel the whole time-out as its limit, and the
// kernel's time-out is a time-out, not an error; a time-out of 0 makes one
// attempt only, so a lock held elsewhere makes it run out even with a count.
TEST_F(SemaphoreTest, RunsOutWhileAnotherThreadHoldsItsLock) {
  ZAN_sem* sem = ZAN_CreateSemaphore(1);
  ASSERT_NE(sem, nullptr);
  std::atomic<bool> held{false};
  std::atomic<bool> let_go{false};
  std::thread holder([&] {
    DosRequestMutexSem(sem->kernel_mutex, SEM_INDEFINITE_WAIT);
    held = true;
    while (!let_go) DosSleep(1);
    DosReleaseMutexSem(sem->kernel_mutex);
  });
  while (!held) DosSleep(1);
  ZAN_ClearError();
  EXPECT_EQ(ZAN_SemTryWait(sem), ZAN_WAIT_TIMEDOUT);
  const Uint32 before = ZAN_GetTicks();
  EXPECT_EQ(ZAN_SemWaitTimeout(sem, 30), ZAN_WAIT_TIMEDOUT);
  EXPECT_GE(ZAN_GetTicks() - before, 29u);  // the kernel's limit is in real time
  EXPECT_STREQ(ZAN_GetError(), "");
  let_go = true;
  holder.join();
  EXPECT_EQ(ZAN_SemValue(sem), 1u);
  EXPECT_EQ(ZAN_SemTryWait(sem), 0);
  ZAN_DestroySemaphore(sem);
}

TEST_F(SemaphoreTest, KernelFailuresAreErrorsNotTimeOuts) {
  ZAN_sem closed{0, 1};  // as a destroyed semaphore leaves its lock
  const std::vector<std::pair<const char*, std::function<int()>>> calls = {
      {"SemPost", [&] { return ZAN_SemPost(&closed); }},
      {"SemWait", [&] { return ZAN_SemWait(&closed); }},
      {"SemTryWait", [&] { return ZAN_SemTryWait(&closed); }},
      {"SemWaitTimeout", [&] { return ZAN_SemWaitTimeout(&closed, 10); }},
  };
  for (const auto& [name, call] : calls) {
    ZAN_ClearError();
    EXPECT_EQ(call(), -1) << name;
    EXPECT_STREQ(ZAN_GetError(), "DosRequestMutexSem() failed") << name;
  }
  EXPECT_EQ(ZAN_SemValue(&closed), 1u);
}

TEST_F(SemaphoreTest, CountsExactlyUnderConcurrentPostsAndWaits) {
  constexpr int kPerThread = 3000;
  ZAN_sem* sem = ZAN_CreateSemaphore(0);
  ASSERT_NE(sem, nullptr);
  std::atomic<int> errors{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < 3; ++p) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        if (ZAN_SemPost(sem) != 0) ++errors;
      }
    });
  }
  // One waiter of each kind: without limit, with a limit, and by trying.
  threads.emplace_back([&] {
    for (int i = 0; i < kPerThread; ++i) {
      if (ZAN_SemWait(sem) != 0) ++errors;
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kPerThread;) {
      const int r = ZAN_SemWaitTimeout(sem, 5);
      if (r == 0) ++i;
      if (r < 0) ++errors;
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < kPerThread;) {
      const int r = ZAN_SemTryWait(sem);
      if (r == 0) ++i;
      if (r < 0) ++errors;
    }
  });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(ZAN_SemValue(sem), 0u);
  ZAN_DestroySemaphore(sem);
}

TEST_F(SemaphoreTest, PostAtTheLargestValueFailsAndKeepsTheCount) {
  ZAN_sem* sem = ZAN_CreateSemaphore(0xFFFFFFFFu);
  ASSERT_NE(sem, nullptr);
  ZAN_ClearError();
  EXPECT_EQ(ZAN_SemPost(sem), -1);
  EXPECT_STREQ(ZAN_GetError(), "Semaphore value at its maximum (4294967295)");
  EXPECT_EQ(ZAN_SemValue(sem), 0xFFFFFFFFu);
  // The lock was let go on the way out: a wait takes one, and there is room
  // for a post again.
  EXPECT_EQ(ZAN_SemTryWait(sem), 0);
  EXPECT_EQ(ZAN_SemPost(sem), 0);
  EXPECT_EQ(ZAN_SemValue(sem), 0xFFFFFFFFu);
  ZAN_DestroySemaphore(sem);
}

// --- Condition variable ----------------------------------------------------

class CondTest : public WatchedTest {
 protected:
  void SetUp() override {
    cond_ = ZAN_CreateCond();
    mutex_ = ZAN_CreateMutex();
    ASSERT_NE(cond_, nullptr);
    ASSERT_NE(mutex_, nullptr);
  }
  void TearDown() override {
    ZAN_DestroyCond(cond_);
    ZAN_DestroyMutex(mutex_);
  }

  // A timed wait from this thread that nothing should wake.
  void ExpectTimedWaitRunsOut() {
    ZAN_ClearError();
    ASSERT_EQ(ZAN_mutexP(mutex_), 0);
    EXPECT_EQ(ZAN_CondWaitTimeout(cond_, mutex_, 30), ZAN_WAIT_TIMEDOUT);
    EXPECT_EQ(ZAN_mutexV(mutex_), 0);
    EXPECT_STREQ(ZAN_GetError(), "");
  }

  ZAN_cond* cond_ = nullptr;
  ZAN_mutex* mutex_ = nullptr;
};

TEST_F(CondTest, StartsEmpty) {
  EXPECT_EQ(cond_->waiters, 0);
  EXPECT_EQ(cond_->pending_signals, 0);
  EXPECT_EQ(ZAN_SemValue(cond_->wake_sem), 0u);
  EXPECT_EQ(ZAN_SemValue(cond_->ack_sem), 0u);
}

TEST_F(CondTest, SignalOrBroadcastWithoutAWaiterIsLost) {
  EXPECT_EQ(ZAN_CondSignal(cond_), 0);
  EXPECT_EQ(ZAN_CondBroadcast(cond_), 0);
  EXPECT_EQ(CountersOf(cond_).pending_signals, 0);
  EXPECT_EQ(ZAN_SemValue(cond_->wake_sem), 0u);
  ExpectTimedWaitRunsOut();
}

TEST_F(CondTest, TimedWaitRunsOutAndReturnsHoldingTheMutex) {
  ASSERT_EQ(ZAN_mutexP(mutex_), 0);
  ZAN_ClearError();
  const Uint32 before = ZAN_GetTicks();
  EXPECT_EQ(ZAN_CondWaitTimeout(cond_, mutex_, 50), ZAN_WAIT_TIMEDOUT);
  EXPECT_GE(ZAN_GetTicks() - before, 50u);
  EXPECT_STREQ(ZAN_GetError(), "");
  EXPECT_FALSE(FreeForAnotherThread(mutex_->kernel_mutex));
  EXPECT_EQ(ZAN_mutexV(mutex_), 0);
  EXPECT_TRUE(FreeForAnotherThread(mutex_->kernel_mutex));
  const Counters counters = CountersOf(cond_);
  EXPECT_EQ(counters.waiters, 0);
  EXPECT_EQ(counters.pending_signals, 0);
}

// The wait gives up the mutex while it sleeps, so the signaller can take it.
TEST_F(CondTest, SignalWakesOneWaiterAtATime) {
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      ZAN_mutexP(mutex_);
      if (ZAN_CondWait(cond_, mutex_) == 0) ++woken;
      ZAN_mutexV(mutex_);
    });
  }
  AwaitWaiters(cond_, 2);
  ASSERT_EQ(ZAN_mutexP(mutex_), 0);  // both waiters have let go of it
  EXPECT_EQ(ZAN_CondSignal(cond_), 0);
  // The signal returned after the woken waiter acknowledged, which it does in
  // the same guard section in which it stops counting as a waiter.
  Counters counters = CountersOf(cond_);
  EXPECT_EQ(counters.waiters, 1);
  EXPECT_EQ(counters.pending_signals, 0);
  EXPECT_EQ(ZAN_SemValue(cond_->wake_sem), 0u);
  EXPECT_EQ(ZAN_CondSignal(cond_), 0);
  counters = CountersOf(cond_);
  EXPECT_EQ(counters.waiters, 0);
  EXPECT_EQ(counters.pending_signals, 0);
  EXPECT_EQ(woken, 0);  // neither can return before the mutex is let go
  EXPECT_EQ(ZAN_mutexV(mutex_), 0);
  for (auto& waiter : waiters) waiter.join();
  EXPECT_EQ(woken, 2);
}

TEST_F(CondTest, BroadcastWakesEveryWaiterAndReturnsAfterAllAcknowledged) {
  constexpr int kWaiters = 3;
  std::vector<int> results(kWaiters, -2);
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([this, &results, i] {
      ZAN_mutexP(mutex_);
      results[i] = ZAN_CondWait(cond_, mutex_);
      ZAN_mutexV(mutex_);
    });
  }
  AwaitWaiters(cond_, kWaiters);
  EXPECT_EQ(ZAN_CondBroadcast(cond_), 0);
  const Counters counters = CountersOf(cond_);
  EXPECT_EQ(counters.waiters, 0);
  EXPECT_EQ(counters.pending_signals, 0);
  EXPECT_EQ(ZAN_SemValue(cond_->wake_sem), 0u);
  EXPECT_EQ(ZAN_SemValue(cond_->ack_sem), 0u);
  for (auto& waiter : waiters) waiter.join();
  for (int i = 0; i < kWaiters; ++i) EXPECT_EQ(results[i], 0) << i;
  ExpectTimedWaitRunsOut();
}

// The race of a timed wait that runs out just as a signaller counts it and
// posts its wake-up, staged step by step. This thread plays the signaller. By
// holding the lock of the wake semaphore it makes the waiter's wait run out
// (the kernel's limit passes) and keeps the posted wake-up from it until then.
TEST_F(CondTest, TimedWaitThatRunsOutDuringASignalTakesTheWakeUp) {
  const HMTX wake_lock = cond_->wake_sem->kernel_mutex;
  const HMTX guard_lock = cond_->guard->kernel_mutex;
  ASSERT_EQ(DosRequestMutexSem(wake_lock, SEM_INDEFINITE_WAIT), NO_ERROR);

  std::atomic<int> result{-2};
  std::thread waiter([&] {
    ZAN_mutexP(mutex_);
    result = ZAN_CondWaitTimeout(cond_, mutex_, 10);
    ZAN_mutexV(mutex_);
  });

  // What ZAN_CondSignal does once the waiter is counted.
  AwaitWaiters(cond_, 1);
  ZAN_mutexP(cond_->guard);
  ASSERT_EQ(cond_->waiters, 1);
  ++cond_->pending_signals;
  ASSERT_EQ(ZAN_SemPost(cond_->wake_sem), 0);  // a recursive request of the held lock
  ZAN_mutexV(cond_->guard);

  // The waiter takes the guard again only after its wait has run out, and then
  // keeps it while it waits for the wake-up: once the guard is seen taken, the
  // wait has ended with a time-out.
  bool came_back = false;
  const auto start = Clock::now();
  while (!came_back && MsSince(start) < 10000.0) {
    if (DosRequestMutexSem(guard_lock, SEM_IMMEDIATE_RETURN) == NO_ERROR) {
      DosReleaseMutexSem(guard_lock);
      DosSleep(1);
    } else {
      came_back = true;
    }
  }
  EXPECT_TRUE(came_back) << "the waiter did not stay in the guard for the wake-up";
  ASSERT_EQ(DosReleaseMutexSem(wake_lock), NO_ERROR);

  EXPECT_EQ(ZAN_SemWaitTimeout(cond_->ack_sem, 10000), 0);  // the signaller's acknowledgement
  waiter.join();
  EXPECT_EQ(result, ZAN_WAIT_TIMEDOUT);
  EXPECT_EQ(ZAN_SemValue(cond_->wake_sem), 0u);
  const Counters counters = CountersOf(cond_);
  EXPECT_EQ(counters.waiters, 0);
  EXPECT_EQ(counters.pending_signals, 0);
  ExpectTimedWaitRunsOut();  // no wake-up was left over
}

// Two waiters and one wake-up: the waiter that took it is held up before it can
// acknowledge, and meanwhile the other one's wait runs out. The one that timed
// out must not wait (holding the guard) for a wake-up that is already gone:
// that would hang both waiters and the signaller. This test plays the waiter
// that takes the wake-up itself, so the order is fixed.
TEST_F(CondTest, TimedOutWaiterDoesNotWaitForAWakeUpAnotherWaiterTook) {
  // This thread, as the first waiter, is counted.
  ZAN_mutexP(cond_->guard);
  ++cond_->waiters;
  ZAN_mutexV(cond_->guard);

  const HMTX wake_lock = cond_->wake_sem->kernel_mutex;
  ASSERT_EQ(DosRequestMutexSem(wake_lock, SEM_INDEFINITE_WAIT), NO_ERROR);
  std::atomic<int> result{-2};
  std::atomic<bool> finished{false};
  std::thread timed_waiter([&] {
    ZAN_mutexP(mutex_);
    result = ZAN_CondWaitTimeout(cond_, mutex_, 20);
    ZAN_mutexV(mutex_);
    finished = true;
  });
  AwaitWaiters(cond_, 2);

  // A signal for one waiter, and this thread takes it at once; the timed
  // waiter never sees the value above 0, since this thread holds the lock.
  ZAN_mutexP(cond_->guard);
  ++cond_->pending_signals;
  ASSERT_EQ(ZAN_SemPost(cond_->wake_sem), 0);
  ASSERT_EQ(ZAN_SemWait(cond_->wake_sem), 0);
  ZAN_mutexV(cond_->guard);
  ASSERT_EQ(DosReleaseMutexSem(wake_lock), NO_ERROR);

  // The timed waiter runs out and leaves while this thread's acknowledgement
  // is still owed.
  const auto start = Clock::now();
  while (!finished && MsSince(start) < 10000.0) DosSleep(1);
  EXPECT_TRUE(finished) << "the timed-out waiter hung on a wake-up that another waiter took";
  if (!finished) ZAN_SemPost(cond_->wake_sem);  // let it go, so the test can end
  timed_waiter.join();
  EXPECT_EQ(result, ZAN_WAIT_TIMEDOUT);
  EXPECT_EQ(ZAN_SemValue(cond_->ack_sem), 0u) << "only the waiter that took the wake-up acknowledges it";

  // Now this thread finishes its wait: it acknowledges.
  ZAN_mutexP(cond_->guard);
  ASSERT_EQ(cond_->pending_signals, 1);
  ZAN_SemPost(cond_->ack_sem);
  --cond_->pending_signals;
  --cond_->waiters;
  ZAN_mutexV(cond_->guard);
  EXPECT_EQ(ZAN_SemWaitTimeout(cond_->ack_sem, 10000), 0);
  EXPECT_EQ(ZAN_SemValue(cond_->wake_sem), 0u);
  const Counters counters = CountersOf(cond_);
  EXPECT_EQ(counters.waiters, 0);
  EXPECT_EQ(counters.pending_signals, 0);
  ExpectTimedWaitRunsOut();
}

// Producers and consumers over a bounded queue: every item arrives exactly
// once and nobody sleeps through a wake-up. Some consumers wait with a short
// limit, so that waits also run out while signals are posted.
TEST_F(CondTest, ProducersAndConsumersOverABoundedQueue) {
  constexpr int kProducers = 3;
  constexpr int kConsumers = 4;
  constexpr int kItems = 400;  // per producer
  constexpr std::size_t kCapacity = 4;
  ZAN_cond* not_full = ZAN_CreateCond();
  ASSERT_NE(not_full, nullptr);
  ZAN_cond* not_empty = cond_;
  std::deque<int> queue;  // guarded by mutex_
  bool done = false;      // guarded by mutex_
  std::vector<std::vector<int>> received(kConsumers);
  std::atomic<int> errors{0};

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kItems; ++i) {
        ZAN_mutexP(mutex_);
        while (queue.size() == kCapacity) {
          if (ZAN_CondWait(not_full, mutex_) != 0) ++errors;
        }
        queue.push_back(p * kItems + i);
        ZAN_CondSignal(not_empty);
        ZAN_mutexV(mutex_);
      }
    });
  }
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c) {
    consumers.emplace_back([&, c] {
      const bool timed = c % 2 == 1;
      for (;;) {
        ZAN_mutexP(mutex_);
        while (queue.empty() && !done) {
          const int r = timed ? ZAN_CondWaitTimeout(not_empty, mutex_, 2) : ZAN_CondWait(not_empty, mutex_);
          if (r < 0 || (!timed && r != 0)) ++errors;
        }
        if (queue.empty()) {
          ZAN_mutexV(mutex_);
          return;
        }
        received[c].push_back(queue.front());
        queue.pop_front();
        ZAN_CondSignal(not_full);
        ZAN_mutexV(mutex_);
      }
    });
  }
  for (auto& producer : producers) producer.join();
  ZAN_mutexP(mutex_);
  done = true;
  ZAN_CondBroadcast(not_empty);
  ZAN_mutexV(mutex_);
  for (auto& consumer : consumers) consumer.join();

  EXPECT_EQ(errors, 0);
  std::vector<int> seen(kProducers * kItems, 0);
  for (const auto& items : received) {
    // Each producer's items leave the queue in the order it put them in.
    std::vector<int> last(kProducers, -1);
    for (int item : items) {
      ASSERT_GE(item, 0);
      ASSERT_LT(item, kProducers * kItems);
      ++seen[item];
      EXPECT_GT(item, last[item / kItems]);
      last[item / kItems] = item;
    }
  }
  for (int item = 0; item < kProducers * kItems; ++item) EXPECT_EQ(seen[item], 1) << item;
  for (ZAN_cond* cond : {not_full, not_empty}) {
    const Counters counters = CountersOf(cond);
    EXPECT_EQ(counters.waiters, 0);
    EXPECT_EQ(counters.pending_signals, 0);
    EXPECT_EQ(ZAN_SemValue(cond->wake_sem), 0u);
    EXPECT_EQ(ZAN_SemValue(cond->ack_sem), 0u);
  }
  ZAN_DestroyCond(not_full);
}

// --- Waits on a mutex the caller does not hold ------------------------------

struct NotHeldCase {
  const char* name;
  bool held_by_another;  // else nobody holds it
  bool null_mutex;
  const char* message;
  friend void PrintTo(const NotHeldCase& c, std::ostream* os) { *os << c.name; }
};

class CondWaitNotHeldTest : public ::testing::TestWithParam<NotHeldCase> {
 private:
  Watchdog watchdog_{CurrentTestName()};
};

TEST_P(CondWaitNotHeldTest, FailsAndChangesNoOwnership) {
  const NotHeldCase& c = GetParam();
  ZAN_cond* cond = ZAN_CreateCond();
  ZAN_mutex* mutex = ZAN_CreateMutex();
  ASSERT_NE(cond, nullptr);
  ASSERT_NE(mutex, nullptr);
  ZAN_sem* release = ZAN_CreateSemaphore(0);
  ZAN_sem* holding = ZAN_CreateSemaphore(0);
  std::thread holder;
  if (c.held_by_another) {
    holder = std::thread([&] {
      ZAN_mutexP(mutex);
      ZAN_SemPost(holding);
      ZAN_SemWait(release);
      ZAN_mutexV(mutex);
    });
    ASSERT_EQ(ZAN_SemWait(holding), 0);
  }
  TID owner_before = 0;
  ASSERT_EQ(DosQueryMutexSem(mutex->kernel_mutex, nullptr, &owner_before, nullptr), NO_ERROR);

  ZAN_ClearError();
  EXPECT_EQ(ZAN_CondWaitTimeout(cond, c.null_mutex ? nullptr : mutex, 10), -1);
  EXPECT_STREQ(ZAN_GetError(), c.message);

  TID owner_after = 0;
  ASSERT_EQ(DosQueryMutexSem(mutex->kernel_mutex, nullptr, &owner_after, nullptr), NO_ERROR);
  EXPECT_EQ(owner_after, owner_before);
  const Counters counters = CountersOf(cond);
  EXPECT_EQ(counters.waiters, 0);
  EXPECT_EQ(counters.pending_signals, 0);
  if (c.held_by_another) {
    ZAN_SemPost(release);
    holder.join();
  }
  EXPECT_TRUE(FreeForAnotherThread(mutex->kernel_mutex));
  ZAN_DestroySemaphore(release);
  ZAN_DestroySemaphore(holding);
  ZAN_DestroyMutex(mutex);
  ZAN_DestroyCond(cond);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, CondWaitNotHeldTest,
    ::testing::Values(NotHeldCase{"HeldByNobody", false, false, "Condition wait without holding the mutex"},
                      NotHeldCase{"HeldByAnotherThread", true, false,
                                  "Condition wait without holding the mutex"},
                      NotHeldCase{"NullMutex", false, true, "Passed a NULL mutex"}),
    [](const ::testing::TestParamInfo<NotHeldCase>& info) { return std::string(info.param.name); });

// --- Waiters ended by ZAN_KillThread -----------------------------------------

struct WaiterArgs {
  ZAN_cond* cond;
  ZAN_mutex* mutex;
  Uint32 timeout;
  std::atomic<int> result{-2};
};

int WaitOnCond(void* p) {
  auto* args = static_cast<WaiterArgs*>(p);
  ZAN_mutexP(args->mutex);
  args->result = ZAN_CondWaitTimeout(args->cond, args->mutex, args->timeout);
  ZAN_mutexV(args->mutex);
  return 0;
}

class CondKillTest : public CondTest {
 protected:
  ZAN_Thread* StartWaiter(WaiterArgs* args, Uint32 timeout = ZAN_WAIT_FOREVER) {
    args->cond = cond_;
    args->mutex = mutex_;
    args->timeout = timeout;
    ZAN_Thread* thread = ZAN_CreateThread(WaitOnCond, args);
    EXPECT_NE(thread, nullptr) << ZAN_GetError();
    return thread;
  }

  // What a signaller does once its wake-up is posted: waits for the
  // acknowledgement (the watchdog ends a wait that would never end).
  void AwaitAcknowledgement() { EXPECT_EQ(ZAN_SemWait(cond_->ack_sem), 0); }

  // Once `waiters` are counted, takes the wake semaphore's lock: until it is
  // let go no waiter can take a wake-up.
  void HoldTheWakeLock(Sint32 waiters) {
    AwaitWaiters(cond_, waiters);
    ASSERT_EQ(DosRequestMutexSem(WakeLock(), SEM_INDEFINITE_WAIT), NO_ERROR);
  }
  HMTX WakeLock() const { return cond_->wake_sem->kernel_mutex; }

  // Plays a signaller's first half by hand, with the wake semaphore's lock
  // already held by this thread so that no waiter can take the wake-up yet.
  void PostWakeUpWhileHoldingTheWakeLock() {
    ASSERT_EQ(ZAN_mutexP(cond_->guard), 0);
    ++cond_->pending_signals;
    ASSERT_EQ(ZAN_SemPost(cond_->wake_sem), 0);
    ASSERT_EQ(ZAN_mutexV(cond_->guard), 0);
  }
};

class CondKillWhileWaitingTest : public CondKillTest, public ::testing::WithParamInterface<Uint32> {};

// The plain case: a waiter asleep in its wait is killed. It must stop
// counting, or the next signal posts a wake-up for it and waits for ever.
TEST_P(CondKillWhileWaitingTest, TheNextSignalReturnsAndWakesTheNextWaiter) {
  WaiterArgs killed;
  ZAN_Thread* thread = StartWaiter(&killed, GetParam());
  ASSERT_NE(thread, nullptr);
  AwaitWaiters(cond_, 1);
  ZAN_KillThread(thread);

  Counters counters = CountersOf(cond_);
  ASSERT_EQ(counters.waiters, 0);
  ASSERT_EQ(counters.pending_signals, 0);
  EXPECT_EQ(killed.result, -2);  // it never came back from the wait
  // It had let go of the mutex for the wait, and it stays let go.
  EXPECT_TRUE(FreeForAnotherThread(mutex_->kernel_mutex));
  EXPECT_EQ(ZAN_CondSignal(cond_), 0);

  WaiterArgs next;
  ZAN_Thread* next_thread = StartWaiter(&next);
  ASSERT_NE(next_thread, nullptr);
  AwaitWaiters(cond_, 1);
  EXPECT_EQ(ZAN_CondSignal(cond_), 0);
  ZAN_WaitThread(next_thread, nullptr);
  EXPECT_EQ(next.result, 0);
  counters = CountersOf(cond_);
  EXPECT_EQ(counters.waiters, 0);
  EXPECT_EQ(counters.pending_signals, 0);
  EXPECT_EQ(ZAN_SemValue(cond_->wake_sem), 0u);
  EXPECT_EQ(ZAN_SemValue(cond_->ack_sem), 0u);
}

INSTANTIATE_TEST_SUITE_P(Waits, CondKillWhileWaitingTest, ::testing::Values(ZAN_WAIT_FOREVER, 600000u),
                         [](const ::testing::TestParamInfo<Uint32>& info) {
                           return std::string(info.param == ZAN_WAIT_FOREVER ? "Forever" : "Timed");
                         });

// Killed after it took its wake-up and before it acknowledged it (held at
// the guard, which this thread keeps while the kill comes): the signaller
// still gets its acknowledgement.
TEST_F(CondKillTest, AWaiterKilledAfterItsWakeUpStillAcknowledges) {
  WaiterArgs killed;
  ZAN_Thread* thread = StartWaiter(&killed);
  ASSERT_NE(thread, nullptr);
  AwaitWaiters(cond_, 1);
  ASSERT_EQ(ZAN_mutexP(cond_->guard), 0);
  ++cond_->pending_signals;
  ASSERT_EQ(ZAN_SemPost(cond_->wake_sem), 0);
  while (ZAN_SemValue(cond_->wake_sem) != 0) DosSleep(1);  // taken, and on its way to the guard
  ASSERT_EQ(DosKillThread(ZAN_GetThreadID(thread)), NO_ERROR);
  ASSERT_EQ(ZAN_mutexV(cond_->guard), 0);
  ZAN_WaitThread(thread, nullptr);

  EXPECT_EQ(ZAN_SemValue(cond_->ack_sem), 1u);
  const Counters counters = CountersOf(cond_);
  EXPECT_EQ(counters.waiters, 0);
  EXPECT_EQ(counters.pending_signals, 0);
  EXPECT_TRUE(FreeForAnotherThread(mutex_->kernel_mutex));
  EXPECT_TRUE(FreeForAnotherThread(cond_->guard->kernel_mutex));
  AwaitAcknowledgement();
  ExpectTimedWaitRunsOut();
}

// A wake-up is posted and not yet taken when one of two waiters is killed:
// it belongs to the waiter that is left.
TEST_F(CondKillTest, AKilledWaiterLeavesAPostedWakeUpToAnotherWaiter) {
  WaiterArgs killed, other;
  ZAN_Thread* killed_thread = StartWaiter(&killed);
  ZAN_Thread* other_thread = StartWaiter(&other);
  ASSERT_NE(killed_thread, nullptr);
  ASSERT_NE(other_thread, nullptr);
  HoldTheWakeLock(2);
  PostWakeUpWhileHoldingTheWakeLock();
  ZAN_KillThread(killed_thread);

  Counters counters = CountersOf(cond_);
  EXPECT_EQ(counters.waiters, 1);
  EXPECT_EQ(counters.pending_signals, 1);
  EXPECT_EQ(ZAN_SemValue(cond_->wake_sem), 1u);
  ASSERT_EQ(DosReleaseMutexSem(WakeLock()), NO_ERROR);
  AwaitAcknowledgement();
  ZAN_WaitThread(other_thread, nullptr);
  EXPECT_EQ(other.result, 0);
  counters = CountersOf(cond_);
  EXPECT_EQ(counters.waiters, 0);
  EXPECT_EQ(counters.pending_signals, 0);
}

// The same with the killed waiter alone: nobody else can take the wake-up,
// so the killed one takes and acknowledges it.
TEST_F(CondKillTest, AKilledLastWaiterAcknowledgesAPostedWakeUp) {
  WaiterArgs killed;
  ZAN_Thread* thread = StartWaiter(&killed);
  ASSERT_NE(thread, nullptr);
  HoldTheWakeLock(1);
  PostWakeUpWhileHoldingTheWakeLock();
  ASSERT_EQ(DosKillThread(ZAN_GetThreadID(thread)), NO_ERROR);
  ASSERT_EQ(DosReleaseMutexSem(WakeLock()), NO_ERROR);
  ZAN_WaitThread(thread, nullptr);

  const Counters counters = CountersOf(cond_);
  EXPECT_EQ(counters.waiters, 0);
  EXPECT_EQ(counters.pending_signals, 0);
  EXPECT_EQ(ZAN_SemValue(cond_->wake_sem), 0u);
  AwaitAcknowledgement();
  ExpectTimedWaitRunsOut();
}

// A signaller is not ended half-way through its counts: killed while it
// holds the guard and waits to post (this thread holds the wake lock), it
// still posts, and it ends once its acknowledgement has come.
struct SignallerArgs {
  ZAN_cond* cond;
  std::atomic<bool> returned{false};
};

int SignalCond(void* p) {
  auto* args = static_cast<SignallerArgs*>(p);
  ZAN_CondSignal(args->cond);
  args->returned = true;
  return 0;
}

TEST_F(CondKillTest, ASignallerKilledHalfWayStillPostsAndTakesItsAcknowledgement) {
  WaiterArgs waiter;
  ZAN_Thread* waiter_thread = StartWaiter(&waiter);
  ASSERT_NE(waiter_thread, nullptr);
  HoldTheWakeLock(1);
  SignallerArgs args;
  args.cond = cond_;
  ZAN_Thread* signaller = ZAN_CreateThread(SignalCond, &args);
  ASSERT_NE(signaller, nullptr);
  // Counted under the guard, the post waits for the wake lock.
  const auto start = Clock::now();
  for (;;) {
    TID guard_owner = 0;
    ASSERT_EQ(DosQueryMutexSem(cond_->guard->kernel_mutex, nullptr, &guard_owner, nullptr), NO_ERROR);
    if (guard_owner == ZAN_GetThreadID(signaller)) break;
    ASSERT_LT(MsSince(start), 10000.0);
    DosSleep(1);
  }
  ASSERT_EQ(DosKillThread(ZAN_GetThreadID(signaller)), NO_ERROR);
  ASSERT_EQ(DosReleaseMutexSem(WakeLock()), NO_ERROR);
  ZAN_WaitThread(signaller, nullptr);
  ZAN_WaitThread(waiter_thread, nullptr);
  EXPECT_FALSE(args.returned);
  EXPECT_EQ(waiter.result, 0);
  EXPECT_EQ(ZAN_SemValue(cond_->ack_sem), 0u);
  EXPECT_TRUE(FreeForAnotherThread(cond_->guard->kernel_mutex));
  const Counters counters = CountersOf(cond_);
  EXPECT_EQ(counters.waiters, 0);
  EXPECT_EQ(counters.pending_signals, 0);
}

}  // namespace
