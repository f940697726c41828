// A scriptable sound output behind the multimedia stand-in's back-end table,
// for tests of the stand-in and of its clients: while one lives, every
// MCI_OPEN plays through it. Writes complete at once, or, once Hold() has been
// called, only when Release() lets them (or a stop interrupts them); every
// write's bytes are kept. Failures are scripted by setting the fields before
// the command that meets them.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/mmpm/backend.h"

namespace mmpm::testing {

class FakeOutput {
 public:
  FakeOutput() {
    instance_ = this;
    SetBackendForTesting(&kTable);
  }
  ~FakeOutput() {
    SetBackendForTesting(nullptr);
    instance_ = nullptr;
  }
  FakeOutput(const FakeOutput&) = delete;
  FakeOutput& operator=(const FakeOutput&) = delete;

  // The script.
  bool fail_open = false;
  ULONG query_result = MCIERR_SUCCESS;
  ULONG setup_result = MCIERR_SUCCESS;
  ULONG start_result = MCIERR_SUCCESS;
  bool fail_writes = false;  // writes return at once, as from a lost device
  std::function<void(MCI_BUFFER_PARMS*)> spoil_allocation;

  // From now on each write waits for a Release.
  void Hold() {
    std::lock_guard hold(lock_);
    held_ = true;
  }
  // Lets `writes` more held writes finish (a negative count: all from now on).
  void Release(int writes = 1) {
    std::lock_guard hold(lock_);
    if (writes < 0) {
      held_ = false;
    } else {
      releases_ += writes;
    }
    changed_.notify_all();
  }

  // Waits until `count` writes have begun; false after `limit`.
  bool WaitForWrites(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, limit, [&] { return writes_.size() >= count; });
  }

  std::vector<std::vector<std::uint8_t>> Writes() const {
    std::lock_guard hold(lock_);
    return writes_;
  }
  // How many writes returned early because of a stop.
  int Interrupted() const {
    std::lock_guard hold(lock_);
    return interrupted_writes_;
  }

  struct Counts {
    int opens = 0, setups = 0, starts = 0, stops = 0, closes = 0, open_streams = 0;
  };
  Counts counts() const {
    std::lock_guard hold(lock_);
    return counts_;
  }
  PcmFormat format() const {
    std::lock_guard hold(lock_);
    return format_;
  }
  ULONG period_bytes() const {
    std::lock_guard hold(lock_);
    return period_bytes_;
  }

 private:
  // The table's operations find the instance through this.
  static inline FakeOutput* instance_ = nullptr;
  static FakeOutput& Self() { return *instance_; }
  static Stream* Token() { return reinterpret_cast<Stream*>(instance_); }

  static Stream* Open(bool) {
    FakeOutput& f = Self();
    std::lock_guard hold(f.lock_);
    if (f.fail_open) return nullptr;
    ++f.counts_.opens;
    ++f.counts_.open_streams;
    return Token();
  }
  static ULONG QueryFormat(Stream*, const PcmFormat&) { return Self().query_result; }
  static ULONG Setup(Stream*, const PcmFormat& format) {
    FakeOutput& f = Self();
    std::lock_guard hold(f.lock_);
    if (f.setup_result != MCIERR_SUCCESS) return f.setup_result;
    ++f.counts_.setups;
    f.format_ = format;
    return MCIERR_SUCCESS;
  }
  static ULONG Start(Stream*, ULONG period_bytes) {
    FakeOutput& f = Self();
    std::lock_guard hold(f.lock_);
    if (f.start_result != MCIERR_SUCCESS) return f.start_result;
    ++f.counts_.starts;
    f.period_bytes_ = period_bytes;
    return MCIERR_SUCCESS;
  }
  static bool Write(Stream*, const void* data, ULONG bytes) {
    FakeOutput& f = Self();
    std::unique_lock hold(f.lock_);
    if (f.fail_writes) return false;
    const auto* p = static_cast<const std::uint8_t*>(data);
    f.writes_.emplace_back(p, p + bytes);
    f.changed_.notify_all();
    f.changed_.wait(hold, [&] { return f.interrupted_ || !f.held_ || f.releases_ > 0; });
    if (f.interrupted_) {
      ++f.interrupted_writes_;
      return false;
    }
    if (f.held_) --f.releases_;
    return true;
  }
  static void Interrupt(Stream*) {
    FakeOutput& f = Self();
    std::lock_guard hold(f.lock_);
    f.interrupted_ = true;
    f.changed_.notify_all();
  }
  static void Stop(Stream*) {
    FakeOutput& f = Self();
    std::lock_guard hold(f.lock_);
    f.interrupted_ = false;
    ++f.counts_.stops;
  }
  static void Close(Stream*) {
    FakeOutput& f = Self();
    std::lock_guard hold(f.lock_);
    ++f.counts_.closes;
    --f.counts_.open_streams;
  }
  static void AfterAllocate(Stream*, MCI_BUFFER_PARMS* parms) {
    FakeOutput& f = Self();
    if (f.spoil_allocation) f.spoil_allocation(parms);
  }

  static constexpr Backend kTable = {"fake", Open,      QueryFormat, Setup, Start,
                                     Write,  Interrupt, Stop,        Close, AfterAllocate};

  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool held_ = false;
  int releases_ = 0;
  bool interrupted_ = false;
  int interrupted_writes_ = 0;
  std::vector<std::vector<std::uint8_t>> writes_;
  Counts counts_;
  PcmFormat format_;
  ULONG period_bytes_ = 0;
};

}  // namespace mmpm::testing
