// The pointer: shown or hidden, its position on the desktop.
#include "platform/framix/backend.h"
#include "platform/pm/state.h"

using namespace pm;

namespace {

// Keeps the desktop pointer's visibility and passes position requests to the display back end.
// Showing and setting both go through UpdatePointer, which combines two flags in the shared State
// into one visibility; positions are not stored here but read from and written to the back end on
// each call. The Win* calls here accept HWND_DESKTOP only.
constexpr HPOINTER kSystemPointerBase = 0x00010000;

// Changes the pointer's state (-1 keeps a part as it is) and tells the back end
// when its visibility changed.
BOOL UpdatePointer(int shown, int set) {
  State& s = Global();
  bool visible = false, changed = false;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (shown >= 0) s.pointer_shown = shown != 0;
    if (set >= 0) s.pointer_set = set != 0;
    // The pointer is seen only while it is both shown and set; comparing with pointer_visible
    // keeps a repeated request from reaching the back end.
    visible = s.pointer_shown && s.pointer_set;
    changed = visible != s.pointer_visible;
    s.pointer_visible = visible;
  }
  const framix::Backend* backend = framix::Current();
  if (changed && backend != nullptr) backend->show_pointer(visible);
  return TRUE;
}

}  // namespace

BOOL WinShowPointer(HWND hwndDesktop, BOOL fShow) {
  if (hwndDesktop != HWND_DESKTOP) return Fail(PMERR_INVALID_HWND, FALSE);
  // Showing also sets the pointer, undoing an earlier WinSetPointer with NULLHANDLE; hiding leaves
  // the set flag as it was.
  return fShow ? UpdatePointer(1, 1) : UpdatePointer(0, -1);
}

HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG lId, BOOL) {
  if (hwndDesktop != HWND_DESKTOP) return Fail(PMERR_INVALID_HWND, NULLHANDLE);
  if (lId != SPTR_ARROW) return Fail(PMERR_PARAMETER_OUT_OF_RANGE, NULLHANDLE);
  return kSystemPointerBase + static_cast<HPOINTER>(lId);
}

BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew) {
  if (hwndDesktop != HWND_DESKTOP) return Fail(PMERR_INVALID_HWND, FALSE);
  return UpdatePointer(-1, hptrNew != NULLHANDLE ? 1 : 0);
}

BOOL WinQueryPointerPos(HWND hwndDesktop, POINTL* pptl) {
  if (hwndDesktop != HWND_DESKTOP) return Fail(PMERR_INVALID_HWND, FALSE);
  if (pptl == nullptr) return Fail(PMERR_PARAMETER_OUT_OF_RANGE, FALSE);
  const framix::Backend* backend = framix::Current();
  *pptl = POINTL{0, 0};
  // The caller already has (0, 0) here, and no error is recorded.
  if (backend == nullptr) return FALSE;
  backend->query_pointer(pptl);
  return TRUE;
}

BOOL WinSetPointerPos(HWND hwndDesktop, LONG x, LONG y) {
  if (hwndDesktop != HWND_DESKTOP) return Fail(PMERR_INVALID_HWND, FALSE);
  const framix::Backend* backend = framix::Current();
  if (backend == nullptr) return FALSE;
  backend->set_pointer_pos(x, y);
  return TRUE;
}
