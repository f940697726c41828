// The virtual display: a desktop held in memory, for tests and machines
// without a display. These calls inject input into it and read back what its
// windows show.
//
// FRAMIX_VIRTUAL_DESKTOP  the desktop, WIDTHxHEIGHTxBITS (bits 15, 16, 24 or
//                         32); default 1024x768x32.
// FRAMIX_VIRTUAL_MODES    the modes offered, a comma-separated list of
//                         WIDTHxHEIGHTxBITS; default 640x480, 800x600 and
//                         1024x768 (those that fit the desktop) at 16 and 32.
// FRAMIX_VIRTUAL_SCRIPT   a file of timed input (see script.h), played from
//                         the moment the first window is made.
//
// Input goes to the input window: the client of the newest frame that still
// exists. Positions given here are pixels of that client window counted from
// its top left, as in a capture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pm/os2pm.h"

// The client window that gets injected input, 0 when there is none.
HWND FramixVirtual_InputWindow();

// All answer false when there is no input window (or no virtual display).
bool FramixVirtual_Key(bool down, UCHAR scan, USHORT ch, USHORT vk);
bool FramixVirtual_MovePointer(LONG x, LONG y);
// PM's buttons: 1 left, 2 right, 3 middle; at the pointer's position.
bool FramixVirtual_Button(int button, bool down);
bool FramixVirtual_Close();
bool FramixVirtual_Focus(bool active);

// What a client window shows, as 0x00RRGGBB values, rows from the top; false
// for a window that has shown nothing yet.
bool FramixVirtual_Snapshot(HWND client, std::vector<std::uint32_t>* rgb, LONG* width, LONG* height);
// The input window's picture as a 24-bit BMP file.
bool FramixVirtual_Capture(const char* path);

// What the display knows of a frame: its title, shown or hidden, minimised, and
// whether it was asked for full screen.
struct FramixVirtualFrame {
  std::string title;
  bool visible = false;
  bool minimized = false;
  bool full_screen = false;
};
bool FramixVirtual_QueryFrame(HWND frame, FramixVirtualFrame* out);
// Whether the pointer is shown, and where it is on the desktop.
bool FramixVirtual_PointerVisible();
POINTL FramixVirtual_PointerPos();
