// Anchors, message queues, errors, and posting, reading and dispatching
// messages.
#include <time.h>

#include <atomic>

#include "platform/pm/state.h"

namespace pm {

// Runs the message side of the window system: a thread gets an anchor and at most one queue, and
// messages travel from a post through that queue to a window procedure. WinPostMsg finds the
// window, then its queue, and appends; WinGetMsg and WinPeekMsg read the calling thread's queue
// through NextMessage; WinDispatchMsg hands the result to WinSendMsg, which calls the procedure.
// Queues and windows live in one State under its mutex, while the anchor, queue handle and last
// error are per thread. A thread calls WinInitialize before WinCreateMsgQueue, and creates its
// queue before reading messages.
State& Global() {
  static State& state = *new State;
  return state;
}

ThreadState& Self() {
  thread_local ThreadState self;
  return self;
}

Window* FindWindow(State& s, HWND hwnd) {
  auto it = s.windows.find(hwnd);
  return it == s.windows.end() ? nullptr : it->second.get();
}

Queue* QueueOf(State& s, const Window& w) {
  auto it = s.queues.find(w.hmq);
  return it == s.queues.end() ? nullptr : it->second.get();
}

namespace {

// Seconds and nanoseconds become milliseconds, so 12 s and 345000000 ns give 12345. The product is
// formed in unsigned long long and only then narrowed to ULONG.
ULONG NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<ULONG>(static_cast<unsigned long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
}

constexpr std::size_t kDefaultQueueLimit = 8192;

// A zero filter accepts every window, and 0 with 0 every message; otherwise the range includes
// both ends, so 0x70 to 0x72 takes WM_MOUSEMOVE, WM_BUTTON1DOWN and WM_BUTTON1UP.
bool Matches(ULONG msg, HWND hwnd, HWND filter, ULONG first, ULONG last) {
  if (filter != 0 && hwnd != filter) return false;
  if (first == 0 && last == 0) return true;
  return msg >= first && msg <= last;
}

// The common part of WinGetMsg and WinPeekMsg: TRUE when a message was found.
BOOL NextMessage(QMSG* out, HWND filter, ULONG first, ULONG last, bool wait, bool remove) {
  if (out == nullptr) return Fail(PMERR_PARAMETER_OUT_OF_RANGE, FALSE);
  const HMQ hmq = Self().hmq;
  if (hmq == 0) return Fail(PMERR_NO_MSG_QUEUE, FALSE);
  State& s = Global();
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    // Looked up again on each pass, because the wait below gives up the lock and the queue map may
    // have changed by then.
    auto qit = s.queues.find(hmq);
    if (qit == s.queues.end()) return Fail(PMERR_NO_MSG_QUEUE, FALSE);
    Queue& q = *qit->second;
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
      if (!Matches(it->msg, it->hwnd, filter, first, last)) continue;
      *out = *it;
      if (remove) q.posted.erase(it);
      return TRUE;
    }
    // Passing the filter as the window too makes the window test succeed, so this asks only
    // whether the range admits WM_PAINT; the loop tests the windows.
    if (Matches(WM_PAINT, filter, filter, first, last)) {
      for (auto& [hwnd, w] : s.windows) {
        if (!w->needs_paint || w->hmq != hmq || (filter != 0 && hwnd != filter)) continue;
        *out = QMSG{hwnd, WM_PAINT, nullptr, nullptr, NowMs(), {0, 0}, 0};
        // Cleared as it is handed out, so a procedure that ignores WM_PAINT
        // does not get it again and again.
        if (remove) w->needs_paint = false;
        return TRUE;
      }
    }
    if (!wait) return FALSE;
    q.wake.wait(lock);
  }
}

}  // namespace

bool Enqueue(Queue& q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Repaint marks are flags on the window, not entries, so they take no room here.
  if (q.posted.size() >= q.limit) return false;
  q.posted.push_back(QMSG{hwnd, msg, mp1, mp2, NowMs(), {0, 0}, 0});
  q.wake.notify_all();
  return true;
}

void MarkForPaint(State& s, Window& w) {
  w.needs_paint = true;
  if (Queue* q = QueueOf(s, w)) q->wake.notify_all();
}

}  // namespace pm

using namespace pm;

HAB WinInitialize(ULONG) {
  static std::atomic<ULONG> next_hab{1};
  ThreadState& self = Self();
  // Anchors count up from 1 because 0 means none; relaxed order is enough, as only the number's
  // uniqueness matters.
  if (self.hab == 0) self.hab = next_hab.fetch_add(1, std::memory_order_relaxed);
  return self.hab;
}

BOOL WinTerminate(HAB hab) {
  ThreadState& self = Self();
  if (hab == 0 || hab != self.hab) return Fail(PMERR_INVALID_HAB, FALSE);
  self.hab = 0;
  return TRUE;
}

HMQ WinCreateMsgQueue(HAB hab, LONG cmsg) {
  ThreadState& self = Self();
  if (self.hab == 0 || hab != self.hab) return Fail(PMERR_INVALID_HAB, NULLHANDLE);
  if (self.hmq != 0) return Fail(PMERR_MSG_QUEUE_ALREADY_EXISTS, NULLHANDLE);
  if (cmsg < 0) return Fail(PMERR_PARAMETER_OUT_OF_RANGE, NULLHANDLE);
  State& s = Global();
  auto q = std::make_unique<Queue>();
  q->owner = std::this_thread::get_id();
  q->limit = cmsg == 0 ? kDefaultQueueLimit : static_cast<std::size_t>(cmsg);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    q->hmq = s.next_handle++;
    self.hmq = q->hmq;
    s.queues.emplace(q->hmq, std::move(q));
  }
  self.last_error = 0;
  return self.hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
  ThreadState& self = Self();
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.queues.find(hmq);
  if (it == s.queues.end()) return Fail(PMERR_INVALID_HMQ, FALSE);
  if (hmq != self.hmq) return Fail(PMERR_CALL_FROM_WRONG_THREAD, FALSE);
  // The thread's windows keep the handle of the erased queue; QueueOf then finds nothing and
  // WinPostMsg answers PMERR_NO_MSG_QUEUE.
  s.queues.erase(it);
  self.hmq = 0;
  return TRUE;
}

ERRORID WinGetLastError(HAB) {
  ThreadState& self = Self();
  const ERRORID error = self.last_error;
  self.last_error = 0;
  return error;
}

BOOL WinGetMsg(HAB, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast) {
  if (!NextMessage(pqmsg, hwndFilter, msgFirst, msgLast, /*wait=*/true, /*remove=*/true)) {
    // A failed read still looks like WM_QUIT to a caller that tests the message instead of the
    // result.
    if (pqmsg != nullptr) *pqmsg = QMSG{0, WM_QUIT, nullptr, nullptr, 0, {0, 0}, 0};
    return FALSE;
  }
  return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
}

BOOL WinPeekMsg(HAB, QMSG* pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl) {
  if ((fl & ~PM_REMOVE) != 0) return Fail(PMERR_INVALID_FLAG, FALSE);
  return NextMessage(pqmsg, hwndFilter, msgFirst, msgLast, /*wait=*/false, (fl & PM_REMOVE) != 0);
}

MRESULT WinDispatchMsg(HAB, const QMSG* pqmsg) {
  if (pqmsg == nullptr) return Fail(PMERR_PARAMETER_OUT_OF_RANGE, nullptr);
  return WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  State& s = Global();
  std::lock_guard<std::mutex> lock(s.mutex);
  Window* w = FindWindow(s, hwnd);
  if (w == nullptr) return Fail(PMERR_INVALID_HWND, FALSE);
  Queue* q = QueueOf(s, *w);
  if (q == nullptr) return Fail(PMERR_NO_MSG_QUEUE, FALSE);
  if (!Enqueue(*q, hwnd, msg, mp1, mp2)) return Fail(PMERR_QUEUE_FULL, FALSE);
  return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Copied out under the lock and called after its release: a procedure may call Win* functions
  // that take the same non-recursive mutex, and would otherwise block on itself.
  PFNWP proc = nullptr;
  {
    State& s = Global();
    std::lock_guard<std::mutex> lock(s.mutex);
    Window* w = FindWindow(s, hwnd);
    if (w == nullptr) return Fail(PMERR_INVALID_HWND, nullptr);
    if (w->owner != std::this_thread::get_id()) return Fail(PMERR_CALL_FROM_WRONG_THREAD, nullptr);
    proc = w->proc;
  }
  return proc != nullptr ? proc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM) {
  switch (msg) {
    case WM_CLOSE:
      WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
      break;
    case WM_PAINT: {
      State& s = Global();
      std::lock_guard<std::mutex> lock(s.mutex);
      if (Window* w = FindWindow(s, hwnd)) w->needs_paint = false;
      break;
    }
    default:
      break;
  }
  return nullptr;
}
