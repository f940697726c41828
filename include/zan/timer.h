/** @file
 * ZAN: the millisecond clock, sleeping, and periodic timers. */
#ifndef ZAN_TIMER_H
#define ZAN_TIMER_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

/** Milliseconds since the library's clock started (the first subsystem start of
 * the process, or the first use of the clock if that came earlier); wraps after
 * 2^32 ms. Any thread. */
ZAN_DECLSPEC Uint32 ZAN_GetTicks(void);

/** Sleeps at least ms milliseconds; only the calling thread waits. Any thread. */
ZAN_DECLSPEC void ZAN_Delay(Uint32 ms);

/** A timer's callback. Timers run on a library thread (the timer thread, or the
 * event thread when it started first) every 10 ms, never under a lock of the
 * library; intervals are rounded up to a multiple of 10. A callback answers its
 * next interval, or 0 to end the timer. */
typedef Uint32 (*ZAN_NewTimerCallback)(Uint32 interval, void* param);
/** One timer of ZAN_AddTimer. */
typedef struct ZAN_TimerRecord* ZAN_TimerID;

/** Adds a timer calling callback(interval, param) every interval milliseconds;
 * needs ZAN_Init(ZAN_INIT_TIMER). The timer, or null with the reason in
 * ZAN_GetError. Any thread, timer callbacks included. */
ZAN_DECLSPEC ZAN_TimerID ZAN_AddTimer(Uint32 interval, ZAN_NewTimerCallback callback, void* param);

/** 1 if the timer was found and removed, else 0. Any thread, timer callbacks
 * included. */
ZAN_DECLSPEC int ZAN_RemoveTimer(ZAN_TimerID id);

/** The single timer's callback: answers its next interval, or 0 to end it. */
typedef Uint32 (*ZAN_TimerCallback)(Uint32 interval);
/** The single timer: clears every timer (those of ZAN_AddTimer too) and, for a
 * nonzero interval, adds one calling callback(interval). 1 when a timer was
 * added, 0 when none was, -1 with the reason in ZAN_GetError. Any thread, timer
 * callbacks included. */
ZAN_DECLSPEC int ZAN_SetTimer(Uint32 interval, ZAN_TimerCallback callback);

ZAN_END_DECLS

#endif /* ZAN_TIMER_H */
