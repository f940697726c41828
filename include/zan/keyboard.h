/** @file
 * ZAN: the keyboard: key records, key state, modifiers, key names, key repeat
 * and character translation. The display's window thread keeps the state these
 * functions read and set, without a lock: call them from the client's thread. */
#ifndef ZAN_KEYBOARD_H
#define ZAN_KEYBOARD_H

#include "zan/keysym.h"
#include "zan/types.h"

ZAN_BEGIN_DECLS

/** One key press or release as the key events carry it. */
typedef struct ZAN_keysym {
  Uint8 scancode; /**< the display driver's hardware code */
  ZANKey sym;
  ZANMod mod;     /**< the modifiers in force for this key */
  Uint16 unicode; /**< the character; 0 when translation is off or there is none */
} ZAN_keysym;

/** Switches the translation of keys into characters (the unicode field) on (1)
 * or off (0); a negative argument only asks. Answers the previous setting. The
 * client's thread. */
ZAN_DECLSPEC int ZAN_EnableUNICODE(int enable);

/** Held keys repeat their key-down event: the first repeat after more than
 * delay milliseconds plus interval, then every more than interval
 * milliseconds. A delay of 0 turns repeating off (the start value). 0, or -1
 * with the reason in ZAN_GetError when either value is negative (the settings
 * stay). The client's thread. */
ZAN_DECLSPEC int ZAN_EnableKeyRepeat(int delay, int interval);

/** The state of every key symbol, indexed by ZANKey: 1 pressed, 0 released.
 * Stores the number of entries (ZANK_COUNT) through numkeys when it is not
 * null. The array belongs to the library and follows the key events. Never
 * null. The client's thread. */
ZAN_DECLSPEC Uint8* ZAN_GetKeyState(int* numkeys);

/** The modifiers in force now. The client's thread. */
ZAN_DECLSPEC ZANMod ZAN_GetModState(void);
/** Replaces the modifier set; posts nothing. The client's thread. */
ZAN_DECLSPEC void ZAN_SetModState(ZANMod modstate);

/** The key's name ("a", "left shift", "[7]", ...), or "unknown key" for a
 * symbol that has none or lies outside 0 to ZANK_COUNT - 1. Never null. Any
 * thread. */
ZAN_DECLSPEC const char* ZAN_GetKeyName(ZANKey key);

ZAN_END_DECLS

#endif /* ZAN_KEYBOARD_H */
