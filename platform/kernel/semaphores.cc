// Mutex and event semaphores over pthread mutexes, condition variables and
// eventfds, named by handles from the kernel's handle table.
#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/kernel/handles.h"
#include "platform/kernel/os2kernel.h"

namespace {

constexpr ULONG kMaxMutexRequests = 65535;

enum class Kind { kMutex, kEvent };

// One slot serves either kind, so mutex and event handles come from one space
// and a handle of the other kind is refused, as on OS/2.
//
// An event semaphore waits on an eventfd, kept open for the life of the slot:
// waits poll it, so a signal handler that runs on a waiting thread ends the wait
// (poll is never restarted after a handler), which a condition variable cannot
// give. The eventfd is readable from a post until the semaphore is reset and
// every waiter released by the post has seen it: a waiter woken by the post
// re-reads the eventfd before it returns from poll, and a drain in between
// would put it back to sleep.
struct Semaphore {
  Semaphore() {
    pthread_mutex_init(&mutex, nullptr);
    kernel::InitMonotonicCond(&released);
  }
  pthread_mutex_t mutex;
  pthread_cond_t released;  // a mutex semaphore became free
  // The fields below are guarded by `mutex`.
  Kind kind = Kind::kMutex;
  // Mutex semaphores.
  TID owner = 0;
  ULONG requests = 0;
  ULONG waiters = 0;
  // Event semaphores.
  int fd = -1;
  bool posted = false;
  bool fd_readable = false;
  ULONG post_count = 0;
  std::uint64_t epoch = 0;     // advances on every post that finds the semaphore reset
  ULONG waiting = 0;           // waiters that joined since the last such post
  ULONG released_waiters = 0;  // waiters released by a post that have not left yet
};

using SemTable = kernel::HandleTable<Semaphore>;
using Slot = SemTable::Slot;

SemTable& Semaphores() {
  static auto& table = *new SemTable;
  return table;
}

// The slot a handle of the given kind names, locked; null (and `lock` not
// taken) when it names none.
Slot* Open(ULONG h, Kind kind, std::optional<kernel::PthreadLock>& lock) {
  Slot* slot = Semaphores().Find(h);
  if (slot == nullptr) return nullptr;
  lock.emplace(&slot->object.mutex);
  if (slot->handle.load(std::memory_order_relaxed) != h || slot->object.kind != kind) {
    lock.reset();
    return nullptr;
  }
  return slot;
}

#if defined(__SANITIZE_THREAD__)
#define ZAN_KERNEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZAN_KERNEL_TSAN 1
#endif
#endif

// Waits until pfd's descriptor is readable or `limit` (null: none) has passed;
// answers whether a signal handler ended the wait. A cancellation point.
bool PollInterrupted(pollfd* pfd, const timespec* limit) {
  kernel::CancellationPad pad;
#ifndef ZAN_KERNEL_TSAN
  return ppoll(pfd, 1, limit, nullptr) < 0 && errno == EINTR;
#else
  // ThreadSanitizer's ppoll interceptor is left in a broken state when a
  // cancellation unwinds through it. Under it, poll with the bare system call
  // (which it does not see) in short slices, and look for a kill in between;
  // the caller's loop takes a slice's end for a spurious wake-up.
  constexpr std::int64_t kSliceNs = 50'000'000;
  timespec slice = kernel::ToTimespec(kSliceNs);
  if (limit != nullptr &&
      static_cast<std::int64_t>(limit->tv_sec) * 1'000'000'000 + limit->tv_nsec < kSliceNs) {
    slice = *limit;
  }
  pthread_testcancel();
  const long rc = syscall(SYS_ppoll, pfd, 1, &slice, nullptr, 0);
  const bool interrupted = rc < 0 && errno == EINTR;
  // A kill interrupts the system call too: it goes before the signal.
  pthread_testcancel();
  return interrupted;
#endif
}

// Deadline of a wait of `ms` milliseconds from now on the monotonic clock.
std::int64_t DeadlineNs(ULONG ms) {
  return kernel::MonotonicNs() + static_cast<std::int64_t>(ms) * 1'000'000;
}

void SignalFd(Semaphore& e) {
  if (e.fd_readable) return;
  kernel::NoCancel no_cancel;
  const std::uint64_t one = 1;
  if (write(e.fd, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) e.fd_readable = true;
}

void DrainFd(Semaphore& e) {
  if (!e.fd_readable) return;
  kernel::NoCancel no_cancel;
  std::uint64_t value;
  while (read(e.fd, &value, sizeof value) > 0) {
  }
  e.fd_readable = false;
}

// A waiter's place in an event semaphore's counts, given up on every way out
// of the wait, a cancellation included (the lock is taken again if need be).
class EventWaiter {
 public:
  EventWaiter(Semaphore& e, kernel::PthreadLock& lock) : e_(e), lock_(lock), epoch_(e.epoch) { ++e_.waiting; }
  ~EventWaiter() {
    if (!lock_.held()) lock_.lock();
    if (Released()) {
      --e_.released_waiters;
      if (e_.released_waiters == 0 && !e_.posted) DrainFd(e_);
    } else {
      --e_.waiting;
    }
  }
  EventWaiter(const EventWaiter&) = delete;
  EventWaiter& operator=(const EventWaiter&) = delete;

  bool Released() const { return e_.epoch != epoch_; }

 private:
  Semaphore& e_;
  kernel::PthreadLock& lock_;
  const std::uint64_t epoch_;
};

// A waiter on a mutex semaphore, counted for DosCloseMutexSem's busy test.
class MutexWaiter {
 public:
  explicit MutexWaiter(Semaphore& m) : m_(m) { ++m_.waiters; }
  ~MutexWaiter() {
    --m_.waiters;
    // A waiter that leaves by cancellation may have taken the wake-up meant
    // for the next one.
    if (m_.owner == 0 && m_.waiters > 0) pthread_cond_signal(&m_.released);
  }
  MutexWaiter(const MutexWaiter&) = delete;
  MutexWaiter& operator=(const MutexWaiter&) = delete;

 private:
  Semaphore& m_;
};

// Takes a slot for a new semaphore; `setup` readies the object under its lock
// (answering NO_ERROR or the failure) before the handle is published.
template <typename Setup>
APIRET Create(ULONG* out, Kind kind, Setup setup) {
  ULONG handle = 0;
  Slot* slot = Semaphores().Reserve(&handle);
  if (slot == nullptr) return ERROR_TOO_MANY_SEMAPHORES;
  APIRET rc;
  {
    kernel::PthreadLock lock(&slot->object.mutex);
    slot->object.kind = kind;
    rc = setup(slot->object);
    if (rc == NO_ERROR) slot->handle.store(handle, std::memory_order_release);
  }
  if (rc != NO_ERROR) {
    Semaphores().Free(slot);
    return rc;
  }
  *out = handle;
  return NO_ERROR;
}

// Withdraws a handle whose slot `lock` holds, then gives the slot back.
void Close(Slot* slot, std::optional<kernel::PthreadLock>& lock) {
  slot->handle.store(0, std::memory_order_release);
  lock.reset();
  Semaphores().Free(slot);
}

}  // namespace

namespace kernel {

bool EventSemIsOpen(HEV hev) {
  std::optional<PthreadLock> lock;
  return Open(hev, Kind::kEvent, lock) != nullptr;
}

}  // namespace kernel

APIRET DosCreateMutexSem(PCSZ pszName, HMTX* phmtx, ULONG flAttr, BOOL32 fState) {
  if (pszName != nullptr) return ERROR_INVALID_NAME;
  if (phmtx == nullptr || (flAttr & ~DC_SEM_SHARED) != 0) return ERROR_INVALID_PARAMETER;
  const TID owner = fState ? kernel::CurrentTid() : 0;
  return Create(phmtx, Kind::kMutex, [owner](Semaphore& m) {
    m.owner = owner;
    m.requests = owner != 0 ? 1 : 0;
    m.waiters = 0;
    return NO_ERROR;
  });
}

APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout) {
  kernel::CancellationPad pad;
  pthread_testcancel();
  const TID self = kernel::CurrentTid();
  std::optional<kernel::PthreadLock> lock;
  Slot* slot = Open(hmtx, Kind::kMutex, lock);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  Semaphore& m = slot->object;
  if (m.owner == self) {
    if (m.requests >= kMaxMutexRequests) return ERROR_TOO_MANY_SEM_REQUESTS;
    ++m.requests;
    return NO_ERROR;
  }
  if (m.owner != 0) {
    if (ulTimeout == SEM_IMMEDIATE_RETURN) return ERROR_TIMEOUT;
    const timespec deadline = kernel::ToTimespec(DeadlineNs(ulTimeout));
    MutexWaiter waiter(m);
    while (m.owner != 0) {
      const int rc = ulTimeout == SEM_INDEFINITE_WAIT
                         ? pthread_cond_wait(&m.released, &m.mutex)
                         : pthread_cond_timedwait(&m.released, &m.mutex, &deadline);
      if (rc == ETIMEDOUT && m.owner != 0) return ERROR_TIMEOUT;
    }
    // Taken before the waiter leaves, so that it sees no free mutex to pass on.
    m.owner = self;
    m.requests = 1;
    return NO_ERROR;
  }
  m.owner = self;
  m.requests = 1;
  return NO_ERROR;
}

APIRET DosReleaseMutexSem(HMTX hmtx) {
  const TID self = kernel::CurrentTid();
  std::optional<kernel::PthreadLock> lock;
  Slot* slot = Open(hmtx, Kind::kMutex, lock);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  Semaphore& m = slot->object;
  if (m.owner != self) return ERROR_NOT_OWNER;
  if (--m.requests == 0) {
    m.owner = 0;
    if (m.waiters > 0) pthread_cond_signal(&m.released);
  }
  return NO_ERROR;
}

APIRET DosCloseMutexSem(HMTX hmtx) {
  const TID self = kernel::CurrentTid();
  std::optional<kernel::PthreadLock> lock;
  Slot* slot = Open(hmtx, Kind::kMutex, lock);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  Semaphore& m = slot->object;
  if (m.waiters > 0 || (m.owner != 0 && m.owner != self)) return ERROR_SEM_BUSY;
  m.owner = 0;
  m.requests = 0;
  Close(slot, lock);
  return NO_ERROR;
}

APIRET DosQueryMutexSem(HMTX hmtx, PID* ppid, TID* ptid, ULONG* pulCount) {
  std::optional<kernel::PthreadLock> lock;
  Slot* slot = Open(hmtx, Kind::kMutex, lock);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  const Semaphore& m = slot->object;
  if (ppid != nullptr) *ppid = m.owner != 0 ? static_cast<PID>(getpid()) : 0;
  if (ptid != nullptr) *ptid = m.owner;
  if (pulCount != nullptr) *pulCount = m.requests;
  return NO_ERROR;
}

APIRET DosCreateEventSem(PCSZ pszName, HEV* phev, ULONG flAttr, BOOL32 fState) {
  if (pszName != nullptr) return ERROR_INVALID_NAME;
  if (phev == nullptr || (flAttr & ~DC_SEM_SHARED) != 0) return ERROR_INVALID_PARAMETER;
  return Create(phev, Kind::kEvent, [fState](Semaphore& e) {
    if (e.fd < 0) {
      e.fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      e.fd_readable = false;
      if (e.fd < 0) return ERROR_TOO_MANY_SEMAPHORES;
    }
    DrainFd(e);
    e.posted = fState != 0;
    e.post_count = e.posted ? 1 : 0;
    e.waiting = 0;
    e.released_waiters = 0;
    if (e.posted) SignalFd(e);
    return NO_ERROR;
  });
}

APIRET DosResetEventSem(HEV hev, ULONG* pulPostCt) {
  if (pulPostCt == nullptr) return ERROR_INVALID_PARAMETER;
  std::optional<kernel::PthreadLock> lock;
  Slot* slot = Open(hev, Kind::kEvent, lock);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  Semaphore& e = slot->object;
  if (!e.posted) {
    *pulPostCt = 0;
    return ERROR_ALREADY_RESET;
  }
  *pulPostCt = e.post_count;
  e.post_count = 0;
  e.posted = false;
  if (e.released_waiters == 0) DrainFd(e);
  return NO_ERROR;
}

APIRET DosPostEventSem(HEV hev) {
  std::optional<kernel::PthreadLock> lock;
  Slot* slot = Open(hev, Kind::kEvent, lock);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  Semaphore& e = slot->object;
  if (e.post_count < std::numeric_limits<ULONG>::max()) ++e.post_count;
  if (e.posted) return ERROR_ALREADY_POSTED;
  e.posted = true;
  ++e.epoch;
  e.released_waiters += e.waiting;
  e.waiting = 0;
  SignalFd(e);
  return NO_ERROR;
}

APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout) {
  kernel::CancellationPad pad;
  pthread_testcancel();
  std::optional<kernel::PthreadLock> lock;
  Slot* slot = Open(hev, Kind::kEvent, lock);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  Semaphore& e = slot->object;
  if (e.posted) return NO_ERROR;
  if (ulTimeout == SEM_IMMEDIATE_RETURN) return ERROR_TIMEOUT;
  const bool forever = ulTimeout == SEM_INDEFINITE_WAIT;
  const std::int64_t deadline = DeadlineNs(ulTimeout);
  EventWaiter waiter(e, *lock);
  for (;;) {
    // Readable without a post of ours: earlier waiters have yet to see a post
    // that a reset has since withdrawn. Polling would return at once, so nap
    // until they have left and the eventfd is drained.
    const bool stale = e.fd_readable;
    std::int64_t wait_ns =
        forever ? std::numeric_limits<std::int64_t>::max() : deadline - kernel::MonotonicNs();
    if (wait_ns <= 0) return ERROR_TIMEOUT;
    if (stale && wait_ns > 1'000'000) wait_ns = 1'000'000;
    pollfd pfd{e.fd, POLLIN, 0};
    lock->unlock();
    bool interrupted = false;
    if (stale) {
      const timespec nap = kernel::ToTimespec(wait_ns);
      interrupted = clock_nanosleep(CLOCK_MONOTONIC, 0, &nap, nullptr) == EINTR;
    } else {
      const timespec limit = kernel::ToTimespec(forever ? 0 : wait_ns);
      interrupted = PollInterrupted(&pfd, forever ? nullptr : &limit);
    }
    lock->lock();
    if (waiter.Released()) return NO_ERROR;
    if (interrupted) return ERROR_INTERRUPT;
  }
}

APIRET DosCloseEventSem(HEV hev) {
  std::optional<kernel::PthreadLock> lock;
  Slot* slot = Open(hev, Kind::kEvent, lock);
  if (slot == nullptr) return ERROR_INVALID_HANDLE;
  Semaphore& e = slot->object;
  if (e.waiting > 0 || e.released_waiters > 0) return ERROR_SEM_BUSY;
  e.posted = false;
  e.post_count = 0;
  DrainFd(e);
  Close(slot, lock);
  return NO_ERROR;
}
