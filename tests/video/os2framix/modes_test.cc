// The display driver's device: its start and log, the mode list, the two mode
// searches, the surface a mode set describes, window placement and the
// temporary message queue of the client's calls.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/video/os2framix/driver_fixture.h"

namespace {

using zan_test::CaptureFd;
using zan_test::DriverTest;

// The lines of a log, without the window thread's redraw notices, which
// arrive whenever the window thread gets to them.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The comparison is on the whole line, so a notice is dropped wherever it falls, while a log
    // line that merely contains that text stays.
    if (line != "WM_FRAMIXNOTIFICATION") lines.push_back(line);
  }
  return lines;
}

// The driver table ends with a null entry, so the last two checks also say that this driver is the
// sole one in it.
TEST(DriverEntry, NamesItselfAndIsAlwaysAvailable) {
  EXPECT_STREQ(OS2FRAMIX_bootstrap.name, "os2framix");
  EXPECT_STREQ(OS2FRAMIX_bootstrap.description, "OS/2 Video Output using Framix");
  EXPECT_EQ(OS2FRAMIX_bootstrap.available(), 1);
  EXPECT_EQ(video_drivers[0], &OS2FRAMIX_bootstrap);
  EXPECT_EQ(video_drivers[1], nullptr);
}

// The variable stays set in the process after this test; later tests name the virtual display
// again through UseVirtualDisplay before they create a device.
TEST(DriverEntry, CreateDeviceFailsWhenFramixCannotStart) {
  setenv("FRAMIX_BACKEND", "no-such-display", 1);
  VideoDevice* device = nullptr;
  const std::string out = CaptureFd(1, [&] { device = OS2FRAMIX_bootstrap.CreateDevice(0); });
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(out, "[os2framix_CreateDevice] : Could not initialize Framix!\n");
  EXPECT_STREQ(ZAN_GetError(), "Could not initialize Framix!");
}

// The order of the lines is part of what is checked. The window thread reaches its message loop
// before the mode request is logged, and its end is logged before DeleteDevice, so VideoInit and
// VideoQuit both have to wait for the thread.
TEST(DriverEntry, LogOfAWholeRun) {
  zan_test::UseVirtualDisplay("1024x768x32", "640x480x32,800x600x32");
  // An ASSERT inside the lambda leaves just the lambda. The comparison after it still runs and
  // then fails on the shortened log.
  const std::string out = CaptureFd(1, [] {
    VideoDevice* device = OS2FRAMIX_bootstrap.CreateDevice(0);
    ASSERT_NE(device, nullptr);
    ZAN_PixelFormat format{};
    ASSERT_EQ(device->VideoInit(device, &format), 0);
    ZAN_Surface* screen = ZAN_CreateRGBSurface(ZAN_SWSURFACE, 0, 0, 32, format.r_mask, format.g_mask,
                                               format.b_mask, format.a_mask);
    ASSERT_NE(device->SetVideoMode(device, screen, 800, 600, 32, 0), nullptr);
    device->VideoQuit(device);
    device->DeleteDevice(device);
    // The mode set pointed the surface at the driver's buffer, which went with the device. The
    // pointer has to be cleared before ZAN_FreeSurface, or the surface would be released with a
    // stale one.
    screen->pixels = nullptr;
    ZAN_FreeSurface(screen);
  });
  EXPECT_EQ(Lines(out), (std::vector<std::string>{
                            "[PMThreadFunc] : Starting",
                            "[PMThreadFunc] : Framix_CreateWindow()!",
                            "[PMThreadFunc] : Framix_CreateWindow() rc = 1",
                            "[PMThreadFunc] : Framix_AddUserParm()!",
                            "[PMThreadFunc] : SetWindowPos()!",
                            "[PMThreadFunc] : Entering message loop",
                            "[os2framix_SetVideoMode] : Request for 800x600 @ 32BPP",
                            "[os2framix_SetVideoMode] : Changed request to 800x600 @ 32BPP",
                            "[os2framix_SetVideoMode] : Found mode!",
                            "[os2framix_SetVideoMode] : Also trying to switch to desktop mode",
                            "[os2framix_SetVideoMode] : Destroying message queue",
                            "[os2framix_SetVideoMode] : Done",
                            "[os2framix_VideoQuit]",
                            "[PMThreadFunc] : Leaving message loop",
                            "[PMThreadFunc] : End, status is 0!",
                            "[os2framix_DeleteDevice]",
                        }))
      << out;
}

TEST(DriverEntry, VideoInitWithoutAnyModeFails) {
  zan_test::UseVirtualDisplay("1024x768x32", nullptr);
  VideoDevice* device = OS2FRAMIX_bootstrap.CreateDevice(0);
  ASSERT_NE(device, nullptr);
  // The list exists as soon as the device is created, so it can be emptied before VideoInit looks
  // at it. Setting the pointer to null keeps DeleteDevice from meeting a list that is already
  // freed.
  Framix_FreeModeList(device->hidden->mode_list);
  device->hidden->mode_list = nullptr;
  ZAN_PixelFormat format{};
  // Starts at the success value, so that the -1 below can come from VideoInit alone.
  int rc = 0;
  const std::string out = CaptureFd(1, [&] { rc = device->VideoInit(device, &format); });
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(out, "[os2framix_VideoInit] : No video modes available!\n");
  EXPECT_STREQ(ZAN_GetError(), "No video modes available!");
  EXPECT_EQ(device->hidden->pm_thread_id, 0) << "no window thread was started";
  device->DeleteDevice(device);
}

// VideoQuit is left out on purpose: DeleteDevice has to stop the window thread by itself. The
// thread's last line falls inside the capture, which shows that the call waits for the thread to
// end.
TEST(DriverEntry, DeletingARunningDeviceEndsItsWindowThread) {
  zan_test::UseVirtualDisplay("1024x768x32", nullptr);
  VideoDevice* device = OS2FRAMIX_bootstrap.CreateDevice(0);
  ASSERT_NE(device, nullptr);
  ZAN_PixelFormat format{};
  ASSERT_EQ(device->VideoInit(device, &format), 0);
  // Read before the deletion, because the device and its hidden data may not be touched
  // afterwards.
  const HWND window = device->hidden->client_window.load();
  const std::string out = CaptureFd(1, [&] { device->DeleteDevice(device); });
  EXPECT_EQ(out,
            "[os2framix_DeleteDevice]\n[PMThreadFunc] : Leaving message loop\n[PMThreadFunc] : End, status "
            "is 0!\n");
  EXPECT_FALSE(WinIsWindow(0, window));
}

// Unlike a fixture with a SetUp, this one starts nothing: each test calls Start with the desktop
// and mode list it needs, and the inherited TearDown stops the driver.
class DeviceTest : public DriverTest {};

// The 16 bit layout is 5-6-5. Red takes the top five bits, hence the shift of 11, and green has
// six of eight bits, hence a loss of 2.
TEST_F(DeviceTest, StartsWithTheDesktopFormatAndACentredWindow) {
  Start("1024x768x16", "640x480x16,800x600x16");
  EXPECT_EQ(desktop_format_.bits_per_pixel, 16);
  EXPECT_EQ(desktop_format_.bytes_per_pixel, 2);
  EXPECT_EQ(desktop_format_.r_mask, 0xF800u);
  EXPECT_EQ(desktop_format_.g_mask, 0x07E0u);
  EXPECT_EQ(desktop_format_.b_mask, 0x001Fu);
  EXPECT_EQ(desktop_format_.r_shift, 11);
  EXPECT_EQ(desktop_format_.g_loss, 2);
  EXPECT_EQ(device_->info.window_manager, 1u);
  EXPECT_EQ(hidden()->pm_status.load(), PMSTATUS_RUNNING);
  EXPECT_EQ(hidden()->pointer_visible.load(), 1u);

  // The first mode's shape, the frame's border and title bar around it,
  // centred on the desktop.
  EXPECT_EQ(hidden()->src_desc.width, 640u);
  // No mode has been set yet; this shape comes from the first entry of the mode list, not from the
  // 0 x 0 screen.
  EXPECT_EQ(hidden()->src_desc.height, 480u);
  SWP place{}, inside{};
  ASSERT_TRUE(WinQueryWindowPos(frame(), &place));
  ASSERT_TRUE(WinQueryWindowPos(client(), &inside));
  EXPECT_EQ(inside.cx, 640);
  EXPECT_EQ(inside.cy, 480);
  // The outer size of the frame is what gets centred, borders included, so the client area itself
  // may lie slightly off the middle. The halves are whole-number divisions, as in the driver's
  // result.
  EXPECT_EQ(place.x, (1024 - place.cx) / 2);
  EXPECT_EQ(place.y, (768 - place.cy) / 2);
  EXPECT_TRUE(place.fl & SWP_SHOW);
  FramixVirtualFrame shown;
  ASSERT_TRUE(FramixVirtual_QueryFrame(frame(), &shown));
  EXPECT_EQ(shown.title, "ZAN Application");
  EXPECT_TRUE(shown.visible);
}

// By area, 1024x768 gives 786432 and 800x600 gives 480000. 640x480 and 480x640 both give 307200,
// so they keep the order of the mode list. The 800x600x16 entry must not add a second 800x600 to
// the 32 bit answer.
TEST_F(DeviceTest, ListModesOrdersByAreaAndKeepsTheListOrderForEqualAreas) {
  Start("1280x1024x32", "640x480x32,1024x768x32,800x600x16,800x600x32,480x640x32");
  ZAN_PixelFormat format{};
  format.bits_per_pixel = 32;
  ZAN_Rect** rects = nullptr;
  const std::string out = CaptureFd(1, [&] { rects = device_->ListModes(device_, &format, ZAN_FULLSCREEN); });
  EXPECT_EQ(out, "[os2framix_ListModes] : ListModes of 32 Bpp\n");
  ASSERT_NE(rects, nullptr);
  std::vector<std::pair<int, int>> sizes;
  // The answer is an array of pointers closed by a null one; there is no separate count.
  for (ZAN_Rect** r = rects; *r != nullptr; ++r) {
    EXPECT_EQ((*r)->x, 0);
    EXPECT_EQ((*r)->y, 0);
    sizes.emplace_back((*r)->w, (*r)->h);
  }
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{1024, 768}, {800, 600}, {640, 480}, {480, 640}}));

  format.bits_per_pixel = 16;
  rects = device_->ListModes(device_, &format, 0);
  ASSERT_NE(rects, nullptr);
  ASSERT_NE(rects[0], nullptr);
  EXPECT_EQ(rects[0]->w, 800);
  EXPECT_EQ(rects[1], nullptr);

  format.bits_per_pixel = 24;
  // A depth that no mode has is answered with a null pointer, not with an empty array.
  EXPECT_EQ(device_->ListModes(device_, &format, 0), nullptr);
}

// One row of the mode search table: the modes on offer, the request, and the mode that has to come
// out.
struct ModeCase {
  const char* name;
  const char* modes;
  int width, height, bpp;
  ULONG want_width, want_height, want_bpp;  // 0: no mode
  bool similar;                             // the second search was needed
};

// GoogleTest finds this by its name and argument types and uses it when it prints a parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class ModeSearchTest : public DriverTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(ModeSearchTest, ChoosesTheMode) {
  const ModeCase& c = GetParam();
  Start("1280x1024x32", c.modes);
  ZAN_Surface* s = nullptr;
  const std::string out = CaptureFd(1, [&] { s = SetMode(c.width, c.height, c.bpp); });
  const std::string asked = std::to_string(c.width) + "x" + std::to_string(c.height);
  // A request for 8 bits is raised to 32 before the search starts, and the second log line shows
  // the raised depth. Other depths pass through as they are.
  const int in_force = c.bpp == 8 ? 32 : c.bpp;
  std::vector<std::string> want = {
      "[os2framix_SetVideoMode] : Request for " + asked + " @ " + std::to_string(c.bpp) + "BPP",
      "[os2framix_SetVideoMode] : Changed request to " + asked + " @ " + std::to_string(in_force) + "BPP"};
  // This line appears when the search for the exact size found nothing, also in the cases where
  // the second search then fails too.
  if (c.similar) {
    want.push_back("[os2framix_SetVideoMode] : Requested video mode not found, looking for a similar one!");
  }
  // A failed search ends the log here and gives a null surface, so the checks of the surface
  // further down must not be reached.
  if (c.want_width == 0) {
    want.push_back("[os2framix_SetVideoMode] : Requested video mode not found!");
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(Lines(out), want);
    return;
  }
  want.insert(want.end(),
              {"[os2framix_SetVideoMode] : Found mode!",
               "[os2framix_SetVideoMode] : Also trying to switch to desktop mode",
               "[os2framix_SetVideoMode] : Destroying message queue", "[os2framix_SetVideoMode] : Done"});
  EXPECT_EQ(Lines(out), want);
  ASSERT_EQ(s, screen_) << "the front end's surface, now describing the display";
  EXPECT_EQ(static_cast<ULONG>(s->width), c.want_width);
  EXPECT_EQ(static_cast<ULONG>(s->height), c.want_height);
  EXPECT_EQ(s->format->bits_per_pixel, c.want_bpp);
  EXPECT_EQ(hidden()->src_desc.width, c.want_width);
  EXPECT_EQ(hidden()->src_desc.bpp, c.want_bpp);
}

// Among modes of the exact size a deeper one can stand in: 24 bits asked of 15, 16 and 32 gives
// 32. The second search needs the depth and enough room, and takes the smallest product of spare
// width and height: for 640x400, 800x600 leaves 160 * 200 = 32000 and 1024x480 leaves 384 * 80 =
// 30720, so the latter wins. For 500x500 both modes give 30000 and the first stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModeSearchTest,
    testing::Values(
        ModeCase{"EightBitsAskForThirtyTwo", "640x480x16,640x480x32", 640, 480, 8, 640, 480, 32, false},
        ModeCase{"EightBitsWithoutExactSizeTakeLarger32", "800x600x32,1024x768x32", 640, 480, 8, 800, 600, 32,
                 true},
        ModeCase{"DeeperFirstFindIsKept", "640x480x32,640x480x16", 640, 480, 16, 640, 480, 32, false},
        ModeCase{"RequestedDepthIsNeverReplaced", "640x480x16,640x480x32", 640, 480, 16, 640, 480, 16, false},
        ModeCase{"DeeperModesReplaceWhileTheDepthDiffers", "640x480x15,640x480x16,640x480x32", 640, 480, 24,
                 640, 480, 32, false},
        ModeCase{"SmallestProductOfTheExcess", "800x600x32,1024x480x32", 640, 400, 32, 1024, 480, 32, true},
        ModeCase{"EqualExcessKeepsTheFirst", "800x600x32,600x800x32", 500, 500, 32, 800, 600, 32, true},
        ModeCase{"SimilarModeMustHaveTheDepth", "1024x768x16,1280x1024x32", 640, 480, 16, 1024, 768, 16,
                 true},
        ModeCase{"NothingLargeEnough", "640x480x32,800x600x32", 1000, 700, 32, 0, 0, 0, true},
        ModeCase{"NoModeOfTheDepth", "1024x768x16", 640, 480, 32, 0, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceTest, ModeSetDescribesTheSourceBufferInTheSurface) {
  Start("1024x768x32", "640x480x32,320x240x16");
  ZAN_Surface* s = SetMode(320, 240, 16, ZAN_HWSURFACE | ZAN_DOUBLEBUF | ZAN_RESIZABLE);
  ASSERT_NE(s, nullptr);
  // Double buffering and resizing were asked for but are not reported back; the surface says what
  // it got, not what was requested.
  EXPECT_EQ(s->flags, ZAN_HWSURFACE | ZAN_PREALLOC);
  // The pitch is in bytes: 320 pixels of 2 bytes each.
  EXPECT_EQ(s->pitch, 640);
  EXPECT_EQ(s->pixels, hidden()->src_buffer);
  EXPECT_EQ(s->format->bytes_per_pixel, 2);
  EXPECT_EQ(s->format->r_mask, 0xF800u);
  EXPECT_EQ(s->format->b_mask, 0x001Fu);
  EXPECT_EQ(s->format->a_mask, 0u);
  // The client area takes the mode's size, the frame staying where it was.
  SWP before{}, after{}, inside{};
  ASSERT_TRUE(WinQueryWindowPos(frame(), &after));
  ASSERT_TRUE(WinQueryWindowPos(client(), &inside));
  EXPECT_EQ(inside.cx, 320);
  EXPECT_EQ(inside.cy, 240);

  // A second mode set replaces the buffer; the surface follows it.
  before = after;
  // Any pixel pointer kept from before this call is out of date afterwards; it has to be read from
  // the surface again.
  s = SetMode(640, 480, 32);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->pitch, 2560);
  EXPECT_EQ(s->pixels, hidden()->src_buffer);
  EXPECT_EQ(s->format->bits_per_pixel, 32);
  EXPECT_EQ(s->format->r_mask, 0x00FF0000u);
  ASSERT_TRUE(WinQueryWindowPos(frame(), &after));
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  // The client area grew from 320 to 640 and the border kept its width, so the frame grows by the
  // same 320.
  EXPECT_EQ(after.cx, before.cx + 320);
}

// A thread can have one message queue. The driver's calls borrow the one that is there, and make a
// temporary one if there is none; taking down a borrowed queue would leave the client without its
// messages.
TEST_F(DeviceTest, AThreadWithItsOwnQueueKeepsIt) {
  Start();
  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  ASSERT_NE(hmq, 0u);
  const std::string out = CaptureFd(1, [&] {
    ASSERT_NE(SetMode(640, 480, 32), nullptr);
    device_->SetCaption(device_, "Kept", nullptr);
    device_->RefreshMouse(device_);
    device_->IconifyWindow(device_);
  });
  EXPECT_EQ(out.find("Destroying message queue"), std::string::npos) << out;
  // The attempt to make a second queue serves as a probe: it can fail with this error only while
  // the first one still exists.
  EXPECT_EQ(WinCreateMsgQueue(hab, 0), 0u);
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab)), PMERR_MSG_QUEUE_ALREADY_EXISTS) << "still there";
  EXPECT_TRUE(WinDestroyMsgQueue(hmq));

  // Without one, each call makes its own and takes it down again.
  const std::string again = CaptureFd(1, [&] { ASSERT_NE(SetMode(640, 480, 32), nullptr); });
  EXPECT_NE(again.find("[os2framix_SetVideoMode] : Destroying message queue\n"), std::string::npos) << again;
  device_->SetCaption(device_, "Own queue", nullptr);
  // The same probe the other way round: creation succeeds now, because no queue was left on this
  // thread.
  const HMQ fresh = WinCreateMsgQueue(hab, 0);
  EXPECT_NE(fresh, 0u) << "the caption's queue was taken down";
  if (fresh != 0) WinDestroyMsgQueue(fresh);
}

}  // namespace
