// The display front end over a test driver: driver choice, the start and
// stop, mode checks and mode choice, centring, the shadow surface, the
// conversions to the display's format, the 3D entry points, and starting the
// library again after a full stop.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/subsystems.h"
#include "events/queue.h"
#include "tests/support/fake_video_driver.h"
#include "zan/core.h"
#include "zan/error.h"
#include "zan/video.h"

namespace {

using zan_test::fake_config;
using zan_test::FakeVideoTest;

// Copies the message into a std::string, so that EXPECT_EQ compares the text and not the pointers.
std::string Error() { return ZAN_GetError(); }

class FrontEnd : public FakeVideoTest {};

// The driver's whole name has to begin the requested name, not the other way round:
// "fakevideo:0.1" starts the driver while "fake" does not. A null name takes the driver as long as
// it is available. An unavailable driver and one whose creation fails end in the same message.
TEST_F(FrontEnd, DriverIsChosenByNamePrefixAndAvailability) {
  struct Case {
    const char* name;
    bool available, create_fails;
    bool started;
  };
  for (const Case c : {Case{"fakevideo", true, false, true}, Case{"fakevideo:0.1", true, false, true},
                       Case{nullptr, true, false, true}, Case{"fake", true, false, false},
                       Case{"other", true, false, false}, Case{"fakevideo", false, false, false},
                       Case{nullptr, false, false, false}, Case{"fakevideo", true, true, false}}) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    fake_config.available = c.available;
    fake_config.create_fails = c.create_fails;
    // Without this, the message left by an earlier row could satisfy the error check of a later
    // one.
    ZAN_ClearError();
    EXPECT_EQ(ZAN_VideoInit(c.name, 0), c.started ? 0 : -1);
    char name[16] = "unchanged";
    if (c.started) {
      EXPECT_STREQ(ZAN_VideoDriverName(name, sizeof name), "fakevideo");
      // A length of 5 has room for four characters and the terminator, so the name is cut to
      // "fake" and still counts as a success.
      EXPECT_STREQ(ZAN_VideoDriverName(name, 5), "fake");
    } else {
      EXPECT_EQ(Error(), "No available video device");
      EXPECT_EQ(ZAN_VideoDriverName(name, sizeof name), nullptr);
      EXPECT_EQ(Device(), nullptr);
    }
    // Runs for the refused rows too, where no device exists, so stopping a display that never
    // started must do no harm.
    ZAN_VideoQuit();
  }
}

// A buffer that cannot hold even the terminator is refused before anything
// is written; a length of 1 holds just the terminator.
TEST_F(FrontEnd, DriverNameRefusesBuffersWithoutRoom) {
  ASSERT_EQ(ZAN_VideoInit("fakevideo", 0), 0) << Error();
  struct Case {
    const char* what;
    bool null_buffer;
    int length;
  };
  // The most negative int is written as a subtraction because 0x80000000 on its own would be an
  // unsigned constant.
  for (const Case c : {Case{"length 0", false, 0}, Case{"negative length", false, -1},
                       Case{"most negative length", false, -0x7FFFFFFF - 1}, Case{"null buffer", true, 16}}) {
    SCOPED_TRACE(c.what);
    // The name is copied to the middle, so that a write before the buffer
    // shows in the guard bytes (and to AddressSanitizer).
    char guarded[24];
    std::memset(guarded, 'x', sizeof guarded);
    char* buffer = c.null_buffer ? nullptr : guarded + 8;
    ZAN_ClearError();
    EXPECT_EQ(ZAN_VideoDriverName(buffer, c.length), nullptr);
    EXPECT_EQ(Error(), "ZAN_VideoDriverName: passed a NULL buffer or a length below 1");
    for (char byte : guarded) EXPECT_EQ(byte, 'x');
  }
  char one[1] = {'x'};
  EXPECT_EQ(ZAN_VideoDriverName(one, 1), one);
  EXPECT_EQ(one[0], '\0');
  ZAN_VideoQuit();
}

// Between the start and the first mode the device already holds a screen of size 0x0 in the
// desktop's format, and the video info points at that format. The public ZAN_GetVideoSurface still
// gives null, so callers cannot draw before they have set a mode.
TEST_F(FrontEnd, StartGivesAnEmptyDesktopScreenTheEventLoopAndTheDefaults) {
  fake_config.desktop_bpp = 16;
  fake_config.r_mask = 0xF800;
  fake_config.g_mask = 0x07E0;
  fake_config.b_mask = 0x001F;
  ASSERT_EQ(ZAN_VideoInit("fakevideo", 0), 0) << Error();
  VideoDevice* video = Device();
  ASSERT_NE(video, nullptr);
  ZAN_Surface* screen = video->screen;
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->width, 0);
  EXPECT_EQ(screen->height, 0);
  EXPECT_EQ(screen->format->bits_per_pixel, 16);
  EXPECT_EQ(screen->format->r_mask, 0xF800u);
  EXPECT_EQ(ZAN_GetVideoSurface(), nullptr);
  EXPECT_EQ(ZAN_GetVideoInfo()->display_format, screen->format);
  EXPECT_TRUE(ZAN_GetVideoInfo()->window_manager);

  const VideoGLAttributes& gl = video->gl_attributes;
  // The attributes are compared as one list, so the order on both sides has to match. Only the
  // three colour sizes (5 each), the depth size (16) and double buffering (1) start with a value
  // other than 0.
  EXPECT_EQ((std::vector<int>{gl.red_size, gl.green_size, gl.blue_size, gl.alpha_size, gl.depth_size,
                              gl.buffer_size, gl.stencil_size, gl.double_buffer, gl.accum_red_size,
                              gl.accum_green_size, gl.accum_blue_size, gl.accum_alpha_size, gl.stereo,
                              gl.multisample_buffers, gl.multisample_samples}),
            (std::vector<int>{5, 5, 5, 0, 16, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

  // The event thread always runs and pumps the driver; the keyboard start
  // built the driver's key table.
  EXPECT_TRUE(ZAN_EventThreadRunning());
  // The pump runs on another thread, so a single check right after the start would be a race. The
  // loop polls up to 2000 times with a sleep of at least 1 ms and ends as soon as one pump is
  // seen.
  for (int i = 0; i < 2000 && Log().pumps.load() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GT(Log().pumps.load(), 0);
  EXPECT_EQ(Log().keymaps.load(), 1);
  EXPECT_NE(ZAN_GetCursor(), nullptr);

  // Stopped here in the test body so that the teardown can be checked: one driver quit, one
  // delete, and no device, event hooks, event thread or cursor left behind.
  ZAN_VideoQuit();
  EXPECT_EQ(Device(), nullptr);
  EXPECT_EQ(ZAN_EventDriverHooks(), nullptr);
  EXPECT_FALSE(ZAN_EventThreadRunning());
  EXPECT_EQ(Log().video_quit, 1);
  EXPECT_EQ(Log().deleted, 1);
  EXPECT_EQ(ZAN_GetCursor(), nullptr);
}

// Here the driver is created and only its start fails. The device must still be deleted once, the
// driver's own message must reach the caller, and no event thread may be left running.
TEST_F(FrontEnd, AFailingDriverStartLeavesTheDisplayDown) {
  fake_config.init_fails = true;
  EXPECT_EQ(ZAN_VideoInit(nullptr, 0), -1);
  EXPECT_EQ(Error(), "fake display refused to start");
  EXPECT_EQ(Device(), nullptr);
  EXPECT_EQ(Log().deleted, 1);
  EXPECT_FALSE(ZAN_EventThreadRunning());
}

TEST_F(FrontEnd, ModeCheckTriesTheRequestedDepthThenTheClosestOnes) {
  // Each depth lists a single size, so the depth that comes back shows where the search ended:
  // 640x480 can only be met at 16 bits and 1024x768 only at 24.
  fake_config.modes = {{16, {{0, 0, 640, 480}}}, {24, {{0, 0, 1024, 768}}}};
  ASSERT_EQ(ZAN_VideoInit(nullptr, 0), 0);
  struct Case {
    int w, h, bpp, expected;
  };
  // A request for 32 bits gives 16 for 640x480 but 24 for 1024x768, because a depth without the
  // size is passed over. 800x600 is listed nowhere and gives 0. Depths 7 and 33 give 0 although
  // 640x480 exists at 16, so the depth range counts before any search for a neighbour, and sizes
  // below 1 are refused as well.
  for (const Case c :
       {Case{640, 480, 16, 16}, Case{640, 480, 12, 16}, Case{640, 480, 32, 16}, Case{640, 480, 8, 16},
        Case{1024, 768, 32, 24}, Case{1024, 768, 16, 24}, Case{800, 600, 16, 0}, Case{640, 480, 7, 0},
        Case{640, 480, 33, 0}, Case{0, 480, 16, 0}, Case{640, -1, 16, 0}}) {
    EXPECT_EQ(ZAN_VideoModeOK(c.w, c.h, c.bpp, 0), c.expected) << c.w << "x" << c.h << "x" << c.bpp;
  }
  // A depth that takes any size, and a driver that takes any size.
  fake_config.any_size_depths = {15};
  // 800x600 is still in no list, so the request for 16 bits is met by the depth of 15 that takes
  // any size.
  EXPECT_EQ(ZAN_VideoModeOK(800, 600, 16, 0), 15);
  Device()->any_size = 1;
  EXPECT_EQ(ZAN_VideoModeOK(800, 600, 32, 0), 16);
}

// A null format stands for the screen's own format. The list holds pointers to rectangles, the
// larger size first, and ends with a null pointer. Before the display has started there is no list
// at all.
TEST_F(FrontEnd, ListModesNeedsARunningDisplayAndDefaultsToTheScreenFormat) {
  EXPECT_EQ(ZAN_ListModes(nullptr, 0), nullptr);
  ASSERT_EQ(ZAN_VideoInit(nullptr, 0), 0);
  ZAN_Rect** modes = ZAN_ListModes(nullptr, 0);
  ASSERT_NE(modes, nullptr);
  EXPECT_EQ(modes[0]->w, 800);
  EXPECT_EQ(modes[1]->w, 640);
  EXPECT_EQ(modes[2], nullptr);
}

// The request is met by the 800x600 mode and the spare space is halved on each side: (800 - 700) /
// 2 = 50 columns and (600 - 500) / 2 = 50 rows. The caller gets the screen itself, with its width,
// height and clip rectangle cut down to the request.
TEST_F(FrontEnd, ASmallerRequestIsCentredInTheNearestLargerMode) {
  ZAN_Surface* surface = Start(700, 500, 32);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(Log().mode_w, 800);
  EXPECT_EQ(Log().mode_h, 600);
  EXPECT_EQ(surface, Device()->screen.load());
  EXPECT_EQ(surface->width, 700);
  EXPECT_EQ(surface->height, 500);
  EXPECT_EQ(Device()->offset_x, 50);
  EXPECT_EQ(Device()->offset_y, 50);
  // The offset is in bytes: 50 full rows of the mode's pitch, then 50 pixels of 4 bytes each.
  EXPECT_EQ(surface->offset, 50 * surface->pitch + 50 * 4);
  EXPECT_EQ(surface->clip_rect.w, 700);
  EXPECT_EQ(surface->clip_rect.h, 500);
  EXPECT_EQ(ZAN_GetVideoSurface(), surface);
  // The whole mode was cleared to black and shown, and the arrow drawn at
  // the pointer (0, 0) of the requested area: in the window, at (50, 50).
  EXPECT_EQ(Shown(50, 50), 0xFFFFFFu);
  EXPECT_EQ(Shown(51, 52), 0u);  // the arrow's black inside
  // Checks the borders as well as the requested area, leaving out the 16x16 square at (50, 50)
  // where the arrow lies. ASSERT_EQ stops at the first wrong pixel, which avoids hundreds of
  // thousands of failure lines.
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      if (x >= 50 && x < 66 && y >= 50 && y < 66) continue;
      ASSERT_EQ(Shown(x, y), 0u) << x << "," << y;
    }
  }
}

// Both sides have to fit. 801x10 goes to 1024x768 because 800 is one column too narrow, however
// low the request is, and 1025x500 needs 1280x1024 for its width alone. 100x100 takes the smallest
// mode in the list.
TEST_F(FrontEnd, NearestLargerModeIsTheSmallestThatCovers) {
  fake_config.modes = {{32, {{0, 0, 1280, 1024}, {0, 0, 1024, 768}, {0, 0, 800, 600}, {0, 0, 640, 480}}}};
  struct Case {
    int w, h, mode_w, mode_h;
  };
  for (const Case c : {Case{700, 500, 800, 600}, Case{801, 10, 1024, 768}, Case{100, 100, 640, 480},
                       Case{1025, 500, 1280, 1024}}) {
    ASSERT_NE(Start(c.w, c.h, 32), nullptr);
    EXPECT_EQ(Log().mode_w, c.mode_w) << c.w << "x" << c.h;
    EXPECT_EQ(Log().mode_h, c.mode_h) << c.w << "x" << c.h;
    ZAN_VideoQuit();
  }
}

TEST_F(FrontEnd, ModeRequestsThatCannotBeMetFailWithTheirMessages) {
  ASSERT_EQ(ZAN_VideoInit(nullptr, 0), 0);
  struct Case {
    int w, h, bpp;
    const char* message;
  };
  for (const Case c :
       {Case{2000, 2000, 32, "No video mode large enough for 2000x2000"},
        Case{640, 480, 4, "Invalid bits per pixel (range is {8...32})"},
        Case{640, 480, 40, "Invalid bits per pixel (range is {8...32})"},
        Case{0, 480, 32, "Invalid width or height"}, Case{640, -5, 32, "Invalid width or height"}}) {
    EXPECT_EQ(ZAN_SetVideoMode(c.w, c.h, c.bpp, 0), nullptr);
    EXPECT_EQ(Error(), c.message);
  }
  // The size, the depth and the lack of a large enough mode are settled before the driver is
  // asked, so no refused request has reached its mode call.
  EXPECT_EQ(Log().set_mode_calls, 0);
}

// After a refusal the device still holds the old screen, but ZAN_GetVideoSurface gives null. The
// two must not be taken for the same state: the surface stays alive inside the display while the
// public one is withdrawn until a mode is set again.
TEST_F(FrontEnd, ADriverFailureKeepsThePreviousScreen) {
  ASSERT_NE(Start(640, 480, 32), nullptr);
  ZAN_Surface* before = Device()->screen;
  fake_config.set_mode_fails = true;
  EXPECT_EQ(ZAN_SetVideoMode(800, 600, 32, 0), nullptr);
  EXPECT_EQ(Error(), "fake mode refused");
  EXPECT_EQ(Device()->screen.load(), before);
  EXPECT_EQ(ZAN_GetVideoSurface(), nullptr);

  fake_config.set_mode_fails = false;
  // With this setting the failure no longer comes from the driver's refusal but from the check of
  // the size it delivered. The last call in the test shows that neither kind of failure stops a
  // later mode from being set.
  fake_config.shrink = 10;
  EXPECT_EQ(ZAN_SetVideoMode(640, 480, 32, 0), nullptr);
  EXPECT_EQ(Error(), "Video mode smaller than requested");
  fake_config.shrink = 0;
  EXPECT_NE(ZAN_SetVideoMode(640, 480, 32, 0), nullptr) << Error();
}

TEST_F(FrontEnd, DepthZeroTakesTheDesktopDepthWithoutAShadow) {
  fake_config.desktop_bpp = 16;
  fake_config.r_mask = 0xF800;
  fake_config.g_mask = 0x07E0;
  fake_config.b_mask = 0x001F;
  // 640x480 is offered at both depths, so the 16 bits that come back follow from the desktop's
  // depth and not from a lack of choice. ZAN_ANYFORMAT reaches the driver, and the surface needs
  // no shadow.
  fake_config.modes = {{16, {{0, 0, 640, 480}}}, {32, {{0, 0, 640, 480}}}};
  ZAN_Surface* surface = Start(640, 480, 0);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->format->bits_per_pixel, 16);
  EXPECT_EQ(Device()->shadow.load(), nullptr);
  EXPECT_NE(Log().mode_flags & ZAN_ANYFORMAT, 0u);
}

// The driver runs its 32-bit mode while the caller draws on a separate 8-bit surface. That surface
// claims the exclusive palette and is not in display memory. The video info goes on describing the
// real screen's format, not the shadow's.
TEST_F(FrontEnd, An8BitRequestOnA32BitDisplayGetsAnIndexedShadow) {
  ZAN_Surface* surface = Start(640, 480, 8);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(Log().mode_bpp, 32);
  ZAN_Surface* shadow = Device()->shadow;
  ASSERT_EQ(surface, shadow);
  EXPECT_NE(surface, Device()->screen.load());
  EXPECT_EQ(shadow->format->bits_per_pixel, 8);
  EXPECT_NE(shadow->flags & ZAN_HWPALETTE, 0u);
  EXPECT_EQ(shadow->flags & ZAN_HWSURFACE, 0u);
  EXPECT_EQ(shadow->width, 640);
  // The 3-3-2 cube: index bits rrrgggbb.
  const ZAN_Color* colors = shadow->format->palette->colors;
  // The OR of the three components is 0 only when each of them is 0.
  EXPECT_EQ(colors[0].r | colors[0].g | colors[0].b, 0);
  EXPECT_EQ((std::vector<int>{colors[0xFF].r, colors[0xFF].g, colors[0xFF].b}),
            (std::vector<int>{255, 255, 255}));
  // 0xE0 is 111 000 00 in binary, full red with no green or blue; 0x03 below is 000 000 11, full
  // blue.
  EXPECT_EQ((std::vector<int>{colors[0xE0].r, colors[0xE0].g, colors[0xE0].b}),
            (std::vector<int>{255, 0, 0}));
  EXPECT_EQ((std::vector<int>{colors[0x03].r, colors[0x03].g, colors[0x03].b}),
            (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(ZAN_GetVideoInfo()->display_format, Device()->screen.load()->format);
  // The screen and shadow belong to the display: freeing them does nothing.
  ZAN_FreeSurface(shadow);
  EXPECT_EQ(Device()->shadow.load(), shadow);
}

TEST_F(FrontEnd, ShadowDecision) {
  struct Case {
    const char* why;
    int bpp;
    Uint32 flags;
    bool display_memory, hw_palette, double_buffer;
    bool shadow;
  };
  // A shadow is expected when the screen differs from the request in something the caller relies
  // on: its depth without ZAN_ANYFORMAT, an exclusive palette, system memory, or a double buffer.
  // The rows come mostly in pairs that differ in one condition, so a wrong answer points at the
  // rule behind it.
  for (const Case c : {
           Case{"same depth, system memory", 32, 0, false, false, true, false},
           Case{"another depth", 16, 0, false, false, true, true},
           Case{"another depth, any format", 16, ZAN_ANYFORMAT, false, false, true, false},
           Case{"exclusive palette the screen lacks", 8, ZAN_HWPALETTE, false, false, true, true},
           Case{"exclusive palette the screen has", 8, ZAN_HWPALETTE, false, true, true, false},
           Case{"display memory not asked for", 32, 0, true, false, true, true},
           Case{"display memory asked for", 32, ZAN_HWSURFACE, true, false, true, false},
           Case{"double buffer the screen lacks", 32, ZAN_DOUBLEBUF, true, false, false, true},
           Case{"double buffer the screen has", 32, ZAN_DOUBLEBUF, true, false, true, false},
       }) {
    SCOPED_TRACE(c.why);
    // There is no 16-bit mode here, so the 16-bit rows must land on another depth. The 8-bit mode
    // is real, which leaves the palette as the only reason for a shadow in the 8-bit rows.
    fake_config.modes = {{32, {{0, 0, 640, 480}}}, {8, {{0, 0, 640, 480}}}};
    fake_config.display_memory = c.display_memory;
    fake_config.hw_palette = c.hw_palette;
    fake_config.double_buffer = c.double_buffer;
    ZAN_Surface* surface = Start(640, 480, c.bpp, c.flags);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(Device()->shadow.load() != nullptr, c.shadow);
    EXPECT_EQ(surface, c.shadow ? Device()->shadow.load() : Device()->screen.load());
    // The caller sees the depth it asked for, from the screen or from the shadow. The exception is
    // the ZAN_ANYFORMAT row, which asks for 16 and is handed the 32-bit screen as it is.
    EXPECT_EQ(surface->format->bits_per_pixel, (c.flags & ZAN_ANYFORMAT) != 0 ? 32 : c.bpp);
    ZAN_VideoQuit();
  }
}

TEST_F(FrontEnd, FlagsPassedToTheDriver) {
  fake_config.display_memory = true;
  ASSERT_NE(Start(640, 480, 32, ZAN_DOUBLEBUF | ZAN_FULLSCREEN), nullptr);
  // The caller did not pass ZAN_HWSURFACE. A request for a double buffer adds it before the driver
  // sees the flags.
  EXPECT_EQ(Log().mode_flags & (ZAN_DOUBLEBUF | ZAN_HWSURFACE), ZAN_DOUBLEBUF | ZAN_HWSURFACE);
  // A double-buffered display is cleared in both buffers.
  EXPECT_EQ(Log().flips.size(), 2u);
  // The exclusive palette is dropped above 8 bits.
  ASSERT_NE(ZAN_SetVideoMode(640, 480, 32, ZAN_HWPALETTE), nullptr);
  EXPECT_EQ(Log().mode_flags & ZAN_HWPALETTE, 0u);
  // Without a window manager the screen has no frame.
  ZAN_VideoQuit();
  fake_config.window_manager = false;
  ASSERT_NE(Start(640, 480, 32), nullptr);
  EXPECT_NE(Device()->screen.load()->flags & ZAN_NOFRAME, 0u);
}

TEST_F(FrontEnd, ModeSetRefreshesTheMouseAndRestoresTheGrab) {
  ASSERT_NE(Start(640, 480, 32), nullptr);
  EXPECT_EQ(Log().refresh_mouse, 1);
  // The grab call returns the state that results, so a successful ZAN_GRAB_ON gives ZAN_GRAB_ON
  // back. The query further down reads that state without adding a request to the driver's log.
  ASSERT_EQ(ZAN_WM_GrabInput(ZAN_GRAB_ON), ZAN_GRAB_ON);
  ASSERT_NE(ZAN_SetVideoMode(800, 600, 32, 0), nullptr);
  // Off for the mode change, on again afterwards.
  EXPECT_EQ(Log().grab_requests, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(ZAN_WM_GrabInput(ZAN_GRAB_QUERY), ZAN_GRAB_ON);
  EXPECT_EQ(Log().refresh_mouse, 2);
}

// ZAN_DisplayFormat takes the depth and masks of the screen. ZAN_DisplayFormatAlpha gives 32 bits
// with alpha in the top byte whatever the screen's depth, and follows the screen only in the order
// of red and blue. A 16-bit screen with red in its low bits (0x1F) therefore gives a red mask of
// 0xFF.
TEST_F(FrontEnd, DisplayFormatsFollowThePublicSurface) {
  ZAN_Surface* image = ZAN_CreateRGBSurface(ZAN_SWSURFACE, 4, 4, 24, 0xFF, 0xFF00, 0xFF0000, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(ZAN_DisplayFormat(image), nullptr);
  EXPECT_EQ(Error(), "No video mode has been set");
  EXPECT_EQ(ZAN_DisplayFormatAlpha(image), nullptr);
  EXPECT_EQ(Error(), "No video mode has been set");

  struct Case {
    int bpp;
    Uint32 r, g, b;
    Uint32 alpha_r, alpha_b;
  };
  for (const Case c :
       {Case{32, 0xFF0000, 0xFF00, 0xFF, 0xFF0000, 0xFF}, Case{16, 0x1F, 0x07E0, 0xF800, 0xFF, 0xFF0000},
        Case{16, 0xF800, 0x07E0, 0x1F, 0xFF0000, 0xFF}, Case{32, 0xFF, 0xFF00, 0xFF0000, 0xFF, 0xFF0000}}) {
    fake_config.desktop_bpp = c.bpp;
    fake_config.r_mask = c.r;
    fake_config.g_mask = c.g;
    fake_config.b_mask = c.b;
    // Offers only the depth that is then requested, so that the conversions are measured against
    // the display's native format.
    fake_config.modes = {{c.bpp, {{0, 0, 320, 200}}}};
    ASSERT_NE(Start(320, 200, c.bpp), nullptr);
    ZAN_Surface* plain = ZAN_DisplayFormat(image);
    ASSERT_NE(plain, nullptr) << Error();
    EXPECT_EQ(plain->format->bits_per_pixel, c.bpp);
    EXPECT_EQ(plain->format->r_mask, c.r);
    ZAN_Surface* alpha = ZAN_DisplayFormatAlpha(image);
    ASSERT_NE(alpha, nullptr) << Error();
    EXPECT_EQ(alpha->format->bits_per_pixel, 32);
    EXPECT_EQ(alpha->format->a_mask, 0xFF000000u);
    EXPECT_EQ(alpha->format->r_mask, c.alpha_r);
    EXPECT_EQ(alpha->format->b_mask, c.alpha_b);
    ZAN_FreeSurface(plain);
    ZAN_FreeSurface(alpha);
    ZAN_VideoQuit();
  }
  // The image was made before any display started and serves every row across the stops, so the
  // test frees it itself.
  ZAN_FreeSurface(image);
}

// The same call fails with two different messages, first because there is no display and then
// because the driver has no loader. Setting attributes works even so: the values are stored in the
// device, not handed to a 3D library.
TEST_F(FrontEnd, ThreeDEntryPointsWithoutDriverSupport) {
  EXPECT_EQ(ZAN_GL_LoadLibrary("libGL.so"), -1);
  EXPECT_EQ(Error(), "Video subsystem has not been initialized");
  ASSERT_EQ(ZAN_VideoInit(nullptr, 0), 0);
  EXPECT_EQ(ZAN_GL_LoadLibrary("libGL.so"), -1);
  EXPECT_EQ(Error(), "No dynamic GL support in video driver");
  EXPECT_EQ(ZAN_GL_GetProcAddress("glBegin"), nullptr);
  EXPECT_EQ(Error(), "No dynamic GL support in video driver");
  // Starts at a value other than 0, to show that a failed query still writes 0 to the caller's
  // variable.
  int value = 99;
  EXPECT_EQ(ZAN_GL_GetAttribute(ZAN_GL_RED_SIZE, &value), -1);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(Error(), "GL_GetAttribute not supported");
  // The outcome of the swap is read from the error text alone, so the message of the previous call
  // has to go first.
  ZAN_ClearError();
  ZAN_GL_SwapBuffers();
  EXPECT_EQ(Error(), "OpenGL video mode has not been set");

  EXPECT_EQ(ZAN_GL_SetAttribute(ZAN_GL_STENCIL_SIZE, 8), 0);
  EXPECT_EQ(Device()->gl_attributes.stencil_size, 8);
  EXPECT_EQ(ZAN_GL_SetAttribute(ZAN_GL_MULTISAMPLESAMPLES, 4), 0);
  EXPECT_EQ(Device()->gl_attributes.multisample_samples, 4);
  EXPECT_EQ(ZAN_GL_SetAttribute(static_cast<ZAN_GLattr>(15), 1), -1);
  EXPECT_EQ(Error(), "Unknown OpenGL attribute");

  EXPECT_EQ(ZAN_SetVideoMode(640, 480, 32, ZAN_OPENGLBLIT), nullptr);
  EXPECT_EQ(Error(), "Somebody forgot to #define HAVE_OPENGL");
}

// Goes through ZAN_Init and ZAN_SetVideoMode, which take no driver name, so the environment
// variable picks the test driver. It is set after the base set-up and removed before the base
// tear-down.
class RestartTest : public FakeVideoTest {
 protected:
  void SetUp() override {
    FakeVideoTest::SetUp();
    setenv("ZAN_VIDEODRIVER", "fakevideo", 1);
  }
  void TearDown() override {
    unsetenv("ZAN_VIDEODRIVER");
    FakeVideoTest::TearDown();
  }
};

TEST_F(RestartTest, VideoStartsAgainAfterAFullStopInTheSameProcess) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(ZAN_Init(ZAN_INIT_VIDEO | ZAN_INIT_NOPARACHUTE), 0) << Error();
    EXPECT_EQ(ZAN_WasInit(ZAN_INIT_VIDEO), ZAN_INIT_VIDEO);
    ZAN_Surface* screen = ZAN_SetVideoMode(640, 480, 32, 0);
    ASSERT_NE(screen, nullptr) << Error();
    ZAN_FillRect(screen, nullptr, 0x123456);
    // The all-zero rectangle stands for the whole surface, which is why the last pixel, (639,
    // 479), is the one checked.
    ZAN_UpdateRect(screen, 0, 0, 0, 0);
    EXPECT_EQ(Shown(639, 479), 0x123456u);
    ZAN_Quit();
    EXPECT_EQ(ZAN_WasInit(ZAN_INIT_VIDEO), 0u);
    EXPECT_EQ(Device(), nullptr);
  }
  // The log runs on across the rounds, so 3 means one delete for each full stop.
  EXPECT_EQ(Log().deleted, 3);
}

// There is no ZAN_Init here: the mode call has to start the video part itself, and ZAN_Quit has to
// stop it as if it had been started openly.
TEST_F(RestartTest, SettingAModeStartsTheLibrary) {
  ZAN_Surface* screen = ZAN_SetVideoMode(640, 480, 32, 0);
  ASSERT_NE(screen, nullptr) << Error();
  EXPECT_EQ(ZAN_WasInit(ZAN_INIT_VIDEO), ZAN_INIT_VIDEO);
  ZAN_Quit();
  EXPECT_EQ(Device(), nullptr);
}

}  // namespace
