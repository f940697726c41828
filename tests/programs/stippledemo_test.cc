// stippledemo run whole: on the virtual display driven by input scripts, with
// the frame it shows captured and compared pixel for pixel with the gradient
// and the stamped pictures, its option and failure cases, and under Xvfb
// driven by xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/program_run.h"
#include "tests/support/xvfb.h"

namespace {

const std::string kProgram = ZAN_PROGRAMS_DIR "/stippledemo/stippledemo";
const std::string kUsage = "Usage: " + kProgram + " [-bpp N] [-warp] [-hw] [-fullscreen]\n";
constexpr int kWidth = 640, kHeight = 480;

// The program's picture, four bytes per row in storage order, the leftmost
// pixel of each byte in its lowest bit. Written out here on its own so that a
// wrong bit order in the program shows.
const char* const kPictureRows[32] = {
    "00000000", "00000000", "18800118", "646ff626", "0a000050", "f2ffff4f", "14040028", "140e0028",
    "10320008", "94030008", "f4040008", "b0080008", "34010028", "34010028", "12004048", "1220a648",
    "14501129", "1450482a", "1027ac0e", "d471e80a", "7420a80a", "14200008", "10500008", "14000028",
    "14000028", "f2ffff4f", "0a000050", "646ff626", "18800118", "00000000", "00000000", "00000000",
};

// Set pixels are drawn in the bitmap's second colour (black), clear ones in
// its first (white).
bool PictureBit(int x, int y) {
  const unsigned byte = std::stoul(std::string(kPictureRows[y] + 2 * (x / 8), 2), nullptr, 16);
  return (byte >> (x % 8) & 1) != 0;
}

struct Point {
  int x, y;
};

// The frame the program should show after stamping at `clicks`: row i of the
// gradient is grey i * 255 / 480, or its reverse with the 8-bit palette.
std::vector<std::uint32_t> ExpectedFrame(bool reversed_palette, const std::vector<Point>& clicks) {
  std::vector<std::uint32_t> frame(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    std::uint32_t grey = std::uint32_t(y * 255 / kHeight);
    if (reversed_palette) grey = 255 - grey;
    for (int x = 0; x < kWidth; ++x) frame[y * kWidth + x] = grey << 16 | grey << 8 | grey;
  }
  for (const Point& c : clicks) {
    for (int py = 0; py < 32; ++py) {
      for (int px = 0; px < 32; ++px) {
        const int x = c.x - 16 + px, y = c.y - 16 + py;
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
        frame[y * kWidth + x] = PictureBit(px, py) ? 0x000000 : 0xFFFFFF;
      }
    }
  }
  return frame;
}

// Compares at the precision of the screen's channels (a 16-bit screen keeps
// 5, 6 and 5 bits); answers the number of differing pixels and describes the
// first.
int CountDifferences(const std::vector<std::uint32_t>& shown, const std::vector<std::uint32_t>& expected,
                     int width, const int bits[3], std::string* first) {
  std::uint32_t mask = 0;
  for (int c = 0; c < 3; ++c) mask |= ((0xFFu << (8 - bits[c])) & 0xFFu) << (16 - 8 * c);
  int wrong = 0;
  for (std::size_t i = 0; i < expected.size() && i < shown.size(); ++i) {
    if ((shown[i] & mask) == (expected[i] & mask)) continue;
    if (wrong++ == 0) {
      std::ostringstream text;
      text << "at (" << i % width << ", " << i / width << ") shown 0x" << std::hex << shown[i]
           << ", expected 0x" << expected[i];
      *first = text.str();
    }
  }
  return wrong;
}

// Clicks with each button, three of them clipped by an edge of the screen, and
// a drag whose motion and release stamp nothing. Waits leave time for the
// program to take the input before the capture.
const std::vector<Point> kClicks = {{5, 5}, {320, 240}, {636, 477}, {100, 470}};
const char kStampScript[] =
    "wait 500\n"
    "move 5 5\nclick left\n"
    "move 320 240\nclick right\n"
    "move 636 477\nclick middle\n"
    "move 100 470\npress left\nwait 50\nmove 400 100\nwait 50\nmove 450 120\nrelease left\n"
    "wait 1000\n"
    "capture frame.bmp\n"
    "wait 100\n"
    "key 1 27\n";

struct FrameCase {
  const char* name;
  std::vector<std::string> args;
  const char* desktop;
  const char* modes;  // null: the virtual display's default list
  bool reversed_palette;
  int bits[3];     // per channel, as the screen keeps them
  int screen_bpp;  // the depth of the mode the driver is asked for
  friend void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
};

class StippledemoFrameTest : public testing::TestWithParam<FrameCase> {};

TEST_P(StippledemoFrameTest, ShowsTheGradientAndThePictureAtEveryClick) {
  const FrameCase& c = GetParam();
  zan_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string script = dir.File("input.script");
  zan_test::WriteFile(script, kStampScript);
  std::vector<std::string> env = {"FRAMIX_BACKEND=virtual",
                                  std::string("FRAMIX_VIRTUAL_DESKTOP=") + c.desktop,
                                  "FRAMIX_VIRTUAL_SCRIPT=" + script};
  if (c.modes != nullptr) env.push_back(std::string("FRAMIX_VIRTUAL_MODES=") + c.modes);
  const zan_test::RunResult r = zan_test::Run(kProgram, c.args, env, dir.path());
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  EXPECT_EQ(r.err.find("Couldn't"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Request for 640x480 @ " + std::to_string(c.screen_bpp) + "BPP\n"), std::string::npos)
      << r.out;

  const zan_test::Picture shown = zan_test::ReadPicture(dir.File("frame.bmp"));
  ASSERT_EQ(shown.width, kWidth);
  ASSERT_EQ(shown.height, kHeight);
  std::string first;
  EXPECT_EQ(CountDifferences(shown.rgb, ExpectedFrame(c.reversed_palette, kClicks), kWidth, c.bits, &first),
            0)
      << first;
}

INSTANTIATE_TEST_SUITE_P(
    Depths, StippledemoFrameTest,
    testing::Values(
        // Depth 0 takes the desktop's: the rows are filled byte by byte.
        FrameCase{"Desktop32", {}, "1024x768x32", nullptr, false, {8, 8, 8}, 32},
        // Two bytes per pixel: each row's grey mapped to 5-6-5.
        FrameCase{"Desktop16", {}, "1024x768x16", nullptr, false, {5, 6, 5}, 16},
        // A 24-bit shadow on a 32-bit screen, filled byte by byte.
        FrameCase{"Shadow24", {"-bpp", "24"}, "1024x768x32", nullptr, false, {8, 8, 8}, 32},
        // An 8-bit shadow: the grey palette runs from white down to black and
        // the picture's white and black map onto its ends.
        FrameCase{"Palette8", {"-bpp", "8"}, "1024x768x32", "640x480x32", true, {8, 8, 8}, 32},
        // The depth is kept in 8 bits: 264 is 8.
        FrameCase{"Palette8From264", {"-bpp", "264"}, "1024x768x32", "640x480x32", true, {8, 8, 8}, 32},
        // With the default modes the 8-bit shadow is shown on a 16-bit screen.
        FrameCase{"Palette8On16", {"-bpp", "8"}, "1024x768x32", nullptr, true, {5, 6, 5}, 16},
        // Options before and after the depth, read from the last one back.
        FrameCase{"OptionsAroundTheDepth",
                  {"-hw", "-bpp", "8", "-warp"},
                  "1024x768x32",
                  "640x480x32",
                  true,
                  {8, 8, 8},
                  32}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

TEST(StippledemoTest, EndsOnAKeyOrAQuitRequest) {
  for (const char* ending : {"key 1 27\n", "keydown 30 a\n", "close\n"}) {
    SCOPED_TRACE(ending);
    zan_test::TempDir dir;
    const zan_test::RunResult r =
        zan_test::RunOnVirtualDisplay(kProgram, {}, dir, std::string("wait 300\n") + ending);
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code(), 0) << r.err;
  }
}

TEST(StippledemoTest, FullScreenIsAskedForAfterTheDepth) {
  zan_test::TempDir dir;
  const zan_test::RunResult r = zan_test::RunOnVirtualDisplay(kProgram, {"-bpp", "24", "-fullscreen"}, dir,
                                                              "wait 500\ncapture frame.bmp\nkey 1 27\n");
  ASSERT_TRUE(r.exited());
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  // The window covers the whole 1024x768 desktop.
  const zan_test::Picture shown = zan_test::ReadPicture(dir.File("frame.bmp"));
  EXPECT_EQ(shown.width, 1024);
  EXPECT_EQ(shown.height, 768);
}

TEST(StippledemoTest, AnUnknownOptionPrintsTheUsageLineAndExitsWithOne) {
  const std::vector<std::vector<std::string>> cases = {
      {"-foo"}, {"-bpp"}, {"-bpp", "8", "-window"}, {"16", "-hw"}, {"-fullscreen", "-bpp", "8", "8"}};
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    zan_test::TempDir dir;
    const zan_test::RunResult r = zan_test::RunOnVirtualDisplay(kProgram, args, dir, "");
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.err.substr(0, kUsage.size()), kUsage);
    // The library is shut down on the way out.
    EXPECT_NE(r.err.find("[ZAN_Quit] : Returning!\n"), std::string::npos) << r.err;
    // No mode was set.
    EXPECT_EQ(r.out.find("os2framix_SetVideoMode"), std::string::npos) << r.out;
  }
}

TEST(StippledemoTest, FailuresToStartOrToSetTheModeAreReported) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, {"ZAN_VIDEODRIVER=nosuch"}, 1, "Couldn't initialize ZAN: "},
      // No listed mode holds 640x480.
      {{}, {"FRAMIX_VIRTUAL_DESKTOP=320x240x32"}, 2, "Couldn't set 640x480x0 video mode: "},
      // There is no lower limit on the depth; the library refuses this one.
      {{"-bpp", "4"}, {}, 2, "Couldn't set 640x480x4 video mode: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    zan_test::TempDir dir;
    std::vector<std::string> env = c.env;
    env.push_back("FRAMIX_BACKEND=virtual");
    const zan_test::RunResult r = zan_test::Run(kProgram, c.args, env, dir.path());
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code(), c.status) << r.err;
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
    // A message follows, then the line end.
    EXPECT_GT(r.err.find('\n'), c.message.size()) << r.err;
    // Once started, the library is shut down on the way out.
    EXPECT_EQ(r.err.find("[ZAN_Quit] : Returning!\n") != std::string::npos, c.status == 2) << r.err;
  }
}

// Waits up to `limit_ms` for `done`, checking every 100 ms.
template <typename Pred>
bool WaitUntil(Pred done, int limit_ms = 20000) {
  for (int waited = 0; waited < limit_ms; waited += 100) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

TEST(StippledemoX11Test, ClicksStampThePictureInTheWindow) {
#ifndef ZAN_HAVE_X11
  GTEST_SKIP() << "this build has no X11 back end";
#endif
  zan_test::Xvfb xvfb;
  if (!xvfb.Start()) GTEST_SKIP() << xvfb.why();
  const std::string timeout = zan_test::FindProgram("timeout");
  const std::string xdotool = zan_test::FindProgram("xdotool");
  ASSERT_FALSE(timeout.empty());
  ASSERT_FALSE(xdotool.empty());

  // The program runs beside the test, bounded in time should the key never
  // reach it.
  zan_test::TempDir dir;
  zan_test::RunResult result;
  std::thread runner([&] {
    result = zan_test::Run(timeout, {"60", kProgram}, {"FRAMIX_BACKEND=x11"}, dir.path());
  });
  const zan_test::RunResult search = zan_test::Run(
      timeout, {"30", xdotool, "search", "--sync", "--onlyvisible", "--name", "^ZAN Application$"});
  std::string id = search.out;
  while (!id.empty() && id.back() == '\n') id.pop_back();
  const bool found = !id.empty() && id.find('\n') == std::string::npos;
  EXPECT_TRUE(found) << "window ids: " << search.out;

  std::string first;
  int wrong = -1;
  const int bits[3] = {8, 8, 8};
  const auto shows = [&](const std::vector<Point>& clicks) {
    return WaitUntil([&] {
      const std::vector<std::uint32_t> shot = zan_test::WindowScreenshot(id, kWidth, kHeight);
      wrong = CountDifferences(shot, ExpectedFrame(false, clicks), kWidth, bits, &first);
      return shot.size() == std::size_t(kWidth) * kHeight && wrong == 0;
    });
  };
  // The window is made when the library starts and takes the mode's size a
  // moment later; screenshots wait for that.
  const auto sized = [&] {
    const zan_test::RunResult g = zan_test::Run(xdotool, {"getwindowgeometry", id});
    return g.out.find("Geometry: 640x480\n") != std::string::npos;
  };
  const bool ready = found && WaitUntil(sized);
  EXPECT_TRUE(!found || ready) << zan_test::Run(xdotool, {"getwindowgeometry", id}).out;
  if (ready) {
    EXPECT_TRUE(shows({})) << wrong << " pixels differ, first " << first;
    const std::vector<Point> clicks = {{200, 150}, {630, 10}};
    for (const Point& p : clicks) {
      zan_test::Tool("xdotool",
                     {"mousemove", "--window", id, std::to_string(p.x), std::to_string(p.y), "click", "1"});
    }
    // A drag with the right button stamps where it went down only.
    zan_test::Tool("xdotool", {"mousemove", "--window", id, "400", "400", "mousedown", "3"});
    zan_test::Tool("xdotool", {"mousemove", "--window", id, "500", "300", "mouseup", "3"});
    EXPECT_TRUE(shows({{200, 150}, {630, 10}, {400, 400}})) << wrong << " pixels differ, first " << first;
    zan_test::Tool("xdotool", {"key", "Escape"});
  }
  runner.join();
  ASSERT_TRUE(result.exited());
  EXPECT_EQ(result.exit_code(), 0) << "timeout's 124 means the key did not end it\n" << result.err;
}

}  // namespace
