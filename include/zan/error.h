/* ZAN: error messages. Each library thread has its own; all other threads share one. */
#ifndef ZAN_ERROR_H
#define ZAN_ERROR_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

/* Stores a message for ZAN_GetError. The text is formatted when it is read:
 * %d (int), %p (pointer), %f (double) and %s (text) take an argument, at most
 * five in all; texts and the format are cut to 127 characters. */
ZAN_DECLSPEC void ZAN_SetError(const char* fmt, ...) ZAN_PRINTF_FORMAT(1, 2);

/* The calling thread's last message, or "" when none is set. Never null. */
ZAN_DECLSPEC const char* ZAN_GetError(void);

/* Forgets the calling thread's message. */
ZAN_DECLSPEC void ZAN_ClearError(void);

ZAN_END_DECLS

#endif /* ZAN_ERROR_H */
