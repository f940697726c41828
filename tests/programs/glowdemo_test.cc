// glowdemo run whole: on the virtual display driven by input scripts, with
// what its window showed read back from captures, and in an X window under
// Xvfb driven by xdotool. Also checks that the data files it reads are the
// ones our generator draws.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/program_run.h"
#include "tests/support/xvfb.h"
#include "zan/zan.h"

namespace {

const std::string kGlowdemo = ZAN_PROGRAMS_DIR "/glowdemo/glowdemo";
const std::string kMakedata = ZAN_PROGRAMS_DIR "/../data/makedata";
const std::string kData = ZAN_DATA_DIR;
const std::string kBuild = ZAN_PROGRAMS_DIR "/..";
const std::string kDemo = ZAN_DATA_DIR "/../scripts/demo";

constexpr int kWidth = 640, kHeight = 480, kClipInset = 32;

// The grey the program paints on row y of a 32-bit screen.
int Grey(int y) { return y * 255 / kHeight; }

int Red(std::uint32_t rgb) { return rgb >> 16 & 0xFF; }
int Green(std::uint32_t rgb) { return rgb >> 8 & 0xFF; }
int Blue(std::uint32_t rgb) { return rgb & 0xFF; }
std::uint32_t GreyRgb(int v) { return std::uint32_t(v) << 16 | std::uint32_t(v) << 8 | std::uint32_t(v); }

// The program's own lines among the display driver's log lines.
std::vector<std::string> TimingLines(const std::string& out) {
  static const std::regex line("(\\d+) alpha blits, ~\\d+\\.\\d{4} ms per blit");
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    const std::string text = out.substr(start, end - start);
    if (text.find("alpha blits") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(text, line)) << "timing line: " << text;
      found.push_back(text);
    }
    start = end + 1;
  }
  return found;
}

// Text without the display driver's and the library's log lines.
std::string OwnLines(const std::string& text) {
  std::string own;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    if (line.rfind("[", 0) != 0 && line.rfind("WM_", 0) != 0) own += line;
    start = end;
  }
  return own;
}

long BlitCount(const std::string& timing_line) { return std::strtol(timing_line.c_str(), nullptr, 10); }

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// The sprite's teal: green above red, which neither the grey ground nor the
// yellow-orange light has.
bool Teal(std::uint32_t rgb) { return Green(rgb) > Red(rgb) + 8; }
// The light over the grey: red well above blue.
bool Lit(std::uint32_t rgb) {
  return Red(rgb) > Blue(rgb) + 40 && Red(rgb) >= Green(rgb) && Green(rgb) >= Blue(rgb);
}

struct Box {
  int count = 0, left = kWidth, top = kHeight, right = -1, bottom = -1;
};

template <typename At>
Box Find(int width, int height, At at, const std::function<bool(std::uint32_t)>& match) {
  Box box;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!match(at(x, y))) continue;
      ++box.count;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x);
      box.bottom = std::max(box.bottom, y);
    }
  }
  return box;
}

// A drag from (160, 120) to the resting point with the left button held,
// then clicks there until the sprite has come to rest under the pointer.
constexpr int kRestX = 400, kRestY = 280;
std::string DragScript() {
  std::string s = "wait 300\nmove 160 120\npress left\nwait 40\n";
  for (int i = 1; i <= 6; ++i) {
    s += "move " + std::to_string(160 + i * 40) + " " + std::to_string(120 + i * 80 / 3) + "\nwait 40\n";
  }
  s += "release left\n";
  for (int i = 0; i < 30; ++i) s += "click left\nwait 45\n";
  return s;
}

class GlowdemoTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    ASSERT_EQ(zan_test::ReadFile(kData + "/icon.bmp").empty(), false) << "no icon.bmp in " << kData;
    zan_test::WriteFile(dir_.File("icon.bmp"), zan_test::ReadFile(kData + "/icon.bmp"));
  }

  // Runs glowdemo with the script, a capture and a key appended.
  zan_test::RunResult RunAndCapture(const std::vector<std::string>& args, const std::string& script,
                                    zan_test::Picture* frame, const std::string& desktop = "1024x768x32") {
    const std::string path = dir_.File("frame.bmp");
    zan_test::RunResult r = zan_test::RunOnVirtualDisplay(
        kGlowdemo, args, dir_, script + "wait 150\ncapture " + path + "\nkey 0x10 q\n", desktop);
    *frame = zan_test::ReadPicture(path);
    return r;
  }

  zan_test::TempDir dir_;
};

TEST_F(GlowdemoTest, ADragDrawsTheLightAndPullsTheSpriteAndTheTimingLineCountsTheBlits) {
  zan_test::Picture frame;
  const zan_test::RunResult r = RunAndCapture({}, DragScript(), &frame);
  ASSERT_TRUE(r.exited()) << r.err;
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  const std::vector<std::string> timing = TimingLines(r.out);
  ASSERT_EQ(timing.size(), 1u) << r.out;
  EXPECT_GT(BlitCount(timing[0]), 0);
  ASSERT_EQ(frame.width, kWidth);
  ASSERT_EQ(frame.height, kHeight);

  // Outside the clip rectangle nothing is drawn after the gradient.
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x : {0, kClipInset - 1, kWidth - kClipInset, kWidth - 1})
      wrong += frame.At(x, y) != GreyRgb(Grey(y));
  }
  EXPECT_EQ(wrong, 0) << "gradient pixels outside the clip differ";
  // Far from the drag, inside the clip, the gradient is untouched too.
  EXPECT_EQ(frame.At(560, 440), GreyRgb(Grey(440)));
  EXPECT_EQ(frame.At(560, 60), GreyRgb(Grey(60)));

  // The light surrounds the resting point (left of and above it the sprite,
  // which rests with its corner at the pointer, does not reach).
  for (auto [x, y] : {std::pair{kRestX - 40, kRestY}, {kRestX, kRestY - 40}, {kRestX - 30, kRestY - 30}}) {
    const std::uint32_t p = frame.At(x, y);
    EXPECT_TRUE(Lit(p)) << "at " << x << "," << y << ": " << std::hex << p;
    EXPECT_GT(Red(p), Grey(y) + 20) << "at " << x << "," << y;
  }
  // The start of the drag was lit as well.
  EXPECT_TRUE(Lit(frame.At(160, 120))) << std::hex << frame.At(160, 120);

  // The sprite has come to rest at the pointer.
  const Box sprite = Find(
      frame.width, frame.height, [&](int x, int y) { return frame.At(x, y); }, Teal);
  EXPECT_GT(sprite.count, 300);
  EXPECT_LE(sprite.right - sprite.left, 32);
  EXPECT_LE(sprite.bottom - sprite.top, 32);
  EXPECT_NEAR(sprite.left, kRestX, 12);
  EXPECT_NEAR(sprite.top, kRestY, 12);
  // Its alpha has faded from opaque: it shows blended, not in its own colours.
  const zan_test::Picture icon = zan_test::ReadPicture(kData + "/icon.bmp");
  ASSERT_FALSE(icon.rgb.empty());
  const std::set<std::uint32_t> own(icon.rgb.begin(), icon.rgb.end());
  int unblended = 0;
  for (int y = sprite.top; y <= sprite.bottom; ++y)
    for (int x = sprite.left; x <= sprite.right; ++x) unblended += own.count(frame.At(x, y)) != 0;
  EXPECT_LT(unblended, sprite.count / 20);
}

TEST_F(GlowdemoTest, AnotherButtonClearsASquareInsideTheClipOnly) {
  zan_test::Picture frame;
  const zan_test::RunResult r = RunAndCapture(
      {}, "wait 300\nmove 100 100\nclick right\nwait 60\nmove 10 10\nclick right\nwait 60\n", &frame);
  ASSERT_TRUE(r.exited());
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  EXPECT_TRUE(TimingLines(r.out).empty()) << "no light was drawn: " << r.out;
  ASSERT_EQ(frame.width, kWidth);

  int black = 0, grey = 0;
  for (int y = 76; y < 124; ++y) {
    for (int x = 76; x < 124; ++x) {
      const bool inside = x >= 84 && x < 116 && y >= 84 && y < 116;
      if (inside) black += frame.At(x, y) == 0;
      if (!inside) grey += frame.At(x, y) == GreyRgb(Grey(y));
    }
  }
  EXPECT_EQ(black, 32 * 32);
  EXPECT_EQ(grey, 48 * 48 - 32 * 32);
  // The square at (-6, -6) lies outside the clip rectangle: the corner keeps
  // its gradient.
  int kept = 0;
  for (int y = 0; y < 26; ++y)
    for (int x = 0; x < 26; ++x) kept += frame.At(x, y) == GreyRgb(Grey(y));
  EXPECT_EQ(kept, 26 * 26);
  // The sprite sits unmoved in the middle.
  const Box sprite = Find(
      frame.width, frame.height, [&](int x, int y) { return frame.At(x, y); }, Teal);
  EXPECT_GT(sprite.count, 300);
  EXPECT_NEAR(sprite.left, (kWidth - 32) / 2, 2);
  EXPECT_NEAR(sprite.top, (kHeight - 32) / 2, 2);
}

TEST_F(GlowdemoTest, AKeyFirstEndsTheProgramWithoutATimingLine) {
  const zan_test::RunResult r = zan_test::RunOnVirtualDisplay(kGlowdemo, {}, dir_, "wait 200\nkey 0x10 q\n");
  ASSERT_TRUE(r.exited());
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  EXPECT_EQ(Count(r.out, "alpha blits"), 0) << r.out;
  EXPECT_EQ(OwnLines(r.err), "");
}

TEST_F(GlowdemoTest, AQuitRequestEndsTheProgramToo) {
  const zan_test::RunResult r = zan_test::RunOnVirtualDisplay(
      kGlowdemo, {}, dir_, "wait 200\nmove 300 200\nclick left\nwait 100\nclose\n");
  ASSERT_TRUE(r.exited());
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  const std::vector<std::string> timing = TimingLines(r.out);
  ASSERT_EQ(timing.size(), 1u) << r.out;
  EXPECT_EQ(BlitCount(timing[0]), 1);
}

struct OptionCase {
  std::vector<std::string> args;
  int status;
  int forced;  // how often "forced 16 bpp mode" is printed
  bool usage;
  int depth;  // the depth the mode is asked for (0: no mode is set)
  bool full_screen;
};

TEST_F(GlowdemoTest, OptionsAreTakenFromTheLastArgumentBackwards) {
  const std::string usage = "Usage: " + kGlowdemo + " [-bpp N] [-warp] [-hw] [-fullscreen]\n";
  const OptionCase cases[] = {
      {{}, 0, 0, false, 24, false},  // the desktop's depth
      {{"-bpp", "8"}, 0, 1, false, 16, false},
      {{"-bpp", "264"}, 0, 1, false, 16, false},  // 264 is 8 in eight bits
      {{"-bpp", "4", "-bpp", "2"}, 0, 2, false, 16, false},
      {{"-bpp", "32", "-bpp", "16"}, 0, 0, false, 32, false},  // the first one read last wins
      {{"-bpp", "16", "-hw"}, 0, 0, false, 16, false},
      {{"-bpp", "24", "-fullscreen"}, 0, 0, false, 24, true},
      {{"-warp", "-bpp", "32", "-fullscreen"}, 0, 0, false, 32, true},
      {{"-bogus"}, 1, 0, true, 0, false},
      {{"-hw", "-bpp"}, 1, 0, true, 0, false},          // "-bpp" is last, with no value after it
      {{"-bogus", "-bpp", "8"}, 1, 1, true, 0, false},  // the last pair is read first
  };
  const std::string script = dir_.File("input.script");
  zan_test::WriteFile(script, "wait 200\nkey 0x10 q\n");
  for (const OptionCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    const zan_test::RunResult r = zan_test::Run(
        kGlowdemo, c.args,
        {"FRAMIX_BACKEND=virtual", "FRAMIX_VIRTUAL_DESKTOP=1024x768x24",
         "FRAMIX_VIRTUAL_MODES=640x480x16,640x480x24,640x480x32", "FRAMIX_VIRTUAL_SCRIPT=" + script},
        dir_.path());
    ASSERT_TRUE(r.exited()) << shown;
    EXPECT_EQ(r.exit_code(), c.status) << shown << r.err;
    EXPECT_EQ(Count(r.err, "forced 16 bpp mode\n"), c.forced) << shown << r.err;
    EXPECT_EQ(Count(r.err, usage), c.usage ? 1 : 0) << shown << r.err;
    // The display driver logs the mode it is asked for.
    const std::string request = "Request for 640x480 @ " + std::to_string(c.depth) + "BPP\n";
    EXPECT_EQ(Count(r.out, request), c.depth != 0 ? 1 : 0) << shown << r.out;
    EXPECT_EQ(Count(r.out, "Request for 640x480"), c.depth != 0 ? 1 : 0) << shown << r.out;
    EXPECT_EQ(Count(r.out, "switch to fullscreen"), c.full_screen ? 1 : 0) << shown << r.out;
  }
}

TEST_F(GlowdemoTest, AForcedDepthPaintsTheGradientInSixteenBits) {
  zan_test::Picture frame;
  const zan_test::RunResult r = RunAndCapture({"-bpp", "8"}, "wait 300\n", &frame);
  ASSERT_TRUE(r.exited());
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  EXPECT_EQ(OwnLines(r.err), "forced 16 bpp mode\n");
  ASSERT_EQ(frame.width, kWidth);
  // Each row is its grey as a 5-6-5 pixel: a few levels are lost.
  std::set<int> reds;
  int far = 0;
  for (int y = 0; y < kHeight; ++y) {
    const std::uint32_t p = frame.At(0, y);
    reds.insert(Red(p));
    far +=
        std::abs(Red(p) - Grey(y)) > 8 || std::abs(Green(p) - Grey(y)) > 4 || std::abs(Blue(p) - Grey(y)) > 8;
    for (int x = 1; x < kClipInset; ++x) far += frame.At(x, y) != p;
  }
  EXPECT_EQ(far, 0);
  EXPECT_LE(reds.size(), 32u);
  EXPECT_GE(reds.size(), 24u);
}

TEST(GlowdemoFiles, AMissingIconIsReported) {
  zan_test::TempDir empty;
  const zan_test::RunResult r = zan_test::RunOnVirtualDisplay(kGlowdemo, {}, empty, "wait 200\nkey 0x10 q\n");
  ASSERT_TRUE(r.exited());
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.err.rfind("Couldn't load icon.bmp: ", 0), 0u) << r.err;
}

TEST(GlowdemoFiles, TheDataFilesAreTheGeneratorsOwn) {
  zan_test::TempDir fresh;
  const zan_test::RunResult r = zan_test::Run(kMakedata, {fresh.path()});
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
  for (const char* name : {"icon.bmp", "sample.bmp"}) {
    const std::string made = zan_test::ReadFile(fresh.File(name));
    EXPECT_FALSE(made.empty()) << name;
    EXPECT_TRUE(made == zan_test::ReadFile(kData + "/" + name))
        << name << " differs from a fresh run of makedata";
  }

  ZAN_Surface* icon = ZAN_LoadBMP_RW(ZAN_RWFromFile((kData + "/icon.bmp").c_str(), "rb"), 1);
  ASSERT_NE(icon, nullptr) << ZAN_GetError();
  EXPECT_EQ(icon->format->bits_per_pixel, 8);
  ASSERT_NE(icon->format->palette, nullptr);
  EXPECT_EQ(icon->width % 8, 0);
  // The first pixel, the colour key, is the ground around the picture only.
  const Uint8* pixels = static_cast<const Uint8*>(icon->pixels);
  const Uint8 key = pixels[0];
  int keyed = 0;
  for (int y = 0; y < icon->height; ++y)
    for (int x = 0; x < icon->width; ++x) keyed += pixels[y * icon->pitch + x] == key;
  EXPECT_GT(keyed, 0);
  EXPECT_LT(keyed, icon->width * icon->height / 2);
  EXPECT_NE(pixels[(icon->height / 2) * icon->pitch + icon->width / 2], key);
  ZAN_FreeSurface(icon);

  const zan_test::Picture sample = zan_test::ReadPicture(kData + "/sample.bmp");
  EXPECT_EQ(sample.width, 64);
  EXPECT_EQ(sample.height, 64);
}

// Starts a program without waiting for it; its output goes to files.
class Started {
 public:
  Started(const std::string& program, const std::vector<std::string>& args,
          const std::vector<std::string>& env, const std::string& cwd)
      : out_(zan_test::TempPath("glow-out-")) {
    std::vector<std::string> env_text(env);
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (out_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Started() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    unlink(out_.c_str());
    unlink((out_ + ".err").c_str());
  }
  bool running() const { return pid_ > 0; }
  // The exit status, or -1 when it has not ended within the limit.
  int Wait(int limit_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (pid_ > 0) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (std::chrono::steady_clock::now() >= end) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  std::string out() const { return zan_test::ReadFile(out_); }
  std::string err() const { return zan_test::ReadFile(out_ + ".err"); }

 private:
  pid_t pid_ = -1;
  std::string out_;
};

// A window's pixels as 0xRRGGBB; empty when the window cannot be read (it
// may have gone while the display was being set up).
std::vector<std::uint32_t> Screenshot(const std::string& id) {
  const std::string path = zan_test::TempPath("glow-shot-") + ".rgb";
  const zan_test::RunResult r =
      zan_test::Run(zan_test::FindProgram("import"), {"-window", id, "-depth", "8", "rgb:" + path});
  const std::string bytes = zan_test::ReadFile(path);
  std::remove(path.c_str());
  std::vector<std::uint32_t> rgb;
  if (!r.exited() || r.exit_code() != 0 || bytes.size() != std::size_t(kWidth) * kHeight * 3) return rgb;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    rgb.push_back(std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                  std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 | std::uint8_t(bytes[i + 2]));
  }
  return rgb;
}

// The id of the program's window once it shows the gradient; the window the
// display starts with may be replaced when the mode is set.
std::string AwaitWindow() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    const zan_test::RunResult r = zan_test::Run(zan_test::FindProgram("xdotool"),
                                                {"search", "--onlyvisible", "--name", "^ZAN Application$"});
    std::string id = r.out;
    while (!id.empty() && id.back() == '\n') id.pop_back();
    if (!id.empty() && id.find('\n') == std::string::npos) {
      const std::vector<std::uint32_t> shot = Screenshot(id);
      if (!shot.empty() && shot[std::size_t(300) * kWidth] == GreyRgb(Grey(300))) return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "no window showing the gradient";
  return {};
}

TEST_F(GlowdemoTest, InAnXWindowADragShowsTheLightAndTheSprite) {
#ifndef ZAN_HAVE_X11
  GTEST_SKIP() << "this build has no X11 back end";
#endif
  zan_test::Xvfb xvfb;
  if (!xvfb.Start()) GTEST_SKIP() << xvfb.why();
  Started program(kGlowdemo, {}, {"FRAMIX_BACKEND=x11"}, dir_.path());
  ASSERT_TRUE(program.running());
  const std::string id = AwaitWindow();
  ASSERT_FALSE(id.empty());

  auto xdotool = [](std::vector<std::string> args) { zan_test::Tool("xdotool", args); };
  xdotool({"mousemove", "--window", id, "160", "120"});
  xdotool({"mousedown", "1"});
  for (int i = 1; i <= 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    xdotool({"mousemove", "--window", id, std::to_string(160 + i * 40), std::to_string(120 + i * 80 / 3)});
  }
  xdotool({"mouseup", "1"});
  xdotool({"click", "--repeat", "30", "--delay", "45", "1"});

  std::vector<std::uint32_t> shot;
  auto at = [&](int x, int y) { return shot[std::size_t(y) * kWidth + x]; };
  bool seen = false;
  std::string missing = "a readable window";
  // A screenshot can fail now and then on a loaded machine (the reader gives
  // up on a busy server); only the program's end stops the wait.
  for (int attempt = 0; attempt < 60 && !seen && program.Wait(0) == -1; ++attempt) {
    shot = Screenshot(id);
    if (shot.size() == std::size_t(kWidth) * kHeight) {
      const Box sprite = Find(kWidth, kHeight, at, Teal);
      const bool trail = Lit(at(kRestX - 40, kRestY));
      const bool start = Lit(at(160, 120));
      const bool placed =
          sprite.count > 300 && std::abs(sprite.left - kRestX) <= 12 && std::abs(sprite.top - kRestY) <= 12;
      seen = trail && start && placed;
      missing = std::string(trail ? "" : " the light at the rest point") +
                (start ? "" : " the light at the start") +
                (placed ? ""
                        : " the sprite at rest (found at " + std::to_string(sprite.left) + "," +
                              std::to_string(sprite.top) + ", " + std::to_string(sprite.count) + " px)");
    }
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(seen) << "the window lacks" << missing;
  if (shot.size() == std::size_t(kWidth) * kHeight) {
    EXPECT_EQ(at(0, 300), GreyRgb(Grey(300)));
    EXPECT_EQ(at(560, 440), GreyRgb(Grey(440)));
  }

  ASSERT_EQ(program.Wait(0), -1) << "glowdemo ended before the key\n" << program.out() << program.err();
  // Only the press: the program is gone before a release could reach it.
  xdotool({"keydown", "--window", id, "q"});
  EXPECT_EQ(program.Wait(20000), 0);
  const std::vector<std::string> timing = TimingLines(program.out());
  ASSERT_EQ(timing.size(), 1u) << program.out();
  EXPECT_GT(BlitCount(timing[0]), 0);
}

TEST(GlowdemoDemo, WithoutADisplayTheDemoPlaysAScriptAndWritesTheLastFrame) {
  const zan_test::RunResult r =
      zan_test::Run("/usr/bin/env", {"-u", "DISPLAY", "timeout", "60", kDemo, kBuild});
  ASSERT_TRUE(r.exited());
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  const std::vector<std::string> timing = TimingLines(r.out);
  ASSERT_EQ(timing.size(), 1u) << r.out;
  EXPECT_GT(BlitCount(timing[0]), 0);
  static const std::regex written("The last frame is in (\\S+\\.bmp)\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, written)) << r.out;
  const zan_test::Picture frame = zan_test::ReadPicture(m[1]);
  ASSERT_EQ(frame.width, kWidth);
  ASSERT_EQ(frame.height, kHeight);
  EXPECT_EQ(frame.At(0, 200), GreyRgb(Grey(200)));
  const Box sprite = Find(
      frame.width, frame.height, [&](int x, int y) { return frame.At(x, y); }, Teal);
  EXPECT_GT(sprite.count, 300);
  const Box lit = Find(
      frame.width, frame.height, [&](int x, int y) { return frame.At(x, y); }, Lit);
  EXPECT_GT(lit.count, 10000);
}

TEST(GlowdemoDemo, WithAnXDisplayTheDemoOpensTheWindow) {
#ifndef ZAN_HAVE_X11
  GTEST_SKIP() << "this build has no X11 back end";
#endif
  zan_test::Xvfb xvfb;
  if (!xvfb.Start()) GTEST_SKIP() << xvfb.why();
  zan_test::TempDir dir;
  Started demo(kDemo, {kBuild}, {}, dir.path());
  ASSERT_TRUE(demo.running());
  const std::string id = AwaitWindow();
  ASSERT_FALSE(id.empty()) << demo.out() << demo.err();
  zan_test::Tool("xdotool", {"keydown", "--window", id, "q"});
  EXPECT_EQ(demo.Wait(20000), 0);
  EXPECT_NE(demo.out().find("A window opens on " + xvfb.display()), std::string::npos) << demo.out();
  EXPECT_TRUE(TimingLines(demo.out()).empty()) << demo.out();
}

}  // namespace
