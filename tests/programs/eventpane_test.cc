// eventpane run whole: on the virtual display driven by input scripts, its
// lines for close requests, keys and the mouse, with and without the library's
// event thread, its options and failures, the icon and its mask (seen through
// the preloaded stand-in, which also logs the cursor requests), and in an X
// window under Xvfb driven by xdotool and a window manager's close requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bmp_file.h"
#include "tests/support/capture.h"
#include "tests/support/program_lines.h"
#include "tests/support/program_run.h"
#include "tests/support/program_shim.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11_close.h"
#include "tests/support/xvfb.h"
#include "zan/zan.h"

namespace {

const std::string kProgram = ZAN_PROGRAMS_DIR "/eventpane/eventpane";
const std::string kData = ZAN_DATA_DIR;

using Lines = std::vector<std::string>;

// The script's first wait leaves the program time to set its mode and
// install its filter, which drops whatever came before.
const char kSettle[] = "wait 1000\n";
// Escape, again now and then should a busy machine have let the first one
// come before the filter.
const std::string kEscape = [] {
  std::string keys = "wait 100\nkey 1 27\n";
  for (int i = 0; i < 10; ++i) keys += "wait 1000\nkey 1 27\n";
  return keys;
}();

// A key line; releases carry no character, which the line prints as a zero
// byte.
std::string KeyLine(char c, bool pressed) {
  return std::string("Key '") + c + "' has been " + (pressed ? "pressed" : "released");
}
std::string Released() { return KeyLine('\0', false); }

class EventpaneTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    const std::string icon = zan_test::ReadFile(kData + "/icon.bmp");
    ASSERT_FALSE(icon.empty()) << "no icon.bmp in " << kData;
    zan_test::WriteFile(dir_.File("icon.bmp"), icon);
  }

  // Runs eventpane in the test's directory on the virtual display with the
  // stand-in loaded, bounded in time should the script not end it.
  zan_test::RunResult RunEventpane(const std::vector<std::string>& args, const std::string& script,
                                   const std::vector<std::string>& env = {}) {
    const std::string script_path = dir_.File("input.script");
    zan_test::WriteFile(script_path, script);
    std::vector<std::string> all = zan_test::ShimSettings(dir_, env);
    all.insert(all.end(), {"FRAMIX_BACKEND=virtual", "FRAMIX_VIRTUAL_SCRIPT=" + script_path});
    // A termination signal only asks the program to quit: kill it.
    std::vector<std::string> command = {"-s", "KILL", "60", kProgram};
    command.insert(command.end(), args.begin(), args.end());
    return zan_test::Run(zan_test::FindProgram("timeout"), command, all, dir_.path());
  }

  zan_test::TempDir dir_;
};

// The lines after "Running in ... mode".
Lines AfterStart(const Lines& lines) {
  const auto start = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.rfind("Running in ", 0) == 0; });
  return start == lines.end() ? Lines{} : Lines(start + 1, lines.end());
}

// The lines up to Escape's press. What follows is the release, if the key
// thread takes it before it ends, and the quit requests the window thread
// posts as the display shuts down, which still pass through the filter.
Lines UntilEscape(const Lines& lines) {
  const auto escape = std::find(lines.begin(), lines.end(), KeyLine('\x1b', true));
  if (escape == lines.end()) return lines;
  for (auto rest = escape + 1; rest != lines.end(); ++rest) {
    EXPECT_TRUE(*rest == Released() || *rest == "Quit requested" || *rest == "Quit demanded") << *rest;
  }
  return Lines(lines.begin(), escape + 1);
}

// The logged calls after the icon's.
Lines AfterIcon(const Lines& log) {
  if (!log.empty() && log.front().rfind("ZAN_WM_SetIcon(", 0) == 0) return Lines(log.begin() + 1, log.end());
  return log;
}

// Whether `wanted` appear in `lines` in this order (others may come between).
bool InOrder(const Lines& lines, const Lines& wanted) {
  std::size_t next = 0;
  for (const std::string& line : lines) {
    if (next < wanted.size() && line == wanted[next]) ++next;
  }
  return next == wanted.size();
}

int CountLine(const Lines& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

TEST_F(EventpaneTest, TheFirstCloseRequestIsReportedAndTheSecondEndsTheProgram) {
  // A key between the two requests shows that the first one changed nothing.
  const zan_test::RunResult r =
      RunEventpane({}, std::string(kSettle) + "close\nwait 300\nkey 0x1e a\nwait 300\nclose\n");
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exit_code(), 0) << "124: the program did not end\n" << r.err;
  const Lines lines = AfterStart(zan_test::OwnLines(r.out));
  EXPECT_EQ(CountLine(lines, "Quit requested"), 1) << testing::PrintToString(lines);
  EXPECT_TRUE(InOrder(lines, {"Quit requested", KeyLine('a', true), "Quit demanded"}))
      << testing::PrintToString(lines);
  // It ended by itself, not by the window thread's five-second end.
  EXPECT_EQ(r.out.find("Brute force"), std::string::npos) << r.out;
  EXPECT_EQ(zan_test::OwnLines(r.err), Lines{}) << r.err;
}

struct ThreadingCase {
  const char* name;
  std::vector<std::string> args;
  friend void PrintTo(const ThreadingCase& c, std::ostream* os) { *os << c.name; }
};

class EventpaneInputTest : public EventpaneTest, public testing::WithParamInterface<ThreadingCase> {
 protected:
  // The program's lines; with -threaded its first line says so.
  Lines Own(const zan_test::RunResult& r) {
    const Lines lines = zan_test::OwnLines(r.out);
    const bool threaded = !GetParam().args.empty();
    EXPECT_EQ(!lines.empty() && lines.front() == "Running with threaded events", threaded)
        << testing::PrintToString(lines);
    return AfterStart(lines);
  }
};

TEST_P(EventpaneInputTest, EscapeEndsTheProgram) {
  const zan_test::RunResult r = RunEventpane(GetParam().args, std::string(kSettle) + kEscape);
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exit_code(), 0) << "124: the program did not end\n" << r.err;
  EXPECT_EQ(UntilEscape(Own(r)), Lines{KeyLine('\x1b', true)});
}

TEST_P(EventpaneInputTest, FAndGActOnTheirReleaseOnly) {
  const zan_test::RunResult r = RunEventpane(GetParam().args, std::string(kSettle) +
                                                                  "keydown 0x21 f\nwait 300\n"
                                                                  "keydown 0x22 g\nwait 300\n"
                                                                  "keyup 0x21 f\nwait 200\n"
                                                                  "keyup 0x22 g\nwait 200\n"
                                                                  "key 0x21 f\nwait 200\n" +
                                                                  kEscape);
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  const Lines expected = {
      KeyLine('f', true), KeyLine('g', true), Released(), "attempting to toggle fullscreen...",
      "ZAN_WM_ToggleFullScreen returned 1.", Released(),
      // This display cannot grab, so the grab stays off.
      "attempting to toggle input grab to ON...", "attempt finished.", KeyLine('f', true), Released(),
      "attempting to toggle fullscreen...", "ZAN_WM_ToggleFullScreen returned 1.", KeyLine('\x1b', true)};
  const Lines lines = Own(r);
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(std::min(lines.size(), expected.size()))),
            expected);
  // Into full screen and back out.
  EXPECT_LT(r.out.find("[os2framix_ToggleFullScreen] : 1\n"),
            r.out.find("[os2framix_ToggleFullScreen] : 0\n"))
      << r.out;
  EXPECT_EQ(zan_test::CountOf(r.out, "[os2framix_ToggleFullScreen]"), 2) << r.out;
}

TEST_P(EventpaneInputTest, MotionIsReportedRelativeAndEachPressTogglesTheCursor) {
  const zan_test::RunResult r = RunEventpane(GetParam().args, std::string(kSettle) +
                                                                  "move 100 100\nwait 100\n"
                                                                  "move 110 95\nwait 100\n"
                                                                  "move 60 195\nwait 100\n"
                                                                  "click left\nwait 100\n"
                                                                  "click right\nwait 100\n"
                                                                  "press middle\nwait 100\nrelease middle\n" +
                                                                  kEscape);
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  const Lines lines = Own(r);
  EXPECT_TRUE(InOrder(lines, {"Mouse relative motion: {10,-5}", "Mouse relative motion: {-50,100}",
                              "Mouse button 1 has been pressed", "Mouse button 1 has been released",
                              "Mouse button 3 has been pressed", "Mouse button 3 has been released",
                              "Mouse button 2 has been pressed", "Mouse button 2 has been released"}))
      << testing::PrintToString(lines);
  // The flag starts at 0: the first press asks to show the (shown) cursor,
  // the next one hides it, the third shows it again; releases ask nothing.
  EXPECT_EQ(AfterIcon(zan_test::ShimLog(dir_)),
            (Lines{"ZAN_SetVideoMode(640, 480, 8, 0x00000000) -> 0x20000000", "ZAN_ShowCursor(1) -> 1",
                   "ZAN_ShowCursor(0) -> 1", "ZAN_ShowCursor(1) -> 0"}));
}

INSTANTIATE_TEST_SUITE_P(Threading, EventpaneInputTest,
                         testing::Values(ThreadingCase{"Pumped", {}},
                                         ThreadingCase{"Threaded", {"-threaded"}}),
                         [](const testing::TestParamInfo<ThreadingCase>& info) { return info.param.name; });

TEST_F(EventpaneTest, OptionsChooseTheDepthAndFullScreen) {
  struct Case {
    std::vector<std::string> args;
    int depth;
    bool full_screen;
    bool threaded;
  };
  const Case cases[] = {
      {{}, 8, false, false},
      {{"-bpp", "16", "-fullscreen"}, 16, true, false},
      {{"-fullscreen", "-threaded", "-bpp", "32"}, 32, true, true},
      // Without a value -bpp is not taken.
      {{"-bpp"}, 8, false, false},
      {{"-fullscreen", "-bpp"}, 8, true, false},
      // The first argument that is no option ends them.
      {{"-bpp", "16", "extra", "-fullscreen"}, 16, false, false},
      {{"-window", "-threaded"}, 8, false, false},
      // Not a number: depth 0, the display's own.
      {{"-bpp", "deep"}, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::remove(dir_.File("shim.log").c_str());
    const zan_test::RunResult r = RunEventpane(c.args, std::string(kSettle) + kEscape);
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    const Lines lines = zan_test::OwnLines(r.out);
    EXPECT_EQ(CountLine(lines, "Running with threaded events"), c.threaded ? 1 : 0);
    EXPECT_EQ(CountLine(lines, c.full_screen ? "Running in fullscreen mode" : "Running in windowed mode"), 1)
        << testing::PrintToString(lines);
    const Lines log = AfterIcon(zan_test::ShimLog(dir_));
    ASSERT_FALSE(log.empty());
    const std::string request = "ZAN_SetVideoMode(640, 480, " + std::to_string(c.depth) + ", " +
                                (c.full_screen ? "0x80000000" : "0x00000000") + ")";
    EXPECT_EQ(log[0].substr(0, request.size()), request) << log[0];
    EXPECT_EQ(zan_test::CountOf(r.out, "Also trying to switch to fullscreen"), c.full_screen ? 1 : 0);
  }
}

TEST_F(EventpaneTest, TheWindowShowsTheGreyGradient) {
  struct Case {
    std::vector<std::string> args;
    bool reversed;  // the 8-bit palette runs from white down to black
  };
  const Case cases[] = {{{}, true}, {{"-bpp", "32"}, false}, {{"-bpp", "24"}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const std::string frame = dir_.File("frame.bmp");
    std::remove(frame.c_str());
    // A 32-bit screen shows every grey exactly.
    const zan_test::RunResult r =
        RunEventpane(c.args, std::string(kSettle) + "capture " + frame + "\n" + kEscape,
                     {"FRAMIX_VIRTUAL_MODES=640x480x32"});
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    const zan_test::Picture shown = zan_test::ReadPicture(frame);
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
      std::uint32_t grey = std::uint32_t(255 * y / 480);
      if (c.reversed) grey = 255 - grey;
      for (int x = 0; x < 640; ++x) wrong += shown.At(x, y) != (grey << 16 | grey << 8 | grey);
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(EventpaneTest, FailuresToStartOrToSetTheModeExitWithOne) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string message;
  };
  const Case cases[] = {
      {{}, {"ZAN_VIDEODRIVER=nosuch"}, "Couldn't initialize ZAN: No available video device"},
      {{"-bpp", "4"}, {}, "Couldn't set 640x480x4 video mode: Invalid bits per pixel (range is {8...32})"},
      // Kept within an int rather than wrapped into a valid depth.
      {{"-bpp", "4294967304"},
       {},
       "Couldn't set 640x480x2147483647 video mode: Invalid bits per pixel (range is {8...32})"},
      {{"-bpp", "-16"},
       {},
       "Couldn't set 640x480x-16 video mode: Invalid bits per pixel (range is {8...32})"},
      // No mode holds 640x480.
      {{},
       {"FRAMIX_VIRTUAL_DESKTOP=320x240x32"},
       "Couldn't set 640x480x8 video mode: No video mode large enough for 640x480"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const zan_test::RunResult r = RunEventpane(c.args, "", c.env);
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 1) << r.err;
    EXPECT_EQ(zan_test::OwnLines(r.err), Lines{c.message});
    EXPECT_EQ(zan_test::CountOf(r.out, "Running in"), 0) << r.out;
  }
}

// The mask the icon should get, from its colours: one bit per pixel, the
// leftmost pixel in the top bit, set where the colour differs from the first
// pixel's.
std::string ExpectedMask(const zan_test::Picture& icon) {
  std::string hex;
  static const char kDigits[] = "0123456789abcdef";
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; x += 8) {
      unsigned byte = 0;
      for (int b = 0; b < 8; ++b) byte = byte << 1 | (icon.At(x + b, y) != icon.At(0, 0) ? 1u : 0u);
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
  }
  return hex;
}

TEST_F(EventpaneTest, TheIconGetsAMaskOfItsOpaquePixels) {
  const zan_test::Picture icon = zan_test::ReadPicture(kData + "/icon.bmp");
  ASSERT_EQ(icon.width, 32);
  // The ground is magenta.
  ASSERT_EQ(icon.At(0, 0), 0xFF00FFu);
  const zan_test::RunResult r = RunEventpane({}, std::string(kSettle) + kEscape);
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  EXPECT_EQ(zan_test::OwnLines(r.out).front(), "Transparent pixel: (255,0,255)");
  const Lines log = zan_test::ShimLog(dir_);
  const std::string mask = ExpectedMask(icon);
  ASSERT_NE(mask.find_first_not_of('0'), std::string::npos);
  ASSERT_NE(mask.find_first_not_of('f'), std::string::npos);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "ZAN_WM_SetIcon(32x32, mask " + mask + ")");
}

TEST_F(EventpaneTest, AnUnusableIconIsReportedAndTheProgramGoesOn) {
  struct Case {
    const char* name;
    bool present;
    int w, depth;
    std::string message;
  };
  const Case cases[] = {
      {"missing", false, 0, 0, "Couldn't load icon.bmp: Couldn't open icon.bmp"},
      {"12 wide", true, 12, 8, "Icon width must be a multiple of 8!"},
      {"no palette", true, 16, 24, "Icon must have a palette!"},
      // No first pixel to take the transparent colour from.
      {"no pixels", true, 0, 8, "Icon must not be empty!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(dir_.File("icon.bmp").c_str());
    std::remove(dir_.File("shim.log").c_str());
    if (c.present) zan_test::WriteBmp(dir_.File("icon.bmp"), c.w, 8, c.depth);
    const zan_test::RunResult r = RunEventpane({}, std::string(kSettle) + kEscape);
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    EXPECT_EQ(zan_test::OwnLines(r.err), Lines{c.message});
    EXPECT_EQ(UntilEscape(zan_test::OwnLines(r.out)),
              (Lines{"Running in windowed mode", KeyLine('\x1b', true)}));
    const Lines log = zan_test::ShimLog(dir_);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].rfind("ZAN_SetVideoMode(", 0), 0u) << "no icon is set: " << log[0];
  }
}

TEST_F(EventpaneTest, InAnXWindowKeysClicksAndTwoCloseRequests) {
#ifndef ZAN_HAVE_X11
  GTEST_SKIP() << "this build has no X11 back end";
#endif
  zan_test::Xvfb xvfb;
  if (!xvfb.Start()) GTEST_SKIP() << xvfb.why();
  const std::string xdotool = zan_test::FindProgram("xdotool");
  ASSERT_FALSE(xdotool.empty());
  // The program's output goes to files that the test reads while it runs.
  const std::string out = dir_.File("out.txt");
  zan_test::RunResult result;
  std::thread runner([&] {
    result = zan_test::Run("/bin/sh",
                           {"-c", "exec timeout -s KILL 60 \"$0\" -threaded >out.txt 2>err.txt", kProgram},
                           {"FRAMIX_BACKEND=x11"}, dir_.path());
  });
  const auto printed = [&](const std::string& line) {
    return zan_test::WaitUntil(
        [&] { return zan_test::ReadFile(out).find(line + "\n") != std::string::npos; });
  };
  const bool started = printed("Running in windowed mode");
  EXPECT_TRUE(started) << zan_test::ReadFile(out);
  std::string id;
  if (started) {
    id = zan_test::Tool("xdotool", {"search", "--onlyvisible", "--name", "^ZAN Application$"});
    while (!id.empty() && id.back() == '\n') id.pop_back();
  }
  const bool found = !id.empty() && id.find('\n') == std::string::npos;
  EXPECT_TRUE(!started || found) << "window ids: " << id;
  if (found) {
    // Keys go to the window under the pointer. Input that came before the
    // filter was installed was dropped: move until a motion is reported.
    int step = 0;
    EXPECT_TRUE(zan_test::WaitUntil([&] {
      zan_test::Tool("xdotool", {"mousemove", "--window", id, std::to_string(100 + step++ % 2), "100"});
      return zan_test::ReadFile(out).find("Mouse relative motion: {") != std::string::npos;
    }));
    zan_test::Tool("xdotool", {"mousemove", "--window", id, "100", "100"});
    zan_test::Tool("xdotool", {"mousemove", "--window", id, "130", "80"});
    EXPECT_TRUE(printed("Mouse relative motion: {30,-20}"));
    zan_test::Tool("xdotool", {"type", "qz"});
    EXPECT_TRUE(printed(KeyLine('z', true)));
    zan_test::Tool("xdotool", {"click", "1"});
    zan_test::Tool("xdotool", {"click", "3"});
    EXPECT_TRUE(printed("Mouse button 3 has been released"));
    ASSERT_TRUE(zan_test::SendCloseRequest(xvfb.display(), std::stoul(id)));
    EXPECT_TRUE(printed("Quit requested"));
    zan_test::Tool("xdotool", {"key", "x"});
    EXPECT_TRUE(printed(KeyLine('x', true)));
    ASSERT_TRUE(zan_test::SendCloseRequest(xvfb.display(), std::stoul(id)));
  }
  runner.join();
  ASSERT_TRUE(result.exited());
  EXPECT_EQ(result.exit_code(), found ? 0 : 124) << zan_test::ReadFile(dir_.File("err.txt"));
  if (!found) return;
  const Lines lines = AfterStart(zan_test::OwnLines(zan_test::ReadFile(out)));
  // The two threads print independently; each keeps its own order, and the
  // test waited for each close request's line.
  EXPECT_TRUE(InOrder(lines, {KeyLine('q', true), Released(), KeyLine('z', true), Released(),
                              "Quit requested", KeyLine('x', true), "Quit demanded"}))
      << testing::PrintToString(lines);
  EXPECT_TRUE(InOrder(lines, {"Mouse relative motion: {30,-20}", "Mouse button 1 has been pressed",
                              "Mouse button 1 has been released", "Mouse button 3 has been pressed",
                              "Mouse button 3 has been released", "Quit requested"}))
      << testing::PrintToString(lines);
  EXPECT_EQ(CountLine(lines, "Quit requested"), 1);
}

}  // namespace
