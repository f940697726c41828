// Pixel formats: building them, the palette search, the 3-3-2 cube and pitches.
#pragma once

#include <array>

#include "zan/types.h"
#include "zan/video.h"

// A new format for a depth and four masks (masks are invented for a direct-colour
// depth whose colour masks are all 0); null with "Out of memory".
ZAN_PixelFormat* CreatePixelFormat(int bits_per_pixel, Uint32 r_mask, Uint32 g_mask, Uint32 b_mask,
                                   Uint32 a_mask);

// Replaces the surface's format (marking the change) and answers the new one, or null.
ZAN_PixelFormat* ReplacePixelFormat(ZAN_Surface* surface, int bits_per_pixel, Uint32 r_mask, Uint32 g_mask,
                                    Uint32 b_mask, Uint32 a_mask);

// Frees the format and its palette; null is ignored.
void FreePixelFormat(ZAN_PixelFormat* format);

// Gives the surface a new format version (never 0 or negative) and invalidates
// its blit map, so the next blit from or onto it builds a new plan.
void MarkFormatChanged(ZAN_Surface* surface);

// Fills 256 colours with the 3-3-2 cube when bits_per_pixel is 8; otherwise nothing.
void FillDitherPalette(ZAN_Color* colors, int bits_per_pixel);

// Bytes per row of the surface, rounded up to a multiple of 4, in 16 bits.
Uint16 ComputePitch(const ZAN_Surface* surface);

// The number of values a palette index of up to 8 bits can take.
inline constexpr int kIndexRange = 256;

// What every index value stands for: the palette's own colours, and black for
// the values past its count, as ZAN_GetRGB reads them. Any pixel value can
// reach a blit, whatever count the palette has (a file may claim two colours
// and use all 256), so whatever an index looks up must cover the whole range.
// A null palette gives all black.
std::array<ZAN_Color, kIndexRange> IndexedColours(const ZAN_Palette* palette);

// How many of the palette's colours an index can reach: its count cut to the
// index range, and 0 for a negative count.
int ReachableColours(const ZAN_Palette* palette);

// The index of the nearest colour (squared distance; the first of equals wins).
Uint8 NearestPaletteIndex(const ZAN_Palette* palette, Uint8 r, Uint8 g, Uint8 b);

// Advances the global format version by one and answers it; the count wraps to
// 1 where it would turn negative, so a live version is never 0 (a surface's
// initial value) nor all ones (an invalid blit map's).
Uint32 NextFormatVersion();

// Puts the global format version at value; tests use it to reach the wrap.
void SetFormatVersionForTesting(Sint32 value);

// Bytes that width pixels of a format occupy in a row, before any padding; in
// 64 bits, so no width overflows it.
Sint64 RowBytes(int width, int bits_per_pixel, int bytes_per_pixel);

// Bytes per row for width pixels of a depth, rounded up to a multiple of 4, as
// ComputePitch reckons it but without the cut to 16 bits: a surface whose answer
// exceeds 65535 cannot be represented and must be refused before it is built.
Sint64 PitchFor(int width, int bits_per_pixel);
