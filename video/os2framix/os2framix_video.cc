// The "os2framix" display driver: the device, its modes and the source buffer
// the client draws into, copied to the window through Framix.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/error.h"
#include "events/mouse.h"
#include "video/os2framix/os2framix.h"
#include "video/pixels.h"
#include "zan/active.h"
#include "zan/error.h"
#include "zan/thread.h"

namespace {

constexpr ULONG kWindowThreadStack = 65536;
constexpr ULONG kStartPollMs = 32;
constexpr ULONG kQuitPollMs = 64;

// Consumes args, so each caller starts a fresh va_list for its one call and ends it afterwards.
void VLog(bool flush, const char* format, va_list args) {
  std::vprintf(format, args);
  if (flush) std::fflush(stdout);
}

// The window system's calls need a message queue on the calling thread. This
// one makes it when the thread has none and takes it down again; a thread
// that had one keeps it.
class TemporaryQueue {
 public:
  TemporaryQueue() {
    const HAB hab = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab, 0);
    // Creation fails on a thread that already has a queue, so the absence of an error is what
    // tells that this object owns the new one.
    created_ = ERRORIDERROR(WinGetLastError(hab)) == 0;
  }
  // Answers whether a queue was taken down.
  bool Close() {
    if (!created_) return false;
    // Cleared before the queue goes, so the destructor does nothing after an explicit Close.
    created_ = false;
    WinDestroyMsgQueue(hmq_);
    return true;
  }
  ~TemporaryQueue() { Close(); }
  // A copy would destroy the same queue a second time.
  TemporaryQueue(const TemporaryQueue&) = delete;
  TemporaryQueue& operator=(const TemporaryQueue&) = delete;

 private:
  HMQ hmq_ = 0;
  bool created_ = false;
};

PrivateVideoData* Hidden(VideoSelf _this) { return _this->hidden; }

bool Running(VideoSelf _this) { return Hidden(_this)->pm_status.load() == PMSTATUS_RUNNING; }

// A mode's pixel layout as a pixel format; the palette, colour key and
// alpha stay as they are.
void FillFormat(ZAN_PixelFormat* format, const FramixMode& mode) {
  // The channel's mask is counted from bit 0 and moved to its place in the pixel: a mask of 0x1F
  // at position 11 becomes 0xF800.
  auto channel = [](const FramixChannel& c, Uint32* mask, Uint8* shift, Uint8* loss) {
    *mask = Uint32{c.mask} << c.position;
    *shift = c.position;
    *loss = c.loss;
  };
  channel(mode.red, &format->r_mask, &format->r_shift, &format->r_loss);
  channel(mode.green, &format->g_mask, &format->g_shift, &format->g_loss);
  channel(mode.blue, &format->b_mask, &format->b_shift, &format->b_loss);
  channel(mode.alpha, &format->a_mask, &format->a_shift, &format->a_loss);
  format->bits_per_pixel = static_cast<Uint8>(mode.bpp & 0xFF);
  // Rounded up to whole bytes, so a 15-bit mode takes (15 + 7) / 8 = 2 bytes per pixel.
  format->bytes_per_pixel = static_cast<Uint8>((mode.bpp + 7) / 8);
}

void FreeRectList(PrivateVideoData* hidden) {
  if (hidden->rect_list == nullptr) return;
  for (ZAN_Rect** r = hidden->rect_list; *r != nullptr; ++r) std::free(*r);
  std::free(hidden->rect_list);
  // ListModes grows the list from this pointer with realloc, which needs null, not a freed block,
  // to start a new one.
  hidden->rect_list = nullptr;
}

// Under hmtxUseSrcBuffer: the buffer and its description become those of
// `mode` (the old buffer is freed first). False when no memory was found.
bool ReplaceSource(PrivateVideoData* hidden, const FramixMode& mode) {
  std::free(hidden->src_buffer);
  hidden->src_desc = mode;
  // The description is a copy of a node in mode_list; cutting the link keeps it a single mode and
  // not the head of the rest of the list.
  hidden->src_desc.next = nullptr;
  hidden->src_width.store(mode.width);
  hidden->src_height.store(mode.height);
  // Cleared, so that a window painted before the first update shows black.
  hidden->src_buffer = static_cast<Uint8*>(std::calloc(std::size_t{mode.scanline} * mode.height, 1));
  return hidden->src_buffer != nullptr;
}

// Waits for the window thread to end, once.
void JoinWindowThread(PrivateVideoData* hidden) {
  // An id of 0 means there is no thread to wait for, so VideoQuit and DeleteDevice can both come
  // through here.
  if (hidden->pm_thread_id <= 0) return;
  // DosWaitThread writes the id of the ended thread back through its argument, hence the local
  // copy.
  TID tid = static_cast<TID>(hidden->pm_thread_id);
  DosWaitThread(&tid, DCWW_WAIT);
  hidden->pm_thread_id = 0;
}

// The source's size on screen: where its pixel (x, y), row 0 at the top,
// lies in the client window.
struct ClientGeometry {
  SWP client;
  LONG width, height;  // of the source
};

ClientGeometry QueryClient(PrivateVideoData* hidden) {
  // Starts zeroed, so a failed window query leaves a client size of 0, which RefreshMouse tests
  // before dividing. The source size comes from the atomics, without taking the buffer's mutex.
  ClientGeometry g{};
  WinQueryWindowPos(hidden->client_window.load(), &g.client);
  g.width = static_cast<LONG>(hidden->src_width.load());
  g.height = static_cast<LONG>(hidden->src_height.load());
  return g;
}

// Operations.

int os2framix_VideoInit(VideoSelf _this, ZAN_PixelFormat* vformat) {
  // Prepares the format, the mutex and the source buffer before the window thread starts, since
  // that thread redraws from them. Success is reported once the thread says it is running. A
  // failure return leaves the mutex and buffer in place for DeleteDevice to release.
  PrivateVideoData* hidden = Hidden(_this);
  const FramixMode* desktop = Framix_QueryDesktopMode();
  if (desktop == nullptr) {
    ZAN_SetError("Could not query desktop video mode!");
    os2framix_LogUnflushed("[os2framix_VideoInit] : Could not query desktop video mode!\n");
    return -1;
  }
  FillFormat(vformat, *desktop);
  _this->info.window_manager = 1;
  FreeRectList(hidden);
  hidden->active.store(0);
  hidden->skip_moves.store(0);
  hidden->pointer_visible.store(1);
  hidden->orderly_quit.store(false);
  // Created once per device; a later start finds it set and keeps it, and DeleteDevice closes it.
  if (hidden->hmtxUseSrcBuffer == 0) DosCreateMutexSem(nullptr, &hidden->hmtxUseSrcBuffer, 0, 0);

  // The first source buffer has the first mode's shape; a display without
  // modes leaves nothing to show.
  if (hidden->mode_list == nullptr) {
    ZAN_SetError("No video modes available!");
    os2framix_LogUnflushed("[os2framix_VideoInit] : No video modes available!\n");
    return -1;
  }
  DosRequestMutexSem(hidden->hmtxUseSrcBuffer, SEM_INDEFINITE_WAIT);
  const bool buffer = ReplaceSource(hidden, *hidden->mode_list);
  DosReleaseMutexSem(hidden->hmtxUseSrcBuffer);
  if (!buffer) {
    os2framix_Log("[os2framix_VideoInit] : Yikes, not enough memory for new video buffer!\n");
    ZAN_SetError("Not enough memory for new video buffer!\n");
    return -1;
  }

  // Taken before the thread exists, so the thread finds its generation already in the device, and
  // an end still pending from an earlier window is cancelled.
  hidden->start_generation = os2framix_NewStartGeneration();
  // Must precede the thread's creation: set afterwards, it could overwrite the status the new
  // thread has just reported, and the polling loop below would wait forever.
  hidden->pm_status.store(PMSTATUS_NOT_RUNNING);
  const Uint32 tid = ZAN_BeginThread(PMThreadFunc, kWindowThreadStack, _this);
  hidden->pm_thread_id = static_cast<int>(tid);
  // The id is tested as a signed number, so both 0 and an all-ones result count as failure.
  // Storing 0 then keeps JoinWindowThread from waiting for a thread that was never made.
  if (hidden->pm_thread_id <= 0) {
    hidden->pm_thread_id = 0;
    os2framix_LogUnflushed("[os2framix_VideoInit] : Could not create PM thread!\n");
    ZAN_SetError("Could not create PM thread");
    return -1;
  }
  DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, tid);

  int status;
  while ((status = hidden->pm_status.load()) == PMSTATUS_NOT_RUNNING) DosSleep(kStartPollMs);
  // The loop ends on any status other than not running, so what is left here is a missing queue
  // (2) or a missing window (3).
  if (status == PMSTATUS_RUNNING) return 0;
  // The thread gave up and ends by itself.
  JoinWindowThread(hidden);
  os2framix_LogUnflushed("[os2framix_VideoInit] : PMThread reported an error : %d\n", status);
  ZAN_SetError("Error initializing PM thread");
  return -1;
}

// Answers the modes of exactly the requested depth, largest area first, or null when there are
// none. The list stays the driver's: the next call, VideoQuit or DeleteDevice frees it, so callers
// must not keep it.
ZAN_Rect** os2framix_ListModes(VideoSelf _this, ZAN_PixelFormat* format, Uint32) {
  PrivateVideoData* hidden = Hidden(_this);
  os2framix_LogUnflushed("[os2framix_ListModes] : ListModes of %d Bpp\n", format->bits_per_pixel);
  FreeRectList(hidden);
  int count = 0;
  for (const FramixMode* mode = hidden->mode_list; mode != nullptr; mode = mode->next) {
    if (mode->bpp != format->bits_per_pixel) continue;
    auto* rect = static_cast<ZAN_Rect*>(std::malloc(sizeof(ZAN_Rect)));
    // Running out of memory drops this mode from the answer and keeps those already listed.
    if (rect == nullptr) continue;
    // Room for the entries so far, the new one and the closing null. When realloc fails the old
    // block is still valid and still terminated, so the loop can go on with it.
    auto** grown = static_cast<ZAN_Rect**>(std::realloc(hidden->rect_list, sizeof(ZAN_Rect*) * (count + 2)));
    if (grown == nullptr) {
      std::free(rect);
      continue;
    }
    hidden->rect_list = grown;
    *rect = ZAN_Rect{0, 0, static_cast<Uint16>(mode->width), static_cast<Uint16>(mode->height)};
    // Insertion by falling area: with 1024x768 (786432) and 640x480 (307200) listed, 800x600
    // (480000) stops at index 1 and pushes the smaller one along. Equal areas keep the order of
    // mode_list.
    const long area = long{rect->w} * rect->h;
    int at = 0;
    while (at < count && long{grown[at]->w} * grown[at]->h >= area) ++at;
    // This can overwrite the closing null, which is why it is written again after the insertion.
    std::memmove(&grown[at + 1], &grown[at], sizeof(ZAN_Rect*) * (count - at));
    grown[at] = rect;
    grown[++count] = nullptr;
  }
  return hidden->rect_list;
}

// The mode a request gets: the same size (a deeper mode replaces a first find
// only while that one's depth differs from the request), else the mode of the
// requested depth whose excess width times excess height is smallest.
const FramixMode* ChooseMode(const FramixMode* list, ULONG width, ULONG height, ULONG bpp) {
  // The first pass wants the exact size. For a request of 24 bits with 16, 24 and 32 listed in
  // that order, 24 replaces 16 and then stays, as its depth matches; had 32 come first, it would
  // stay, since 24 is not deeper.
  const FramixMode* found = nullptr;
  for (const FramixMode* m = list; m != nullptr; m = m->next) {
    if (m->width != width || m->height != height || m->bpp == 8) continue;
    if (found == nullptr || (found->bpp != bpp && m->bpp > found->bpp)) found = m;
  }
  if (found != nullptr) return found;
  os2framix_Log("[os2framix_SetVideoMode] : Requested video mode not found, looking for a similar one!\n");
  ULONG best = 0;
  for (const FramixMode* m = list; m != nullptr; m = m->next) {
    // Smaller modes are skipped before the unsigned subtractions below, which would otherwise wrap
    // round to huge values.
    if (m->width < width || m->height < height || m->bpp != bpp) continue;
    // For 700x500, 800x600 scores 100 * 100 = 10000 and 1024x768 scores 324 * 268 = 86832, so the
    // former wins. A mode that matches one side exactly scores 0 however far the other side is
    // off, and the first of equal scores is kept.
    const ULONG excess = (m->width - width) * (m->height - height);
    if (found == nullptr || excess < best) {
      found = m;
      best = excess;
    }
  }
  return found;
}

// Picks a mode, swaps the source buffer, resizes the window on the desktop, describes the new
// buffer in the surface and enters full screen last. The surface gets the mode's size, which may
// be larger than the one asked for.
ZAN_Surface* os2framix_SetVideoMode(VideoSelf _this, ZAN_Surface* current, int width, int height, int bpp,
                                    Uint32 flags) {
  PrivateVideoData* hidden = Hidden(_this);
  if (!Running(_this) || current == nullptr || current->format == nullptr) return nullptr;
  os2framix_Log("[os2framix_SetVideoMode] : Request for %dx%d @ %dBPP\n", width, height, bpp);
  // ChooseMode passes over 8-bit modes when it looks for an exact size; raising the depth here
  // keeps its second search from choosing one too.
  if (bpp == 8) bpp = 32;
  os2framix_Log("[os2framix_SetVideoMode] : Changed request to %dx%d @ %dBPP\n", width, height, bpp);

  const FramixMode* mode = ChooseMode(hidden->mode_list, static_cast<ULONG>(width),
                                      static_cast<ULONG>(height), static_cast<ULONG>(bpp));
  if (mode == nullptr) {
    os2framix_Log("[os2framix_SetVideoMode] : Requested video mode not found!\n");
    return nullptr;
  }
  os2framix_Log("[os2framix_SetVideoMode] : Found mode!\n");
  // Covers the window calls below; the early returns take the queue down through the destructor.
  TemporaryQueue queue;

  // The window thread redraws from this buffer, so freeing the old one and announcing the new
  // shape to Framix happen as one step under the mutex.
  if (DosRequestMutexSem(hidden->hmtxUseSrcBuffer, SEM_INDEFINITE_WAIT) != NO_ERROR) {
    os2framix_Log("[os2framix_SetVideoMode] : Could not get hmtxUseSrcBuffer!\n");
    return nullptr;
  }
  const HWND client = hidden->client_window.load();
  const HWND frame = hidden->frame_window.load();
  if (!ReplaceSource(hidden, *mode)) {
    os2framix_Log("[os2framix_SetVideoMode] : Yikes, not enough memory for new video buffer!\n");
    DosReleaseMutexSem(hidden->hmtxUseSrcBuffer);
    return nullptr;
  }
  Framix_ChangeSource(client, &hidden->src_desc);
  DosReleaseMutexSem(hidden->hmtxUseSrcBuffer);

  // Full screen remembers the window's place and size to go back to; the new
  // size must be the window's own, so it is set on the desktop.
  if (Framix_QueryFullScreen(client)) Framix_SetFullScreen(client, FALSE);
  // Starts from the client area's size; WinCalcFrameRect with TRUE turns it into the frame's size,
  // so borders and title bar do not eat into the picture. SWP_MOVE is not among the flags, so the
  // zero position asks for no move.
  RECTL rect{0, 0, static_cast<LONG>(mode->width), static_cast<LONG>(mode->height)};
  WinCalcFrameRect(frame, &rect, TRUE);
  ClampWindowPos(frame, HWND_TOP, 0, 0, rect.xRight - rect.xLeft, rect.yTop - rect.yBottom,
                 SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);

  // Other requested flags are dropped. ZAN_PREALLOC marks the pixels as not the surface's own:
  // they are the driver's source buffer, which ReplaceSource or DeleteDevice frees.
  current->flags = (flags & ZAN_HWSURFACE) | (flags & ZAN_FULLSCREEN) | ZAN_PREALLOC;
  current->width = static_cast<int>(mode->width);
  current->height = static_cast<int>(mode->height);
  FillFormat(current->format, *mode);
  // The format was rewritten in place, so the pointer alone does not show that the layout has
  // changed.
  MarkFormatChanged(current);
  current->pitch = static_cast<Uint16>(mode->scanline);
  current->pixels = hidden->src_buffer;

  if (flags & ZAN_FULLSCREEN) {
    os2framix_Log("[os2framix_SetVideoMode] : Also trying to switch to fullscreen\n");
    Framix_SetFullScreen(client, TRUE);
    os2framix_SetCursorSlots(_this, 1);
  } else {
    os2framix_Log("[os2framix_SetVideoMode] : Also trying to switch to desktop mode\n");
    Framix_SetFullScreen(client, FALSE);
    os2framix_SetCursorSlots(_this, 0);
  }

  // Closed by hand, ahead of the destructor, just to log whether this call had made the queue.
  if (queue.Close()) os2framix_Log("[os2framix_SetVideoMode] : Destroying message queue\n");
  os2framix_Log("[os2framix_SetVideoMode] : Done\n");
  return current;
}

void os2framix_UpdateRects(VideoSelf _this, int count, ZAN_Rect* rects) {
  PrivateVideoData* hidden = Hidden(_this);
  if (!Running(_this)) return;
  // Held over the whole list, so a mode change cannot swap the buffer between two rectangles.
  if (DosRequestMutexSem(hidden->hmtxUseSrcBuffer, SEM_INDEFINITE_WAIT) != NO_ERROR) return;
  const HWND client = hidden->client_window.load();
  for (int i = 0; i < count; ++i) {
    // The row comes before the column in this call, unlike the order in ZAN_Rect.
    Framix_CopyRect(client, hidden->src_buffer, rects[i].y, rects[i].x, rects[i].w, rects[i].h);
  }
  DosReleaseMutexSem(hidden->hmtxUseSrcBuffer);
}

// Answers 1 when the switch was asked for and 0 when no window is running. The cursor slot follows
// the mode, so cursors made from now on suit it.
int os2framix_ToggleFullScreen(VideoSelf _this, int on) {
  os2framix_Log("[os2framix_ToggleFullScreen] : %d\n", on);
  if (!Running(_this)) return 0;
  Framix_SetFullScreen(Hidden(_this)->client_window.load(), on ? TRUE : FALSE);
  os2framix_SetCursorSlots(_this, on);
  return 1;
}

int os2framix_IconifyWindow(VideoSelf _this) {
  PrivateVideoData* hidden = Hidden(_this);
  // A full-screen display is not minimised; 0 tells the caller that nothing was done.
  if (!Running(_this) || Framix_QueryFullScreen(hidden->client_window.load())) return 0;
  TemporaryQueue queue;
  WinSetWindowPos(hidden->frame_window.load(), HWND_TOP, 0, 0, 0, 0, SWP_MINIMIZE);
  return 1;
}

void os2framix_SetCaption(VideoSelf _this, const char* title, const char*) {
  if (!Running(_this)) return;
  TemporaryQueue queue;
  WinSetWindowText(Hidden(_this)->frame_window.load(), title);
}

void os2framix_SetIcon(VideoSelf, ZAN_Surface*, Uint8*) { os2framix_Log("[os2framix_SetIcon] : TODO!\n"); }

int os2framix_SetColors(VideoSelf, int, int, ZAN_Color*) {
  os2framix_Log("[os2framix_SetColors] : TODO!\n");
  return 1;
}

// Tells the event side afresh what the window's state is: with the window active, the three focus
// states and the pointer's place in source pixels; otherwise their loss and a position of -1, -1.
void os2framix_RefreshMouse(VideoSelf _this) {
  PrivateVideoData* hidden = Hidden(_this);
  if (!Running(_this)) return;
  TemporaryQueue queue;
  if (hidden->active.load() != 0) {
    ZAN_PostAppActive(1, ZAN_APPMOUSEFOCUS);
    ZAN_PostAppActive(1, ZAN_APPINPUTFOCUS);
    ZAN_PostAppActive(1, ZAN_APPACTIVE);
    POINTL p{0, 0};
    WinQueryPointerPos(HWND_DESKTOP, &p);
    WinMapWindowPoints(HWND_DESKTOP, hidden->client_window.load(), &p, 1);
    const ClientGeometry g = QueryClient(hidden);
    // A client area without width or height would make the scaling below divide by zero.
    if (g.client.cx > 0 && g.client.cy > 0) {
      // Signed: a pointer left of or below the window stays outside it.
      const LONG x = p.x * g.width / g.client.cx;
      // Window coordinates grow upwards from the bottom while source rows count from the top. With
      // a client 960 high showing 480 rows, a pointer at 0 scales to 0 and is posted as 480 - 0 -
      // 1 = 479, the last row.
      const LONG y = p.y * g.height / g.client.cy;
      ZAN_PostMouseMotion(0, 0, static_cast<Sint16>(x), static_cast<Sint16>(g.height - y - 1));
    }
  } else {
    ZAN_PostAppActive(0, ZAN_APPMOUSEFOCUS);
    ZAN_PostAppActive(0, ZAN_APPINPUTFOCUS);
    ZAN_PostAppActive(0, ZAN_APPACTIVE);
    ZAN_PostMouseMotion(0, 0, -1, -1);
  }
}

// Cursors: in full screen the system pointer stands for every cursor; on the
// desktop the front end draws the cursor itself.
WMcursor pointer_cursor{0};

// Every call answers the same static token, so it must never be freed; os2framix_FreeWMCursor
// accordingly does nothing.
WMcursor* CreateSystemPointerCursor(VideoSelf, Uint8*, Uint8*, int, int, int, int) { return &pointer_cursor; }
WMcursor* CreateNoCursor(VideoSelf, Uint8*, Uint8*, int, int, int, int) { return nullptr; }

// A null cursor hides the system pointer. The choice is also kept in pointer_visible, where other
// code of the driver can read it.
int os2framix_ShowWMCursor(VideoSelf _this, WMcursor* cursor) {
  WinShowPointer(HWND_DESKTOP, cursor != nullptr ? TRUE : FALSE);
  Hidden(_this)->pointer_visible.store(cursor != nullptr ? 1 : 0);
  return 1;
}

// Takes a position in source pixels, posts it as a motion at once and then moves the system
// pointer to the matching place on the desktop.
void os2framix_WarpWMCursor(VideoSelf _this, Uint16 x, Uint16 y) {
  PrivateVideoData* hidden = Hidden(_this);
  const ClientGeometry g = QueryClient(hidden);
  POINTL origin{g.client.x, g.client.y};
  // The client's position is relative to its frame, so it is mapped from there to desktop
  // coordinates.
  WinMapWindowPoints(hidden->frame_window.load(), HWND_DESKTOP, &origin, 1);
  ZAN_PostMouseMotion(0, 0, static_cast<Sint16>(x), static_cast<Sint16>(y));
  if (g.width <= 0 || g.height <= 0) return;
  // The reverse of the scaling in RefreshMouse. With a 1280x960 client and a 640x480 source, x 100
  // lands 200 to the right of the origin, and y 0 lands 960 - 0 - 1 = 959 above it, the top line.
  WinSetPointerPos(HWND_DESKTOP, origin.x + x * g.client.cx / g.width,
                   origin.y + g.client.cy - y * g.client.cy / g.height - 1);
}

void os2framix_FreeWMCursor(VideoSelf, WMcursor*) {}
void os2framix_MoveWMCursor(VideoSelf, int, int) {}
void os2framix_UpdateMouseMode(VideoSelf) {}

// There is nothing to fetch here, because the window thread turns its messages into events itself.
void os2framix_PumpEvents(VideoSelf) {}

// Ends the window thread and frees the mode lists. The source buffer and its mutex stay until
// DeleteDevice, as the screen surface's pixels point into that buffer.
void os2framix_VideoQuit(VideoSelf _this) {
  PrivateVideoData* hidden = Hidden(_this);
  os2framix_Log("[os2framix_VideoQuit]\n");
  // Set before WM_QUIT is posted, so the thread already sees an orderly shutdown when its loop
  // ends.
  hidden->orderly_quit.store(true);
  if (Running(_this)) {
    WinPostMsg(hidden->frame_window.load(), WM_QUIT, nullptr, nullptr);
    while (Running(_this)) DosSleep(kQuitPollMs);
  }
  // Also a window closed earlier by the user: the client has left in order.
  os2framix_CancelPendingEnd();
  // Has to follow the cancelling call: a thread still waiting for the client after its window was
  // closed would otherwise hold up this join until its time ran out.
  JoinWindowThread(hidden);
  FreeRectList(hidden);
  if (hidden->mode_list != nullptr) {
    Framix_FreeModeList(hidden->mode_list);
    hidden->mode_list = nullptr;
  }
}

// The window thread redraws from the source buffer under its mutex.
void os2framix_HoldScreenCopies(VideoSelf _this) {
  // Every hold needs a release from the same thread, since the semaphore belongs to the thread
  // that requested it. Requests by that thread nest, so it can still call UpdateRects while
  // holding.
  DosRequestMutexSem(Hidden(_this)->hmtxUseSrcBuffer, SEM_INDEFINITE_WAIT);
}

void os2framix_ReleaseScreenCopies(VideoSelf _this) { DosReleaseMutexSem(Hidden(_this)->hmtxUseSrcBuffer); }

// The driver offers no surfaces in video memory. The screen's pixels are ordinary memory, so
// locking has nothing to do and reports success.
int os2framix_AllocHWSurface(VideoSelf, ZAN_Surface*) { return -1; }
int os2framix_LockHWSurface(VideoSelf, ZAN_Surface*) { return 0; }
void os2framix_UnlockHWSurface(VideoSelf, ZAN_Surface*) {}
void os2framix_FreeHWSurface(VideoSelf, ZAN_Surface*) {}

// The window thread is ended first because it uses the buffer, the mutex and the device itself;
// those go afterwards, and Framix is shut down last.
void os2framix_DeleteDevice(VideoSelf _this) {
  PrivateVideoData* hidden = Hidden(_this);
  os2framix_Log("[os2framix_DeleteDevice]\n");
  // A device deleted without VideoQuit still must not leave its window
  // thread behind, nor a pending end of the process.
  if (hidden->pm_thread_id > 0) {
    hidden->orderly_quit.store(true);
    if (Running(_this)) WinPostMsg(hidden->frame_window.load(), WM_QUIT, nullptr, nullptr);
    os2framix_CancelPendingEnd();
    JoinWindowThread(hidden);
  }
  Framix_FreeModeList(hidden->mode_list);
  FreeRectList(hidden);
  std::free(hidden->src_buffer);
  if (hidden->hmtxUseSrcBuffer != 0) DosCloseMutexSem(hidden->hmtxUseSrcBuffer);
  delete hidden;
  delete _this;
  Framix_Uninitialize();
}

// Makes no check of its own; a Framix that cannot start shows up as a null device from
// CreateDevice.
int os2framix_Available() { return 1; }

VideoDevice* os2framix_CreateDevice(int) {
  auto* device = new (std::nothrow) VideoDevice{};
  // Value-initialised, so the pointers, the mutex handle and the thread id start at zero, which
  // the cleanup functions read as nothing to release. The second allocation is skipped when the
  // first failed, so one test covers both.
  auto* hidden = device != nullptr ? new (std::nothrow) PrivateVideoData{} : nullptr;
  if (hidden == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    delete device;
    return nullptr;
  }
  device->hidden = hidden;

  device->VideoInit = os2framix_VideoInit;
  device->ListModes = os2framix_ListModes;
  device->SetVideoMode = os2framix_SetVideoMode;
  device->ToggleFullScreen = os2framix_ToggleFullScreen;
  device->RefreshMouse = os2framix_RefreshMouse;
  device->CreateYUVOverlay = nullptr;
  device->SetColors = os2framix_SetColors;
  device->UpdateRects = os2framix_UpdateRects;
  device->VideoQuit = os2framix_VideoQuit;
  device->AllocVideoSurface = os2framix_AllocHWSurface;
  device->CheckVideoBlit = nullptr;
  device->FillVideoRect = nullptr;
  device->SetVideoColorKey = nullptr;
  device->SetVideoAlpha = nullptr;
  device->LockVideoSurface = os2framix_LockHWSurface;
  device->UnlockVideoSurface = os2framix_UnlockHWSurface;
  device->FlipVideoSurface = nullptr;
  device->FreeVideoSurface = os2framix_FreeHWSurface;
  device->SetCaption = os2framix_SetCaption;
  device->SetIcon = os2framix_SetIcon;
  device->IconifyWindow = os2framix_IconifyWindow;
  device->GrabInput = nullptr;
  device->GetWMInfo = nullptr;
  device->FreeDriverCursor = os2framix_FreeWMCursor;
  device->ShowDriverCursor = os2framix_ShowWMCursor;
  device->WarpDriverCursor = os2framix_WarpWMCursor;
  device->MoveDriverCursor = os2framix_MoveWMCursor;
  device->UpdateMouseMode = os2framix_UpdateMouseMode;
  // Until the first mode is set, cursors are created as for full screen; each successful
  // SetVideoMode then picks the slot anew.
  os2framix_SetCursorSlots(device, 1);
  device->InitKeymap = os2framix_InitKeymap;
  device->PumpEvents = os2framix_PumpEvents;
  device->DeleteDevice = os2framix_DeleteDevice;
  device->HoldScreenCopies = os2framix_HoldScreenCopies;
  device->ReleaseScreenCopies = os2framix_ReleaseScreenCopies;

  // On failure the two objects are deleted directly and not through DeleteDevice, which would also
  // shut down a Framix that never started.
  if (!Framix_Initialize()) {
    os2framix_LogUnflushed("[os2framix_CreateDevice] : Could not initialize Framix!\n");
    ZAN_SetError("Could not initialize Framix!");
    delete hidden;
    delete device;
    return nullptr;
  }
  // An empty list is not an error yet; VideoInit reports it when the display is started.
  hidden->mode_list = Framix_QueryModes();
  return device;
}

}  // namespace

void os2framix_SetCursorSlots(VideoSelf _this, int full_screen) {
  // Affects cursors created from now on; those that exist keep the token or null they were given.
  _this->CreateDriverCursor = full_screen ? CreateSystemPointerCursor : CreateNoCursor;
}

void os2framix_Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VLog(true, format, args);
  va_end(args);
}

void os2framix_LogUnflushed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VLog(false, format, args);
  va_end(args);
}

VideoDriverEntry OS2FRAMIX_bootstrap = {"os2framix", "OS/2 Video Output using Framix", os2framix_Available,
                                        os2framix_CreateDevice};
