// Shared by the display driver suites: the driver started on the virtual
// display the way the display front end starts it, with the event loop
// running so that the window thread's posts land in the queue.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "events/queue.h"
#include "platform/framix/framix.h"
#include "platform/framix/virtual/framix_virtual.h"
#include "platform/pm/os2pm.h"
#include "tests/events/event_fixture.h"
#include "video/os2framix/os2framix.h"
#include "video/resize.h"
#include "video/video_device.h"
#include "zan/error.h"
#include "zan/events.h"
#include "zan/video.h"

namespace zan_test {

inline void UseVirtualDisplay(const char* desktop, const char* modes) {
  setenv("FRAMIX_BACKEND", "virtual", 1);
  setenv("FRAMIX_VIRTUAL_DESKTOP", desktop, 1);
  if (modes != nullptr) {
    setenv("FRAMIX_VIRTUAL_MODES", modes, 1);
  } else {
    unsetenv("FRAMIX_VIRTUAL_MODES");
  }
  unsetenv("FRAMIX_VIRTUAL_SCRIPT");
}

// Takes events of the mask off the queue until `count` have come (or the
// generous limit passed), oldest first.
inline std::vector<ZAN_Event> AwaitEvents(std::size_t count, Uint32 mask = ZAN_ALLEVENTS,
                                          int limit_ms = 10000) {
  std::vector<ZAN_Event> got;
  WaitUntil(
      [&] {
        ZAN_Event event;
        while (ZAN_PeepEvents(&event, 1, ZAN_GETEVENT, mask) == 1) got.push_back(event);
        return got.size() >= count;
      },
      limit_ms);
  return got;
}

// The symbol and character of each key press other than the shift keys'.
inline std::vector<std::pair<ZANKey, Uint16>> PressesWithoutShift(const std::vector<ZAN_Event>& events) {
  std::vector<std::pair<ZANKey, Uint16>> got;
  for (const ZAN_Event& e : events) {
    if (e.type == ZAN_KEYDOWN && e.key.keysym.sym != ZANK_LEFT_SHIFT &&
        e.key.keysym.sym != ZANK_RIGHT_SHIFT) {
      got.emplace_back(e.key.keysym.sym, e.key.keysym.unicode);
    }
  }
  return got;
}

// The driver's device, started as the front end starts it: a 0 x 0 screen in
// the desktop's format until the first mode set.
class DriverTest : public testing::Test {
 protected:
  void Start(const char* desktop = "1024x768x32", const char* modes = "640x480x32,800x600x32") {
    UseVirtualDisplay(desktop, modes);
    StartDevice();
  }

  // On whichever display back end the environment names.
  void StartDevice() {
    device_ = OS2FRAMIX_bootstrap.CreateDevice(0);
    ASSERT_NE(device_, nullptr) << ZAN_GetError();
    current_video_device = device_;
    std::memset(&desktop_format_, 0, sizeof desktop_format_);
    ASSERT_EQ(device_->VideoInit(device_, &desktop_format_), 0) << ZAN_GetError();
    screen_ =
        ZAN_CreateRGBSurface(ZAN_SWSURFACE, 0, 0, desktop_format_.bits_per_pixel, desktop_format_.r_mask,
                             desktop_format_.g_mask, desktop_format_.b_mask, desktop_format_.a_mask);
    ASSERT_NE(screen_, nullptr) << ZAN_GetError();
    device_->screen = screen_;
    ASSERT_EQ(ZAN_StartEventLoop(0), 0) << ZAN_GetError();
    loop_started_ = true;
    device_->InitKeymap(device_);
  }

  // The mode set as the front end makes it; the mouse then reads the screen.
  ZAN_Surface* SetMode(int width, int height, int bpp, Uint32 flags = 0) {
    ZAN_Surface* s = device_->SetVideoMode(device_, screen_, width, height, bpp, flags);
    if (s != nullptr) {
      device_->screen = s;
      device_->public_surface = s;
    }
    return s;
  }

  // Shuts the display down as the front end does; safe to call twice.
  void Stop() {
    if (loop_started_) ZAN_StopEventLoop();
    loop_started_ = false;
    ZAN_SetEventFilter(nullptr);
    if (device_ != nullptr) {
      device_->VideoQuit(device_);
      device_->screen = nullptr;
      device_->public_surface = nullptr;
      device_->DeleteDevice(device_);
      device_ = nullptr;
    }
    current_video_device = nullptr;
    if (screen_ != nullptr) {
      screen_->pixels = nullptr;  // the driver's buffer, gone with it
      ZAN_FreeSurface(screen_);
      screen_ = nullptr;
    }
  }

  void TearDown() override { Stop(); }

  PrivateVideoData* hidden() { return device_->hidden; }
  HWND client() { return hidden()->client_window.load(); }
  HWND frame() { return hidden()->frame_window.load(); }

  // What the window shows, 0x00RRGGBB from the top left.
  std::vector<std::uint32_t> Snapshot(LONG* width = nullptr, LONG* height = nullptr) {
    std::vector<std::uint32_t> rgb;
    LONG w = 0, h = 0;
    EXPECT_TRUE(FramixVirtual_Snapshot(client(), &rgb, &w, &h));
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    return rgb;
  }

  // Waits until the window thread has handled everything posted to it so
  // far: a key it translates comes back as events after the rest. Answers
  // the other events taken meanwhile, oldest first.
  std::vector<ZAN_Event> Settle() {
    std::vector<ZAN_Event> others;
    EXPECT_TRUE(FramixVirtual_Key(true, 0x3B, 0, VK_F1));
    EXPECT_TRUE(FramixVirtual_Key(false, 0x3B, 0, VK_F1));
    const bool done = WaitUntil([&] {
      ZAN_Event event;
      while (ZAN_PeepEvents(&event, 1, ZAN_GETEVENT, ZAN_ALLEVENTS) == 1) {
        const bool f1 =
            (event.type == ZAN_KEYDOWN || event.type == ZAN_KEYUP) && event.key.keysym.sym == ZANK_F1;
        if (!f1) others.push_back(event);
        if (f1 && event.type == ZAN_KEYUP) return true;
      }
      return false;
    });
    EXPECT_TRUE(done) << "the window thread did not get to the key";
    return others;
  }

  // Draws into the source buffer while the window thread cannot copy from
  // it (a client may draw at any time; the tests keep ThreadSanitizer quiet).
  template <typename Draw>
  void DrawLocked(Draw draw) {
    ASSERT_EQ(DosRequestMutexSem(hidden()->hmtxUseSrcBuffer, SEM_INDEFINITE_WAIT), NO_ERROR);
    draw();
    DosReleaseMutexSem(hidden()->hmtxUseSrcBuffer);
  }

  // Gives the client window this size (the frame around it grows with it).
  void ResizeClient(LONG cx, LONG cy) {
    RECTL rect{0, 0, cx, cy};
    ASSERT_TRUE(WinCalcFrameRect(frame(), &rect, TRUE));
    ASSERT_TRUE(WinSetWindowPos(frame(), HWND_TOP, 0, 0, rect.xRight - rect.xLeft, rect.yTop - rect.yBottom,
                                SWP_SIZE));
    SWP inside{};
    ASSERT_TRUE(WinQueryWindowPos(client(), &inside));
    ASSERT_EQ(inside.cx, cx);
    ASSERT_EQ(inside.cy, cy);
  }

  VideoDevice* device_ = nullptr;
  ZAN_PixelFormat desktop_format_{};
  ZAN_Surface* screen_ = nullptr;
  bool loop_started_ = false;
};

}  // namespace zan_test
