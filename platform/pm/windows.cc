// Windows: classes, creation and destruction, procedures, window words,
// geometry with the origin at the bottom left, texts and painting.
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "platform/framix/backend.h"
#include "platform/pm/pm_internal.h"
#include "platform/pm/state.h"

namespace pm {

namespace {

// PM's own border and title bar, drawn inside a frame's rectangle when the back
// end leaves decoration to us.
constexpr LONG kSizeBorder = 4;
constexpr LONG kDialogBorder = 3;
constexpr LONG kThinBorder = 1;
constexpr LONG kTitleBar = 20;

// False without a back end as well, so frames then have no border and their clients fill them.
bool Decorated() {
  const framix::Backend* backend = framix::Current();
  return backend != nullptr && backend->decorated;
}

// Under the lock: the room a frame's border takes on each side.
RECTL Insets(const Window& w) {
  RECTL in{0, 0, 0, 0};
  if (!w.frame || w.full_screen || !Decorated()) return in;
  LONG border = 0;
  // The first matching flag decides: FCF_SIZEBORDER wins over FCF_DLGBORDER, and that over
  // FCF_BORDER.
  if (w.frame_flags & FCF_SIZEBORDER) {
    border = kSizeBorder;
  } else if (w.frame_flags & FCF_DLGBORDER) {
    border = kDialogBorder;
  } else if (w.frame_flags & FCF_BORDER) {
    border = kThinBorder;
  }
  in = RECTL{border, border, border, border};
  // Only the top side grows: a size border with a title bar gives 4 on the left, bottom and right,
  // and 4 + 20 = 24 at the top.
  if (w.frame_flags & FCF_TITLEBAR) in.yTop += kTitleBar;
  return in;
}

bool OnOwnerThread(const Window& w) { return w.owner == std::this_thread::get_id(); }

// Under the lock: the new size of a window, with WM_SIZE posted and a repaint
// marked when it changed.
void Resize(State& s, Window& w, LONG cx, LONG cy) {
  // A frame smaller than its border would give its client a negative size; it becomes 0 before the
  // comparison below.
  cx = std::max<LONG>(cx, 0);
  cy = std::max<LONG>(cy, 0);
  // LayOut relies on this early return: it runs after every frame change, and a mere move must not
  // post WM_SIZE.
  if (cx == w.cx && cy == w.cy) return;
  // Packed before the fields are overwritten. The width goes in the low half, so 640 x 480 becomes
  // 0x01E00280.
  const MPARAM old_size = MPFROM2SHORT(static_cast<USHORT>(w.cx), static_cast<USHORT>(w.cy));
  w.cx = cx;
  w.cy = cy;
  if (Queue* q = QueueOf(s, w)) {
    Enqueue(*q, w.hwnd, WM_SIZE, old_size, MPFROM2SHORT(static_cast<USHORT>(cx), static_cast<USHORT>(cy)));
  }
  MarkForPaint(s, w);
}

// Under the lock: places a frame's client inside its border.
void LayOut(State& s, Window& frame) {
  const RECTL in = Insets(frame);
  for (HWND child : frame.children) {
    Window* c = FindWindow(s, child);
    if (c == nullptr || c->id != FID_CLIENT) continue;
    c->x = in.xLeft;
    c->y = in.yBottom;
    // With insets of 4, 4, 4 and 24 at the top, a 640 x 480 frame gets a client at (4, 4) of 632 x
    // 452.
    Resize(s, *c, frame.cx - in.xLeft - in.xRight, frame.cy - in.yBottom - in.yTop);
  }
}

// Under the lock: a window becomes visible; it and its children get painted.
void Show(State& s, Window& w) {
  // Showing a window that is already visible marks nothing for repainting.
  if (w.visible) return;
  w.visible = true;
  MarkForPaint(s, w);
  for (HWND child : w.children) {
    if (Window* c = FindWindow(s, child)) MarkForPaint(s, *c);
  }
}

// Under the lock: a frame's rectangle and state for the back end.
SWP FrameSwp(const Window& w, ULONG fl) {
  SWP swp{};
  swp.fl = fl;
  swp.x = w.x;
  swp.y = w.y;
  swp.cx = w.cx;
  swp.cy = w.cy;
  swp.hwnd = w.hwnd;
  return swp;
}

// Under the lock: the windows of a subtree, the root first.
void Subtree(State& s, HWND hwnd, std::vector<HWND>& out) {
  // A handle without a record adds nothing, and neither does anything below it. Parents precede
  // their children in the list, which gives WinDestroyWindow its order of WM_DESTROY messages.
  Window* w = FindWindow(s, hwnd);
  if (w == nullptr) return;
  out.push_back(hwnd);
  for (HWND child : w->children) Subtree(s, child, out);
}

// The result points into the class map, so use it only while the lock is held. A null name counts
// as unknown.
Class* FindClass(State& s, PCSZ name) {
  if (name == nullptr) return nullptr;
  auto it = s.classes.find(name);
  return it == s.classes.end() ? nullptr : &it->second;
}

// Copies `size` bytes between a window's words at `index` and `value` (into
// the words when `store`). Byte-wise: the offsets need not be aligned.
bool CopyWord(HWND hwnd, LONG index, void* value, std::size_t size, bool store) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, hwnd);
  if (w == nullptr) return Fail(PMERR_INVALID_HWND, false);
  // The negative test must come first: converted to size_t, an index of -4 plus a size of 4 would
  // wrap to 0 and pass. With 8 bytes of words, an 8-byte value fits at index 0 only.
  if (index < 0 || static_cast<std::size_t>(index) + size > w->words.size()) {
    return Fail(PMERR_PARAMETER_OUT_OF_RANGE, false);
  }
  unsigned char* word = w->words.data() + index;
  std::memcpy(store ? word : value, store ? value : word, size);
  return true;
}

// Runs `change` on the window under the lock, then tells the back end what
// happened to a frame (when `change` answers flags for it).
BOOL ChangeFrame(HWND hwnd, const std::function<ULONG(State&, Window&)>& change) {
  SWP swp{};
  bool tell_backend = false;
  {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    Window* w = FindWindow(s, hwnd);
    if (w == nullptr) return Fail(PMERR_INVALID_HWND, FALSE);
    // `change` runs with the mutex held, so it must not call a Win* function that locks; it works
    // on the records through the helpers above.
    const ULONG fl = change(s, *w);
    if (w->frame) LayOut(s, *w);
    tell_backend = w->frame && fl != 0;
    // A snapshot taken under the lock, because the record may change or vanish once the lock is
    // released and the back end is called.
    swp = FrameSwp(*w, fl);
  }
  const framix::Backend* backend = framix::Current();
  if (tell_backend && backend != nullptr) backend->place_frame(hwnd, swp);
  return TRUE;
}

}  // namespace

// Call it without the lock, since it runs the back end. Both results are set to 0 first, which is
// the answer when there is none.
void DesktopSize(LONG* cx, LONG* cy) {
  *cx = *cy = 0;
  if (const framix::Backend* backend = framix::Current()) {
    FramixMode mode{};
    backend->desktop_mode(&mode);
    *cx = static_cast<LONG>(mode.width);
    *cy = static_cast<LONG>(mode.height);
  }
}

POINTL DesktopOrigin(State& s, const Window& w) {
  POINTL origin{w.x, w.y};
  // Each position is relative to the parent, so the sum over all ancestors is the desktop
  // position: a client at (4, 4) in a frame at (100, 50) starts at (104, 54). The walk ends at
  // HWND_DESKTOP or HWND_OBJECT, which have no record.
  for (Window* p = FindWindow(s, w.parent); p != nullptr; p = FindWindow(s, p->parent)) {
    origin.x += p->x;
    origin.y += p->y;
  }
  return origin;
}

// Takes the lock itself, so the caller must not hold it. Handles that are unknown or not frames
// are ignored without an error.
void FrameMovedByBackend(HWND frame, LONG x, LONG y, LONG cx, LONG cy) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, frame);
  if (w == nullptr || !w->frame) return;
  w->x = x;
  w->y = y;
  // The frame's own size is stored first, as LayOut derives the client's size from it. Both steps
  // can post a WM_SIZE, one to the frame and one to the client.
  Resize(s, *w, cx, cy);
  LayOut(s, *w);
}

void SetFrameFullScreen(HWND frame, bool on) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, frame);
  if (w == nullptr || !w->frame) return;
  w->full_screen = on;
  // The flag turns Insets to zero or back, so laying out again resizes the client although the
  // frame's own rectangle stays the same.
  LayOut(s, *w);
}

HWND FrameOf(HWND client) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, client);
  if (w == nullptr) return 0;
  Window* parent = FindWindow(s, w->parent);
  return parent != nullptr && parent->frame ? parent->hwnd : 0;
}

}  // namespace pm

using namespace pm;

BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData) {
  if (pszClassName == nullptr || *pszClassName == '\0') return Fail(PMERR_INVALID_STRING_PARM, FALSE);
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Registering a name again replaces the class for later windows only; existing windows hold
  // their own procedure and words, copied at creation.
  s.classes[pszClassName] = Class{pfnWndProc, flStyle, cbWindowData};
  return TRUE;
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND, HWND, ULONG id, PVOID, PVOID) {
  const HMQ hmq = Self().hmq;
  if (hmq == 0) return Fail(PMERR_NO_MSG_QUEUE, NULLHANDLE);
  HWND hwnd = 0;
  PFNWP proc = nullptr;
  {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    Window* parent = FindWindow(s, hwndParent);
    // The desktop and object handles have no record, so a null parent is accepted for those two
    // alone. Such a window enters no list of children.
    if (parent == nullptr && hwndParent != HWND_DESKTOP && hwndParent != HWND_OBJECT) {
      return Fail(PMERR_INVALID_HWND, NULLHANDLE);
    }
    Class* cls = FindClass(s, pszClass);
    if (cls == nullptr) return Fail(PMERR_INVALID_STRING_PARM, NULLHANDLE);
    auto w = std::make_unique<Window>();
    hwnd = w->hwnd = s.next_handle++;
    w->parent = hwndParent;
    w->id = id;
    w->style = flStyle;
    // A class registered without a procedure gets the default one, so a window's procedure is
    // never null. The local copy serves the WM_CREATE call after the lock is gone.
    w->proc = proc = cls->proc != nullptr ? cls->proc : WinDefWindowProc;
    w->text = pszName != nullptr ? pszName : "";
    w->words.assign(cls->words, 0);
    w->owner = std::this_thread::get_id();
    w->hmq = hmq;
    w->x = x;
    w->y = y;
    w->cx = std::max<LONG>(cx, 0);
    w->cy = std::max<LONG>(cy, 0);
    // Taken before the move below empties `w`; the window itself stays at the same address when
    // the map takes over its pointer.
    Window& record = *w;
    s.windows.emplace(hwnd, std::move(w));
    if (parent != nullptr) parent->children.push_back(hwnd);
    if (flStyle & WS_VISIBLE) Show(s, record);
  }
  // Called without the lock, so the procedure can use Win* functions on its own window, which is
  // already in the map. Its answer is not looked at.
  proc(hwnd, WM_CREATE, nullptr, nullptr);
  return hwnd;
}

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE, ULONG, HWND* phwndClient) {
  if (hwndParent != HWND_DESKTOP) return Fail(PMERR_INVALID_HWND, NULLHANDLE);
  const HMQ hmq = Self().hmq;
  if (hmq == 0) return Fail(PMERR_NO_MSG_QUEUE, NULLHANDLE);
  HWND frame = 0;
  {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The client class is checked before anything is made, so an unknown name leaves no frame
    // behind.
    if (pszClientClass != nullptr && FindClass(s, pszClientClass) == nullptr) {
      return Fail(PMERR_INVALID_STRING_PARM, NULLHANDLE);
    }
    auto w = std::make_unique<Window>();
    frame = w->hwnd = s.next_handle++;
    w->parent = HWND_DESKTOP;
    w->proc = WinDefWindowProc;
    w->text = pszTitle != nullptr ? pszTitle : "";
    w->owner = std::this_thread::get_id();
    w->hmq = hmq;
    w->frame = true;
    // Without creation flags the frame has neither border nor title bar.
    w->frame_flags = pflCreateFlags != nullptr ? *pflCreateFlags : 0;
    // The record goes in before the back end makes its frame, so that a FrameMovedByBackend call
    // for this handle finds it.
    s.windows.emplace(frame, std::move(w));
  }
  const framix::Backend* backend = framix::Current();
  if (backend != nullptr && !backend->create_frame(frame, pszTitle != nullptr ? pszTitle : "")) {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The back end refused the frame, so its record goes again. No client exists yet, and no
    // window procedure has been called.
    s.windows.erase(frame);
    return Fail(PMERR_PARAMETER_OUT_OF_RANGE, NULLHANDLE);
  }
  HWND client = 0;
  if (pszClientClass != nullptr) {
    client = WinCreateWindow(frame, pszClientClass, nullptr, styleClient, 0, 0, 0, 0, frame, HWND_TOP,
                             FID_CLIENT, nullptr, nullptr);
  }
  {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The client was created at (0, 0) with no size; this moves it to its place inside the border.
    // A frame of 0 x 0 leaves it empty, so no WM_SIZE is posted.
    if (Window* w = FindWindow(s, frame)) LayOut(s, *w);
  }
  // With SWP_SHOW alone the zero position and size are ignored; the call shows the frame and tells
  // the back end.
  if (flStyle & WS_VISIBLE) WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW);
  if (phwndClient != nullptr) *phwndClient = client;
  return frame;
}

BOOL WinDestroyWindow(HWND hwnd) {
  std::vector<HWND> doomed;
  bool frame = false;
  {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    Window* w = FindWindow(s, hwnd);
    if (w == nullptr) return Fail(PMERR_INVALID_HWND, FALSE);
    if (!OnOwnerThread(*w)) return Fail(PMERR_CALL_FROM_WRONG_THREAD, FALSE);
    frame = w->frame;
    // The handles are collected here, and the lock is then released so that the window procedures
    // can call Win* functions while handling WM_DESTROY.
    Subtree(s, hwnd, doomed);
  }
  for (HWND h : doomed) WinSendMsg(h, WM_DESTROY, nullptr, nullptr);
  {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Looked up again, because the procedures ran without the lock and may have destroyed the
    // window themselves. Erasing a handle that has already gone does nothing.
    Window* w = FindWindow(s, hwnd);
    if (w != nullptr) {
      if (Window* parent = FindWindow(s, w->parent)) std::erase(parent->children, hwnd);
    }
    for (HWND h : doomed) s.windows.erase(h);
    // Messages for the erased windows are removed in the same locked step, so no reader can take
    // one in between; from then on WinPostMsg refuses these handles.
    for (auto& [hmq, q] : s.queues) {
      std::erase_if(q->posted, [&](const QMSG& m) {
        return std::find(doomed.begin(), doomed.end(), m.hwnd) != doomed.end();
      });
    }
  }
  const framix::Backend* backend = framix::Current();
  // The back end comes last and outside the lock. `frame` was saved at the start because the
  // record no longer exists.
  if (frame && backend != nullptr) backend->destroy_frame(hwnd);
  return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  return FindWindow(s, hwnd) != nullptr ? TRUE : FALSE;
}

PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  if (pfnwp == nullptr) return Fail(PMERR_PARAMETER_OUT_OF_RANGE, nullptr);
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, hwnd);
  if (w == nullptr) return Fail(PMERR_INVALID_HWND, nullptr);
  // WinSendMsg reads the procedure for each message, so the next one goes to the new procedure.
  // The old one is never null, which leaves null to mean failure.
  return std::exchange(w->proc, pfnwp);
}

HWND WinQueryWindow(HWND hwnd, LONG lCode) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, hwnd);
  if (w == nullptr) return Fail(PMERR_INVALID_HWND, NULLHANDLE);
  if (lCode != QW_PARENT) return Fail(PMERR_PARAMETER_OUT_OF_RANGE, NULLHANDLE);
  return w->parent;
}

// Searches direct children only, in order of creation, and answers the first match. Finding none
// records no error, unlike an unknown parent.
HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, hwndParent);
  if (w == nullptr) return Fail(PMERR_INVALID_HWND, NULLHANDLE);
  for (HWND child : w->children) {
    Window* c = FindWindow(s, child);
    if (c != nullptr && c->id == id) return child;
  }
  return NULLHANDLE;
}

PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
  PVOID p = nullptr;
  // Null can be a stored value or a failure. Only the last error tells them apart, and success
  // does not clear it, so clear it with WinGetLastError beforehand.
  return CopyWord(hwnd, index, &p, sizeof p, false) ? p : nullptr;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  return CopyWord(hwnd, index, &p, sizeof p, true) ? TRUE : FALSE;
}

ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  ULONG value = 0;
  return CopyWord(hwnd, index, &value, sizeof value, false) ? value : 0;
}

BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  return CopyWord(hwnd, index, &ul, sizeof ul, true) ? TRUE : FALSE;
}

BOOL WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  constexpr ULONG kKnown = SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_HIDE | SWP_NOREDRAW |
                           SWP_NOADJUST | SWP_ACTIVATE | SWP_DEACTIVATE | SWP_MINIMIZE | SWP_MAXIMIZE |
                           SWP_RESTORE;
  if ((fl & ~kKnown) != 0) return Fail(PMERR_INVALID_FLAG, FALSE);
  // The order settles contradictory flags: with SWP_SHOW and SWP_HIDE the window ends hidden, with
  // SWP_MINIMIZE and SWP_RESTORE not minimized. Flags without a branch here, such as SWP_ACTIVATE,
  // change no record but still reach the back end for a frame.
  return ChangeFrame(hwnd, [&](State& s, Window& w) {
    if (fl & SWP_MOVE) {
      w.x = x;
      w.y = y;
    }
    if (fl & SWP_SIZE) Resize(s, w, cx, cy);
    if (fl & SWP_SHOW) Show(s, w);
    if (fl & SWP_HIDE) w.visible = false;
    if (fl & SWP_MINIMIZE) w.minimized = true;
    if (fl & SWP_RESTORE) w.minimized = false;
    return fl;
  });
}

BOOL WinQueryWindowPos(HWND hwnd, SWP* pswp) {
  if (pswp == nullptr) return Fail(PMERR_PARAMETER_OUT_OF_RANGE, FALSE);
  *pswp = SWP{};
  pswp->hwnd = hwnd;
  if (hwnd == HWND_DESKTOP) {
    // The desktop has no record, so its size comes from the back end; this happens before the lock
    // is taken, as the lock rule demands.
    DesktopSize(&pswp->cx, &pswp->cy);
    pswp->fl = SWP_SHOW;
    return TRUE;
  }
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, hwnd);
  if (w == nullptr) return Fail(PMERR_INVALID_HWND, FALSE);
  pswp->x = w->x;
  pswp->y = w->y;
  pswp->cx = w->cx;
  pswp->cy = w->cy;
  pswp->fl = (w->visible ? SWP_SHOW : SWP_HIDE) | (w->minimized ? SWP_MINIMIZE : 0);
  return TRUE;
}

BOOL WinQueryWindowRect(HWND hwnd, RECTL* prcl) {
  SWP swp;
  if (prcl == nullptr) return Fail(PMERR_PARAMETER_OUT_OF_RANGE, FALSE);
  if (!WinQueryWindowPos(hwnd, &swp)) return FALSE;
  *prcl = RECTL{0, 0, swp.cx, swp.cy};
  return TRUE;
}

BOOL WinCalcFrameRect(HWND hwndFrame, RECTL* prcl, BOOL fClient) {
  if (prcl == nullptr) return Fail(PMERR_PARAMETER_OUT_OF_RANGE, FALSE);
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, hwndFrame);
  if (w == nullptr) return Fail(PMERR_INVALID_HWND, FALSE);
  const RECTL in = Insets(*w);
  // One formula serves both directions. With insets of 4, 4, 4 and 24 at the top, the client
  // rectangle (0, 0, 640, 480) becomes the frame rectangle (-4, -4, 644, 504), and the opposite
  // sign turns it back.
  const LONG sign = fClient ? 1 : -1;
  prcl->xLeft -= sign * in.xLeft;
  prcl->yBottom -= sign * in.yBottom;
  prcl->xRight += sign * in.xRight;
  prcl->yTop += sign * in.yTop;
  return TRUE;
}

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, POINTL* prgptl, LONG cwpt) {
  if (prgptl == nullptr || cwpt < 0) return Fail(PMERR_PARAMETER_OUT_OF_RANGE, FALSE);
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  POINTL from{0, 0}, to{0, 0};
  for (auto [hwnd, origin] : {std::pair{hwndFrom, &from}, std::pair{hwndTo, &to}}) {
    // The desktop keeps the origin (0, 0). Both handles are resolved before any point changes, so
    // a failure leaves the caller's array as it was.
    if (hwnd == HWND_DESKTOP) continue;
    Window* w = FindWindow(s, hwnd);
    if (w == nullptr) return Fail(PMERR_INVALID_HWND, FALSE);
    *origin = DesktopOrigin(s, *w);
  }
  for (LONG i = 0; i < cwpt; ++i) {
    // From a client whose origin is (104, 54) to the desktop, the point (10, 10) becomes (114,
    // 64).
    prgptl[i].x += from.x - to.x;
    prgptl[i].y += from.y - to.y;
  }
  return TRUE;
}

LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue) {
  if (hwndDesktop != HWND_DESKTOP) return Fail(PMERR_INVALID_HWND, 0);
  LONG cx = 0, cy = 0;
  switch (iSysValue) {
    case SV_CXSCREEN:
    case SV_CYSCREEN:
      DesktopSize(&cx, &cy);
      return iSysValue == SV_CXSCREEN ? cx : cy;
    case SV_CXSIZEBORDER:
    case SV_CYSIZEBORDER:
      // Zero when the frame border is not drawn here, in agreement with Insets.
      return Decorated() ? kSizeBorder : 0;
    case SV_CYTITLEBAR:
      return Decorated() ? kTitleBar : 0;
    default:
      return Fail(PMERR_PARAMETER_OUT_OF_RANGE, 0);
  }
}

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  // This copy outlives the lock, so the title can go to the back end without reading the record
  // again. Null becomes an empty text.
  const std::string text = pszText != nullptr ? pszText : "";
  bool frame = false;
  {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    Window* w = FindWindow(s, hwnd);
    if (w == nullptr) return Fail(PMERR_INVALID_HWND, FALSE);
    w->text = text;
    frame = w->frame;
  }
  const framix::Backend* backend = framix::Current();
  if (frame && backend != nullptr) backend->set_title(hwnd, text.c_str());
  return TRUE;
}

LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, char* pchBuffer) {
  if (pchBuffer == nullptr || cchBufferMax <= 0) return Fail(PMERR_PARAMETER_OUT_OF_RANGE, 0);
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, hwnd);
  if (w == nullptr) return Fail(PMERR_INVALID_HWND, 0);
  // One byte is kept for the terminating zero: a text of 6 characters in a buffer of 4 gives 3
  // characters and the answer 3.
  const std::size_t n = std::min(w->text.size(), static_cast<std::size_t>(cchBufferMax - 1));
  std::memcpy(pchBuffer, w->text.data(), n);
  pchBuffer[n] = '\0';
  return static_cast<LONG>(n);
}

// The rectangle is ignored: the whole window is marked.
BOOL WinInvalidateRect(HWND hwnd, const RECTL*, BOOL fIncludeChildren) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, hwnd);
  if (w == nullptr) return Fail(PMERR_INVALID_HWND, FALSE);
  MarkForPaint(s, *w);
  if (fIncludeChildren) {
    std::vector<HWND> tree;
    Subtree(s, hwnd, tree);
    // Each handle was found under this same lock, so the lookup cannot fail. The root is marked a
    // second time, which changes nothing.
    for (HWND h : tree) MarkForPaint(s, *FindWindow(s, h));
  }
  return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS, RECTL* prclPaint) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, hwnd);
  if (w == nullptr) return Fail(PMERR_INVALID_HWND, NULLHANDLE);
  // Cleared at the start, so an invalidation that arrives while the window is being painted sets
  // the mark again and leads to another WM_PAINT.
  w->needs_paint = false;
  if (prclPaint != nullptr) *prclPaint = RECTL{0, 0, w->cx, w->cy};
  // The presentation space is only a token here: its value is the window's.
  return hwnd;
}

// WinBeginPaint allocates nothing, so there is nothing to release; only the zero token of a failed
// begin is refused.
BOOL WinEndPaint(HPS hps) { return hps != NULLHANDLE ? TRUE : FALSE; }
