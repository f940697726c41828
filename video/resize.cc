// The resize report drivers make when the window's size changes, and which the
// mode set uses to record the size it set.
#include "video/resize.h"

#include <atomic>

#include "events/queue.h"
#include "video/video_device.h"
#include "zan/events.h"

namespace {

// The last size recorded, from the window thread or the client's thread.
std::atomic<int> last_width{0};
std::atomic<int> last_height{0};

}  // namespace

int ZAN_PostResize(int width, int height) {
  if (width == 0 || height == 0) return 0;
  if (width == last_width.load() && height == last_height.load()) return 0;
  last_width.store(width);
  last_height.store(height);

  VideoDevice* device = CurrentVideoDevice();
  const ZAN_Surface* screen = device != nullptr ? device->screen.load() : nullptr;
  if (screen == nullptr || (screen->width == width && screen->height == height)) return 0;

  // Only the newest size counts: drop any resize still waiting.
  ZAN_Event stale[32];
  ZAN_PeepEvents(stale, 32, ZAN_GETEVENT, ZAN_EVENTMASK(ZAN_VIDEORESIZE));
  if (!ZAN_EventEnabled(ZAN_VIDEORESIZE)) return 0;
  ZAN_Event event = ZAN_BlankEvent(ZAN_VIDEORESIZE);
  event.resize.w = width;
  event.resize.h = height;
  return ZAN_FilterAndPush(&event);
}

void ZAN_ForgetResizeForTest() {
  last_width.store(0);
  last_height.store(0);
}
