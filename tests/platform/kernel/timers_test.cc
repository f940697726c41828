// The high-resolution timer and one-shot asynchronous timers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "platform/kernel/os2kernel.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Checks the high-resolution counter and the one-shot timers against the host's steady clock. Now
// joins the two halves of the counter into one 64-bit count, which the clock tests compare and
// subtract. The timer tests get an event from NewEvent, arm DosAsyncTimer on it and learn of the
// firing by waiting on that event. The start time is read before a timer is armed, so the measured
// wait can only come out longer than the real one and a lower bound on it holds on a busy machine
// too.
std::uint64_t Now() {
  QWORD time = {};
  EXPECT_EQ(DosTmrQueryTime(&time), NO_ERROR);
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // Halves of 1 and 5 give 4294967301.
  return (std::uint64_t{time.ulHi} << 32) | time.ulLo;
}

// The event starts out reset, so a wait on it succeeds only after a post. The caller owns the
// handle and closes it.
HEV NewEvent() {
  HEV h = 0;
  EXPECT_EQ(DosCreateEventSem(nullptr, &h, DC_SEM_SHARED, 0), NO_ERROR);
  return h;
}

TEST(TimerClockTest, HasTheFixedFrequency) {
  ULONG freq = 0;
  EXPECT_EQ(DosTmrQueryFreq(&freq), NO_ERROR);
  EXPECT_EQ(freq, 1193180u);
  EXPECT_EQ(DosTmrQueryFreq(nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosTmrQueryTime(nullptr), ERROR_INVALID_PARAMETER);
}

TEST(TimerClockTest, NeverGoesBack) {
  std::uint64_t last = Now();
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t now = Now();
    // Equal readings pass: a tick lasts about 838 ns, and two calls can fall within one.
    ASSERT_GE(now, last) << i;
    last = now;
  }
}

TEST(TimerClockTest, AdvancesAtRoughlyItsFrequency) {
  // Each counter read is bracketed by wall-clock reads, so a preemption between
  // them widens the bounds instead of failing the test.
  const auto before_start = Clock::now();
  const std::uint64_t start = Now();
  const auto after_start = Clock::now();
  std::this_thread::sleep_for(milliseconds(200));
  const auto before_end = Clock::now();
  const std::uint64_t end = Now();
  const auto after_end = Clock::now();
  // Converts ticks to seconds, keeping the fraction: at 1193180 ticks a second, 238636 ticks are
  // 0.2.
  const double seconds = static_cast<double>(end - start) / kTimerFrequency;
  // From the end of the first counter read to the start of the second, the least time that can lie
  // between the two readings.
  const double shortest = std::chrono::duration<double>(before_end - after_start).count();
  const double longest = std::chrono::duration<double>(after_end - before_start).count();
  // Two percent of slack for the two clocks running at slightly different rates: a shortest span
  // of 0.2 s asks for more than 0.196.
  EXPECT_GT(seconds, shortest * 0.98);
  EXPECT_LT(seconds, longest * 1.02);
}

// ZAN_Delay's short-delay path: the timer is armed at time-critical
// priority inside a must-complete section, then the thread waits for the post.
TEST(AsyncTimerTest, ArmsInsideAMustCompleteSectionAtRaisedPriority) {
  // A thread of its own keeps the priority and must-complete changes off the test runner's thread.
  // A failed ASSERT leaves only the lambda, and the join still runs.
  std::thread([] {
    TIB* tib = nullptr;
    ASSERT_EQ(DosGetInfoBlocks(&tib, nullptr), NO_ERROR);
    const ULONG saved = tib->tib_ptib2->tib2_ulpri;
    const HEV sem = NewEvent();
    const auto start = Clock::now();
    ULONG nesting = 0;
    ASSERT_EQ(DosEnterMustComplete(&nesting), NO_ERROR);
    ASSERT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, 0), NO_ERROR);
    HTIMER timer = 0;
    EXPECT_EQ(DosAsyncTimer(20, sem, &timer), NO_ERROR);
    // Class 3 in the high byte, level 0 in the low byte.
    EXPECT_EQ(tib->tib_ptib2->tib2_ulpri, 0x0300u);
    // Restoring takes two calls, first the class with level 0, then the old level as a delta on
    // it. A saved 0x0210 is put back as class 2 plus 0x10.
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, saved >> 8, 0, 0), NO_ERROR);
    EXPECT_EQ(DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, static_cast<LONG>(saved & 0xFF), 0), NO_ERROR);
    EXPECT_EQ(DosExitMustComplete(&nesting), NO_ERROR);
    EXPECT_EQ(tib->tib_ptib2->tib2_ulpri, saved);
    // The timer may fire before this wait begins; the event stays posted, so the wait then returns
    // at once.
    EXPECT_EQ(DosWaitEventSem(sem, SEM_INDEFINITE_WAIT), NO_ERROR);
    EXPECT_GE(Clock::now() - start, milliseconds(20));
    EXPECT_EQ(DosCloseEventSem(sem), NO_ERROR);
  }).join();
}

TEST(AsyncTimerTest, PostsNoEarlierThanAsked) {
  // Armed out of order: each is posted after its own time.
  const ULONG delays[] = {80, 10, 40, 0};
  std::vector<HEV> sems;
  std::set<HTIMER> timers;
  const auto start = Clock::now();
  for (const ULONG ms : delays) {
    sems.push_back(NewEvent());
    HTIMER timer = 0;
    ASSERT_EQ(DosAsyncTimer(ms, sems.back(), &timer), NO_ERROR);
    EXPECT_NE(timer, 0u);
    timers.insert(timer);
  }
  // The set drops duplicates, so a repeated handle would make it smaller than the list of delays.
  EXPECT_EQ(timers.size(), std::size(delays)) << "timer handles are distinct";
  for (std::size_t i = 0; i < sems.size(); ++i) {
    SCOPED_TRACE(delays[i]);
    EXPECT_EQ(DosWaitEventSem(sems[i], 10000), NO_ERROR);
    EXPECT_GE(Clock::now() - start, milliseconds(delays[i]));
    ULONG posts = 0;
    // The reset hands back the number of posts and also clears the event, which lets the later
    // wait notice a second firing.
    EXPECT_EQ(DosResetEventSem(sems[i], &posts), NO_ERROR);
    EXPECT_EQ(posts, 1u) << "one-shot";
  }
  // None fires again.
  std::this_thread::sleep_for(milliseconds(30));
  for (HEV h : sems) {
    // A zero timeout only polls the event.
    EXPECT_EQ(DosWaitEventSem(h, 0), ERROR_TIMEOUT);
    EXPECT_EQ(DosCloseEventSem(h), NO_ERROR);
  }
}

TEST(AsyncTimerTest, RefusesAnythingButAnOpenEventSemaphore) {
  HTIMER timer = 0;
  EXPECT_EQ(DosAsyncTimer(10, 0, &timer), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosAsyncTimer(10, 0xDEADBEEF, &timer), ERROR_INVALID_HANDLE);
  const HEV closed = NewEvent();
  DosCloseEventSem(closed);
  EXPECT_EQ(DosAsyncTimer(10, closed, &timer), ERROR_INVALID_HANDLE);
  HMTX mutex = 0;
  ASSERT_EQ(DosCreateMutexSem(nullptr, &mutex, 0, 0), NO_ERROR);
  // The mutex handle is open and valid, so it is the kind of semaphore that is refused here.
  EXPECT_EQ(DosAsyncTimer(10, mutex, &timer), ERROR_INVALID_HANDLE);
  DosCloseMutexSem(mutex);
  // None of the refused calls has written a handle.
  EXPECT_EQ(timer, 0u);
  const HEV open = NewEvent();
  // The event is good this time, which leaves the null result pointer as the only reason to
  // refuse.
  EXPECT_EQ(DosAsyncTimer(10, open, nullptr), ERROR_INVALID_PARAMETER);
  DosCloseEventSem(open);
}

TEST(AsyncTimerTest, DoesNotPostASemaphoreClosedBeforeItIsDue) {
  const HEV doomed = NewEvent();
  HTIMER timer = 0;
  ASSERT_EQ(DosAsyncTimer(30, doomed, &timer), NO_ERROR);
  ASSERT_EQ(DosCloseEventSem(doomed), NO_ERROR);
  // Whatever reuses the slot is not posted by the old timer.
  const HEV next = NewEvent();
  // Waits 100 ms, well past the 30 ms at which the old timer was due.
  EXPECT_EQ(DosWaitEventSem(next, 100), ERROR_TIMEOUT);
  EXPECT_EQ(DosCloseEventSem(next), NO_ERROR);
}

}  // namespace
