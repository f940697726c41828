// Row blitters from bitmaps (sources below 8 bits per pixel, read one bit per
// pixel, the first pixel in the top bit of each byte), and their selector.
#pragma once

#include "video/blit.h"

// Onto destinations of 1 to 4 bytes per pixel through the plan's table (onto
// 1 byte without a table, the bit itself).
void BlitBitmapTo1(BlitInfo* info);
void BlitBitmapTo2(BlitInfo* info);
void BlitBitmapTo3(BlitInfo* info);
void BlitBitmapTo4(BlitInfo* info);

// The same, leaving destination pixels under the colour key as they were.
void BlitBitmapTo1Key(BlitInfo* info);
void BlitBitmapTo2Key(BlitInfo* info);
void BlitBitmapTo3Key(BlitInfo* info);
void BlitBitmapTo4Key(BlitInfo* info);

// The palette colours mixed into destinations of 2 to 4 bytes per pixel by the
// per-surface alpha, without and with the colour key.
void BlitBitmapAlpha(BlitInfo* info);
void BlitBitmapAlphaKey(BlitInfo* info);

// The members read the rectangle's first column from aux (null: column 0) and
// take src_pixels as the start of its first row. This blit operation, which
// the selector puts in the plan, hands them both.
int BitmapSoftBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect);

// The member for the source surface (onto its plan's destination) and blit
// kind, or null where the family does not draw.
BlitLoop ChooseBitmapBlitter(ZAN_Surface* surface, int kind);
