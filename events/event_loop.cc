// The event loop's start and stop and the event thread, which pumps the
// display driver, runs key repeat and, when it owns them, the timers, once a
// millisecond.
#include <atomic>

#include "events/keyboard.h"
#include "events/mouse.h"
#include "events/queue.h"
#include "platform/kernel/os2kernel.h"
#include "thread/thread.h"
#include "thread/timer.h"
#include "zan/core.h"
#include "zan/mutex.h"
#include "zan/thread.h"
#include "zan/timer.h"

namespace {

constexpr LONG kEventThreadPriorityDelta = 16;

// Written by the thread that starts and stops the loop; read by any thread.
std::atomic<ZAN_Thread*> event_thread{nullptr};
std::atomic<Uint32> event_thread_id{0};
std::atomic<int> event_thread_ready{0};

// `safe` is set while the event thread sits between its pump and its sleep;
// the thread clears it under `thread_lock`, so a holder of the lock that has
// seen it set keeps the thread out of its next pump.
std::atomic<ZAN_mutex*> thread_lock{nullptr};
std::atomic<int> safe{0};

void PumpDriver() {
  const EventDriverHooks* hooks = ZAN_EventDriverHooks();
  if (hooks != nullptr && hooks->pump_events != nullptr) hooks->pump_events();
}

int EventThread(void*) {
  ZAN_MarkLibraryThread(LibraryThread::kEvent);
  ZAN_SetTimerThreadMode(2);
  event_thread_id.store(ZAN_ThreadID());
  event_thread_ready.store(1);
  DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, kEventThreadPriorityDelta, 0);
  ZAN_mutex* lock = thread_lock.load();
  while (ZAN_EventQueueActive()) {
    PumpDriver();
    ZAN_CheckKeyRepeat();
    ZAN_PostPendingQuit();
    safe.store(1);
    // Only while this thread is the one that runs timers: a timer thread
    // started before the loop makes its own passes, and passes must not overlap.
    if (ZAN_TimerThreadMode() == 2 && ZAN_TimersRunning()) ZAN_RunDueTimers();
    ZAN_Delay(1);
    ZAN_mutexP(lock);
    safe.store(0);
    ZAN_mutexV(lock);
  }
  ZAN_SetTimerThreadMode(0);
  event_thread_id.store(0);
  return 0;
}

int StartEventThread(Uint32 flags) {
  event_thread.store(nullptr);
  thread_lock.store(nullptr);
  event_thread_id.store(0);
  if (ZAN_OpenEventQueue() < 0) return -1;
  if (!(flags & ZAN_INIT_EVENTTHREAD)) return 0;

  ZAN_mutex* lock = ZAN_CreateMutex();
  if (lock == nullptr) return -1;
  thread_lock.store(lock);
  safe.store(0);
  event_thread_ready.store(0);
  ZAN_Thread* thread = ZAN_CreateThread_Core(EventThread, nullptr, ZAN_BeginThread, ZAN_EndThread);
  if (thread == nullptr) return -1;
  event_thread.store(thread);
  // Until the thread has claimed the timers, a timer start would give them to
  // a timer thread of its own.
  while (event_thread_ready.load() == 0) ZAN_Delay(1);
  return 0;
}

bool OnOtherThreadThanEventThread() {
  return event_thread.load() != nullptr && ZAN_ThreadID() != event_thread_id.load();
}

}  // namespace

int ZAN_StartEventLoop(Uint32 flags) {
  // A loop that still runs is stopped properly: its thread must not keep
  // running on a queue that is opened again.
  ZAN_StopEventLoop();
  ZAN_ResetEventStates();

  int status = 0;
  status += ZAN_AppActiveInit();
  status += ZAN_KeyboardInit();
  status += ZAN_MouseInit();
  status += ZAN_QuitInit();
  if (status < 0) return -1;

  if (StartEventThread(flags) < 0) {
    ZAN_StopEventLoop();
    return -1;
  }
  return 0;
}

void ZAN_StopEventLoop() {
  ZAN_CloseEventQueue();
  ZAN_Thread* thread = event_thread.exchange(nullptr);
  if (thread != nullptr) ZAN_WaitThread(thread, nullptr);
  ZAN_mutex* lock = thread_lock.exchange(nullptr);
  if (lock != nullptr) ZAN_DestroyMutex(lock);
  ZAN_QuitQuit();
}

bool ZAN_EventThreadRunning() { return event_thread.load() != nullptr; }

void ZAN_LockEventThread() {
  if (!OnOtherThreadThanEventThread()) return;
  ZAN_mutexP(thread_lock.load());
  while (safe.load() == 0) ZAN_Delay(1);
}

void ZAN_UnlockEventThread() {
  if (!OnOtherThreadThanEventThread()) return;
  ZAN_mutexV(thread_lock.load());
}
