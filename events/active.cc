// Application state: mouse focus, input focus and whether the window is shown.
#include <atomic>

#include "events/keyboard.h"
#include "events/mouse.h"
#include "events/queue.h"
#include "zan/active.h"
#include "zan/events.h"

namespace {

constexpr Uint8 kStartState = ZAN_APPMOUSEFOCUS | ZAN_APPINPUTFOCUS | ZAN_APPACTIVE;

std::atomic<Uint8> app_state{kStartState};

}  // namespace

int ZAN_AppActiveInit() {
  app_state.store(kStartState);
  return 0;
}

int ZAN_PostAppActive(Uint8 gain, Uint8 state) {
  const Uint8 old_state = app_state.load();
  const Uint8 new_state =
      gain ? static_cast<Uint8>(old_state | state) : static_cast<Uint8>(old_state & ~state);
  if (new_state == old_state) return 0;
  app_state.store(new_state);

  int posted = 0;
  if (ZAN_EventEnabled(ZAN_ACTIVEEVENT)) {
    ZAN_Event event = ZAN_BlankEvent(ZAN_ACTIVEEVENT);
    event.active.gain = gain;
    event.active.state = state;
    posted = ZAN_FilterAndPush(&event);
  }
  // No key may stay down in a window that no longer gets the releases.
  if (!gain && (state & ZAN_APPINPUTFOCUS)) ZAN_ResetKeyboard();
  return posted;
}

Uint8 ZAN_GetAppState() { return app_state.load(); }
