// The kernel stand-in: the DOSCALLS services the library is written against,
// with their OS/2 names, argument order and result codes, implemented over
// POSIX threads and Linux. Only the drivers, the thread and clock code and the
// module loader include this header; it is never installed.
//
// Handles are 32-bit values as on OS/2; 0 is never a valid handle. A closed or
// made-up handle answers ERROR_INVALID_HANDLE rather than touching memory.
#pragma once

#include <csignal>
#include <cstdint>

using ULONG = std::uint32_t;
using LONG = std::int32_t;
using USHORT = std::uint16_t;
using BOOL32 = std::uint32_t;
using APIRET = std::uint32_t;
using PVOID = void*;
using PSZ = char*;
using PCSZ = const char*;

using HMTX = ULONG;
using HEV = ULONG;
using HSEM = ULONG;  // an event semaphore handle where a timer posts one
using HTIMER = ULONG;
using TID = ULONG;
using PID = ULONG;
using HMODULE = ULONG;
using PFN = int (*)();

// Result codes.
inline constexpr APIRET NO_ERROR = 0;
inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;
inline constexpr APIRET ERROR_INVALID_HANDLE = 6;
inline constexpr APIRET ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr APIRET ERROR_INVALID_PARAMETER = 87;
inline constexpr APIRET ERROR_INTERRUPT = 95;
inline constexpr APIRET ERROR_TOO_MANY_SEMAPHORES = 100;
inline constexpr APIRET ERROR_TOO_MANY_SEM_REQUESTS = 103;
inline constexpr APIRET ERROR_INVALID_NAME = 123;
inline constexpr APIRET ERROR_MOD_NOT_FOUND = 126;
inline constexpr APIRET ERROR_INVALID_ORDINAL = 182;
inline constexpr APIRET ERROR_NOT_OWNER = 288;
inline constexpr APIRET ERROR_ALREADY_POSTED = 299;
inline constexpr APIRET ERROR_ALREADY_RESET = 300;
inline constexpr APIRET ERROR_SEM_BUSY = 301;
inline constexpr APIRET ERROR_INVALID_PDELTA = 304;
inline constexpr APIRET ERROR_INVALID_PCLASS = 307;
inline constexpr APIRET ERROR_INVALID_SCOPE = 308;
inline constexpr APIRET ERROR_INVALID_THREADID = 309;
inline constexpr APIRET ERROR_THREAD_NOT_TERMINATED = 405;
inline constexpr APIRET ERROR_NESTING_TOO_DEEP = 411;
inline constexpr APIRET ERROR_TIMEOUT = 640;

// Semaphores.
inline constexpr ULONG SEM_INDEFINITE_WAIT = 0xFFFFFFFFu;
inline constexpr ULONG SEM_IMMEDIATE_RETURN = 0;
inline constexpr ULONG DC_SEM_SHARED = 0x01;

// Mutex semaphores: unnamed (pszName must be null, else ERROR_INVALID_NAME),
// recursive, released only by their owner. fState nonzero creates the semaphore
// owned by the caller. flAttr may be 0 or DC_SEM_SHARED (every semaphore is
// private to the process either way); other bits and a null phmtx answer
// ERROR_INVALID_PARAMETER. A thread that ends while it owns a mutex semaphore
// leaves it owned.
APIRET DosCreateMutexSem(PCSZ pszName, HMTX* phmtx, ULONG flAttr, BOOL32 fState);
// Waits at most ulTimeout ms (SEM_INDEFINITE_WAIT: no limit, 0: one try) on the
// monotonic clock: NO_ERROR once owned (again, for the owner), ERROR_TIMEOUT,
// ERROR_TOO_MANY_SEM_REQUESTS past 65535 nested requests, ERROR_INVALID_HANDLE.
APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout);
// ERROR_NOT_OWNER when the caller does not own it.
APIRET DosReleaseMutexSem(HMTX hmtx);
// ERROR_SEM_BUSY while another thread owns it or waits on it; the owner itself
// may close it.
APIRET DosCloseMutexSem(HMTX hmtx);
// The owner's process and thread identifiers and its request count; all 0 for
// a free semaphore. Any out pointer may be null.
APIRET DosQueryMutexSem(HMTX hmtx, PID* ppid, TID* ptid, ULONG* pulCount);

// Event semaphores: unnamed, created reset unless fState is nonzero (created
// posted counts as one post); names, flags and null pointers as for mutex
// semaphores. A post wakes every waiter, also one whose wake-up is overtaken by
// a reset, and the semaphore stays posted until it is reset.
APIRET DosCreateEventSem(PCSZ pszName, HEV* phev, ULONG flAttr, BOOL32 fState);
// Resets a posted semaphore and answers the posts since the last reset;
// ERROR_ALREADY_RESET (and a count of 0) when it was not posted.
APIRET DosResetEventSem(HEV hev, ULONG* pulPostCt);
// ERROR_ALREADY_POSTED when it was posted already (the post still counts).
APIRET DosPostEventSem(HEV hev);
// NO_ERROR once posted, ERROR_TIMEOUT, or ERROR_INTERRUPT when a signal handler
// ran on the waiting thread before the post. Limits as for DosRequestMutexSem.
APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);
// ERROR_SEM_BUSY while a thread waits on it.
APIRET DosCloseEventSem(HEV hev);

// Thread and process information blocks. Each thread has its own TIB, made on
// the first call from that thread (or before its entry routine runs, for a
// thread of crt::beginthread). Thread identifiers are small numbers given out
// in order: the process's first thread (the one whose Linux id is the process
// id) is 1 whichever thread calls first, and none is used twice. tib_pstack and
// tib_pstacklimit are the low and high ends of the thread's stack. The TIB2's
// priority word is brought up to date by DosGetInfoBlocks and by the thread's
// own DosSetPriority (a change made by another thread shows from the next of
// these). The PIB is the calling thread's copy, refreshed on every call:
// pib_pchcmd is null and pib_pchenv is the C library's environ (a char**).
// After fork() the forking thread is thread 1 of the child.
struct TIB2 {
  ULONG tib2_ultid;  // thread identifier
  ULONG tib2_ulpri;  // priority word: class in the high byte, level in the low
  ULONG tib2_version;
  USHORT tib2_usMCCount;  // must-complete nesting
  USHORT tib2_fMCForceFlag;
};
struct TIB {
  PVOID tib_pexchain;  // head of this thread's exception registration chain
  PVOID tib_pstack;
  PVOID tib_pstacklimit;
  TIB2* tib_ptib2;
  ULONG tib_version;
  ULONG tib_ordinal;
};
struct PIB {
  ULONG pib_ulpid;
  ULONG pib_ulppid;
  ULONG pib_hmte;
  char* pib_pchcmd;
  char* pib_pchenv;
  ULONG pib_flstatus;
  ULONG pib_ultype;
};
// Either pointer may be null.
APIRET DosGetInfoBlocks(TIB** pptib, PIB** pppib);

// Priorities. A class change sets the level to 0 before the delta is applied; a
// delta with PRTYC_NOCHANGE moves the level; levels are clamped to 0..31. The
// priority word is kept here and applied to the Linux scheduler as a nice value,
// best effort (raising needs privileges; the word changes either way).
inline constexpr ULONG PRTYS_PROCESS = 0;
inline constexpr ULONG PRTYS_PROCESSTREE = 1;
inline constexpr ULONG PRTYS_THREAD = 2;
inline constexpr ULONG PRTYC_NOCHANGE = 0;
inline constexpr ULONG PRTYC_IDLETIME = 1;
inline constexpr ULONG PRTYC_REGULAR = 2;
inline constexpr ULONG PRTYC_TIMECRITICAL = 3;
inline constexpr ULONG PRTYC_FOREGROUNDSERVER = 4;
inline constexpr LONG PRTYD_MINIMUM = -31;
inline constexpr LONG PRTYD_MAXIMUM = 31;
inline constexpr APIRET ERROR_INVALID_PROCID = 303;
// ulId is a thread identifier for PRTYS_THREAD (0: the caller); the process
// scopes take 0 or this process's id (others: ERROR_INVALID_PROCID) and apply
// the change to every running thread the stand-in knows. Every thread starts at
// the regular class, level 0 (0x0200), which stands for the nice value the
// process's first thread had; the other words map to nice values relative to
// it: idle 19 - level/8, regular -level/8, foreground server -4 - level/8, time
// critical -10 - level/4. Real-time scheduling policies are never used.
// ERROR_INVALID_SCOPE, ERROR_INVALID_PCLASS (class above 4), ERROR_INVALID_PDELTA
// (|delta| above 31), ERROR_INVALID_THREADID (no such running thread).
APIRET DosSetPriority(ULONG ulScope, ULONG ulClass, LONG lDelta, ULONG ulId);

// Waiting for and ending threads started with crt::beginthread.
inline constexpr ULONG DCWW_WAIT = 0;
inline constexpr ULONG DCWW_NOWAIT = 1;
// Waits for the thread *ptid to end (0 is not supported: ERROR_INVALID_THREADID).
// ERROR_THREAD_NOT_TERMINATED for DCWW_NOWAIT while it runs; a thread can be
// waited for once; the caller itself, and threads not started by
// crt::beginthread, cannot be waited for (ERROR_INVALID_THREADID).
APIRET DosWaitThread(TID* ptid, ULONG ulWait);
// Ends another thread. Linux cannot stop a thread at an arbitrary instruction
// safely, so the thread ends at its next kernel call (any wait, sleep or request
// of this layer, or a C library cancellation point), unwinding its stack; inside
// a must-complete section the end waits for the section's exit. The process's
// first thread and the caller cannot be killed: ERROR_INVALID_THREADID. A thread
// that has ended already and is not yet waited for answers NO_ERROR.
APIRET DosKillThread(TID tid);

// Must-complete sections hold off thread kills and asynchronous signals (all but
// SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and SIGABRT) until the outermost
// section is left. *pulNesting receives the new nesting depth (at most 65535:
// ERROR_NESTING_TOO_DEEP). A kill held off takes effect in the outermost
// DosExitMustComplete, which then does not return.
APIRET DosEnterMustComplete(ULONG* pulNesting);
// ERROR_ALREADY_RESET outside a section.
APIRET DosExitMustComplete(ULONG* pulNesting);

// The high-resolution timer: a fixed frequency and a 64-bit monotonic count.
struct QWORD {
  ULONG ulLo;
  ULONG ulHi;
};
inline constexpr ULONG kTimerFrequency = 1193180;  // counts per second
APIRET DosTmrQueryFreq(ULONG* pulFreq);
APIRET DosTmrQueryTime(QWORD* pqwTime);
// One-shot: posts the event semaphore hsem once msec ms have passed (never
// earlier). ERROR_INVALID_HANDLE when hsem is not an open event semaphore at
// arming time; a semaphore closed before the timer is due is not posted.
// *phtimer receives a nonzero timer handle.
APIRET DosAsyncTimer(ULONG msec, HSEM hsem, HTIMER* phtimer);

// Sleeps at least msec ms (0 yields the processor).
APIRET DosSleep(ULONG msec);

// EXIT_PROCESS ends the whole process at once with the low byte of ulResult as
// its exit status (no exit handlers run); EXIT_THREAD ends the calling thread,
// or the process when it is the first thread.
inline constexpr ULONG EXIT_THREAD = 0;
inline constexpr ULONG EXIT_PROCESS = 1;
[[noreturn]] void DosExit(ULONG ulAction, ULONG ulResult);

// Modules, over the dynamic loader. On a failed load pszName (cbName bytes) gets
// the loader's text, which begins with the name of the module that failed.
// DosQueryProcAddr supports lookup by name only (ordinal 0): ERROR_INVALID_HANDLE
// for a handle that is not loaded, ERROR_INVALID_NAME for a name it lacks.
APIRET DosLoadModule(PSZ pszName, ULONG cbName, PCSZ pszModname, HMODULE* phmod);
APIRET DosQueryProcAddr(HMODULE hmod, ULONG ulOrdinal, PCSZ pszName, PFN* ppfn);
APIRET DosFreeModule(HMODULE hmod);

// Exceptions. A hardware fault on a thread (segmentation fault, bus error,
// floating-point or illegal-instruction trap) is reported to that thread's
// registered handlers, newest first, before the run time's signal handling sees
// it (crt::sigaction below).
inline constexpr ULONG XCPT_CONTINUE_SEARCH = 0x00000000;
inline constexpr ULONG XCPT_CONTINUE_EXECUTION = 0xFFFFFFFFu;
inline constexpr ULONG EH_NONCONTINUABLE = 0x01;
inline constexpr ULONG EH_UNWINDING = 0x02;
inline constexpr ULONG EH_EXIT_UNWIND = 0x04;
inline constexpr ULONG EH_NESTED_CALL = 0x10;
inline constexpr ULONG XCPT_FATAL_EXCEPTION = 0xC0000000u;
inline constexpr ULONG XCPT_ACCESS_VIOLATION = 0xC0000005u;
inline constexpr ULONG XCPT_ILLEGAL_INSTRUCTION = 0xC000001Cu;
inline constexpr ULONG XCPT_FLOAT_DENORMAL_OPERAND = 0xC0000094u;
inline constexpr ULONG XCPT_FLOAT_DIVIDE_BY_ZERO = 0xC0000095u;
inline constexpr ULONG XCPT_FLOAT_INEXACT_RESULT = 0xC0000096u;
inline constexpr ULONG XCPT_FLOAT_INVALID_OPERATION = 0xC0000097u;
inline constexpr ULONG XCPT_FLOAT_OVERFLOW = 0xC0000098u;
inline constexpr ULONG XCPT_FLOAT_UNDERFLOW = 0xC000009Au;
inline constexpr ULONG XCPT_INTEGER_DIVIDE_BY_ZERO = 0xC000009Bu;
inline constexpr ULONG XCPT_INTEGER_OVERFLOW = 0xC000009Cu;
inline constexpr ULONG XCPT_DATATYPE_MISALIGNMENT = 0xC000009Eu;
inline constexpr ULONG XCPT_PROCESS_TERMINATE = 0xC000009Fu;
inline constexpr ULONG XCPT_ASYNC_PROCESS_TERMINATE = 0xC00000A0u;

struct EXCEPTIONREPORTRECORD {
  ULONG ExceptionNum;
  ULONG fHandlerFlags;
  EXCEPTIONREPORTRECORD* NestedExceptionReportRecord;
  PVOID ExceptionAddress;
  ULONG cParameters;
  std::uintptr_t ExceptionInfo[4];  // for an access violation: [1] the address
};
// The machine state at the fault: on Linux, the signal's ucontext_t.
using PCONTEXTRECORD = void*;
struct EXCEPTIONREGISTRATIONRECORD;
using ERR = ULONG (*)(EXCEPTIONREPORTRECORD*, EXCEPTIONREGISTRATIONRECORD*, PCONTEXTRECORD, PVOID);
struct EXCEPTIONREGISTRATIONRECORD {
  EXCEPTIONREGISTRATIONRECORD* prev_structure;
  ERR ExceptionHandler;
};
// Links the caller's record at the head of the calling thread's chain. The record
// stays the caller's memory and must outlive the registration.
APIRET DosSetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* pERegRec);
// Unlinks it from the calling thread's chain; ERROR_INVALID_PARAMETER when absent.
APIRET DosUnsetExceptionHandler(EXCEPTIONREGISTRATIONRECORD* pERegRec);

// The platform's C run time: the begin-thread/end-thread pair and signals.
namespace crt {

using ThreadEntry = void (*)(void*);

// Starts a thread running entry(arg) on a stack of at least stack_size bytes (a
// safe floor of 1 MiB applies: Linux threads need far more than OS/2's 16 KiB).
// Answers its identifier, or 0 when no thread could be started. The thread
// must be waited for once with DosWaitThread.
TID beginthread(ThreadEntry entry, ULONG stack_size, void* arg);
// Ends the calling thread (its stack unwinds).
[[noreturn]] void endthread();

// The run time's view of signal dispositions. For the fault signals whose slot in
// the process's signal table the exception dispatcher holds, it reads and writes
// the run time's own table, so SIG_DFL reads back as SIG_DFL rather than as the
// dispatcher; everywhere else it is ::sigaction. A handler installed here for a
// fault signal runs after the thread's exception handlers.
int sigaction(int sig, const struct ::sigaction* act, struct ::sigaction* oldact);

// A disposition that calls handler (or SIG_DFL, SIG_IGN) with no flags and no
// signals blocked.
inline struct ::sigaction PlainAction(void (*handler)(int)) {
  struct ::sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  return action;
}

// Whether a disposition is exactly the plain handler given.
inline bool HandlerIs(const struct ::sigaction& action, void (*handler)(int)) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == handler;
}

}  // namespace crt
