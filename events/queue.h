// The event queue's internal interface: the loop's start and stop, the
// event-thread lock, the posting helpers every producer shares, and what the
// display driver gives the queue.
#pragma once

#include "zan/events.h"
#include "zan/types.h"

inline constexpr int kMaxEvents = 128;  // ring slots; one always stays empty

// What the display front end gives the event code while the display runs.
// Any entry may be null.
struct EventDriverHooks {
  void (*pump_events)();              // collects the window system's pending input
  void (*init_keymap)();              // builds the driver's key table (keyboard start)
  void (*move_cursor)(int x, int y);  // follows the pointer with the cursor
};

// The hooks must stay valid until they are replaced; null removes them.
void ZAN_SetEventDriverHooks(const EventDriverHooks* hooks);
const EventDriverHooks* ZAN_EventDriverHooks();

// Opens the queue and starts the application state, keyboard, mouse and quit
// handling; with ZAN_INIT_EVENTTHREAD in flags also the event thread. 0, or -1
// with the error set.
int ZAN_StartEventLoop(Uint32 flags);
// Stops the event thread and closes the queue, discarding what it holds.
void ZAN_StopEventLoop();

// Keep the event thread out of its next pump (and away from whatever its pump
// touches) until the unlock. Nothing when no event thread runs or when the
// event thread itself calls.
void ZAN_LockEventThread();
void ZAN_UnlockEventThread();

// True while an event thread runs.
bool ZAN_EventThreadRunning();

// Whether the library posts events of this type.
bool ZAN_EventEnabled(Uint8 type);

// A zeroed event of the type: every post fills one of these.
ZAN_Event ZAN_BlankEvent(Uint8 type);

// The last step of every posting operation: the filter's verdict, then the
// push. 1 when the filter let the event through (whether or not it fitted),
// else 0.
int ZAN_FilterAndPush(ZAN_Event* event);

// The queue's own start and stop, run by the loop's: the open makes the lock
// and marks the queue active (0, or -1 with the error set); the close marks it
// inactive, destroys the lock once no call still uses it and empties the ring.
int ZAN_OpenEventQueue();
void ZAN_CloseEventQueue();
bool ZAN_EventQueueActive();
// No filter; every type posted except window-system messages.
void ZAN_ResetEventStates();

// The queue as it stands, for tests: queued events.
int ZAN_QueuedEventCount();
