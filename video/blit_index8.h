// Row blitters from sources of one palette index per byte, and their selector.
#pragma once

#include "video/blit.h"

// Onto destinations of 1 to 4 bytes per pixel through the plan's table.
void BlitIndex8To1(BlitInfo* info);
void BlitIndex8To2(BlitInfo* info);
void BlitIndex8To3(BlitInfo* info);
void BlitIndex8To4(BlitInfo* info);

// The same, leaving destination pixels under the colour key as they were.
void BlitIndex8To1Key(BlitInfo* info);
void BlitIndex8To2Key(BlitInfo* info);
void BlitIndex8To3Key(BlitInfo* info);
void BlitIndex8To4Key(BlitInfo* info);

// The palette colours mixed into destinations of 2 to 4 bytes per pixel by the
// per-surface alpha, without and with the colour key.
void BlitIndex8Alpha(BlitInfo* info);
void BlitIndex8AlphaKey(BlitInfo* info);

// The member for the source surface (onto its plan's destination) and blit
// kind, or null where the family does not draw.
BlitLoop ChooseIndex8Blitter(ZAN_Surface* surface, int kind);
