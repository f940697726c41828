// The mouse: position inside the screen, accumulated motion and buttons.
#include "events/mouse.h"

#include <atomic>

#include "events/queue.h"
#include "video/video_device.h"
#include "zan/events.h"
#include "zan/mouse.h"

namespace {

constexpr int kButtons = 8;

// Shared by the window thread and the client's thread without a lock.
std::atomic<Sint16> mouse_x{0};
std::atomic<Sint16> mouse_y{0};
std::atomic<Sint16> motion_x{0};
std::atomic<Sint16> motion_y{0};
std::atomic<Uint8> button_state{0};

// The display's screen surface: it carries the centring offset and the
// requested size, also while the client draws into a shadow. A 0 x 0 screen
// before the first mode set counts as none.
const ZAN_Surface* ScreenSurface() {
  const VideoDevice* device = CurrentVideoDevice();
  const ZAN_Surface* screen = device != nullptr ? device->screen.load() : nullptr;
  return screen != nullptr && device->public_surface.load() != nullptr ? screen : nullptr;
}

// A smaller mode centred in the screen starts `offset` bytes into the
// screen's pixels; the driver reports positions on the whole screen.
void ClipToScreenArea(const ZAN_Surface& screen, int* x, int* y) {
  if (screen.offset == 0 || screen.pitch == 0 || screen.format == nullptr) return;
  const int bytes_per_pixel = screen.format->bytes_per_pixel;
  *y -= screen.offset / screen.pitch;
  if (bytes_per_pixel != 0) *x -= (screen.offset % screen.pitch) / bytes_per_pixel;
}

int Clamp(int value, int size) {
  if (value >= size) value = size - 1;
  return value < 0 ? 0 : value;
}

// Stores the position and lets the cursor follow.
void MoveTo(int x, int y) {
  mouse_x.store(static_cast<Sint16>(x));
  mouse_y.store(static_cast<Sint16>(y));
  const EventDriverHooks* hooks = ZAN_EventDriverHooks();
  if (hooks != nullptr && hooks->move_cursor != nullptr) hooks->move_cursor(x, y);
}

}  // namespace

int ZAN_MouseInit() {
  mouse_x.store(0);
  mouse_y.store(0);
  motion_x.store(0);
  motion_y.store(0);
  button_state.store(0);
  return 0;
}

int ZAN_PostMouseMotion(Uint8 buttonstate, int relative, Sint16 x, Sint16 y) {
  const ZAN_Surface* screen = ScreenSurface();
  if (screen == nullptr) return 0;
  if (buttonstate == 0) buttonstate = button_state.load();

  const int old_x = mouse_x.load();
  const int old_y = mouse_y.load();
  int new_x = x;
  int new_y = y;
  int rel_x = x;
  int rel_y = y;
  if (relative) {
    new_x = old_x + x;
    new_y = old_y + y;
  } else {
    ClipToScreenArea(*screen, &new_x, &new_y);
  }
  new_x = Clamp(new_x, screen->width);
  new_y = Clamp(new_y, screen->height);
  // Measured from the clamped position, so that a pointer far outside the
  // window does not report a large jump.
  if (!relative) {
    rel_x = new_x - old_x;
    rel_y = new_y - old_y;
  }

  button_state.store(buttonstate);
  motion_x.fetch_add(static_cast<Sint16>(rel_x));
  motion_y.fetch_add(static_cast<Sint16>(rel_y));
  MoveTo(new_x, new_y);

  if (!ZAN_EventEnabled(ZAN_MOUSEMOTION)) return 0;
  ZAN_Event event = ZAN_BlankEvent(ZAN_MOUSEMOTION);
  event.motion.state = buttonstate;
  event.motion.x = static_cast<Uint16>(new_x);
  event.motion.y = static_cast<Uint16>(new_y);
  event.motion.xrel = static_cast<Sint16>(rel_x);
  event.motion.yrel = static_cast<Sint16>(rel_y);
  return ZAN_FilterAndPush(&event);
}

int ZAN_PostMouseButton(Uint8 state, Uint8 button, Sint16 x, Sint16 y) {
  if (button < 1 || button > kButtons) return 0;
  if (state != ZAN_PRESSED && state != ZAN_RELEASED) return 0;

  int new_x = x;
  int new_y = y;
  bool move = false;
  if (x != 0 || y != 0) {
    // Without a screen there is nothing to clip against: the report stands.
    if (const ZAN_Surface* screen = ScreenSurface(); screen != nullptr) {
      ClipToScreenArea(*screen, &new_x, &new_y);
      new_x = Clamp(new_x, screen->width);
      new_y = Clamp(new_y, screen->height);
    }
    move = true;
  }
  // A coordinate of 0 keeps the current one, also a click at column or row 0.
  if (new_x == 0) new_x = mouse_x.load();
  if (new_y == 0) new_y = mouse_y.load();

  const Uint8 bit = static_cast<Uint8>(ZAN_BUTTON(button));
  Uint8 type;
  if (state == ZAN_PRESSED) {
    type = ZAN_MOUSEBUTTONDOWN;
    button_state.fetch_or(bit);
  } else {
    type = ZAN_MOUSEBUTTONUP;
    button_state.fetch_and(static_cast<Uint8>(~bit));
  }
  if (move) MoveTo(new_x, new_y);

  if (!ZAN_EventEnabled(type)) return 0;
  ZAN_Event event = ZAN_BlankEvent(type);
  event.button.button = button;
  event.button.state = state;
  event.button.x = static_cast<Uint16>(new_x);
  event.button.y = static_cast<Uint16>(new_y);
  return ZAN_FilterAndPush(&event);
}

void ZAN_ResetMouse() {
  const Uint8 held = button_state.load();
  for (int button = 1; button <= kButtons; ++button) {
    if (held & ZAN_BUTTON(button)) ZAN_PostMouseButton(ZAN_RELEASED, static_cast<Uint8>(button), 0, 0);
  }
}

Uint8 ZAN_GetMouseState(int* x, int* y) {
  if (x != nullptr) *x = mouse_x.load();
  if (y != nullptr) *y = mouse_y.load();
  return button_state.load();
}

Uint8 ZAN_GetRelativeMouseState(int* x, int* y) {
  const int dx = motion_x.exchange(0);
  const int dy = motion_y.exchange(0);
  if (x != nullptr) *x = dx;
  if (y != nullptr) *y = dy;
  return button_state.load();
}
