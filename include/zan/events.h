/** @file
 * ZAN: the event queue. Input reaches the program as ZAN_Event records through
 * one queue of at most 127 events, which the display start opens. The library's
 * window and event threads post into it; any thread may add, peek at or take
 * events with ZAN_PeepEvents and ZAN_PushEvent, while pumping, polling, waiting
 * and the filter and type settings belong to the client's thread. */
#ifndef ZAN_EVENTS_H
#define ZAN_EVENTS_H

#include "zan/active.h"
#include "zan/keyboard.h"
#include "zan/mouse.h"
#include "zan/types.h"

ZAN_BEGIN_DECLS

#define ZAN_RELEASED 0
#define ZAN_PRESSED 1

/* Event types. Types 14, 15 and 18 to 23 are reserved; 24 to 31 are the
 * program's own. */
enum {
  ZAN_NOEVENT = 0,
  ZAN_ACTIVEEVENT = 1,
  ZAN_KEYDOWN = 2,
  ZAN_KEYUP = 3,
  ZAN_MOUSEMOTION = 4,
  ZAN_MOUSEBUTTONDOWN = 5,
  ZAN_MOUSEBUTTONUP = 6,
  ZAN_JOYAXISMOTION = 7,
  ZAN_JOYBALLMOTION = 8,
  ZAN_JOYHATMOTION = 9,
  ZAN_JOYBUTTONDOWN = 10,
  ZAN_JOYBUTTONUP = 11,
  ZAN_QUIT = 12,
  ZAN_SYSWMEVENT = 13,
  ZAN_VIDEORESIZE = 16,
  ZAN_VIDEOEXPOSE = 17, /**< never posted by the library */
  ZAN_USEREVENT = 24,
  ZAN_NUMEVENTS = 32
};

/** A type mask has bit t set for event type t. */
#define ZAN_EVENTMASK(type) (1u << (type))
#define ZAN_ACTIVEEVENTMASK ZAN_EVENTMASK(ZAN_ACTIVEEVENT)
#define ZAN_KEYDOWNMASK ZAN_EVENTMASK(ZAN_KEYDOWN)
#define ZAN_KEYUPMASK ZAN_EVENTMASK(ZAN_KEYUP)
#define ZAN_KEYEVENTMASK (ZAN_KEYDOWNMASK | ZAN_KEYUPMASK)
#define ZAN_MOUSEMOTIONMASK ZAN_EVENTMASK(ZAN_MOUSEMOTION)
#define ZAN_MOUSEBUTTONDOWNMASK ZAN_EVENTMASK(ZAN_MOUSEBUTTONDOWN)
#define ZAN_MOUSEBUTTONUPMASK ZAN_EVENTMASK(ZAN_MOUSEBUTTONUP)
#define ZAN_MOUSEEVENTMASK (ZAN_MOUSEMOTIONMASK | ZAN_MOUSEBUTTONDOWNMASK | ZAN_MOUSEBUTTONUPMASK)
#define ZAN_JOYAXISMOTIONMASK ZAN_EVENTMASK(ZAN_JOYAXISMOTION)
#define ZAN_JOYBALLMOTIONMASK ZAN_EVENTMASK(ZAN_JOYBALLMOTION)
#define ZAN_JOYHATMOTIONMASK ZAN_EVENTMASK(ZAN_JOYHATMOTION)
#define ZAN_JOYBUTTONDOWNMASK ZAN_EVENTMASK(ZAN_JOYBUTTONDOWN)
#define ZAN_JOYBUTTONUPMASK ZAN_EVENTMASK(ZAN_JOYBUTTONUP)
#define ZAN_JOYEVENTMASK                                                                          \
  (ZAN_JOYAXISMOTIONMASK | ZAN_JOYBALLMOTIONMASK | ZAN_JOYHATMOTIONMASK | ZAN_JOYBUTTONDOWNMASK | \
   ZAN_JOYBUTTONUPMASK)
#define ZAN_QUITMASK ZAN_EVENTMASK(ZAN_QUIT)
#define ZAN_SYSWMEVENTMASK ZAN_EVENTMASK(ZAN_SYSWMEVENT)
#define ZAN_VIDEORESIZEMASK ZAN_EVENTMASK(ZAN_VIDEORESIZE)
#define ZAN_VIDEOEXPOSEMASK ZAN_EVENTMASK(ZAN_VIDEOEXPOSE)
/* Every type; also the type argument of ZAN_EventState meaning all of them
 * (it reads 0xFF there). Events of a type above 31 are matched only by this
 * mask. */
#define ZAN_ALLEVENTS 0xFFFFFFFFu

typedef struct ZAN_ActiveEvent {
  Uint8 type;
  Uint8 gain;  /**< 1 gained, 0 lost */
  Uint8 state; /**< the ZAN_APP* bits that changed */
} ZAN_ActiveEvent;

typedef struct ZAN_KeyboardEvent {
  Uint8 type;
  Uint8 which; /**< 0 */
  Uint8 state; /**< ZAN_PRESSED or ZAN_RELEASED */
  ZAN_keysym keysym;
} ZAN_KeyboardEvent;

typedef struct ZAN_MouseMotionEvent {
  Uint8 type;
  Uint8 which; /**< 0 */
  Uint8 state; /**< button state */
  Uint16 x, y;
  Sint16 xrel, yrel;
} ZAN_MouseMotionEvent;

typedef struct ZAN_MouseButtonEvent {
  Uint8 type;
  Uint8 which; /**< 0 */
  Uint8 button;
  Uint8 state; /**< ZAN_PRESSED or ZAN_RELEASED */
  Uint16 x, y;
} ZAN_MouseButtonEvent;

typedef struct ZAN_JoyAxisEvent {
  Uint8 type;
  Uint8 which; /**< the joystick's device index */
  Uint8 axis;
  Sint16 value;
} ZAN_JoyAxisEvent;

typedef struct ZAN_JoyBallEvent {
  Uint8 type;
  Uint8 which;
  Uint8 ball;
  Sint16 xrel, yrel;
} ZAN_JoyBallEvent;

typedef struct ZAN_JoyHatEvent {
  Uint8 type;
  Uint8 which;
  Uint8 hat;
  Uint8 value;
} ZAN_JoyHatEvent;

typedef struct ZAN_JoyButtonEvent {
  Uint8 type;
  Uint8 which;
  Uint8 button;
  Uint8 state; /**< ZAN_PRESSED or ZAN_RELEASED */
} ZAN_JoyButtonEvent;

typedef struct ZAN_ResizeEvent {
  Uint8 type;
  Sint32 w, h; /**< the new window size */
} ZAN_ResizeEvent;

typedef struct ZAN_ExposeEvent {
  Uint8 type;
} ZAN_ExposeEvent;

typedef struct ZAN_QuitEvent {
  Uint8 type;
} ZAN_QuitEvent;

/** Types ZAN_USEREVENT to 31: the queue copies every byte of the record. */
typedef struct ZAN_UserEvent {
  Uint8 type;
  int code;
  void* data1;
  void* data2;
} ZAN_UserEvent;

/** A window-system message. */
typedef struct ZAN_SysWMmsg {
  Uint32 message;
  Uint32 param;
} ZAN_SysWMmsg;

/** The queue keeps its own copy of the message (in a ring of 128, so a copy may
 * be overwritten while its event is still queued); msg points at that copy. */
typedef struct ZAN_SysWMEvent {
  Uint8 type;
  ZAN_SysWMmsg* msg;
} ZAN_SysWMEvent;

typedef union ZAN_Event {
  Uint8 type;
  ZAN_ActiveEvent active;
  ZAN_KeyboardEvent key;
  ZAN_MouseMotionEvent motion;
  ZAN_MouseButtonEvent button;
  ZAN_JoyAxisEvent jaxis;
  ZAN_JoyBallEvent jball;
  ZAN_JoyHatEvent jhat;
  ZAN_JoyButtonEvent jbutton;
  ZAN_ResizeEvent resize;
  ZAN_ExposeEvent expose;
  ZAN_QuitEvent quit;
  ZAN_UserEvent user;
  ZAN_SysWMEvent syswm;
} ZAN_Event;

typedef enum ZAN_eventaction { ZAN_ADDEVENT = 0, ZAN_PEEKEVENT = 1, ZAN_GETEVENT = 2 } ZAN_eventaction;

/** ZAN_ADDEVENT appends the first numevents records of events (as many as fit).
 * ZAN_PEEKEVENT copies up to numevents queued events whose type is in mask,
 * oldest first; ZAN_GETEVENT also removes them, keeping the others in order.
 * With a null array nothing is copied or removed and the answer says whether
 * a matching event is queued (1) or not (0). Answers the number of events
 * added or copied, or -1 when the queue is not open, or cannot be locked (with
 * the reason in ZAN_GetError), or, with a message, for any other action. Any
 * thread. */
ZAN_DECLSPEC int ZAN_PeepEvents(ZAN_Event* events, int numevents, ZAN_eventaction action, Uint32 mask);

/** Collects pending input; does nothing while the library's event thread runs.
 * The client's thread. */
ZAN_DECLSPEC void ZAN_PumpEvents(void);

/** Pumps, then takes the oldest event into *event: 1 when there was one, else
 * 0. With a null event nothing is taken; the answer says whether one is queued.
 * The client's thread. */
ZAN_DECLSPEC int ZAN_PollEvent(ZAN_Event* event);

/** Waits for an event (polling every 10 ms) and takes it: 1, or 0 when the
 * queue is not open. The client's thread. */
ZAN_DECLSPEC int ZAN_WaitEvent(ZAN_Event* event);

/** Appends a copy of the event whatever its type's state and the filter say: 0,
 * or -1 with the reason in ZAN_GetError when the event is null or the queue is
 * full or not open. Any thread. */
ZAN_DECLSPEC int ZAN_PushEvent(ZAN_Event* event);

/** Called for every event the library posts, on the thread that posts it,
 * before it enters the queue: 0 drops the event. */
typedef int (*ZAN_EventFilter)(const ZAN_Event* event);

/** Installs the filter (null: none) and discards every queued event. The
 * client's thread. */
ZAN_DECLSPEC void ZAN_SetEventFilter(ZAN_EventFilter filter);
/** The installed filter, or null. The client's thread. */
ZAN_DECLSPEC ZAN_EventFilter ZAN_GetEventFilter(void);

#define ZAN_QUERY (-1)
#define ZAN_IGNORE 0
#define ZAN_ENABLE 1

/** Whether the library posts events of a type: ZAN_ENABLE or ZAN_IGNORE sets
 * it and discards every queued event (of any type); ZAN_QUERY only asks.
 * Answers the previous state. For ZAN_ALLEVENTS it sets every type and
 * answers 1 when any type was enabled before. A type above 31 answers
 * ZAN_IGNORE and changes nothing. The client's thread. */
ZAN_DECLSPEC Uint8 ZAN_EventState(Uint8 type, int state);

ZAN_END_DECLS

#endif /* ZAN_EVENTS_H */
