// The keyboard: key state, modifiers and the two lock keys, key repeat, the
// translation switch and the key names.
#include "events/keyboard.h"

#include <atomic>
#include <mutex>

#include "events/queue.h"
#include "zan/error.h"
#include "zan/events.h"
#include "zan/timer.h"

namespace {

// Shared by the display driver's window thread, the client's thread and the
// event thread without a lock: every access goes through std::atomic_ref, and
// clients read the array through the pointer ZAN_GetKeyState gives them.
Uint8 key_state[ZANK_COUNT];
std::atomic<Uint32> mod_state{0};
std::atomic<int> translate_unicode{0};

std::atomic_ref<Uint8> KeyState(int sym) { return std::atomic_ref<Uint8>(key_state[sym]); }

// Key repeat: armed by the window thread, fired by the event thread. The
// record is more than one word, so it has a lock of its own; the filter and
// the push run outside it.
struct KeyRepeat {
  int delay = 0;  // 0: off
  int interval = 0;
  bool first_phase = false;
  Uint32 timestamp = 0;  // 0: no key repeating
  ZAN_Event event{};
};
KeyRepeat key_repeat;
std::mutex repeat_lock;

std::atomic<Uint32 (*)()> repeat_clock{nullptr};

Uint32 RepeatNow() {
  Uint32 (*ticks)() = repeat_clock.load();
  return ticks != nullptr ? ticks() : ZAN_GetTicks();
}

// The modifier bit that a key holds down while pressed; 0 for other keys.
Uint32 HeldModifier(int sym) {
  switch (sym) {
    case ZANK_LEFT_SHIFT:
      return ZAN_MOD_LEFT_SHIFT;
    case ZANK_RIGHT_SHIFT:
      return ZAN_MOD_RIGHT_SHIFT;
    case ZANK_LEFT_CTRL:
      return ZAN_MOD_LEFT_CTRL;
    case ZANK_RIGHT_CTRL:
      return ZAN_MOD_RIGHT_CTRL;
    case ZANK_LEFT_ALT:
      return ZAN_MOD_LEFT_ALT;
    case ZANK_RIGHT_ALT:
      return ZAN_MOD_RIGHT_ALT;
    case ZANK_LEFT_META:
      return ZAN_MOD_LEFT_META;
    case ZANK_RIGHT_META:
      return ZAN_MOD_RIGHT_META;
    case ZANK_ALT_GR:
      return ZAN_MOD_ALT_GR;
    default:
      return 0;
  }
}

// The modifier bit a lock key toggles; 0 for other keys.
Uint32 LockModifier(int sym) {
  switch (sym) {
    case ZANK_NUMLOCK:
      return ZAN_MOD_NUMLOCK;
    case ZANK_CAPS_LOCK:
      return ZAN_MOD_CAPS_LOCK;
    default:
      return 0;
  }
}

void StopRepeating() {
  std::lock_guard<std::mutex> hold(repeat_lock);
  key_repeat.timestamp = 0;
}

}  // namespace

int ZAN_KeyboardInit() {
  translate_unicode.store(0);
  mod_state.store(ZAN_MOD_NONE);
  for (int sym = 0; sym < ZANK_COUNT; ++sym) KeyState(sym).store(ZAN_RELEASED);
  const EventDriverHooks* hooks = ZAN_EventDriverHooks();
  if (hooks != nullptr && hooks->init_keymap != nullptr) hooks->init_keymap();
  ZAN_EnableKeyRepeat(0, 0);
  return 0;
}

int ZAN_PostKeyboard(Uint8 state, ZAN_keysym* keysym) {
  if (keysym == nullptr || keysym->sym < 0 || keysym->sym >= ZANK_COUNT) return 0;
  if (state != ZAN_PRESSED && state != ZAN_RELEASED) return 0;
  const int sym = keysym->sym;
  Uint32 mods = mod_state.load();
  bool repeatable = false;

  if (state == ZAN_PRESSED) {
    keysym->mod = static_cast<ZANMod>(mods);
    if (const Uint32 lock = LockModifier(sym); lock != 0) {
      // Each press toggles the lock; the press that switches it off is
      // reported as the key's release.
      mods ^= lock;
      if (!(mods & lock)) state = ZAN_RELEASED;
      keysym->mod = static_cast<ZANMod>(mods);
    } else if (const Uint32 held = HeldModifier(sym); held != 0) {
      mods |= held;
    } else {
      repeatable = true;
    }
  } else {
    if (LockModifier(sym) != 0) return 0;
    mods &= ~HeldModifier(sym);
    keysym->mod = static_cast<ZANMod>(mods);
  }

  const Uint8 type = state == ZAN_PRESSED ? ZAN_KEYDOWN : ZAN_KEYUP;
  if (state == ZAN_RELEASED) StopRepeating();

  if (KeyState(sym).load() == state) return 0;
  mod_state.store(mods);
  KeyState(sym).store(state);

  if (!ZAN_EventEnabled(type)) return 0;
  ZAN_Event event = ZAN_BlankEvent(type);
  event.key.state = state;
  event.key.keysym = *keysym;
  if (repeatable) {
    std::lock_guard<std::mutex> hold(repeat_lock);
    if (key_repeat.delay != 0) {
      key_repeat.event = event;
      key_repeat.first_phase = true;
      key_repeat.timestamp = RepeatNow();
    }
  }
  return ZAN_FilterAndPush(&event);
}

void ZAN_CheckKeyRepeat() {
  ZAN_Event due;
  {
    std::lock_guard<std::mutex> hold(repeat_lock);
    if (key_repeat.timestamp == 0) return;
    const Uint32 now = RepeatNow();
    const Uint32 elapsed = now - key_repeat.timestamp;
    if (key_repeat.first_phase) {
      if (elapsed > static_cast<Uint32>(key_repeat.delay)) {
        key_repeat.timestamp = now;
        key_repeat.first_phase = false;
      }
      return;
    }
    if (elapsed <= static_cast<Uint32>(key_repeat.interval)) return;
    key_repeat.timestamp = now;
    due = key_repeat.event;
  }
  ZAN_FilterAndPush(&due);
}

void ZAN_ResetKeyboard() {
  for (int sym = 0; sym < ZANK_COUNT; ++sym) {
    if (KeyState(sym).load() != ZAN_PRESSED) continue;
    ZAN_keysym keysym = {};
    keysym.sym = static_cast<ZANKey>(sym);
    ZAN_PostKeyboard(ZAN_RELEASED, &keysym);
  }
  StopRepeating();
}

void ZAN_SetKeyRepeatClock(Uint32 (*ticks)()) { repeat_clock.store(ticks); }

int ZAN_EnableUNICODE(int enable) {
  if (enable < 0) return translate_unicode.load();
  return translate_unicode.exchange(enable);
}

int ZAN_EnableKeyRepeat(int delay, int interval) {
  if (delay < 0 || interval < 0) {
    ZAN_SetError("keyboard repeat value less than zero");
    return -1;
  }
  std::lock_guard<std::mutex> hold(repeat_lock);
  key_repeat.first_phase = false;
  key_repeat.delay = delay;
  key_repeat.interval = interval;
  key_repeat.timestamp = 0;
  return 0;
}

Uint8* ZAN_GetKeyState(int* numkeys) {
  if (numkeys != nullptr) *numkeys = ZANK_COUNT;
  return key_state;
}

ZANMod ZAN_GetModState() { return static_cast<ZANMod>(mod_state.load()); }

void ZAN_SetModState(ZANMod modstate) { mod_state.store(static_cast<Uint32>(modstate)); }
