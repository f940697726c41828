// Input reported by the display back ends, as PM messages.
#include "platform/framix/input.h"

#include <array>
#include <mutex>
#include <unordered_map>

namespace framix::input {

namespace {

// What is known about one window's keyboard: the keys held down and their
// virtual keys, from which the modifier flags follow.
struct Keyboard {
  // Indexed by scan code. A UCHAR scan code cannot run past the 256 entries.
  std::array<bool, 256> down{};
  std::array<USHORT, 256> vk{};
};

struct Keyboards {
  std::mutex mutex;
  std::unordered_map<HWND, Keyboard> windows;
};

// Never deleted, so input arriving during exit still finds a live mutex.
Keyboards& State() {
  static Keyboards& keyboards = *new Keyboards;
  return keyboards;
}

// Derived from all held keys and not toggled per event: with both Shift keys down, releasing one
// leaves KC_SHIFT set because of the other.
USHORT Modifiers(const Keyboard& k) {
  USHORT flags = 0;
  for (int sc = 0; sc < 256; ++sc) {
    if (!k.down[sc]) continue;
    if (k.vk[sc] == VK_SHIFT) flags |= KC_SHIFT;
    if (k.vk[sc] == VK_CTRL) flags |= KC_CTRL;
    if (k.vk[sc] == VK_ALT || k.vk[sc] == VK_ALTGRAF) flags |= KC_ALT;
  }
  return flags;
}

USHORT ModifiersOf(HWND client) {
  Keyboards& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.windows.find(client);
  // Uses find, so pointer events do not create a record for a window that has had no key event.
  return it == s.windows.end() ? 0 : Modifiers(it->second);
}

// Keeps the low 16 bits of each coordinate, so -1 travels as 0xFFFF and reads back as -1 when
// taken as a signed short.
MPARAM Position(LONG x, LONG y) { return MPFROM2SHORT(static_cast<USHORT>(x), static_cast<USHORT>(y)); }

}  // namespace

void Key(HWND client, bool down, UCHAR scan, USHORT ch, USHORT vk) {
  USHORT flags = KC_SCANCODE;
  {
    Keyboards& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    Keyboard& k = s.windows[client];
    // Must be read before the new state is stored. An auto-repeat and a normal release both carry
    // KC_PREVDOWN; a first press does not.
    if (k.down[scan]) flags |= KC_PREVDOWN;
    k.down[scan] = down;
    k.vk[scan] = vk;
    // Computed after the update, so pressing Shift already reports KC_SHIFT and releasing the only
    // Shift key no longer does.
    flags |= Modifiers(k);
  }
  if (!down) flags |= KC_KEYUP;
  if (ch != 0) flags |= KC_CHAR;
  if (vk != 0) flags |= KC_VIRTUALKEY;
  WinPostMsg(client, WM_CHAR, MPFROMSH2CH(flags, 1, scan), MPFROM2SHORT(ch, vk));
}

void PointerMoved(HWND client, LONG x, LONG y) {
  WinPostMsg(client, WM_MOUSEMOVE, Position(x, y), MPFROM2SHORT(HT_NORMAL, ModifiersOf(client)));
}

void Button(HWND client, int button, bool down, LONG x, LONG y) {
  static constexpr ULONG kMessages[3][2] = {
      {WM_BUTTON1UP, WM_BUTTON1DOWN}, {WM_BUTTON2UP, WM_BUTTON2DOWN}, {WM_BUTTON3UP, WM_BUTTON3DOWN}};
  // Other button numbers are dropped, which also keeps the table index in range: button 2 going
  // down picks kMessages[1][1], WM_BUTTON2DOWN.
  if (button < 1 || button > 3) return;
  WinPostMsg(client, kMessages[button - 1][down ? 1 : 0], Position(x, y),
             MPFROM2SHORT(HT_NORMAL, ModifiersOf(client)));
}

void CloseRequested(HWND client) { WinPostMsg(client, WM_CLOSE, nullptr, nullptr); }

void FocusChanged(HWND client, bool active) {
  if (!active) {
    // Keys let go while another window has the focus never report their release.
    Keyboards& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.windows.erase(client);
  }
  WinPostMsg(client, WM_ACTIVATE, MPFROMSHORT(active ? TRUE : FALSE), MPFROMLONG(client));
}

void Exposed(HWND client) { WinInvalidateRect(client, nullptr, FALSE); }

void Forget(HWND client) {
  Keyboards& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.windows.erase(client);
}

}  // namespace framix::input
