// The close request a window manager sends when the user closes a window, for
// suites that run against an X server of their own without a window manager.
#pragma once

#ifdef ZAN_HAVE_X11
#include <X11/Xlib.h>
#endif

#include <string>

namespace zan_test {

// False when the display cannot be opened (or this build has no X11).
inline bool SendCloseRequest(const std::string& display_name, unsigned long window) {
#ifdef ZAN_HAVE_X11
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &ev);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
#else
  (void)display_name;
  (void)window;
  return false;
#endif
}

}  // namespace zan_test
