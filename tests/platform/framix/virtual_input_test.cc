// Input on the virtual display: injected keys, pointer, buttons, focus and
// close requests as PM messages, and the input script driving a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/framix/framix.h"
#include "platform/framix/virtual/framix_virtual.h"
#include "platform/pm/os2pm.h"
#include "tests/platform/pm/recorder.h"
#include "tests/support/capture.h"
#include "zan/rwops.h"
#include "zan/video.h"

namespace {

using pm_test::Message;
using pm_test::Recorder;
using pm_test::Source;
using pm_test::WindowThread;

// Framix_Initialize has to find these variables already set, so call this before it. The script
// variable is removed when no script is given, since the environment lasts for the whole process
// and a script set by an earlier test would otherwise drive the next one.
void UseVirtual(const char* script = nullptr) {
  setenv("FRAMIX_BACKEND", "virtual", 1);
  setenv("FRAMIX_VIRTUAL_DESKTOP", "800x600x32", 1);
  unsetenv("FRAMIX_VIRTUAL_MODES");
  if (script != nullptr) {
    setenv("FRAMIX_VIRTUAL_SCRIPT", script, 1);
  } else {
    unsetenv("FRAMIX_VIRTUAL_SCRIPT");
  }
}

// Flags, Scan, Char and Vk unpack a WM_CHAR: mp1 has the flags in its low 16 bits and the scan
// code in its top 8, mp2 has the character in the low half and the virtual key in the high half.
// An mp1 of 0x1E000001 gives flags 0x0001 and scan code 0x1E.
USHORT Flags(const Message& m) { return static_cast<USHORT>(m.mp1 & 0xFFFF); }
UCHAR Scan(const Message& m) { return static_cast<UCHAR>(m.mp1 >> 24); }
USHORT Char(const Message& m) { return static_cast<USHORT>(m.mp2 & 0xFFFF); }
USHORT Vk(const Message& m) { return static_cast<USHORT>(m.mp2 >> 16); }

class VirtualInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseVirtual();
    // A failed ASSERT leaves SetUp at once and the test body is not run, but TearDown still is, so
    // TearDown has to cope with a window_ that was never created.
    ASSERT_NE(Framix_Initialize(), 0u);
    window_ = std::make_unique<WindowThread>(Source(200, 100), "Input");
    ASSERT_NE(window_->client(), 0u);
    // Shown with SWP_ACTIVATE, the window has the focus.
    ASSERT_TRUE(recorder_.WaitFor(WM_ACTIVATE));
    EXPECT_EQ(recorder_.Only({WM_ACTIVATE})[0].mp1, 1u);
    // The tests count messages from zero. Without this, the activation just seen would be the
    // first entry in FocusAndCloseRequests and in the focus test.
    recorder_.Clear();
  }
  void TearDown() override {
    // The window goes first because it still uses the library that the next call shuts down.
    window_.reset();
    Framix_Uninitialize();
  }
  // The messages of these kinds once `count` of the last kind arrived.
  std::vector<Message> Await(std::initializer_list<ULONG> kinds, ULONG last, std::size_t count) {
    // EXPECT is used because ASSERT cannot return from a function with a result. After a timeout
    // the messages received so far are returned, so a caller checks the size before it indexes.
    // Waiting on the last injected kind is enough as long as messages arrive in the order they
    // were injected.
    EXPECT_TRUE(recorder_.WaitFor(last, count));
    return recorder_.Only(kinds);
  }

  // Declared before window_, so it is destroyed after it and is still there for messages sent
  // while the window closes.
  Recorder recorder_;
  std::unique_ptr<WindowThread> window_;
};

TEST_F(VirtualInputTest, KeysCarryScanCodeCharacterVirtualKeyAndFlags) {
  // The back end has to remember which keys are down: the second press of the same scan code
  // differs from the first only by KC_PREVDOWN, and the release carries that flag too.
  ASSERT_TRUE(FramixVirtual_Key(true, 0x1E, 'a', 0));
  ASSERT_TRUE(FramixVirtual_Key(true, 0x1E, 'a', 0));  // auto-repeat
  ASSERT_TRUE(FramixVirtual_Key(false, 0x1E, 'a', 0));
  // A key with a character is flagged KC_CHAR, one with only a virtual key KC_VIRTUALKEY. Shift
  // counts as held from its own press, so that message already has KC_SHIFT, and its own release
  // no longer does.
  ASSERT_TRUE(FramixVirtual_Key(true, 0x2A, 0, VK_SHIFT));
  ASSERT_TRUE(FramixVirtual_Key(true, 0x02, '!', 0));
  ASSERT_TRUE(FramixVirtual_Key(false, 0x2A, 0, VK_SHIFT));
  // Alt is left down on purpose, so that the Home press after it must carry KC_ALT as well.
  ASSERT_TRUE(FramixVirtual_Key(true, 0x38, 0, VK_ALT));
  ASSERT_TRUE(FramixVirtual_Key(true, 0x60, 0, VK_HOME));
  const std::vector<Message> keys = Await({WM_CHAR}, WM_CHAR, 8);
  ASSERT_EQ(keys.size(), 8u);

  struct Want {
    USHORT flags;
    UCHAR scan;
    USHORT ch, vk;
  };
  // One row for each injected key, in the order of the calls above, since the loop below compares
  // by index.
  const Want want[] = {
      {KC_SCANCODE | KC_CHAR, 0x1E, 'a', 0},
      {KC_SCANCODE | KC_CHAR | KC_PREVDOWN, 0x1E, 'a', 0},
      {KC_SCANCODE | KC_CHAR | KC_PREVDOWN | KC_KEYUP, 0x1E, 'a', 0},
      {KC_SCANCODE | KC_VIRTUALKEY | KC_SHIFT, 0x2A, 0, VK_SHIFT},
      {KC_SCANCODE | KC_CHAR | KC_SHIFT, 0x02, '!', 0},
      {KC_SCANCODE | KC_VIRTUALKEY | KC_PREVDOWN | KC_KEYUP, 0x2A, 0, VK_SHIFT},
      {KC_SCANCODE | KC_VIRTUALKEY | KC_ALT, 0x38, 0, VK_ALT},
      {KC_SCANCODE | KC_VIRTUALKEY | KC_ALT, 0x60, 0, VK_HOME},
  };
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Flags(keys[i]), want[i].flags) << i;
    EXPECT_EQ(Scan(keys[i]), want[i].scan) << i;
    EXPECT_EQ(Char(keys[i]), want[i].ch) << i;
    EXPECT_EQ(Vk(keys[i]), want[i].vk) << i;
    EXPECT_EQ(keys[i].hwnd, window_->client());
  }
}

TEST_F(VirtualInputTest, PointerAndButtonsArriveInClientCoordinatesFromTheBottom) {
  // Injected positions count from the top left of the client area, PM's from the bottom left, so y
  // becomes 99 - y in this window of height 100: 0 gives 99, 99 gives 0, and 120, below the
  // window, gives -21.
  ASSERT_TRUE(FramixVirtual_MovePointer(0, 0));     // top-left pixel
  ASSERT_TRUE(FramixVirtual_MovePointer(199, 99));  // bottom-right pixel
  ASSERT_TRUE(FramixVirtual_MovePointer(-5, 120));  // outside, left and below
  // Button 1 is pressed last and nowhere else, so its message marks the end of the sequence: three
  // moves and four button messages, seven in all.
  ASSERT_TRUE(FramixVirtual_Button(2, true));
  ASSERT_TRUE(FramixVirtual_Button(2, false));
  ASSERT_TRUE(FramixVirtual_Button(3, true));
  ASSERT_TRUE(FramixVirtual_Button(1, true));
  const std::vector<Message> log =
      Await({WM_MOUSEMOVE, WM_BUTTON1DOWN, WM_BUTTON2DOWN, WM_BUTTON2UP, WM_BUTTON3DOWN}, WM_BUTTON1DOWN, 1);
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0].x(), 0);
  EXPECT_EQ(log[0].y(), 99);
  EXPECT_EQ(log[1].x(), 199);
  EXPECT_EQ(log[1].y(), 0);
  EXPECT_EQ(log[2].x(), -5) << "signed 16-bit";
  EXPECT_EQ(log[2].y(), -21);
  // Buttons are injected without a position. Each must report the last pointer position, even
  // though that lies outside the window.
  const ULONG buttons[] = {WM_BUTTON2DOWN, WM_BUTTON2UP, WM_BUTTON3DOWN, WM_BUTTON1DOWN};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(log[3 + i].msg, buttons[i]);
    EXPECT_EQ(log[3 + i].x(), -5) << "buttons report where the pointer is";
    EXPECT_EQ(log[3 + i].y(), -21);
  }

  // The desktop pointer moved with it: the client's top-left pixel on the
  // desktop is its origin plus (0, height - 1).
  ASSERT_TRUE(FramixVirtual_MovePointer(0, 0));
  // The client's bottom-left corner, mapped to the desktop. Both systems count y upwards, so the
  // top pixel row is 99 above it.
  POINTL origin{0, 0}, p{};
  WinMapWindowPoints(window_->client(), HWND_DESKTOP, &origin, 1);
  ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &p));
  EXPECT_EQ(p.x, origin.x);
  EXPECT_EQ(p.y, origin.y + 99);

  // Placing the pointer from the program is reported as a move too.
  ASSERT_TRUE(recorder_.WaitFor(WM_MOUSEMOVE, 4));
  // The wait before this is for the fourth move, the one back to (0, 0). If it were still on its
  // way here, it would be taken for the move that WinSetPointerPos causes.
  recorder_.Clear();
  // Desktop and client both count from the bottom, so an offset of (10, 20) from the origin comes
  // back as (10, 20), without the flip that injected positions get.
  ASSERT_TRUE(WinSetPointerPos(HWND_DESKTOP, origin.x + 10, origin.y + 20));
  const std::vector<Message> moved = Await({WM_MOUSEMOVE}, WM_MOUSEMOVE, 1);
  EXPECT_EQ(moved[0].x(), 10);
  EXPECT_EQ(moved[0].y(), 20);
}

TEST_F(VirtualInputTest, FocusAndCloseRequests) {
  // The window is active already, yet a gain of focus is still delivered, which is why three
  // messages are expected and not two.
  ASSERT_TRUE(FramixVirtual_Focus(true));
  ASSERT_TRUE(FramixVirtual_Focus(false));
  ASSERT_TRUE(FramixVirtual_Close());
  const std::vector<Message> log = Await({WM_ACTIVATE, WM_CLOSE}, WM_CLOSE, 1);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].msg, WM_ACTIVATE);
  EXPECT_EQ(log[0].mp1, 1u);
  EXPECT_EQ(log[1].mp1, 0u);
  EXPECT_EQ(log[2].msg, WM_CLOSE);
  // The recorder gives WM_CLOSE the default treatment: the loop ends.
  window_->Join();
  // Join has returned, so the window's loop is over and no window is registered for input.
  // Injecting a key must then report failure.
  EXPECT_EQ(FramixVirtual_InputWindow(), 0u);
  EXPECT_FALSE(FramixVirtual_Key(true, 1, 0, 0)) << "no window left to type into";
}

TEST_F(VirtualInputTest, ANewerWindowTakesTheFocusAndTheInput) {
  WindowThread second(Source(50, 50), "Second");
  ASSERT_TRUE(recorder_.WaitFor(WM_ACTIVATE, 2));
  // The loss and the gain belong to different windows and may be recorded in either order, so mp1
  // tells them apart: 0 for the window that lost the focus, 1 for the one that got it.
  const std::vector<Message> focus = recorder_.Only({WM_ACTIVATE});
  ASSERT_EQ(focus.size(), 2u);
  const Message& lost = focus[0].mp1 == 0 ? focus[0] : focus[1];
  const Message& gained = focus[0].mp1 == 0 ? focus[1] : focus[0];
  EXPECT_EQ(lost.hwnd, window_->client());
  EXPECT_EQ(lost.mp1, 0u);
  EXPECT_EQ(gained.hwnd, second.client());
  EXPECT_EQ(gained.mp1, 1u);
  EXPECT_EQ(FramixVirtual_InputWindow(), second.client());
  // The request goes to the window that has the input, the second one. If it went to the first,
  // the Join below would wait for a loop that nobody ends.
  ASSERT_TRUE(FramixVirtual_Close());
  second.Join();
  EXPECT_EQ(FramixVirtual_InputWindow(), window_->client()) << "input goes back to the older window";
}

std::string WriteScript(const std::string& text) {
  const std::string path = zan_test::TempPath("framix-script-");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before anyone reads it. The caller removes the file.
  std::ofstream(path) << text;
  return path;
}

TEST(VirtualScriptTest, DrivesAWindowProcedureToTheEnd) {
  const std::string capture = zan_test::TempPath("framix-script-capture-") + ".bmp";
  // Numbers are given both in hex and in decimal (0x1E and 30 are the same scan code), and a
  // comment line and an empty line are mixed in. The capture comes before close, while there is
  // still a window to take a picture of.
  const std::string script = WriteScript(
      "# a whole session\n"
      "wait 20\n"
      "move 10 5\n"
      "click right\n"
      "press left\n"
      "move 12 6\n"
      "release left\n"
      "key 0x1E a\n"
      "keydown 0x2A 0x0 9\n"
      "key 30 A\n"
      "keyup 0x2A 0x00 0x9\n"
      "focus out\n"
      "capture " +
      capture +
      "\n"
      "\n"
      "close\n");
  UseVirtual(script.c_str());
  ASSERT_NE(Framix_Initialize(), 0u);
  Recorder recorder;
  // The window paints itself: a red left half, a blue right half.
  std::vector<std::uint32_t> picture(40 * 20);
  // Pixels 0 to 19 of each row are red and 20 to 39 blue, the border that the checks on the
  // captured file look for.
  for (int i = 0; i < 40 * 20; ++i) picture[i] = i % 40 < 20 ? 0xFF0000 : 0x0000FF;
  // The hook sees each message in place of the default treatment, so whatever it does not handle
  // must go on to WinDefWindowProc. WM_CLOSE takes that way and ends the loop.
  recorder.hook = [&](HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == WM_PAINT) {
      HPS hps = WinBeginPaint(hwnd, 0, nullptr);
      Framix_CopyRect(hwnd, picture.data(), 0, 0, 40, 20);
      WinEndPaint(hps);
      return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  };
  {
    // The inner scope destroys the window before Framix_Uninitialize runs. No input is injected
    // from here: the script alone brings the loop to its end.
    WindowThread window(Source(40, 20), "Scripted");
    window.Join();  // the script's close ends the loop
  }
  Framix_Uninitialize();

  const std::vector<Message> input =
      recorder.Only({WM_MOUSEMOVE, WM_BUTTON1DOWN, WM_BUTTON1UP, WM_BUTTON2DOWN, WM_BUTTON2UP, WM_CHAR,
                     WM_ACTIVATE, WM_CLOSE});
  std::vector<ULONG> kinds;
  for (const Message& m : input) kinds.push_back(m.msg);
  // One click gives a press and a release, and so does each key command, while keydown and keyup
  // give one message each. That makes six WM_CHAR: a down and up, Shift down, A down and up, Shift
  // up.
  EXPECT_EQ(kinds, (std::vector<ULONG>{WM_ACTIVATE, WM_MOUSEMOVE, WM_BUTTON2DOWN, WM_BUTTON2UP,
                                       WM_BUTTON1DOWN, WM_MOUSEMOVE, WM_BUTTON1UP, WM_CHAR, WM_CHAR, WM_CHAR,
                                       WM_CHAR, WM_CHAR, WM_CHAR, WM_ACTIVATE, WM_CLOSE}));
  // The comparison above does not stop the test, so this guards the fixed indices below.
  ASSERT_EQ(input.size(), 15u);
  EXPECT_EQ(input[0].mp1, 1u) << "the window is shown active";
  EXPECT_EQ(input[1].x(), 10);
  // The script counts from the top of a client area 20 high: y 5 becomes 20 - 1 - 5 = 14, and y 6
  // becomes 13.
  EXPECT_EQ(input[1].y(), 14);
  EXPECT_EQ(input[6].x(), 12);
  EXPECT_EQ(input[6].y(), 13);
  EXPECT_EQ(Scan(input[7]), 0x1E);
  EXPECT_EQ(Char(input[7]), 'a');
  EXPECT_EQ(Vk(input[9]), VK_SHIFT);
  EXPECT_EQ(Char(input[10]), 'A');
  // The key command itself names no modifier. The flag comes from the keydown before it and is
  // gone again in the release at index 12.
  EXPECT_TRUE(Flags(input[10]) & KC_SHIFT);
  EXPECT_FALSE(Flags(input[12]) & KC_SHIFT);
  EXPECT_EQ(input[13].mp1, 0u);

  ZAN_Surface* bmp = ZAN_LoadBMP_RW(ZAN_RWFromFile(capture.c_str(), "rb"), 1);
  ASSERT_NE(bmp, nullptr) << "the script's capture was written";
  EXPECT_EQ(bmp->width, 40);
  EXPECT_EQ(bmp->height, 20);
  Uint8 r, g, b;
  // Rows are pitch bytes apart, which may be more than width times pixel size. Only the pixel's
  // own bytes are copied into a zeroed value, which ZAN_GetRGB splits by the surface's format, so
  // the check does not depend on the depth of the file.
  auto at = [&](int x, int y) {
    Uint32 v = 0;
    std::memcpy(&v, static_cast<Uint8*>(bmp->pixels) + y * bmp->pitch + x * bmp->format->bytes_per_pixel,
                bmp->format->bytes_per_pixel);
    ZAN_GetRGB(v, bmp->format, &r, &g, &b);
    return (Uint32{r} << 16) | (Uint32{g} << 8) | b;
  };
  EXPECT_EQ(at(0, 0), 0xFF0000u);
  // Columns 19 and 20 lie on either side of the colour border, so a picture shifted by one column
  // would fail here.
  EXPECT_EQ(at(19, 19), 0xFF0000u);
  EXPECT_EQ(at(20, 0), 0x0000FFu);
  EXPECT_EQ(at(39, 19), 0x0000FFu);
  ZAN_FreeSurface(bmp);
  std::remove(capture.c_str());
  std::remove(script.c_str());
}

// The name becomes part of the test's name, so it is limited to letters, digits and underscores.
// The message is only the part of the error text that must appear.
struct BadScript {
  const char* name;
  const char* text;
  const char* message;
};

class VirtualScriptErrorTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(VirtualScriptErrorTest, RefusesToStartAndNamesTheLine) {
  const std::string script = WriteScript(GetParam().text);
  UseVirtual(script.c_str());
  // Starts as success, so the check for 0 passes only if Framix_Initialize really ran and refused.
  ULONG ok = 1;
  const std::string err = zan_test::CaptureFd(2, [&] { ok = Framix_Initialize(); });
  EXPECT_EQ(ok, 0u);
  EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
  // If a bad script was accepted after all, the library is shut down again so that the next case
  // does not start on top of it.
  if (ok != 0) Framix_Uninitialize();
  std::remove(script.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VirtualScriptErrorTest,
    ::testing::Values(BadScript{"UnknownCommand", "wait 1\njump 3\n", "line 2: unknown command \"jump\""},
                      BadScript{"WaitWithoutNumber", "wait soon\n", "line 1: wait takes"},
                      BadScript{"NegativeWait", "wait -4\n", "line 1: wait takes"},
                      BadScript{"BadButton", "\n\nclick top\n", "line 3: click takes left, right or middle"},
                      BadScript{"ScanCodeTooBig", "key 256\n", "line 1: key takes a scan code"},
                      BadScript{"LongCharacter", "key 30 ab\n", "line 1: the character"},
                      BadScript{"MoveNeedsTwo", "move 1\n", "line 1: move takes X and Y"},
                      BadScript{"CloseTakesNothing", "close now\n", "line 1: close takes nothing"},
                      BadScript{"CaptureNeedsAFile", "capture\n", "line 1: capture takes one file name"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualScriptErrorTest, MissingFileIsNamed) {
  UseVirtual("/nonexistent/script.txt");
  ULONG ok = 1;
  const std::string err = zan_test::CaptureFd(2, [&] { ok = Framix_Initialize(); });
  EXPECT_EQ(ok, 0u);
  EXPECT_NE(err.find("/nonexistent/script.txt"), std::string::npos) << err;
}

}  // namespace
