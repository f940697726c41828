// A sound back end for the multimedia system's tests that the test drives:
// each write waits until the test lets one buffer play (or lets them all), every
// step can be made to fail, and what was played is kept. Install it with
// ScriptedBackendScope.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/mmpm/backend.h"
#include "platform/mmpm/os2mmpm.h"

namespace zan_test {

struct ScriptedBackend {
  // Refusals, by step.
  bool open_fails = false;
  ULONG query_answer = MCIERR_SUCCESS;
  ULONG setup_answer = MCIERR_SUCCESS;
  ULONG start_answer = MCIERR_SUCCESS;
  std::function<void(MCI_BUFFER_PARMS*)> spoil_allocation;

  std::mutex lock;
  std::condition_variable changed;
  int credits = 0;            // writes allowed to finish
  bool free_running = false;  // every write finishes at once
  bool interrupted = false;
  int opens = 0, closes = 0, stops = 0, writes_started = 0;  // opens that succeeded
  std::vector<Uint8> played;
  mmpm::PcmFormat format;

  // Lets n more buffers play.
  void Release(int n) {
    std::lock_guard<std::mutex> hold(lock);
    credits += n;
    changed.notify_all();
  }
  std::vector<Uint8> Played() {
    std::lock_guard<std::mutex> hold(lock);
    return played;
  }
  // Waits until n writes have started (a generous bound).
  bool WaitForWrites(int n) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return writes_started >= n; });
  }
  int Count(const int& counter) {
    std::lock_guard<std::mutex> hold(lock);
    return counter;
  }
};

inline ScriptedBackend* scripted = nullptr;

namespace scripted_backend {

inline mmpm::Stream* Open(bool) {
  std::lock_guard<std::mutex> hold(scripted->lock);
  if (scripted->open_fails) return nullptr;
  ++scripted->opens;
  return reinterpret_cast<mmpm::Stream*>(scripted);
}

inline ULONG Query(mmpm::Stream*, const mmpm::PcmFormat&) { return scripted->query_answer; }

inline ULONG Setup(mmpm::Stream*, const mmpm::PcmFormat& format) {
  scripted->format = format;
  return scripted->setup_answer;
}

inline ULONG Start(mmpm::Stream*, ULONG) { return scripted->start_answer; }

inline bool Write(mmpm::Stream*, const void* data, ULONG bytes) {
  std::unique_lock<std::mutex> hold(scripted->lock);
  ++scripted->writes_started;
  scripted->changed.notify_all();
  scripted->changed.wait(
      hold, [] { return scripted->free_running || scripted->credits > 0 || scripted->interrupted; });
  if (scripted->interrupted) return false;
  if (!scripted->free_running) --scripted->credits;
  const auto* bytes_in = static_cast<const Uint8*>(data);
  scripted->played.insert(scripted->played.end(), bytes_in, bytes_in + bytes);
  return true;
}

inline void Interrupt(mmpm::Stream*) {
  std::lock_guard<std::mutex> hold(scripted->lock);
  scripted->interrupted = true;
  scripted->changed.notify_all();
}

inline void Stop(mmpm::Stream*) {
  std::lock_guard<std::mutex> hold(scripted->lock);
  ++scripted->stops;
  scripted->interrupted = false;
}

inline void Close(mmpm::Stream*) {
  std::lock_guard<std::mutex> hold(scripted->lock);
  ++scripted->closes;
}

inline void AfterAllocate(mmpm::Stream*, MCI_BUFFER_PARMS* parms) {
  if (scripted->spoil_allocation) scripted->spoil_allocation(parms);
}

inline const mmpm::Backend kTable = {
    .name = "scripted",
    .open = Open,
    .query_format = Query,
    .setup = Setup,
    .start = Start,
    .write = Write,
    .interrupt = Interrupt,
    .stop = Stop,
    .close = Close,
    .after_allocate = AfterAllocate,
};

}  // namespace scripted_backend

// Installs a fresh scripted back end for its lifetime.
class ScriptedBackendScope {
 public:
  ScriptedBackendScope() {
    scripted = &backend_;
    mmpm::SetBackendForTesting(&scripted_backend::kTable);
  }
  ~ScriptedBackendScope() {
    mmpm::SetBackendForTesting(nullptr);
    scripted = nullptr;
  }
  ScriptedBackend& backend() { return backend_; }

 private:
  ScriptedBackend backend_;
};

}  // namespace zan_test
