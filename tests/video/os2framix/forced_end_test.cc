// What happens to the process after the window thread's message loop ends: a
// client that stays on after the user closed the window is ended five seconds
// later; one that shuts the display down, or starts a new one, is left alone.
// Each case runs in a child process of its own, which plays one scenario.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/capture.h"
#include "tests/video/os2framix/driver_fixture.h"

namespace {

using zan_test::DriverTest;
using zan_test::WaitUntil;

constexpr char kScenarioVariable[] = "ZAN_FORCED_END_SCENARIO";
constexpr char kAlive[] = "client still running\n";
constexpr char kBruteForce[] =
    "[PMThreadFunc] : It seems that the application haven't terminated itself\n"
    "[PMThreadFunc] : in the last 5 seconds, so we go berserk.\n"
    "[PMThreadFunc] : Brute force mode. :) Killing process! Dieeeee...\n";

// The scenarios, run only as a child of the tests below.
class ForcedEndChild : public DriverTest {
 protected:
  void CloseTheWindow() {
    ASSERT_TRUE(FramixVirtual_Close());
    ASSERT_TRUE(WaitUntil([&] { return hidden()->pm_status.load() == PMSTATUS_NOT_RUNNING; }));
  }
  // Goes on with other work for a while, then says so.
  static void WorkOn(ULONG ms) {
    DosSleep(ms);
    std::fputs(kAlive, stdout);
    std::fflush(stdout);
  }
};

TEST_F(ForcedEndChild, Run) {
  const char* scenario = std::getenv(kScenarioVariable);
  if (scenario == nullptr) GTEST_SKIP() << "played in a child process by the ForcedEnd tests";
  const std::string name = scenario;
  if (name == "stay") {
    Start();
    CloseTheWindow();
    WorkOn(30000);  // longer than the end may take
  } else if (name == "orderly-quit") {
    os2framix_SetEndWaitMsForTesting(300);
    Start();
    Stop();
    WorkOn(1500);
  } else if (name == "quit-after-close") {
    os2framix_SetEndWaitMsForTesting(300);
    Start();
    CloseTheWindow();
    Stop();
    WorkOn(1500);
  } else if (name == "new-start") {
    os2framix_SetEndWaitMsForTesting(2000);
    Start();
    CloseTheWindow();
    VideoDevice* second = OS2FRAMIX_bootstrap.CreateDevice(0);
    ASSERT_NE(second, nullptr);
    ZAN_PixelFormat format{};
    ASSERT_EQ(second->VideoInit(second, &format), 0);
    WorkOn(3000);
    second->VideoQuit(second);
    second->DeleteDevice(second);
  } else {
    FAIL() << "unknown scenario " << name;
  }
}

struct Played {
  zan_test::RunResult result;
  double seconds;
};

Played Play(const char* scenario) {
  char self[4096] = {};
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  EXPECT_GT(n, 0);
  const auto start = std::chrono::steady_clock::now();
  Played p;
  p.result = zan_test::Run(self, {"--gtest_filter=ForcedEndChild.Run"},
                           {std::string(kScenarioVariable) + "=" + scenario, "ASAN_OPTIONS=detect_leaks=0"});
  p.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return p;
}

TEST(ForcedEnd, AClientThatStaysAfterTheUserClosedTheWindowIsEnded) {
  const Played p = Play("stay");
  ASSERT_TRUE(p.result.exited()) << p.result.out;
  EXPECT_EQ(p.result.exit_code(), 255);
  EXPECT_NE(p.result.out.find("[PMThreadFunc] : End, status is 0!\n"), std::string::npos) << p.result.out;
  EXPECT_NE(p.result.out.find(kBruteForce), std::string::npos) << p.result.out;
  EXPECT_EQ(p.result.out.find(kAlive), std::string::npos);
  EXPECT_GE(p.seconds, 4.5) << "not before the five seconds passed";
}

class ForcedEndCancelled : public testing::TestWithParam<const char*> {};

TEST_P(ForcedEndCancelled, TheProcessGoesOn) {
  const Played p = Play(GetParam());
  ASSERT_TRUE(p.result.exited()) << p.result.out;
  EXPECT_EQ(p.result.exit_code(), 0) << p.result.out;
  EXPECT_NE(p.result.out.find(kAlive), std::string::npos) << p.result.out;
  EXPECT_EQ(p.result.out.find("Brute force"), std::string::npos) << p.result.out;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ForcedEndCancelled,
                         testing::Values("orderly-quit", "quit-after-close", "new-start"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
