// What a parent process sees when a program that uses the library dies of a
// fatal signal.

#include <signal.h>

#include <string>

#include "gtest/gtest.h"
#include "tests/support/capture.h"

namespace {

// The sanitizers claim the fault signals for their own reports unless told not to.
const std::vector<std::string> kEnv = {
    "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0"};

// What ZAN_Quit prints when no surfaces are left; with some still allocated, a warning line would
// follow CHECK_LEAKS.
const std::string kQuitLines =
    "[ZAN_Quit] : Enter! Calling QuitSubSystem()\n"
    "[ZAN_Quit] : CHECK_LEAKS\n"
    "[ZAN_Quit] : ZAN_UninstallParachute()\n"
    "[ZAN_Quit] : Returning!\n";

// Runs the scenario in a helper process, because the fatal signal would otherwise end the test
// program itself.
zan_test::RunResult Crash(const char* mode) { return zan_test::Run(ZAN_CRASH_HELPER_PATH, {mode}, kEnv); }

// An exit status keeps only eight bits, so leaving with minus the signal number arrives as 256
// minus it: SIGSEGV is 11 on Linux, and -11 is seen as 245.
struct ParachuteCase {
  const char* mode;
  const char* signal_name;
  int exit_code;  // (256 - signal) & 255
};

class ParachuteDeploys : public testing::TestWithParam<ParachuteCase> {};

TEST_P(ParachuteDeploys, ShutsDownAndExitsWithMinusTheSignal) {
  const ParachuteCase& c = GetParam();
  zan_test::RunResult r = Crash(c.mode);
  // Checked first because an exit code has meaning only for a process that was not killed by a
  // signal.
  ASSERT_TRUE(r.exited()) << "killed by signal " << r.signal() << "\nstderr:\n" << r.err;
  EXPECT_EQ(r.exit_code(), c.exit_code);
  EXPECT_EQ(r.err,
            std::string("Fatal signal: ") + c.signal_name + " (ZAN Parachute Deployed)\n" + kQuitLines);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(FatalSignals, ParachuteDeploys,
                         testing::Values(ParachuteCase{"segv", "Segmentation Fault", 256 - SIGSEGV},
                                         ParachuteCase{"fpe", "Floating Point Exception", 256 - SIGFPE}),
                         [](const auto& info) { return std::string(info.param.mode); });

TEST(Parachute, ClientHandlerInstalledBeforeInitWins) {
  zan_test::RunResult r = Crash("client-handler");
  ASSERT_TRUE(r.exited());
  // The code and the single line of output are the client handler's own; neither the parachute's
  // line nor the shutdown trace may appear.
  EXPECT_EQ(r.exit_code(), 7);
  EXPECT_EQ(r.err, "client handler\n");
}

TEST(Parachute, NotInstalledWithNoParachuteFlag) {
  zan_test::RunResult r = Crash("noparachute");
  ASSERT_TRUE(r.signalled()) << "exit status " << r.exit_code() << "\nstderr:\n" << r.err;
  // The default action kills the process, and the empty error output shows that no shutdown ran on
  // the way.
  EXPECT_EQ(r.signal(), SIGSEGV);
  EXPECT_EQ(r.err, "");
}

TEST(Parachute, RemovedByQuit) {
  zan_test::RunResult r = Crash("after-quit");
  ASSERT_TRUE(r.signalled()) << "exit status " << r.exit_code() << "\nstderr:\n" << r.err;
  EXPECT_EQ(r.signal(), SIGSEGV);
  // The trace appears once, from the explicit quit; the crash after it adds nothing.
  EXPECT_EQ(r.err, kQuitLines);
}

TEST(ExceptionHandler, ClosesRunningAudioBeforeTheParachute) {
  zan_test::RunResult r = Crash("audio-running");
  ASSERT_TRUE(r.exited()) << "killed by signal " << r.signal() << "\nstderr:\n" << r.err;
  EXPECT_EQ(r.exit_code(), 256 - SIGSEGV);
  // Audio is stopped once, by the exception handler; the parachute's shutdown
  // finds it stopped already.
  EXPECT_EQ(r.out, "[ZAN_Main_ExceptionHandler] : Calling ZAN_CloseAudio()!\nfake audio closed\n");
  EXPECT_EQ(r.err, "Fatal signal: Segmentation Fault (ZAN Parachute Deployed)\n" + kQuitLines);
}

TEST(ModuleLoad, MakesStandardStreamsUnbuffered) {
  zan_test::RunResult r = Crash("unbuffered");
  ASSERT_TRUE(r.exited());
  // Neither text ends in a newline, so a buffered stream could still be holding it when the helper
  // ends.
  EXPECT_EQ(r.out, "out without newline");
  EXPECT_EQ(r.err, "err without newline");
}

}  // namespace
