// The table of operations behind Framix and the window system's screen-facing
// calls, one per display back end (virtual/, x11/). Framix_Initialize picks
// one; the window-system stand-in and Framix call it through Current().
//
// Rules for a back end: it keeps its state in its own records under its own
// lock; it reports input and window changes only through platform/framix/
// input.h and pm_internal.h, never while holding that lock; and every
// operation may be called from any thread.
#pragma once

#include <cstdint>

#include "platform/framix/framix.h"
#include "platform/pm/os2pm.h"

namespace framix {

// The picture of one frame's client area in the back end's pixel layout, rows
// from the top.
struct Canvas {
  std::uint8_t* pixels = nullptr;
  LONG width = 0;
  LONG height = 0;
  LONG pitch = 0;
  FramixMode format{};  // only the layout fields and bpp are meaningful
};

// A part of a canvas: columns left .. right - 1, rows top .. bottom - 1.
struct Area {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};

struct Backend {
  const char* name;
  // Connects. `asked` is true when the back end was named in FRAMIX_BACKEND:
  // only then is a failure explained on standard error.
  bool (*open)(bool asked);
  void (*close)();
  // The desktop's size and pixel layout (scanline for a full-width row).
  void (*desktop_mode)(FramixMode* mode);
  // A new list of the modes offered, freed with FreeModeList.
  FramixMode* (*query_modes)();
  // True when a frame's rectangle includes PM's own border and title bar;
  // false when the platform's window manager decorates outside it.
  bool decorated;

  bool (*create_frame)(HWND frame, PCSZ title);
  void (*destroy_frame)(HWND frame);
  void (*set_title)(HWND frame, PCSZ title);
  // The frame's rectangle on the desktop (PM coordinates) in swp.x, y, cx, cy
  // and what changed in swp.fl (SWP_MOVE, SWP_SIZE, SWP_SHOW, SWP_HIDE,
  // SWP_MINIMIZE, SWP_RESTORE, SWP_ACTIVATE).
  void (*place_frame)(HWND frame, const SWP& swp);
  // Asks the platform to show the frame full screen (or not); the geometry
  // itself has been set through place_frame already.
  void (*set_full_screen)(HWND frame, bool on);

  // Locks the frame's picture, sized width x height (resized if it was not),
  // and answers it; false (and nothing locked) when the frame has none.
  bool (*begin_draw)(HWND frame, LONG width, LONG height, Canvas* canvas);
  // Shows the changed part and unlocks.
  void (*end_draw)(HWND frame, const Area& changed);

  void (*query_pointer)(POINTL* desktop);
  void (*set_pointer_pos)(LONG x, LONG y);
  void (*show_pointer)(bool visible);
};

// The back end in use, null outside Framix_Initialize ... Framix_Uninitialize.
const Backend* Current();

const Backend& VirtualBackend();
#ifdef ZAN_HAVE_X11
const Backend& X11Backend();
#endif

// A mode of the given size and depth (15, 16, 24 or 32) with the usual layout
// (5-5-5, 5-6-5, 8-8-8); scanline is width x bytes per pixel.
FramixMode StandardMode(ULONG width, ULONG height, ULONG bpp);
// The channel description of a contiguous mask such as 0xF800.
FramixChannel ChannelFromMask(std::uint32_t mask);
// A new list holding copies of modes[0 .. count - 1].
FramixMode* CopyModeList(const FramixMode* modes, std::size_t count);
void FreeModeList(FramixMode* first);

}  // namespace framix
