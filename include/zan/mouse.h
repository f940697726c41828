/** @file
 * ZAN: mouse position and buttons, and cursors. The client's thread calls
 * these; the display's window thread moves the cursor under the cursor lock. */
#ifndef ZAN_MOUSE_H
#define ZAN_MOUSE_H

#include "zan/types.h"
#include "zan/video.h"

ZAN_BEGIN_DECLS

/** Buttons are numbered from 1 to 8; button n has bit n - 1 of a button state. */
#define ZAN_BUTTON(n) (1u << ((n)-1))
#define ZAN_BUTTON_LEFT 1
#define ZAN_BUTTON_MIDDLE 2
#define ZAN_BUTTON_RIGHT 3
#define ZAN_BUTTON_LMASK ZAN_BUTTON(ZAN_BUTTON_LEFT)
#define ZAN_BUTTON_MMASK ZAN_BUTTON(ZAN_BUTTON_MIDDLE)
#define ZAN_BUTTON_RMASK ZAN_BUTTON(ZAN_BUTTON_RIGHT)

/** The button state; stores the pointer position (inside the screen) through
 * the pointers that are not null. The client's thread. */
ZAN_DECLSPEC Uint8 ZAN_GetMouseState(int* x, int* y);

/** The button state; stores the motion accumulated since the previous call
 * through the pointers that are not null, and starts a new sum. The client's
 * thread. */
ZAN_DECLSPEC Uint8 ZAN_GetRelativeMouseState(int* x, int* y);

struct WMcursor; /**< a cursor as the display driver keeps it */

/** A cursor: a 1-bit image and mask, w / 8 bytes per row, most significant bit
 * leftmost. Image bit set: black; else mask bit set: white; else transparent. */
typedef struct ZAN_Cursor {
  ZAN_Rect area; /**< on the screen: the pointer position minus the hot spot */
  Sint16 hot_x, hot_y;
  Uint8* data;
  Uint8* mask;
  Uint8* save[2]; /**< what lies under it: in the screen's format, in another's */
  struct WMcursor* driver_cursor;
} ZAN_Cursor;

/** A cursor from data and mask (copied), w x h pixels with its hot spot at
 * (hot_x, hot_y); w is rounded up to a multiple of 8. Null with the reason in
 * ZAN_GetError. The client's thread. */
ZAN_DECLSPEC ZAN_Cursor* ZAN_CreateCursor(Uint8* data, Uint8* mask, int w, int h, int hot_x, int hot_y);
/** Makes cursor the display's cursor; null shows the current one again. The
 * client's thread. */
ZAN_DECLSPEC void ZAN_SetCursor(ZAN_Cursor* cursor);
/** The display's cursor, or null before the display runs. The client's
 * thread. */
ZAN_DECLSPEC ZAN_Cursor* ZAN_GetCursor(void);
/** Frees a cursor of ZAN_CreateCursor that is not in use; null does nothing.
 * The client's thread. */
ZAN_DECLSPEC void ZAN_FreeCursor(ZAN_Cursor* cursor);
/** 1 shows, 0 hides, a negative toggle only asks; answers 1 when the cursor
 * was visible before the call. The client's thread. */
ZAN_DECLSPEC int ZAN_ShowCursor(int toggle);
/** Moves the pointer to (x, y) of the display surface and posts the motion.
 * The client's thread. */
ZAN_DECLSPEC void ZAN_WarpMouse(Uint16 x, Uint16 y);

ZAN_END_DECLS

#endif /* ZAN_MOUSE_H */
