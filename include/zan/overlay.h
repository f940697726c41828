/** @file
 * ZAN: YUV overlays, pictures in a video decoder's layout shown on a display
 * surface at any rectangle. Like every display function, they belong to the
 * client's thread. */
#ifndef ZAN_OVERLAY_H
#define ZAN_OVERLAY_H

#include "zan/types.h"
#include "zan/video.h"

ZAN_BEGIN_DECLS

/* Layouts, as four-character codes read as 32-bit little-endian values. */
#define ZAN_FOURCC_YV12 0x32315659u /**< planar 4:2:0: Y, then V (Cr), then U (Cb) */
#define ZAN_FOURCC_IYUV 0x56555949u /**< planar 4:2:0: Y, then U (Cb), then V (Cr) */
#define ZAN_FOURCC_YUY2 0x32595559u /**< packed 4:2:2: Y0 U Y1 V */
#define ZAN_FOURCC_UYVY 0x59565955u /**< packed 4:2:2: U Y0 V Y1 */
#define ZAN_FOURCC_YVYU 0x55595659u /**< packed 4:2:2: Y0 V Y1 U */

/** The lock, unlock, display and free operations of one kind of overlay. */
struct ZAN_OverlayOperations;

/** Fill the planes through `pixels`, each row `pitches` bytes long, then show
 * the overlay with ZAN_DisplayYUVOverlay. Planar layouts have three planes (Y
 * of width x height samples, then two chroma planes of (width + 1) / 2 x
 * (height + 1) / 2); packed ones have one, two pixels to every four bytes (an
 * odd width ends with a whole group whose second sample is not shown). */
typedef struct ZAN_Overlay {
  Uint32 format;
  int width, height;
  int planes;
  Uint16* pitches;
  Uint8** pixels;
  const struct ZAN_OverlayOperations* operations;
  void* private_data;  /**< the implementation's own record */
  Uint32 hardware : 1; /**< 0: converted in software */
  Uint32 unused_bits : 31;
} ZAN_Overlay;

/** A new overlay of width x height samples in one of the layouts above, shown
 * on display (normally the surface ZAN_SetVideoMode answered); null with the
 * reason in ZAN_GetError. Displays of 2, 3 and 4 bytes per pixel are supported.
 * The client's thread. */
ZAN_DECLSPEC ZAN_Overlay* ZAN_CreateYUVOverlay(int width, int height, Uint32 format, ZAN_Surface* display);

/** Starts the client's writes to the planes. 0, or -1 with the reason in
 * ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_LockYUVOverlay(ZAN_Overlay* overlay);
/** Ends the writes that ZAN_LockYUVOverlay began; null does nothing. The
 * client's thread. */
ZAN_DECLSPEC void ZAN_UnlockYUVOverlay(ZAN_Overlay* overlay);

/** Converts the overlay onto its display at dstrect, at the same size, twice the
 * size or scaled to any other size, clipped to the display, and updates that
 * part of the screen. 0 (also when nothing of dstrect is on the display), or -1
 * with the reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_DisplayYUVOverlay(ZAN_Overlay* overlay, const ZAN_Rect* dstrect);

/** Frees the overlay; null does nothing. The display surface stays the
 * caller's. The client's thread. */
ZAN_DECLSPEC void ZAN_FreeYUVOverlay(ZAN_Overlay* overlay);

ZAN_END_DECLS

#endif /* ZAN_OVERLAY_H */
