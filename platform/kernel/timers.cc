// The high-resolution timer and one-shot asynchronous timers.
//
// One service thread, started on the first DosAsyncTimer, keeps the armed
// timers in a deadline queue and posts each timer's event semaphore when it is
// due. It posts through the semaphore's handle, so a semaphore closed in the
// meantime (or its slot reused) is simply not posted.
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <queue>
#include <vector>

#include "platform/kernel/handles.h"
#include "platform/kernel/os2kernel.h"

namespace {

struct Armed {
  std::int64_t due_ns;
  std::uint64_t sequence;  // keeps timers of one deadline in the order they were armed
  HEV hev;
};

struct Later {
  bool operator()(const Armed& a, const Armed& b) const {
    return a.due_ns != b.due_ns ? a.due_ns > b.due_ns : a.sequence > b.sequence;
  }
};

void PrepareFork();
void ParentAfterFork();
void ChildAfterFork();

struct TimerService {
  TimerService() {
    pthread_mutex_init(&mutex, nullptr);
    kernel::InitMonotonicCond(&changed);
    pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork);
  }
  pthread_mutex_t mutex;
  pthread_cond_t changed;
  // The fields below are guarded by `mutex`.
  std::priority_queue<Armed, std::vector<Armed>, Later> queue;
  std::uint64_t next_sequence = 0;
  bool running = false;
  std::atomic<HTIMER> next_handle{1};
};

// Leaked on purpose: the service thread waits on its condition variable while
// the process runs its static destructors.
TimerService& Service() {
  static auto& service = *new TimerService;
  return service;
}

void PrepareFork() { pthread_mutex_lock(&Service().mutex); }

void ParentAfterFork() { pthread_mutex_unlock(&Service().mutex); }

// The service thread does not live on in a child: the child starts its own on
// its first timer, and the parent's armed timers are not the child's.
void ChildAfterFork() {
  TimerService& service = Service();
  service.running = false;
  service.queue = {};
  pthread_mutex_unlock(&service.mutex);
}

void* ServiceMain(void*) {
  TimerService& service = Service();
  kernel::PthreadLock lock(&service.mutex);
  for (;;) {
    if (service.queue.empty()) {
      pthread_cond_wait(&service.changed, &service.mutex);
      continue;
    }
    const Armed next = service.queue.top();
    if (kernel::MonotonicNs() < next.due_ns) {
      const timespec due = kernel::ToTimespec(next.due_ns);
      pthread_cond_timedwait(&service.changed, &service.mutex, &due);
      continue;
    }
    service.queue.pop();
    lock.unlock();
    DosPostEventSem(next.hev);
    lock.lock();
  }
  return nullptr;
}

// Started with every signal blocked: the service thread must not be the one
// the process's asynchronous signals are delivered to.
bool StartService() {
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attr, ServiceMain, nullptr) == 0;
  pthread_attr_destroy(&attr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return started;
}

}  // namespace

APIRET DosTmrQueryFreq(ULONG* pulFreq) {
  if (pulFreq == nullptr) return ERROR_INVALID_PARAMETER;
  *pulFreq = kTimerFrequency;
  return NO_ERROR;
}

APIRET DosTmrQueryTime(QWORD* pqwTime) {
  if (pqwTime == nullptr) return ERROR_INVALID_PARAMETER;
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 128 bits: nanoseconds times the frequency overflow 64 bits after ~4.3 hours.
  const unsigned __int128 ns =
      static_cast<unsigned __int128>(ts.tv_sec) * 1'000'000'000u + static_cast<unsigned __int128>(ts.tv_nsec);
  const auto count = static_cast<std::uint64_t>(ns * kTimerFrequency / 1'000'000'000u);
  pqwTime->ulLo = static_cast<ULONG>(count);
  pqwTime->ulHi = static_cast<ULONG>(count >> 32);
  return NO_ERROR;
}

APIRET DosAsyncTimer(ULONG msec, HSEM hsem, HTIMER* phtimer) {
  if (phtimer == nullptr) return ERROR_INVALID_PARAMETER;
  if (!kernel::EventSemIsOpen(hsem)) return ERROR_INVALID_HANDLE;
  const std::int64_t due = kernel::MonotonicNs() + static_cast<std::int64_t>(msec) * 1'000'000;
  TimerService& service = Service();
  {
    kernel::PthreadLock lock(&service.mutex);
    if (!service.running) {
      if (!StartService()) return ERROR_NOT_ENOUGH_MEMORY;
      service.running = true;
    }
    const bool earliest = service.queue.empty() || due < service.queue.top().due_ns;
    service.queue.push(Armed{due, service.next_sequence++, hsem});
    if (earliest) pthread_cond_signal(&service.changed);
  }
  HTIMER handle = service.next_handle.fetch_add(1, std::memory_order_relaxed);
  if (handle == 0) handle = service.next_handle.fetch_add(1, std::memory_order_relaxed);
  *phtimer = handle;
  return NO_ERROR;
}
