// Row blitters that blend a direct-colour source (2, 3 or 4 bytes per pixel)
// onto a palettised or direct-colour destination, with the surface's alpha or
// each pixel's, and their selector.
#pragma once

#include "video/blend.h"
#include "video/blit.h"
#include "zan/video.h"

// Onto 8-bit palettised destinations: the palette colour under each pixel is
// blended and the result stored as a 3-3-2 index (through the plan's table when
// there is one). None of them skips on alpha.
void BlitDirectToIndex8SurfaceAlpha(BlitInfo* info);
void BlitDirectToIndex8SurfaceAlphaKey(BlitInfo* info);
void BlitDirectToIndex8PixelAlpha(BlitInfo* info);

// Any direct-colour source onto any direct-colour destination, channel by
// channel through the two formats.
void BlitDirectSurfaceAlpha(BlitInfo* info);
void BlitDirectSurfaceAlphaKey(BlitInfo* info);
void BlitDirectPixelAlpha(BlitInfo* info);

// 4-byte pixels with their colour in the low 24 bits, onto the same layout.
// The surface-alpha members set the top byte to 0xFF; the pixel-alpha member
// takes alpha from the source's top byte and keeps the destination's.
void BlitRGB32SurfaceAlpha(BlitInfo* info);
void BlitRGB32SurfaceAlphaHalf(BlitInfo* info);
void BlitRGB32PixelAlpha(BlitInfo* info);

// 16-bit pixels onto the same 16-bit format, with a 5-bit alpha.
void Blit565SurfaceAlpha(BlitInfo* info);
void Blit555SurfaceAlpha(BlitInfo* info);
// The 50% blend of 565 or 555 pixels (f is blend::k565 or blend::k555), two
// pixels per 32-bit word; reads and writes only aligned words.
void Blit16SurfaceAlphaHalf(BlitInfo* info, const blend::Packed16& f);

// 0xAARRGGBB (or 0xAABBGGRR) pixels onto 565 or 555 pixels of the same
// channel order, with the top 5 bits of each pixel's alpha.
void BlitARGBTo565PixelAlpha(BlitInfo* info);
void BlitARGBTo555PixelAlpha(BlitInfo* info);

// The alpha family's selector (kind 2 or 3) for a direct-colour source onto
// its plan's destination of at least 8 bits per pixel; never null.
BlitLoop ChooseAlphaBlitter(ZAN_Surface* surface, int kind);
