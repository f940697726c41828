/** @file
 * ZAN: threads. Any thread may create, wait for or kill threads. */
#ifndef ZAN_THREAD_H
#define ZAN_THREAD_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

/** One started thread; freed by ZAN_WaitThread or ZAN_KillThread. */
typedef struct ZAN_Thread ZAN_Thread;

/** What a thread runs; its result is what ZAN_WaitThread reports. */
typedef int (*ZAN_ThreadFunction)(void* data);

/** A begin-thread operation starts a new thread that runs entry(arg) on a stack
 * of at least stack_size bytes and answers the new thread's identifier, or 0
 * when no thread could be started. The library waits for and kills the thread
 * through that identifier, so it must be the one ZAN_BeginThread answered for
 * the thread: a begin-thread of a program's own does its own work and then
 * starts the thread with ZAN_BeginThread. */
typedef Uint32 (*ZAN_BeginThreadFunction)(void (*entry)(void* arg), Uint32 stack_size, void* arg);

/** An end-thread operation is the last call of the new thread; it may end the
 * thread there (ZAN_EndThread does). */
typedef void (*ZAN_EndThreadFunction)(void);

/** Starts fn(data) through the given begin-thread and end-thread operations (the
 * end-thread operation may be null) and returns once the thread runs. The new
 * thread has its own error message. Null with the reason in ZAN_GetError. Any
 * thread. */
ZAN_DECLSPEC ZAN_Thread* ZAN_CreateThread_Core(ZAN_ThreadFunction fn, void* data,
                                               ZAN_BeginThreadFunction begin, ZAN_EndThreadFunction end);

/** ZAN_CreateThread_Core with the library's own begin-thread and end-thread. Null
 * with the reason in ZAN_GetError. Any thread. */
ZAN_DECLSPEC ZAN_Thread* ZAN_CreateThread(ZAN_ThreadFunction fn, void* data);

/** The library's own begin-thread operation: the new thread's identifier, or 0
 * when none could be started. Any thread. */
ZAN_DECLSPEC Uint32 ZAN_BeginThread(void (*entry)(void* arg), Uint32 stack_size, void* arg);
/** The library's own end-thread operation: ends the calling thread. Only as the
 * last call of a thread that ZAN_BeginThread started. */
ZAN_DECLSPEC void ZAN_EndThread(void);

/** The calling thread's identifier. Any thread. */
ZAN_DECLSPEC Uint32 ZAN_ThreadID(void);

/** A thread's identifier; for null, the caller's. Any thread. */
ZAN_DECLSPEC Uint32 ZAN_GetThreadID(ZAN_Thread* thread);

/** Waits for the thread to end, stores its result through status (if not null)
 * and frees the thread. Null does nothing. Any thread but the one waited for,
 * once per thread. */
ZAN_DECLSPEC void ZAN_WaitThread(ZAN_Thread* thread, int* status);

/** Ends the thread and frees it. The thread stops at its next wait, sleep or lock
 * request inside the library (or a C library cancellation point), unwinding its
 * stack. Null does nothing. Any thread but the one killed. */
ZAN_DECLSPEC void ZAN_KillThread(ZAN_Thread* thread);

ZAN_END_DECLS

#endif /* ZAN_THREAD_H */
