// Timers: rounding, the due rule and rescheduling, callbacks that change the
// list, the single timer of ZAN_SetTimer, the timer thread and the errors.
#include "thread/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/kernel/os2kernel.h"
#include "tests/support/whole_library.h"
#include "thread/thread.h"
#include "zan/core.h"
#include "zan/error.h"
#include "zan/thread.h"
#include "zan/timer.h"

namespace {

constexpr Uint32 kSameInterval = 0xFFFFFFFFu;

// Counts its calls and answers `answer` (kSameInterval: the interval it got).
struct Counter {
  Uint32 answer = kSameInterval;
  int calls = 0;
  Uint32 last_interval = 0;
};

Uint32 Count(Uint32 interval, void* param) {
  auto* counter = static_cast<Counter*>(param);
  ++counter->calls;
  counter->last_interval = interval;
  return counter->answer == kSameInterval ? interval : counter->answer;
}

// Timers run by the event thread's mode, with the test itself as that thread:
// no timer thread exists, and each pass happens where the test calls it.
class DrivenTimerTest : public testing::Test {
 protected:
  void SetUp() override {
    threads_before_ = ZAN_ThreadListCount();
    ASSERT_EQ(ZAN_SetTimerThreadMode(2), 0) << ZAN_GetError();
    ASSERT_EQ(ZAN_TimerStart(), 0) << ZAN_GetError();
  }
  void TearDown() override { ZAN_TimerStop(); }

  // Lets every timer of `ms` or less come due, then runs one pass.
  static void Pass(Uint32 ms = 10) {
    ZAN_Delay(ms);
    ZAN_RunDueTimers();
  }

  static ZAN_TimerID Add(Uint32 interval, Counter* counter) {
    ZAN_TimerID id = ZAN_AddTimer(interval, Count, counter);
    EXPECT_NE(id, nullptr) << ZAN_GetError();
    return id;
  }

  int threads_before_ = 0;
};

TEST_F(DrivenTimerTest, NoTimerThreadRunsAndOnlyThePassesCallTimers) {
  EXPECT_EQ(ZAN_ThreadListCount(), threads_before_);
  Counter due;
  Counter far;
  Add(10, &due);
  Add(10000, &far);
  ZAN_Delay(50);
  EXPECT_EQ(due.calls, 0);
  ZAN_RunDueTimers();
  EXPECT_EQ(due.calls, 1);
  EXPECT_EQ(far.calls, 0);
}

TEST_F(DrivenTimerTest, IntervalsAreRoundedUpToTensAndPassedToTheCallback) {
  const struct {
    Uint32 requested;
    Uint32 kept;
  } cases[] = {{1, 10}, {10, 10}, {11, 20}, {25, 30}, {99, 100}, {100, 100}};
  for (const auto& c : cases) {
    Counter counter;
    ZAN_TimerID id = Add(c.requested, &counter);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->interval, c.kept) << "requested " << c.requested;
    EXPECT_EQ(ZAN_RemoveTimer(id), 1);
  }
  Counter counter;
  Add(11, &counter);
  Pass(20);
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(counter.last_interval, 20u);
}

TEST_F(DrivenTimerTest, TheCallbacksAnswerIsTheNextInterval) {
  Counter keeps;
  Counter ends;
  ends.answer = 0;
  Counter changes;
  changes.answer = 25;
  ZAN_TimerID kept_id = Add(10, &keeps);
  ZAN_TimerID ended_id = Add(10, &ends);
  ZAN_TimerID changed_id = Add(10, &changes);
  Pass();
  EXPECT_EQ(keeps.calls, 1);
  EXPECT_EQ(ends.calls, 1);
  EXPECT_EQ(changes.calls, 1);
  EXPECT_EQ(kept_id->interval, 10u);
  EXPECT_EQ(changed_id->interval, 30u);
  // An answer of 0 freed the timer: it is no longer found and never runs again.
  EXPECT_EQ(ZAN_RemoveTimer(ended_id), 0);
  Pass();
  Pass();
  EXPECT_EQ(keeps.calls, 3);
  EXPECT_EQ(ends.calls, 1);
}

TEST_F(DrivenTimerTest, ATimerIsRescheduledFromWhenItWasDueUnlessItIsAWholeIntervalLate) {
  while (ZAN_GetTicks() < 100) ZAN_Delay(10);
  Counter counter;
  ZAN_TimerID id = Add(20, &counter);
  ASSERT_NE(id, nullptr);

  // Due 9 ms early: the next time counts from when it was due. Only a pass
  // that ran inside that window shows it, so a slow machine gets more tries.
  bool checked = false;
  for (int attempt = 0; attempt < 50 && !checked; ++attempt) {
    const Uint32 base = ZAN_GetTicks();
    id->last_fired = base - 11;
    const int calls = counter.calls;
    ZAN_RunDueTimers();
    if (ZAN_GetTicks() - base >= 9) continue;
    EXPECT_EQ(counter.calls, calls + 1);
    EXPECT_EQ(id->last_fired, base + 9);
    checked = true;
  }
  EXPECT_TRUE(checked) << "no pass ran within 9 ms";

  // Late by more than an interval: the next time counts from now.
  const Uint32 base = ZAN_GetTicks();
  id->last_fired = base - 50;
  const int calls = counter.calls;
  ZAN_RunDueTimers();
  const Uint32 after = ZAN_GetTicks();
  EXPECT_EQ(counter.calls, calls + 1);
  EXPECT_GE(id->last_fired, base);
  EXPECT_LE(id->last_fired, after);
}

// A callback that changes the timer list and then answers `answer`.
struct ListChanger {
  enum Kind { kAddsOne, kRemovesAnother, kRemovesItself, kReplacesItself };
  ListChanger(Kind k, Uint32 a) : kind(k), answer(a) {}
  Kind kind;
  Uint32 answer;
  ZAN_TimerID self = nullptr;
  ZAN_TimerID other = nullptr;
  int calls = 0;
  int removed = 0;
  Counter idle;
  ZAN_TimerID replacement = nullptr;
  Counter replacement_counter;
};

Uint32 ChangeList(Uint32, void* param) {
  auto* changer = static_cast<ListChanger*>(param);
  ++changer->calls;
  switch (changer->kind) {
    case ListChanger::kAddsOne:
      ZAN_AddTimer(100000, Count, &changer->idle);
      break;
    case ListChanger::kRemovesAnother:
      changer->removed += ZAN_RemoveTimer(changer->other);
      changer->other = nullptr;
      break;
    case ListChanger::kRemovesItself:
      changer->removed += ZAN_RemoveTimer(changer->self);
      break;
    case ListChanger::kReplacesItself:
      // The new record may well get the address of the old one.
      changer->removed += ZAN_RemoveTimer(changer->self);
      changer->replacement = ZAN_AddTimer(10, Count, &changer->replacement_counter);
      break;
  }
  return changer->answer;
}

TEST_F(DrivenTimerTest, ACallbackThatChangesTheListStillHasItsAnswerApplied) {
  const struct {
    const char* name;
    ListChanger::Kind kind;
    Uint32 answer;
  } cases[] = {
      {"adds a timer, answers 0", ListChanger::kAddsOne, 0},
      {"removes another, answers 0", ListChanger::kRemovesAnother, 0},
      {"adds a timer, answers 25", ListChanger::kAddsOne, 25},
      {"removes another, answers 25", ListChanger::kRemovesAnother, 25},
      {"removes itself, answers 0", ListChanger::kRemovesItself, 0},
      {"removes itself, answers 25", ListChanger::kRemovesItself, 25},
      {"replaces itself, answers 0", ListChanger::kReplacesItself, 0},
      {"replaces itself, answers 25", ListChanger::kReplacesItself, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ZAN_SetTimer(0, nullptr), 0);
    Counter victim;
    ListChanger changer{c.kind, c.answer};
    changer.other = Add(100000, &victim);
    changer.self = ZAN_AddTimer(10, ChangeList, &changer);
    ASSERT_NE(changer.self, nullptr) << ZAN_GetError();
    Pass();
    EXPECT_EQ(changer.calls, 1);
    if (c.kind != ListChanger::kAddsOne) {
      EXPECT_EQ(changer.removed, 1);
    }
    if (c.kind == ListChanger::kReplacesItself) {
      // The answer belonged to the removed timer, not to its replacement.
      ASSERT_NE(changer.replacement, nullptr);
      EXPECT_EQ(changer.replacement->interval, 10u);
      Pass();
      EXPECT_EQ(changer.replacement_counter.calls, 1);
      EXPECT_EQ(ZAN_RemoveTimer(changer.replacement), 1);
    } else if (c.kind == ListChanger::kRemovesItself) {
      EXPECT_EQ(ZAN_RemoveTimer(changer.self), 0);
    } else if (c.answer == 0) {
      Pass();
      EXPECT_EQ(changer.calls, 1) << "a timer that answered 0 ran again";
      EXPECT_EQ(ZAN_RemoveTimer(changer.self), 0) << "a timer that answered 0 is still there";
    } else {
      EXPECT_EQ(changer.self->interval, 30u);
    }
  }
  ZAN_SetTimer(0, nullptr);
}

TEST_F(DrivenTimerTest, RemovingAnotherTimerEndsThePassAndTheRestRunOnTheNext) {
  Counter removed;
  Counter skipped;
  ListChanger remover{ListChanger::kRemovesAnother, 10};
  // Newest first: the remover runs first, then `skipped`, then `removed`.
  remover.other = Add(10, &removed);
  Add(10, &skipped);
  ASSERT_NE(ZAN_AddTimer(10, ChangeList, &remover), nullptr) << ZAN_GetError();

  Pass();
  EXPECT_EQ(remover.calls, 1);
  EXPECT_EQ(remover.removed, 1);
  EXPECT_EQ(skipped.calls, 0);
  Pass();
  EXPECT_EQ(remover.calls, 2);
  EXPECT_EQ(skipped.calls, 1);
  EXPECT_EQ(removed.calls, 0);
}

// Single-timer callbacks take no client value.
std::atomic<int> single_calls[2];
std::atomic<Uint32> single_interval{0};

Uint32 SingleFirst(Uint32 interval) {
  ++single_calls[0];
  single_interval = interval;
  return interval;
}

Uint32 SingleSecond(Uint32 interval) {
  ++single_calls[1];
  single_interval = interval;
  return interval;
}

void ResetSingles() {
  single_calls[0] = 0;
  single_calls[1] = 0;
  single_interval = 0;
}

TEST_F(DrivenTimerTest, SetTimerReplacesEveryTimer) {
  ResetSingles();
  Counter a;
  Counter b;
  Add(10, &a);
  Add(10, &b);
  EXPECT_EQ(ZAN_SetTimer(10, SingleFirst), 1);
  Pass();
  EXPECT_EQ(single_calls[0].load(), 1);
  EXPECT_EQ(single_interval.load(), 10u);
  EXPECT_EQ(a.calls, 0);
  EXPECT_EQ(b.calls, 0);

  EXPECT_EQ(ZAN_SetTimer(15, SingleSecond), 1);
  Pass(20);
  EXPECT_EQ(single_calls[0].load(), 1);
  EXPECT_EQ(single_calls[1].load(), 1);
  EXPECT_EQ(single_interval.load(), 20u);

  Add(10, &a);
  EXPECT_EQ(ZAN_SetTimer(0, nullptr), 0);
  Pass(20);
  EXPECT_EQ(single_calls[1].load(), 1);
  EXPECT_EQ(a.calls, 0);
}

// Replaces every timer, itself included, from inside its own callback; the
// client value is the interval of the replacement (0: none).
Uint32 CallSetTimer(Uint32 interval, void* param) {
  ZAN_SetTimer(static_cast<Uint32>(reinterpret_cast<std::uintptr_t>(param)), SingleFirst);
  return interval;
}

TEST_F(DrivenTimerTest, SetTimerFromInsideACallbackEndsThePassBeforeTheFreedTimers) {
  for (Uint32 replacement : {0u, 10u}) {
    SCOPED_TRACE(replacement);
    ResetSingles();
    Counter older;
    Counter old;
    Add(10, &older);
    Add(10, &old);
    void* param = reinterpret_cast<void*>(std::uintptr_t{replacement});
    ASSERT_NE(ZAN_AddTimer(10, CallSetTimer, param), nullptr) << ZAN_GetError();
    Pass();
    EXPECT_EQ(old.calls, 0);
    EXPECT_EQ(older.calls, 0);
    EXPECT_EQ(single_calls[0].load(), 0);
    Pass();
    EXPECT_EQ(single_calls[0].load(), replacement != 0 ? 1 : 0);
    EXPECT_EQ(old.calls, 0);
    EXPECT_EQ(older.calls, 0);
    ZAN_SetTimer(0, nullptr);
  }
}

TEST_F(DrivenTimerTest, RemovingAnUnknownTimerAnswers0AndChangesNothing) {
  Counter counter;
  ZAN_TimerID id = Add(10, &counter);
  EXPECT_EQ(ZAN_RemoveTimer(nullptr), 0);
  ZAN_TimerRecord stray{};
  EXPECT_EQ(ZAN_RemoveTimer(&stray), 0);
  Counter gone;
  ZAN_TimerID gone_id = Add(10, &gone);
  EXPECT_EQ(ZAN_RemoveTimer(gone_id), 1);
  EXPECT_EQ(ZAN_RemoveTimer(gone_id), 0);  // freed: compared, never read
  Pass();
  EXPECT_EQ(counter.calls, 1);
  EXPECT_EQ(gone.calls, 0);
  EXPECT_EQ(ZAN_RemoveTimer(id), 1);
}

TEST(TimerStateTest, TimersNeedTheTimerSubsystemAndItsModeIsFixedOnceStarted) {
  Counter counter;
  ZAN_ClearError();
  EXPECT_EQ(ZAN_AddTimer(10, Count, &counter), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "You must call ZAN_Init(ZAN_INIT_TIMER) first");
  EXPECT_EQ(ZAN_RemoveTimer(nullptr), 0);

  // Without a thread that runs timers the single timer is only remembered.
  EXPECT_EQ(ZAN_SetTimer(10, SingleFirst), -1);
  EXPECT_STREQ(ZAN_GetError(), "Internal logic error: OS/2 uses threaded timer");
  EXPECT_EQ(ZAN_SetTimer(0, nullptr), 0);

  ASSERT_EQ(ZAN_TimerStart(), 0) << ZAN_GetError();
  ZAN_ClearError();
  EXPECT_EQ(ZAN_SetTimerThreadMode(2), -1);
  EXPECT_STREQ(ZAN_GetError(), "Timer already initialized");
  ZAN_TimerStop();

  EXPECT_EQ(ZAN_SetTimerThreadMode(0), 0);
  EXPECT_EQ(ZAN_AddTimer(10, Count, &counter), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "You must call ZAN_Init(ZAN_INIT_TIMER) first");
}

struct ThreadedCounter {
  std::atomic<int> calls{0};
  std::atomic<Uint32> thread{0};
  std::atomic<Uint32> priority{0};
};

Uint32 CountOnTimerThread(Uint32 interval, void* param) {
  auto* counter = static_cast<ThreadedCounter*>(param);
  TIB* tib = nullptr;
  DosGetInfoBlocks(&tib, nullptr);
  counter->thread = ZAN_ThreadID();
  counter->priority = tib->tib_ptib2->tib2_ulpri;
  ++counter->calls;
  return interval;
}

// Polls for up to ten seconds.
template <typename Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 1000; ++i) {
    if (condition()) return true;
    ZAN_Delay(10);
  }
  return condition();
}

// The timer thread's own mode; stopping twice is harmless, so a test may stop
// early and still leave the subsystem stopped when it fails.
class TimerThreadTest : public testing::Test {
 protected:
  void TearDown() override { ZAN_TimerStop(); }
};

TEST_F(TimerThreadTest, RunsTimersAtTimeCriticalPriorityUntilStopped) {
  const int threads_before = ZAN_ThreadListCount();
  ASSERT_EQ(ZAN_TimerStart(), 0) << ZAN_GetError();
  EXPECT_EQ(ZAN_ThreadListCount(), threads_before + 1);
  ThreadedCounter counter;
  ASSERT_NE(ZAN_AddTimer(10, CountOnTimerThread, &counter), nullptr) << ZAN_GetError();
  EXPECT_TRUE(Eventually([&] { return counter.calls.load() >= 3; }));
  EXPECT_NE(counter.thread.load(), ZAN_ThreadID());
  EXPECT_EQ(counter.priority.load() >> 8, PRTYC_TIMECRITICAL);
  ZAN_TimerStop();
  EXPECT_EQ(ZAN_ThreadListCount(), threads_before);
  const int calls = counter.calls.load();
  ZAN_Delay(50);
  EXPECT_EQ(counter.calls.load(), calls);
}

// A callback that waits for the test thread to add a timer. If the timer
// thread held the timer lock while calling it, that add could not finish.
struct LockProbe {
  std::mutex mutex;
  std::condition_variable changed;
  bool in_callback = false;
  bool added = false;
  bool saw_add = false;
};

Uint32 WaitForAnAdd(Uint32, void* param) {
  auto* probe = static_cast<LockProbe*>(param);
  std::unique_lock lock(probe->mutex);
  if (probe->in_callback) return 0;
  probe->in_callback = true;
  probe->changed.notify_all();
  probe->saw_add = probe->changed.wait_for(lock, std::chrono::seconds(10), [&] { return probe->added; });
  return 0;
}

TEST_F(TimerThreadTest, CallbacksRunWithoutTheTimerLock) {
  ASSERT_EQ(ZAN_TimerStart(), 0) << ZAN_GetError();
  LockProbe probe;
  ASSERT_NE(ZAN_AddTimer(10, WaitForAnAdd, &probe), nullptr) << ZAN_GetError();
  {
    std::unique_lock lock(probe.mutex);
    EXPECT_TRUE(probe.changed.wait_for(lock, std::chrono::seconds(10), [&] { return probe.in_callback; }));
  }
  Counter idle;
  EXPECT_NE(ZAN_AddTimer(100000, Count, &idle), nullptr);
  {
    std::lock_guard lock(probe.mutex);
    probe.added = true;
  }
  probe.changed.notify_all();
  ZAN_TimerStop();
  EXPECT_TRUE(probe.saw_add);
  EXPECT_EQ(idle.calls, 0);
}

}  // namespace

namespace {

std::atomic<int> init_timer_calls{0};

Uint32 CountInitTimer(Uint32 interval, void*) {
  ++init_timer_calls;
  return interval;
}

// The timer subsystem reached the way clients reach it: through ZAN_Init.
TEST(TimerSubsystemTest, StartsWithInitAndStopsWithQuit) {
  ASSERT_EQ(ZAN_Init(ZAN_INIT_TIMER | ZAN_INIT_NOPARACHUTE), 0) << ZAN_GetError();
  EXPECT_EQ(ZAN_WasInit(ZAN_INIT_TIMER), ZAN_INIT_TIMER);
  ZAN_TimerID id = ZAN_AddTimer(10, CountInitTimer, nullptr);
  ASSERT_NE(id, nullptr) << ZAN_GetError();
  const auto start = std::chrono::steady_clock::now();
  while (init_timer_calls < 3 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    ZAN_Delay(5);
  EXPECT_GE(init_timer_calls, 3) << "the timer thread did not run the timer";

  ZAN_Quit();
  EXPECT_EQ(ZAN_WasInit(0), 0u);
  const int calls_at_quit = init_timer_calls;
  ZAN_Delay(50);
  EXPECT_EQ(init_timer_calls, calls_at_quit) << "a timer ran after the subsystem stopped";
  EXPECT_EQ(ZAN_AddTimer(10, CountInitTimer, nullptr), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "You must call ZAN_Init(ZAN_INIT_TIMER) first");
}

}  // namespace

namespace {

// A callback that shuts down from the thread that runs timers, once, and
// notes what it saw there.
struct ShutdownProbe {
  void (*call)() = nullptr;
  std::atomic<int> done{0};
  LibraryThread ran_on = LibraryThread::kNone;
  std::string message;
  Uint32 running_after = 0;
};

Uint32 ShutDownFromCallback(Uint32, void* param) {
  auto* probe = static_cast<ShutdownProbe*>(param);
  probe->ran_on = ZAN_CurrentLibraryThread();
  ZAN_ClearError();
  probe->call();
  probe->message = ZAN_GetError();
  probe->running_after = ZAN_WasInit(0);
  probe->done.store(1);
  return 0;
}

class TimerShutdownTest : public zan_test::WholeLibraryTest {};

// Each stop the calling thread's own loop does not depend on goes ahead; the
// one that would end the calling thread is refused with a message, and the
// thread goes back to its loop unharmed.
TEST_F(TimerShutdownTest, AShutdownFromATimerCallbackStopsWhatItCanAndTheProgramGoesOn) {
  struct Case {
    const char* name;
    Uint32 first, then;  // a timer started before the video keeps its own thread
    void (*call)();
    LibraryThread runs_on;
    Uint32 still_running;
    const char* message;
  };
  const Case cases[] = {
      {"timer thread, timer stop", ZAN_INIT_TIMER, 0, [] { ZAN_QuitSubSystem(ZAN_INIT_TIMER); },
       LibraryThread::kTimer, ZAN_INIT_TIMER, "Can't stop the timer subsystem from its timer thread"},
      {"timer thread, ZAN_Quit", ZAN_INIT_TIMER, ZAN_INIT_VIDEO, ZAN_Quit, LibraryThread::kTimer,
       ZAN_INIT_TIMER, "Can't stop the timer subsystem from its timer thread"},
      {"event thread, timer stop", ZAN_INIT_VIDEO | ZAN_INIT_TIMER, 0,
       [] { ZAN_QuitSubSystem(ZAN_INIT_TIMER); }, LibraryThread::kEvent, ZAN_INIT_VIDEO, ""},
      {"event thread, ZAN_Quit", ZAN_INIT_VIDEO | ZAN_INIT_TIMER, 0, ZAN_Quit, LibraryThread::kEvent,
       ZAN_INIT_VIDEO, "Can't stop the video subsystem from its event thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.first, c.then);
    ShutdownProbe probe;
    probe.call = c.call;
    ASSERT_NE(ZAN_AddTimer(10, ShutDownFromCallback, &probe), nullptr) << ZAN_GetError();
    ASSERT_TRUE(Eventually([&] { return probe.done.load() == 1; }));
    EXPECT_EQ(probe.ran_on, c.runs_on);
    EXPECT_EQ(probe.message, c.message);
    EXPECT_EQ(probe.running_after, c.still_running);
    // The thread that ran the callback went back to its loop; what is left
    // stops from the program's own thread.
    ZAN_Delay(30);
    EXPECT_EQ(ZAN_WasInit(0), c.still_running);
    ExpectAFreshStartWorks();
  }
}

TEST(TimerNullCallbackTest, AddTimerRefusesANullCallbackAndSetTimerWithNullClears) {
  ASSERT_EQ(ZAN_SetTimerThreadMode(2), 0);
  ASSERT_EQ(ZAN_TimerStart(), 0) << ZAN_GetError();
  ZAN_ClearError();
  EXPECT_EQ(ZAN_AddTimer(10, nullptr, nullptr), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "Timer callback is NULL");

  Counter counter;
  ASSERT_NE(ZAN_AddTimer(10, Count, &counter), nullptr) << ZAN_GetError();
  EXPECT_EQ(ZAN_SetTimer(10, nullptr), 0) << "nothing to run: the timers are cleared, none added";
  ZAN_Delay(30);
  ZAN_RunDueTimers();  // would call the null callback if one had been added
  EXPECT_EQ(counter.calls, 0);
  EXPECT_FALSE(ZAN_TimersRunning());
  ZAN_TimerStop();
}

}  // namespace
