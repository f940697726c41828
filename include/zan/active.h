/** @file
 * ZAN: application state: whether the window has the mouse, the keyboard and
 * is shown. */
#ifndef ZAN_ACTIVE_H
#define ZAN_ACTIVE_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

#define ZAN_APPMOUSEFOCUS 0x01 /**< the pointer is over the window */
#define ZAN_APPINPUTFOCUS 0x02 /**< the window has the keyboard */
#define ZAN_APPACTIVE 0x04     /**< the window is shown (not iconified) */

/** The ZAN_APP* bits that hold now (all three once the display runs). Cannot
 * fail. The client's thread. */
ZAN_DECLSPEC Uint8 ZAN_GetAppState(void);

ZAN_END_DECLS

#endif /* ZAN_ACTIVE_H */
