// The X11 display back end against an Xvfb server of the test's own: the
// window and its title, what a copy shows in a screenshot, and keys, pointer,
// buttons and close requests sent by xdotool and by a window manager's
// message, as PM messages.
#include <gtest/gtest.h>

#ifdef ZAN_HAVE_X11
#include <X11/Xlib.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/framix/framix.h"
#include "platform/pm/os2pm.h"
#include "tests/platform/pm/recorder.h"
#include "tests/support/capture.h"
#include "tests/support/xvfb.h"

extern char** environ;

namespace {

using pm_test::Message;
using pm_test::Recorder;
using pm_test::Source;
using pm_test::WindowThread;

using zan_test::FindProgram;
using zan_test::Tool;
using zan_test::Xvfb;

constexpr LONG kW = 160, kH = 120;
// The server's screen is 768 high, so this bottom edge puts the window's top at X's y 548.
constexpr LONG kX = 100, kY = 100;  // PM coordinates of the window's bottom left
constexpr char kTitle[] = "ZAN X11 Test";

// Each test has a server, a library session and at most one window of its own. SetUp brings up the
// server before the library that connects to it, and a test opens its window itself because the
// tests want different source formats.
class X11Test : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef ZAN_HAVE_X11
    // Skipping returns from SetUp and keeps the test body from running, but TearDown is still
    // called.
    GTEST_SKIP() << "this build has no X11 back end (libx11-dev and libxext-dev were not found)";
#endif
    // A derived fixture has to fill server_args_ before it calls this SetUp, because the server is
    // started with them here.
    if (!xvfb_.Start(server_args_)) GTEST_SKIP() << xvfb_.why();
    setenv("FRAMIX_BACKEND", "x11", 1);
    ASSERT_NE(Framix_Initialize(), 0u);
    // Set only after success, so TearDown does not shut down a library that never started when the
    // test was skipped or failed earlier.
    initialised_ = true;
  }
  void TearDown() override {
    window_.reset();
    if (initialised_) Framix_Uninitialize();
  }

  // Opens the window and waits until the server shows it; answers its X id.
  std::string Open(const FramixMode& source = Source(kW, kH, 32)) {
    // The title is what the search below goes by, so both must use kTitle.
    window_ = std::make_unique<WindowThread>(source, kTitle, kX, kY);
    EXPECT_NE(window_->client(), 0u);
    // With --sync the search waits for a match, and --onlyvisible makes that a window the server
    // already shows. The ^ and $ keep out longer titles that merely contain this one. xdotool
    // prints one id per line, so a newline left after trimming the end means more than one window
    // matched.
    std::string id =
        Tool("xdotool", {"search", "--sync", "--onlyvisible", "--name", std::string("^") + kTitle + "$"});
    while (!id.empty() && (id.back() == '\n')) id.pop_back();
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(id.find('\n'), std::string::npos) << "one window: " << id;
    return id;
  }

  std::vector<std::uint32_t> Screenshot(const std::string& id, LONG w, LONG h) {
    return zan_test::WindowScreenshot(id, w, h);
  }

  // Screenshots until `ok` holds (the server draws in its own time).
  bool ShowsWithin(const std::string& id, LONG w, LONG h,
                   const std::function<bool(const std::vector<std::uint32_t>&)>& ok) {
    // The loop tests the deadline after a try, so at least one screenshot is taken. An empty one
    // counts as not ready yet and is tried again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
      const std::vector<std::uint32_t> shot = Screenshot(id, w, h);
      if (!shot.empty() && ok(shot)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // Declared first and so destroyed last: the server is still running while the members after it
  // are torn down.
  Xvfb xvfb_;
  std::vector<std::string> server_args_;
  bool initialised_ = false;
  Recorder recorder_;
  std::unique_ptr<WindowThread> window_;
};

TEST_F(X11Test, WindowAppearsWithItsTitleWhereItWasPlacedAndGetsTheFocus) {
  const std::string id = Open();
  const std::string geometry = Tool("xdotool", {"getwindowgeometry", id});
  // PM's y counts from the bottom: X's top is 768 - 100 - 120.
  EXPECT_NE(geometry.find("Position: 100,548"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Geometry: 160x120"), std::string::npos) << geometry;
  // The focus arrives from the server after the window is shown, so it is waited for here and is
  // not part of Open.
  ASSERT_TRUE(recorder_.WaitFor(WM_ACTIVATE));
  EXPECT_EQ(recorder_.Only({WM_ACTIVATE})[0].mp1, 1u);
  ASSERT_TRUE(recorder_.WaitFor(WM_PAINT)) << "exposure asks for a repaint";

  ASSERT_TRUE(WinSetWindowText(window_->frame(), "Renamed"));
  // xdotool ends the name with a newline, hence the one in the expected text.
  EXPECT_EQ(Tool("xdotool", {"getwindowname", id}), "Renamed\n");

  FramixMode* desktop = Framix_QueryDesktopMode();
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(desktop->width, 1024u);
  EXPECT_EQ(desktop->height, 768u);
  EXPECT_EQ(desktop->bpp, 32u);
  // Red starts at bit 16, as in 0xRRGGBB.
  EXPECT_EQ(desktop->red.position, 16);
  FramixMode* modes = Framix_QueryModes();
  bool has_screen_size = false;
  // The modes form a list linked through next. It belongs to the caller, who gives the whole list
  // back with one call after the last use.
  for (FramixMode* m = modes; m != nullptr; m = m->next) {
    EXPECT_LE(m->width, 1024u);
    EXPECT_TRUE(m->bpp == 16 || m->bpp == 32);
    has_screen_size = has_screen_size || (m->width == 1024 && m->height == 768);
  }
  EXPECT_TRUE(has_screen_size);
  Framix_FreeModeList(modes);
}

// How the picture reaches the server: shared memory, plain images because we
// were told so, and plain images because the server lacks MIT-SHM.
struct CopyCase {
  const char* name;
  // Value for FRAMIX_X11_SHM: "1" allows shared memory, "0" turns it off.
  const char* shm;
  // When false, the server runs without MIT-SHM. Combined with shm "1", the back end must find
  // that out by itself and fall back to plain images.
  bool server_has_shm;
};

// WithParamInterface adds the parameter to a fixture that is not parameterised itself, so X11Test
// serves both kinds of test.
class X11CopyTest : public X11Test, public ::testing::WithParamInterface<CopyCase> {
 protected:
  void SetUp() override {
    // Both settings must be in place before X11Test::SetUp, which starts the server and then
    // initialises the library.
    setenv("FRAMIX_X11_SHM", GetParam().shm, 1);
    if (!GetParam().server_has_shm) server_args_ = {"-extension", "MIT-SHM"};
    X11Test::SetUp();
  }
  void TearDown() override {
    X11Test::TearDown();
    // Removed after the library is down, so that the tests without a parameter in the same process
    // get the default again.
    unsetenv("FRAMIX_X11_SHM");
  }
};

TEST_P(X11CopyTest, CopiedRectangleShowsInAScreenshotAndScalesWithTheWindow) {
  // Quadrants in 16 bits: red, green / blue, white.
  std::vector<std::uint16_t> src(kW * kH);
  for (LONG y = 0; y < kH; ++y) {
    for (LONG x = 0; x < kW; ++x) {
      // Pixels are 5-6-5: 0xF800 is full red, 0x07E0 full green, 0x001F full blue.
      src[y * kW + x] = y < kH / 2 ? (x < kW / 2 ? 0xF800 : 0x07E0) : (x < kW / 2 ? 0x001F : 0xFFFF);
    }
  }
  const std::string id = Open(Source(kW, kH, 16));
  // Builds a check for a picture of w by h that looks at corners and at pixels on both sides of
  // the middle lines. At 160 by 120, index 79 must still be red and 80 green, row 59 must start
  // red and row 60 blue. A scaling error of one pixel at those places fails. The 16-bit colours
  // must come out at full strength, 0xF800 as 0xFF0000.
  auto quadrants = [](LONG w, LONG h) {
    return [w, h](const std::vector<std::uint32_t>& s) {
      return s[0] == 0xFF0000 && s[w / 2 - 1] == 0xFF0000 && s[w / 2] == 0x00FF00 && s[w - 1] == 0x00FF00 &&
             s[(h / 2) * w] == 0x0000FF && s[(h - 1) * w + w / 2 - 1] == 0x0000FF &&
             s[(h / 2) * w + w / 2] == 0xFFFFFF && s[h * w - 1] == 0xFFFFFF && s[(h / 2 - 1) * w] == 0xFF0000;
    };
  };
  ASSERT_TRUE(Framix_CopyRect(window_->client(), src.data(), 0, 0, kW, kH));
  EXPECT_TRUE(ShowsWithin(id, kW, kH, quadrants(kW, kH)));

  // Twice the size: the same picture, every pixel doubled.
  ASSERT_TRUE(WinSetWindowPos(window_->frame(), HWND_TOP, kX, kY, 2 * kW, 2 * kH, SWP_SIZE | SWP_MOVE));
  // The first WM_SIZE came with the opening. Waiting for the second makes sure that the copy below
  // is scaled to the new size.
  ASSERT_TRUE(recorder_.WaitFor(WM_SIZE, 2));
  // The rectangle is still 160 by 120: it is given in source pixels, whatever size the window has.
  ASSERT_TRUE(Framix_CopyRect(window_->client(), src.data(), 0, 0, kW, kH));
  EXPECT_TRUE(ShowsWithin(id, 2 * kW, 2 * kH, quadrants(2 * kW, 2 * kH)));
}

INSTANTIATE_TEST_SUITE_P(Memory, X11CopyTest,
                         ::testing::Values(CopyCase{"Shared", "1", true}, CopyCase{"Plain", "0", true},
                                           CopyCase{"ServerWithoutShm", "1", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A ch or vk of 0 means that the key has none, and the test derives the expected KC_CHAR and
// KC_VIRTUALKEY from that.
struct KeyCase {
  const char* keysym;
  UCHAR scan;
  USHORT ch;
  USHORT vk;
};

TEST_F(X11Test, KeysArriveWithTheScanCodesOfThePcTableAndTheirCharacters) {
  // Keypad keys share virtual keys with others and are told apart by scan code: Home is 0x60,
  // KP_Home 0x47, both VK_HOME. Delete, Escape, Return and KP_Enter carry a character as well as a
  // virtual key, KP_Begin neither.
  const KeyCase cases[] = {
      {"a", 0x1E, 'a', 0},
      {"z", 0x2C, 'z', 0},
      {"1", 0x02, '1', 0},
      {"0", 0x0B, '0', 0},
      {"Shift_L", 0x2A, 0, VK_SHIFT},
      {"Shift_R", 0x36, 0, VK_SHIFT},
      {"F1", 0x3B, 0, VK_F1},
      {"F10", 0x44, 0, VK_F1 + 9},
      {"F11", 0x57, 0, VK_F1 + 10},
      {"F12", 0x58, 0, VK_F1 + 11},
      {"Left", 0x63, 0, VK_LEFT},
      {"Up", 0x61, 0, VK_UP},
      {"Right", 0x64, 0, VK_RIGHT},
      {"Down", 0x66, 0, VK_DOWN},
      {"Home", 0x60, 0, VK_HOME},
      {"End", 0x65, 0, VK_END},
      {"Prior", 0x62, 0, VK_PAGEUP},
      {"Delete", 0x69, 127, VK_DELETE},
      {"Escape", 0x01, 27, VK_ESC},
      {"Return", 0x1C, 13, VK_NEWLINE},
      {"KP_Enter", 0x5A, 13, VK_ENTER},
      {"KP_Add", 0x4E, '+', 0},
      {"KP_Subtract", 0x4A, '-', 0},
      {"KP_Multiply", 0x37, '*', 0},
      {"KP_Divide", 0x5C, '/', 0},
      {"KP_Home", 0x47, 0, VK_HOME},
      {"KP_Begin", 0x4C, 0, 0},
      {"KP_Insert", 0x52, 0, VK_INSERT},
      {"Control_R", 0x5B, 0, VK_CTRL},
      {"Alt_L", 0x38, 0, VK_ALT},
  };
  const std::string id = Open();
  ASSERT_TRUE(recorder_.WaitFor(WM_ACTIVATE));
  // One run of xdotool types the whole table, so the messages arrive in table order, with 15 ms
  // between keys.
  std::vector<std::string> args = {"key", "--clearmodifiers", "--delay", "15"};
  for (const KeyCase& k : cases) args.push_back(k.keysym);
  args.push_back("shift+b");
  Tool("xdotool", args);
  // A press and a release for each of the 30 rows, and four more for Shift and b: 64. This is a
  // lower bound, since extra modifier messages may be mixed in.
  const std::size_t total = 2 * std::size(cases) + 4;
  ASSERT_TRUE(recorder_.WaitFor(WM_CHAR, total)) << recorder_.Only({WM_CHAR}).size() << " of " << total;
  const std::vector<Message> keys = recorder_.Only({WM_CHAR});
  // xdotool may press a left-hand modifier around a right-hand one, so each
  // key is looked for in order rather than at a fixed place.
  std::size_t at = 0;
  // Goes forward through keys from where the last search stopped and answers the first match. A
  // miss uses up the rest of the list, so later searches would fail too, and the caller stops at
  // the first null. The pointer stays good because keys no longer changes.
  auto next = [&](UCHAR scan, bool up) -> const Message* {
    for (; at < keys.size(); ++at) {
      if ((keys[at].mp1 >> 24) == scan && ((keys[at].mp1 & KC_KEYUP) != 0) == up) return &keys[at++];
    }
    return nullptr;
  };
  for (const KeyCase& k : cases) {
    const Message* down = next(k.scan, false);
    ASSERT_NE(down, nullptr) << k.keysym << ": no press with scan code " << int(k.scan);
    EXPECT_EQ(down->mp2 & 0xFFFF, k.ch) << k.keysym;
    EXPECT_EQ(down->mp2 >> 16, k.vk) << k.keysym;
    EXPECT_EQ((down->mp1 & KC_CHAR) != 0, k.ch != 0) << k.keysym;
    EXPECT_EQ((down->mp1 & KC_VIRTUALKEY) != 0, k.vk != 0) << k.keysym;
    // The search goes on after the press, so a release that came before it does not count.
    ASSERT_NE(next(k.scan, true), nullptr) << k.keysym << ": no release";
  }
  // shift+b: B with KC_SHIFT and its capital.
  const Message* b = next(0x30, false);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->mp2 & 0xFFFF, unsigned('B'));
  EXPECT_TRUE(b->mp1 & KC_SHIFT);
}

TEST_F(X11Test, HeldKeyRepeatsAsPressesWithoutReleases) {
  const std::string id = Open();
  ASSERT_TRUE(recorder_.WaitFor(WM_ACTIVATE));
  // X reports a held key as a run of release and press pairs by default. The back end has to drop
  // those releases and leave only the real one at the end.
  Tool("xdotool", {"keydown", "a", "sleep", "0.8", "keyup", "a"});
  ASSERT_TRUE(recorder_.WaitFor(WM_CHAR, 2));
  // Two messages may be just the press and its first repeat. The pause lets the rest, with the
  // final release, come in before the list is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<Message> keys = recorder_.Only({WM_CHAR});
  ASSERT_GE(keys.size(), 2u);
  EXPECT_FALSE(keys.front().mp1 & KC_PREVDOWN);
  // Leaves out the last message, which must be the release. All others are presses, and each after
  // the first must say that the key was down already.
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    EXPECT_FALSE(keys[i].mp1 & KC_KEYUP) << "press " << i << " of " << keys.size();
    if (i > 0) {
      EXPECT_TRUE(keys[i].mp1 & KC_PREVDOWN) << "repeat " << i;
    }
  }
  EXPECT_TRUE(keys.back().mp1 & KC_KEYUP);
}

TEST_F(X11Test, PointerAndButtonsArriveInPmCoordinates) {
  const std::string id = Open();
  // The position counts from the window's top left, so y 20 becomes 120 - 1 - 20 = 99 in the
  // client, and 100 + 99 = 199 on the desktop.
  Tool("xdotool", {"mousemove", "--window", id, "10", "20"});
  ASSERT_TRUE(recorder_.WaitFor(WM_MOUSEMOVE));
  // The last move counts, so earlier ones on the pointer's way do not matter.
  const Message move = recorder_.Only({WM_MOUSEMOVE}).back();
  EXPECT_EQ(move.x(), 10);
  EXPECT_EQ(move.y(), kH - 1 - 20);
  POINTL p{};
  ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &p));
  EXPECT_EQ(p.x, kX + 10);
  EXPECT_EQ(p.y, kY + kH - 1 - 20);

  recorder_.Clear();
  Tool("xdotool", {"click", "1", "click", "2", "click", "3"});
  // X's button 3 is clicked last and arrives as PM's button 2, so its release ends the sequence.
  ASSERT_TRUE(recorder_.WaitFor(WM_BUTTON2UP));
  const std::vector<Message> buttons = recorder_.Only(
      {WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON2DOWN, WM_BUTTON2UP, WM_BUTTON3DOWN, WM_BUTTON3UP});
  std::vector<ULONG> kinds;
  for (const Message& m : buttons) {
    kinds.push_back(m.msg);
    EXPECT_EQ(m.x(), 10);
    EXPECT_EQ(m.y(), kH - 1 - 20);
  }
  // X's middle button (2) is PM's button 3; X's right button (3) is PM's 2.
  EXPECT_EQ(kinds, (std::vector<ULONG>{WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON3DOWN, WM_BUTTON3UP,
                                       WM_BUTTON2DOWN, WM_BUTTON2UP}));

  // Without this, the wait below would be satisfied by a move from before.
  recorder_.Clear();
  // Given in desktop coordinates. Taking off the window's origin leaves (30, 40), and nothing is
  // flipped because both count from the bottom.
  ASSERT_TRUE(WinSetPointerPos(HWND_DESKTOP, kX + 30, kY + 40));
  ASSERT_TRUE(recorder_.WaitFor(WM_MOUSEMOVE));
  EXPECT_EQ(recorder_.Only({WM_MOUSEMOVE}).back().x(), 30);
  EXPECT_EQ(recorder_.Only({WM_MOUSEMOVE}).back().y(), 40);
}

TEST_F(X11Test, CloseRequestArrivesAsWmClose) {
  const std::string id = Open();
#ifdef ZAN_HAVE_X11
  // What a window manager sends when the user closes the window.
  Display* display = XOpenDisplay(xvfb_.display().c_str());
  ASSERT_NE(display, nullptr);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  // xdotool prints the id in decimal, which is what stoul reads by default.
  ev.xclient.window = std::stoul(id);
  // Atoms belong to the server, not to a connection, so the ones looked up here have the values
  // the back end sees on its own connection.
  ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  // With format 32 the data is an array of longs: the protocol's atom first, then the time.
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server sends the event to the client that created the window.
  XSendEvent(display, ev.xclient.window, False, NoEventMask, &ev);
  // Waits until the server has taken the event, before this connection is closed.
  XSync(display, False);
  XCloseDisplay(display);
#endif
  ASSERT_TRUE(recorder_.WaitFor(WM_CLOSE));
  window_->Join();  // the default treatment ends the loop and the window goes
  // No --sync here: it would wait for a window to appear, and none is expected. Only visible
  // windows with the exact title count.
  const zan_test::RunResult r = zan_test::Run(
      FindProgram("xdotool"), {"search", "--onlyvisible", "--name", std::string("^") + kTitle + "$"});
  EXPECT_TRUE(r.out.empty()) << r.out;
}

TEST_F(X11Test, FullScreenCoversTheScreenAndResizingIsReported) {
  const std::string id = Open();
  ASSERT_TRUE(Framix_SetFullScreen(window_->client(), TRUE));
  ASSERT_TRUE(recorder_.WaitFor(WM_FRAMIXNOTIFICATION));
  std::string geometry;
  // The notification can come before the server has the new geometry, so it is polled, up to 100
  // times with 50 ms between tries.
  for (int i = 0; i < 100 && geometry.find("1024x768") == std::string::npos; ++i) {
    geometry = Tool("xdotool", {"getwindowgeometry", id});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(geometry.find("Position: 0,0"), std::string::npos) << geometry;
  EXPECT_NE(geometry.find("Geometry: 1024x768"), std::string::npos) << geometry;
  ASSERT_TRUE(Framix_SetFullScreen(window_->client(), FALSE));

  // Someone else resizes the window: the client hears of it.
  Tool("xdotool", {"windowsize", id, "200", "150"});
  // Looks for one particular size instead of counting messages, because going to full screen and
  // back may bring sizes of its own. mp2 has the width in the low half and the height in the high
  // half.
  auto resized = [&] {
    for (const Message& m : recorder_.Only({WM_SIZE})) {
      if (m.mp2 == (200u | (150u << 16))) return true;
    }
    return false;
  };
  // Up to 400 tries with 50 ms each, about 20 seconds.
  for (int i = 0; i < 400 && !resized(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(resized());
  RECTL r;
  ASSERT_TRUE(WinQueryWindowRect(window_->client(), &r));
  // A window's own rectangle starts at (0, 0), so the right and top edges are its width and
  // height.
  EXPECT_EQ(r.xRight, 200);
  EXPECT_EQ(r.yTop, 150);
}

}  // namespace
