// Starting and stopping subsystems, the leak report, the version, the parachute's
// installation and the exception handler's decisions.

#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/init.h"
#include "core/subsystems.h"
#include "gtest/gtest.h"
#include "tests/support/capture.h"
#include "zan/zan.h"

namespace {

// What the fake subsystems were asked to do, in order.
std::vector<std::string> calls;
// SetUp does not reset this one, so it counts starts over the whole run of the test program, not
// per test.
int tick_counter_starts = 0;
const char* failing = nullptr;  // the fake subsystem whose start fails
std::string video_driver_seen;
Uint32 video_flags_seen = 0;

// Logs the attempt before deciding its outcome, so a start that fails still shows up in calls.
// With failing set to "audio", FakeStart("audio") records "start audio", stores "audio would not
// start" and returns -1, while the other names return 0.
int FakeStart(const char* name) {
  calls.emplace_back(std::string("start ") + name);
  if (failing != nullptr && std::strcmp(failing, name) == 0) {
    ZAN_SetError("%s would not start", name);
    return -1;
  }
  return 0;
}

// The lambdas capture nothing and leave their traces in the globals above, which the tests read
// back after each library call.
const SubsystemTable kFakes = {
    .video_init =
        [](const char* driver, Uint32 flags) {
          // The driver name can be null, and building a std::string from a null pointer is
          // undefined, so null is recorded as a visible text.
          video_driver_seen = driver ? driver : "(null)";
          video_flags_seen = flags;
          return FakeStart("video");
        },
    .video_quit = [] { calls.emplace_back("stop video"); },
    .audio_init = [](const char*) { return FakeStart("audio"); },
    .audio_quit = [] { calls.emplace_back("stop audio"); },
    .start_tick_counter =
        [] {
          calls.emplace_back("start ticks");
          ++tick_counter_starts;
        },
    .timer_start = [] { return FakeStart("timer"); },
    .timer_stop = [] { calls.emplace_back("stop timer"); },
    .cdrom_start = [] { return FakeStart("cdrom"); },
    .cdrom_stop = [] { calls.emplace_back("stop cdrom"); },
};

// Passes null for the new action, so the call only reads the current one and leaves the slot
// unchanged. The keyword struct is needed because a function of the same name hides the type.
struct sigaction RuntimeAction(int sig) {
  struct sigaction action = {};
  crt::sigaction(sig, nullptr, &action);
  return action;
}

// The flag is tested first because with SA_SIGINFO set the handler is kept in sa_sigaction, and
// sa_handler is then not the member to read.
bool IsDefault(const struct sigaction& a) { return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_DFL; }

class Init : public testing::Test {
 protected:
  void SetUp() override {
    // Replaces the whole table, so entries changed by an earlier test do not carry over. This has
    // to happen before a test starts a subsystem.
    ZAN_Subsystems() = kFakes;
    calls.clear();
    failing = nullptr;
  }
  void TearDown() override {
    // Runs while the fakes are still in the table, so whatever a test left running is stopped by
    // the same set of functions that started it. Only then does the built-in table go back in.
    ZAN_QuitSubSystem(ZAN_INIT_EVERYTHING);
    ZAN_UninstallParachute();
    ZAN_Subsystems() = ZAN_BuiltinSubsystems();
    // The count is global, and a value left by the leak test would add a warning line to a later
    // ZAN_Quit.
    surfaces_allocated = 0;
  }
  // Calls the tick-counter start made, which only the first start of the
  // process makes; left out so the order checks hold whichever test runs first.
  static std::vector<std::string> Calls() {
    std::vector<std::string> without_ticks;
    for (const auto& c : calls)
      if (c != "start ticks") without_ticks.push_back(c);
    return without_ticks;
  }
};

TEST_F(Init, StartsInOrderAndStopsInReverse) {
  // The flags are combined into one mask, so the order they are written in is lost. The sequence
  // checked below comes from ZAN_Init itself.
  ASSERT_EQ(ZAN_Init(ZAN_INIT_CDROM | ZAN_INIT_TIMER | ZAN_INIT_AUDIO | ZAN_INIT_VIDEO), 0) << ZAN_GetError();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"start video", "start audio", "start timer", "start cdrom"}));
  calls.clear();
  ZAN_Quit();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"stop cdrom", "stop timer", "stop audio", "stop video"}));
  EXPECT_EQ(ZAN_WasInit(0), 0u);
}

TEST_F(Init, WasInitOfZeroAsksAboutEverything) {
  ASSERT_EQ(ZAN_Init(ZAN_INIT_VIDEO | ZAN_INIT_TIMER), 0);
  // 0x21 is the video and timer bits together, so no other bit may be reported.
  EXPECT_EQ(ZAN_WasInit(0), 0x21u);
  // A non-zero argument works as a filter: audio is asked about but not running, so only the timer
  // bit comes back.
  EXPECT_EQ(ZAN_WasInit(ZAN_INIT_TIMER | ZAN_INIT_AUDIO), ZAN_INIT_TIMER);
}

TEST_F(Init, VideoStartGetsTheDriverVariableAndOnlyTheEventThreadFlag) {
  // Set before the start because the driver name reaches video_init as an argument of that start.
  setenv("ZAN_VIDEODRIVER", "virtualdriver", 1);
  ASSERT_EQ(ZAN_InitSubSystem(ZAN_INIT_VIDEO | ZAN_INIT_EVENTTHREAD | ZAN_INIT_NOPARACHUTE), 0);
  unsetenv("ZAN_VIDEODRIVER");
  EXPECT_EQ(video_driver_seen, "virtualdriver");
  // Three flags went in, but the video bit itself and the no-parachute bit must be stripped before
  // video_init sees them.
  EXPECT_EQ(video_flags_seen, ZAN_INIT_EVENTTHREAD);
}

TEST_F(Init, RunningSubsystemIsNotStartedAgain) {
  ASSERT_EQ(ZAN_InitSubSystem(ZAN_INIT_AUDIO), 0);
  // The repeated request still reports success, and the log shows that it never reached
  // audio_init.
  ASSERT_EQ(ZAN_InitSubSystem(ZAN_INIT_AUDIO), 0);
  EXPECT_EQ(Calls(), std::vector<std::string>{"start audio"});
}

// Goes through two complete rounds with different subsystems, so neither ZAN_Quit nor a new choice
// of flags may lead to a second start of the counter.
TEST_F(Init, TickCounterStartsOncePerProcess) {
  ASSERT_EQ(ZAN_Init(ZAN_INIT_TIMER), 0);
  ZAN_Quit();
  ASSERT_EQ(ZAN_Init(ZAN_INIT_AUDIO), 0);
  ZAN_Quit();
  EXPECT_EQ(tick_counter_starts, 1);
}

TEST_F(Init, JoystickIsRefusedAfterVideoAudioTimerAndBeforeCdrom) {
  // Video starts before the joystick request is reached, so the call fails and yet leaves video
  // running. A caller cannot take -1 to mean that nothing was started.
  EXPECT_EQ(ZAN_Init(ZAN_INIT_VIDEO | ZAN_INIT_JOYSTICK), -1);
  EXPECT_STREQ(ZAN_GetError(), "ZAN not built with joystick support");
  EXPECT_NE(ZAN_WasInit(ZAN_INIT_VIDEO), 0u);
  EXPECT_TRUE(IsDefault(RuntimeAction(SIGSEGV))) << "a failed ZAN_Init installs no parachute";

  calls.clear();
  // Video still runs from the first call and is skipped. Audio and timer start, then the joystick
  // request ends the call before its turn comes to CD-ROM.
  EXPECT_EQ(ZAN_InitSubSystem(ZAN_INIT_EVERYTHING), -1);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"start audio", "start timer"}));
  EXPECT_EQ(ZAN_WasInit(ZAN_INIT_CDROM), 0u);
}

TEST_F(Init, FailedStartKeepsEarlierSubsystemsAndItsOwnMessage) {
  failing = "audio";
  EXPECT_EQ(ZAN_Init(ZAN_INIT_VIDEO | ZAN_INIT_AUDIO | ZAN_INIT_TIMER), -1);
  EXPECT_STREQ(ZAN_GetError(), "audio would not start");
  // Nothing is rolled back: video stays up, audio is not marked as running, and the log below
  // shows that the timer was not even tried.
  EXPECT_EQ(ZAN_WasInit(0), ZAN_INIT_VIDEO);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"start video", "start audio"}));
}

TEST_F(Init, InitClearsAnEarlierError) {
  ZAN_SetError("stale");
  // This flag names no subsystem, so the call starts none of them and the empty message can only
  // come from the clearing.
  ASSERT_EQ(ZAN_Init(ZAN_INIT_NOPARACHUTE), 0);
  EXPECT_STREQ(ZAN_GetError(), "");
}

TEST_F(Init, QuitOfSubsystemsThatDoNotRunDoesNothing) {
  ASSERT_EQ(ZAN_InitSubSystem(ZAN_INIT_TIMER), 0);
  calls.clear();
  ZAN_QuitSubSystem(ZAN_INIT_VIDEO | ZAN_INIT_AUDIO | ZAN_INIT_CDROM);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(ZAN_WasInit(0), ZAN_INIT_TIMER);
}

struct MissingCase {
  Uint32 flag;
  const char* message;
};

class MissingSubsystem : public testing::TestWithParam<MissingCase> {
 protected:
  // This fixture does not derive from Init and works on the built-in table instead of the fakes.
  // The nulls the test writes do not outlive it, since both SetUp methods assign a full table.
  void SetUp() override { ZAN_Subsystems() = ZAN_BuiltinSubsystems(); }
  void TearDown() override { ZAN_QuitSubSystem(ZAN_INIT_EVERYTHING); }
};

// A subsystem this build does not contain fails to start, by name, and is not
// reported as running.
TEST_P(MissingSubsystem, FailsWithItsName) {
  // Emptying the start entries gives the same result whichever subsystems the build contains. A
  // null entry stands for a subsystem that is not built in.
  ZAN_Subsystems().video_init = nullptr;
  ZAN_Subsystems().audio_init = nullptr;
  ZAN_Subsystems().timer_start = nullptr;
  ZAN_Subsystems().cdrom_start = nullptr;
  EXPECT_EQ(ZAN_InitSubSystem(GetParam().flag), -1);
  EXPECT_STREQ(ZAN_GetError(), GetParam().message);
  EXPECT_EQ(ZAN_WasInit(0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Unbuilt, MissingSubsystem,
                         testing::Values(MissingCase{ZAN_INIT_VIDEO, "ZAN not built with video support"},
                                         MissingCase{ZAN_INIT_AUDIO, "ZAN not built with audio support"},
                                         MissingCase{ZAN_INIT_TIMER, "ZAN not built with timer support"},
                                         MissingCase{ZAN_INIT_CDROM, "ZAN not built with CD-ROM support"}));

TEST_F(Init, QuitReportsSurfacesStillAllocated) {
  ASSERT_EQ(ZAN_Init(ZAN_INIT_VIDEO), 0);
  // No real surface exists; the counter alone is what ZAN_Quit reports. The expected text also
  // fixes the order: subsystems stop first, then the leak check, then the parachute is removed.
  surfaces_allocated = 2;
  std::string err = zan_test::CaptureFd(2, [] { ZAN_Quit(); });
  EXPECT_EQ(err,
            "[ZAN_Quit] : Enter! Calling QuitSubSystem()\n"
            "[ZAN_Quit] : CHECK_LEAKS\n"
            "ZAN Warning: 2 ZAN surfaces extant\n"
            "[ZAN_Quit] : ZAN_UninstallParachute()\n"
            "[ZAN_Quit] : Returning!\n");
}

TEST(Version, IsOneTwoSeven) {
  const ZAN_version* v = ZAN_Linked_Version();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->major, 1);
  EXPECT_EQ(v->minor, 2);
  EXPECT_EQ(v->patch, 7);
  ZAN_version compiled;
  ZAN_VERSION(&compiled);
  // Compares the version compiled in through the macro with the one the linked library reports,
  // over the whole struct.
  EXPECT_EQ(std::memcmp(&compiled, v, sizeof compiled), 0);
}

// Only its address matters: the test installs it for SIGFPE and compares pointers.
void ClientSegvHandler(int) {}

TEST_F(Init, ParachuteTakesOnlyDefaultSlotsAndQuitPutsThemBack) {
  // The rest of the test means something only if SIGSEGV starts out without a handler.
  ASSERT_TRUE(IsDefault(RuntimeAction(SIGSEGV)));
  struct sigaction client = {};
  client.sa_handler = ClientSegvHandler;
  sigemptyset(&client.sa_mask);
  struct sigaction saved_fpe = {};
  ASSERT_EQ(crt::sigaction(SIGFPE, &client, &saved_fpe), 0);

  // Zero starts no subsystem, yet the parachute is installed, because it is left out only on
  // request.
  ASSERT_EQ(ZAN_Init(0), 0);
  struct sigaction segv = RuntimeAction(SIGSEGV), fpe = RuntimeAction(SIGFPE);
  EXPECT_FALSE(IsDefault(segv)) << "the parachute guards a signal with no handler";
  EXPECT_EQ(fpe.sa_handler, ClientSegvHandler) << "the client's handler wins";

  ZAN_Quit();
  EXPECT_TRUE(IsDefault(RuntimeAction(SIGSEGV)));
  EXPECT_EQ(RuntimeAction(SIGFPE).sa_handler, ClientSegvHandler);
  // Puts back the action found at the start, since ZAN_Quit leaves a client's handler where it is
  // and later tests would inherit it.
  crt::sigaction(SIGFPE, &saved_fpe, nullptr);
}

// The first three values after the name set the scene; closes_audio is the expected decision.
struct ExceptionCase {
  const char* name;
  ULONG number;
  ULONG flags;
  bool audio_running;
  bool closes_audio;
  friend void PrintTo(const ExceptionCase& c, std::ostream* os) { *os << c.name; }
};

// Init already derives from testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class MainExceptionHandler : public Init, public testing::WithParamInterface<ExceptionCase> {};

TEST_P(MainExceptionHandler, ClosesAudioOnlyForFatalExceptions) {
  const ExceptionCase& c = GetParam();
  if (c.audio_running) {
    ASSERT_EQ(ZAN_InitSubSystem(ZAN_INIT_AUDIO), 0);
  }
  // Drops the "start audio" entry, so the log holds only what the handler causes.
  calls.clear();
  EXCEPTIONREPORTRECORD report = {};
  report.ExceptionNum = c.number;
  report.fHandlerFlags = c.flags;
  ULONG answer = 0xDEAD;
  std::string out =
      zan_test::CaptureFd(1, [&] { answer = ZAN_Main_ExceptionHandler(&report, nullptr, nullptr, nullptr); });
  // The answer is the same in every case: even after closing audio the handler passes the
  // exception on to the next one.
  EXPECT_EQ(answer, XCPT_CONTINUE_SEARCH);
  if (c.closes_audio) {
    EXPECT_EQ(out, "[ZAN_Main_ExceptionHandler] : Calling ZAN_CloseAudio()!\n");
    EXPECT_EQ(Calls(), std::vector<std::string>{"stop audio"});
    EXPECT_EQ(ZAN_WasInit(ZAN_INIT_AUDIO), 0u);
  } else {
    EXPECT_EQ(out, "");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(ZAN_WasInit(ZAN_INIT_AUDIO), c.audio_running ? ZAN_INIT_AUDIO : 0u);
  }
}

// The two numeric cases each set just one of the top two bits: 0x80000001 has bit 31 without bit
// 30, 0x40000005 the reverse. Neither counts as fatal. The flag cases reuse an access violation,
// so only the flag can change the outcome.
INSTANTIATE_TEST_SUITE_P(
    Reports, MainExceptionHandler,
    testing::Values(ExceptionCase{"AccessViolation", XCPT_ACCESS_VIOLATION, 0, true, true},
                    ExceptionCase{"DivideByZero", XCPT_INTEGER_DIVIDE_BY_ZERO, 0, true, true},
                    ExceptionCase{"AudioNotRunning", XCPT_ACCESS_VIOLATION, 0, false, false},
                    ExceptionCase{"Unwinding", XCPT_ACCESS_VIOLATION, EH_UNWINDING, true, false},
                    ExceptionCase{"ExitUnwind", XCPT_ACCESS_VIOLATION, EH_EXIT_UNWIND, true, false},
                    ExceptionCase{"NestedCall", XCPT_ACCESS_VIOLATION, EH_NESTED_CALL, true, false},
                    ExceptionCase{"NoncontinuableStillCounts", XCPT_ACCESS_VIOLATION, EH_NONCONTINUABLE, true,
                                  true},
                    ExceptionCase{"ProcessTermination", XCPT_PROCESS_TERMINATE, 0, true, false},
                    ExceptionCase{"AsyncTermination", XCPT_ASYNC_PROCESS_TERMINATE, 0, true, false},
                    ExceptionCase{"OnlyOneTopBit", 0x80000001u, 0, true, false},
                    ExceptionCase{"OtherTopBit", 0x40000005u, 0, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
