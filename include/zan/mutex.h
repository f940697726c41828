/* ZAN: mutexes, semaphores and condition variables. Every call may come from any
 * thread. Results: 0 success, ZAN_WAIT_TIMEDOUT for a wait that ran out of time,
 * -1 for an error with the message set. */
#ifndef ZAN_MUTEX_H
#define ZAN_MUTEX_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

#define ZAN_WAIT_TIMEDOUT 1
#define ZAN_WAIT_FOREVER 0xFFFFFFFFu

/* A recursive mutex: its owner may lock it again and must unlock it as often. */
typedef struct ZAN_mutex ZAN_mutex;

ZAN_DECLSPEC ZAN_mutex* ZAN_CreateMutex(void);
ZAN_DECLSPEC void ZAN_DestroyMutex(ZAN_mutex* mutex);
ZAN_DECLSPEC int ZAN_mutexP(ZAN_mutex* mutex); /* lock */
ZAN_DECLSPEC int ZAN_mutexV(ZAN_mutex* mutex); /* unlock; -1 for a thread that does not own it */

/* A counting semaphore. */
typedef struct ZAN_sem ZAN_sem;

ZAN_DECLSPEC ZAN_sem* ZAN_CreateSemaphore(Uint32 initial_value);
ZAN_DECLSPEC void ZAN_DestroySemaphore(ZAN_sem* sem);
ZAN_DECLSPEC int ZAN_SemWait(ZAN_sem* sem);
ZAN_DECLSPEC int ZAN_SemTryWait(ZAN_sem* sem);
ZAN_DECLSPEC int ZAN_SemWaitTimeout(ZAN_sem* sem, Uint32 ms);
ZAN_DECLSPEC int ZAN_SemPost(ZAN_sem* sem);
ZAN_DECLSPEC Uint32 ZAN_SemValue(ZAN_sem* sem);

/* A condition variable, used with a ZAN_mutex that the waiter holds. */
typedef struct ZAN_cond ZAN_cond;

ZAN_DECLSPEC ZAN_cond* ZAN_CreateCond(void);
ZAN_DECLSPEC void ZAN_DestroyCond(ZAN_cond* cond);
ZAN_DECLSPEC int ZAN_CondSignal(ZAN_cond* cond);
ZAN_DECLSPEC int ZAN_CondBroadcast(ZAN_cond* cond);
ZAN_DECLSPEC int ZAN_CondWait(ZAN_cond* cond, ZAN_mutex* mutex);
ZAN_DECLSPEC int ZAN_CondWaitTimeout(ZAN_cond* cond, ZAN_mutex* mutex, Uint32 ms);

ZAN_END_DECLS

#endif /* ZAN_MUTEX_H */
