/** @file
 * ZAN: error messages. A function that fails answers -1 or null and leaves its
 * message here. Each thread the library started has its own message; all other
 * threads (the program's main thread among them) share one. */
#ifndef ZAN_ERROR_H
#define ZAN_ERROR_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

/** Stores a message for ZAN_GetError. The text is formatted when it is read:
 * %d (int), %p (pointer), %f (double) and %s (text) take an argument, at most
 * five in all; texts and the format are cut to 127 characters. Any thread. */
ZAN_DECLSPEC void ZAN_SetError(const char* fmt, ...) ZAN_PRINTF_FORMAT(1, 2);

/** The calling thread's last message, or "" when none is set. Never null. The
 * text is formatted into one buffer that all threads share: it stays valid
 * until the next call from any thread. Any thread. */
ZAN_DECLSPEC const char* ZAN_GetError(void);

/** Forgets the calling thread's message. Any thread. */
ZAN_DECLSPEC void ZAN_ClearError(void);

ZAN_END_DECLS

#endif /* ZAN_ERROR_H */
