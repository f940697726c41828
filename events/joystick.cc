// The joystick layer: the open joysticks, their state, the readings and the
// reports of the driver beneath.
#include "events/joystick.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "core/error.h"
#include "events/queue.h"
#include "zan/error.h"
#include "zan/events.h"

namespace {

// Keeps the open joysticks in a null-ended list and passes device work to a replaceable driver.
// Init asks the driver for a device count and makes the list; open hands out one counted record
// per device, and the last close unlinks and frees it. Readings come from arrays in the record,
// not from the device: update calls the driver for each open joystick, and the ZAN_Post functions
// store a reported value before they offer an event to the queue. Init has to run before open.
constexpr int kJoystickEventTypes[] = {ZAN_JOYAXISMOTION, ZAN_JOYBALLMOTION, ZAN_JOYHATMOTION,
                                       ZAN_JOYBUTTONDOWN, ZAN_JOYBUTTONUP};

std::atomic<const JoystickDriver*> joystick_driver{&kEmptyJoystickDriver};
const JoystickDriver& Driver() { return *joystick_driver.load(); }

// The devices the driver reported at the layer's start; 0 until it starts.
std::atomic<Uint8> joystick_count{0};
// Room for joystick_count + 1 entries, ended by a null entry; null until the
// layer starts, which counts as empty. Changed under the event-thread lock.
ZAN_Joystick** open_joysticks = nullptr;
// The joystick used for a null argument; only ever cleared.
ZAN_Joystick* default_joystick = nullptr;

// Before the layer starts the count is 0, so every index fails. With 3 devices, 2 passes and 3
// sets the error.
bool IndexInRange(int device_index) {
  if (device_index >= 0 && device_index < joystick_count.load()) return true;
  ZAN_SetError("There are %d joysticks available", static_cast<int>(joystick_count.load()));
  return false;
}

// Callers must go on with the returned pointer, and null comes back only with the error set. A
// non-null argument is not looked up in the open list, so it has to be a joystick that is still
// open.
ZAN_Joystick* Valid(ZAN_Joystick* joystick) {
  if (joystick == nullptr) joystick = default_joystick;
  if (joystick == nullptr) ZAN_SetError("Joystick hasn't been opened yet");
  return joystick;
}

// Whether element n exists among count; sets the message naming `kind`.
bool ElementInRange(int n, int count, const char* kind) {
  if (n >= 0 && n < count) return true;
  ZAN_SetError("Joystick only has %d %s", count, kind);
  return false;
}

// An index that is out of range or not open gives null without setting an error.
ZAN_Joystick* FindOpen(int device_index) {
  if (open_joysticks == nullptr) return nullptr;
  for (ZAN_Joystick** entry = open_joysticks; *entry != nullptr; ++entry) {
    if ((*entry)->index == device_index) return *entry;
  }
  return nullptr;
}

template <typename T>
bool AllocateState(T** array, int count) {
  // A count of 0 succeeds and leaves the pointer null; ElementInRange then turns away every
  // element number, so the null array is not read.
  if (count <= 0) return true;
  *array = static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
  return *array != nullptr;
}

// Also serves a half-filled record, since calloc zeroed the pointers and free accepts null. It
// does not touch the driver's hidden data, so JoyDriverClose has to come first.
void FreeJoystick(ZAN_Joystick* joystick) {
  std::free(joystick->axes);
  std::free(joystick->hats);
  std::free(joystick->balls);
  std::free(joystick->buttons);
  std::free(joystick);
}

// Unlinks the joystick from the open list, moving the later entries forward.
void Unlink(ZAN_Joystick* joystick) {
  if (open_joysticks == nullptr) return;
  ZAN_Joystick** entry = open_joysticks;
  while (*entry != nullptr && *entry != joystick) ++entry;
  // The null end moves along too: A, B, C, null without B becomes A, C, null, null. If the
  // joystick is not listed, the walk stopped at the null and nothing moves.
  for (; *entry != nullptr; ++entry) entry[0] = entry[1];
}

// Callers store the new value first, so a disabled type or a refusing filter holds back the event
// but not the state.
int PostJoystickEvent(ZAN_Event* event) {
  if (!ZAN_EventEnabled(event->type)) return 0;
  return ZAN_FilterAndPush(event);
}

}  // namespace

// Only the pointer is kept, so the driver must outlive its use. Driver() loads it at each call, so
// swap drivers while the layer is stopped, or one driver may be handed a joystick that another
// opened.
void ZAN_SetJoystickDriver(const JoystickDriver* driver) {
  joystick_driver.store(driver != nullptr ? driver : &kEmptyJoystickDriver);
}

int ZAN_JoystickInit() {
  const int status = Driver().JoyDriverInit();
  if (status >= 0) {
    // The count is kept in a Uint8: of 300 reported devices 255 are usable, though the caller
    // still receives 300.
    const int count = std::min(status, 255);
    open_joysticks =
        static_cast<ZAN_Joystick**>(std::calloc(static_cast<size_t>(count) + 1, sizeof(ZAN_Joystick*)));
    // Published only once the list exists, so a successful range check means there is room to
    // record the joystick.
    if (open_joysticks != nullptr) joystick_count.store(static_cast<Uint8>(count));
  }
  default_joystick = nullptr;
  return status;
}

void ZAN_JoystickQuit() {
  ZAN_LockEventThread();
  // Zeroed before the driver stops, so that later opens and name queries fail the range check and
  // do not reach it.
  joystick_count.store(0);
  ZAN_UnlockEventThread();
  Driver().JoyDriverQuit();
  std::free(open_joysticks);
  open_joysticks = nullptr;
}

int ZAN_NumJoysticks() { return joystick_count.load(); }

const char* ZAN_JoystickName(int device_index) {
  if (!IndexInRange(device_index)) return nullptr;
  return Driver().JoyDriverName(device_index);
}

ZAN_Joystick* ZAN_JoystickOpen(int device_index) {
  if (!IndexInRange(device_index)) return nullptr;
  // Opening a device again shares its record, so each open needs a close of its own. One record
  // per device also keeps the list within its allotted room.
  if (ZAN_Joystick* open = FindOpen(device_index); open != nullptr) {
    ++open->ref_count;
    return open;
  }

  auto* joystick = static_cast<ZAN_Joystick*>(std::calloc(1, sizeof(ZAN_Joystick)));
  if (joystick == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  joystick->index = static_cast<Uint8>(device_index);
  if (Driver().JoyDriverOpen(joystick) < 0) {
    std::free(joystick);
    return nullptr;
  }
  // The arrays can be sized only now, because the driver's open fills in the counts.
  if (!AllocateState(&joystick->axes, joystick->num_axes) ||
      !AllocateState(&joystick->hats, joystick->num_hats) ||
      !AllocateState(&joystick->balls, joystick->num_balls) ||
      !AllocateState(&joystick->buttons, joystick->num_buttons)) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    // The device is already open here, so the driver must let go of it while the record still
    // exists.
    Driver().JoyDriverClose(joystick);
    FreeJoystick(joystick);
    return nullptr;
  }

  ++joystick->ref_count;
  ZAN_LockEventThread();
  // The first null entry is the free place. The list is zeroed at the start and Unlink keeps it
  // packed, so a null still follows the new entry.
  ZAN_Joystick** entry = open_joysticks;
  while (*entry != nullptr) ++entry;
  *entry = joystick;
  ZAN_UnlockEventThread();
  return joystick;
}

int ZAN_JoystickOpened(int device_index) { return FindOpen(device_index) != nullptr ? 1 : 0; }

int ZAN_JoystickIndex(ZAN_Joystick* joystick) {
  joystick = Valid(joystick);
  return joystick != nullptr ? joystick->index : -1;
}

int ZAN_JoystickNumAxes(ZAN_Joystick* joystick) {
  joystick = Valid(joystick);
  return joystick != nullptr ? joystick->num_axes : -1;
}

int ZAN_JoystickNumHats(ZAN_Joystick* joystick) {
  joystick = Valid(joystick);
  return joystick != nullptr ? joystick->num_hats : -1;
}

int ZAN_JoystickNumBalls(ZAN_Joystick* joystick) {
  joystick = Valid(joystick);
  return joystick != nullptr ? joystick->num_balls : -1;
}

int ZAN_JoystickNumButtons(ZAN_Joystick* joystick) {
  joystick = Valid(joystick);
  return joystick != nullptr ? joystick->num_buttons : -1;
}

Sint16 ZAN_JoystickGetAxis(ZAN_Joystick* joystick, int axis) {
  joystick = Valid(joystick);
  if (joystick == nullptr || !ElementInRange(axis, joystick->num_axes, "axes")) return 0;
  return joystick->axes[axis];
}

Uint8 ZAN_JoystickGetHat(ZAN_Joystick* joystick, int hat) {
  joystick = Valid(joystick);
  if (joystick == nullptr || !ElementInRange(hat, joystick->num_hats, "hats")) return 0;
  return joystick->hats[hat];
}

// Reading the motion clears it: reports of 3 and 4 give a dx of 7, and the next call gives 0. Both
// directions are cleared, even one whose pointer is null.
int ZAN_JoystickGetBall(ZAN_Joystick* joystick, int ball, int* dx, int* dy) {
  joystick = Valid(joystick);
  if (joystick == nullptr || !ElementInRange(ball, joystick->num_balls, "balls")) return -1;
  JoystickBall& motion = joystick->balls[ball];
  if (dx != nullptr) *dx = motion.dx;
  if (dy != nullptr) *dy = motion.dy;
  motion.dx = 0;
  motion.dy = 0;
  return 0;
}

Uint8 ZAN_JoystickGetButton(ZAN_Joystick* joystick, int button) {
  joystick = Valid(joystick);
  if (joystick == nullptr || !ElementInRange(button, joystick->num_buttons, "buttons")) return 0;
  return joystick->buttons[button];
}

void ZAN_JoystickClose(ZAN_Joystick* joystick) {
  joystick = Valid(joystick);
  if (joystick == nullptr) return;
  // After two opens the first close only lowers the count to 1, and the other holder keeps a
  // working joystick.
  if (--joystick->ref_count > 0) return;

  ZAN_LockEventThread();
  if (joystick == default_joystick) default_joystick = nullptr;
  // The driver gets the record while it is whole; the memory goes only after the list has stopped
  // pointing at it.
  Driver().JoyDriverClose(joystick);
  Unlink(joystick);
  ZAN_UnlockEventThread();
  FreeJoystick(joystick);
}

void ZAN_JoystickUpdate() {
  if (open_joysticks == nullptr) return;
  for (ZAN_Joystick** entry = open_joysticks; *entry != nullptr; ++entry) Driver().JoyDriverUpdate(*entry);
}

int ZAN_JoystickEventState(int state) {
  if (state == ZAN_QUERY) {
    int answer = ZAN_IGNORE;
    for (const int type : kJoystickEventTypes) {
      answer = ZAN_EventState(static_cast<Uint8>(type), ZAN_QUERY);
      // One enabled type is enough to answer ZAN_ENABLE.
      if (answer == ZAN_ENABLE) break;
    }
    return answer;
  }
  // ZAN_EventState drains the whole queue whenever it sets a state, so waiting events of other
  // kinds are lost too.
  for (const int type : kJoystickEventTypes) ZAN_EventState(static_cast<Uint8>(type), state);
  return state;
}

int ZAN_PostJoystickAxis(ZAN_Joystick* joystick, Uint8 axis, Sint16 value) {
  if (joystick == nullptr || axis >= joystick->num_axes) return 0;
  joystick->axes[axis] = value;
  ZAN_Event event = ZAN_BlankEvent(ZAN_JOYAXISMOTION);
  event.jaxis.which = joystick->index;
  event.jaxis.axis = axis;
  event.jaxis.value = value;
  return PostJoystickEvent(&event);
}

int ZAN_PostJoystickBall(ZAN_Joystick* joystick, Uint8 ball, Sint16 xrel, Sint16 yrel) {
  if (joystick == nullptr || ball >= joystick->num_balls) return 0;
  joystick->balls[ball].dx += xrel;
  joystick->balls[ball].dy += yrel;
  ZAN_Event event = ZAN_BlankEvent(ZAN_JOYBALLMOTION);
  event.jball.which = joystick->index;
  event.jball.ball = ball;
  event.jball.xrel = xrel;
  event.jball.yrel = yrel;
  return PostJoystickEvent(&event);
}

int ZAN_PostJoystickHat(ZAN_Joystick* joystick, Uint8 hat, Uint8 value) {
  if (joystick == nullptr || hat >= joystick->num_hats) return 0;
  joystick->hats[hat] = value;
  ZAN_Event event = ZAN_BlankEvent(ZAN_JOYHATMOTION);
  event.jhat.which = joystick->index;
  event.jhat.hat = hat;
  event.jhat.value = value;
  return PostJoystickEvent(&event);
}

int ZAN_PostJoystickButton(ZAN_Joystick* joystick, Uint8 button, Uint8 state) {
  if (joystick == nullptr || button >= joystick->num_buttons) return 0;
  // Checked before the store, so the button array holds only the two known states.
  if (state != ZAN_PRESSED && state != ZAN_RELEASED) return 0;
  joystick->buttons[button] = state;
  ZAN_Event event = ZAN_BlankEvent(state == ZAN_PRESSED ? ZAN_JOYBUTTONDOWN : ZAN_JOYBUTTONUP);
  event.jbutton.which = joystick->index;
  event.jbutton.button = button;
  event.jbutton.state = state;
  return PostJoystickEvent(&event);
}
