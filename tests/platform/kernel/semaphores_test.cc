// Mutex and event semaphores of the kernel stand-in.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/kernel/os2kernel.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Polls until cond holds (the other thread has got where the test needs it).
void WaitFor(const std::function<bool()>& cond) {
  while (!cond()) std::this_thread::sleep_for(milliseconds(1));
}

HMTX NewMutex(BOOL32 owned = 0) {
  HMTX h = 0;
  EXPECT_EQ(DosCreateMutexSem(nullptr, &h, 0, owned), NO_ERROR);
  EXPECT_NE(h, 0u);
  return h;
}

HEV NewEvent(BOOL32 posted = 0) {
  HEV h = 0;
  EXPECT_EQ(DosCreateEventSem(nullptr, &h, DC_SEM_SHARED, posted), NO_ERROR);
  EXPECT_NE(h, 0u);
  return h;
}

// Runs f on another thread and answers its result.
APIRET OnOtherThread(const std::function<APIRET()>& f) {
  APIRET rc = 0xDEAD;
  std::thread([&] { rc = f(); }).join();
  return rc;
}

TEST(MutexSemTest, CreateRefusesNamesFlagsAndNullOutput) {
  HMTX h = 0;
  EXPECT_EQ(DosCreateMutexSem("\\SEM32\\X", &h, 0, 0), ERROR_INVALID_NAME);
  EXPECT_EQ(DosCreateMutexSem(nullptr, nullptr, 0, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateMutexSem(nullptr, &h, 0x100, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(h, 0u);
}

TEST(MutexSemTest, IsRecursiveAndFreeAfterAsManyReleases) {
  const HMTX h = NewMutex(/*owned=*/1);
  EXPECT_EQ(DosRequestMutexSem(h, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(DosRequestMutexSem(h, 0), NO_ERROR);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(OnOtherThread([h] { return DosRequestMutexSem(h, 0); }), ERROR_TIMEOUT) << i;
    EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
  }
  EXPECT_EQ(DosReleaseMutexSem(h), ERROR_NOT_OWNER);
  // Free now: another thread takes it (and, owning it, can release it).
  EXPECT_EQ(OnOtherThread([h] {
              const APIRET rc = DosRequestMutexSem(h, 0);
              DosReleaseMutexSem(h);
              return rc;
            }),
            NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST(MutexSemTest, OnlyTheOwnerReleases) {
  const HMTX h = NewMutex(/*owned=*/1);
  EXPECT_EQ(OnOtherThread([h] { return DosReleaseMutexSem(h); }), ERROR_NOT_OWNER);
  EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST(MutexSemTest, QueryNamesTheOwnerAndItsRequestCount) {
  const HMTX h = NewMutex(/*owned=*/1);
  ASSERT_EQ(DosRequestMutexSem(h, 0), NO_ERROR);
  TIB* tib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(&tib, nullptr), NO_ERROR);
  PID pid = 0;
  TID tid = 0;
  ULONG count = 0;
  ASSERT_EQ(DosQueryMutexSem(h, &pid, &tid, &count), NO_ERROR);
  EXPECT_EQ(pid, static_cast<PID>(getpid()));
  EXPECT_EQ(tid, tib->tib_ptib2->tib2_ultid);
  EXPECT_EQ(count, 2u);
  // Seen alike from another thread, and every out pointer may be left out.
  EXPECT_EQ(OnOtherThread([h, &tid] { return DosQueryMutexSem(h, nullptr, &tid, nullptr); }), NO_ERROR);
  EXPECT_EQ(tid, tib->tib_ptib2->tib2_ultid);
  EXPECT_EQ(DosQueryMutexSem(h, nullptr, nullptr, nullptr), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
  EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
  ASSERT_EQ(DosQueryMutexSem(h, &pid, &tid, &count), NO_ERROR);
  EXPECT_EQ(pid, 0u);
  EXPECT_EQ(tid, 0u);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST(MutexSemTest, TimedRequestReportsTimeoutAfterTheLimit) {
  const HMTX h = NewMutex(/*owned=*/1);
  Clock::time_point start;
  Clock::time_point end;
  const APIRET rc = OnOtherThread([&] {
    start = Clock::now();
    const APIRET r = DosRequestMutexSem(h, 60);
    end = Clock::now();
    return r;
  });
  EXPECT_EQ(rc, ERROR_TIMEOUT);
  EXPECT_GE(end - start, milliseconds(60));
  // Zero is one try, also for a mutex that is free a moment later.
  EXPECT_EQ(OnOtherThread([h] { return DosRequestMutexSem(h, SEM_IMMEDIATE_RETURN); }), ERROR_TIMEOUT);
  EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST(MutexSemTest, WaiterGetsTheMutexWhenTheOwnerReleases) {
  for (const ULONG timeout : {SEM_INDEFINITE_WAIT, ULONG{60000}}) {
    const HMTX h = NewMutex(/*owned=*/1);
    std::atomic<bool> asking{false};
    std::atomic<APIRET> rc{0xDEAD};
    std::thread waiter([&] {
      asking = true;
      rc = DosRequestMutexSem(h, timeout);
      DosReleaseMutexSem(h);
    });
    WaitFor([&] { return asking.load(); });
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(rc.load(), 0xDEADu) << "got the mutex while it was owned";
    EXPECT_EQ(DosReleaseMutexSem(h), NO_ERROR);
    waiter.join();
    EXPECT_EQ(rc.load(), NO_ERROR) << timeout;
    EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
  }
}

TEST(MutexSemTest, NestingStopsAt65535Requests) {
  const HMTX h = NewMutex();
  for (int i = 0; i < 65535; ++i) ASSERT_EQ(DosRequestMutexSem(h, 0), NO_ERROR) << i;
  EXPECT_EQ(DosRequestMutexSem(h, 0), ERROR_TOO_MANY_SEM_REQUESTS);
  for (int i = 0; i < 65535; ++i) ASSERT_EQ(DosReleaseMutexSem(h), NO_ERROR) << i;
  EXPECT_EQ(DosReleaseMutexSem(h), ERROR_NOT_OWNER);
  EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST(MutexSemTest, CloseIsBusyWhileAnotherThreadOwnsOrWaits) {
  const HMTX h = NewMutex();
  std::atomic<int> stage{0};
  std::thread owner([&] {
    DosRequestMutexSem(h, SEM_INDEFINITE_WAIT);
    stage = 1;
    WaitFor([&] { return stage.load() == 2; });
    DosReleaseMutexSem(h);
  });
  WaitFor([&] { return stage.load() == 1; });
  EXPECT_EQ(DosCloseMutexSem(h), ERROR_SEM_BUSY);
  std::atomic<bool> asking{false};
  std::thread waiter([&] {
    asking = true;
    DosRequestMutexSem(h, SEM_INDEFINITE_WAIT);
    DosReleaseMutexSem(h);
  });
  WaitFor([&] { return asking.load(); });
  stage = 2;
  owner.join();
  waiter.join();
  // The owner itself may close it.
  EXPECT_EQ(DosRequestMutexSem(h, 0), NO_ERROR);
  EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST(MutexSemTest, ExcludesMutuallyUnderContention) {
  const HMTX h = NewMutex();
  constexpr int kThreads = 8;
  constexpr int kRounds = 5000;
  long counter = 0;  // deliberately plain: only the semaphore guards it
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Half the threads spin on one-try requests, as ZAN_sem does.
        if (t % 2 == 0) {
          ASSERT_EQ(DosRequestMutexSem(h, SEM_INDEFINITE_WAIT), NO_ERROR);
        } else {
          APIRET rc;
          while ((rc = DosRequestMutexSem(h, 0)) == ERROR_TIMEOUT) std::this_thread::yield();
          ASSERT_EQ(rc, NO_ERROR);
        }
        ++counter;
        ASSERT_EQ(DosReleaseMutexSem(h), NO_ERROR);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
}

TEST(EventSemTest, CreateRefusesNamesFlagsAndNullOutput) {
  HEV h = 0;
  EXPECT_EQ(DosCreateEventSem("\\SEM32\\E", &h, 0, 0), ERROR_INVALID_NAME);
  EXPECT_EQ(DosCreateEventSem(nullptr, nullptr, 0, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateEventSem(nullptr, &h, 0x100, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(h, 0u);
}

TEST(EventSemTest, PostAndResetReportStateAndCount) {
  const HEV h = NewEvent();
  ULONG count = 99;
  EXPECT_EQ(DosWaitEventSem(h, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
  EXPECT_EQ(DosResetEventSem(h, &count), ERROR_ALREADY_RESET);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(DosPostEventSem(h), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(h), ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosPostEventSem(h), ERROR_ALREADY_POSTED);
  // Stays posted: every wait passes until the reset.
  EXPECT_EQ(DosWaitEventSem(h, SEM_IMMEDIATE_RETURN), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(h, SEM_INDEFINITE_WAIT), NO_ERROR);
  EXPECT_EQ(DosResetEventSem(h, &count), NO_ERROR);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(DosResetEventSem(h, &count), ERROR_ALREADY_RESET);
  EXPECT_EQ(DosWaitEventSem(h, SEM_IMMEDIATE_RETURN), ERROR_TIMEOUT);
  EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);

  const HEV posted = NewEvent(/*posted=*/1);
  EXPECT_EQ(DosWaitEventSem(posted, SEM_IMMEDIATE_RETURN), NO_ERROR);
  EXPECT_EQ(DosResetEventSem(posted, &count), NO_ERROR);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(DosCloseEventSem(posted), NO_ERROR);
}

TEST(EventSemTest, WaitTimesOutAfterTheLimit) {
  const HEV h = NewEvent();
  const auto start = Clock::now();
  EXPECT_EQ(DosWaitEventSem(h, 60), ERROR_TIMEOUT);
  EXPECT_GE(Clock::now() - start, milliseconds(60));
  EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
}

// Waiters blocked on one semaphore; `release` wakes them. Every one must answer
// NO_ERROR, also when the post is withdrawn by a reset right away, and well
// before its limit (a waiter that missed the wake-up would still see the post
// when its limit ends the wait). Whether a waiter would miss it depends on how
// fast it is scheduled, so there are many waiters and several rounds.
void ExpectPostWakesEveryWaiter(const std::function<void(HEV)>& release) {
  const HEV h = NewEvent();
  constexpr int kWaiters = 12;
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> asking{0};
    std::vector<APIRET> results(kWaiters, 0xDEAD);
    std::vector<Clock::time_point> returned(kWaiters);
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
      waiters.emplace_back([&, i] {
        ++asking;
        results[i] = DosWaitEventSem(h, 30000);
        returned[i] = Clock::now();
      });
    }
    WaitFor([&] { return asking.load() == kWaiters; });
    std::this_thread::sleep_for(milliseconds(20));
    const auto released = Clock::now();
    release(h);
    for (auto& waiter : waiters) waiter.join();
    for (int i = 0; i < kWaiters; ++i) {
      EXPECT_EQ(results[i], NO_ERROR) << "round " << round << " waiter " << i;
      EXPECT_LT(returned[i] - released, std::chrono::seconds(10)) << "round " << round << " waiter " << i;
    }
    ULONG count = 0;
    DosResetEventSem(h, &count);
  }
  EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
}

TEST(EventSemTest, PostWakesEveryWaiter) {
  ExpectPostWakesEveryWaiter([](HEV h) { EXPECT_EQ(DosPostEventSem(h), NO_ERROR); });
}

TEST(EventSemTest, PostWakesEveryWaiterEvenIfResetAtOnce) {
  ExpectPostWakesEveryWaiter([](HEV h) {
    ULONG count = 0;
    EXPECT_EQ(DosPostEventSem(h), NO_ERROR);
    EXPECT_EQ(DosResetEventSem(h, &count), NO_ERROR);
    // A waiter that comes after the reset is not released by that post.
    EXPECT_EQ(DosWaitEventSem(h, 10), ERROR_TIMEOUT);
  });
}

void NoOp(int) {}

TEST(EventSemTest, SignalHandlerOnTheWaiterEndsTheWaitWithInterrupt) {
  struct sigaction action = {};
  struct sigaction old = {};
  action.sa_handler = NoOp;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the wait must end anyway
  ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
  const HEV h = NewEvent();
  std::atomic<bool> asking{false};
  std::atomic<APIRET> rc{0xDEAD};
  std::thread waiter([&] {
    asking = true;
    rc = DosWaitEventSem(h, SEM_INDEFINITE_WAIT);
  });
  WaitFor([&] { return asking.load(); });
  // A signal that lands before the wait blocks is missed; send until one lands.
  for (int i = 0; i < 5000 && rc.load() == 0xDEADu; ++i) {
    pthread_kill(waiter.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(rc.load(), ERROR_INTERRUPT);
  if (rc.load() == 0xDEADu) DosPostEventSem(h);
  waiter.join();
  EXPECT_EQ(DosWaitEventSem(h, 0), ERROR_TIMEOUT) << "an interrupted wait does not post";
  EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
  sigaction(SIGUSR1, &old, nullptr);
}

TEST(EventSemTest, CloseIsBusyWhileAThreadWaits) {
  const HEV h = NewEvent();
  std::atomic<bool> asking{false};
  std::thread waiter([&] {
    asking = true;
    DosWaitEventSem(h, SEM_INDEFINITE_WAIT);
  });
  WaitFor([&] { return asking.load(); });
  std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(DosCloseEventSem(h), ERROR_SEM_BUSY);
  EXPECT_EQ(DosPostEventSem(h), NO_ERROR);
  waiter.join();
  EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
}

// Handles that name no open semaphore of the kind, by how they were made.
struct BadHandle {
  const char* what;
  ULONG (*make)(bool mutex);
};

ULONG ClosedHandle(bool mutex) {
  ULONG h = 0;
  if (mutex) {
    DosCreateMutexSem(nullptr, &h, 0, 0);
    DosCloseMutexSem(h);
  } else {
    DosCreateEventSem(nullptr, &h, 0, 0);
    DosCloseEventSem(h);
  }
  return h;
}

// A live handle with another generation: names the right slot, wrong object.
ULONG OtherGeneration(bool mutex) {
  static HMTX live_mutex = NewMutex();
  static HEV live_event = NewEvent();
  return (mutex ? live_mutex : live_event) ^ (1u << 20);
}

const BadHandle kBadHandles[] = {
    {"zero", [](bool) { return ULONG{0}; }},
    {"made up", [](bool) { return ULONG{0xDEADBEEF}; }},
    {"closed", ClosedHandle},
    {"other generation", OtherGeneration},
    // Mutex and event semaphores share one handle space.
    {"other kind",
     [](bool mutex) {
       static HMTX live_mutex = NewMutex();
       static HEV live_event = NewEvent();
       return mutex ? live_event : live_mutex;
     }},
};

TEST(SemaphoreHandlesTest, UnknownHandlesAnswerInvalidHandle) {
  for (const BadHandle& bad : kBadHandles) {
    SCOPED_TRACE(bad.what);
    const HMTX m = bad.make(true);
    EXPECT_EQ(DosRequestMutexSem(m, 0), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosRequestMutexSem(m, 10), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosReleaseMutexSem(m), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosCloseMutexSem(m), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosQueryMutexSem(m, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    const HEV e = bad.make(false);
    ULONG count = 0;
    EXPECT_EQ(DosPostEventSem(e), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosResetEventSem(e, &count), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosWaitEventSem(e, 10), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosCloseEventSem(e), ERROR_INVALID_HANDLE);
  }
}

TEST(SemaphoreHandlesTest, AReusedSlotGetsANewHandle) {
  // Close many so the free list is long, then check that no new handle equals
  // a closed one while the closed ones stay dead.
  std::vector<HMTX> closed;
  for (int i = 0; i < 64; ++i) closed.push_back(ClosedHandle(true));
  std::vector<HMTX> live;
  for (int i = 0; i < 128; ++i) live.push_back(NewMutex());
  for (HMTX h : live) {
    for (HMTX old : closed) ASSERT_NE(h, old);
  }
  for (HMTX old : closed) EXPECT_EQ(DosRequestMutexSem(old, 0), ERROR_INVALID_HANDLE);
  for (HMTX h : live) {
    EXPECT_EQ(DosRequestMutexSem(h, 0), NO_ERROR);
    EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR);
  }
}

}  // namespace
