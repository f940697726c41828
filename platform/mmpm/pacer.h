// Real-time pacing of a PCM stream on the monotonic clock: each write is due
// to have played by base + frames written since base / rate, so that small
// wake-up delays never add up to drift. A writer that comes late by more than
// the slack (an under-run, or the first write) starts a fresh base.
#pragma once

#include <chrono>
#include <cstdint>

namespace mmpm {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kSlack = std::chrono::milliseconds(20);

  // The moment by which `frames` more frames at `rate` frames per second
  // will have played, when they start playing now or after what went before.
  Clock::time_point Next(std::uint64_t frames, std::uint32_t rate, Clock::time_point now = Clock::now()) {
    if (!running_ || now > end_ + kSlack || rate != rate_) {
      base_ = now;
      frames_ = 0;
      rate_ = rate;
      running_ = true;
    }
    frames_ += frames;
    const auto seconds = frames_ / rate_;
    const auto rest = frames_ % rate_;
    end_ = base_ + std::chrono::seconds(seconds) +
           std::chrono::nanoseconds(rest * std::uint64_t{1000000000} / rate_);
    return end_;
  }

  // Forgets the clock: the next write starts a fresh base.
  void Reset() { running_ = false; }

 private:
  bool running_ = false;
  std::uint32_t rate_ = 0;
  Clock::time_point base_{};
  Clock::time_point end_{};
  std::uint64_t frames_ = 0;
};

}  // namespace mmpm
