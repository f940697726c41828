// The virtual display back end: a desktop, its windows and the pointer held in
// memory, input injected by tests or played from a script, and captures of
// what the windows show.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/framix/backend.h"
#include "platform/framix/input.h"
#include "platform/framix/pixels.h"
#include "platform/framix/virtual/framix_virtual.h"
#include "platform/framix/virtual/script.h"

namespace framix {

namespace {

// Keeps a whole desktop in one shared Display, so that programs can draw, place windows and take
// input with no real screen. Drawing goes into a pixel buffer per frame, which Snapshot and
// Capture read back; injected input goes to the newest frame's client through the input layer.
// When a script is set, a player thread calls the same public functions a test would. One mutex
// guards the shared state and is not recursive, so calls into PM or the input layer are made while
// it is free.
constexpr ULONG kMaxSide = 16384;

struct Frame {
  std::string title;
  SWP place{};
  bool visible = false;
  bool minimized = false;
  bool full_screen = false;
  // Sized by BeginDraw, not by PlaceFrame; it stays empty until a picture with some area is begun,
  // which is how Snapshot tells that nothing has been shown.
  std::vector<std::uint8_t> pixels;  // the client's picture in the desktop layout
  LONG width = 0, height = 0;
};

// Guarded by mutex, except that the player walks script without it: Open fills the list before the
// thread starts, and Close joins the thread before a later Open replaces the list.
struct Display {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  bool stopping = false;
  FramixMode desktop{};
  std::vector<FramixMode> modes;
  std::unordered_map<HWND, Frame> frames;
  // The last entry is the input frame: destroying 3 in the order 1, 2, 3 makes 2 the input frame
  // again.
  std::vector<HWND> order;  // frames, oldest first
  HWND active = 0;          // the frame that has the focus
  POINTL pointer{0, 0};
  bool pointer_visible = true;
  std::vector<script::Command> script;
  std::thread player;
};

// Allocated once and never freed, so it outlives other static objects, and its std::thread member
// is not destroyed while joinable, which would end the process.
Display& Global() {
  static Display& display = *new Display;
  return display;
}

// "WIDTHxHEIGHTxBITS" with a depth Framix converts.
bool ParseMode(const std::string& text, FramixMode* mode) {
  unsigned w = 0, h = 0, bpp = 0;
  char tail = 0;
  // The %c matches only when something follows the depth: "640x480x16" converts 3 items,
  // "640x480x16z" converts 4 and is refused.
  if (std::sscanf(text.c_str(), "%ux%ux%u%c", &w, &h, &bpp, &tail) != 3) return false;
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || BytesPerPixel(bpp) == 0) return false;
  *mode = StandardMode(w, h, bpp);
  return true;
}

FramixMode DesktopFromEnvironment() {
  FramixMode mode = StandardMode(1024, 768, 32);
  const char* text = std::getenv("FRAMIX_VIRTUAL_DESKTOP");
  if (text != nullptr && *text != '\0' && !ParseMode(text, &mode)) {
    std::fprintf(stderr,
                 "Framix: FRAMIX_VIRTUAL_DESKTOP=%s is not WIDTHxHEIGHTxBITS (bits 15, 16, 24 or 32); "
                 "using 1024x768x32\n",
                 text);
  }
  return mode;
}

std::vector<FramixMode> ModesFromEnvironment(const FramixMode& desktop) {
  std::vector<FramixMode> modes;
  const char* text = std::getenv("FRAMIX_VIRTUAL_MODES");
  if (text != nullptr && *text != '\0') {
    std::stringstream list(text);
    bool ok = true;
    for (std::string item; std::getline(list, item, ',');) {
      FramixMode mode;
      // ok stays false once an item fails, so one bad entry discards the whole list. Listed modes
      // are not measured against the desktop; the defaults below are.
      ok = ok && ParseMode(item, &mode);
      if (ok) modes.push_back(mode);
    }
    if (ok && !modes.empty()) return modes;
    std::fprintf(stderr,
                 "Framix: FRAMIX_VIRTUAL_MODES=%s is not a comma-separated list of WIDTHxHEIGHTxBITS; "
                 "using the default modes\n",
                 text);
    modes.clear();
  }
  static constexpr ULONG kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}};
  for (const auto& size : kSizes) {
    // An 800x600 desktop drops 1024x768 and offers four modes: 640x480 and 800x600, each at 16 and
    // 32 bits.
    if (size[0] > desktop.width || size[1] > desktop.height) continue;
    modes.push_back(StandardMode(size[0], size[1], 16));
    modes.push_back(StandardMode(size[0], size[1], 32));
  }
  // When the desktop is too small for all three sizes, its own size and depth become the single
  // mode, so the list is not empty.
  if (modes.empty()) modes.push_back(StandardMode(desktop.width, desktop.height, desktop.bpp));
  return modes;
}

// An unset variable means an empty script and succeeds; a file that cannot be read or parsed makes
// Open fail, with the reason on stderr.
bool LoadScript(std::vector<script::Command>* commands) {
  commands->clear();
  const char* path = std::getenv("FRAMIX_VIRTUAL_SCRIPT");
  if (path == nullptr || *path == '\0') return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "Framix: cannot read FRAMIX_VIRTUAL_SCRIPT %s: %s\n", path, std::strerror(errno));
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  if (!script::Parse(text.str(), commands, &error)) {
    std::fprintf(stderr, "Framix: FRAMIX_VIRTUAL_SCRIPT %s, %s\n", path, error.c_str());
    return false;
  }
  return true;
}

HWND InputFrame() {
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.open && !d.order.empty() ? d.order.back() : 0;
}

// The input window and the size of its client area.
HWND InputClient(LONG* cx = nullptr, LONG* cy = nullptr) {
  const HWND frame = InputFrame();
  const HWND client = frame != 0 ? WinWindowFromID(frame, FID_CLIENT) : 0;
  RECTL rect{0, 0, 0, 0};
  // A window's own rectangle starts at 0,0 in PM, so its right and top edges are the width and
  // height. Without a client the zeroed rectangle gives 0 by 0.
  if (client != 0) WinQueryWindowRect(client, &rect);
  if (cx != nullptr) *cx = rect.xRight;
  if (cy != nullptr) *cy = rect.yTop;
  return client;
}

// The pointer's position in the input window's coordinates (PM origin).
POINTL PointerInClient(HWND client) {
  POINTL p;
  {
    Display& d = Global();
    std::lock_guard<std::mutex> lock(d.mutex);
    p = d.pointer;
  }
  WinMapWindowPoints(HWND_DESKTOP, client, &p, 1);
  return p;
}

// Moves the pointer to a desktop position; the input window hears of it.
void MovePointerOnDesktop(POINTL desktop) {
  {
    Display& d = Global();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (!d.open) return;
    d.pointer = desktop;
  }
  if (const HWND client = InputClient()) {
    const POINTL p = PointerInClient(client);
    input::PointerMoved(client, p.x, p.y);
  }
}

bool WriteBmp(const char* path, const std::vector<std::uint32_t>& rgb, LONG width, LONG height) {
  // BMP rows are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3) & ~3 makes
  // 16.
  const std::uint32_t row = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t data = row * static_cast<std::uint32_t>(height);
  // 54 bytes of headers, 14 for the file and 40 for the picture, come before the rows; zero
  // filling covers the padding and the header fields not written below.
  std::vector<std::uint8_t> file(54 + data, 0);
  auto put = [&](std::size_t at, std::uint32_t v, int bytes) { StorePixel(&file[at], bytes, v); };
  file[0] = 'B';
  file[1] = 'M';
  put(2, 54 + data, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, data, 4);
  put(38, 2835, 4);  // 72 dots per inch
  put(42, 2835, 4);
  for (LONG y = 0; y < height; ++y) {
    std::uint8_t* out = &file[54 + std::size_t(height - 1 - y) * row];  // bottom-up
    for (LONG x = 0; x < width; ++x) put(out - file.data() + std::size_t(x) * 3, rgb[y * width + x], 3);
  }
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose stands first so that the file is closed even after a short write; a flush that fails
  // there counts as failure too.
  return std::fclose(f) == 0 && ok;
}

// Runs on the player thread. It sleeps until CreateFrame adds the first frame or Close sets
// stopping, then runs the commands in order, checking stopping before each one.
void Play() {
  Display& d = Global();
  {
    std::unique_lock<std::mutex> lock(d.mutex);
    d.changed.wait(lock, [&] { return d.stopping || !d.order.empty(); });
  }
  for (const script::Command& c : d.script) {
    {
      std::unique_lock<std::mutex> lock(d.mutex);
      if (d.stopping) return;
      if (c.kind == script::Command::kWait) {
        // wait_for lets go of the mutex while it sleeps, and Close cuts the pause short by setting
        // stopping and notifying.
        d.changed.wait_for(lock, std::chrono::milliseconds(c.a), [&] { return d.stopping; });
        continue;
      }
    }
    // The block above has released the mutex, which the calls below take themselves; holding it
    // here would deadlock.
    switch (c.kind) {
      case script::Command::kMove:
        FramixVirtual_MovePointer(c.a, c.b);
        break;
      case script::Command::kButton:
        if (c.down) FramixVirtual_Button(c.a, true);
        if (c.up) FramixVirtual_Button(c.a, false);
        break;
      case script::Command::kKey:
        if (c.down) FramixVirtual_Key(true, c.scan, c.ch, c.vk);
        if (c.up) FramixVirtual_Key(false, c.scan, c.ch, c.vk);
        break;
      case script::Command::kFocus:
        FramixVirtual_Focus(c.down);
        break;
      case script::Command::kClose:
        FramixVirtual_Close();
        break;
      case script::Command::kCapture:
        if (!FramixVirtual_Capture(c.path.c_str())) {
          std::fprintf(stderr, "Framix: script line %d: could not capture to %s\n", c.line, c.path.c_str());
        }
        break;
      case script::Command::kWait:
        break;
    }
  }
}

// The back end's operations.

bool Open(bool) {
  // Read before any state changes, so a bad script leaves the display as it was.
  std::vector<script::Command> commands;
  if (!LoadScript(&commands)) return false;
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.desktop = DesktopFromEnvironment();
  d.modes = ModesFromEnvironment(d.desktop);
  d.frames.clear();
  d.order.clear();
  d.active = 0;
  d.pointer = POINTL{static_cast<LONG>(d.desktop.width / 2), static_cast<LONG>(d.desktop.height / 2)};
  d.pointer_visible = true;
  d.stopping = false;
  d.open = true;
  d.script = std::move(commands);
  // Started last and under the lock, so Play cannot look at the display until Open has finished.
  // With no script there is no thread.
  if (!d.script.empty()) d.player = std::thread(Play);
  return true;
}

void Close() {
  Display& d = Global();
  std::thread player;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    d.stopping = true;
    d.changed.notify_all();
    player = std::move(d.player);
  }
  // The thread was moved out under the lock but is joined without it, because Play needs the mutex
  // to see stopping. Without a script there is nothing to join.
  if (player.joinable()) player.join();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.open = false;
  d.frames.clear();
  d.order.clear();
}

void DesktopMode(FramixMode* mode) {
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  *mode = d.desktop;
}

FramixMode* QueryModes() {
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  return CopyModeList(d.modes.data(), d.modes.size());
}

bool CreateFrame(HWND frame, PCSZ title) {
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.open) return false;
  d.frames[frame].title = title;
  d.order.push_back(frame);
  d.changed.notify_all();
  return true;
}

void DestroyFrame(HWND frame) {
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.frames.erase(frame);
  std::erase(d.order, frame);
  // The record of the focus is cleared, but no focus change is reported for a frame that is going
  // away.
  if (d.active == frame) d.active = 0;
}

void SetTitle(HWND frame, PCSZ title) {
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  auto it = d.frames.find(frame);
  if (it != d.frames.end()) it->second.title = title;
}

// Activating a frame gives it the focus and takes the focus from the frame that
// had it, as a window manager would.
void PlaceFrame(HWND frame, const SWP& swp) {
  HWND gains = 0, loses = 0;
  {
    Display& d = Global();
    std::lock_guard<std::mutex> lock(d.mutex);
    auto it = d.frames.find(frame);
    if (it == d.frames.end()) return;
    Frame& f = it->second;
    f.place = swp;
    if (swp.fl & SWP_SHOW) f.visible = true;
    if (swp.fl & SWP_HIDE) f.visible = false;
    if (swp.fl & SWP_MINIMIZE) f.minimized = true;
    if (swp.fl & SWP_RESTORE) f.minimized = false;
    // Changes are noted under the lock and reported after it, the loser first. If A has the focus
    // and B is activated, A hears false, then B hears true; activating B again reports nothing.
    if ((swp.fl & SWP_ACTIVATE) && d.active != frame) {
      loses = d.active;
      gains = d.active = frame;
    }
  }
  if (loses != 0) {
    if (const HWND client = WinWindowFromID(loses, FID_CLIENT)) input::FocusChanged(client, false);
  }
  if (gains != 0) {
    if (const HWND client = WinWindowFromID(gains, FID_CLIENT)) input::FocusChanged(client, true);
  }
}

void SetFullScreen(HWND frame, bool on) {
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  auto it = d.frames.find(frame);
  if (it != d.frames.end()) it->second.full_screen = on;
}

// Success returns with the mutex still held, so the caller must finish with EndDraw on the same
// thread, and other display calls block in between. On false the mutex is already released and
// EndDraw must not be called.
bool BeginDraw(HWND frame, LONG width, LONG height, Canvas* canvas) {
  Display& d = Global();
  d.mutex.lock();
  auto it = d.frames.find(frame);
  if (it == d.frames.end()) {
    d.mutex.unlock();
    return false;
  }
  Frame& f = it->second;
  const int bytes = BytesPerPixel(d.desktop.bpp);
  // A new size clears the picture to zero; the same size keeps the pixels, so a caller may redraw
  // just a part.
  if (f.width != width || f.height != height) {
    f.width = std::max<LONG>(width, 0);
    f.height = std::max<LONG>(height, 0);
    f.pixels.assign(std::size_t(f.width) * f.height * bytes, 0);
  }
  canvas->pixels = f.pixels.data();
  canvas->width = f.width;
  canvas->height = f.height;
  canvas->pitch = f.width * bytes;
  canvas->format = d.desktop;
  return true;
}

void EndDraw(HWND, const Area&) { Global().mutex.unlock(); }

void QueryPointer(POINTL* desktop) {
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  *desktop = d.pointer;
}

void SetPointerPos(LONG x, LONG y) { MovePointerOnDesktop(POINTL{x, y}); }

void ShowPointer(bool visible) {
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  d.pointer_visible = visible;
}

}  // namespace

const Backend& VirtualBackend() {
  static const Backend backend{
      .name = "virtual",
      .open = Open,
      .close = Close,
      .desktop_mode = DesktopMode,
      .query_modes = QueryModes,
      .decorated = true,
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

using namespace framix;

HWND FramixVirtual_InputWindow() { return InputClient(); }

bool FramixVirtual_Key(bool down, UCHAR scan, USHORT ch, USHORT vk) {
  const HWND client = InputClient();
  if (client == 0) return false;
  input::Key(client, down, scan, ch, vk);
  return true;
}

bool FramixVirtual_MovePointer(LONG x, LONG y) {
  LONG cx = 0, cy = 0;
  const HWND client = InputClient(&cx, &cy);
  if (client == 0) return false;
  // Captures count rows from the top, PM from the bottom: in a client 480 high, y 0 becomes 479
  // and y 479 becomes 0.
  POINTL p{x, cy - 1 - y};
  WinMapWindowPoints(client, HWND_DESKTOP, &p, 1);
  MovePointerOnDesktop(p);
  return true;
}

bool FramixVirtual_Button(int button, bool down) {
  const HWND client = InputClient();
  if (client == 0) return false;
  const POINTL p = PointerInClient(client);
  input::Button(client, button, down, p.x, p.y);
  return true;
}

bool FramixVirtual_Close() {
  const HWND client = InputClient();
  if (client == 0) return false;
  input::CloseRequested(client);
  return true;
}

// Tells the input window alone; the active frame that PlaceFrame tracks stays as it was.
bool FramixVirtual_Focus(bool active) {
  const HWND client = InputClient();
  if (client == 0) return false;
  input::FocusChanged(client, active);
  return true;
}

// The picture belongs to the frame, so the client's parent is looked up first, before the lock.
// Each pixel is converted from the desktop's layout, and the lock keeps a drawing from changing
// the buffer halfway.
bool FramixVirtual_Snapshot(HWND client, std::vector<std::uint32_t>* rgb, LONG* width, LONG* height) {
  const HWND frame = WinQueryWindow(client, QW_PARENT);
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  auto it = d.frames.find(frame);
  if (it == d.frames.end() || it->second.pixels.empty()) return false;
  const Frame& f = it->second;
  const int bytes = BytesPerPixel(d.desktop.bpp);
  rgb->resize(std::size_t(f.width) * f.height);
  for (std::size_t i = 0; i < rgb->size(); ++i) {
    (*rgb)[i] = PixelToRgb(LoadPixel(&f.pixels[i * bytes], bytes), d.desktop);
  }
  *width = f.width;
  *height = f.height;
  return true;
}

bool FramixVirtual_Capture(const char* path) {
  std::vector<std::uint32_t> rgb;
  LONG width = 0, height = 0;
  const HWND client = InputClient();
  if (path == nullptr || client == 0 || !FramixVirtual_Snapshot(client, &rgb, &width, &height)) return false;
  return WriteBmp(path, rgb, width, height);
}

bool FramixVirtual_QueryFrame(HWND frame, FramixVirtualFrame* out) {
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  auto it = d.frames.find(frame);
  if (it == d.frames.end()) return false;
  out->title = it->second.title;
  out->visible = it->second.visible;
  out->minimized = it->second.minimized;
  out->full_screen = it->second.full_screen;
  return true;
}

bool FramixVirtual_PointerVisible() {
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.pointer_visible;
}

POINTL FramixVirtual_PointerPos() {
  Display& d = Global();
  std::lock_guard<std::mutex> lock(d.mutex);
  return d.pointer;
}
