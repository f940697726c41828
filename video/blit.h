// The blit plan of a source surface and the records every row blitter shares.
#pragma once

#include "zan/types.h"
#include "zan/video.h"

struct BlitInfo {
  Uint8* src_pixels;
  int src_width, src_height;
  int src_skip;  // bytes from the end of one source row of the rectangle to the next
  Uint8* dst_pixels;
  int dst_width, dst_height;
  int dst_skip;
  void* aux;
  ZAN_PixelFormat* src_format;
  Uint8* table;
  ZAN_PixelFormat* dst_format;
};

// A row blitter: copies the rectangle described by one BlitInfo.
using BlitLoop = void (*)(BlitInfo* info);

// A blit operation over clipped rectangles: 0 or -1.
using BlitOp = int (*)(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect);

struct SoftBlitData {
  BlitLoop loop;
  void* aux;
};

// The plan for blitting a source surface onto one destination.
struct ZAN_BlitMap {
  ZAN_Surface* dst;  // null while the plan is invalid
  int identity;      // source pixels can be copied unchanged
  Uint8* table;      // colour translation, owned
  BlitOp accel_blit;
  BlitOp blit;
  void* accel_data;
  SoftBlitData* soft_data;
  Uint32 format_version;  // the destination's when the plan was built; all ones when invalid
  // A copy of the destination's format as the plan was built for it (without
  // its palette). The destination may be freed while the plan lives on (a
  // mode change frees the screen), so what is encoded again for the plan
  // later, at an unlock, reads this and never the surface.
  ZAN_PixelFormat dst_format;
};
using BlitMap = ZAN_BlitMap;

// Blit kinds: bit 0 colour key, bit 1 alpha.
enum BlitKind : int {
  kBlitPlain = 0,
  kBlitColorKey = 1,
  kBlitAlpha = 2,
  kBlitColorKeyAlpha = 3,
};

// Translation tables between palettes and pixel formats. Callers own the
// tables they get back; null with *identical set means no table is needed.
Uint8* MapPaletteToPalette(const ZAN_Palette* src, const ZAN_Palette* dst, int* identical);
Uint8* MapPaletteToPixels(const ZAN_Palette* src, const ZAN_PixelFormat* dst);
Uint8* MapPixelsToPalette(const ZAN_PixelFormat* src, const ZAN_Palette* dst, int* identical);

BlitMap* AllocBlitMap();
void InvalidateBlitMap(BlitMap* map);
void FreeBlitMap(BlitMap* map);
int PrepareBlitMap(ZAN_Surface* src, ZAN_Surface* dst);
int ChooseBlitter(ZAN_Surface* src);
int SoftBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect);
void BlitCopy(BlitInfo* info);
void BlitCopyOverlap(BlitInfo* info);

// A blitter family's selector: a row blitter for the source surface (onto its
// map's destination) and blit kind, or null when the family does not cover it.
using BlitSelector = BlitLoop (*)(ZAN_Surface* surface, int kind);

// The blitter families and run-length operations this build contains; a null
// entry is a family that is not part of it, and its combinations are refused.
struct BlitFamilies {
  BlitSelector bitmap;                                    // sources below 8 bits per pixel
  BlitSelector index8;                                    // sources of 1 byte per pixel
  BlitSelector direct;                                    // sources of 2 to 4 bytes per pixel
  BlitSelector alpha;                                     // alpha kinds of direct-colour sources
  int (*rle_encode)(ZAN_Surface* surface);                // 0 when the surface was encoded
  void (*rle_decode)(ZAN_Surface* surface, int restore);  // restore: bring the pixels back
  BlitOp rle_colorkey_blit;
  BlitOp rle_alpha_blit;
};

BlitFamilies& ZAN_BlitFamilies();

// The direct-colour family's selector.
BlitLoop ChooseDirectBlitter(ZAN_Surface* surface, int kind);
