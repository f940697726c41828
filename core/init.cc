// Starting and stopping the library: the running-subsystem set, the fixed start
// and stop order, the fatal-signal parachute, the exception handler and the
// library's load and unload routine.

#include "core/init.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/error.h"
#include "core/subsystems.h"
#include "thread/thread.h"
#include "zan/core.h"
#include "zan/version.h"

Sint32 surfaces_allocated = 0;

namespace {

// Written by the client's thread only; atomic because the exception handler may
// read it on whichever thread faults.
std::atomic<Uint32> initialized_subsystems{0};

// The clock origin is set by the first subsystem start of the process, never again.
bool tick_counter_started = false;

constexpr int kFatalSignals[] = {SIGSEGV, SIGFPE, 0};

EXCEPTIONREGISTRATIONRECORD exception_record = {nullptr, ZAN_Main_ExceptionHandler};

constexpr ZAN_version kVersion = {ZAN_MAJOR_VERSION, ZAN_MINOR_VERSION, ZAN_PATCHLEVEL};

bool Running(Uint32 flag) { return (initialized_subsystems.load(std::memory_order_relaxed) & flag) != 0; }

void MarkRunning(Uint32 flag) { initialized_subsystems.fetch_or(flag, std::memory_order_relaxed); }

void MarkStopped(Uint32 flag) { initialized_subsystems.fetch_and(~flag, std::memory_order_relaxed); }

int NotBuilt(const char* subsystem) {
  ZAN_SetError("ZAN not built with %s support", subsystem);
  return -1;
}

void Log(const char* line) {
  std::fputs(line, stderr);
  std::fflush(stderr);
}

bool IsDefault(const struct sigaction& action) { return crt::HandlerIs(action, SIG_DFL); }

void ParachuteHandler(int sig);

bool IsParachute(const struct sigaction& action) { return crt::HandlerIs(action, ParachuteHandler); }

using crt::PlainAction;

void ParachuteHandler(int sig) {
  struct sigaction default_action = PlainAction(SIG_DFL);
  crt::sigaction(sig, &default_action, nullptr);

  Log("Fatal signal: ");
  switch (sig) {
    case SIGFPE:
      Log("Floating Point Exception");
      break;
    case SIGSEGV:
      Log("Segmentation Fault");
      break;
    default:
      std::fprintf(stderr, "# %d", sig);
      std::fflush(stderr);
      break;
  }
  Log(" (ZAN Parachute Deployed)\n");

  ZAN_Quit();

  // The process is in no state to run exit handlers: a client's atexit(ZAN_Quit)
  // would shut down a second time. The parent sees the status (256 - sig) & 255.
  _exit(-sig);
}

void CloseAudio() { ZAN_QuitSubSystem(ZAN_INIT_AUDIO); }

}  // namespace

Uint32 ZAN_InitializedSubsystems() { return initialized_subsystems.load(std::memory_order_relaxed); }

int ZAN_Init(Uint32 flags) {
  ZAN_ClearError();
  if (ZAN_InitSubSystem(flags) < 0) return -1;
  if (!(flags & ZAN_INIT_NOPARACHUTE)) ZAN_InstallParachute();
  return 0;
}

int ZAN_InitSubSystem(Uint32 flags) {
  const SubsystemTable& table = ZAN_Subsystems();

  if ((flags & ZAN_INIT_VIDEO) && !Running(ZAN_INIT_VIDEO)) {
    if (table.video_init == nullptr) return NotBuilt("video");
    if (table.video_init(std::getenv("ZAN_VIDEODRIVER"), flags & ZAN_INIT_EVENTTHREAD) < 0) return -1;
    MarkRunning(ZAN_INIT_VIDEO);
  }

  if ((flags & ZAN_INIT_AUDIO) && !Running(ZAN_INIT_AUDIO)) {
    if (table.audio_init == nullptr) return NotBuilt("audio");
    if (table.audio_init(std::getenv("ZAN_AUDIODRIVER")) < 0) return -1;
    MarkRunning(ZAN_INIT_AUDIO);
  }

  if (!tick_counter_started) {
    if (table.start_tick_counter != nullptr) table.start_tick_counter();
    tick_counter_started = true;
  }

  if ((flags & ZAN_INIT_TIMER) && !Running(ZAN_INIT_TIMER)) {
    if (table.timer_start == nullptr) return NotBuilt("timer");
    if (table.timer_start() < 0) return -1;
    MarkRunning(ZAN_INIT_TIMER);
  }

  if (flags & ZAN_INIT_JOYSTICK) {
    ZAN_SetError("ZAN not built with joystick support");
    return -1;
  }

  if ((flags & ZAN_INIT_CDROM) && !Running(ZAN_INIT_CDROM)) {
    if (table.cdrom_start == nullptr) return NotBuilt("CD-ROM");
    if (table.cdrom_start() < 0) return -1;
    MarkRunning(ZAN_INIT_CDROM);
  }

  return 0;
}

void ZAN_QuitSubSystem(Uint32 flags) {
  const SubsystemTable& table = ZAN_Subsystems();
  struct Stop {
    Uint32 flag;
    void (*stop)();
  };
  const Stop order[] = {
      {ZAN_INIT_CDROM, table.cdrom_stop},
      {ZAN_INIT_TIMER, table.timer_stop},
      {ZAN_INIT_AUDIO, table.audio_quit},
      {ZAN_INIT_VIDEO, table.video_quit},
  };
  for (const Stop& step : order) {
    if (!(flags & step.flag) || !Running(step.flag) || !ZAN_MayStopSubsystemHere(step.flag)) continue;
    if (step.stop != nullptr) step.stop();
    MarkStopped(step.flag);
  }
}

Uint32 ZAN_WasInit(Uint32 flags) {
  if (flags == 0) flags = ZAN_INIT_EVERYTHING;
  return flags & initialized_subsystems.load(std::memory_order_relaxed);
}

void ZAN_Quit() {
  Log("[ZAN_Quit] : Enter! Calling QuitSubSystem()\n");
  ZAN_QuitSubSystem(ZAN_INIT_EVERYTHING);
  // A stop refused on this thread (a callback or filter on the thread that
  // stop would wait for) leaves that subsystem running: its surfaces are in
  // use, not leaked, and a crash must still shut it down. The program's own
  // ZAN_Quit finishes the job.
  if (ZAN_WasInit(0) != 0) {
    Log("[ZAN_Quit] : Returning!\n");
    return;
  }

  Log("[ZAN_Quit] : CHECK_LEAKS\n");
  if (surfaces_allocated != 0) {
    std::fprintf(stderr, "ZAN Warning: %d ZAN surfaces extant\n", static_cast<int>(surfaces_allocated));
  }

  Log("[ZAN_Quit] : ZAN_UninstallParachute()\n");
  ZAN_UninstallParachute();

  Log("[ZAN_Quit] : Returning!\n");
}

const ZAN_version* ZAN_Linked_Version() { return &kVersion; }

void ZAN_InstallParachute() {
  for (const int* sig = kFatalSignals; *sig != 0; ++sig) {
    struct sigaction parachute = PlainAction(ParachuteHandler);
    struct sigaction previous = {};
    crt::sigaction(*sig, &parachute, &previous);
    // A handler of the client's own wins.
    if (!IsDefault(previous)) crt::sigaction(*sig, &previous, nullptr);
  }
}

void ZAN_UninstallParachute() {
  for (const int* sig = kFatalSignals; *sig != 0; ++sig) {
    struct sigaction default_action = PlainAction(SIG_DFL);
    struct sigaction previous = {};
    crt::sigaction(*sig, &default_action, &previous);
    if (!IsParachute(previous)) crt::sigaction(*sig, &previous, nullptr);
  }
}

ULONG ZAN_Main_ExceptionHandler(EXCEPTIONREPORTRECORD* report, EXCEPTIONREGISTRATIONRECORD*, PCONTEXTRECORD,
                                PVOID) {
  if (report->fHandlerFlags & (EH_UNWINDING | EH_EXIT_UNWIND | EH_NESTED_CALL)) return XCPT_CONTINUE_SEARCH;

  const ULONG number = report->ExceptionNum;
  const bool fatal = (number & XCPT_FATAL_EXCEPTION) == XCPT_FATAL_EXCEPTION;
  const bool termination = number == XCPT_PROCESS_TERMINATE || number == XCPT_ASYNC_PROCESS_TERMINATE;
  if (fatal && !termination && Running(ZAN_INIT_AUDIO)) {
    // Release the sound device before the process dies.
    std::fputs("[ZAN_Main_ExceptionHandler] : Calling ZAN_CloseAudio()!\n", stdout);
    std::fflush(stdout);
    CloseAudio();
  }
  return XCPT_CONTINUE_SEARCH;
}

ULONG ModuleInitTerm(ULONG, ULONG terminating) {
  if (terminating == 0) {
    // Diagnostic lines must reach the terminal in order, even when the process
    // dies right after writing them.
    std::fflush(stdout);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    DosSetExceptionHandler(&exception_record);
  } else {
    DosUnsetExceptionHandler(&exception_record);
  }
  return 1;
}

namespace {

__attribute__((constructor)) void LibraryLoaded() { ModuleInitTerm(0, 0); }

__attribute__((destructor)) void LibraryUnloaded() { ModuleInitTerm(0, 1); }

}  // namespace
