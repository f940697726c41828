/** @file
 * ZAN: mutexes, semaphores and condition variables. Every call may come from any
 * thread. Results: 0 success, ZAN_WAIT_TIMEDOUT for a wait that ran out of time,
 * -1 for an error with the reason in ZAN_GetError; a null object is such an
 * error. */
#ifndef ZAN_MUTEX_H
#define ZAN_MUTEX_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

#define ZAN_WAIT_TIMEDOUT 1
#define ZAN_WAIT_FOREVER 0xFFFFFFFFu

/** A recursive mutex: its owner may lock it again and must unlock it as often. */
typedef struct ZAN_mutex ZAN_mutex;

/** A new unlocked mutex, or null with the reason in ZAN_GetError. Any thread. */
ZAN_DECLSPEC ZAN_mutex* ZAN_CreateMutex(void);
/** Frees a mutex that no thread holds or waits for; null does nothing. Any
 * thread. */
ZAN_DECLSPEC void ZAN_DestroyMutex(ZAN_mutex* mutex);
/** Locks, waiting as long as another thread holds the mutex. 0 or -1. Any
 * thread. */
ZAN_DECLSPEC int ZAN_mutexP(ZAN_mutex* mutex);
/** Unlocks once. 0, or -1 for a thread that does not own it. Any thread. */
ZAN_DECLSPEC int ZAN_mutexV(ZAN_mutex* mutex);

/** A counting semaphore. */
typedef struct ZAN_sem ZAN_sem;

/** A new semaphore holding initial_value, or null with the reason in
 * ZAN_GetError. Any thread. */
ZAN_DECLSPEC ZAN_sem* ZAN_CreateSemaphore(Uint32 initial_value);
/** Frees a semaphore that no thread waits for; null does nothing. Any thread. */
ZAN_DECLSPEC void ZAN_DestroySemaphore(ZAN_sem* sem);
/** Waits until the value is above 0 and takes one. 0 or -1. The waiting thread
 * keeps its processor busy. Any thread. */
ZAN_DECLSPEC int ZAN_SemWait(ZAN_sem* sem);
/** Takes one without waiting: 0, ZAN_WAIT_TIMEDOUT when the value is 0, or -1.
 * Any thread. */
ZAN_DECLSPEC int ZAN_SemTryWait(ZAN_sem* sem);
/** ZAN_SemWait for at most ms milliseconds: 0, ZAN_WAIT_TIMEDOUT or -1. Any
 * thread. */
ZAN_DECLSPEC int ZAN_SemWaitTimeout(ZAN_sem* sem, Uint32 ms);
/** Adds one to the value. 0 or -1. Any thread. */
ZAN_DECLSPEC int ZAN_SemPost(ZAN_sem* sem);
/** The current value; 0 for null, with the reason in ZAN_GetError. Any thread. */
ZAN_DECLSPEC Uint32 ZAN_SemValue(ZAN_sem* sem);

/** A condition variable, used with a ZAN_mutex that the waiter holds. */
typedef struct ZAN_cond ZAN_cond;

/** A new condition variable, or null with the reason in ZAN_GetError. Any
 * thread. */
ZAN_DECLSPEC ZAN_cond* ZAN_CreateCond(void);
/** Frees a condition variable that no thread waits on; null does nothing. Any
 * thread. */
ZAN_DECLSPEC void ZAN_DestroyCond(ZAN_cond* cond);
/** Wakes one waiter, if any, and returns once it has woken. 0 or -1. Any
 * thread. */
ZAN_DECLSPEC int ZAN_CondSignal(ZAN_cond* cond);
/** Wakes every waiter and returns once all have woken. 0 or -1. Any thread. */
ZAN_DECLSPEC int ZAN_CondBroadcast(ZAN_cond* cond);
/** Unlocks mutex, waits for a signal and locks mutex again. 0 or -1. Any
 * thread that holds mutex. */
ZAN_DECLSPEC int ZAN_CondWait(ZAN_cond* cond, ZAN_mutex* mutex);
/** ZAN_CondWait for at most ms milliseconds: 0, ZAN_WAIT_TIMEDOUT or -1; mutex
 * is locked again in every case but an error. Any thread that holds mutex. */
ZAN_DECLSPEC int ZAN_CondWaitTimeout(ZAN_cond* cond, ZAN_mutex* mutex, Uint32 ms);

ZAN_END_DECLS

#endif /* ZAN_MUTEX_H */
