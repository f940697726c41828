// The keyboard's internal interface: its start, the key reports of the display
// driver, key repeat and the clock key repeat reads.
#pragma once

#include "zan/keyboard.h"
#include "zan/types.h"

int ZAN_KeyboardInit();

// A key press or release: updates the key state and modifiers, sets
// keysym->mod, arms key repeat and posts the event. 1 when an event was
// queued, else 0.
int ZAN_PostKeyboard(Uint8 state, ZAN_keysym* keysym);

// Releases every pressed key (lock keys stay on) and stops key repeat.
void ZAN_ResetKeyboard();

// Posts the held key's next repeat when it is due.
void ZAN_CheckKeyRepeat();

// The clock key repeat measures with; null puts ZAN_GetTicks back. For tests.
void ZAN_SetKeyRepeatClock(Uint32 (*ticks)());
