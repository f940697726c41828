// Framix: the window and full-screen helper the display driver shows its
// pixels through. It owns the window's frame, lists the display modes, and
// copies rectangles of the driver's memory buffer into the window, converting
// the buffer's pixel layout to the window's and scaling it to the window's
// client size. Only the display driver includes this header; it is never
// installed.
//
// The display itself is one of two back ends, chosen by Framix_Initialize:
// FRAMIX_BACKEND=x11 (an X11 window), FRAMIX_BACKEND=virtual (a desktop held
// in memory, for tests and machines without a display); unset, x11 when the
// X display opens and virtual otherwise.
#pragma once

#include <cstddef>

#include "platform/pm/os2pm.h"

// One channel of a pixel layout: the channel's mask before shifting, its bit
// position, and the bits dropped from an 8-bit value.
struct FramixChannel {
  UCHAR mask;
  UCHAR position;
  UCHAR loss;
};

// A display mode, and the description of a source buffer. The `next` field is
// a native pointer (this is a 64-bit build), so the record is 40 bytes here.
struct FramixMode {
  ULONG width;
  ULONG height;
  ULONG scanline;  // bytes per row of a buffer in this mode
  ULONG bpp;       // bits per pixel: 15, 16, 24 or 32
  FramixChannel red;
  FramixChannel green;
  FramixChannel blue;
  FramixChannel alpha;
  FramixMode* next;
};
static_assert(offsetof(FramixMode, bpp) == 12 && offsetof(FramixMode, red) == 16 &&
              offsetof(FramixMode, green) == 19 && offsetof(FramixMode, blue) == 22 &&
              offsetof(FramixMode, alpha) == 25);

// Posted to a client window: mp1 FRAMIXN_REDRAW asks it to copy its whole
// source again (after a full-screen switch or a source change).
inline constexpr ULONG WM_FRAMIXNOTIFICATION = WM_USER;
inline constexpr ULONG FRAMIXN_REDRAW = 0;

// Nonzero when a display back end is ready. Calls nest: the back end closes at
// the last Framix_Uninitialize. Failures are explained on standard error.
ULONG Framix_Initialize();
void Framix_Uninitialize();

// A new list of every mode the display offers (linked by `next`), to be freed
// with Framix_FreeModeList; null before Framix_Initialize.
FramixMode* Framix_QueryModes();
void Framix_FreeModeList(FramixMode* first);
// The desktop's size and pixel layout, or null before Framix_Initialize. Owned
// by Framix; valid until the last Framix_Uninitialize.
FramixMode* Framix_QueryDesktopMode();

// Makes a frame window on the desktop (hwndParent must be HWND_DESKTOP) whose
// client window calls pfnwp for its messages, on the calling thread (which
// needs a message queue). The frame starts hidden, with a client area the size
// of the source, until the caller places it. The source description is copied.
// *pflCreateFlags are the frame flags (FCF_*); title may be null.
BOOL Framix_CreateWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszTitle, HMODULE hmod,
                         ULONG idResources, const FramixMode* pSource, PFNWP pfnwp, HWND* phwndClient,
                         HWND* phwndFrame);

// The user parameter lives in the client's first window word.
BOOL Framix_AddUserParm(HWND hwndClient, void* pUserParm);
void* Framix_GetUserParm(HWND hwndClient);

// Full screen: the frame covers the desktop without border; off again, it goes
// back where it was. The client gets WM_SIZE and a WM_FRAMIXNOTIFICATION.
BOOL Framix_SetFullScreen(HWND hwndClient, BOOL fFullScreen);
BOOL Framix_QueryFullScreen(HWND hwndClient);

// Takes up a new source description (copied); the client gets a
// WM_FRAMIXNOTIFICATION.
BOOL Framix_ChangeSource(HWND hwndClient, const FramixMode* pSource);

// Copies the rectangle (top, left, width, height; source pixels, origin at the
// top left of the buffer, clipped to the source) of pBuffer, laid out as the
// current source description says, into the client window, scaled to the
// client's size. FALSE for an unknown window or a source layout that cannot be
// converted (8 bits per pixel, or a row length too short for the width).
BOOL Framix_CopyRect(HWND hwndClient, const void* pBuffer, LONG top, LONG left, LONG width, LONG height);
