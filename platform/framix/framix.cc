// Framix: back-end choice, modes, the window, full screen, the source and the
// rectangle copy.
#include "platform/framix/framix.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/framix/backend.h"
#include "platform/framix/input.h"
#include "platform/framix/pixels.h"
#include "platform/pm/pm_internal.h"

namespace framix {

namespace {

constexpr char kClientClass[] = "Framix.Client";

// One record per client window, entered by Framix_CreateWindow once both windows exist and erased
// when ClientProc sees WM_DESTROY.
struct Client {
  HWND frame = 0;
  PFNWP proc = nullptr;
  FramixMode source{};
  bool full_screen = false;
  SWP windowed{};  // where the frame was before going full screen
};

// The mutex guards all the other fields. It is not recursive, so it must be released before
// calling anything that can send a message to ClientProc, which locks it again.
struct State {
  std::mutex mutex;
  int users = 0;
  const Backend* backend = nullptr;
  FramixMode desktop{};
  std::unordered_map<HWND, Client> clients;
};

// Allocated once and never deleted, so no destructor runs at exit while another thread may still
// be using the state.
State& Global() {
  static State& state = *new State;
  return state;
}

// Holds the same pointer as State::backend, kept apart so that Current() can be called without
// taking the mutex, even by code running while it is held.
std::atomic<const Backend*> current{nullptr};

// The back ends compiled in, in the order they are tried when none is named.
const Backend* const* Candidates() {
  static const Backend* const list[] = {
#ifdef ZAN_HAVE_X11
      &X11Backend(),
#endif
      &VirtualBackend(), nullptr};
  return list;
}

// A back end named in FRAMIX_BACKEND is the only one tried: if its open fails the answer is null,
// with no fallback to the others. An unset or empty variable tries the candidates in order and
// takes the first that opens.
const Backend* Choose() {
  const char* wanted = std::getenv("FRAMIX_BACKEND");
  if (wanted != nullptr && *wanted != '\0') {
    for (const Backend* const* b = Candidates(); *b != nullptr; ++b) {
      if (std::strcmp((*b)->name, wanted) == 0) return (*b)->open(true) ? *b : nullptr;
    }
    std::fprintf(stderr, "Framix: FRAMIX_BACKEND=%s names no display back end of this build (", wanted);
    for (const Backend* const* b = Candidates(); *b != nullptr; ++b) {
      std::fprintf(stderr, "%s%s", b == Candidates() ? "" : ", ", (*b)->name);
    }
    std::fprintf(stderr, ")\n");
    return nullptr;
  }
  for (const Backend* const* b = Candidates(); *b != nullptr; ++b) {
    if ((*b)->open(false)) return *b;
  }
  return nullptr;
}

// The record of a Framix client window, copied out under the lock.
bool FindClient(HWND client, Client* out) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.clients.find(client);
  if (it == s.clients.end()) return false;
  *out = it->second;
  return true;
}

void Notify(HWND client) { WinPostMsg(client, WM_FRAMIXNOTIFICATION, MPFROMLONG(FRAMIXN_REDRAW), nullptr); }

// Every client window's messages pass here on their way to the caller's
// procedure, so that Framix learns when the window goes.
MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Client client;
  // Messages that arrive before Framix_CreateWindow has entered the record, such as those sent
  // during creation, get the default handling and never reach the caller's procedure.
  if (!FindClient(hwnd, &client)) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  // Works on the copied record with the mutex free, because the caller's procedure may itself call
  // Framix functions that lock it.
  MRESULT result = client.proc(hwnd, msg, mp1, mp2);
  // The record goes only after the caller's procedure has handled WM_DESTROY, so that procedure
  // can still fetch its user parameter with Framix_GetUserParm while cleaning up.
  if (msg == WM_DESTROY) {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clients.erase(hwnd);
    // Takes the keyboard lock while the state lock is held. The order must stay this way round:
    // input.cc never asks for the state lock while holding its own.
    input::Forget(hwnd);
  }
  return result;
}

}  // namespace

const Backend* Current() { return current.load(std::memory_order_acquire); }

}  // namespace framix

using namespace framix;

ULONG Framix_Initialize() {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Nested calls only raise the count; the back end and the desktop mode stay as the first call
  // set them.
  if (s.users > 0) {
    ++s.users;
    return 1;
  }
  const Backend* backend = Choose();
  if (backend == nullptr) return 0;
  s.backend = backend;
  backend->desktop_mode(&s.desktop);
  s.desktop.next = nullptr;
  s.users = 1;
  // Published last, with release order, so that a thread which sees the pointer through Current()
  // also sees the back end opened.
  current.store(backend, std::memory_order_release);
  return 1;
}

void Framix_Uninitialize() {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  // After two Framix_Initialize calls, the first call here takes users from 2 to 1 and returns;
  // the second reaches 0 and closes. A surplus call with users already at 0 does nothing.
  if (s.users == 0 || --s.users > 0) return;
  // Withdrawn before the close, so that later calls to Current() get null and not a back end that
  // is shutting down.
  current.store(nullptr, std::memory_order_release);
  s.backend->close();
  s.backend = nullptr;
}

FramixMode* Framix_QueryModes() {
  const Backend* backend = Current();
  return backend != nullptr ? backend->query_modes() : nullptr;
}

void Framix_FreeModeList(FramixMode* first) { FreeModeList(first); }

FramixMode* Framix_QueryDesktopMode() {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Points into the shared state itself, which is why the caller must not free it or pass it to
  // Framix_FreeModeList.
  return s.users > 0 ? &s.desktop : nullptr;
}

BOOL Framix_CreateWindow(HWND hwndParent, ULONG flStyle, ULONG* pflCreateFlags, PCSZ pszTitle, HMODULE hmod,
                         ULONG idResources, const FramixMode* pSource, PFNWP pfnwp, HWND* phwndClient,
                         HWND* phwndFrame) {
  if (hwndParent != HWND_DESKTOP || pSource == nullptr || pfnwp == nullptr || phwndClient == nullptr ||
      phwndFrame == nullptr || Current() == nullptr) {
    return FALSE;
  }
  const HAB hab = WinInitialize(0);
  // The extra window bytes have room for exactly one pointer, the user parameter kept at QWL_USER.
  if (!WinRegisterClass(hab, kClientClass, ClientProc, 0, sizeof(void*))) return FALSE;
  HWND client = 0;
  // WS_VISIBLE is held back here and acted on at the end, so the frame does not appear before its
  // record exists and its size is set.
  const HWND frame = WinCreateStdWindow(HWND_DESKTOP, flStyle & ~WS_VISIBLE, pflCreateFlags, kClientClass,
                                        pszTitle, 0, hmod, idResources, &client);
  if (frame == 0) return FALSE;
  if (client == 0) {
    WinDestroyWindow(frame);
    return FALSE;
  }
  {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    Client& record = s.clients[client];
    record.frame = frame;
    record.proc = pfnwp;
    record.source = *pSource;
    // The caller's list link is cut, since the copy must not refer to a list that the caller may
    // free.
    record.source.next = nullptr;
  }
  RECTL rect{0, 0, static_cast<LONG>(pSource->width), static_cast<LONG>(pSource->height)};
  WinCalcFrameRect(frame, &rect, TRUE);
  WinSetWindowPos(frame, HWND_TOP, 0, 0, rect.xRight - rect.xLeft, rect.yTop - rect.yBottom, SWP_SIZE);
  if (flStyle & WS_VISIBLE) WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW);
  *phwndClient = client;
  *phwndFrame = frame;
  return TRUE;
}

BOOL Framix_AddUserParm(HWND hwndClient, void* pUserParm) {
  Client client;
  if (!FindClient(hwndClient, &client)) return FALSE;
  // FindClient has already turned away windows of other classes, whose window words may be too
  // short or in use for something else.
  return WinSetWindowPtr(hwndClient, QWL_USER, pUserParm);
}

void* Framix_GetUserParm(HWND hwndClient) {
  Client client;
  if (!FindClient(hwndClient, &client)) return nullptr;
  return WinQueryWindowPtr(hwndClient, QWL_USER);
}

BOOL Framix_SetFullScreen(HWND hwndClient, BOOL fFullScreen) {
  const bool on = fFullScreen != FALSE;
  Client client;
  SWP windowed{};
  {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.clients.find(hwndClient);
    if (it == s.clients.end()) return FALSE;
    client = it->second;
    // Already in the wanted state: succeeds without moving the frame or posting a redraw. It also
    // keeps a second "on" from overwriting the saved position with the full-screen one.
    if (client.full_screen == on) return TRUE;
    // The position must be read before the frame is resized below; it is what switching back
    // restores.
    if (on) WinQueryWindowPos(client.frame, &it->second.windowed);
    windowed = it->second.windowed;
    it->second.full_screen = on;
  }
  // From here on the mutex is free, because moving the frame sends messages such as WM_SIZE to the
  // client, and ClientProc locks it.
  pm::SetFrameFullScreen(client.frame, on);
  if (on) {
    LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    WinSetWindowPos(client.frame, HWND_TOP, 0, 0, cx, cy,
                    SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE | SWP_RESTORE);
  } else {
    WinSetWindowPos(client.frame, HWND_TOP, windowed.x, windowed.y, windowed.cx, windowed.cy,
                    SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
  }
  // Comes after the geometry calls, as the back-end interface expects the new rectangle to be in
  // place by now.
  if (const Backend* backend = Current()) backend->set_full_screen(client.frame, on);
  Notify(hwndClient);
  return TRUE;
}

BOOL Framix_QueryFullScreen(HWND hwndClient) {
  Client client;
  return FindClient(hwndClient, &client) && client.full_screen ? TRUE : FALSE;
}

BOOL Framix_ChangeSource(HWND hwndClient, const FramixMode* pSource) {
  if (pSource == nullptr) return FALSE;
  {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.clients.find(hwndClient);
    if (it == s.clients.end()) return FALSE;
    it->second.source = *pSource;
    it->second.source.next = nullptr;
  }
  // The redraw is posted, not sent, so the window's procedure handles it later from its queue, by
  // which time the new description is stored.
  Notify(hwndClient);
  return TRUE;
}

BOOL Framix_CopyRect(HWND hwndClient, const void* pBuffer, LONG top, LONG left, LONG width, LONG height) {
  Client client;
  RECTL size;
  const Backend* backend = Current();
  if (pBuffer == nullptr || backend == nullptr || !FindClient(hwndClient, &client) ||
      !WinQueryWindowRect(hwndClient, &size)) {
    return FALSE;
  }
  Canvas canvas;
  // The window rectangle starts at 0, 0, so xRight and yTop are the client's width and height.
  // Success leaves the picture locked, and every path after this must reach end_draw.
  if (!backend->begin_draw(client.frame, size.xRight, size.yTop, &canvas)) return FALSE;
  Area changed;
  const bool ok = CopyScaled(pBuffer, client.source, top, left, width, height, canvas, &changed);
  // Called even when the copy failed, since it also unlocks; changed is then an empty area.
  backend->end_draw(client.frame, changed);
  return ok ? TRUE : FALSE;
}
