// Threads of the kernel stand-in: information blocks, identifiers, the
// begin-thread/end-thread pair, waiting, killing, priorities, must-complete
// sections, sleeping and ending.
//
// Every thread the stand-in knows has a record in one registry, keyed by its
// identifier. Threads started by crt::beginthread get their record from the
// creator and keep it until DosWaitThread has joined them; any other thread
// (the first thread, a client's pthread) gets one on its first kernel call and
// loses it when it ends.
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <unordered_map>

#include "platform/kernel/handles.h"
#include "platform/kernel/os2kernel.h"
#include "platform/kernel/tib.h"

extern char** environ;

namespace {

constexpr ULONG kDefaultPriority = PRTYC_REGULAR << 8;
constexpr ULONG kMaxLevel = 31;
constexpr ULONG kInfoVersion = 20;
constexpr std::size_t kStackFloor = std::size_t{1} << 20;
constexpr USHORT kMaxMustCompleteNesting = 0xFFFF;

struct ThreadRecord {
  TID tid = 0;
  pthread_t thread{};
  // The Linux thread id, 0 until a thread started here has begun to run.
  std::atomic<pid_t> ktid{0};
  std::atomic<ULONG> priority{kDefaultPriority};
  bool started_here = false;
  // Guarded by the registry's mutex.
  bool ended = false;
  bool wait_claimed = false;
};

void ForgetThread(void* record);
void PrepareFork();
void ParentAfterFork();
void ChildAfterFork();

struct Registry {
  Registry() {
    pthread_key_create(&exit_key, ForgetThread);
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    if (errno == 0) base_nice = nice;
    pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork);
  }
  // A pthread mutex and condition variable rather than std ones: a waiter in
  // DosWaitThread is cancellable, and libstdc++'s waits are not made for that.
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t thread_ended = PTHREAD_COND_INITIALIZER;
  // The fields below are guarded by `mutex`.
  std::unordered_map<TID, ThreadRecord*> threads;
  TID next_tid = 2;
  // Set once: the first thread's nice value, which the regular class, level 0
  // stands for, so that a program started under nice(1) keeps its standing.
  int base_nice = 0;
  pthread_key_t exit_key;
};

// Leaked on purpose: threads may still end (and look themselves up) while the
// process runs its static destructors.
Registry& Reg() {
  static auto& registry = *new Registry;
  return registry;
}

// The information blocks live in initial-exec TLS so that a signal handler can
// reach them without allocating: the exception dispatcher reads the chain head
// from a fault handler.
struct ThreadBlock {
  TIB tib;
  TIB2 tib2;
};
__thread ThreadBlock t_block __attribute__((tls_model("initial-exec")));
__thread ThreadRecord* t_record __attribute__((tls_model("initial-exec")));

// What the outermost DosEnterMustComplete replaced.
struct MustCompleteSaved {
  int cancel_state;
  sigset_t signal_mask;
};
__thread MustCompleteSaved t_must_complete;
__thread PIB t_pib;

void StackBounds(PVOID* base, PVOID* limit) {
  *base = nullptr;
  *limit = nullptr;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* address = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &address, &size) == 0) {
    *base = address;
    *limit = static_cast<char*>(address) + size;
  }
  pthread_attr_destroy(&attr);
}

void SetUpBlock(ThreadRecord* record) {
  ThreadBlock& block = t_block;
  block.tib.tib_pexchain = nullptr;
  StackBounds(&block.tib.tib_pstack, &block.tib.tib_pstacklimit);
  block.tib.tib_version = kInfoVersion;
  block.tib.tib_ordinal = record->tid;
  block.tib2 = TIB2{record->tid, record->priority.load(), kInfoVersion, 0, 0};
  t_record = record;
  // A signal handler on this thread sees either no block or a complete one.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  block.tib.tib_ptib2 = &block.tib2;
}

TIB* RegisterCurrentThread() {
  // pthread_getattr_np reads /proc for the first thread: no cancellation here.
  kernel::NoCancel no_cancel;
  Registry& registry = Reg();
  auto* record = new ThreadRecord;
  record->thread = pthread_self();
  record->ktid.store(gettid());
  {
    kernel::PthreadLock lock(&registry.mutex);
    record->tid = gettid() == getpid() ? 1 : registry.next_tid++;
    registry.threads[record->tid] = record;
  }
  pthread_setspecific(registry.exit_key, record);
  SetUpBlock(record);
  return &t_block.tib;
}

// The key destructor of a thread that got its record on first use.
void ForgetThread(void* p) {
  auto* record = static_cast<ThreadRecord*>(p);
  Registry& registry = Reg();
  {
    kernel::PthreadLock lock(&registry.mutex);
    auto it = registry.threads.find(record->tid);
    if (it != registry.threads.end() && it->second == record) registry.threads.erase(it);
  }
  if (t_record == record) {
    t_block.tib.tib_ptib2 = nullptr;
    t_record = nullptr;
  }
  delete record;
}

void PrepareFork() { pthread_mutex_lock(&Reg().mutex); }

void ParentAfterFork() { pthread_mutex_unlock(&Reg().mutex); }

// Only the forking thread lives on in the child, as its first thread: it
// becomes thread 1 and the records of the parent's other threads go, so that a
// process-wide priority change cannot reach the parent's threads.
void ChildAfterFork() {
  Registry& registry = Reg();
  ThreadRecord* self = t_record;
  for (auto& entry : registry.threads) {
    if (entry.second != self) delete entry.second;
  }
  registry.threads.clear();
  if (self != nullptr) {
    self->tid = 1;
    self->thread = pthread_self();
    self->ktid.store(gettid());
    self->started_here = false;
    self->ended = false;
    self->wait_claimed = false;
    registry.threads[1] = self;
    t_block.tib2.tib2_ultid = 1;
    t_block.tib.tib_ordinal = 1;
  }
  pthread_mutex_unlock(&registry.mutex);
}

int NiceFor(ULONG word) {
  const ULONG level = word & 0xFF;
  int offset = 0;
  switch ((word >> 8) & 0xFF) {
    case PRTYC_IDLETIME:
      offset = 19 - static_cast<int>(level / 8);
      break;
    case PRTYC_TIMECRITICAL:
      offset = -10 - static_cast<int>(level / 4);
      break;
    case PRTYC_FOREGROUNDSERVER:
      offset = -4 - static_cast<int>(level / 8);
      break;
    default:
      offset = -static_cast<int>(level / 8);
      break;
  }
  return std::clamp(Reg().base_nice + offset, -20, 19);
}

// Best effort: raising a thread needs privileges, and the word is what counts.
void ApplyNice(const ThreadRecord* record) {
  const pid_t ktid = record->ktid.load();
  if (ktid == 0) return;  // not running yet: its trampoline applies the word
  setpriority(PRIO_PROCESS, static_cast<id_t>(ktid), NiceFor(record->priority.load()));
}

ULONG NewWord(ULONG word, ULONG priority_class, LONG delta) {
  const ULONG cls = priority_class == PRTYC_NOCHANGE ? (word >> 8) & 0xFF : priority_class;
  const LONG level = priority_class == PRTYC_NOCHANGE ? static_cast<LONG>(word & 0xFF) : 0;
  const LONG moved = std::clamp<LONG>(level + delta, 0, static_cast<LONG>(kMaxLevel));
  return (cls << 8) | static_cast<ULONG>(moved);
}

void ChangePriority(ThreadRecord* record, ULONG priority_class, LONG delta) {
  ULONG word = record->priority.load();
  while (!record->priority.compare_exchange_weak(word, NewWord(word, priority_class, delta))) {
  }
  ApplyNice(record);
}

// The calling thread's record, set up on first use.
ThreadRecord* SelfRecord() {
  CurrentTib();
  return t_record;
}

struct Launch {
  crt::ThreadEntry entry;
  void* arg;
  ThreadRecord* record;
  bool set_mask;
  sigset_t mask;
};

// Marks a thread started here as ended on every way out of it: return,
// crt::endthread, DosExit and cancellation all unwind through the trampoline.
class EndMark {
 public:
  explicit EndMark(ThreadRecord* record) : record_(record) {}
  ~EndMark() {
    Registry& registry = Reg();
    kernel::PthreadLock lock(&registry.mutex);
    record_->ended = true;
    pthread_cond_broadcast(&registry.thread_ended);
  }
  EndMark(const EndMark&) = delete;
  EndMark& operator=(const EndMark&) = delete;

 private:
  ThreadRecord* record_;
};

void* Trampoline(void* p) {
  const Launch launch = *static_cast<Launch*>(p);
  delete static_cast<Launch*>(p);
  ThreadRecord* record = launch.record;
  EndMark end_mark(record);
  if (launch.set_mask) pthread_sigmask(SIG_SETMASK, &launch.mask, nullptr);
  record->ktid.store(gettid());
  SetUpBlock(record);
  // Linux threads inherit their creator's nice value; ours start at their own
  // word (the regular class unless someone changed it already).
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  if (errno != 0 || nice != NiceFor(record->priority.load())) ApplyNice(record);
  launch.entry(launch.arg);
  return nullptr;
}

std::size_t StackSizeFor(ULONG requested) {
  const long page_size = sysconf(_SC_PAGESIZE);
  const std::size_t page = page_size > 0 ? static_cast<std::size_t>(page_size) : 4096;
  const std::size_t size = std::max<std::size_t>(requested, kStackFloor);
  return (size + page - 1) / page * page;
}

// A claim to wait for a thread, given back if the waiter is cancelled while it
// waits (the registry's mutex is held then, as on every way out of the wait).
class WaitClaim {
 public:
  explicit WaitClaim(ThreadRecord* record) : record_(record) { record_->wait_claimed = true; }
  ~WaitClaim() {
    if (!kept_) record_->wait_claimed = false;
  }
  WaitClaim(const WaitClaim&) = delete;
  WaitClaim& operator=(const WaitClaim&) = delete;

  void Keep() { kept_ = true; }

 private:
  ThreadRecord* record_;
  bool kept_ = false;
};

}  // namespace

TIB* CurrentTibIfAny() noexcept { return t_block.tib.tib_ptib2 != nullptr ? &t_block.tib : nullptr; }

TIB* CurrentTib() {
  if (TIB* tib = CurrentTibIfAny()) return tib;
  return RegisterCurrentThread();
}

namespace kernel {

TID CurrentTid() { return CurrentTib()->tib_ptib2->tib2_ultid; }

}  // namespace kernel

APIRET DosGetInfoBlocks(TIB** pptib, PIB** pppib) {
  if (pptib != nullptr) {
    TIB* tib = CurrentTib();
    // Another thread may have changed this thread's priority since.
    tib->tib_ptib2->tib2_ulpri = t_record->priority.load();
    *pptib = tib;
  }
  if (pppib != nullptr) {
    t_pib = PIB{};
    t_pib.pib_ulpid = static_cast<ULONG>(getpid());
    t_pib.pib_ulppid = static_cast<ULONG>(getppid());
    t_pib.pib_pchenv = reinterpret_cast<char*>(environ);
    *pppib = &t_pib;
  }
  return NO_ERROR;
}

APIRET DosSetPriority(ULONG ulScope, ULONG ulClass, LONG lDelta, ULONG ulId) {
  if (ulScope > PRTYS_THREAD) return ERROR_INVALID_SCOPE;
  if (ulClass > PRTYC_FOREGROUNDSERVER) return ERROR_INVALID_PCLASS;
  if (lDelta < PRTYD_MINIMUM || lDelta > PRTYD_MAXIMUM) return ERROR_INVALID_PDELTA;
  ThreadRecord* self = SelfRecord();
  Registry& registry = Reg();
  if (ulScope == PRTYS_THREAD) {
    if (ulId == 0 || ulId == self->tid) {
      ChangePriority(self, ulClass, lDelta);
    } else {
      // Held while the nice value is applied, so the thread cannot end (and its
      // Linux id be reused) in between.
      kernel::PthreadLock lock(&registry.mutex);
      auto it = registry.threads.find(ulId);
      if (it == registry.threads.end() || it->second->ended) return ERROR_INVALID_THREADID;
      ChangePriority(it->second, ulClass, lDelta);
    }
  } else {
    if (ulId != 0 && ulId != static_cast<ULONG>(getpid())) return ERROR_INVALID_PROCID;
    kernel::PthreadLock lock(&registry.mutex);
    for (auto& entry : registry.threads) {
      if (!entry.second->ended) ChangePriority(entry.second, ulClass, lDelta);
    }
  }
  t_block.tib2.tib2_ulpri = self->priority.load();
  return NO_ERROR;
}

APIRET DosWaitThread(TID* ptid, ULONG ulWait) {
  kernel::CancellationPad pad;
  pthread_testcancel();
  if (ptid == nullptr || (ulWait != DCWW_WAIT && ulWait != DCWW_NOWAIT)) return ERROR_INVALID_PARAMETER;
  const TID tid = *ptid;
  if (tid == 0 || tid == kernel::CurrentTid()) return ERROR_INVALID_THREADID;
  Registry& registry = Reg();
  ThreadRecord* record = nullptr;
  {
    kernel::PthreadLock lock(&registry.mutex);
    auto it = registry.threads.find(tid);
    if (it == registry.threads.end()) return ERROR_INVALID_THREADID;
    record = it->second;
    if (!record->started_here || record->wait_claimed) return ERROR_INVALID_THREADID;
    if (ulWait == DCWW_NOWAIT && !record->ended) return ERROR_THREAD_NOT_TERMINATED;
    // The end is awaited on a condition variable rather than in pthread_join:
    // that is the cancellable wait that leaves no lock held (the join then
    // only collects a thread on its way out).
    WaitClaim claim(record);
    while (!record->ended) pthread_cond_wait(&registry.thread_ended, &registry.mutex);
    claim.Keep();
  }
  {
    kernel::NoCancel no_cancel;
    pthread_join(record->thread, nullptr);
  }
  {
    kernel::PthreadLock lock(&registry.mutex);
    registry.threads.erase(tid);
  }
  delete record;
  return NO_ERROR;
}

APIRET DosKillThread(TID tid) {
  if (tid == 0 || tid == 1 || tid == kernel::CurrentTid()) return ERROR_INVALID_THREADID;
  Registry& registry = Reg();
  kernel::PthreadLock lock(&registry.mutex);
  auto it = registry.threads.find(tid);
  if (it == registry.threads.end()) return ERROR_INVALID_THREADID;
  // A thread that has ended already waits only to be waited for.
  if (!it->second->ended) pthread_cancel(it->second->thread);
  return NO_ERROR;
}

APIRET DosEnterMustComplete(ULONG* pulNesting) {
  if (pulNesting == nullptr) return ERROR_INVALID_PARAMETER;
  TIB2* tib2 = CurrentTib()->tib_ptib2;
  if (tib2->tib2_usMCCount == kMaxMustCompleteNesting) return ERROR_NESTING_TOO_DEEP;
  if (tib2->tib2_usMCCount == 0) {
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &t_must_complete.cancel_state);
    // Faults stay deliverable: they are the exception handlers' business.
    sigset_t block;
    sigfillset(&block);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT}) sigdelset(&block, sig);
    pthread_sigmask(SIG_BLOCK, &block, &t_must_complete.signal_mask);
  }
  *pulNesting = ++tib2->tib2_usMCCount;
  return NO_ERROR;
}

APIRET DosExitMustComplete(ULONG* pulNesting) {
  kernel::CancellationPad pad;
  if (pulNesting == nullptr) return ERROR_INVALID_PARAMETER;
  TIB2* tib2 = CurrentTib()->tib_ptib2;
  if (tib2->tib2_usMCCount == 0) return ERROR_ALREADY_RESET;
  *pulNesting = --tib2->tib2_usMCCount;
  if (tib2->tib2_usMCCount == 0) {
    pthread_sigmask(SIG_SETMASK, &t_must_complete.signal_mask, nullptr);
    pthread_setcancelstate(t_must_complete.cancel_state, nullptr);
    // A kill that arrived inside the section takes effect now.
    if (t_must_complete.cancel_state == PTHREAD_CANCEL_ENABLE) pthread_testcancel();
  }
  return NO_ERROR;
}

APIRET DosSleep(ULONG msec) {
  kernel::CancellationPad pad;
  pthread_testcancel();
  if (msec == 0) {
    sched_yield();
    return NO_ERROR;
  }
  const timespec deadline =
      kernel::ToTimespec(kernel::MonotonicNs() + static_cast<std::int64_t>(msec) * 1'000'000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
  return NO_ERROR;
}

void DosExit(ULONG ulAction, ULONG ulResult) {
  if (ulAction == EXIT_PROCESS || gettid() == getpid()) _exit(static_cast<int>(ulResult & 0xFF));
  pthread_exit(nullptr);
}

namespace crt {

TID beginthread(ThreadEntry entry, ULONG stack_size, void* arg) {
  if (entry == nullptr) return 0;
  auto* record = new (std::nothrow) ThreadRecord;
  auto* launch = new (std::nothrow) Launch{entry, arg, record, false, {}};
  if (record == nullptr || launch == nullptr) {
    delete record;
    delete launch;
    return 0;
  }
  record->started_here = true;
  // A thread started inside a must-complete section gets the signal mask from
  // before the section, not the section's.
  if (CurrentTibIfAny() != nullptr && t_block.tib2.tib2_usMCCount > 0) {
    launch->set_mask = true;
    launch->mask = t_must_complete.signal_mask;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  TID tid = 0;
  if (pthread_attr_setstacksize(&attr, StackSizeFor(stack_size)) == 0) {
    Registry& registry = Reg();
    // Held across the start so that no other thread can kill or wait for the
    // new one before its pthread handle is stored.
    kernel::PthreadLock lock(&registry.mutex);
    record->tid = registry.next_tid;
    if (pthread_create(&record->thread, &attr, Trampoline, launch) == 0) {
      tid = registry.next_tid++;
      registry.threads[tid] = record;
    }
  }
  pthread_attr_destroy(&attr);
  if (tid == 0) {
    delete launch;
    delete record;
  }
  return tid;
}

void endthread() { pthread_exit(nullptr); }

}  // namespace crt
