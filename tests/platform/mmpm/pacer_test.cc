// Real-time pacing on an injected clock: deadlines follow the frames written
// from one base, so late wake-ups never add up; an under-run or a reset starts
// a fresh base.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/mmpm/pacer.h"

namespace {

using mmpm::Pacer;
using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(Pacer, DeadlinesDoNotDriftWithLateWriters) {
  Pacer pacer;
  const auto t0 = Pacer::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(pacer.Next(4410, 44100, t0), t0 + milliseconds(100));
  // Each write comes 2 ms after the previous deadline; the deadlines stay on
  // the 100 ms grid.
  auto due = t0 + milliseconds(100);
  for (int i = 2; i <= 50; ++i) {
    due = pacer.Next(4410, 44100, due + milliseconds(2));
    EXPECT_EQ(due, t0 + milliseconds(100) * i) << i;
  }
  // Fractions of a millisecond add up exactly: 3 x 1 frame at 3 Hz is 1 s.
  Pacer third;
  third.Next(1, 3, t0);
  third.Next(1, 3, t0);
  EXPECT_EQ(third.Next(1, 3, t0), t0 + std::chrono::seconds(1));
}

TEST(Pacer, AnUnderRunOrResetStartsAFreshBase) {
  Pacer pacer;
  const auto t0 = Pacer::Clock::time_point{} + std::chrono::hours(1);
  pacer.Next(800, 8000, t0);  // due at t0 + 100 ms
  const auto late = t0 + milliseconds(100) + Pacer::kSlack + microseconds(1);
  EXPECT_EQ(pacer.Next(800, 8000, late), late + milliseconds(100));
  pacer.Reset();
  EXPECT_EQ(pacer.Next(800, 8000, t0), t0 + milliseconds(100));
  // A new rate is a new stream.
  EXPECT_EQ(pacer.Next(2205, 22050, t0 + milliseconds(50)), t0 + milliseconds(150));
}

}  // namespace
