// The millisecond clock and the delay.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/kernel/os2kernel.h"
#include "thread/clock.h"
#include "zan/error.h"
#include "zan/timer.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr Uint32 kFreq = 1193180;  // the kernel's counts per second

double MsBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The clock's state is once per process, so what happens before its first
// start is checked in a fresh process: "threadsafe" death tests re-run this
// program for the one test, so nothing has touched the clock there yet.
class FreshProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Ends the child: status 0 when every check held, else 1 with the reason.
[[noreturn]] void Finish(bool ok, const char* what) {
  if (!ok) std::fprintf(stderr, "failed: %s\n", what);
  std::fflush(stderr);
  std::_Exit(ok ? 0 : 1);
}

struct TicksCase {
  const char* name;
  std::uint64_t start;
  std::uint64_t now;
  Uint32 frequency;
  Uint32 expected;
  friend void PrintTo(const TicksCase& c, std::ostream* os) { *os << c.name; }
};

class TicksBetweenTest : public ::testing::TestWithParam<TicksCase> {};

TEST_P(TicksBetweenTest, KnownAnswer) {
  const TicksCase& c = GetParam();
  EXPECT_EQ(ZAN_TicksBetween(c.start, c.now, c.frequency), c.expected);
}

// Expected values worked out by hand:
// - 1193180 * 4294967 counts are 4294967000 ms; 295 ms more need at least
//   295 * 1193.18 = 351988.1 counts, so + 351989 gives 2^32 - 1 ms, and 296 ms
//   need 353181.28, so + 353182 gives 2^32 ms = 0.
// - 1193180 * 4294968 counts are 4294968000 ms; minus 2^32 (4294967296) = 704.
// - 1193180 * 4294967 + 1193179 counts: 4294967000 ms plus 1193179000 / 1193180
//   = 999 (remainder dropped) = 4294967999; minus 2^32 = 703.
// - a counter that passed 2^64 between start and now: 2 * 1193180 counts = 2000.
// - at 1000 counts per second, 2^32 + 7 counts are 2^32 + 7 ms = 7.
INSTANTIATE_TEST_SUITE_P(
    Wrap, TicksBetweenTest,
    ::testing::Values(
        TicksCase{"zero", 1234, 1234, kFreq, 0}, TicksCase{"one_second", 10, 10 + kFreq, kFreq, 1000},
        TicksCase{"just_under_one_ms", 0, 1193, kFreq, 0}, TicksCase{"one_ms", 0, 1194, kFreq, 1},
        TicksCase{"last_ms_before_wrap", 0, std::uint64_t{kFreq} * 4294967 + 351989, kFreq, 0xFFFFFFFFu},
        TicksCase{"first_ms_after_wrap", 0, std::uint64_t{kFreq} * 4294967 + 353182, kFreq, 0},
        TicksCase{"past_wrap", 5, 5 + std::uint64_t{kFreq} * 4294968, kFreq, 704},
        TicksCase{"past_wrap_high_start", 0xFFFFFF0000000000ull,
                  0xFFFFFF0000000000ull + std::uint64_t{kFreq} * 4294967 + 1193179, kFreq, 703},
        TicksCase{"counter_wrapped", 0ull - kFreq, kFreq, kFreq, 2000},
        TicksCase{"exact_2_32_ms", 0, (std::uint64_t{1} << 32) + 7, 1000, 7},
        TicksCase{"no_frequency", 0, 1000000, 0, 0}),
    [](const ::testing::TestParamInfo<TicksCase>& info) { return std::string(info.param.name); });

TEST_F(FreshProcessTest, GetTicksBeforeAnyStartStartsTheClock) {
  EXPECT_EXIT(
      {
        const Uint32 first = ZAN_GetTicks();  // divided by a zero frequency once
        DosSleep(60);
        ZAN_StartTickCounter();  // a later start must not move the origin
        const Uint32 later = ZAN_GetTicks();
        Finish(first < 1000 && later >= 60 && later < 60000, "ticks from the first use");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FreshProcessTest, SmallRightAfterTheFirstStartAndNotMovedByLaterStarts) {
  EXPECT_EXIT(
      {
        ZAN_StartTickCounter();
        const Uint32 first = ZAN_GetTicks();
        DosSleep(60);
        ZAN_StartTickCounter();
        const Uint32 later = ZAN_GetTicks();
        Finish(first < 1000 && later >= 60 && later < 60000, "ticks from the first start");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FreshProcessTest, FirstUseFromManyThreadsAtOnceAgreesOnOneOrigin) {
  EXPECT_EXIT(
      {
        std::vector<std::thread> threads;
        std::vector<Uint32> seen(8);
        for (auto& value : seen) {
          threads.emplace_back([&value] { value = ZAN_GetTicks(); });
        }
        for (auto& thread : threads) thread.join();
        DosSleep(20);
        const Uint32 now = ZAN_GetTicks();
        bool ok = now >= 20 && now < 60000;
        for (Uint32 value : seen) ok = ok && value <= now && now - value >= 20;
        Finish(ok, "one origin for every thread");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(GetTicksTest, CountsMillisecondsOfTheMonotonicClock) {
  ZAN_StartTickCounter();
  // Each tick read is bracketed by clock reads, so a preemption between them
  // widens the bounds rather than failing the test; 2 ms cover the rounding
  // down of both readings.
  const auto before_start = Clock::now();
  const Uint32 start = ZAN_GetTicks();
  const auto after_start = Clock::now();
  std::this_thread::sleep_for(milliseconds(300));
  const auto before_end = Clock::now();
  const Uint32 end = ZAN_GetTicks();
  const auto after_end = Clock::now();
  const double ticks = static_cast<double>(end - start);
  EXPECT_GE(ticks, MsBetween(after_start, before_end) - 2.0);
  EXPECT_LE(ticks, MsBetween(before_start, after_end) + 2.0);
}

TEST(GetTicksTest, NeverGoesBack) {
  Uint32 last = ZAN_GetTicks();
  for (int i = 0; i < 100000; ++i) {
    const Uint32 now = ZAN_GetTicks();
    ASSERT_GE(now, last) << i;
    last = now;
  }
}

TEST(DelayTest, SleepsAtLeastTheTimeAsked) {
  for (Uint32 ms : {0u, 1u, 10u, 49u, 50u, 60u}) {
    ZAN_ClearError();
    const auto start = Clock::now();
    ZAN_Delay(ms);
    EXPECT_GE(MsBetween(start, Clock::now()), static_cast<double>(ms)) << ms;
    EXPECT_STREQ(ZAN_GetError(), "") << ms;
  }
}

TEST(DelayTest, ManyThreadsDelayAtOnce) {
  std::vector<std::thread> threads;
  std::vector<double> slept(8);
  for (std::size_t i = 0; i < slept.size(); ++i) {
    threads.emplace_back([&slept, i] {
      const Uint32 ms = 5 + static_cast<Uint32>(i) * 10;
      const auto start = Clock::now();
      ZAN_Delay(ms);
      slept[i] = MsBetween(start, Clock::now()) - ms;
    });
  }
  for (auto& thread : threads) thread.join();
  for (double extra : slept) EXPECT_GE(extra, 0.0);
}

ULONG PriorityWord() {
  TIB* tib = nullptr;
  EXPECT_EQ(DosGetInfoBlocks(&tib, nullptr), NO_ERROR);
  return tib->tib_ptib2->tib2_ulpri;
}

USHORT MustCompleteNesting() {
  TIB* tib = nullptr;
  EXPECT_EQ(DosGetInfoBlocks(&tib, nullptr), NO_ERROR);
  return tib->tib_ptib2->tib2_usMCCount;
}

struct PriorityCase {
  const char* name;
  ULONG priority_class;
  LONG level;
  Uint32 ms;
  friend void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.name; }
};

class DelayPriorityTest : public ::testing::TestWithParam<PriorityCase> {};

// Each case runs on a thread of its own: the priority word is per thread.
TEST_P(DelayPriorityTest, LeavesThePriorityWordAsItWas) {
  const PriorityCase& c = GetParam();
  std::thread([&c] {
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, c.priority_class, c.level, 0), NO_ERROR);
    const ULONG before = PriorityWord();
    ASSERT_EQ(before, (c.priority_class << 8) | static_cast<ULONG>(c.level));
    const auto start = Clock::now();
    ZAN_Delay(c.ms);
    EXPECT_GE(MsBetween(start, Clock::now()), static_cast<double>(c.ms));
    EXPECT_EQ(PriorityWord(), before);
    EXPECT_EQ(MustCompleteNesting(), 0u);
  }).join();
}

INSTANTIATE_TEST_SUITE_P(
    Classes, DelayPriorityTest,
    ::testing::Values(PriorityCase{"regular", PRTYC_REGULAR, 0, 10},
                      PriorityCase{"regular_plus_5", PRTYC_REGULAR, 5, 10},
                      PriorityCase{"regular_plus_31", PRTYC_REGULAR, 31, 10},
                      PriorityCase{"idle_plus_3", PRTYC_IDLETIME, 3, 10},
                      PriorityCase{"foreground_server_plus_2", PRTYC_FOREGROUNDSERVER, 2, 10},
                      PriorityCase{"time_critical", PRTYC_TIMECRITICAL, 0, 10},
                      PriorityCase{"time_critical_plus_7", PRTYC_TIMECRITICAL, 7, 10},
                      PriorityCase{"regular_plus_5_long_delay", PRTYC_REGULAR, 5, 60}),
    [](const ::testing::TestParamInfo<PriorityCase>& info) { return std::string(info.param.name); });

// The raise needs a must-complete section; when none can be entered there is no
// raise, and the delay must not leave a section it never entered.
TEST(DelayTest, KeepsTheMustCompleteNestingOfItsCaller) {
  std::thread([] {
    ULONG nesting = 0;
    ASSERT_EQ(DosEnterMustComplete(&nesting), NO_ERROR);
    ZAN_Delay(10);
    EXPECT_EQ(MustCompleteNesting(), 1u);

    while (nesting < 0xFFFF) ASSERT_EQ(DosEnterMustComplete(&nesting), NO_ERROR);
    ASSERT_NE(DosEnterMustComplete(&nesting), NO_ERROR);
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 5, 0), NO_ERROR);
    const auto start = Clock::now();
    ZAN_Delay(10);
    EXPECT_GE(MsBetween(start, Clock::now()), 10.0);
    EXPECT_EQ(MustCompleteNesting(), 0xFFFFu);
    EXPECT_EQ(PriorityWord(), 0x0205u);
    while (nesting > 0) ASSERT_EQ(DosExitMustComplete(&nesting), NO_ERROR);
  }).join();
}

// A priority that another thread set shows in the caller's word only from its
// next DosGetInfoBlocks: the delay must decide on the fresh word (here already
// time-critical, so no raise), not on a stale copy it would then "restore".
TEST(DelayTest, SeesAPriorityThatAnotherThreadSet) {
  std::thread([] {
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, 4, 0), NO_ERROR);
    TIB* tib = nullptr;
    ASSERT_EQ(DosGetInfoBlocks(&tib, nullptr), NO_ERROR);
    const ULONG self = tib->tib_ptib2->tib2_ultid;
    std::thread([self] {
      ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 9, self), NO_ERROR);
    }).join();
    ZAN_Delay(10);
    EXPECT_EQ(PriorityWord(), 0x0309u);
  }).join();
}

}  // namespace
