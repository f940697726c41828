// Threads of the kernel stand-in: identifiers, information blocks, the
// begin-thread pair, waiting, killing, priorities, must-complete sections,
// sleeping and ending.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "platform/kernel/os2kernel.h"
#include "platform/kernel/tib.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Has no time limit, so a condition that stays false hangs the test. It runs on the calling thread
// while another changes the state, which is why the flags polled here are atomic.
void WaitFor(const std::function<bool()>& cond) {
  while (!cond()) std::this_thread::sleep_for(milliseconds(1));
}

// Starts f with crt::beginthread. The function object is owned by the thread
// and freed on every way out of it, a kill included.
TID Begin(std::function<void()> f, ULONG stack_size = 16384) {
  // On the heap because Begin may return before the thread has run. Variables that f captures by
  // reference must still outlive the thread, so the tests wait for it before leaving their scope.
  auto* owned = new std::function<void()>(std::move(f));
  const TID tid = crt::beginthread(
      [](void* p) {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
        (*fn)();
      },
      stack_size, owned);
  // No thread was started, so nobody else will free the function.
  if (tid == 0) delete owned;
  return tid;
}

// Takes the identifier by value, so what DosWaitThread writes back through its pointer is dropped.
APIRET Wait(TID tid, ULONG option = DCWW_WAIT) { return DosWaitThread(&tid, option); }

TIB* Tib() {
  TIB* tib = nullptr;
  EXPECT_EQ(DosGetInfoBlocks(&tib, nullptr), NO_ERROR);
  return tib;
}

// Answers for whichever thread calls it, so it has to run inside the thread being examined.
TID SelfTid() { return Tib()->tib_ptib2->tib2_ultid; }
ULONG SelfPriority() { return Tib()->tib_ptib2->tib2_ulpri; }

TEST(ThreadIdTest, TheFirstThreadIsOneAndOthersAreDistinct) {
  EXPECT_EQ(SelfTid(), 1u);
  constexpr int kThreads = 6;
  std::vector<TID> started;
  // Sized up front: each thread writes its own element, and the vector is read after all have been
  // waited for.
  std::vector<TID> seen(kThreads, 0);
  for (int i = 0; i < kThreads; ++i) started.push_back(Begin([&seen, i] { seen[i] = SelfTid(); }));
  for (TID tid : started) EXPECT_EQ(Wait(tid), NO_ERROR);
  // The identifier a thread sees for itself must be the one its starter was given, in the same
  // order.
  EXPECT_EQ(seen, started);
  EXPECT_EQ(std::set<TID>(seen.begin(), seen.end()).size(), std::size_t{kThreads});
  for (TID tid : seen) EXPECT_GT(tid, 1u);
  // Identifiers are not reused once a thread has been waited for.
  const TID next = Begin([] {});
  EXPECT_GT(next, started.back());
  EXPECT_EQ(Wait(next), NO_ERROR);
  // A thread the stand-in did not start gets one on its first call.
  TID client = 0;
  // This std::thread bypasses crt::beginthread; asking for its own information block is its first
  // kernel call.
  std::thread([&] { client = SelfTid(); }).join();
  EXPECT_GT(client, next);
}

TEST(ThreadIdDeathTest, TheFirstThreadIsOneWhoeverAsksFirst) {
  // The "threadsafe" style runs the test binary afresh for the child, so no earlier test has
  // handed out identifiers there. The child exits with 0 if the first thread is 1 although it
  // asked second, and the other thread is 2.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a fresh process, another thread makes the first kernel call.
  EXPECT_EXIT(
      {
        TID other = 0;
        std::thread([&] { other = SelfTid(); }).join();
        std::_Exit(SelfTid() == 1 && other == 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(InfoBlocksTest, DescribeTheThreadBeforeItsEntryRuns) {
  struct Seen {
    TIB* tib_if_any = nullptr;
    TIB tib = {};
    TIB2 tib2 = {};
    char* local = nullptr;
  } seen;
  // The blocks are copied inside the thread, so the checks after the wait do not touch memory
  // belonging to a thread that has ended.
  const TID tid = Begin([&seen] {
    char local = 0;
    seen.local = &local;
    // Asked before any Dos call in this thread, so a non-null answer means the blocks were set up
    // before the entry ran.
    seen.tib_if_any = CurrentTibIfAny();
    if (seen.tib_if_any != nullptr) {
      seen.tib = *seen.tib_if_any;
      seen.tib2 = *seen.tib_if_any->tib_ptib2;
    }
  });
  ASSERT_EQ(Wait(tid), NO_ERROR);
  ASSERT_NE(seen.tib_if_any, nullptr);
  EXPECT_EQ(seen.tib2.tib2_ultid, tid);
  // The class is in the high byte and the level in the low one: regular class 2, level 0.
  EXPECT_EQ(seen.tib2.tib2_ulpri, 0x0200u);
  EXPECT_EQ(seen.tib2.tib2_usMCCount, 0u);
  EXPECT_EQ(seen.tib.tib_pexchain, nullptr);
  // tib_pstack is the low end of the stack and tib_pstacklimit the high end; a local variable must
  // lie between them.
  EXPECT_LT(static_cast<void*>(seen.tib.tib_pstack), static_cast<void*>(seen.local));
  EXPECT_GT(static_cast<void*>(seen.tib.tib_pstacklimit), static_cast<void*>(seen.local));
}

TEST(InfoBlocksTest, DescribeTheProcessAndAcceptNullPointers) {
  EXPECT_EQ(DosGetInfoBlocks(nullptr, nullptr), NO_ERROR);
  PIB* pib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(nullptr, &pib), NO_ERROR);
  ASSERT_NE(pib, nullptr);
  EXPECT_EQ(pib->pib_ulpid, static_cast<ULONG>(getpid()));
  EXPECT_EQ(pib->pib_ulppid, static_cast<ULONG>(getppid()));
  char local = 0;
  TIB* tib = Tib();
  EXPECT_EQ(tib, CurrentTibIfAny());
  EXPECT_LT(static_cast<void*>(tib->tib_pstack), static_cast<void*>(&local));
  EXPECT_GT(static_cast<void*>(tib->tib_pstacklimit), static_cast<void*>(&local));
}

TEST(BeginThreadTest, HonoursALargeStackRequest) {
  constexpr ULONG kRequest = 4u << 20;
  std::size_t size = 0;
  const TID tid = Begin(
      [&size] {
        pthread_attr_t attr;
        // pthread_getattr_np reports the attributes of the running thread, its real stack size
        // included. If it fails, `size` stays 0 and the check below fails.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
          pthread_attr_getstacksize(&attr, &size);
          pthread_attr_destroy(&attr);
        }
      },
      kRequest);
  ASSERT_NE(tid, 0u);
  ASSERT_EQ(Wait(tid), NO_ERROR);
  // At least, not exactly: the stack may be larger than the 4 MiB asked for.
  EXPECT_GE(size, std::size_t{kRequest});
}

// Touches about 200 KiB of stack, far more than OS/2's 16 KiB.
int UseDeepStack() {
  // volatile keeps the compiler from dropping the writes. A step of 512 bytes is smaller than a
  // page, so no page of the 204800 bytes is skipped.
  volatile char buffer[200 * 1024];
  for (std::size_t i = 0; i < sizeof buffer; i += 512) buffer[i] = static_cast<char>(i);
  int sum = 0;
  for (std::size_t i = 0; i < sizeof buffer; i += 512) sum += buffer[i];
  return sum;
}

// The thread asks for 16384 bytes and then uses over twelve times as much. If the request were
// taken literally it would run off its stack and crash the test process.
TEST(BeginThreadTest, ASmallStackRequestGetsTheSafeFloor) {
  std::atomic<bool> done{false};
  const TID tid = Begin(
      [&done] {
        UseDeepStack();
        done = true;
      },
      16384);
  ASSERT_NE(tid, 0u);
  ASSERT_EQ(Wait(tid), NO_ERROR);
  EXPECT_TRUE(done);
}

TEST(BeginThreadTest, RefusesANullEntry) { EXPECT_EQ(crt::beginthread(nullptr, 16384, nullptr), 0u); }

// A thread ends on each of these with its stack unwound.
struct EndingCase {
  const char* name;
  void (*end)();
  // Whether control comes back from `end`, so that the rest of the thread body runs.
  bool returns;
};
const EndingCase kEndings[] = {
    {"return", [] {}, true},
    {"crt::endthread", [] { crt::endthread(); }, false},
    {"DosExit(EXIT_THREAD)", [] { DosExit(EXIT_THREAD, 0); }, false},
};

TEST(BeginThreadTest, EndsThreadsOnlyWithTheirStackUnwound) {
  for (const EndingCase& ending : kEndings) {
    SCOPED_TRACE(ending.name);
    struct Flag {
      std::atomic<bool>* set;
      // Runs only if the thread's frames are unwound; an ending that just dropped the stack would
      // leave `unwound` false.
      ~Flag() { *set = true; }
    };
    std::atomic<bool> unwound{false};
    std::atomic<bool> past_end{false};
    const TID tid = Begin([&, end = ending.end] {
      Flag flag{&unwound};
      end();
      past_end = true;
    });
    ASSERT_EQ(Wait(tid), NO_ERROR);
    EXPECT_TRUE(unwound);
    EXPECT_EQ(past_end, ending.returns);
  }
}

TEST(WaitThreadTest, WaitsOnceForAThreadStartedHere) {
  std::atomic<bool> go{false};
  const TID tid = Begin([&go] { WaitFor([&go] { return go.load(); }); });
  ASSERT_NE(tid, 0u);
  // The thread is held by `go`, so it cannot have ended yet. This answer leaves it uncollected,
  // and the real wait below still succeeds.
  EXPECT_EQ(Wait(tid, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
  go = true;
  // Calls DosWaitThread directly, since Wait would hide the identifier it writes back.
  TID waited = tid;
  EXPECT_EQ(DosWaitThread(&waited, DCWW_WAIT), NO_ERROR);
  EXPECT_EQ(waited, tid);
  // The successful wait used the identifier up, so both options now refuse it.
  EXPECT_EQ(Wait(tid), ERROR_INVALID_THREADID);
  EXPECT_EQ(Wait(tid, DCWW_NOWAIT), ERROR_INVALID_THREADID);
}

TEST(WaitThreadTest, NoWaitCollectsAThreadThatHasEnded) {
  const TID tid = Begin([] {});
  APIRET rc;
  // "Not terminated" can be retried; the first other answer ends the loop and must be the one that
  // collects the thread.
  while ((rc = Wait(tid, DCWW_NOWAIT)) == ERROR_THREAD_NOT_TERMINATED)
    std::this_thread::sleep_for(milliseconds(1));
  EXPECT_EQ(rc, NO_ERROR);
}

TEST(WaitThreadTest, RefusesThreadsItCannotWaitFor) {
  TID client = 0;
  // Gets a valid identifier for a thread that crt::beginthread did not start.
  std::thread([&] { client = SelfTid(); }).join();
  std::atomic<bool> go{false};
  TID self_wait = 0xFFFF;
  const TID tid = Begin([&] {
    // Waiting for oneself could not end, so it must be refused at once. The result is read after
    // this thread has been waited for.
    self_wait = Wait(SelfTid());
    WaitFor([&go] { return go.load(); });
  });
  struct Case {
    const char* what;
    TID tid;
  } cases[] = {{"zero", 0}, {"self", SelfTid()}, {"unknown", 999999}, {"not started here", client}};
  for (const Case& c : cases) EXPECT_EQ(Wait(c.tid), ERROR_INVALID_THREADID) << c.what;
  EXPECT_EQ(DosWaitThread(nullptr, DCWW_WAIT), ERROR_INVALID_PARAMETER);
  // An unknown option is refused without using up the thread, as the successful wait after it
  // shows.
  EXPECT_EQ(Wait(tid, 7), ERROR_INVALID_PARAMETER);
  go = true;
  EXPECT_EQ(Wait(tid), NO_ERROR);
  EXPECT_EQ(self_wait, ERROR_INVALID_THREADID);
}

// Blocking calls a killed thread may sit in; `setup` makes what the call
// blocks on and `cleanup` checks that the killed thread left it in order.
struct KillCase {
  const char* name;
  // Runs on the thread to be killed, with the handle that `setup` returned.
  void (*block)(ULONG handle);
  // Runs on the test's own thread, which therefore owns any mutex created as owned.
  ULONG (*setup)();
  void (*cleanup)(ULONG handle);
};

const KillCase kKillCases[] = {
    {"DosSleep", [](ULONG) { DosSleep(60000); }, [] { return ULONG{0}; }, [](ULONG) {}},
    {"DosWaitEventSem", [](ULONG h) { DosWaitEventSem(h, SEM_INDEFINITE_WAIT); },
     [] {
       HEV h = 0;
       DosCreateEventSem(nullptr, &h, 0, 0);
       return h;
     },
     // The killed waiter no longer counts: the semaphore is not busy.
     [](ULONG h) { EXPECT_EQ(DosCloseEventSem(h), NO_ERROR); }},
    {"DosRequestMutexSem spinning",
     [](ULONG h) {
       // Each request is a single try that times out, since the test thread owns the mutex. The
       // loop has no end of its own, so the kill must take effect within these short calls.
       while (DosRequestMutexSem(h, SEM_IMMEDIATE_RETURN) == ERROR_TIMEOUT) {
       }
     },
     [] {
       HMTX h = 0;
       // Created as owned by the test thread, so the killed thread cannot acquire it. The owner
       // may close it, unless another thread still counts as waiting.
       DosCreateMutexSem(nullptr, &h, 0, 1);
       return h;
     },
     [](ULONG h) { EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR); }},
    {"DosRequestMutexSem blocked", [](ULONG h) { DosRequestMutexSem(h, SEM_INDEFINITE_WAIT); },
     [] {
       HMTX h = 0;
       DosCreateMutexSem(nullptr, &h, 0, 1);
       return h;
     },
     [](ULONG h) { EXPECT_EQ(DosCloseMutexSem(h), NO_ERROR); }},
    {"DosWaitThread",
     [](ULONG tid) {
       // The thread waited for sleeps 500 ms, far longer than the 20 ms the test allows before its
       // kill, so the wait is still pending then.
       TID t = tid;
       DosWaitThread(&t, DCWW_WAIT);
     },
     [] { return ULONG{Begin([] { DosSleep(500); })}; },
     // The killed waiter gave its claim back: the thread can still be waited for.
     [](ULONG tid) { EXPECT_EQ(Wait(tid), NO_ERROR); }},
};

TEST(KillThreadTest, EndsAThreadBlockedInTheKernel) {
  for (const KillCase& c : kKillCases) {
    SCOPED_TRACE(c.name);
    const ULONG handle = c.setup();
    std::atomic<bool> blocking{false};
    std::atomic<bool> returned{false};
    const TID tid = Begin([&, block = c.block] {
      blocking = true;
      block(handle);
      returned = true;
    });
    WaitFor([&] { return blocking.load(); });
    // `blocking` is set just before the call, so the thread gets a moment to really block in it.
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(DosKillThread(tid), NO_ERROR);
    // A killed thread is still collected by a wait. Only after that are `returned` and the state
    // of the handle final.
    EXPECT_EQ(Wait(tid), NO_ERROR);
    EXPECT_FALSE(returned);
    c.cleanup(handle);
  }
}

TEST(KillThreadTest, RefusesTheFirstThreadTheCallerAndUnknownThreads) {
  // Identifier 1 is the first thread, which is running this test.
  EXPECT_EQ(DosKillThread(1), ERROR_INVALID_THREADID);
  EXPECT_EQ(DosKillThread(0), ERROR_INVALID_THREADID);
  EXPECT_EQ(DosKillThread(999999), ERROR_INVALID_THREADID);
  APIRET self_kill = 0xFFFF;
  const TID tid = Begin([&] { self_kill = DosKillThread(SelfTid()); });
  ASSERT_EQ(Wait(tid), NO_ERROR);
  EXPECT_EQ(self_kill, ERROR_INVALID_THREADID);
  EXPECT_EQ(DosKillThread(tid), ERROR_INVALID_THREADID) << "waited for: gone";
}

TEST(KillThreadTest, WaitsForTheEndOfAMustCompleteSection) {
  std::atomic<bool> inside{false};
  std::atomic<bool> leave{false};
  std::atomic<int> naps{0};
  std::atomic<bool> at_outer_exit{false};
  std::atomic<bool> after_section{false};
  // Enters the section twice, so the kill arrives at nesting 2. The inner exit leaves it at 1 and
  // must not let the kill through; the outer exit brings it to 0. Whether the thread then ends in
  // that exit or in the DosSleep after it, `after_section` stays false.
  const TID tid = Begin([&] {
    ULONG nesting = 0;
    DosEnterMustComplete(&nesting);
    DosEnterMustComplete(&nesting);
    inside = true;
    while (!leave) {
      DosSleep(1);  // a cancellation point, held off here
      ++naps;
    }
    DosExitMustComplete(&nesting);
    DosSleep(1);  // still inside the outer section
    at_outer_exit = true;
    DosExitMustComplete(&nesting);
    DosSleep(1);
    after_section = true;
  });
  WaitFor([&] { return inside.load(); });
  EXPECT_EQ(DosKillThread(tid), NO_ERROR);
  // Taken after the kill, so a larger count later proves that the thread went on running its loop.
  const int naps_at_kill = naps;
  // Time for many 1 ms naps, each of which would end the thread if the kill were not held off.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(Wait(tid, DCWW_NOWAIT), ERROR_THREAD_NOT_TERMINATED);
  EXPECT_GT(naps.load(), naps_at_kill) << "the thread stopped inside its section";
  leave = true;
  EXPECT_EQ(Wait(tid), NO_ERROR);
  EXPECT_TRUE(at_outer_exit) << "ended before the outermost exit";
  EXPECT_FALSE(after_section);
}

TEST(MustCompleteTest, CountsNestingAndBlocksAsynchronousSignals) {
  ULONG nesting = 99;
  // An exit with no section open is refused, and the count does not go below zero.
  EXPECT_EQ(DosExitMustComplete(&nesting), ERROR_ALREADY_RESET);
  EXPECT_EQ(DosEnterMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 1u);
  EXPECT_EQ(DosEnterMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 2u);
  EXPECT_EQ(Tib()->tib_ptib2->tib2_usMCCount, 2u);
  sigset_t mask;
  // With a null new set the call changes nothing and just reads the mask.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_TRUE(sigismember(&mask, SIGUSR1));
  EXPECT_TRUE(sigismember(&mask, SIGINT));
  // Signals raised by the thread's own faults stay deliverable inside a section.
  EXPECT_FALSE(sigismember(&mask, SIGSEGV));
  EXPECT_FALSE(sigismember(&mask, SIGFPE));
  EXPECT_EQ(DosExitMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 1u);
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_TRUE(sigismember(&mask, SIGUSR1)) << "inner exit keeps the section";
  EXPECT_EQ(DosExitMustComplete(&nesting), NO_ERROR);
  EXPECT_EQ(nesting, 0u);
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGUSR1));
  EXPECT_FALSE(sigismember(&mask, SIGINT));
  EXPECT_EQ(DosExitMustComplete(&nesting), ERROR_ALREADY_RESET);
}

// One step of a priority script run on a fresh thread.
struct PriorityStep {
  ULONG scope;
  ULONG cls;
  LONG delta;
  APIRET rc;
  // Class times 256 plus level: 0x031F is class 3, level 31. A refused step must leave the word as
  // it was.
  ULONG word;  // the caller's word afterwards
};

TEST(PriorityTest, ClassesResetTheLevelAndDeltasAccumulateAndClamp) {
  // The steps build on each other, so their order matters. Level 16 plus 20 is 36 and stops at 31
  // (0x1F); 26 minus 31 stops at 0. Naming a class starts again from level 0, so regular with 16
  // gives 0x0210 whatever came before. Deltas beyond 31 either way are errors, not clamped.
  const PriorityStep steps[] = {
      {PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, NO_ERROR, 0x0300},
      {PRTYS_THREAD, PRTYC_NOCHANGE, 16, NO_ERROR, 0x0310},
      {PRTYS_THREAD, PRTYC_NOCHANGE, 20, NO_ERROR, 0x031F},
      {PRTYS_THREAD, PRTYC_REGULAR, 0, NO_ERROR, 0x0200},
      {PRTYS_THREAD, PRTYC_REGULAR, 16, NO_ERROR, 0x0210},
      {PRTYS_THREAD, PRTYC_NOCHANGE, 10, NO_ERROR, 0x021A},
      {PRTYS_THREAD, PRTYC_NOCHANGE, -31, NO_ERROR, 0x0200},
      {PRTYS_THREAD, PRTYC_FOREGROUNDSERVER, 31, NO_ERROR, 0x041F},
      {PRTYS_THREAD, PRTYC_IDLETIME, 5, NO_ERROR, 0x0105},
      {PRTYS_THREAD, PRTYC_REGULAR, -5, NO_ERROR, 0x0200},
      {PRTYS_THREAD, 5, 0, ERROR_INVALID_PCLASS, 0x0200},
      {PRTYS_THREAD, PRTYC_REGULAR, 32, ERROR_INVALID_PDELTA, 0x0200},
      {PRTYS_THREAD, PRTYC_REGULAR, -32, ERROR_INVALID_PDELTA, 0x0200},
      {3, PRTYC_REGULAR, 0, ERROR_INVALID_SCOPE, 0x0200},
  };
  // A fresh thread starts at 0x0200 and keeps the changes away from the test's own thread.
  std::thread([&] {
    EXPECT_EQ(SelfPriority(), 0x0200u);
    for (const PriorityStep& step : steps) {
      SCOPED_TRACE(testing::Message() << "class " << step.cls << " delta " << step.delta);
      EXPECT_EQ(DosSetPriority(step.scope, step.cls, step.delta, 0), step.rc);
      EXPECT_EQ(SelfPriority(), step.word);
    }
  }).join();
}

TEST(PriorityTest, AppliesANiceValueWhereAllowed) {
  // Lowering a thread's own priority needs no privileges.
  errno = 0;
  // getpriority can return -1 as a genuine nice value, so an error shows in errno alone, which is
  // why it is cleared first.
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  ASSERT_EQ(errno, 0);
  int idle_nice = 0;
  std::thread([&] {
    DosSetPriority(PRTYS_THREAD, PRTYC_IDLETIME, 0, 0);
    // On Linux the nice value belongs to each thread, so it is asked for by thread id.
    idle_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  }).join();
  // Nice values end at 19: a base of 0 gives 19, and a base of 5 would give 24 and is cut to 19.
  EXPECT_EQ(idle_nice, std::min(base + 19, 19));
}

TEST(PriorityTest, ChangesAnotherThreadByIdentifier) {
  HEV changed = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &changed, 0, 0), NO_ERROR);
  ULONG seen = 0;
  const TID tid = Begin([&] {
    // Holds the thread back until both changes have been made, so that it reads their sum.
    DosWaitEventSem(changed, SEM_INDEFINITE_WAIT);
    seen = SelfPriority();
  });
  EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 30, tid), NO_ERROR);
  EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, -4, tid), NO_ERROR);
  EXPECT_EQ(SelfPriority(), 0x0200u) << "the caller is not changed";
  DosPostEventSem(changed);
  ASSERT_EQ(Wait(tid), NO_ERROR);
  // Level 30 minus 4 is 26, or 0x1A, in the regular class.
  EXPECT_EQ(seen, 0x021Au);
  EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, tid), ERROR_INVALID_THREADID);
  EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 0, 999999), ERROR_INVALID_THREADID);
  DosCloseEventSem(changed);
}

TEST(PriorityTest, ProcessScopeChangesEveryThread) {
  HEV changed = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &changed, 0, 0), NO_ERROR);
  ULONG seen = 0;
  std::atomic<bool> ready{false};
  const TID tid = Begin([&] {
    // Gives the thread a class and level of its own first, to show that a process-wide delta adds
    // to each thread's own word. `ready` keeps the test from applying the delta too early.
    DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 3, 0);
    ready = true;
    DosWaitEventSem(changed, SEM_INDEFINITE_WAIT);
    seen = SelfPriority();
  });
  WaitFor([&] { return ready.load(); });
  EXPECT_EQ(DosSetPriority(PRTYS_PROCESS, PRTYC_NOCHANGE, 2, 0), NO_ERROR);
  EXPECT_EQ(SelfPriority(), 0x0202u);
  // Process 0 above meant the caller's own process; here it is named by its process id.
  EXPECT_EQ(DosSetPriority(PRTYS_PROCESSTREE, PRTYC_NOCHANGE, 1, static_cast<ULONG>(getpid())), NO_ERROR);
  EXPECT_EQ(SelfPriority(), 0x0203u);
  EXPECT_EQ(DosSetPriority(PRTYS_PROCESS, PRTYC_REGULAR, 0, static_cast<ULONG>(getpid()) + 1),
            ERROR_INVALID_PROCID);
  DosPostEventSem(changed);
  ASSERT_EQ(Wait(tid), NO_ERROR);
  // Class 3 is kept and the level goes 3, 5, 6, while the caller went from 0 to 2 to 3.
  EXPECT_EQ(seen, 0x0306u);
  // Puts the first thread back to 0x0200, which it would otherwise carry into later tests.
  EXPECT_EQ(DosSetPriority(PRTYS_PROCESS, PRTYC_REGULAR, 0, 0), NO_ERROR);
  EXPECT_EQ(SelfPriority(), 0x0200u);
  DosCloseEventSem(changed);
}

TEST(SleepTest, SleepsAtLeastTheTimeAsked) {
  EXPECT_EQ(DosSleep(0), NO_ERROR);
  for (const ULONG ms : {1u, 30u}) {
    const auto start = Clock::now();
    EXPECT_EQ(DosSleep(ms), NO_ERROR);
    // A lower bound only, since the scheduler may wake the thread later.
    EXPECT_GE(Clock::now() - start, milliseconds(ms));
  }
}

// An exit status holds one byte, so 0x1234 arrives as 0x34. Ending the first thread ends the whole
// process with its result. The last check expects 3 from a second thread's DosExit; if just that
// thread ended, the child would go on to exit with 0.
TEST(ExitDeathTest, EndsTheProcessWithTheLowByteAndNothingElse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* what;
    ULONG action;
    ULONG result;
    int status;
  } cases[] = {
      {"process", EXIT_PROCESS, 0x1234, 0x34},
      {"process, zero", EXIT_PROCESS, 0, 0},
      {"first thread's end", EXIT_THREAD, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The registered handler writes to stderr, so the absence of its text proves that DosExit
    // skipped the exit handlers.
    EXPECT_EXIT(
        {
          std::atexit([] { std::fputs("exit handlers ran", stderr); });
          DosExit(c.action, c.result);
        },
        ::testing::ExitedWithCode(c.status), ::testing::Not(::testing::HasSubstr("exit handlers ran")));
  }
  // From another thread too: the whole process ends at once.
  EXPECT_EXIT(
      {
        std::thread([] { DosExit(EXIT_PROCESS, 3); }).join();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
