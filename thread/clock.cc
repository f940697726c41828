// The millisecond clock over the kernel's high-resolution counter, and the
// sleep over a one-shot kernel timer.
#include "thread/clock.h"

#include <cstdint>
#include <cstdio>

#include "platform/kernel/os2kernel.h"
#include "zan/error.h"
#include "zan/timer.h"

// Milliseconds from the counter value `start` to `now` at `frequency` counts
// per second: the 64-bit difference times 1000 (in 64 bits) over the
// frequency, modulo 2^32. A frequency of 0 answers 0 rather than dividing by it.
Uint32 ZAN_TicksBetween(std::uint64_t start, std::uint64_t now, Uint32 frequency) {
  if (frequency == 0) return 0;
  const std::uint64_t counts = now - start;
  return static_cast<Uint32>(counts * 1000u / frequency);
}

namespace {

struct ClockOrigin {
  Uint32 frequency;
  std::uint64_t start;
};

std::uint64_t CounterNow() {
  QWORD time = {};
  DosTmrQueryTime(&time);
  return (std::uint64_t{time.ulHi} << 32) | time.ulLo;
}

ClockOrigin ReadOrigin() {
  ULONG frequency = 0;
  if (DosTmrQueryFreq(&frequency) != NO_ERROR) frequency = 0;
  return ClockOrigin{frequency, CounterNow()};
}

// The first caller of either ZAN_StartTickCounter or ZAN_GetTicks sets the
// origin: a program that reads the clock before ZAN_Init (or never calls it)
// used to divide by a frequency that nobody had read yet. The initialisation
// of a function-local static is the once: it runs on one thread, and every
// other thread sees the finished record, so the state needs no lock after.
const ClockOrigin& Origin() {
  static const ClockOrigin origin = ReadOrigin();
  return origin;
}

}  // namespace

void ZAN_StartTickCounter() { Origin(); }

Uint32 ZAN_GetTicks(void) {
  const ClockOrigin& origin = Origin();
  return ZAN_TicksBetween(origin.start, CounterNow(), origin.frequency);
}

void ZAN_Delay(Uint32 ms) {
  const char* failed_call = nullptr;
  APIRET failed_rc = NO_ERROR;

  // A failure here shows up as DosAsyncTimer's, on the handle it left at 0.
  HEV timer_sem = 0;
  DosCreateEventSem(nullptr, &timer_sem, DC_SEM_SHARED, 0);

  // Short delays arm their timer at time-critical priority, so that another
  // thread cannot hold up the start of the delay.
  bool raised = false;
  ULONG saved_priority = 0;
  ULONG nesting = 0;
  TIB* tib = nullptr;
  if (ms < 50 && DosGetInfoBlocks(&tib, nullptr) == NO_ERROR) {
    saved_priority = tib->tib_ptib2->tib2_ulpri;
    if (((saved_priority >> 8) & 0xFF) != PRTYC_TIMECRITICAL && DosEnterMustComplete(&nesting) == NO_ERROR) {
      raised = true;
      DosSetPriority(PRTYS_THREAD, PRTYC_TIMECRITICAL, 0, 0);
    }
  }

  HTIMER timer = 0;
  APIRET rc = DosAsyncTimer(ms, timer_sem, &timer);
  if (rc != NO_ERROR) {
    failed_call = "DosAsyncTimer";
    failed_rc = rc;
  }

  if (raised) {
    // Put the priority back only if nobody changed it meanwhile: the word is
    // still exactly what the raise made it. The fresh read picks up a change
    // made by another thread.
    if (DosGetInfoBlocks(&tib, nullptr) == NO_ERROR && tib->tib_ptib2->tib2_ulpri == 0x0300u) {
      if (DosSetPriority(PRTYS_THREAD, (saved_priority >> 8) & 0xFF, 0, 0) == NO_ERROR) {
        DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, static_cast<LONG>(saved_priority & 0xFF), 0);
      }
    }
    DosExitMustComplete(&nesting);
  }

  if (failed_call == nullptr) {
    rc = DosWaitEventSem(timer_sem, SEM_INDEFINITE_WAIT);
    if (rc != NO_ERROR && rc != ERROR_INTERRUPT) {
      failed_call = "DosWaitEventSem";
      failed_rc = rc;
    }
  }

  rc = DosCloseEventSem(timer_sem);
  if (rc != NO_ERROR && failed_call == nullptr) {
    failed_call = "DosCloseEventSem";
    failed_rc = rc;
  }

  if (failed_call != nullptr) {
    // Stored error messages keep only %d, %p, %f and %s arguments, so the
    // code goes in as hexadecimal text.
    char code[12];
    std::snprintf(code, sizeof code, "%x", static_cast<unsigned>(failed_rc));
    ZAN_SetError("[ZAN_Delay] : Had error in %s(), rc is 0x%s\n", failed_call, code);
  }
}
