// Mutexes, semaphores and condition variables. The mutex is a kernel
// mutex semaphore; the semaphore is a count guarded by one; the condition
// variable is a guard mutex and two semaphores with a signal/acknowledge
// protocol.
#include "thread/mutex.h"

#include <new>

#include "core/error.h"
#include "platform/kernel/os2kernel.h"
#include "zan/timer.h"

namespace {

// Between two attempts of a semaphore wait. The wait never sleeps, but giving
// up the processor keeps a spinning waiter from starving the thread that is
// about to post, of the processor or of the kernel mutex, when there are fewer
// cores than busy threads.
void BetweenAttempts() { DosSleep(0); }

// Called with the semaphore's kernel mutex held.
bool TakeOne(ZAN_sem* sem) {
  const Uint32 value = sem->value.load(std::memory_order_relaxed);
  if (value == 0) return false;
  sem->value.store(value - 1, std::memory_order_relaxed);
  return true;
}

// Takes one unit if the value is above 0, without waiting for a post. Unlike a
// wait with time-out 0 it cannot fail because another thread holds the lock
// for a moment: it waits for the lock, then looks.
bool TakeIfPosted(ZAN_sem* sem) {
  if (DosRequestMutexSem(sem->kernel_mutex, SEM_INDEFINITE_WAIT) != NO_ERROR) return false;
  const bool taken = TakeOne(sem);
  DosReleaseMutexSem(sem->kernel_mutex);
  return taken;
}

// Closing is not checked: a record being destroyed has no one to tell.
void CloseKernelMutex(Uint32& handle) {
  if (handle == 0) return;
  DosCloseMutexSem(handle);
  handle = 0;
}

Uint32 CallerTid() {
  TIB* tib = nullptr;
  DosGetInfoBlocks(&tib, nullptr);
  return tib->tib_ptib2->tib2_ultid;
}

bool HeldByCaller(const ZAN_mutex* mutex) {
  TID owner = 0;
  return DosQueryMutexSem(mutex->kernel_mutex, nullptr, &owner, nullptr) == NO_ERROR && owner != 0 &&
         owner == CallerTid();
}

// A kill ends a thread at its next kernel call, and the guard's and the
// semaphores' calls are such calls. A thread ended while it holds the guard,
// or between taking a wake-up and acknowledging it, would leave every later
// signal waiting for ever; so the steps that change the counts run with kills
// held off (a kill that came meanwhile takes effect at the end of the section,
// when the counts are whole again). Plain calls rather than a scoped object:
// the end of the section is where a kill unwinds from, which no destructor
// may do.
void HoldOffKills() {
  ULONG nesting = 0;
  DosEnterMustComplete(&nesting);
}

void AllowKills() {
  ULONG nesting = 0;
  DosExitMustComplete(&nesting);
}

// Under the guard: acknowledges a wake-up this waiter took.
void Acknowledge(ZAN_cond* cond) {
  ZAN_SemPost(cond->ack_sem);
  --cond->pending_signals;
}

// A waiter's place in the counts, given back if the waiter is killed while it
// waits. A killed waiter took no wake-up, and it leaves any posted one to the
// waiters still counted, unless there are more wake-ups in flight than they
// can take; then it takes and acknowledges one, or its signaller would wait
// for an acknowledgement that never comes.
class CountedWaiter {
 public:
  explicit CountedWaiter(ZAN_cond* cond) : cond_(cond) {}
  ~CountedWaiter() {
    if (cond_ == nullptr) return;
    HoldOffKills();
    ZAN_mutexP(cond_->guard);
    --cond_->waiters;
    if (cond_->pending_signals > cond_->waiters && TakeIfPosted(cond_->wake_sem)) Acknowledge(cond_);
    ZAN_mutexV(cond_->guard);
    AllowKills();
  }
  CountedWaiter(const CountedWaiter&) = delete;
  CountedWaiter& operator=(const CountedWaiter&) = delete;

  // The wait ended by itself: the waiter settles its own counts.
  void Dismiss() { cond_ = nullptr; }

 private:
  ZAN_cond* cond_;
};

}  // namespace

ZAN_mutex* ZAN_CreateMutex(void) {
  auto* mutex = new (std::nothrow) ZAN_mutex{0};
  if (mutex == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  if (DosCreateMutexSem(nullptr, &mutex->kernel_mutex, 0, 0) != NO_ERROR) {
    ZAN_SetError("Couldn't create mutex");
    delete mutex;
    return nullptr;
  }
  return mutex;
}

void ZAN_DestroyMutex(ZAN_mutex* mutex) {
  if (mutex == nullptr) return;
  CloseKernelMutex(mutex->kernel_mutex);
  delete mutex;
}

int ZAN_mutexP(ZAN_mutex* mutex) {
  if (mutex == nullptr) {
    ZAN_SetError("Passed a NULL mutex");
    return -1;
  }
  if (DosRequestMutexSem(mutex->kernel_mutex, SEM_INDEFINITE_WAIT) != NO_ERROR) {
    ZAN_SetError("Couldn't wait on mutex");
    return -1;
  }
  return 0;
}

int ZAN_mutexV(ZAN_mutex* mutex) {
  if (mutex == nullptr) {
    ZAN_SetError("Passed a NULL mutex");
    return -1;
  }
  if (DosReleaseMutexSem(mutex->kernel_mutex) != NO_ERROR) {
    ZAN_SetError("Couldn't release mutex");
    return -1;
  }
  return 0;
}

ZAN_sem* ZAN_CreateSemaphore(Uint32 initial_value) {
  auto* sem = new (std::nothrow) ZAN_sem{0, 0};
  if (sem == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  // Created owned, so that the first value is set under the lock like every
  // later change.
  if (DosCreateMutexSem(nullptr, &sem->kernel_mutex, 0, 1) != NO_ERROR) {
    ZAN_SetError("Couldn't create semaphore");
    delete sem;
    return nullptr;
  }
  sem->value.store(initial_value, std::memory_order_relaxed);
  DosReleaseMutexSem(sem->kernel_mutex);
  return sem;
}

void ZAN_DestroySemaphore(ZAN_sem* sem) {
  if (sem == nullptr) return;
  CloseKernelMutex(sem->kernel_mutex);
  delete sem;
}

int ZAN_SemWaitTimeout(ZAN_sem* sem, Uint32 timeout) {
  if (sem == nullptr) {
    ZAN_SetError("Passed a NULL sem");
    return -1;
  }

  if (timeout == ZAN_WAIT_FOREVER) {
    for (;;) {
      if (DosRequestMutexSem(sem->kernel_mutex, SEM_INDEFINITE_WAIT) != NO_ERROR) {
        ZAN_SetError("DosRequestMutexSem() failed");
        return -1;
      }
      const bool taken = TakeOne(sem);
      DosReleaseMutexSem(sem->kernel_mutex);
      if (taken) return 0;
      BetweenAttempts();
    }
  }

  // Each request gets the whole time-out as its limit, not the time left, so
  // a wait can outlast its time-out while another thread holds the lock.
  const Uint32 start = ZAN_GetTicks();
  for (;;) {
    const APIRET rc = DosRequestMutexSem(sem->kernel_mutex, timeout);
    if (rc == ERROR_TIMEOUT) return ZAN_WAIT_TIMEDOUT;
    if (rc != NO_ERROR) {
      ZAN_SetError("DosRequestMutexSem() failed");
      return -1;
    }
    const bool taken = TakeOne(sem);
    DosReleaseMutexSem(sem->kernel_mutex);
    if (taken) return 0;
    if (static_cast<Uint32>(ZAN_GetTicks() - start) >= timeout) return ZAN_WAIT_TIMEDOUT;
    BetweenAttempts();
  }
}

int ZAN_SemTryWait(ZAN_sem* sem) { return ZAN_SemWaitTimeout(sem, 0); }

int ZAN_SemWait(ZAN_sem* sem) { return ZAN_SemWaitTimeout(sem, ZAN_WAIT_FOREVER); }

Uint32 ZAN_SemValue(ZAN_sem* sem) {
  if (sem == nullptr) {
    ZAN_SetError("Passed a NULL sem");
    return 0;
  }
  return sem->value.load(std::memory_order_relaxed);
}

int ZAN_SemPost(ZAN_sem* sem) {
  if (sem == nullptr) {
    ZAN_SetError("Passed a NULL sem");
    return -1;
  }
  if (DosRequestMutexSem(sem->kernel_mutex, SEM_INDEFINITE_WAIT) != NO_ERROR) {
    ZAN_SetError("DosRequestMutexSem() failed");
    return -1;
  }
  const Uint32 value = sem->value.load(std::memory_order_relaxed);
  if (value == 0xFFFFFFFFu) {
    DosReleaseMutexSem(sem->kernel_mutex);
    ZAN_SetError("Semaphore value at its maximum (4294967295)");
    return -1;
  }
  sem->value.store(value + 1, std::memory_order_relaxed);
  DosReleaseMutexSem(sem->kernel_mutex);
  return 0;
}

ZAN_cond* ZAN_CreateCond(void) {
  auto* cond = new (std::nothrow) ZAN_cond{};
  if (cond == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  cond->guard = ZAN_CreateMutex();
  cond->wake_sem = ZAN_CreateSemaphore(0);
  cond->ack_sem = ZAN_CreateSemaphore(0);
  cond->pending_signals = 0;
  cond->waiters = 0;
  if (cond->guard == nullptr || cond->wake_sem == nullptr || cond->ack_sem == nullptr) {
    ZAN_DestroyCond(cond);
    return nullptr;
  }
  return cond;
}

void ZAN_DestroyCond(ZAN_cond* cond) {
  if (cond == nullptr) return;
  if (cond->wake_sem != nullptr) ZAN_DestroySemaphore(cond->wake_sem);
  if (cond->ack_sem != nullptr) ZAN_DestroySemaphore(cond->ack_sem);
  if (cond->guard != nullptr) ZAN_DestroyMutex(cond->guard);
  delete cond;
}

int ZAN_CondSignal(ZAN_cond* cond) {
  if (cond == nullptr) {
    ZAN_SetError("Passed a NULL condition variable");
    return -1;
  }
  // The wait for the acknowledgement is held off from kills too: the woken
  // waiter acknowledges at once (even when it is killed), and a signaller
  // ended before it has counted it would leave the acknowledgement to a later
  // signal, which would then return before its own waiter woke.
  HoldOffKills();
  ZAN_mutexP(cond->guard);
  if (cond->waiters > cond->pending_signals) {
    ++cond->pending_signals;
    ZAN_SemPost(cond->wake_sem);
    ZAN_mutexV(cond->guard);
    ZAN_SemWait(cond->ack_sem);
  } else {
    ZAN_mutexV(cond->guard);
  }
  AllowKills();
  return 0;
}

int ZAN_CondBroadcast(ZAN_cond* cond) {
  if (cond == nullptr) {
    ZAN_SetError("Passed a NULL condition variable");
    return -1;
  }
  HoldOffKills();
  ZAN_mutexP(cond->guard);
  if (cond->waiters > cond->pending_signals) {
    const Sint32 woken = cond->waiters - cond->pending_signals;
    cond->pending_signals = cond->waiters;
    for (Sint32 i = 0; i < woken; ++i) ZAN_SemPost(cond->wake_sem);
    ZAN_mutexV(cond->guard);
    for (Sint32 i = 0; i < woken; ++i) ZAN_SemWait(cond->ack_sem);
  } else {
    ZAN_mutexV(cond->guard);
  }
  AllowKills();
  return 0;
}

int ZAN_CondWaitTimeout(ZAN_cond* cond, ZAN_mutex* mutex, Uint32 timeout) {
  if (cond == nullptr) {
    ZAN_SetError("Passed a NULL condition variable");
    return -1;
  }
  if (mutex == nullptr) {
    ZAN_SetError("Passed a NULL mutex");
    return -1;
  }
  // Waiting on a mutex held by another thread (or by nobody) would release
  // nothing and then take the mutex from its rightful owner on the way out.
  if (!HeldByCaller(mutex)) {
    ZAN_SetError("Condition wait without holding the mutex");
    return -1;
  }

  // Counted and no longer holding the mutex, or neither: a kill cannot come
  // in between.
  HoldOffKills();
  ZAN_mutexP(cond->guard);
  ++cond->waiters;
  ZAN_mutexV(cond->guard);
  ZAN_mutexV(mutex);
  int result;
  {
    CountedWaiter place(cond);
    AllowKills();

    result = timeout == ZAN_WAIT_FOREVER ? ZAN_SemWait(cond->wake_sem)
                                         : ZAN_SemWaitTimeout(cond->wake_sem, timeout);

    // Nothing between the wait's return and here ends the thread, so a
    // wake-up taken is always acknowledged.
    HoldOffKills();
    place.Dismiss();
  }
  ZAN_mutexP(cond->guard);
  if (cond->pending_signals > 0) {
    // Whoever takes a wake-up acknowledges it, exactly once. A wait that ran
    // out while a wake-up was posted takes it here, or a later waiter would
    // find it left over; but another waiter may have taken it already and be
    // on its way to acknowledge it, so this one must not wait for a wake-up
    // that will never come while it holds the guard.
    const bool took_one = result == 0 || (result > 0 && TakeIfPosted(cond->wake_sem));
    if (took_one) Acknowledge(cond);
  }
  --cond->waiters;
  ZAN_mutexV(cond->guard);
  AllowKills();

  ZAN_mutexP(mutex);
  return result;
}

int ZAN_CondWait(ZAN_cond* cond, ZAN_mutex* mutex) {
  return ZAN_CondWaitTimeout(cond, mutex, ZAN_WAIT_FOREVER);
}
