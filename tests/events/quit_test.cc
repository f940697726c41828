// Quit requests from the interrupt and termination signals while the event
// loop runs, and the program's own handlers.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <string>

#include "event_fixture.h"
#include "events/mouse.h"
#include "events/queue.h"
#include "platform/framix/virtual/framix_virtual.h"
#include "tests/support/whole_library.h"
#include "thread/thread.h"
#include "zan/core.h"
#include "zan/events.h"
#include "zan/video.h"

namespace {

using zan_test::TakeAll;
using zan_test::Types;
using zan_test::WaitUntil;

std::atomic<int> own_handler_calls{0};
void OwnHandler(int) { own_handler_calls.fetch_add(1); }

// Passing a null new action makes sigaction a pure query, so reading the handler does not change
// it.
void (*HandlerOf(int sig))(int) {
  struct sigaction current = {};
  sigaction(sig, nullptr, &current);
  return current.sa_handler;
}

// The zeroed flags matter: with SA_SIGINFO set, the system would use sa_sigaction and not the
// sa_handler filled in here.
void SetHandler(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  sigaction(sig, &action, nullptr);
}

// The parameter is the signal number, so each test body runs once for SIGINT and once for SIGTERM.
class QuitSignalTest : public zan_test::EventLoopTest, public testing::WithParamInterface<int> {
 protected:
  void TearDown() override {
    zan_test::EventLoopTest::TearDown();
    // Stopping the loop leaves a program's own handler in place, so OwnHandler or SIG_IGN set by a
    // test would outlive it without this reset.
    SetHandler(GetParam(), SIG_DFL);
  }
};

TEST_P(QuitSignalTest, TheSignalBecomesAQuitRequestAndTheProgramGoesOn) {
  const int sig = GetParam();
  // raise returns only after the handler has run on this thread, so the request is already noted
  // when the poll below looks for it.
  ASSERT_EQ(raise(sig), 0);
  ZAN_Event event;
  ASSERT_EQ(ZAN_PollEvent(&event), 1);
  EXPECT_EQ(event.type, ZAN_QUIT);
  EXPECT_EQ(ZAN_PollEvent(&event), 0) << "one signal, one request";

  // Again: the handler stays in place.
  ASSERT_EQ(raise(sig), 0);
  // Two signals before one pump merge: two raises give a single ZAN_QUIT, not two.
  ASSERT_EQ(raise(sig), 0);
  ZAN_PumpEvents();
  EXPECT_EQ(Types(TakeAll()), (std::vector<int>{ZAN_QUIT}));
}

TEST_P(QuitSignalTest, TheEventThreadPostsTheRequestWithoutAPump) {
  // The fixture's loop is already running, so it has to stop before it can start again with an
  // event thread.
  ZAN_StopEventLoop();
  ASSERT_EQ(ZAN_StartEventLoop(ZAN_INIT_EVENTTHREAD), 0);
  ASSERT_EQ(raise(GetParam()), 0);
  // Peeking neither takes the event out nor needs a buffer here. The wait is needed because
  // another thread posts the request at a time of its own.
  EXPECT_TRUE(WaitUntil([] { return ZAN_PeepEvents(nullptr, 0, ZAN_PEEKEVENT, ZAN_QUITMASK) == 1; }));
}

// A filter result of 0 drops the event and any other value keeps it.
int drop_quits(const ZAN_Event* event) { return event->type != ZAN_QUIT; }

TEST_P(QuitSignalTest, TheRequestPassesTheFilterAndTheTypeState) {
  ZAN_SetEventFilter(drop_quits);
  raise(GetParam());
  ZAN_PumpEvents();
  EXPECT_EQ(ZAN_QueuedEventCount(), 0);
  // The filter goes before the type is ignored, so the second empty queue can only be due to the
  // type state.
  ZAN_SetEventFilter(nullptr);
  ZAN_EventState(ZAN_QUIT, ZAN_IGNORE);
  raise(GetParam());
  ZAN_PumpEvents();
  EXPECT_EQ(ZAN_QueuedEventCount(), 0);
}

TEST_P(QuitSignalTest, AHandlerOfTheProgramsOwnWins) {
  const int sig = GetParam();
  ZAN_StopEventLoop();
  EXPECT_EQ(HandlerOf(sig), SIG_DFL) << "the stop puts the default back";
  SetHandler(sig, OwnHandler);
  // The start takes over a signal only while its handler is SIG_DFL. That is why the test stops
  // the loop first and installs its handler before this call.
  ASSERT_EQ(ZAN_StartEventLoop(0), 0);
  EXPECT_EQ(HandlerOf(sig), OwnHandler);
  raise(sig);
  ZAN_PumpEvents();
  EXPECT_EQ(own_handler_calls.load(), 1);
  EXPECT_EQ(ZAN_QueuedEventCount(), 0);
  ZAN_StopEventLoop();
  EXPECT_EQ(HandlerOf(sig), OwnHandler) << "the stop leaves the program's handler alone";

  // SIG_IGN counts as a choice of the program too, so the start must keep it just like a real
  // handler.
  SetHandler(sig, SIG_IGN);
  ASSERT_EQ(ZAN_StartEventLoop(0), 0);
  EXPECT_EQ(HandlerOf(sig), SIG_IGN);
}

TEST_P(QuitSignalTest, AfterTheStopTheSignalHasItsDefaultEffectAgain) {
  const int sig = GetParam();
  EXPECT_NE(HandlerOf(sig), SIG_DFL);
  ZAN_StopEventLoop();
  EXPECT_EQ(HandlerOf(sig), SIG_DFL);
  // The death test raises the signal in a child process, so the default action ends the child and
  // the test program lives on.
  EXPECT_EXIT(raise(sig), testing::KilledBySignal(sig), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == SIGINT ? "interrupt" : "termination";
                         });

using PostQuitTest = zan_test::EventLoopTest;

// The result tells whether the event was queued: 1 here, 0 once the type is ignored.
TEST_F(PostQuitTest, QueuesAQuitEventUnlessQuitsAreIgnored) {
  EXPECT_EQ(ZAN_PostQuit(), 1);
  EXPECT_EQ(Types(TakeAll()), (std::vector<int>{ZAN_QUIT}));
  ZAN_EventState(ZAN_QUIT, ZAN_IGNORE);
  EXPECT_EQ(ZAN_PostQuit(), 0);
}

}  // namespace

namespace {

// An event filter that shuts the display down when the quit request passes
// it, once, and notes what it saw on the thread that posted the request.
struct FilterProbe {
  void (*stop)() = nullptr;
  // Stored last and loaded first: a reader that sees 1 also sees the plain fields written before
  // it. It also keeps a second quit request from calling stop again.
  std::atomic<int> done{0};
  LibraryThread ran_on = LibraryThread::kNone;
  std::string message;
  Uint32 running_after = 0;
};
std::atomic<FilterProbe*> filter_probe{nullptr};

// Each path returns 1, so the request is queued whatever the stop did. The error is cleared first
// so that the message can only come from this stop.
int QuitVideoOnQuitRequest(const ZAN_Event* event) {
  FilterProbe* probe = filter_probe.load();
  if (event->type != ZAN_QUIT || probe == nullptr || probe->done.load() != 0) return 1;
  probe->ran_on = ZAN_CurrentLibraryThread();
  ZAN_ClearError();
  probe->stop();
  probe->message = ZAN_GetError();
  probe->running_after = ZAN_WasInit(0);
  probe->done.store(1);
  return 1;
}

class FilterShutdownTest : public zan_test::WholeLibraryTest {
 protected:
  void TearDown() override {
    // With the pointer null the filter returns early, so a quit event posted during the base
    // teardown touches no probe.
    filter_probe = nullptr;
    zan_test::WholeLibraryTest::TearDown();
  }
};

// The display's stop waits for the event and window threads, so the filter on
// either of them cannot have it: it is refused with a message, the request
// still reaches the program, and the program shuts down from its own thread.
TEST_F(FilterShutdownTest, AVideoStopFromTheFilterOfAQuitRequestIsRefusedAndTheProgramGoesOn) {
  struct Case {
    const char* name;
    bool (*request)();
    void (*stop)();
    LibraryThread posted_on;
    const char* message;
    // The subsystems still up after the refusal. ZAN_Quit does stop the timer, so only
    // ZAN_INIT_VIDEO is left; a stop of video alone leaves both.
    Uint32 left_running;
  };
  constexpr Uint32 kBoth = ZAN_INIT_VIDEO | ZAN_INIT_TIMER;
  auto quit_video = [] { ZAN_QuitSubSystem(ZAN_INIT_VIDEO); };
  auto terminate = [] { return raise(SIGTERM) == 0; };
  constexpr char kOnEventThread[] = "Can't stop the video subsystem from its event thread";
  constexpr char kOnWindowThread[] = "Can't stop the video subsystem from its window thread";
  const Case cases[] = {
      {"termination signal", terminate, quit_video, LibraryThread::kEvent, kOnEventThread, kBoth},
      {"interrupt signal", [] { return raise(SIGINT) == 0; }, quit_video, LibraryThread::kEvent,
       kOnEventThread, kBoth},
      {"termination signal, display stopped directly", terminate, ZAN_VideoQuit, LibraryThread::kEvent,
       kOnEventThread, kBoth},
      {"termination signal, whole library", terminate, ZAN_Quit, LibraryThread::kEvent, kOnEventThread,
       ZAN_INIT_VIDEO},
      {"window closed", FramixVirtual_Close, quit_video, LibraryThread::kWindow, kOnWindowThread, kBoth},
      {"window closed, whole library", FramixVirtual_Close, ZAN_Quit, LibraryThread::kWindow, kOnWindowThread,
       ZAN_INIT_VIDEO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(kBoth);
    FilterProbe probe;
    probe.stop = c.stop;
    filter_probe = &probe;
    ZAN_SetEventFilter(QuitVideoOnQuitRequest);
    // The screen surface is still in use after a refused stop: a partial
    // ZAN_Quit must not report it as leaked.
    testing::internal::CaptureStderr();
    // The results are kept and asserted only after the capture ends, since an ASSERT that returned
    // earlier would leave stderr redirected.
    const bool requested = c.request();
    ZAN_Event event{};
    // Other events polled on the way are discarded. Once the quit event arrives, the filter has
    // already finished with it.
    const bool polled = WaitUntil([&] { return ZAN_PollEvent(&event) == 1 && event.type == ZAN_QUIT; });
    const std::string diagnostics = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(requested);
    ASSERT_TRUE(polled);
    ASSERT_EQ(probe.done.load(), 1);
    EXPECT_EQ(diagnostics.find("surfaces extant"), std::string::npos) << diagnostics;
    EXPECT_EQ(probe.ran_on, c.posted_on);
    EXPECT_EQ(probe.message, c.message);
    EXPECT_EQ(probe.running_after, c.left_running);
    EXPECT_EQ(ZAN_WasInit(0), c.left_running);
    // The probe lives on this iteration's stack, so the filter must lose its pointer before the
    // next start and before the probe goes out of scope.
    filter_probe = nullptr;
    ExpectAFreshStartWorks();
  }
}

}  // namespace
