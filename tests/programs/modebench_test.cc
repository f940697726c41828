// modebench run whole: its information lines against what the display
// reports to this process, the mode series and the benchmark on the virtual
// display (with a stand-in that refuses modes or full screen and holds a key
// press where the test wants it), and the benchmark in an X window under Xvfb.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bmp_file.h"
#include "tests/support/capture.h"
#include "tests/support/program_lines.h"
#include "tests/support/program_run.h"
#include "tests/support/program_shim.h"
#include "tests/support/xvfb.h"
#include "zan/zan.h"

namespace {

const std::string kProgram = ZAN_PROGRAMS_DIR "/modebench/modebench";
const std::string kData = ZAN_DATA_DIR;
// A 16-bit desktop keeps the virtual display's copies cheap, so that the
// whole benchmark stays short in the sanitizer builds too.
const char kQuickDesktop[] = "640x480x16";
// Parentheses pick the count-and-character constructor, giving 35 equals signs; braces would build
// the two-character string "#=" instead. The text holds no regular expression operators, so
// ExpectLines can take it as a pattern without Quote.
const std::string kRule(35, '=');

using Lines = std::vector<std::string>;

// What the display reports to a program started with these settings: the
// lines modebench prints without -benchmark, built from the library's
// answers in this process.
Lines ReportedInfo(const std::string& desktop, const std::string& modes) {
  // The library is initialised in this process, not in a child, so the settings have to be in our
  // own environment before ZAN_Init. The last argument, 1, replaces a value left by an earlier
  // call.
  setenv("FRAMIX_BACKEND", "virtual", 1);
  setenv("FRAMIX_VIRTUAL_DESKTOP", desktop.c_str(), 1);
  if (modes.empty()) {
    // An empty list means that the variable is absent, not set to an empty text, just as the tests
    // leave it out of the child's environment.
    unsetenv("FRAMIX_VIRTUAL_MODES");
  } else {
    setenv("FRAMIX_VIRTUAL_MODES", modes.c_str(), 1);
  }
  unsetenv("FRAMIX_VIRTUAL_SCRIPT");
  Lines lines;
  if (ZAN_Init(ZAN_INIT_VIDEO) < 0) {
    // ASSERT macros need a function that returns void, so the failure is recorded here and an
    // empty list goes back to the caller, which carries on.
    ADD_FAILURE() << ZAN_GetError();
    return lines;
  }
  char name[128];
  char text[200];
  lines.push_back(std::string("Video driver: ") + ZAN_VideoDriverName(name, sizeof(name)));
  const ZAN_VideoInfo* info = ZAN_GetVideoInfo();
  // No mode has been set, so this format describes the desktop itself. It and info come from the
  // library, and all reads of them are done before ZAN_Quit.
  const ZAN_PixelFormat* f = info->display_format;
  lines.push_back("Current display: " + std::to_string(f->bits_per_pixel) + " bits-per-pixel");
  // The masks are listed only for a display without a palette. Each is padded to eight hexadecimal
  // digits, so a 16-bit display's red reads 0x0000f800.
  if (f->palette == nullptr) {
    const std::pair<const char*, Uint32> masks[] = {
        {"Red", f->r_mask}, {"Green", f->g_mask}, {"Blue", f->b_mask}};
    for (const auto& [colour, mask] : masks) {
      std::snprintf(text, sizeof(text), "\t%s Mask = 0x%08x", colour, mask);
      lines.push_back(text);
    }
  }
  // The answer has three forms: null for no modes, the pointer value -1 for no particular sizes,
  // or an array ended by a null entry. The -1 has to be ruled out before the loop, because it is
  // not an address that can be indexed.
  ZAN_Rect** listed = ZAN_ListModes(nullptr, ZAN_FULLSCREEN);
  if (listed == nullptr) {
    lines.push_back("No available fullscreen video modes");
  } else if (listed == reinterpret_cast<ZAN_Rect**>(-1)) {
    lines.push_back("No special fullscreen video modes");
  } else {
    lines.push_back("Fullscreen video modes:");
    for (int i = 0; listed[i] != nullptr; ++i) {
      // The entries carry only a width and a height, so the depth printed after them is the
      // display's own: 640 by 480 on a 32-bit desktop gives 640x480x32.
      std::snprintf(text, sizeof(text), "\t%dx%dx%d", listed[i]->w, listed[i]->h, f->bits_per_pixel);
      lines.push_back(text);
    }
  }
  // The order of this table matters, because callers compare the whole list line by line. A
  // capability that is not set adds no line at all.
  const std::pair<bool, std::string> capabilities[] = {
      {info->window_manager, "A window manager is available"},
      {info->hw_surfaces,
       "Hardware surfaces are available (" + std::to_string(info->video_memory) + "K video memory)"},
      {info->accel_hw_copy, "Copy blits between hardware surfaces are accelerated"},
      {info->accel_hw_colorkey, "Colorkey blits between hardware surfaces are accelerated"},
      {info->accel_hw_alpha, "Alpha blits between hardware surfaces are accelerated"},
      {info->accel_sw_copy, "Copy blits from software surfaces to hardware surfaces are accelerated"},
      {info->accel_sw_colorkey, "Colorkey blits from software surfaces to hardware surfaces are accelerated"},
      {info->accel_sw_alpha, "Alpha blits from software surfaces to hardware surfaces are accelerated"},
      {info->accel_fill, "Color fills on hardware surfaces are accelerated"},
  };
  for (const auto& [set, line] : capabilities) {
    if (set) lines.push_back(line);
  }
  // Shutting the library down lets the next call initialise it again with another desktop; one
  // test does this for each of its cases.
  ZAN_Quit();
  // The programs this suite starts inherit nothing of it.
  unsetenv("FRAMIX_VIRTUAL_DESKTOP");
  unsetenv("FRAMIX_VIRTUAL_MODES");
  return lines;
}

// Every test gets its own temporary directory with its own copy of sample.bmp, which is also the
// program's working directory. A test may therefore delete or overwrite the sample without
// touching the shared data or another test.
class ModebenchTest : public testing::Test {
 protected:
  // A failed assertion here keeps the test body from running, so a missing data file is reported
  // as such and not as a wrong benchmark result.
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    const std::string sample = zan_test::ReadFile(kData + "/sample.bmp");
    ASSERT_FALSE(sample.empty()) << "no sample.bmp in " << kData;
    zan_test::WriteFile(dir_.File("sample.bmp"), sample);
  }

  // Runs modebench in the test's directory on a virtual desktop; `env` adds
  // settings (the stand-in's among them).
  zan_test::RunResult RunModebench(const std::vector<std::string>& args, const std::string& script = "",
                                   std::vector<std::string> env = {},
                                   const std::string& desktop = kQuickDesktop) {
    // The script file is written on every run, even when the script is empty, so the setting names
    // an existing file and a second run in the same test does not replay the first one's input.
    const std::string script_path = dir_.File("input.script");
    zan_test::WriteFile(script_path, script);
    env.insert(env.end(), {"FRAMIX_BACKEND=virtual", "FRAMIX_VIRTUAL_DESKTOP=" + desktop,
                           "FRAMIX_VIRTUAL_SCRIPT=" + script_path});
    return zan_test::Run(kProgram, args, env, dir_.path());
  }

  std::vector<std::string> Shim(const std::vector<std::string>& settings) {
    return zan_test::ShimSettings(dir_, settings);
  }

  zan_test::TempDir dir_;
};

// The lines after the information lines.
Lines AfterInfo(const Lines& lines, std::size_t info_lines) {
  // The limit covers a program that printed less than expected: with 3 lines and 10 information
  // lines the start moves by 3, to the end, and the result is empty instead of starting beyond the
  // list.
  return Lines(lines.begin() + static_cast<long>(std::min(info_lines, lines.size())), lines.end());
}

// Matches `lines` against patterns (regular expressions over whole lines).
void ExpectLines(const Lines& lines, const Lines& patterns) {
  // The sizes are compared without stopping, and then the part both lists share, so that when a
  // line is missing or extra the output also shows the first place where the two drift apart.
  EXPECT_EQ(lines.size(), patterns.size()) << testing::PrintToString(lines);
  for (std::size_t i = 0; i < lines.size() && i < patterns.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
        << "line " << i << ": \"" << lines[i] << "\" against " << patterns[i];
  }
}

// Escapes the regular expression operators so that fixed text matches itself. In the replacement,
// $& stands for the character found, so " | " between two flag names becomes " \| "; unescaped,
// the bar would split the pattern into alternatives.
std::string Quote(const std::string& text) {
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// A result line's count, seconds and rate; checks that the rate is the count
// over the seconds, as far as the two decimals printed allow.
void ExpectConsistentRate(const std::string& line, const std::string& what, int count) {
  static const std::regex result(R"((\d+) (.+) in (\d+\.\d\d) seconds, (\d+\.\d\d) FPS)");
  std::smatch m;
  // The groups are the printed count, the label, the seconds and the rate. Without a match they
  // would be empty and std::stod would throw, so the helper returns here.
  ASSERT_TRUE(std::regex_match(line, m, result)) << line;
  EXPECT_EQ(m[2].str(), what) << line;
  const double seconds = std::stod(m[3]), fps = std::stod(m[4]);
  ASSERT_GT(seconds, 0.0) << line;
  // The blit lines print 5000 blits, but their rate is taken over the 500 updates, one for every
  // ten blits. The caller passes 500, and the factor 10 recovers the printed count; fills count
  // one to one.
  EXPECT_EQ(std::stoi(m[1]), count * (what.find("/ 500 updates") != std::string::npos ? 10 : 1)) << line;
  // The printed seconds may be off by 0.005 either way, which bounds the true rate. For 768 fills
  // in 2.00 seconds the limits are 768 / 2.005 = 383.04 and 768 / 1.995 = 384.96, and the rate's
  // own rounding is covered by a further 0.01 on each side.
  const double low = count / (seconds + 0.005), high = seconds > 0.005 ? count / (seconds - 0.005) : 1e12;
  EXPECT_GE(fps, low - 0.01) << line;
  EXPECT_LE(fps, high + 0.01) << line;
}

// Already a regular expression, so it goes to ExpectLines without Quote. Only the times are left
// open; the count is fixed, even for a run in which a key is pressed during the fills.
const char kFillPattern[] = R"(768 fills and flips in \d+\.\d\d seconds, \d+\.\d\d FPS)";

// Builds plain text, not a pattern. It can be compared with == as it stands, but needs Quote
// before ExpectLines because the flag text may contain a bar.
std::string ModeLine(int w, int h, int bpp, const std::string& flags) {
  return "Setting video mode: " + std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(bpp) +
         " bpp, flags: " + flags;
}

// Runs the program five times for each desktop. The argument lists differ from a proper request in
// one way each: nothing given, a shortened word, capitals, the option in second place, and a
// trailing character.
TEST(ModebenchInfo, TheInformationLinesAreWhatTheDisplayReports) {
  struct Case {
    const char* desktop;
    const char* modes;  // empty: the virtual display's default list
  };
  const Case cases[] = {
      {"1024x768x32", ""},
      {"1024x768x16", ""},
      // Only the sizes at the display's own depth are listed.
      {"1024x768x32", "800x600x16,1024x768x32,640x480x32,320x200x32"},
      // No mode at the display's depth.
      {"1024x768x24", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.desktop) + " " + c.modes);
    const Lines reported = ReportedInfo(c.desktop, c.modes);
    // Without -benchmark (or with anything else first) nothing more is printed.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"-bench"}, {"-BENCHMARK"}, {"x", "-benchmark"}, {"-benchmark-"}}) {
      SCOPED_TRACE(testing::PrintToString(args));
      zan_test::TempDir dir;
      std::vector<std::string> env = {"FRAMIX_BACKEND=virtual",
                                      std::string("FRAMIX_VIRTUAL_DESKTOP=") + c.desktop};
      if (*c.modes != '\0') env.push_back(std::string("FRAMIX_VIRTUAL_MODES=") + c.modes);
      const zan_test::RunResult r = zan_test::Run(kProgram, args, env, dir.path());
      ASSERT_TRUE(r.exited()) << r.err;
      EXPECT_EQ(r.exit_code(), 0) << r.err;
      // Both sides are complete lists, so an extra line, such as the start of a benchmark, fails
      // just as a missing or misplaced one does.
      EXPECT_EQ(zan_test::OwnLines(r.out), reported);
      // No mode was set.
      EXPECT_EQ(r.out.find("os2framix_SetVideoMode"), std::string::npos) << r.out;
      EXPECT_EQ(zan_test::OwnLines(r.err), Lines{}) << r.err;
    }
  }
}

// These answers are written out by hand because ReportedInfo asks the same library as the program
// does: a wrong answer from the library would agree with itself there, but not here. The 16-bit
// masks are the 5-6-5 layout: five bits of red, six of green, five of blue.
TEST(ModebenchInfo, KnownAnswersForTwoDesktops) {
  struct Case {
    const char* desktop;
    Lines lines;
  };
  const Case cases[] = {
      {"1024x768x32",
       {"Video driver: os2framix", "Current display: 32 bits-per-pixel", "\tRed Mask = 0x00ff0000",
        "\tGreen Mask = 0x0000ff00", "\tBlue Mask = 0x000000ff", "Fullscreen video modes:", "\t1024x768x32",
        "\t800x600x32", "\t640x480x32", "A window manager is available"}},
      {"800x600x16",
       {"Video driver: os2framix", "Current display: 16 bits-per-pixel", "\tRed Mask = 0x0000f800",
        "\tGreen Mask = 0x000007e0", "\tBlue Mask = 0x0000001f", "Fullscreen video modes:", "\t800x600x16",
        "\t640x480x16", "A window manager is available"}},
  };
  for (const Case& c : cases) {
    zan_test::TempDir dir;
    const zan_test::RunResult r = zan_test::Run(
        kProgram, {}, {"FRAMIX_BACKEND=virtual", std::string("FRAMIX_VIRTUAL_DESKTOP=") + c.desktop},
        dir.path());
    ASSERT_TRUE(r.exited());
    EXPECT_EQ(r.exit_code(), 0);
    EXPECT_EQ(zan_test::OwnLines(r.out), c.lines) << c.desktop;
  }
}

// No driver has the requested name, so initialisation fails whatever display the machine has.
// Standard output must stay empty although -benchmark is given: the failure comes before the first
// information line.
TEST(ModebenchInfo, AFailedStartIsReportedOnStandardErrorWithStatusOne) {
  zan_test::TempDir dir;
  const zan_test::RunResult r =
      zan_test::Run(kProgram, {"-benchmark"}, {"ZAN_VIDEODRIVER=nosuch"}, dir.path());
  ASSERT_TRUE(r.exited());
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(zan_test::OwnLines(r.err), Lines{"Couldn't initialize ZAN: No available video device"});
  EXPECT_EQ(zan_test::OwnLines(r.out), Lines{});
}

TEST_F(ModebenchTest, TheBenchmarkRunsAtTheFirstModeAndPrintsEveryResult) {
  const Lines info = ReportedInfo(kQuickDesktop, "");
  const zan_test::RunResult r = RunModebench({"-benchmark", "ignored"});
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  const Lines lines = zan_test::OwnLines(r.out);
  // Guards the iterator arithmetic below, which would run past the end if the program had printed
  // fewer lines than expected.
  ASSERT_GE(lines.size(), info.size());
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + static_cast<long>(info.size())), info);
  const Lines rest = AfterInfo(lines, info.size());
  const std::string number = R"(\d+\.\d\d)";
  const std::string plain = R"(5000 blits / 500 updates in )" + number + " seconds, " + number + " FPS";
  const std::string keyed = R"(5000 cc blits / 500 updates in )" + number + " seconds, " + number + " FPS";
  ExpectLines(rest,
              {
                  kRule,
                  Quote(ModeLine(640, 480, 8, "0x00000000 ZAN_SWSURFACE")),
                  "Running color fill and fullscreen update test",
                  kFillPattern,
                  Quote("Running freshly loaded blit test: 64x64 at 24 bpp, flags: 0x00000000 ZAN_SWSURFACE"),
                  plain,
                  Quote("Running freshly loaded cc blit test: 64x64 at 24 bpp, flags: 0x00000000 "
                        "ZAN_SWSURFACE | ZAN_SRCCOLORKEY"),
                  keyed,
                  // The display format is the 8-bit surface the program draws into.
                  Quote("Running display format blit test: 64x64 at 8 bpp, flags: 0x00000000 ZAN_SWSURFACE"),
                  plain,
                  Quote("Running display format cc blit test: 64x64 at 8 bpp, flags: 0x00000000 "
                        "ZAN_SWSURFACE | ZAN_SRCCOLORKEY"),
                  keyed,
              });
  if (rest.size() == 12) {
    ExpectConsistentRate(rest[3], "fills and flips", 768);
    for (std::size_t i : {5u, 9u}) ExpectConsistentRate(rest[i], "blits / 500 updates", 500);
    for (std::size_t i : {7u, 11u}) ExpectConsistentRate(rest[i], "cc blits / 500 updates", 500);
  }
  // The window's title and the mode the driver was asked for.
  EXPECT_EQ(zan_test::CountOf(r.out, "[os2framix_SetVideoMode] : Request for 640x480 @ 16BPP\n"), 1) << r.out;
  // The program asks for 8 bits while the driver is asked for the desktop's 16. A single request
  // of any size shows that the series ended with the first mode that worked.
  EXPECT_EQ(zan_test::CountOf(r.out, "Request for"), 1) << r.out;
  EXPECT_EQ(zan_test::OwnLines(r.err), Lines{}) << r.err;
}

TEST_F(ModebenchTest, AFailedOrMismatchedModeIsReportedAndTheNextOneTried) {
  // The display refuses the first request and answers full-screen ones with
  // a window; sample.bmp is missing, which ends the benchmark after the fills.
  std::remove(dir_.File("sample.bmp").c_str());
  const Lines info = ReportedInfo(kQuickDesktop, "");
  const zan_test::RunResult r =
      RunModebench({"-benchmark"}, "", Shim({"ZAN_SHIM_REFUSE_MODES=1", "ZAN_SHIM_NO_FULLSCREEN=1"}));
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  const std::string sw = "0x00000000 ZAN_SWSURFACE";
  // The line names the flags that were obtained, not those asked for, so all three full-screen
  // requests answered with a window give the same text.
  const std::string mismatch = Quote("Flags didn't match: " + sw);
  // The first request is refused and the next three, all full screen, come back as windows. That
  // uses up the flag sets at 8 bits, so the fifth request is a plain window at 16 bits, which
  // matches and runs the fills.
  ExpectLines(AfterInfo(zan_test::OwnLines(r.out), info.size()),
              {
                  kRule,
                  Quote(ModeLine(640, 480, 8, sw)),
                  "Setting video mode failed: the test display refuses mode 1",
                  kRule,
                  Quote(ModeLine(640, 480, 8, "0x80000000 ZAN_SWSURFACE | ZAN_FULLSCREEN")),
                  mismatch,
                  kRule,
                  Quote(ModeLine(640, 480, 8, "0x80000001 ZAN_HWSURFACE | ZAN_FULLSCREEN")),
                  mismatch,
                  kRule,
                  Quote(ModeLine(640, 480, 8, "0xc0000001 ZAN_HWSURFACE | ZAN_FULLSCREEN | ZAN_DOUBLEBUF")),
                  mismatch,
                  kRule,
                  Quote(ModeLine(640, 480, 16, sw)),
                  "Running color fill and fullscreen update test",
                  kFillPattern,
                  "Couldn't load sample.bmp: Couldn't open sample.bmp",
              });
  // The program asked for exactly what it printed, and for no further mode.
  EXPECT_EQ(zan_test::ShimLog(dir_),
            (Lines{"ZAN_ShowCursor(0) -> 1", "ZAN_SetVideoMode(640, 480, 8, 0x00000000) -> null",
                   "ZAN_SetVideoMode(640, 480, 8, 0x80000000) -> 0x20000000",
                   "ZAN_SetVideoMode(640, 480, 8, 0x80000001) -> 0x20000000",
                   "ZAN_SetVideoMode(640, 480, 8, 0xc0000001) -> 0x20000000",
                   "ZAN_SetVideoMode(640, 480, 16, 0x00000000) -> 0x01000000"}));
}

TEST_F(ModebenchTest, WhenNoModeCanBeSetEveryCombinationIsTriedInOrder) {
  // No listed size holds 640x480.
  const Lines info = ReportedInfo("320x240x32", "");
  const zan_test::RunResult r = RunModebench({"-benchmark"}, "", {}, "320x240x32");
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  const char* const flag_sets[] = {"0x00000000 ZAN_SWSURFACE", "0x80000000 ZAN_SWSURFACE | ZAN_FULLSCREEN",
                                   "0x80000001 ZAN_HWSURFACE | ZAN_FULLSCREEN",
                                   "0xc0000001 ZAN_HWSURFACE | ZAN_FULLSCREEN | ZAN_DOUBLEBUF"};
  // Three sizes, three depths and four flag sets make 36 attempts of three lines each, 108 lines
  // in all. The loops are nested in the order the program must follow: the flags change fastest,
  // then the depth, then the size.
  Lines expected;
  for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {1024, 768}}) {
    for (int bpp : {8, 16, 32}) {
      for (const char* flags : flag_sets) {
        expected.push_back(kRule);
        expected.push_back(ModeLine(w, h, bpp, flags));
        expected.push_back("Setting video mode failed: No video mode large enough for " + std::to_string(w) +
                           "x" + std::to_string(h));
      }
    }
  }
  // Nothing in these lines depends on timing, so they are compared exactly and not through
  // patterns.
  EXPECT_EQ(AfterInfo(zan_test::OwnLines(r.out), info.size()), expected);
}

TEST_F(ModebenchTest, AnUnreadableSampleEndsTheBenchmarkAfterTheFills) {
  // Read before the loop, which deletes the file in its first pass; the truncated case is cut from
  // these bytes. Its 60 bytes are far fewer than the 64 x 64 x 3 = 12288 bytes of pixels, so the
  // file ends early.
  const std::string sample = zan_test::ReadFile(dir_.File("sample.bmp"));
  struct Case {
    const char* name;
    bool present;
    std::string bytes;
    const char* error;  // null: any message
  };
  const Case cases[] = {
      {"missing", false, "", "Couldn't open sample.bmp"},
      {"empty", true, "", "Error reading from datastream"},
      {"truncated", true, sample.substr(0, 60), nullptr},
      {"not a BMP", true, "GIF89a" + std::string(200, 'x'), nullptr},
  };
  const Lines info = ReportedInfo(kQuickDesktop, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case left behind, so that a case that is not present really finds
    // no file.
    std::remove(dir_.File("sample.bmp").c_str());
    if (c.present) zan_test::WriteFile(dir_.File("sample.bmp"), c.bytes);
    const zan_test::RunResult r = RunModebench({"-benchmark"});
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    const Lines rest = AfterInfo(zan_test::OwnLines(r.out), info.size());
    // The mode line is left open because other tests check it. The load error has to be the last
    // line, which shows that no blit test follows, while the exit status is still 0.
    ExpectLines(rest, {kRule, ".*", "Running color fill and fullscreen update test", kFillPattern,
                       "Couldn't load sample\\.bmp: .+"});
    if (c.error != nullptr && rest.size() == 5) {
      EXPECT_EQ(rest[4], std::string("Couldn't load sample.bmp: ") + c.error);
    }
  }
}

TEST_F(ModebenchTest, ASampleWithoutPixelsIsBlittedAsNothing) {
  // Its colour key would be its first byte, which it does not have.
  zan_test::WriteBmp(dir_.File("sample.bmp"), 0, 0, 24);
  const Lines info = ReportedInfo(kQuickDesktop, "");
  const zan_test::RunResult r = RunModebench({"-benchmark"});
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  const Lines rest = AfterInfo(zan_test::OwnLines(r.out), info.size());
  // All four blit tests must report even though there is nothing to copy: the usual twelve lines,
  // which also makes the fixed indices below valid.
  ASSERT_EQ(rest.size(), 12u) << testing::PrintToString(rest);
  EXPECT_EQ(rest[6],
            "Running freshly loaded cc blit test: 0x0 at 24 bpp, flags: 0x00000000 ZAN_SWSURFACE | "
            "ZAN_SRCCOLORKEY");
  // The first 31 characters reach just up to the seconds, which differ from run to run.
  EXPECT_EQ(rest[11].substr(0, 31), "5000 cc blits / 500 updates in ");
}

TEST_F(ModebenchTest, AKeyPressEndsTheBenchmark) {
  struct Case {
    const char* name;
    const char* setting;
    std::size_t lines;  // after the information lines
  };
  const Case cases[] = {
      // Pressed while the mode is being set: the benchmark does not start.
      {"before", "ZAN_SHIM_KEY_AFTER_MODE=1", 2},
      // Pressed during the fills: the blit tests do not start.
      {"during the fills", "ZAN_SHIM_KEY_AT_FLIP=100", 4},
  };
  const Lines info = ReportedInfo(kQuickDesktop, "");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zan_test::RunResult r = RunModebench({"-benchmark"}, "wait 300\nkey 1 27\n", Shim({c.setting}));
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    const Lines all = {kRule, Quote(ModeLine(640, 480, 8, "0x00000000 ZAN_SWSURFACE")),
                       "Running color fill and fullscreen update test", kFillPattern};
    // Each case expects the first 2 or 4 of these lines. With the press at flip 100 the fill line
    // still reports 768, so the fills are completed and the key takes effect only before the blit
    // tests.
    ExpectLines(AfterInfo(zan_test::OwnLines(r.out), info.size()), Lines(all.begin(), all.begin() + c.lines));
  }
}

TEST_F(ModebenchTest, InAnXWindowTheBenchmarkRunsToTheEnd) {
#ifndef ZAN_HAVE_X11
  // Skipping returns from the test at once; the code after it is still compiled in a build without
  // X11.
  GTEST_SKIP() << "this build has no X11 back end";
#endif
  zan_test::Xvfb xvfb;
  // 16 bits: cheap copies, as on the virtual display.
  if (!xvfb.Start({"-screen", "0", "800x600x16"})) GTEST_SKIP() << xvfb.why();
  // Both commands run under a time limit, 100 seconds for the benchmark and 30 for the window
  // search, so neither can hold up the suite for good.
  const std::string timeout = zan_test::FindProgram("timeout");
  // This has to come before the thread starts: a failed assertion returns from the test, and
  // destroying a thread that has not been joined ends the whole process.
  ASSERT_FALSE(timeout.empty());
  zan_test::RunResult result;
  // Run waits for its program to end, but the window exists only while the benchmark is running,
  // so the benchmark goes to a second thread and the search happens meanwhile. With --sync the
  // search may start first and wait for the window to appear.
  std::thread runner([&] {
    result = zan_test::Run(timeout, {"100", kProgram, "-benchmark"}, {"FRAMIX_BACKEND=x11"}, dir_.path());
  });
  // The caption is set before the first mode.
  const zan_test::RunResult search = zan_test::Run(timeout, {"30", zan_test::FindProgram("xdotool"), "search",
                                                             "--sync", "--name", "^ZAN Video Benchmark$"});
  // The thread writes to result by reference, so nothing may read it, and the test may not return,
  // before this join.
  runner.join();
  EXPECT_FALSE(search.out.empty()) << "no window titled \"ZAN Video Benchmark\"";
  ASSERT_TRUE(result.exited());
  EXPECT_EQ(result.exit_code(), 0) << "timeout's 124 means it did not finish\n" << result.err;
  const Lines lines = zan_test::OwnLines(result.out);
  EXPECT_EQ(lines.front(), "Video driver: os2framix");
  int results = 0;
  bool windowed = false;
  for (const std::string& line : lines) {
    // A match adds one: a complete run gives one fill line and four blit lines, two plain and two
    // colour-keyed, which makes the five expected below.
    results += std::regex_match(line, std::regex(kFillPattern));
    results +=
        std::regex_match(line, std::regex(R"(5000 (cc )?blits / 500 updates in \d+\.\d\d seconds, .* FPS)"));
    windowed |= line == ModeLine(640, 480, 8, "0x00000000 ZAN_SWSURFACE");
  }
  EXPECT_EQ(results, 5) << result.out;
  EXPECT_TRUE(windowed) << result.out;
  // Together with the exact line found in the loop, this shows that the 8-bit window, the first
  // mode of the series, was accepted and that no other was tried.
  EXPECT_EQ(zan_test::CountOf(result.out, "Setting video mode:"), 1) << result.out;
}

}  // namespace
