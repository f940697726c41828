// The joystick driver of a machine without joysticks.
#include "events/joystick.h"
#include "zan/error.h"

namespace {

// Stands in where there are no devices: the start succeeds with a count of 0, and name and open
// fail with one shared message.
constexpr const char* kNoJoysticks = "Logic error: No joysticks available";

// Zero is a success, so the layer starts with an empty list.
int EmptyInit() { return 0; }

const char* EmptyName(int) {
  ZAN_SetError("%s", kNoJoysticks);
  return nullptr;
}

int EmptyOpen(ZAN_Joystick*) {
  ZAN_SetError("%s", kNoJoysticks);
  return -1;
}

void EmptyUpdate(ZAN_Joystick*) {}

void EmptyClose(ZAN_Joystick*) {}

void EmptyQuit() {}

}  // namespace

const JoystickDriver kEmptyJoystickDriver = {
    .JoyDriverInit = EmptyInit,
    .JoyDriverName = EmptyName,
    .JoyDriverOpen = EmptyOpen,
    .JoyDriverUpdate = EmptyUpdate,
    .JoyDriverClose = EmptyClose,
    .JoyDriverQuit = EmptyQuit,
};
