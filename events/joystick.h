// The joystick layer's internals: the record of an open joystick, the driver
// operations beneath the layer, its start and stop, and the reports through
// which a driver updates a joystick.
#pragma once

#include "zan/joystick.h"
#include "zan/types.h"

struct JoystickBall {
  Sint32 dx;
  Sint32 dy;
};

struct ZAN_Joystick {
  Uint8 index;
  const char* name;
  Sint32 num_axes;
  Sint16* axes;
  Sint32 num_hats;
  Uint8* hats;
  Sint32 num_balls;
  JoystickBall* balls;
  Sint32 num_buttons;
  Uint8* buttons;
  void* hidden;  // the driver's own data
  Sint32 ref_count;
};

struct JoystickDriver {
  // The number of devices, or negative on failure.
  int (*JoyDriverInit)();
  // Null with the error set on failure.
  const char* (*JoyDriverName)(int index);
  // Fills name, the four counts and hidden: 0, or -1 with the error set.
  int (*JoyDriverOpen)(ZAN_Joystick* joystick);
  // Reads the device and reports what changed.
  void (*JoyDriverUpdate)(ZAN_Joystick* joystick);
  void (*JoyDriverClose)(ZAN_Joystick* joystick);
  void (*JoyDriverQuit)();
};

// The driver of this build: it finds no joysticks.
extern const JoystickDriver kEmptyJoystickDriver;

// The driver the layer uses from its next start; null puts the empty one back.
// For tests.
void ZAN_SetJoystickDriver(const JoystickDriver* driver);

// The layer's start and stop, which belong to the joystick subsystem. The
// start answers the driver's count, or negative on failure.
int ZAN_JoystickInit();
void ZAN_JoystickQuit();

// Reports of a driver's update. Each updates the joystick's state and answers
// 1 when it queued an event, else 0; an element number outside the
// joystick's count changes nothing.
int ZAN_PostJoystickAxis(ZAN_Joystick* joystick, Uint8 axis, Sint16 value);
int ZAN_PostJoystickBall(ZAN_Joystick* joystick, Uint8 ball, Sint16 xrel, Sint16 yrel);
int ZAN_PostJoystickHat(ZAN_Joystick* joystick, Uint8 hat, Uint8 value);
int ZAN_PostJoystickButton(ZAN_Joystick* joystick, Uint8 button, Uint8 state);
