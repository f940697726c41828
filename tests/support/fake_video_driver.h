// A display driver for the front end's tests: a configurable mode list and
// desktop, screens in system or "display" memory, a window that shows what
// the updates copied (in 0x00RRGGBB pixels), and a log of every request the
// front end makes. Install it with FakeVideoTest (or ZAN_SetVideoDriversForTest).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "events/queue.h"
#include "video/front_end.h"
#include "video/video_device.h"
#include "zan/error.h"
#include "zan/mouse.h"
#include "zan/video.h"

namespace zan_test {

// Most fields are read at the moment a driver function runs, so a test may change them midway. The
// slot switches (toggle, grab, caption, icon, driver_cursor, gamma_ramp) are read in CreateDevice,
// so they must be set before the display starts.
struct FakeVideoConfig {
  int desktop_bpp = 32;
  Uint32 r_mask = 0x00FF0000, g_mask = 0x0000FF00, b_mask = 0x000000FF;
  // Sizes by depth, largest first; a depth that is missing has none.
  std::map<int, std::vector<ZAN_Rect>> modes = {{32, {{0, 0, 800, 600}, {0, 0, 640, 480}}}};
  // ListModes looks here before it looks in modes, so a depth named in both answers "any size".
  std::vector<int> any_size_depths;  // these answer "any size"
  bool any_size = false;             // the device's any_size field
  bool available = true;
  bool create_fails = false;
  bool init_fails = false;
  bool set_mode_fails = false;
  bool window_manager = true;
  bool display_memory = false;  // the screen gets ZAN_HWSURFACE
  bool hw_palette = false;      // 8-bit screens get ZAN_HWPALETTE
  bool double_buffer = true;    // display-memory screens may be double-buffered
  // Taken off both width and height after the request is logged: 640x480 with shrink 16 leaves
  // mode_w at 640 but makes window_w 624.
  int shrink = 0;               // the screen comes out this much smaller
  // Optional slots.
  bool toggle = true;
  int toggle_answer = 1;
  bool grab = true;
  bool caption = true;
  bool icon = true;
  bool driver_cursor = false;
  bool gamma_ramp = false;
};

// Only UpdateRects takes update_lock, for updates and the window pixels; the two atomic counters
// need no lock. A test that reads updates while another thread may still be drawing has to hold
// the lock itself.
struct FakeVideoLog {
  int set_mode_calls = 0;
  int mode_w = 0, mode_h = 0, mode_bpp = 0;  // what the driver was asked for
  Uint32 mode_flags = 0;
  std::mutex update_lock;  // updates may come from a thread moving the pointer
  std::vector<std::vector<ZAN_Rect>> updates;
  struct Colors {
    int first;
    std::vector<ZAN_Color> colors;
  };
  std::vector<Colors> set_colors;
  // SetColors is the only writer, so the entries survive a mode change and start out black.
  ZAN_Color hw_colors[256] = {};  // what an 8-bit screen shows
  int caption_calls = 0;
  std::string title, icon;  // "(null)" for a null text
  std::vector<Uint8> icon_mask;
  std::vector<int> grab_requests;
  std::vector<int> toggle_requests;
  std::vector<std::string> cursor_calls;
  std::vector<int> flips;
  int refresh_mouse = 0;
  int update_mouse_mode = 0;
  int video_quit = 0;
  int deleted = 0;
  Uint16 gamma_sent[768] = {};
  int gamma_ramp_calls = 0;
  std::atomic<int> pumps{0};
  std::atomic<int> keymaps{0};
  // The window: the whole mode, 0x00RRGGBB per pixel.
  std::vector<Uint32> window;
  int window_w = 0, window_h = 0;
  // Borrowed, not owned: SetVideoMode sets it and VideoQuit clears it.
  ZAN_Surface* screen = nullptr;
};

inline FakeVideoConfig fake_config;
// Null outside a running FakeVideoTest. The driver functions use it unchecked, so a test that
// installs the drivers by hand must point it at a log first.
inline FakeVideoLog* fake_log = nullptr;

namespace fake_video {

// One row per depth from 0 to 32, each with room for 15 sizes and the null that ends the list. It
// is static because ListModes returns a row that has to outlive the call.
inline ZAN_Rect* mode_lists[33][16];
// Only the addresses matter: a cursor handle is the address of one element, and its index is the
// number written to cursor_calls.
inline int cursor_tokens[64];
inline int cursors_made = 0;

inline int VideoInit(VideoSelf self, ZAN_PixelFormat* format) {
  if (fake_config.init_fails) {
    ZAN_SetError("fake display refused to start");
    return -1;
  }
  format->bits_per_pixel = static_cast<Uint8>(fake_config.desktop_bpp);
  format->r_mask = fake_config.r_mask;
  format->g_mask = fake_config.g_mask;
  format->b_mask = fake_config.b_mask;
  self->info.window_manager = fake_config.window_manager ? 1 : 0;
  self->info.hw_surfaces = fake_config.display_memory ? 1 : 0;
  self->any_size = fake_config.any_size ? 1 : 0;
  return 0;
}

inline ZAN_Rect** ListModes(VideoSelf, ZAN_PixelFormat* format, Uint32) {
  const int depth = format->bits_per_pixel;
  for (int d : fake_config.any_size_depths) {
    if (d == depth) return reinterpret_cast<ZAN_Rect**>(-1);
  }
  auto it = fake_config.modes.find(depth);
  // The depth test keeps the row index inside mode_lists. A missing depth gives null, while a
  // depth present with no sizes gives a list holding just its terminator.
  if (it == fake_config.modes.end() || depth > 32) return nullptr;
  std::size_t i = 0;
  // The entries point into fake_config.modes itself, so changing that depth's vector can leave an
  // earlier list dangling. Sizes after the fifteenth are dropped.
  for (; i < it->second.size() && i < 15; ++i) mode_lists[depth][i] = &it->second[i];
  mode_lists[depth][i] = nullptr;
  return mode_lists[depth];
}

// Turns one stored pixel into 0x00RRGGBB. One-byte pixels go through hw_colors, not the surface's
// own palette, so the window shows the colours the driver was really sent: index 5 with entry 5 at
// (0x12, 0x34, 0x56) gives 0x00123456.
inline Uint32 ShownPixel(const ZAN_Surface* screen, const Uint8* p) {
  const ZAN_PixelFormat* f = screen->format;
  Uint32 raw = 0;
  // Copies only the pixel's own bytes into a zeroed value, which puts them in the low end on a
  // little-endian host: bytes 34 12 become 0x1234.
  std::memcpy(&raw, p, f->bytes_per_pixel);
  if (f->bytes_per_pixel == 1) {
    const ZAN_Color& c = fake_log->hw_colors[raw & 0xFF];
    return Uint32{c.r} << 16 | Uint32{c.g} << 8 | c.b;
  }
  Uint8 r, g, b;
  ZAN_GetRGB(raw, f, &r, &g, &b);
  return Uint32{r} << 16 | Uint32{g} << 8 | b;
}

// Copies whole-mode rectangles of the screen's pixels into the window.
inline void UpdateRects(VideoSelf, int count, ZAN_Rect* rects) {
  FakeVideoLog& log = *fake_log;
  std::lock_guard<std::mutex> hold(log.update_lock);
  // Recorded before the screen check and before clipping, so the log keeps the rectangles exactly
  // as the front end passed them, even with no screen.
  log.updates.emplace_back(rects, rects + count);
  const ZAN_Surface* screen = log.screen;
  if (screen == nullptr || screen->pixels == nullptr) return;
  const auto* base = static_cast<const Uint8*>(screen->pixels);
  for (int i = 0; i < count; ++i) {
    const ZAN_Rect& r = rects[i];
    // Both loops clip to the window, so a rectangle may hang over an edge: x = -2 with w = 5
    // copies columns 0 to 2.
    for (int y = std::max<int>(r.y, 0); y < r.y + r.h && y < log.window_h; ++y) {
      for (int x = std::max<int>(r.x, 0); x < r.x + r.w && x < log.window_w; ++x) {
        log.window[static_cast<std::size_t>(y) * log.window_w + x] =
            ShownPixel(screen, base + y * screen->pitch + x * screen->format->bytes_per_pixel);
      }
    }
  }
}

// Logs the request first, so refused modes are counted too. Both failure returns come before the
// old screen is freed, leaving the previous surface, log.screen and window as they were.
inline ZAN_Surface* SetVideoMode(VideoSelf, ZAN_Surface* current, int width, int height, int bpp,
                                 Uint32 flags) {
  FakeVideoLog& log = *fake_log;
  ++log.set_mode_calls;
  log.mode_w = width;
  log.mode_h = height;
  log.mode_bpp = bpp;
  log.mode_flags = flags;
  if (fake_config.set_mode_fails) {
    ZAN_SetError("fake mode refused");
    return nullptr;
  }
  width -= fake_config.shrink;
  height -= fake_config.shrink;
  // The configured masks only fit the desktop's depth; for other depths zero masks leave the
  // layout to ZAN_CreateRGBSurface.
  const bool desktop = bpp == fake_config.desktop_bpp;
  ZAN_Surface* screen =
      ZAN_CreateRGBSurface(ZAN_SWSURFACE, width, height, bpp, desktop ? fake_config.r_mask : 0,
                           desktop ? fake_config.g_mask : 0, desktop ? fake_config.b_mask : 0, 0);
  if (screen == nullptr) return nullptr;
  // Only these request flags are carried over. The hardware surface, double buffer and palette
  // flags depend on the configuration below, so a test can ask for them and be turned down.
  screen->flags |= flags & (ZAN_FULLSCREEN | ZAN_RESIZABLE | ZAN_NOFRAME | ZAN_OPENGL);
  if (fake_config.display_memory) {
    // The pixels become the driver's; FreeVideoSurface returns them.
    screen->flags |= ZAN_HWSURFACE | (fake_config.double_buffer ? flags & ZAN_DOUBLEBUF : 0);
    screen->hwdata = reinterpret_cast<ZAN_hwdata*>(screen->pixels);
  }
  if (bpp == 8 && fake_config.hw_palette) screen->flags |= ZAN_HWPALETTE;
  ZAN_FreeSurface(current);
  log.screen = screen;
  // ShownPixel leaves the top byte zero, so this filler can't be mistaken for a drawn pixel, and a
  // spot no update reached stands out.
  log.window.assign(static_cast<std::size_t>(width) * height, 0xDEADBEEF);
  log.window_w = width;
  log.window_h = height;
  return screen;
}

// The range first to first + count - 1 must stay within the 256 entries of hw_colors. Each call is
// logged with its own copy of the colours.
inline int SetColors(VideoSelf, int first, int count, ZAN_Color* colors) {
  fake_log->set_colors.push_back({first, std::vector<ZAN_Color>(colors, colors + count)});
  std::memcpy(fake_log->hw_colors + first, colors, sizeof(ZAN_Color) * static_cast<std::size_t>(count));
  return 1;
}

inline int ToggleFullScreen(VideoSelf, int on) {
  fake_log->toggle_requests.push_back(on);
  return fake_config.toggle_answer;
}

// Forgets the screen without freeing it. The window keeps its last pixels, and a later UpdateRects
// only logs.
inline void VideoQuit(VideoSelf) {
  ++fake_log->video_quit;
  fake_log->screen = nullptr;
}

inline void DeleteDevice(VideoSelf self) {
  ++fake_log->deleted;
  delete self;
}

inline int LockVideoSurface(VideoSelf, ZAN_Surface*) { return 0; }
inline void UnlockVideoSurface(VideoSelf, ZAN_Surface*) {}
// Always refuses, so the screen made by SetVideoMode is the only surface this driver puts in
// display memory.
inline int AllocVideoSurface(VideoSelf, ZAN_Surface*) { return -1; }
// hwdata is the pixel block that SetVideoMode handed over. Clearing it makes a second call
// harmless, since free accepts null.
inline void FreeVideoSurface(VideoSelf, ZAN_Surface* surface) {
  std::free(surface->hwdata);
  surface->hwdata = nullptr;
}
// Logs 1 for the device's current screen and 0 for another surface. It copies nothing to the
// window; only UpdateRects does that.
inline int FlipVideoSurface(VideoSelf self, ZAN_Surface* surface) {
  fake_log->flips.push_back(surface == self->screen ? 1 : 0);
  return 0;
}

inline void SetCaption(VideoSelf, const char* title, const char* icon) {
  ++fake_log->caption_calls;
  fake_log->title = title != nullptr ? title : "(null)";
  fake_log->icon = icon != nullptr ? icon : "(null)";
}

inline void SetIcon(VideoSelf, ZAN_Surface* icon, Uint8* mask) {
  // One bit per pixel, each row rounded up to whole bytes: a 33x2 icon has 5 bytes a row and 10 in
  // all, which mask must supply.
  const std::size_t size = static_cast<std::size_t>(icon->height) * ((icon->width + 7) / 8);
  fake_log->icon_mask.assign(mask, mask + size);
}

inline int GrabInput(VideoSelf, int mode) {
  fake_log->grab_requests.push_back(mode);
  return mode;
}

inline void RefreshMouse(VideoSelf) { ++fake_log->refresh_mouse; }
inline void UpdateMouseMode(VideoSelf) { ++fake_log->update_mouse_mode; }

inline WMcursor* CreateDriverCursor(VideoSelf, Uint8*, Uint8*, int w, int h, int hot_x, int hot_y) {
  fake_log->cursor_calls.push_back("create " + std::to_string(w) + "x" + std::to_string(h) + " " +
                                   std::to_string(hot_x) + "," + std::to_string(hot_y));
  // Handles repeat after 64 cursors: the 65th gets the address of token 0 again, and the log can't
  // tell the two apart.
  return reinterpret_cast<WMcursor*>(&cursor_tokens[cursors_made++ % 64]);
}
// Index of the handle within cursor_tokens, or -1 for null, so "show -1" in the log means the
// front end passed no cursor.
inline int Token(WMcursor* cursor) {
  return cursor == nullptr ? -1 : static_cast<int>(reinterpret_cast<int*>(cursor) - cursor_tokens);
}
inline void FreeDriverCursor(VideoSelf, WMcursor* cursor) {
  fake_log->cursor_calls.push_back("free " + std::to_string(Token(cursor)));
}
inline int ShowDriverCursor(VideoSelf, WMcursor* cursor) {
  fake_log->cursor_calls.push_back("show " + std::to_string(Token(cursor)));
  return cursor != nullptr ? 1 : 0;
}
inline void WarpDriverCursor(VideoSelf, Uint16 x, Uint16 y) {
  fake_log->cursor_calls.push_back("warp " + std::to_string(x) + "," + std::to_string(y));
}
inline void MoveDriverCursor(VideoSelf, int x, int y) {
  fake_log->cursor_calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
}

inline int SetGammaRamp(VideoSelf, Uint16* ramp) {
  ++fake_log->gamma_ramp_calls;
  // Copies the full 768 entries (1536 bytes), so ramp has to hold that many.
  std::memcpy(fake_log->gamma_sent, ramp, sizeof fake_log->gamma_sent);
  return 0;
}

inline void PumpEvents(VideoSelf) { ++fake_log->pumps; }
inline void InitKeymap(VideoSelf) { ++fake_log->keymaps; }

// The device starts zeroed, so an optional slot that is switched off stays null. The five cursor
// slots are filled together or not at all.
inline VideoDevice* CreateDevice(int) {
  if (fake_config.create_fails) return nullptr;
  auto* d = new VideoDevice{};
  d->VideoInit = VideoInit;
  d->ListModes = ListModes;
  d->SetVideoMode = SetVideoMode;
  d->SetColors = SetColors;
  d->UpdateRects = UpdateRects;
  d->VideoQuit = VideoQuit;
  d->DeleteDevice = DeleteDevice;
  d->AllocVideoSurface = AllocVideoSurface;
  d->LockVideoSurface = LockVideoSurface;
  d->UnlockVideoSurface = UnlockVideoSurface;
  d->FlipVideoSurface = FlipVideoSurface;
  d->FreeVideoSurface = FreeVideoSurface;
  d->RefreshMouse = RefreshMouse;
  d->UpdateMouseMode = UpdateMouseMode;
  d->PumpEvents = PumpEvents;
  d->InitKeymap = InitKeymap;
  if (fake_config.toggle) d->ToggleFullScreen = ToggleFullScreen;
  if (fake_config.grab) d->GrabInput = GrabInput;
  if (fake_config.caption) d->SetCaption = SetCaption;
  if (fake_config.icon) d->SetIcon = SetIcon;
  if (fake_config.gamma_ramp) d->SetGammaRamp = SetGammaRamp;
  if (fake_config.driver_cursor) {
    d->CreateDriverCursor = CreateDriverCursor;
    d->FreeDriverCursor = FreeDriverCursor;
    d->ShowDriverCursor = ShowDriverCursor;
    d->WarpDriverCursor = WarpDriverCursor;
    d->MoveDriverCursor = MoveDriverCursor;
  }
  return d;
}

inline int Available() { return fake_config.available ? 1 : 0; }

inline VideoDriverEntry entry = {"fakevideo", "Front-end test display", Available, CreateDevice};
inline VideoDriverEntry* const drivers[] = {&entry, nullptr};

}  // namespace fake_video

// Each test starts with a fresh log and the default configuration, the fake
// as the only driver, and the display down; whatever the test leaves running
// is stopped.
class FakeVideoTest : public testing::Test {
 protected:
  void SetUp() override {
    fake_config = FakeVideoConfig{};
    log_ = std::make_unique<FakeVideoLog>();
    fake_log = log_.get();
    // Restarts the numbering, so the first cursor of every test is token 0.
    fake_video::cursors_made = 0;
    ZAN_SetVideoDriversForTest(fake_video::drivers);
  }
  void TearDown() override {
    // Must come before fake_log is cleared, because shutting down calls VideoQuit and
    // DeleteDevice, which write to the log.
    ZAN_VideoQuit();
    ZAN_SetVideoDriversForTest(nullptr);
    fake_log = nullptr;
  }

  // Starts the display and sets a mode, failing the test when either fails.
  ZAN_Surface* Start(int w, int h, int bpp, Uint32 flags = 0) {
    // EXPECT is used because gtest's ASSERT macros need a function returning void. A failure
    // therefore doesn't stop here, and the caller can get null back.
    EXPECT_EQ(ZAN_VideoInit(nullptr, 0), 0) << ZAN_GetError();
    ZAN_Surface* s = ZAN_SetVideoMode(w, h, bpp, flags);
    EXPECT_NE(s, nullptr) << ZAN_GetError();
    return s;
  }

  VideoDevice* Device() { return CurrentVideoDevice(); }
  FakeVideoLog& Log() { return *fake_log; }
  // Needs a mode to have been set, and x and y inside window_w and window_h, as nothing is
  // checked. The value is 0xDEADBEEF where no update has drawn since the mode was set.
  Uint32 Shown(int x, int y) {
    return fake_log->window[static_cast<std::size_t>(y) * fake_log->window_w + x];
  }

  std::unique_ptr<FakeVideoLog> log_;
};

}  // namespace zan_test
