// What the display stack (Framix and its back ends) needs from the
// window-system stand-in beyond the Win* calls.
#pragma once

#include "platform/pm/os2pm.h"

namespace pm {

// The platform moved or resized a frame itself (a window manager, a user
// dragging the border): the new rectangle in desktop coordinates. Lays out the
// client and posts its WM_SIZE like WinSetWindowPos, without telling the back
// end again.
void FrameMovedByBackend(HWND frame, LONG x, LONG y, LONG cx, LONG cy);

// A frame in full-screen mode has no border: its client fills it.
void SetFrameFullScreen(HWND frame, bool on);

// The frame of a client window (its parent when that is a frame), else 0.
HWND FrameOf(HWND client);

}  // namespace pm
