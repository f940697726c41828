/** @file
 * ZAN: starting and stopping the library and its subsystems. The record of
 * running subsystems is not locked: these functions belong to the program's
 * main thread, and none of them may be called from a callback of the library. */
#ifndef ZAN_CORE_H
#define ZAN_CORE_H

#include "zan/types.h"

ZAN_BEGIN_DECLS

#define ZAN_INIT_TIMER 0x00000001u
#define ZAN_INIT_AUDIO 0x00000010u
#define ZAN_INIT_VIDEO 0x00000020u
#define ZAN_INIT_CDROM 0x00000100u
#define ZAN_INIT_JOYSTICK 0x00000200u    /**< refused: there is no joystick driver */
#define ZAN_INIT_NOPARACHUTE 0x00100000u /**< ZAN_Init leaves fatal signals alone */
#define ZAN_INIT_EVENTTHREAD 0x01000000u
#define ZAN_INIT_EVERYTHING 0x0000FFFFu

/** Starts the subsystems in flags and, unless ZAN_INIT_NOPARACHUTE is given, the
 * handlers that shut the library down when the program dies of a fatal signal.
 * 0, or -1 with the reason in ZAN_GetError. The main thread. */
ZAN_DECLSPEC int ZAN_Init(Uint32 flags);

/** Starts the subsystems in flags that do not run yet. 0, or -1 at the first
 * failure with the reason in ZAN_GetError (the subsystems started before it
 * keep running). The main thread. */
ZAN_DECLSPEC int ZAN_InitSubSystem(Uint32 flags);

/** Stops the subsystems in flags that run. The main thread. */
ZAN_DECLSPEC void ZAN_QuitSubSystem(Uint32 flags);

/** The running subsystems among flags; 0 asks about all of them. The main
 * thread. */
ZAN_DECLSPEC Uint32 ZAN_WasInit(Uint32 flags);

/** Stops everything, reports leaked surfaces and removes the fatal-signal
 * handlers, logging each step on standard error. The main thread. */
ZAN_DECLSPEC void ZAN_Quit(void);

ZAN_END_DECLS

#endif /* ZAN_CORE_H */
