// The display driver's window thread: it makes the window through Framix and
// runs its message loop; the window procedure turns keys, pointer, focus,
// paint, size and close messages into events and redraws.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "events/keyboard.h"
#include "events/mouse.h"
#include "thread/thread.h"
#include "video/os2framix/os2framix.h"
#include "zan/events.h"
#include "zan/keyboard.h"
#include "zan/mouse.h"

namespace {

// Milliseconds a redraw may wait for the source mutex. The wait happens on the window thread, so
// no other message is handled while it lasts.
constexpr ULONG kRedrawWaitMs = 1000;
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                              FCF_TASKLIST | FCF_NOBYTEALIGN;

// The scan-code table and the shift state: built on the client's thread,
// read and followed on the window thread.
std::array<std::atomic<ZANKey>, 256> scan_codes;
std::atomic<int> shift_held{0};

// One row of the Shift table: the symbol a key gives alone and the symbol it gives with Shift
// held. Symbols with no row pass through unchanged, so letters keep their lower-case symbol even
// under Shift.
struct ShiftPair {
  ZANKey from, to;
};
// 37 and 123 to 126 have no named symbol.
constexpr ShiftPair kShifted[] = {
    {ZANK_APOSTROPHE, ZANK_QUOTATION_MARK},
    {ZANK_PLUS_SIGN, ZANK_EQUALS_SIGN},
    {ZANK_COMMA, ZANK_LESS_THAN_SIGN},
    {ZANK_HYPHEN_MINUS, ZANK_LOW_LINE},
    {ZANK_FULL_STOP, ZANK_GREATER_THAN_SIGN},
    {ZANK_SOLIDUS, ZANK_QUESTION_MARK},
    {ZANK_0, ZANK_RIGHT_PARENTHESIS},
    {ZANK_1, ZANK_EXCLAMATION_MARK},
    {ZANK_2, ZANK_COMMERCIAL_AT},
    {ZANK_3, ZANK_NUMBER_SIGN},
    {ZANK_4, ZANK_DOLLAR_SIGN},
    {ZANK_5, 37},
    {ZANK_6, ZANK_CIRCUMFLEX_ACCENT},
    {ZANK_7, ZANK_AMPERSAND},
    {ZANK_8, ZANK_ASTERISK},
    {ZANK_9, ZANK_LEFT_PARENTHESIS},
    {ZANK_SEMICOLON, ZANK_COLON},
    {ZANK_LEFT_SQUARE_BRACKET, 123},
    {ZANK_REVERSE_SOLIDUS, 124},
    {ZANK_RIGHT_SQUARE_BRACKET, 125},
    {ZANK_GRAVE_ACCENT, 126},
};

// Gives null until PMThreadFunc has attached the device to the window. Messages can arrive during
// creation, before that point, which is why the window procedure tests the result before using it.
VideoSelf DeviceOf(HWND hwnd) { return static_cast<VideoSelf>(Framix_GetUserParm(hwnd)); }

// Copies the whole source into the window, unless the client holds the
// source for longer than a redraw may wait.
void Redraw(VideoSelf device, HWND hwnd) {
  PrivateVideoData* hidden = device->hidden;
  // The mutex keeps the client from changing or replacing the buffer during the copy. On a timeout
  // or any other error the redraw is dropped, and the mutex must not be released because it was
  // never taken.
  if (DosRequestMutexSem(hidden->hmtxUseSrcBuffer, kRedrawWaitMs) != NO_ERROR) return;
  Framix_CopyRect(hwnd, hidden->src_buffer, 0, 0, static_cast<LONG>(hidden->src_desc.width),
                  static_cast<LONG>(hidden->src_desc.height));
  DosReleaseMutexSem(hidden->hmtxUseSrcBuffer);
}

// A pointer position of a message (window coordinates from the bottom left)
// in source pixels from the top left. In full screen the pointer is held
// inside the window: put back where it strayed out, which causes a move
// message that is not reported.
POINTL ConvertPosition(VideoSelf device, HWND hwnd, MPARAM mp1) {
  PrivateVideoData* hidden = device->hidden;
  // The message packs each coordinate into 16 bits. The cast to SHORT restores the sign: 0xFFFF
  // has to become -1, left of the window, and not 65535, or the clamp below would choose the wrong
  // edge.
  LONG x = static_cast<SHORT>(SHORT1FROMMP(mp1));
  LONG y = static_cast<SHORT>(SHORT2FROMMP(mp1));
  const LONG width = static_cast<LONG>(hidden->src_width.load());
  const LONG height = static_cast<LONG>(hidden->src_height.load());
  SWP client{};
  WinQueryWindowPos(hwnd, &client);
  if (Framix_QueryFullScreen(hwnd)) {
    const LONG cx = x < 0 ? 0 : (x > client.cx - 1 ? client.cx - 1 : x);
    const LONG cy = y < 0 ? 0 : (y > client.cy - 1 ? client.cy - 1 : y);
    if (cx != x || cy != y) {
      x = cx;
      y = cy;
      // Counted before the pointer is set, so that the move message this causes already finds a
      // skip waiting in PointerMoved. The current message is still reported, with the clamped
      // position.
      hidden->skip_moves.fetch_add(1);
      POINTL p{x, y};
      // WinSetPointerPos is given desktop coordinates, while x and y are relative to the window,
      // so the point is mapped first.
      WinMapWindowPoints(hwnd, HWND_DESKTOP, &p, 1);
      WinSetPointerPos(HWND_DESKTOP, p.x, p.y);
    }
  }
  // Scales from window size to source size; the test avoids dividing by zero when the window has
  // no area. With a 640x480 window on a 320x240 source, x 639 becomes 319 and y 479 becomes 239.
  if (client.cx > 0 && client.cy > 0) {
    x = x * width / client.cx;
    y = y * height / client.cy;
  }
  // The window counts y upwards from the bottom and the source counts downwards from the top. With
  // a height of 240, a scaled y of 239 gives row 0 and a scaled y of 0 gives row 239.
  return POINTL{x, height - y - 1};
}

void PointerMoved(VideoSelf device, HWND hwnd, MPARAM mp1) {
  PrivateVideoData* hidden = device->hidden;
  int skip = hidden->skip_moves.load();
  // Takes one pending skip, if there is one. A failed exchange reloads skip and tries again. After
  // a successful one skip keeps its old value, so with one pending the counter drops to 0 while
  // skip stays 1 and the move goes unreported. The counter never goes below zero here.
  while (skip > 0 && !hidden->skip_moves.compare_exchange_weak(skip, skip - 1)) {
  }
  if (skip <= 0) {
    const POINTL p = ConvertPosition(device, hwnd, mp1);
    ZAN_PostMouseMotion(0, 0, static_cast<Sint16>(p.x), static_cast<Sint16>(p.y));
  }
  if (hidden->pointer_visible.load() != 0) {
    WinShowPointer(HWND_DESKTOP, TRUE);
  } else {
    WinSetPointer(HWND_DESKTOP, NULLHANDLE);
  }
}

void ButtonChanged(VideoSelf device, HWND hwnd, MPARAM mp1, Uint8 state, Uint8 button) {
  const POINTL p = ConvertPosition(device, hwnd, mp1);
  ZAN_PostMouseButton(state, button, static_cast<Sint16>(p.x), static_cast<Sint16>(p.y));
}

ZAN_keysym KeyRecord(UCHAR scan, USHORT ch, USHORT vk, bool pressed) {
  ZAN_keysym key{};
  key.scancode = scan;
  key.mod = ZAN_MOD_NONE;
  key.unicode = 0;
  // Text is filled in for presses alone, and just when ZAN_EnableUNICODE returns a value above
  // zero. A key without a character code reports its virtual key code instead.
  if (pressed && ZAN_EnableUNICODE(-1) > 0) key.unicode = ch != 0 ? ch : vk;
  key.sym = os2framix_ScanCodeSymbol(scan);
  // The Shift state is updated before it is used below, so a Shift press already counts for its
  // own record. That changes nothing there, as the Shift symbols have no row in kShifted.
  if (vk == VK_SHIFT) shift_held.store(pressed ? 1 : 0);
  if (shift_held.load() != 0) key.sym = os2framix_ShiftedSymbol(key.sym);
  return key;
}

void KeyMessage(HWND hwnd, MPARAM mp1, MPARAM mp2) {
  const USHORT flags = SHORT1FROMMP(mp1);
  const UCHAR scan = CHAR4FROMMP(mp1);
  const USHORT ch = SHORT1FROMMP(mp2);
  const USHORT vk = SHORT2FROMMP(mp2);
  // Releases are dealt with first and return, so the ALT shortcuts below act on the press alone.
  if (flags & KC_KEYUP) {
    ZAN_keysym key = KeyRecord(scan, ch, vk, false);
    ZAN_PostKeyboard(ZAN_RELEASED, &key);
    return;
  }
  if ((flags & KC_ALT) && vk == VK_HOME) {
    os2framix_Log(" Pressed ALT+HOME!\n");
    Framix_SetFullScreen(hwnd, Framix_QueryFullScreen(hwnd) ? FALSE : TRUE);
    return;
  }
  if ((flags & KC_ALT) && vk == VK_END) {
    os2framix_Log(" Pressed ALT+END!\n");
    // Posts the same message as closing the window by other means, so the client's chance to
    // refuse in the WM_CLOSE case applies here too.
    WinPostMsg(hwnd, WM_CLOSE, nullptr, nullptr);
    return;
  }
  ZAN_keysym key = KeyRecord(scan, ch, vk, true);
  ZAN_PostKeyboard(ZAN_PRESSED, &key);
}

// The end of the process after a window closed by the user (see the header).
struct PendingEnd {
  std::mutex mutex;
  std::condition_variable wake;
  unsigned generation = 0;
};

// The object is allocated once and never destroyed: a window thread may still be waiting on it
// while the process runs its static destructors.
PendingEnd& Ending() {
  static PendingEnd& ending = *new PendingEnd;
  return ending;
}

// Milliseconds a client gets to shut down after its window has closed. The log text in
// PMThreadFunc says 5 seconds in words, so a new default needs a change there as well.
std::atomic<ULONG> end_wait_ms{5000};

}  // namespace

// Each start takes a new number. A window thread left over from an earlier start then sees a
// number different from its own, and its wait ends without ending the process.
unsigned os2framix_NewStartGeneration() {
  PendingEnd& e = Ending();
  unsigned generation;
  {
    std::lock_guard<std::mutex> lock(e.mutex);
    generation = ++e.generation;
  }
  e.wake.notify_all();
  return generation;
}

// Wakes the waiting window thread to look at orderly_quit again, so that flag must be set before
// this call. Taking and dropping the mutex closes a gap: a waiter that has just read the old flag
// is certain to be asleep, and so able to hear the notify, once the lock is obtained.
void os2framix_CancelPendingEnd() {
  PendingEnd& e = Ending();
  { std::lock_guard<std::mutex> lock(e.mutex); }
  e.wake.notify_all();
}

// Returns true as soon as an orderly quit or a newer start is seen, and false if the time runs out
// first. The condition is tested before sleeping and after each wake-up, so an earlier quit
// returns at once. The device must stay alive until this returns, since the test reads its private
// data.
bool os2framix_WaitForShutdown(VideoSelf device, ULONG wait_ms) {
  PendingEnd& e = Ending();
  PrivateVideoData* hidden = device->hidden;
  std::unique_lock<std::mutex> lock(e.mutex);
  return e.wake.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] {
    return hidden->orderly_quit.load() || e.generation != hidden->start_generation;
  });
}

ULONG os2framix_EndWaitMs() { return end_wait_ms.load(); }
void os2framix_SetEndWaitMsForTesting(ULONG wait_ms) { end_wait_ms.store(wait_ms); }

// The table has 256 entries, one for each value of a UCHAR, so no range check is needed.
ZANKey os2framix_ScanCodeSymbol(UCHAR scan) { return scan_codes[scan].load(std::memory_order_relaxed); }

ZANKey os2framix_ShiftedSymbol(ZANKey sym) {
  for (const ShiftPair& pair : kShifted) {
    if (pair.from == sym) return pair.to;
  }
  return sym;
}

void os2framix_InitKeymap(VideoSelf) {
  // Clears the whole table first, so codes that no run below covers, such as 0x54 and 0x55, give
  // ZANK_UNKNOWN.
  for (auto& entry : scan_codes) entry.store(ZANK_UNKNOWN, std::memory_order_relaxed);
  shift_held.store(0);
  // Stores the symbols at consecutive scan codes from first on, so their order in each list
  // matters. The first run puts ZANK_ESCAPE at 0x01, ZANK_1 at 0x02 and ZANK_TAB at 0x0F; leaving
  // one out would shift the rest of its run.
  auto run = [](int first, std::initializer_list<ZANKey> symbols) {
    for (ZANKey sym : symbols) scan_codes[first++].store(sym, std::memory_order_relaxed);
  };
  run(0x01, {ZANK_ESCAPE, ZANK_1, ZANK_2, ZANK_3, ZANK_4, ZANK_5, ZANK_6, ZANK_7, ZANK_8, ZANK_9, ZANK_0,
             ZANK_HYPHEN_MINUS, ZANK_EQUALS_SIGN, ZANK_BACKSPACE, ZANK_TAB});
  run(0x10, {ZANK_q, ZANK_w, ZANK_e, ZANK_r, ZANK_t, ZANK_y, ZANK_u, ZANK_i, ZANK_o, ZANK_p,
             ZANK_LEFT_SQUARE_BRACKET, ZANK_RIGHT_SQUARE_BRACKET, ZANK_RETURN, ZANK_LEFT_CTRL});
  run(0x1E, {ZANK_a, ZANK_s, ZANK_d, ZANK_f, ZANK_g, ZANK_h, ZANK_j, ZANK_k, ZANK_l, ZANK_SEMICOLON,
             ZANK_APOSTROPHE, ZANK_GRAVE_ACCENT, ZANK_LEFT_SHIFT, ZANK_REVERSE_SOLIDUS});
  run(0x2C, {ZANK_z, ZANK_x, ZANK_c, ZANK_v, ZANK_b, ZANK_n, ZANK_m, ZANK_COMMA, ZANK_FULL_STOP, ZANK_SOLIDUS,
             ZANK_RIGHT_SHIFT, ZANK_KEYPAD_ASTERISK, ZANK_LEFT_ALT, ZANK_SPACE, ZANK_CAPS_LOCK});
  run(0x3B, {ZANK_F1, ZANK_F2, ZANK_F3, ZANK_F4, ZANK_F5, ZANK_F6, ZANK_F7, ZANK_F8, ZANK_F9, ZANK_F10,
             ZANK_NUMLOCK, ZANK_SCROLL_LOCK});
  run(0x47, {ZANK_KEYPAD_7, ZANK_KEYPAD_8, ZANK_KEYPAD_9, ZANK_KEYPAD_HYPHEN_MINUS, ZANK_KEYPAD_4,
             ZANK_KEYPAD_5, ZANK_KEYPAD_6, ZANK_KEYPAD_PLUS_SIGN, ZANK_KEYPAD_1, ZANK_KEYPAD_2, ZANK_KEYPAD_3,
             ZANK_KEYPAD_0, ZANK_KEYPAD_FULL_STOP});
  run(0x56, {ZANK_WORLD_1, ZANK_F11, ZANK_F12});
  run(0x5A, {ZANK_KEYPAD_ENTER, ZANK_RIGHT_CTRL, ZANK_KEYPAD_SOLIDUS, ZANK_PRINT_SCREEN, ZANK_RIGHT_ALT,
             ZANK_PAUSE, ZANK_HOME, ZANK_UP, ZANK_PAGE_UP, ZANK_LEFT, ZANK_RIGHT, ZANK_END, ZANK_DOWN,
             ZANK_PAGE_DOWN, ZANK_INSERT, ZANK_DELETE});
  run(0x7C, {ZANK_MENU});
  run(0x7E, {ZANK_LEFT_SUPER, ZANK_RIGHT_SUPER});
}

// Sets a window's position after correcting it against the desktop. Sideways, it corrects just a
// window that lies wholly outside; vertically, it moves one that sticks out at either end.
BOOL ClampWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  SWP desktop{};
  WinQueryWindowPos(HWND_DESKTOP, &desktop);
  auto clamp = [&](LONG w, LONG h) {
    // With a desktop 1024 wide and a window 648 wide, x 1100 becomes 376, which puts the window
    // against the right edge.
    if (x > desktop.cx) x = desktop.cx - w;
    if (x + w < 0) x = 0;
    if (y < 0) y = 0;
    // Done after the bottom edge so that the top wins when the window is taller than the desktop,
    // keeping the title bar in reach. With heights 800 and 768, y ends as -32.
    if (y + h > desktop.cy) y = desktop.cy - h;
  };
  const bool move = (fl & SWP_MOVE) != 0, size = (fl & SWP_SIZE) != 0;
  SWP now{};
  if (move && size) {
    clamp(cx, cy);
  } else if (move) {
    // A pure move carries no valid size, so the current one is used for the check.
    WinQueryWindowPos(hwnd, &now);
    clamp(now.cx, now.cy);
  } else if (size) {
    WinQueryWindowPos(hwnd, &now);
    x = now.x;
    y = now.y;
    clamp(cx, cy);
    // Growing in place can push the top edge off the desktop, so a pure resize may need a new
    // position too. Without this flag the corrected x and y would be ignored.
    fl |= SWP_MOVE;
  }
  return WinSetWindowPos(hwnd, behind, x, y, cx, cy, fl);
}

MRESULT os2framix_WindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  VideoSelf device = DeviceOf(hwnd);
  switch (msg) {
    case WM_CHAR:
      if (WinQueryWindowPtr(hwnd, 0) != nullptr) KeyMessage(hwnd, mp1, mp2);
      return nullptr;
    case WM_MOUSEMOVE:
      if (device != nullptr) PointerMoved(device, hwnd, mp1);
      return nullptr;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_BUTTON2DOWN:
    case WM_BUTTON2UP:
    case WM_BUTTON3DOWN:
    case WM_BUTTON3UP:
      if (device != nullptr) {
        const bool down = msg == WM_BUTTON1DOWN || msg == WM_BUTTON2DOWN || msg == WM_BUTTON3DOWN;
        // Relies on the message numbers rising from button 1 to button 3, with each button's down
        // before its up.
        const Uint8 button = msg <= WM_BUTTON1UP   ? ZAN_BUTTON_LEFT
                             : msg <= WM_BUTTON2UP ? ZAN_BUTTON_RIGHT
                                                   : ZAN_BUTTON_MIDDLE;
        ButtonChanged(device, hwnd, mp1, down ? ZAN_PRESSED : ZAN_RELEASED, button);
      }
      break;
    case WM_PAINT: {
      RECTL area;
      // The begin and end calls are needed even without a device: they validate the area, and
      // otherwise WM_PAINT would keep coming. The redraw covers the whole window, whatever the
      // area is.
      const HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &area);
      if (device != nullptr) Redraw(device, hwnd);
      WinEndPaint(hps);
      return nullptr;
    }
    case WM_SIZE:
      if (device != nullptr) Redraw(device, hwnd);
      break;
    case WM_ACTIVATE:
      if (device != nullptr) device->hidden->active.store(LONGFROMMP(mp1));
      break;
    case WM_CLOSE:
      os2framix_Log("WM_CLOSE\n");
      if (device != nullptr) {
        // A client whose filter drops the quit request keeps its window.
        if (ZAN_PostQuit() == 0) return nullptr;
        // WM_QUIT makes WinGetMsg return false, which ends the loop in PMThreadFunc; the window is
        // destroyed there.
        WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      }
      break;
    case WM_FRAMIXNOTIFICATION:
      os2framix_Log("WM_FRAMIXNOTIFICATION\n");
      if (LONGFROMMP(mp1) == FRAMIXN_REDRAW && device != nullptr) Redraw(device, hwnd);
      return MRFROMLONG(1);
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void PMThreadFunc(void* argument) {
  auto* device = static_cast<VideoSelf>(argument);
  PrivateVideoData* hidden = device->hidden;
  ZAN_MarkLibraryThread(LibraryThread::kWindow);
  os2framix_Log("[PMThreadFunc] : Starting\n");
  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  // Becomes true only after the message loop has run and ended, so a failed start never reaches
  // the wait that can end the process.
  bool window_closed = false;
  if (hmq == NULLHANDLE) {
    os2framix_Log("[PMThreadFunc] : Could not create message queue!\n");
    os2framix_Log("                 It might be that the application using ZAN is not a PM app!\n");
    hidden->pm_status.store(PMSTATUS_NO_QUEUE);
  } else {
    os2framix_Log("[PMThreadFunc] : Framix_CreateWindow()!\n");
    ULONG frame_flags = kFrameFlags;
    HWND client = 0, frame = 0;
    const BOOL rc = Framix_CreateWindow(HWND_DESKTOP, 0, &frame_flags, "ZAN Application", 0, 0,
                                        &hidden->src_desc, os2framix_WindowProc, &client, &frame);
    os2framix_Log("[PMThreadFunc] : Framix_CreateWindow() rc = %d\n", static_cast<int>(rc));
    if (!rc) {
      os2framix_Log("[PMThreadFunc] : Could not create Framix window!\n");
      hidden->pm_status.store(PMSTATUS_NO_WINDOW);
      WinDestroyMsgQueue(hmq);
    } else {
      // Both handles are stored before the status becomes PMSTATUS_RUNNING, so a thread that sees
      // that status can read them.
      hidden->client_window.store(client);
      hidden->frame_window.store(frame);
      os2framix_Log("[PMThreadFunc] : Framix_AddUserParm()!\n");
      Framix_AddUserParm(client, device);

      os2framix_Log("[PMThreadFunc] : SetWindowPos()!\n");
      RECTL rect{0, 0, static_cast<LONG>(hidden->src_desc.width), static_cast<LONG>(hidden->src_desc.height)};
      // Turns the wanted client area into the frame size around it, so that the client area, not
      // the whole window, matches the source.
      WinCalcFrameRect(frame, &rect, TRUE);
      const LONG fw = rect.xRight - rect.xLeft, fh = rect.yTop - rect.yBottom;
      // Centres the frame: a screen 1024 wide and a frame 648 wide give x 188.
      const LONG x = (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - fw) / 2;
      const LONG y = (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - fh) / 2;
      ClampWindowPos(frame, HWND_TOP, x, y, fw, fh, SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE);

      os2framix_Log("[PMThreadFunc] : Entering message loop\n");
      hidden->pm_status.store(PMSTATUS_RUNNING);
      QMSG qmsg;
      while (WinGetMsg(hab, &qmsg, 0, 0, 0)) WinDispatchMsg(hab, &qmsg);
      os2framix_Log("[PMThreadFunc] : Leaving message loop\n");
      window_closed = true;
      WinDestroyWindow(frame);
      hidden->frame_window.store(0);
      WinDestroyMsgQueue(hmq);
      hidden->pm_status.store(PMSTATUS_NOT_RUNNING);
    }
  }

  WinTerminate(hab);
  // Reached on every path, so the client is also asked to quit when the queue or the window could
  // not be made.
  for (int i = 0; i < 3; ++i) ZAN_PostQuit();
  os2framix_Log("[PMThreadFunc] : End, status is %d!\n", hidden->pm_status.load());

  // A window the user closed asks the client to leave. One that does not
  // shut the display down in time is ended; an orderly shutdown, a failed
  // start and a new start leave the process alone.
  if (!window_closed || os2framix_WaitForShutdown(device, os2framix_EndWaitMs())) return;
  os2framix_Log("[PMThreadFunc] : It seems that the application haven't terminated itself\n");
  os2framix_Log("[PMThreadFunc] : in the last 5 seconds, so we go berserk.\n");
  os2framix_Log("[PMThreadFunc] : Brute force mode. :) Killing process! Dieeeee...\n");
  // EXIT_PROCESS ends all threads of the process, not just this one.
  DosExit(EXIT_PROCESS, 0xFFFFFFFFu);
}
