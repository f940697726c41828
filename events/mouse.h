// Mouse, application state and quit requests: the posts of the display
// driver and the starts the event loop runs.
#pragma once

#include "zan/types.h"

int ZAN_MouseInit();
// Relative: (x, y) is a motion from the current position. A button state of 0
// keeps the current one. 1 when an event was queued, else 0.
int ZAN_PostMouseMotion(Uint8 buttonstate, int relative, Sint16 x, Sint16 y);
// A coordinate of 0 keeps the current one. 1 when an event was queued.
int ZAN_PostMouseButton(Uint8 state, Uint8 button, Sint16 x, Sint16 y);
// Releases every pressed button.
void ZAN_ResetMouse();

int ZAN_AppActiveInit();
// Gains (gain nonzero) or loses the ZAN_APP* bits in state. 1 when an event
// was queued.
int ZAN_PostAppActive(Uint8 gain, Uint8 state);

// Installs the handlers that turn the interrupt and termination signals into
// quit requests, unless the program has handlers of its own.
int ZAN_QuitInit();
// Puts the default handling back where ours is installed.
void ZAN_QuitQuit();
// 1 when a quit request was queued.
int ZAN_PostQuit();
// Posts the quit request a signal left for the event loop, if there is one.
void ZAN_PostPendingQuit();
