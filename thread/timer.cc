// Periodic timers, run by the library's timer thread or by the event thread,
// at a resolution of 10 ms.
#include "thread/timer.h"

#include <atomic>
#include <new>

#include "core/error.h"
#include "platform/kernel/os2kernel.h"
#include "thread/thread.h"
#include "zan/mutex.h"
#include "zan/thread.h"

namespace {

constexpr Uint32 kResolution = 10;

// The list and `calling` are touched only under `timer_mutex`. The flags are
// read by the thread that runs the timers without the lock.
ZAN_TimerRecord* timers = nullptr;
std::atomic<ZAN_mutex*> timer_mutex{nullptr};
std::atomic<int> running{0};
std::atomic<int> list_changed{0};
std::atomic<int> started{0};
std::atomic<int> thread_mode{0};
std::atomic<int> thread_alive{0};
ZAN_Thread* timer_thread = nullptr;

// The timer whose callback runs right now, or null once something freed it: a
// pass that gets the lock back after a callback applies the answer only to a
// record that still exists. Passes never overlap: only the one thread that
// runs timers makes them.
ZAN_TimerRecord* calling = nullptr;

// Passes that may be using the timer mutex: each counts itself in before it
// reads the mutex and out after its last release, and the stop destroys the
// mutex only once none is left. In mode 2 the event thread makes passes
// whenever it likes, also while the client's thread stops the timers.
std::atomic<int> passes{0};
// A stop made by a callback, on the thread of the pass: that pass destroys the
// mutex when it ends, since the stop cannot wait for it.
thread_local bool in_pass = false;
ZAN_mutex* retired_by_callback = nullptr;

// Kept when no thread runs timers; nothing calls it. Any thread may set it.
std::atomic<Uint32> alarm_interval{0};
std::atomic<ZAN_TimerCallback> alarm_callback{nullptr};

Uint32 Round(Uint32 interval) { return (interval + kResolution - 1) / kResolution * kResolution; }

void Relaxed(std::atomic<int>& flag, int value) { flag.store(value, std::memory_order_relaxed); }
int Relaxed(const std::atomic<int>& flag) { return flag.load(std::memory_order_relaxed); }

// Every path that frees records goes through here, under the lock. Setting
// the list-changed flag makes a pass waiting for a callback stop before it
// walks on into memory that is gone.
void FreeTimer(ZAN_TimerRecord* t) {
  if (calling == t) calling = nullptr;
  Relaxed(list_changed, 1);
  delete t;
}

// Unlinks t, found after prev (null: t is the head), and frees it.
void UnlinkTimer(ZAN_TimerRecord* prev, ZAN_TimerRecord* t) {
  if (prev == nullptr) {
    timers = t->next;
  } else {
    prev->next = t->next;
  }
  FreeTimer(t);
}

// The record before t, or null for the head; *found tells whether t is there.
ZAN_TimerRecord* FindTimer(const ZAN_TimerRecord* t, bool* found) {
  ZAN_TimerRecord* prev = nullptr;
  for (ZAN_TimerRecord* p = timers; p != nullptr; prev = p, p = p->next) {
    if (p == t) {
      *found = true;
      return prev;
    }
  }
  *found = false;
  return nullptr;
}

// Applies a callback's answer to t (under the lock): 0 ends the timer, anything
// else is its next interval.
void ApplyAnswer(ZAN_TimerRecord* prev, ZAN_TimerRecord* t, Uint32 answer) {
  if (answer == t->interval) return;
  if (answer != 0) {
    t->interval = Round(answer);
  } else {
    UnlinkTimer(prev, t);
  }
}

// The timer behind ZAN_SetTimer: its client value is the client's callback.
Uint32 SingleTimerTrampoline(Uint32 interval, void* param) {
  return reinterpret_cast<ZAN_TimerCallback>(param)(interval);
}

int TimerThread(void*) {
  ZAN_MarkLibraryThread(LibraryThread::kTimer);
  DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, 0);
  while (Relaxed(thread_alive)) {
    if (Relaxed(running)) ZAN_RunDueTimers();
    ZAN_Delay(kResolution);
  }
  return 0;
}

}  // namespace

ZAN_TimerID ZAN_AddTimer(Uint32 interval, ZAN_NewTimerCallback callback, void* param) {
  // The thread that runs timers would call it when it comes due.
  if (callback == nullptr) {
    ZAN_SetError("Timer callback is NULL");
    return nullptr;
  }
  ZAN_mutex* mutex = timer_mutex.load(std::memory_order_acquire);
  if (mutex == nullptr) {
    if (Relaxed(started)) {
      ZAN_SetError("This platform doesn't support multiple timers");
    } else {
      ZAN_SetError("You must call ZAN_Init(ZAN_INIT_TIMER) first");
    }
    return nullptr;
  }
  if (Relaxed(thread_mode) == 0) {
    ZAN_SetError("Multiple timers require threaded events!");
    return nullptr;
  }
  ZAN_mutexP(mutex);
  auto* t = new (std::nothrow) ZAN_TimerRecord;
  if (t == nullptr) {
    ZAN_mutexV(mutex);
    return nullptr;
  }
  t->interval = Round(interval);
  t->callback = callback;
  t->param = param;
  t->last_fired = ZAN_GetTicks();
  Relaxed(list_changed, 1);
  Relaxed(running, 1);
  t->next = timers;
  timers = t;
  ZAN_mutexV(mutex);
  return t;
}

// Compares addresses only: an identifier that is not in the list, or null, is
// never dereferenced.
int ZAN_RemoveTimer(ZAN_TimerID id) {
  ZAN_mutex* mutex = timer_mutex.load(std::memory_order_acquire);
  if (id == nullptr || mutex == nullptr) return 0;
  ZAN_mutexP(mutex);
  bool found = false;
  ZAN_TimerRecord* prev = FindTimer(id, &found);
  if (found) UnlinkTimer(prev, id);
  ZAN_mutexV(mutex);
  return found ? 1 : 0;
}

int ZAN_SetTimer(Uint32 interval, ZAN_TimerCallback callback) {
  if (Relaxed(running)) {
    Relaxed(running, 0);
    ZAN_mutex* mutex = timer_mutex.load(std::memory_order_acquire);
    if (Relaxed(thread_mode) != 0 && mutex != nullptr) {
      ZAN_mutexP(mutex);
      while (timers != nullptr) UnlinkTimer(nullptr, timers);
      ZAN_mutexV(mutex);
    }
  }
  // A null callback clears the timer as an interval of 0 does.
  if (interval == 0 || callback == nullptr) return 0;

  if (Relaxed(thread_mode) != 0) {
    return ZAN_AddTimer(interval, SingleTimerTrampoline, reinterpret_cast<void*>(callback)) != nullptr ? 1
                                                                                                       : 0;
  }
  alarm_interval.store(interval, std::memory_order_relaxed);
  alarm_callback.store(callback, std::memory_order_relaxed);
  Relaxed(running, 1);
  ZAN_SetError("Internal logic error: OS/2 uses threaded timer");
  return -1;
}

namespace {

void RunPass(ZAN_mutex* mutex) {
  const Uint32 now = ZAN_GetTicks();
  ZAN_mutexP(mutex);
  ZAN_TimerRecord* prev = nullptr;
  ZAN_TimerRecord* t = timers;
  while (t != nullptr) {
    ZAN_TimerRecord* const next = t->next;
    const Uint32 since = now - t->last_fired;
    if (t->last_fired < now && since > t->interval - kResolution) {
      // From the time it was due rather than from now, so that a timer that is
      // a little late does not drift.
      t->last_fired = since < t->interval ? t->last_fired + t->interval : now;
      const ZAN_NewTimerCallback callback = t->callback;
      const Uint32 interval = t->interval;
      void* const param = t->param;
      calling = t;
      Relaxed(list_changed, 0);
      ZAN_mutexV(mutex);
      const Uint32 answer = callback(interval, param);
      ZAN_mutexP(mutex);
      if (Relaxed(list_changed)) {
        // The callback added or removed timers, so `prev` and `next` may be
        // stale or gone. Its own answer still counts if its timer survived.
        if (calling == t) {
          bool found = false;
          ZAN_TimerRecord* before = FindTimer(t, &found);
          if (found) ApplyAnswer(before, t, answer);
        }
        calling = nullptr;
        break;
      }
      calling = nullptr;
      if (answer == 0) {
        UnlinkTimer(prev, t);
        t = next;
        continue;
      }
      ApplyAnswer(prev, t, answer);
    }
    prev = t;
    t = next;
  }
  ZAN_mutexV(mutex);
}

}  // namespace

void ZAN_RunDueTimers() {
  passes.fetch_add(1);
  ZAN_mutex* mutex = timer_mutex.load();
  if (mutex != nullptr) {
    in_pass = true;
    RunPass(mutex);
    in_pass = false;
    if (retired_by_callback == mutex) {
      retired_by_callback = nullptr;
      ZAN_DestroyMutex(mutex);
    }
  }
  passes.fetch_sub(1);
}

int ZAN_TimerThreadMode() { return Relaxed(thread_mode); }

bool ZAN_TimersRunning() { return Relaxed(running) != 0; }

int ZAN_SetTimerThreadMode(int mode) {
  if (Relaxed(started)) {
    ZAN_SetError("Timer already initialized");
    return -1;
  }
  Relaxed(thread_mode, mode);
  return 0;
}

int ZAN_TimerStart() {
  Relaxed(running, 0);
  ZAN_SetTimer(0, nullptr);

  int result = 0;
  if (Relaxed(thread_mode) == 0) {
    Relaxed(thread_alive, 1);
    timer_thread = ZAN_CreateThread_Core(TimerThread, nullptr, ZAN_BeginThread, ZAN_EndThread);
    result = timer_thread != nullptr ? ZAN_SetTimerThreadMode(1) : -1;
  }
  if (Relaxed(thread_mode) != 0) timer_mutex.store(ZAN_CreateMutex(), std::memory_order_release);
  Relaxed(started, 1);
  return result;
}

void ZAN_TimerStop() {
  ZAN_SetTimer(0, nullptr);
  if (Relaxed(thread_mode) < 2) {
    Relaxed(thread_alive, 0);
    if (timer_thread != nullptr) {
      ZAN_WaitThread(timer_thread, nullptr);
      timer_thread = nullptr;
    }
  }
  if (Relaxed(thread_mode) != 0) {
    ZAN_mutex* mutex = timer_mutex.exchange(nullptr);
    if (in_pass) {
      retired_by_callback = mutex;
    } else {
      while (passes.load() != 0) ZAN_Delay(1);
      ZAN_DestroyMutex(mutex);
    }
  }
  Relaxed(started, 0);
  Relaxed(thread_mode, 0);
}
