// The one way display back ends report input and window events: each call
// turns into the window-system message the client window would get from PM,
// posted to its queue. Coordinates are client-window coordinates with PM's
// origin at the bottom left. Call these without holding the back end's lock.
#pragma once

#include "platform/pm/os2pm.h"

namespace framix::input {

// A key went down (again, for an auto-repeat) or up. scan is the PC scan code,
// ch the character (0 for none), vk the virtual key (0 for none). The key
// flags (KC_SHIFT, KC_CTRL, KC_ALT, KC_PREVDOWN ...) follow from the keys held.
void Key(HWND client, bool down, UCHAR scan, USHORT ch, USHORT vk);
void PointerMoved(HWND client, LONG x, LONG y);
// PM's buttons: 1 left, 2 right, 3 middle.
void Button(HWND client, int button, bool down, LONG x, LONG y);
void CloseRequested(HWND client);
void FocusChanged(HWND client, bool active);
void Exposed(HWND client);
// The window is gone: drops what was kept about its keys.
void Forget(HWND client);

}  // namespace framix::input
