/** @file
 * ZAN: joysticks. This build has no joystick driver: there are no joysticks,
 * and every function answers as on a machine without any. Call them from the
 * client's thread.
 *
 * The functions that take a joystick refuse a null one with the reason in
 * ZAN_GetError: -1 for the index, the counts and ZAN_JoystickGetBall, 0 for the
 * axis, hat and button readings. An element number outside the joystick's
 * count is refused the same way. */
#ifndef ZAN_JOYSTICK_H
#define ZAN_JOYSTICK_H

#include "zan/events.h"
#include "zan/types.h"

ZAN_BEGIN_DECLS

/** One opened joystick; each ZAN_JoystickOpen of a device answers the same
 * record, and the last ZAN_JoystickClose frees it. */
typedef struct ZAN_Joystick ZAN_Joystick;

/** The number of joysticks (0). The client's thread. */
ZAN_DECLSPEC int ZAN_NumJoysticks(void);

/** The device's name, or null with the reason in ZAN_GetError. The client's
 * thread. */
ZAN_DECLSPEC const char* ZAN_JoystickName(int device_index);

/** Opens a device. Null with the reason in ZAN_GetError when it cannot be
 * opened. The client's thread. */
ZAN_DECLSPEC ZAN_Joystick* ZAN_JoystickOpen(int device_index);

/** 1 when the device is open, else 0. The client's thread. */
ZAN_DECLSPEC int ZAN_JoystickOpened(int device_index);

/** The joystick's device index, or -1. The client's thread. */
ZAN_DECLSPEC int ZAN_JoystickIndex(ZAN_Joystick* joystick);
/** The number of axes, or -1. The client's thread. */
ZAN_DECLSPEC int ZAN_JoystickNumAxes(ZAN_Joystick* joystick);
/** The number of trackballs, or -1. The client's thread. */
ZAN_DECLSPEC int ZAN_JoystickNumBalls(ZAN_Joystick* joystick);
/** The number of hats, or -1. The client's thread. */
ZAN_DECLSPEC int ZAN_JoystickNumHats(ZAN_Joystick* joystick);
/** The number of buttons, or -1. The client's thread. */
ZAN_DECLSPEC int ZAN_JoystickNumButtons(ZAN_Joystick* joystick);
/** An axis position, -32768 to 32767; 0 when refused. The client's thread. */
ZAN_DECLSPEC Sint16 ZAN_JoystickGetAxis(ZAN_Joystick* joystick, int axis);
/** A hat's position bits; 0 when refused. The client's thread. */
ZAN_DECLSPEC Uint8 ZAN_JoystickGetHat(ZAN_Joystick* joystick, int hat);
/** Stores the motion since the previous call through the pointers that are not
 * null and starts a new sum: 0, or -1. The client's thread. */
ZAN_DECLSPEC int ZAN_JoystickGetBall(ZAN_Joystick* joystick, int ball, int* dx, int* dy);
/** 1 when the button is pressed; 0 when it is not or when refused. The
 * client's thread. */
ZAN_DECLSPEC Uint8 ZAN_JoystickGetButton(ZAN_Joystick* joystick, int button);

/** Closes one opening of the joystick; the last close frees it. The client's
 * thread. */
ZAN_DECLSPEC void ZAN_JoystickClose(ZAN_Joystick* joystick);

/** Reads every open joystick, posting its events. The client's thread. */
ZAN_DECLSPEC void ZAN_JoystickUpdate(void);

/** ZAN_QUERY, ZAN_IGNORE or ZAN_ENABLE for all five joystick event types. A
 * query answers ZAN_ENABLE when any of them is enabled; a setting answers the
 * state it was given. The client's thread. */
ZAN_DECLSPEC int ZAN_JoystickEventState(int state);

ZAN_END_DECLS

#endif /* ZAN_JOYSTICK_H */
