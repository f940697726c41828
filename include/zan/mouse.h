/* ZAN: mouse position and buttons. */
#ifndef ZAN_MOUSE_H
#define ZAN_MOUSE_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

/* Buttons are numbered from 1 to 8; button n has bit n - 1 of a button state. */
#define ZAN_BUTTON(n) (1u << ((n)-1))
#define ZAN_BUTTON_LEFT 1
#define ZAN_BUTTON_MIDDLE 2
#define ZAN_BUTTON_RIGHT 3
#define ZAN_BUTTON_LMASK ZAN_BUTTON(ZAN_BUTTON_LEFT)
#define ZAN_BUTTON_MMASK ZAN_BUTTON(ZAN_BUTTON_MIDDLE)
#define ZAN_BUTTON_RMASK ZAN_BUTTON(ZAN_BUTTON_RIGHT)

/* The button state; stores the pointer position (inside the screen) through
 * the pointers that are not null. */
ZAN_DECLSPEC Uint8 ZAN_GetMouseState(int* x, int* y);

/* The button state; stores the motion accumulated since the previous call
 * through the pointers that are not null, and starts a new sum. */
ZAN_DECLSPEC Uint8 ZAN_GetRelativeMouseState(int* x, int* y);

ZAN_END_DECLS

#endif /* ZAN_MOUSE_H */
