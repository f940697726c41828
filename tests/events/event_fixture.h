// Shared by the event suites: a running event loop without an event thread,
// and helpers to make and collect events.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "events/keyboard.h"
#include "events/queue.h"
#include "video/video_device.h"
#include "zan/error.h"
#include "zan/events.h"
#include "zan/timer.h"

namespace zan_test {

inline ZAN_Event UserEvent(int code, Uint8 type = ZAN_USEREVENT) {
  ZAN_Event event;
  std::memset(&event, 0, sizeof event);
  event.user.type = type;
  event.user.code = code;
  return event;
}

inline ZAN_Event TypedEvent(Uint8 type) { return UserEvent(0, type); }

// Takes every queued event, oldest first, without pumping.
inline std::vector<ZAN_Event> TakeAll(Uint32 mask = ZAN_ALLEVENTS) {
  std::vector<ZAN_Event> taken;
  ZAN_Event event;
  while (ZAN_PeepEvents(&event, 1, ZAN_GETEVENT, mask) == 1) taken.push_back(event);
  return taken;
}

inline std::vector<int> Types(const std::vector<ZAN_Event>& events) {
  std::vector<int> types;
  for (const ZAN_Event& e : events) types.push_back(e.type);
  return types;
}

inline std::vector<int> Codes(const std::vector<ZAN_Event>& events) {
  std::vector<int> codes;
  for (const ZAN_Event& e : events) codes.push_back(e.user.code);
  return codes;
}

// The loop as the display start opens it, but without the event thread: the
// test's own calls do the pumping.
class EventLoopTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ZAN_StartEventLoop(0), 0) << ZAN_GetError(); }
  void TearDown() override {
    ZAN_StopEventLoop();
    ZAN_SetEventDriverHooks(nullptr);
    ZAN_SetKeyRepeatClock(nullptr);
    current_video_device = nullptr;
  }
};

}  // namespace zan_test

namespace zan_test {

// Polls `done` every millisecond for up to `limit_ms` (generous: the machine
// is shared); answers whether it came true.
template <typename Pred>
bool WaitUntil(Pred done, int limit_ms = 10000) {
  for (int waited = 0; waited < limit_ms; ++waited) {
    if (done()) return true;
    ZAN_Delay(1);
  }
  return done();
}

}  // namespace zan_test
