/* ZAN: the millisecond clock, sleeping, and periodic timers. */
#ifndef ZAN_TIMER_H
#define ZAN_TIMER_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

/* Milliseconds since the library's clock started (the first subsystem start of
 * the process, or the first use of the clock if that came earlier); wraps after
 * 2^32 ms. */
ZAN_DECLSPEC Uint32 ZAN_GetTicks(void);

/* Sleeps at least ms milliseconds. */
ZAN_DECLSPEC void ZAN_Delay(Uint32 ms);

/* Timers run on a library thread every 10 ms; intervals are rounded up to a
 * multiple of 10. A callback answers its next interval, or 0 to end the timer. */
typedef Uint32 (*ZAN_NewTimerCallback)(Uint32 interval, void* param);
typedef struct ZAN_TimerRecord* ZAN_TimerID;

/* Needs ZAN_Init(ZAN_INIT_TIMER). Null on failure, with the error set. */
ZAN_DECLSPEC ZAN_TimerID ZAN_AddTimer(Uint32 interval, ZAN_NewTimerCallback callback, void* param);

/* 1 if the timer was found and removed, else 0. */
ZAN_DECLSPEC int ZAN_RemoveTimer(ZAN_TimerID id);

/* The single timer: clears every timer (those of ZAN_AddTimer too) and, for a
 * nonzero interval, adds one calling callback(interval). 1 when a timer was
 * added, 0 when none was, -1 on error. */
typedef Uint32 (*ZAN_TimerCallback)(Uint32 interval);
ZAN_DECLSPEC int ZAN_SetTimer(Uint32 interval, ZAN_TimerCallback callback);

ZAN_END_DECLS

#endif /* ZAN_TIMER_H */
