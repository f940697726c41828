// Polling for a condition that another process or thread brings about.
#pragma once

#include <chrono>
#include <thread>

namespace zan_test {

// Waits up to `limit_ms` for `done`, checking every 100 ms; its last answer.
template <typename Pred>
bool WaitUntil(Pred done, int limit_ms = 30000) {
  for (int waited = 0; waited < limit_ms; waited += 100) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

}  // namespace zan_test
