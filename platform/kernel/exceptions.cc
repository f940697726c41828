// Exception handler registration and dispatch, and the run time's view of the
// fault signals.
//
// A hardware fault reaches the process as a signal. While any exception handler
// is registered, one dispatcher sits in the process's signal table for each fault
// signal that nobody else claimed first; it reports the fault to the faulting
// thread's handlers, newest first, and then hands it to whatever the run time's
// table says for that signal (default action, or a handler installed through
// crt::sigaction). The run time's table is kept here rather than in the process's
// table, so code that asks "is the previous handler the default one?" sees
// SIG_DFL, never the dispatcher. A client that installs its own handler with
// sigaction() replaces the dispatcher and from then on is seen as it is.

#include <pthread.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/kernel/os2kernel.h"
#include "platform/kernel/tib.h"

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int kFaultSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

// The run time's disposition of one fault signal while the dispatcher holds its
// slot. Written under the table lock into the spare copy, then published by
// flipping `current`, so the dispatcher can read it without taking a lock.
struct RuntimeSlot {
  struct sigaction copies[2];
  std::atomic<int> current{0};
};

struct ExceptionState {
  std::mutex lock;  // serialises changes to the slots and the registration count
  RuntimeSlot slots[kFaultSignalCount];
  int registrations = 0;
};

ExceptionState& State() {
  // Never destroyed: a fault during exit must still find it.
  static ExceptionState& state = *new ExceptionState;
  return state;
}

int SlotIndex(int sig) {
  for (int i = 0; i < kFaultSignalCount; ++i) {
    if (kFaultSignals[i] == sig) return i;
  }
  return -1;
}

struct sigaction DefaultAction() {
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  return action;
}

void Dispatcher(int sig, siginfo_t* info, void* context);

bool DispatcherHolds(int sig) {
  struct sigaction current = {};
  if (::sigaction(sig, nullptr, &current) != 0) return false;
  return (current.sa_flags & SA_SIGINFO) && current.sa_sigaction == Dispatcher;
}

void Publish(RuntimeSlot& slot, const struct sigaction& action) {
  int spare = 1 - slot.current.load(std::memory_order_relaxed);
  slot.copies[spare] = action;
  slot.current.store(spare, std::memory_order_release);
}

struct sigaction Published(const RuntimeSlot& slot) {
  return slot.copies[slot.current.load(std::memory_order_acquire)];
}

// Puts the dispatcher into every fault slot that still has the default action.
void TakeFaultSlots(ExceptionState& state) {
  for (int i = 0; i < kFaultSignalCount; ++i) {
    struct sigaction current = {};
    if (::sigaction(kFaultSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
    Publish(state.slots[i], DefaultAction());
    struct sigaction dispatcher = {};
    dispatcher.sa_sigaction = Dispatcher;
    dispatcher.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&dispatcher.sa_mask);
    ::sigaction(kFaultSignals[i], &dispatcher, nullptr);
  }
}

// Hands every slot the dispatcher holds back to the run time's disposition, so
// no signal is left pointing at code that may be unloaded.
void ReleaseFaultSlots(ExceptionState& state) {
  for (int i = 0; i < kFaultSignalCount; ++i) {
    if (!DispatcherHolds(kFaultSignals[i])) continue;
    struct sigaction runtime = Published(state.slots[i]);
    ::sigaction(kFaultSignals[i], &runtime, nullptr);
  }
}

ULONG ExceptionNumber(int sig, const siginfo_t* info) {
  switch (sig) {
    case SIGSEGV:
      return XCPT_ACCESS_VIOLATION;
    case SIGBUS:
      return info->si_code == BUS_ADRALN ? XCPT_DATATYPE_MISALIGNMENT : XCPT_ACCESS_VIOLATION;
    case SIGILL:
      return XCPT_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV:
          return XCPT_INTEGER_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
          return XCPT_INTEGER_OVERFLOW;
        case FPE_FLTDIV:
          return XCPT_FLOAT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
          return XCPT_FLOAT_OVERFLOW;
        case FPE_FLTUND:
          return XCPT_FLOAT_UNDERFLOW;
        case FPE_FLTRES:
          return XCPT_FLOAT_INEXACT_RESULT;
        default:
          return XCPT_FLOAT_INVALID_OPERATION;
      }
    default:
      return XCPT_ACCESS_VIOLATION;
  }
}

void FillReport(EXCEPTIONREPORTRECORD& report, int sig, const siginfo_t* info, void* context) {
  report.ExceptionNum = ExceptionNumber(sig, info);
  report.fHandlerFlags = 0;
  report.NestedExceptionReportRecord = nullptr;
  report.ExceptionAddress = info->si_addr;
#if defined(__x86_64__)
  const auto* uc = static_cast<const ucontext_t*>(context);
  report.ExceptionAddress = reinterpret_cast<PVOID>(uc->uc_mcontext.gregs[REG_RIP]);
#else
  (void)context;
#endif
  report.cParameters = 0;
  if (report.ExceptionNum == XCPT_ACCESS_VIOLATION) {
    constexpr std::uintptr_t kReadAccess = 1, kWriteAccess = 2;
    std::uintptr_t access = kReadAccess;
#if defined(__x86_64__)
    // Bit 1 of the page-fault error code tells a write.
    if (sig == SIGSEGV && (uc->uc_mcontext.gregs[REG_ERR] & 2)) access = kWriteAccess;
#endif
    report.ExceptionInfo[0] = access;
    report.ExceptionInfo[1] = reinterpret_cast<std::uintptr_t>(info->si_addr);
    report.cParameters = 2;
  }
}

void Dispatcher(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;

  if (TIB* tib = CurrentTibIfAny()) {
    EXCEPTIONREPORTRECORD report = {};
    FillReport(report, sig, info, context);
    std::atomic_signal_fence(std::memory_order_acquire);
    auto* record = static_cast<EXCEPTIONREGISTRATIONRECORD*>(tib->tib_pexchain);
    for (; record != nullptr; record = record->prev_structure) {
      if (record->ExceptionHandler(&report, record, context, nullptr) == XCPT_CONTINUE_EXECUTION) {
        errno = saved_errno;
        return;
      }
    }
  }

  const int index = SlotIndex(sig);
  const struct sigaction runtime = Published(State().slots[index]);
  const bool from_kernel = info->si_code > 0;
  const bool ignored = !(runtime.sa_flags & SA_SIGINFO) && runtime.sa_handler == SIG_IGN;
  const bool default_action = !(runtime.sa_flags & SA_SIGINFO) && runtime.sa_handler == SIG_DFL;

  if (ignored && !from_kernel) {
    errno = saved_errno;
    return;
  }
  if (default_action || ignored) {
    // A fault cannot be ignored: give the signal its default action. A fault
    // from the kernel strikes again when the instruction re-runs; a sent one is
    // raised again and lands as soon as this handler returns.
    struct sigaction action = DefaultAction();
    ::sigaction(sig, &action, nullptr);
    if (!from_kernel) raise(sig);
    errno = saved_errno;
    return;
  }

  sigset_t old_mask;
  pthread_sigmask(SIG_BLOCK, &runtime.sa_mask, &old_mask);
  if (runtime.sa_flags & SA_SIGINFO) {
    runtime.sa_sigaction(sig, info, context);
  } else {
    runtime.sa_handler(sig);
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  errno = saved_errno;
}

}  // namespace

APIRET DosSetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* pERegRec) {
  if (pERegRec == nullptr || pERegRec->ExceptionHandler == nullptr) return ERROR_INVALID_PARAMETER;
  TIB* tib = CurrentTib();
  ExceptionState& state = State();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    if (state.registrations++ == 0) TakeFaultSlots(state);
  }
  pERegRec->prev_structure = static_cast<EXCEPTIONREGISTRATIONRECORD*>(tib->tib_pexchain);
  std::atomic_signal_fence(std::memory_order_release);
  tib->tib_pexchain = pERegRec;
  std::atomic_signal_fence(std::memory_order_release);
  return NO_ERROR;
}

APIRET DosUnsetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* pERegRec) {
  if (pERegRec == nullptr) return ERROR_INVALID_PARAMETER;
  TIB* tib = CurrentTibIfAny();
  if (tib == nullptr) return ERROR_INVALID_PARAMETER;
  auto** link = reinterpret_cast<EXCEPTIONREGISTRATIONRECORD**>(&tib->tib_pexchain);
  while (*link != nullptr && *link != pERegRec) link = &(*link)->prev_structure;
  if (*link == nullptr) return ERROR_INVALID_PARAMETER;
  *link = pERegRec->prev_structure;
  std::atomic_signal_fence(std::memory_order_release);

  ExceptionState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (--state.registrations == 0) ReleaseFaultSlots(state);
  return NO_ERROR;
}

namespace crt {

int sigaction(int sig, const struct ::sigaction* act, struct ::sigaction* oldact) {
  const int index = SlotIndex(sig);
  if (index < 0) return ::sigaction(sig, act, oldact);

  ExceptionState& state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  if (!DispatcherHolds(sig)) return ::sigaction(sig, act, oldact);
  if (oldact != nullptr) *oldact = Published(state.slots[index]);
  if (act != nullptr) Publish(state.slots[index], *act);
  return 0;
}

}  // namespace crt
