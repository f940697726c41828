// Quit requests: from the window's close and from the interrupt and
// termination signals, which no longer end the program while the event loop
// runs.
#include <signal.h>

#include <atomic>

#include "events/mouse.h"
#include "events/queue.h"
#include "platform/kernel/os2kernel.h"
#include "zan/events.h"

namespace {

constexpr int kQuitSignals[] = {SIGINT, SIGTERM};

// Set by the signal handler, taken by the event thread or the next pump. The
// handler itself only sets it: it may run on a thread that holds the queue
// lock in the middle of a change, or inside the client's filter.
std::atomic<int> quit_signalled{0};
static_assert(std::atomic<int>::is_always_lock_free);

void QuitSignalHandler(int) { quit_signalled.store(1); }

using crt::PlainAction;

}  // namespace

int ZAN_QuitInit() {
  quit_signalled.store(0);
  for (const int sig : kQuitSignals) {
    const struct sigaction ours = PlainAction(QuitSignalHandler);
    struct sigaction previous = {};
    crt::sigaction(sig, &ours, &previous);
    // A handler of the program's own (or its choice to ignore the signal) wins.
    if (!crt::HandlerIs(previous, SIG_DFL)) crt::sigaction(sig, &previous, nullptr);
  }
  return 0;
}

void ZAN_QuitQuit() {
  for (const int sig : kQuitSignals) {
    struct sigaction current = {};
    crt::sigaction(sig, nullptr, &current);
    if (!crt::HandlerIs(current, QuitSignalHandler)) continue;
    const struct sigaction default_action = PlainAction(SIG_DFL);
    crt::sigaction(sig, &default_action, nullptr);
  }
  quit_signalled.store(0);
}

void ZAN_PostPendingQuit() {
  if (quit_signalled.load(std::memory_order_relaxed) == 0) return;
  if (quit_signalled.exchange(0) != 0) ZAN_PostQuit();
}

int ZAN_PostQuit() {
  if (!ZAN_EventEnabled(ZAN_QUIT)) return 0;
  ZAN_Event event = ZAN_BlankEvent(ZAN_QUIT);
  return ZAN_FilterAndPush(&event);
}
