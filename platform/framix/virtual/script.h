// The virtual display's input script (FRAMIX_VIRTUAL_SCRIPT): one command a
// line, run in order; blank lines and lines starting with '#' are skipped.
//
//   wait MS                 pause MS milliseconds
//   move X Y                pointer to (X, Y) of the input window, from its
//                           top left
//   press BUTTON            BUTTON left, right or middle
//   release BUTTON
//   click BUTTON            press and release
//   keydown SCAN [CH [VK]]  key with PC scan code SCAN goes down; CH is the
//   keyup SCAN [CH [VK]]    character (one character, or a number), VK the
//   key SCAN [CH [VK]]      virtual key (a number); key = down and up
//   focus in|out            the window gains or loses the focus
//   close                   the user closes the window
//   capture FILE.bmp        writes the input window's picture
//
// Numbers are decimal or 0x-prefixed hexadecimal.
#pragma once

#include <string>
#include <vector>

#include "platform/pm/os2pm.h"

namespace framix::script {

struct Command {
  enum Kind { kWait, kMove, kButton, kKey, kFocus, kClose, kCapture } kind = kWait;
  LONG a = 0, b = 0;  // wait: ms; move: x, y; button: PM button number
  bool down = false;  // button and key: down; focus: in
  bool up = false;    // button and key: up (both for click and key)
  UCHAR scan = 0;
  USHORT ch = 0, vk = 0;
  std::string path;  // capture
  int line = 0;
};

// Parses a whole script; on failure *error names the line and the fault.
bool Parse(const std::string& text, std::vector<Command>* out, std::string* error);

}  // namespace framix::script
