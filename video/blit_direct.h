// Row blitters from direct-colour sources (2, 3 or 4 bytes per pixel) and the
// lookup tables of the 5-6-5 expanders. The selector is declared in blit.h.
#pragma once

#include <array>

#include "video/blit.h"
#include "zan/types.h"

// 0x00RRGGBB sources onto fixed destination layouts.
void BlitRGB888To332(BlitInfo* info);
void BlitRGB888To332Mapped(BlitInfo* info);
void BlitRGB888To555(BlitInfo* info);
void BlitRGB888To565(BlitInfo* info);

// 5-6-5 sources onto 32-bit destinations in the order of the name, alpha 255.
void Blit565ToARGB8888(BlitInfo* info);
void Blit565ToABGR8888(BlitInfo* info);
void Blit565ToRGBA8888(BlitInfo* info);
void Blit565ToBGRA8888(BlitInfo* info);

// Any direct-colour source onto any destination, by the two formats.
void BlitDirectToIndex8(BlitInfo* info);
void BlitDirectToDirect(BlitInfo* info);
void BlitDirectToDirectCopyAlpha(BlitInfo* info);

// The same, leaving destination pixels under source pixels that match the colour key.
void BlitDirectToIndex8Key(BlitInfo* info);
void Blit2To2Key(BlitInfo* info);
void BlitDirectToDirectKey(BlitInfo* info);
void BlitDirectToDirectKeyCopyAlpha(BlitInfo* info);

// One pair of words per byte value v: element 2v is what v contributes as the
// low byte of a 5-6-5 pixel, element 2v + 1 what it contributes as the high byte.
using Lookup565 = std::array<Uint32, 512>;
extern const Lookup565 kLookup565ToARGB8888;
extern const Lookup565 kLookup565ToABGR8888;
extern const Lookup565 kLookup565ToRGBA8888;
extern const Lookup565 kLookup565ToBGRA8888;

// What the selector takes as the processor's MMX answer. Null (the default)
// asks ZAN_HasMMX; tests put in their own answer to reach both paths on one
// machine while ZAN_HasMMX keeps reporting the processor's.
using MmxQuery = int (*)();
void SetDirectBlitMmxQuery(MmxQuery query);
