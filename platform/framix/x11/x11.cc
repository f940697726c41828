// The X11 display back end: one X window per frame (the window manager draws
// the decoration outside it), pictures in MIT-SHM images where the server
// shares memory with us and in plain images put over the wire elsewhere, and
// a reader thread that turns X events into PM messages.
//
// Every Xlib call is made under this back end's lock (Xlib threading is
// initialised as well, for any other Xlib user in the process); the reader
// collects what it read under the lock and reports it after letting go.
//
// FRAMIX_X11_SHM=0 turns shared memory off.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/framix/backend.h"
#include "platform/framix/input.h"
#include "platform/framix/pixels.h"
#include "platform/pm/pm_internal.h"

namespace framix {

namespace {

// Shows each frame as an X window and turns X events back into PM messages, flipping y on the way,
// since X counts from the top and PM from the bottom. The program's calls and a reader thread
// share one X object under its mutex. The reader gathers Reports under the lock and delivers them
// after releasing it. Drawing goes through an image per frame: BeginDraw locks and hands out the
// pixels, EndDraw sends the changed part and unlocks. Open must succeed before the other
// operations, and Close stops the reader before it takes the display down.
struct XFrame {
  Window window = 0;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool shared = false;
  LONG width = 0, height = 0;  // the window's size as X last told us
  // The picture's own size, set by EnsureImage from what the drawer asks for; it can differ from
  // the window's size while a resize is under way.
  LONG image_width = 0, image_height = 0;
  LONG x = 0, y = 0;  // desktop position, PM coordinates
  bool mapped = false;
  bool activate_when_mapped = false;
  bool full_screen = false;
};

// What the reader thread saw, reported once the lock is let go.
struct Report {
  enum Kind { kKey, kMove, kButton, kClose, kFocus, kExpose, kPlace } kind;
  HWND frame;
  bool down = false;
  UCHAR scan = 0;
  USHORT ch = 0, vk = 0;
  int button = 0;
  LONG x = 0, y = 0, cx = 0, cy = 0;
};

// frames and by_window must list the same windows, since Translate goes from X window to frame
// through one and then indexes the other. stopping is atomic because Read tests it without the
// lock.
struct X {
  std::mutex mutex;
  Display* display = nullptr;
  int screen = 0;
  Window root = 0;
  Visual* visual = nullptr;
  int depth = 0;
  GC gc = nullptr;
  FramixMode desktop{};
  bool shm = false;
  bool window_manager = false;
  Cursor invisible = 0;
  bool pointer_visible = true;
  Atom wm_protocols = 0, wm_delete = 0, net_wm_state = 0, net_wm_fullscreen = 0, net_wm_name = 0, utf8 = 0;
  std::unordered_map<HWND, XFrame> frames;
  std::unordered_map<Window, HWND> by_window;
  std::thread reader;
  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  XErrorHandler previous_handler = nullptr;
  bool probing = false;  // errors are expected: the shared-memory probe runs
  int trapped_error = 0;
};

// Never freed, so the reader, the error handler and late callers cannot find it destroyed at exit.
X& Global() {
  static X& x = *new X;
  return x;
}

// X errors on our display are noted (for the shared-memory probe) and, outside
// the probe, printed: the default handler would end the process.
int OnXError(Display* display, XErrorEvent* event) {
  X& x = Global();
  // Xlib has one error handler per process, so errors of other connections go to whoever was
  // installed before. It can run inside Xlib calls made under the lock, and so must not take the
  // mutex itself.
  if (display != x.display && x.previous_handler != nullptr) return x.previous_handler(display, event);
  x.trapped_error = event->error_code;
  if (!x.probing) {
    char text[128];
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "Framix: X error: %s (request %d.%d)\n", text, event->request_code,
                 event->minor_code);
  }
  return 0;
}

// PC scan codes of the X key codes: an X key code less 8 is the Linux input
// code, which equals the set-1 scan code for the main block and the keypad;
// the keys beyond it take the extended codes the driver's table knows.
UCHAR ScanCode(unsigned keycode) {
  if (keycode < 8) return 0;
  const unsigned code = keycode - 8;
  // Key code 38 becomes 30, or 0x1E, and passes through unchanged.
  if (code >= 1 && code <= 88) return static_cast<UCHAR>(code);
  if (code >= 102 && code <= 111) return static_cast<UCHAR>(0x60 + (code - 102));  // Home .. Delete
  switch (code) {
    case 96:  // keypad Enter
      return 0x5A;
    case 97:  // right Ctrl
      return 0x5B;
    case 98:  // keypad /
      return 0x5C;
    case 99:  // Print Screen / SysRq
      return 0x5D;
    case 100:  // right Alt
      return 0x5E;
    case 119:  // Pause
      return 0x5F;
    case 127:  // Menu
      return 0x7C;
    case 125:  // left Super
      return 0x7E;
    case 126:  // right Super
      return 0x7F;
    default:
      return 0;
  }
}

// 0 means no virtual key, as for letters, whose character travels in Report::ch instead. The F
// keys rely on both sets of constants running without gaps: F5 is XK_F1 + 4 and gives VK_F1 + 4.
USHORT VirtualKey(KeySym sym) {
  if (sym >= XK_F1 && sym <= XK_F24) return static_cast<USHORT>(VK_F1 + (sym - XK_F1));
  switch (sym) {
    case XK_Shift_L:
    case XK_Shift_R:
      return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R:
      return VK_CTRL;
    case XK_Alt_L:
    case XK_Meta_L:
      return VK_ALT;
    case XK_Alt_R:
    case XK_ISO_Level3_Shift:
    case XK_Mode_switch:
      return VK_ALTGRAF;
    case XK_BackSpace:
      return VK_BACKSPACE;
    case XK_Tab:
      return VK_TAB;
    case XK_ISO_Left_Tab:
      return VK_BACKTAB;
    case XK_Return:
      return VK_NEWLINE;
    case XK_KP_Enter:
      return VK_ENTER;
    case XK_Escape:
      return VK_ESC;
    case XK_space:
      return VK_SPACE;
    case XK_Pause:
      return VK_PAUSE;
    case XK_Break:
      return VK_BREAK;
    case XK_Caps_Lock:
      return VK_CAPSLOCK;
    case XK_Num_Lock:
      return VK_NUMLOCK;
    case XK_Scroll_Lock:
      return VK_SCRLLOCK;
    case XK_Print:
      return VK_PRINTSCRN;
    case XK_Sys_Req:
      return VK_SYSRQ;
    case XK_Page_Up:
    case XK_KP_Page_Up:
      return VK_PAGEUP;
    case XK_Page_Down:
    case XK_KP_Page_Down:
      return VK_PAGEDOWN;
    case XK_End:
    case XK_KP_End:
      return VK_END;
    case XK_Home:
    case XK_KP_Home:
      return VK_HOME;
    case XK_Left:
    case XK_KP_Left:
      return VK_LEFT;
    case XK_Up:
    case XK_KP_Up:
      return VK_UP;
    case XK_Right:
    case XK_KP_Right:
      return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down:
      return VK_DOWN;
    case XK_Insert:
    case XK_KP_Insert:
      return VK_INSERT;
    case XK_Delete:
    case XK_KP_Delete:
      return VK_DELETE;
    default:
      return 0;
  }
}

// Under the lock.
LONG ScreenHeight(const X& x) { return static_cast<LONG>(x.desktop.height); }

// The order matters for a shared image: the server is told to detach, XSync waits until it has,
// and then the memory is unmapped here. On a frame without an image it does nothing.
void FreeImage(X& x, XFrame& f) {
  if (f.image == nullptr) return;
  if (f.shared) {
    XShmDetach(x.display, &f.shm);
    XSync(x.display, False);
    shmdt(f.shm.shmaddr);
    // The memory is already unmapped, so the image must not carry its address into XDestroyImage.
    // A plain image keeps its pointer, because there XDestroyImage frees the buffer.
    f.image->data = nullptr;
  }
  XDestroyImage(f.image);
  f.image = nullptr;
  f.shared = false;
  f.image_width = f.image_height = 0;
}

// A shared-memory image, or null (and shared memory off for good) when the
// server cannot attach it, as for a remote display.
XImage* CreateSharedImage(X& x, XFrame& f, LONG width, LONG height) {
  XImage* image = XShmCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap, nullptr,
                                  &f.shm, static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (image == nullptr) return nullptr;
  // The image is made without pixels first, because its bytes_per_line, which Xlib works out,
  // decides how big the segment must be.
  f.shm.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * height, IPC_CREAT | 0600);
  if (f.shm.shmid < 0) {
    XDestroyImage(image);
    return nullptr;
  }
  f.shm.shmaddr = image->data = static_cast<char*>(shmat(f.shm.shmid, nullptr, 0));
  f.shm.readOnly = False;
  x.trapped_error = 0;
  x.probing = true;
  // XShmAttach only queues the request; a refusal arrives later as an X error. XSync waits for it,
  // OnXError stores it in trapped_error, and probing keeps it from being printed.
  const bool attached = f.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(x.display, &f.shm);
  XSync(x.display, False);
  x.probing = false;
  // Marked for removal once both sides have had their chance to attach: the segment lives on until
  // the last one detaches, and is not left behind if the process dies.
  shmctl(f.shm.shmid, IPC_RMID, nullptr);
  if (!attached || x.trapped_error != 0) {
    if (f.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(f.shm.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    x.shm = false;
    return nullptr;
  }
  return image;
}

// Rows are padded to 4 bytes to match the pad of 32 bits given to XCreateImage: 5 pixels of 3
// bytes are 15 and become 16. The buffer comes from calloc because XDestroyImage releases it with
// free; when no image could be made, it is freed here.
XImage* CreatePlainImage(X& x, LONG width, LONG height) {
  const int bytes = BytesPerPixel(x.desktop.bpp);
  const std::size_t pitch = (std::size_t(width) * bytes + 3) & ~std::size_t{3};
  char* data = static_cast<char*>(std::calloc(pitch * height, 1));
  if (data == nullptr) return nullptr;
  XImage* image =
      XCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap, 0, data,
                   static_cast<unsigned>(width), static_cast<unsigned>(height), 32, static_cast<int>(pitch));
  if (image == nullptr) std::free(data);
  return image;
}

// Under the lock: the frame's picture at the given size.
bool EnsureImage(X& x, XFrame& f, LONG width, LONG height) {
  // The same size keeps the image and what was drawn in it. Any other size drops it, and the new
  // one starts as zeros; nothing is copied over.
  if (f.image != nullptr && f.image_width == width && f.image_height == height) return true;
  FreeImage(x, f);
  if (width <= 0 || height <= 0) return false;
  if (x.shm) {
    f.image = CreateSharedImage(x, f, width, height);
    f.shared = f.image != nullptr;
  }
  if (f.image == nullptr) f.image = CreatePlainImage(x, width, height);
  if (f.image == nullptr) return false;
  f.image_width = width;
  f.image_height = height;
  return true;
}

// Under the lock: the reports one X event makes.
void Translate(X& x, XEvent& ev, std::vector<Report>& out) {
  // Events may still be queued for a window that DestroyFrame has removed; they find no entry and
  // are dropped.
  auto it = x.by_window.find(ev.xany.window);
  if (it == x.by_window.end()) return;
  const HWND frame = it->second;
  XFrame& f = x.frames[frame];
  Report r{Report::kKey, frame};
  switch (ev.type) {
    case KeyPress:
    case KeyRelease: {
      char text[8];
      KeySym sym = NoSymbol;
      const int n = XLookupString(&ev.xkey, text, sizeof text, &sym, nullptr);
      r.down = ev.type == KeyPress;
      r.scan = ScanCode(ev.xkey.keycode);
      r.ch = n == 1 ? static_cast<unsigned char>(text[0]) : 0;
      r.vk = VirtualKey(sym);
      out.push_back(r);
      break;
    }
    case MotionNotify:
      r.kind = Report::kMove;
      r.x = ev.xmotion.x;
      // In a window 480 high, X's row 0 becomes 479.
      r.y = f.height - 1 - ev.xmotion.y;
      out.push_back(r);
      break;
    case ButtonPress:
    case ButtonRelease: {
      // X numbers the middle button 2 and the right one 3; PM the other way.
      static constexpr int kPmButton[] = {0, 1, 3, 2};
      // Buttons from 4 up, which X uses for the wheel among others, have no entry in the table and
      // are left out.
      if (ev.xbutton.button < 1 || ev.xbutton.button > 3) break;
      r.kind = Report::kButton;
      r.down = ev.type == ButtonPress;
      r.button = kPmButton[ev.xbutton.button];
      r.x = ev.xbutton.x;
      r.y = f.height - 1 - ev.xbutton.y;
      out.push_back(r);
      break;
    }
    case ClientMessage:
      if (ev.xclient.message_type == x.wm_protocols &&
          static_cast<Atom>(ev.xclient.data.l[0]) == x.wm_delete) {
        r.kind = Report::kClose;
        out.push_back(r);
      }
      break;
    case FocusIn:
    case FocusOut:
      // Grabs move the focus for a moment, as when a window manager takes the keyboard, and the
      // two details concern the pointer or a child window; the program should not take these for
      // losing or gaining the focus.
      if (ev.xfocus.mode == NotifyGrab || ev.xfocus.mode == NotifyUngrab ||
          ev.xfocus.detail == NotifyPointer || ev.xfocus.detail == NotifyInferior) {
        break;
      }
      r.kind = Report::kFocus;
      r.down = ev.type == FocusIn;
      out.push_back(r);
      break;
    case Expose:
      // count tells how many Expose events of the same run still follow; waiting for 0 gives one
      // report for the run.
      if (ev.xexpose.count != 0) break;
      r.kind = Report::kExpose;
      out.push_back(r);
      break;
    case ConfigureNotify: {
      int rx = 0, ry = 0;
      Window child;
      // A window manager may wrap the window in its own decoration, and the event's position may
      // then be relative to that, so the server is asked for the place on the root window.
      XTranslateCoordinates(x.display, f.window, x.root, 0, 0, &rx, &ry, &child);
      const LONG cx = ev.xconfigure.width, cy = ev.xconfigure.height;
      // PM's y is the bottom edge counted from the screen's bottom: on a screen 768 high, a window
      // at row 100 and 480 high gives 768 - (100 + 480) = 188.
      const LONG px = rx, py = ScreenHeight(x) - (ry + cy);
      // Events that change nothing end here. PlaceFrame does not update these fields, so a move
      // the program asked for is also reported once X has carried it out.
      if (cx == f.width && cy == f.height && px == f.x && py == f.y) break;
      f.width = cx;
      f.height = cy;
      f.x = px;
      f.y = py;
      r.kind = Report::kPlace;
      r.x = px;
      r.y = py;
      r.cx = cx;
      r.cy = cy;
      out.push_back(r);
      break;
    }
    case MapNotify:
      f.mapped = true;
      // X refuses the focus to a window that is not viewable, so an activation that PlaceFrame put
      // off is done here.
      if (f.activate_when_mapped) {
        f.activate_when_mapped = false;
        XSetInputFocus(x.display, f.window, RevertToParent, CurrentTime);
      }
      break;
    case UnmapNotify:
      f.mapped = false;
      break;
    default:
      break;
  }
}

// Runs on the reader thread without the lock, so what it calls can come back into this back end.
// Places go to the frame itself, the other kinds to its client; if the client is gone by now the
// report is dropped.
void Deliver(const Report& r) {
  if (r.kind == Report::kPlace) {
    pm::FrameMovedByBackend(r.frame, r.x, r.y, r.cx, r.cy);
    return;
  }
  const HWND client = WinWindowFromID(r.frame, FID_CLIENT);
  if (client == 0) return;
  switch (r.kind) {
    case Report::kKey:
      input::Key(client, r.down, r.scan, r.ch, r.vk);
      break;
    case Report::kMove:
      input::PointerMoved(client, r.x, r.y);
      break;
    case Report::kButton:
      input::Button(client, r.button, r.down, r.x, r.y);
      break;
    case Report::kClose:
      input::CloseRequested(client);
      break;
    case Report::kFocus:
      input::FocusChanged(client, r.down);
      break;
    case Report::kExpose:
      input::Exposed(client);
      break;
    case Report::kPlace:
      break;
  }
}

void Read() {
  X& x = Global();
  std::vector<Report> reports;
  while (!x.stopping.load()) {
    reports.clear();
    {
      std::lock_guard<std::mutex> lock(x.mutex);
      while (XPending(x.display) > 0) {
        XEvent ev;
        XNextEvent(x.display, &ev);
        Translate(x, ev, reports);
      }
    }
    for (const Report& r : reports) Deliver(r);
    pollfd fds[2] = {{ConnectionNumber(x.display), POLLIN, 0}, {x.wake[0], POLLIN, 0}};
    // The 100 ms limit matters: a call on another thread that waits for a reply, such as XSync,
    // can pull events off the socket into Xlib's queue, and poll then sees nothing to read. The
    // next round's XPending finds them.
    poll(fds, 2, 100);
  }
}

// Takes the bits per pixel from the pixmap formats, since depth counts only the significant bits:
// depth 24 is commonly stored in 32. A depth without a format leaves bpp at 0.
FramixMode DesktopOf(X& x) {
  FramixMode mode{};
  int count = 0;
  int bpp = 0;
  if (XPixmapFormatValues* formats = XListPixmapFormats(x.display, &count)) {
    for (int i = 0; i < count; ++i) {
      if (formats[i].depth == x.depth) bpp = formats[i].bits_per_pixel;
    }
    XFree(formats);
  }
  if (bpp == 16 && x.depth == 15) bpp = 15;
  mode.width = static_cast<ULONG>(DisplayWidth(x.display, x.screen));
  mode.height = static_cast<ULONG>(DisplayHeight(x.display, x.screen));
  mode.bpp = static_cast<ULONG>(bpp);
  mode.scanline = mode.width * static_cast<ULONG>(BytesPerPixel(mode.bpp));
  mode.red = ChannelFromMask(static_cast<std::uint32_t>(x.visual->red_mask));
  mode.green = ChannelFromMask(static_cast<std::uint32_t>(x.visual->green_mask));
  mode.blue = ChannelFromMask(static_cast<std::uint32_t>(x.visual->blue_mask));
  mode.alpha = ChannelFromMask(0);
  return mode;
}

bool HasWindowManager(X& x) {
  // With True the atom is looked up but not made; None means that no client has named this
  // property, so no window manager can have set it.
  Atom check = XInternAtom(x.display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  Atom type;
  int format;
  unsigned long items = 0, left;
  unsigned char* data = nullptr;
  const bool found = XGetWindowProperty(x.display, x.root, check, 0, 1, False, XA_WINDOW, &type, &format,
                                        &items, &left, &data) == Success &&
                     items == 1;
  if (data != nullptr) XFree(data);
  return found;
}

// The back end's operations.

bool Open(bool asked) {
  X& x = Global();
  std::lock_guard<std::mutex> lock(x.mutex);
  // Xlib must be told of threads before the display is opened, so this precedes XOpenDisplay.
  XInitThreads();
  x.display = XOpenDisplay(nullptr);
  if (x.display == nullptr) {
    if (asked) {
      const char* name = std::getenv("DISPLAY");
      std::fprintf(stderr, "Framix: cannot open the X display \"%s\"\n", name != nullptr ? name : "");
    }
    return false;
  }
  x.screen = DefaultScreen(x.display);
  x.root = RootWindow(x.display, x.screen);
  x.visual = DefaultVisual(x.display, x.screen);
  x.depth = DefaultDepth(x.display, x.screen);
  x.desktop = DesktopOf(x);
  if (x.visual->c_class != TrueColor || BytesPerPixel(x.desktop.bpp) == 0) {
    if (asked)
      std::fprintf(stderr, "Framix: the X display's default visual is not a 15 to 32-bit TrueColor one\n");
    XCloseDisplay(x.display);
    x.display = nullptr;
    return false;
  }
  if (pipe(x.wake) != 0) {
    XCloseDisplay(x.display);
    x.display = nullptr;
    return false;
  }
  x.previous_handler = XSetErrorHandler(OnXError);
  const char* shm = std::getenv("FRAMIX_X11_SHM");
  // The query only says that the server knows the extension; whether it can attach our memory is
  // found out by CreateSharedImage.
  x.shm = XShmQueryExtension(x.display) && !(shm != nullptr && std::strcmp(shm, "0") == 0);
  x.window_manager = HasWindowManager(x);
  x.gc = DefaultGC(x.display, x.screen);
  Bool supported = False;
  // Without this a held key reports a release before each repeat; with it X sends repeated presses
  // and a single release at the end.
  XkbSetDetectableAutoRepeat(x.display, True, &supported);
  x.wm_protocols = XInternAtom(x.display, "WM_PROTOCOLS", False);
  x.wm_delete = XInternAtom(x.display, "WM_DELETE_WINDOW", False);
  x.net_wm_state = XInternAtom(x.display, "_NET_WM_STATE", False);
  x.net_wm_fullscreen = XInternAtom(x.display, "_NET_WM_STATE_FULLSCREEN", False);
  x.net_wm_name = XInternAtom(x.display, "_NET_WM_NAME", False);
  x.utf8 = XInternAtom(x.display, "UTF8_STRING", False);
  static const char kEmpty[1] = {0};
  Pixmap blank = XCreateBitmapFromData(x.display, x.root, kEmpty, 1, 1);
  XColor black{};
  // The one-pixel bitmap serves as shape and mask, and a mask with no bit set paints nothing. The
  // server keeps what it needs, so the bitmap can be freed at once.
  x.invisible = XCreatePixmapCursor(x.display, blank, blank, &black, &black, 0, 0);
  XFreePixmap(x.display, blank);
  x.pointer_visible = true;
  x.stopping = false;
  // Started last, because the reader uses what is set above; its first lock also waits until Open
  // returns.
  x.reader = std::thread(Read);
  return true;
}

void Close() {
  X& x = Global();
  x.stopping = true;
  const char byte = 0;
  if (write(x.wake[1], &byte, 1) < 0) {
    // The reader notices `stopping` within its poll interval anyway.
  }
  // Joined before the lock is taken, since the reader needs the mutex to finish its round.
  if (x.reader.joinable()) x.reader.join();
  std::lock_guard<std::mutex> lock(x.mutex);
  for (auto& [hwnd, f] : x.frames) {
    FreeImage(x, f);
    XDestroyWindow(x.display, f.window);
  }
  x.frames.clear();
  x.by_window.clear();
  XFreeCursor(x.display, x.invisible);
  XCloseDisplay(x.display);
  // Put back after XCloseDisplay, which still collects pending errors, so that those reach
  // OnXError.
  XSetErrorHandler(x.previous_handler);
  x.display = nullptr;
  close(x.wake[0]);
  close(x.wake[1]);
  x.wake[0] = x.wake[1] = -1;
}

void DesktopMode(FramixMode* mode) {
  X& x = Global();
  std::lock_guard<std::mutex> lock(x.mutex);
  *mode = x.desktop;
}

// The usual sizes up to the screen's, each at 16 and 32 bits, smallest first,
// and the screen's own size.
FramixMode* QueryModes() {
  static constexpr ULONG kSizes[][2] = {{320, 200},   {320, 240},   {640, 400},   {640, 480},   {800, 600},
                                        {1024, 768},  {1152, 864},  {1280, 720},  {1280, 1024}, {1600, 1200},
                                        {1920, 1080}, {1920, 1200}, {2560, 1440}, {3840, 2160}};
  FramixMode desktop;
  DesktopMode(&desktop);
  std::vector<FramixMode> modes;
  bool screen_listed = false;
  for (const auto& size : kSizes) {
    if (size[0] > desktop.width || size[1] > desktop.height) continue;
    screen_listed = screen_listed || (size[0] == desktop.width && size[1] == desktop.height);
    modes.push_back(StandardMode(size[0], size[1], 16));
    modes.push_back(StandardMode(size[0], size[1], 32));
  }
  // A 1366x768 screen is not in the table: seven smaller sizes fit and its own is added, 16 modes
  // in all. A 1920x1080 screen is in it, so nothing is added.
  if (!screen_listed) {
    modes.push_back(StandardMode(desktop.width, desktop.height, 16));
    modes.push_back(StandardMode(desktop.width, desktop.height, 32));
  }
  return CopyModeList(modes.data(), modes.size());
}

void SetTitleLocked(X& x, Window window, PCSZ title) {
  XStoreName(x.display, window, title);
  XChangeProperty(x.display, window, x.net_wm_name, x.utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));
}

bool CreateFrame(HWND frame, PCSZ title) {
  X& x = Global();
  std::lock_guard<std::mutex> lock(x.mutex);
  XSetWindowAttributes attrs{};
  attrs.background_pixel = BlackPixel(x.display, x.screen);
  attrs.colormap = DefaultColormap(x.display, x.screen);
  attrs.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     ExposureMask | StructureNotifyMask | FocusChangeMask;
  // Starts as 1 by 1 because X refuses a size of zero; PlaceFrame gives the real size and maps the
  // window.
  const Window window = XCreateWindow(x.display, x.root, 0, 0, 1, 1, 0, x.depth, InputOutput, x.visual,
                                      CWBackPixel | CWColormap | CWEventMask, &attrs);
  if (window == 0) return false;
  // Without this a window manager may end the whole connection when the user closes the window,
  // instead of sending the message Translate waits for.
  XSetWMProtocols(x.display, window, &x.wm_delete, 1);
  XClassHint hint{const_cast<char*>("zan"), const_cast<char*>("ZAN")};
  XSetClassHint(x.display, window, &hint);
  SetTitleLocked(x, window, title);
  // ShowPointer reaches only windows that exist, so a new one takes up the hidden state here.
  if (!x.pointer_visible) XDefineCursor(x.display, window, x.invisible);
  XFrame& f = x.frames[frame];
  f.window = window;
  f.width = f.height = 1;
  x.by_window[window] = frame;
  XFlush(x.display);
  return true;
}

void DestroyFrame(HWND frame) {
  X& x = Global();
  std::lock_guard<std::mutex> lock(x.mutex);
  auto it = x.frames.find(frame);
  if (it == x.frames.end()) return;
  FreeImage(x, it->second);
  XDestroyWindow(x.display, it->second.window);
  XFlush(x.display);
  x.by_window.erase(it->second.window);
  x.frames.erase(it);
}

void SetTitle(HWND frame, PCSZ title) {
  X& x = Global();
  std::lock_guard<std::mutex> lock(x.mutex);
  auto it = x.frames.find(frame);
  if (it == x.frames.end()) return;
  SetTitleLocked(x, it->second.window, title);
  XFlush(x.display);
}

void PlaceFrame(HWND frame, const SWP& swp) {
  X& x = Global();
  std::lock_guard<std::mutex> lock(x.mutex);
  auto it = x.frames.find(frame);
  if (it == x.frames.end()) return;
  XFrame& f = it->second;
  if (swp.fl & (SWP_MOVE | SWP_SIZE)) {
    const LONG cx = std::max<LONG>(swp.cx, 1), cy = std::max<LONG>(swp.cy, 1);
    // The reverse of the sum in Translate: y 188 and height 480 on a screen 768 high give row 100.
    const LONG top = ScreenHeight(x) - (swp.y + cy);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = swp.x;
    hints.y = top;
    hints.width = cx;
    hints.height = cy;
    XSetWMNormalHints(x.display, f.window, &hints);
    XMoveResizeWindow(x.display, f.window, swp.x, top, static_cast<unsigned>(cx), static_cast<unsigned>(cy));
  }
  if (swp.fl & SWP_HIDE) XUnmapWindow(x.display, f.window);
  if (swp.fl & (SWP_SHOW | SWP_RESTORE)) XMapRaised(x.display, f.window);
  if (swp.fl & SWP_MINIMIZE) XIconifyWindow(x.display, f.window, x.screen);
  if (swp.fl & SWP_ACTIVATE) {
    // mapped follows X's MapNotify, not the request just sent, so show and activate in one call on
    // a new window takes the deferred path.
    if (f.mapped) {
      XRaiseWindow(x.display, f.window);
      XSetInputFocus(x.display, f.window, RevertToParent, CurrentTime);
    } else {
      f.activate_when_mapped = true;
    }
  }
  XFlush(x.display);
}

void SetFullScreen(HWND frame, bool on) {
  X& x = Global();
  std::lock_guard<std::mutex> lock(x.mutex);
  auto it = x.frames.find(frame);
  if (it == x.frames.end()) return;
  XFrame& f = it->second;
  f.full_screen = on;
  // Without a window manager the frame already covers the screen.
  if (!x.window_manager) return;
  // Under the window manager conventions the state of a mapped window is changed by a message to
  // the root window; on an unmapped one the property is set directly, and the window manager reads
  // it when the window is mapped.
  if (f.mapped) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = f.window;
    ev.xclient.message_type = x.net_wm_state;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = on ? 1 : 0;  // add or remove
    ev.xclient.data.l[1] = static_cast<long>(x.net_wm_fullscreen);
    ev.xclient.data.l[3] = 1;  // from a normal application
    XSendEvent(x.display, x.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  } else if (on) {
    XChangeProperty(x.display, f.window, x.net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&x.net_wm_fullscreen), 1);
  } else {
    XDeleteProperty(x.display, f.window, x.net_wm_state);
  }
  XFlush(x.display);
}

// On success the mutex stays locked until EndDraw, which must run on the same thread; the reader
// and other calls here wait meanwhile. On false it is already released, and EndDraw must not
// follow.
bool BeginDraw(HWND frame, LONG width, LONG height, Canvas* canvas) {
  X& x = Global();
  x.mutex.lock();
  auto it = x.frames.find(frame);
  if (it == x.frames.end() || !EnsureImage(x, it->second, width, height)) {
    x.mutex.unlock();
    return false;
  }
  XImage* image = it->second.image;
  canvas->pixels = reinterpret_cast<std::uint8_t*>(image->data);
  canvas->width = width;
  canvas->height = height;
  canvas->pitch = image->bytes_per_line;
  canvas->format = x.desktop;
  return true;
}

// Takes no lock, as it is still held from BeginDraw, and releases it at the end even when the area
// is empty. Right and bottom are exclusive: left 10 and right 20 send 10 columns.
void EndDraw(HWND frame, const Area& changed) {
  X& x = Global();
  auto it = x.frames.find(frame);
  if (it != x.frames.end() && changed.right > changed.left && changed.bottom > changed.top) {
    XFrame& f = it->second;
    const auto w = static_cast<unsigned>(changed.right - changed.left);
    const auto h = static_cast<unsigned>(changed.bottom - changed.top);
    if (f.shared) {
      XShmPutImage(x.display, f.window, x.gc, f.image, changed.left, changed.top, changed.left, changed.top,
                   w, h, False);
      // The server reads the image itself: it must be done before we write
      // into it again.
      XSync(x.display, False);
    } else {
      XPutImage(x.display, f.window, x.gc, f.image, changed.left, changed.top, changed.left, changed.top, w,
                h);
      XFlush(x.display);
    }
  }
  x.mutex.unlock();
}

void QueryPointer(POINTL* desktop) {
  X& x = Global();
  std::lock_guard<std::mutex> lock(x.mutex);
  Window root, child;
  int rx = 0, ry = 0, wx, wy;
  unsigned mask;
  XQueryPointer(x.display, x.root, &root, &child, &rx, &ry, &wx, &wy, &mask);
  *desktop = POINTL{rx, ScreenHeight(x) - 1 - ry};
}

void SetPointerPos(LONG px, LONG py) {
  X& x = Global();
  std::lock_guard<std::mutex> lock(x.mutex);
  // The destination is the root window, so the position is absolute; PM's y 0 on a screen 768 high
  // becomes row 767.
  XWarpPointer(x.display, None, x.root, 0, 0, 0, 0, px, ScreenHeight(x) - 1 - py);
  XFlush(x.display);
}

void ShowPointer(bool visible) {
  X& x = Global();
  std::lock_guard<std::mutex> lock(x.mutex);
  // Kept for windows made later; the loop changes those that exist.
  x.pointer_visible = visible;
  for (auto& [hwnd, f] : x.frames) {
    if (visible) {
      XUndefineCursor(x.display, f.window);
    } else {
      XDefineCursor(x.display, f.window, x.invisible);
    }
  }
  XFlush(x.display);
}

}  // namespace

const Backend& X11Backend() {
  static const Backend backend{
      .name = "x11",
      .open = Open,
      .close = Close,
      .desktop_mode = DesktopMode,
      .query_modes = QueryModes,
      .decorated = false,
      .create_frame = CreateFrame,
      .destroy_frame = DestroyFrame,
      .set_title = SetTitle,
      .place_frame = PlaceFrame,
      .set_full_screen = SetFullScreen,
      .begin_draw = BeginDraw,
      .end_draw = EndDraw,
      .query_pointer = QueryPointer,
      .set_pointer_pos = SetPointerPos,
      .show_pointer = ShowPointer,
  };
  return backend;
}

}  // namespace framix
