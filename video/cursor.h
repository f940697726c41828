// The cursor's internal interface: what the display front end, the screen
// updates and the mouse call. The cursor code itself lives in cursor.cc.
#pragma once

#include "zan/types.h"
#include "zan/video.h"

// Cursor state bits.
inline constexpr int CURSOR_VISIBLE = 0x01;
inline constexpr int CURSOR_SOFTWARE = 0x10;

// The current state bits (read by the screen updates to know whether the
// library draws the cursor itself).
int CursorState();

// Start and stop with the display: the arrow as default and current cursor;
// with event_thread nonzero the cursor lock is created. 0 or -1.
int CursorStart(int event_thread);
void CursorStop();

// Puts the current cursor's area at (0, 0) and clears its screen save area
// (after the screen surface was replaced).
void ResetCursor();

// Follows the pointer: from the mouse posts, on the window thread.
void MoveCursor(int x, int y);

// Draw the software cursor into a surface (the screen or the shadow) and
// take it out again, saving and restoring what lies under it.
void DrawCursor(ZAN_Surface* surface);
void EraseCursor(ZAN_Surface* surface);

// The screen's palette changed: 8-bit white and black are looked up again.
void CursorPaletteChanged();

// The cursor lock: nothing when it does not exist (no event thread).
void LockCursor();
void UnlockCursor();
