// The timer subsystem's internal interface: its start and stop, which thread
// runs the timers, and one pass over the timer list.
#pragma once

#include "zan/timer.h"
#include "zan/types.h"

struct ZAN_TimerRecord {
  Uint32 interval;  // milliseconds, always a multiple of 10
  ZAN_NewTimerCallback callback;
  void* param;
  Uint32 last_fired;  // tick count of the last time the timer was due
  ZAN_TimerRecord* next;
};

int ZAN_TimerStart();
void ZAN_TimerStop();

// 0: no thread runs timers; 1: the timer thread; 2: the event thread. 0, or -1
// with "Timer already initialized" once the timer subsystem has started.
int ZAN_SetTimerThreadMode(int mode);

// The thread mode in force (0, 1 or 2, as above).
int ZAN_TimerThreadMode();

// True from the first timer added until the timers are cleared: only then
// does the thread that runs timers need to make passes.
bool ZAN_TimersRunning();

// One pass over the timer list, calling every timer that is due. A stop of the
// timer subsystem on another thread waits for the pass to end before it
// destroys the timer mutex.
void ZAN_RunDueTimers();
