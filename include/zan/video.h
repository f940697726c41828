/** @file
 * ZAN: pixel formats, surfaces and blits, and the display.
 *
 * Every function here belongs to the client's thread, the one that starts the
 * display and takes its events. Surfaces are not locked against other threads:
 * a surface that is not the display's may move to another thread, but is used
 * by one thread at a time. Functions that take a surface expect a valid one. */
#ifndef ZAN_VIDEO_H
#define ZAN_VIDEO_H

#include "zan/rwops.h"
#include "zan/types.h"

ZAN_BEGIN_DECLS

typedef struct ZAN_Color {
  Uint8 r;
  Uint8 g;
  Uint8 b;
  Uint8 unused;
} ZAN_Color;

typedef struct ZAN_Palette {
  int ncolors;
  ZAN_Color* colors;
} ZAN_Palette;

/** How a pixel value encodes a colour: an index into `palette` (1, 4 or 8 bits
 * per pixel) or packed channels. A channel's 8-bit value v is stored as
 * (v >> loss) << shift within its mask. */
typedef struct ZAN_PixelFormat {
  ZAN_Palette* palette;
  Uint8 bits_per_pixel;
  Uint8 bytes_per_pixel;
  Uint8 r_loss, g_loss, b_loss, a_loss;
  Uint8 r_shift, g_shift, b_shift, a_shift;
  Uint32 r_mask, g_mask, b_mask, a_mask;
  Uint32 colour_key; /**< the transparent pixel value, with ZAN_SRCCOLORKEY */
  Uint8 alpha;       /**< the per-surface alpha, 255 opaque, with ZAN_SRCALPHA */
} ZAN_PixelFormat;

typedef struct ZAN_Rect {
  Sint16 x, y;
  Uint16 w, h;
} ZAN_Rect;

struct ZAN_BlitMap;
struct ZAN_hwdata;

typedef struct ZAN_Surface {
  Uint32 flags;
  ZAN_PixelFormat* format;
  int width, height;
  Uint16 pitch; /**< bytes per row */
  void* pixels; /**< null for a surface of width or height 0 */
  int offset;   /**< added to pixels while the surface is locked */
  struct ZAN_hwdata* hwdata;
  ZAN_Rect clip_rect; /**< blits and fills into the surface stay inside it */
  Uint32 locked;      /**< lock nesting count */
  struct ZAN_BlitMap* map;
  Uint32 format_version;
  int refcount; /**< raise it to keep the surface across one ZAN_FreeSurface */
} ZAN_Surface;

/* Surface flags. */
#define ZAN_SWSURFACE 0x00000000u
#define ZAN_HWSURFACE 0x00000001u
#define ZAN_ASYNCBLIT 0x00000004u
#define ZAN_HWACCEL 0x00000100u
#define ZAN_SRCCOLORKEY 0x00001000u
#define ZAN_RLEACCELOK 0x00002000u
#define ZAN_RLEACCEL 0x00004000u
#define ZAN_SRCALPHA 0x00010000u
#define ZAN_PREALLOC 0x01000000u

/** Whether the surface must be locked before its pixels are touched directly. */
#define ZAN_MUSTLOCK(surface) \
  ((surface)->offset || (((surface)->flags & (ZAN_HWSURFACE | ZAN_ASYNCBLIT | ZAN_RLEACCEL)) != 0))

/** The pixel value of a colour in format: the nearest palette entry, or the
 * packed channels with alpha opaque. The client's thread. */
ZAN_DECLSPEC Uint32 ZAN_MapRGB(const ZAN_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b);
/** The pixel value of a colour with alpha in format (alpha is ignored where the
 * format has none). The client's thread. */
ZAN_DECLSPEC Uint32 ZAN_MapRGBA(const ZAN_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
/** The colour of a pixel value in format, each channel widened to 8 bits. The
 * client's thread. */
ZAN_DECLSPEC void ZAN_GetRGB(Uint32 pixel, const ZAN_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b);
/** The colour and alpha of a pixel value in format (255 where it has no
 * alpha). The client's thread. */
ZAN_DECLSPEC void ZAN_GetRGBA(Uint32 pixel, const ZAN_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b,
                              Uint8* a);

/** A new surface of width x height pixels of depth bits with the given channel
 * masks (all 0: a palette for depths up to 8), its pixels zeroed. Null with
 * the reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC ZAN_Surface* ZAN_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 r_mask,
                                               Uint32 g_mask, Uint32 b_mask, Uint32 a_mask);
/** A surface over the caller's pixel memory, which the caller keeps and frees.
 * Null with the reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC ZAN_Surface* ZAN_CreateRGBSurfaceFrom(void* pixels, int width, int height, int depth, int pitch,
                                                   Uint32 r_mask, Uint32 g_mask, Uint32 b_mask,
                                                   Uint32 a_mask);
/** Drops one reference; the last frees the surface with its format, palette and
 * (unless the caller supplied them) pixels. Null and the display surface are
 * left alone. The client's thread. */
ZAN_DECLSPEC void ZAN_FreeSurface(ZAN_Surface* surface);

/** Makes the pixels safe to touch directly (see ZAN_MUSTLOCK); locks nest. 0,
 * or -1 with the reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_LockSurface(ZAN_Surface* surface);
/** Undoes one ZAN_LockSurface. The client's thread. */
ZAN_DECLSPEC void ZAN_UnlockSurface(ZAN_Surface* surface);

/** Sets the transparent pixel value for blits from the surface. flag:
 * ZAN_SRCCOLORKEY (optionally with ZAN_RLEACCEL) sets the key, 0 clears it.
 * Always 0. The client's thread. */
ZAN_DECLSPEC int ZAN_SetColorKey(ZAN_Surface* surface, Uint32 flag, Uint32 key);
/** Sets the per-surface alpha for blits from the surface. flag: ZAN_SRCALPHA
 * (optionally with ZAN_RLEACCEL) blends by value, 0 turns blending off. Always
 * 0. The client's thread. */
ZAN_DECLSPEC int ZAN_SetAlpha(ZAN_Surface* surface, Uint32 flag, Uint8 value);

/** Sets the rectangle that blits and fills into the surface keep to, cut to the
 * surface; a null rect means the whole surface. Nonzero when the resulting clip
 * is not empty; 0 for a null surface. The client's thread. */
ZAN_DECLSPEC int ZAN_SetClipRect(ZAN_Surface* surface, const ZAN_Rect* rect);
/** Copies the clip rectangle into rect; does nothing when either is null. The
 * client's thread. */
ZAN_DECLSPEC void ZAN_GetClipRect(ZAN_Surface* surface, ZAN_Rect* rect);

/* Display-mode flags for ZAN_SetVideoMode, kept in the display surfaces' flags
 * beside the surface flags above. */
#define ZAN_OPENGL 0x00000002u
#define ZAN_OPENGLBLIT 0x0000000Au
#define ZAN_RESIZABLE 0x00000010u
#define ZAN_NOFRAME 0x00000020u
#define ZAN_ANYFORMAT 0x10000000u
#define ZAN_HWPALETTE 0x20000000u
#define ZAN_DOUBLEBUF 0x40000000u
#define ZAN_FULLSCREEN 0x80000000u

/** What the display can do: one 32-bit word of flags, bit 0 first. */
typedef struct ZAN_VideoInfo {
  Uint32 hw_surfaces : 1;    /**< surfaces in display memory can be made */
  Uint32 window_manager : 1; /**< a window manager is there */
  Uint32 unused_bits1 : 7;
  Uint32 accel_hw_copy : 1;     /**< display-to-display blits are accelerated */
  Uint32 accel_hw_colorkey : 1; /**< ... with a colour key */
  Uint32 accel_hw_alpha : 1;    /**< ... with alpha */
  Uint32 accel_sw_copy : 1;     /**< memory-to-display blits are accelerated */
  Uint32 accel_sw_colorkey : 1; /**< ... with a colour key */
  Uint32 accel_sw_alpha : 1;    /**< ... with alpha */
  Uint32 accel_fill : 1;        /**< fills are accelerated */
  Uint32 unused_bits2 : 16;
  Uint32 video_memory;             /**< kilobytes */
  ZAN_PixelFormat* display_format; /**< the screen surface's format */
} ZAN_VideoInfo;

/** A new copy of the surface in another format, with flags (ZAN_SRCCOLORKEY,
 * ZAN_SRCALPHA, ZAN_RLEACCEL) carried over as asked. Null with the reason in
 * ZAN_GetError. The client's thread. */
ZAN_DECLSPEC ZAN_Surface* ZAN_ConvertSurface(ZAN_Surface* surface, ZAN_PixelFormat* format, Uint32 flags);

/** Blits with clipping: srcrect null means the whole source; only dstrect's x
 * and y are read, and it receives the rectangle actually drawn. 0, or -1 with
 * the reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_UpperBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect);
/** ZAN_UpperBlit under its usual name. */
#define ZAN_BlitSurface ZAN_UpperBlit
/** Blits rectangles that are already clipped. 0, or -1 with the reason in
 * ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_LowerBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect);

/** Fills rect (null: the clip rectangle), clipped, with the pixel value color;
 * rect receives the part filled. 0, or -1 with the reason in ZAN_GetError. The
 * client's thread. */
ZAN_DECLSPEC int ZAN_FillRect(ZAN_Surface* dst, ZAN_Rect* rect, Uint32 color);

/** Copies srcrect of src (null: all of it) into dstrect of dst (null: all of
 * it), scaled by nearest-neighbour sampling. The two surfaces must have the
 * same depth; pixels are copied as raw values and neither surface is locked
 * (lock them first where they must be). 0, or -1 with the reason in
 * ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_SoftStretch(ZAN_Surface* src, const ZAN_Rect* srcrect, ZAN_Surface* dst,
                                 const ZAN_Rect* dstrect);

/** Reads a BMP image from the stream's current position into a new surface.
 * Null with the reason in ZAN_GetError. A nonzero freesrc closes the stream
 * before returning, on failure too. Any thread, for a surface of its own. */
ZAN_DECLSPEC ZAN_Surface* ZAN_LoadBMP_RW(ZAN_RW* src, int freesrc);
/** Writes the surface as a BMP image: an 8-bit palette surface with its palette,
 * any surface without a palette as 24 bits. 0, or -1 with the reason in
 * ZAN_GetError. A nonzero freedst closes the stream before returning, on
 * failure too. The thread that uses the surface. */
ZAN_DECLSPEC int ZAN_SaveBMP_RW(ZAN_Surface* surface, ZAN_RW* dst, int freedst);

/** Starts the display with the driver named driver_name (a prefix match; null
 * for the first that works), its event queue and event thread;
 * ZAN_Init(ZAN_INIT_VIDEO) calls it with the value of ZAN_VIDEODRIVER. 0, or -1
 * with the reason in ZAN_GetError. The client's thread, which then owns the
 * display. */
ZAN_DECLSPEC int ZAN_VideoInit(const char* driver_name, Uint32 flags);
/** Stops the display, its window, event queue and event thread. The client's
 * thread. */
ZAN_DECLSPEC void ZAN_VideoQuit(void);
/** Copies the running driver's name into namebuf, cut to maxlen - 1 characters,
 * and answers namebuf; null when none runs, and for a null buffer or a length
 * below 1. The client's thread. */
ZAN_DECLSPEC char* ZAN_VideoDriverName(char* namebuf, int maxlen);
/** The surface to draw into; null before a mode is set. The client's thread. */
ZAN_DECLSPEC ZAN_Surface* ZAN_GetVideoSurface(void);
/** What the display can do, or null before the display starts. The client's
 * thread. */
ZAN_DECLSPEC const ZAN_VideoInfo* ZAN_GetVideoInfo(void);
/** Available sizes for a format (null: the display's), largest first and
 * ending with null; null when there is none, (ZAN_Rect**)-1 when any size
 * will do. The client's thread. */
ZAN_DECLSPEC ZAN_Rect** ZAN_ListModes(ZAN_PixelFormat* format, Uint32 flags);
/** The depth a mode of exactly this size would get, or 0. The client's
 * thread. */
ZAN_DECLSPEC int ZAN_VideoModeOK(int width, int height, int bpp, Uint32 flags);
/** Sets a mode (depth 0: the display's own) and answers the surface to draw
 * into, or null with the reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC ZAN_Surface* ZAN_SetVideoMode(int width, int height, int bpp, Uint32 flags);

/** A new copy of the surface in the display's format, for fast blits to the
 * screen. Null with the reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC ZAN_Surface* ZAN_DisplayFormat(ZAN_Surface* surface);
/** A new copy in the display's format with an alpha channel. Null with the
 * reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC ZAN_Surface* ZAN_DisplayFormatAlpha(ZAN_Surface* surface);

/** Shows one rectangle of the screen surface. A w or h of 0 means the surface's
 * width or height; a rectangle reaching past the edge updates nothing. The
 * client's thread. */
ZAN_DECLSPEC void ZAN_UpdateRect(ZAN_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h);
/** Shows numrects rectangles of the screen surface, as ZAN_UpdateRect does. The
 * client's thread. */
ZAN_DECLSPEC void ZAN_UpdateRects(ZAN_Surface* screen, int numrects, ZAN_Rect* rects);
/** Shows a double-buffered display's back buffer, or updates the whole
 * screen. 0, or the driver's answer (-1 with the reason in ZAN_GetError). The
 * client's thread. */
ZAN_DECLSPEC int ZAN_Flip(ZAN_Surface* screen);

/* Palettes: the logical one decides how pixel values read, the physical one
 * what the display shows. */
#define ZAN_LOGPAL 0x01
#define ZAN_PHYSPAL 0x02
/** Sets ncolors entries from firstcolor of the surface's logical and/or
 * physical palette (flags: ZAN_LOGPAL, ZAN_PHYSPAL). 1 when every colour was
 * set, else 0 (no display, a surface without a palette, or entries outside it).
 * The client's thread. */
ZAN_DECLSPEC int ZAN_SetPalette(ZAN_Surface* surface, int flags, ZAN_Color* colors, int firstcolor,
                                int ncolors);
/** ZAN_SetPalette of both palettes. 1 when every colour was set, else 0. The
 * client's thread. */
ZAN_DECLSPEC int ZAN_SetColors(ZAN_Surface* surface, ZAN_Color* colors, int firstcolor, int ncolors);

/** Sets the display's gamma as one exponent per channel. 0, or -1 with the
 * reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_SetGamma(float red, float green, float blue);
/** Sets the display's gamma as one 256-entry ramp per channel (a null ramp stays
 * as it is). 0, or -1 with the reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_SetGammaRamp(const Uint16* red, const Uint16* green, const Uint16* blue);
/** Copies the display's gamma ramps (256 entries each) into the arrays that are
 * not null. 0, or -1 with the reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_GetGammaRamp(Uint16* red, Uint16* green, Uint16* blue);

/** 3D library entry points. The attributes take effect at the next mode set
 * with ZAN_OPENGL. */
typedef enum ZAN_GLattr {
  ZAN_GL_RED_SIZE = 0,
  ZAN_GL_GREEN_SIZE = 1,
  ZAN_GL_BLUE_SIZE = 2,
  ZAN_GL_ALPHA_SIZE = 3,
  ZAN_GL_BUFFER_SIZE = 4,
  ZAN_GL_DOUBLEBUFFER = 5,
  ZAN_GL_DEPTH_SIZE = 6,
  ZAN_GL_STENCIL_SIZE = 7,
  ZAN_GL_ACCUM_RED_SIZE = 8,
  ZAN_GL_ACCUM_GREEN_SIZE = 9,
  ZAN_GL_ACCUM_BLUE_SIZE = 10,
  ZAN_GL_ACCUM_ALPHA_SIZE = 11,
  ZAN_GL_STEREO = 12,
  ZAN_GL_MULTISAMPLEBUFFERS = 13,
  ZAN_GL_MULTISAMPLESAMPLES = 14
} ZAN_GLattr;
/** Loads the 3D library at path (null: the driver's default). 0, or -1 with
 * the reason in ZAN_GetError; this build's driver has no 3D library. The
 * client's thread. */
ZAN_DECLSPEC int ZAN_GL_LoadLibrary(const char* path);
/** The address of a 3D library function, or null with the reason in
 * ZAN_GetError. The client's thread. */
ZAN_DECLSPEC void* ZAN_GL_GetProcAddress(const char* proc);
/** Asks for an attribute for the next ZAN_OPENGL mode. 0, or -1 with the reason
 * in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_GL_SetAttribute(ZAN_GLattr attr, int value);
/** Stores the current 3D display's attribute through value (0 on failure). 0, or
 * -1 with the reason in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC int ZAN_GL_GetAttribute(ZAN_GLattr attr, int* value);
/** Shows the 3D display's back buffer; without a ZAN_OPENGL mode it only sets
 * the message in ZAN_GetError. The client's thread. */
ZAN_DECLSPEC void ZAN_GL_SwapBuffers(void);
/** Kept for programs written for 2D blits onto a 3D display: does nothing. Any
 * thread. */
ZAN_DECLSPEC void ZAN_GL_UpdateRects(int numrects, ZAN_Rect* rects);
/** Kept for programs written for 2D blits onto a 3D display: does nothing. Any
 * thread. */
ZAN_DECLSPEC void ZAN_GL_Lock(void);
/** Kept for programs written for 2D blits onto a 3D display: does nothing. Any
 * thread. */
ZAN_DECLSPEC void ZAN_GL_Unlock(void);

/** Sets the window's title and its icon's title (null leaves one as it is); the
 * library keeps copies. The client's thread. */
ZAN_DECLSPEC void ZAN_WM_SetCaption(const char* title, const char* icon);
/** Stores the library's caption texts through the pointers that are not null
 * (null when none is set); they stay the library's. The client's thread. */
ZAN_DECLSPEC void ZAN_WM_GetCaption(char** title, char** icon);
/** Sets the window's icon. mask: one bit per pixel, rows of (width + 7) / 8
 * bytes, most significant bit leftmost; null builds one from the icon's colour
 * key or alpha. The client's thread. */
ZAN_DECLSPEC void ZAN_WM_SetIcon(ZAN_Surface* icon, Uint8* mask);
/** Asks for the window to be minimised: nonzero when it was, else 0. The
 * client's thread. */
ZAN_DECLSPEC int ZAN_WM_IconifyWindow(void);
/** Switches the display between window and full screen: nonzero when it
 * switched, else 0. The client's thread. */
ZAN_DECLSPEC int ZAN_WM_ToggleFullScreen(ZAN_Surface* surface);

typedef enum ZAN_GrabMode {
  ZAN_GRAB_QUERY = -1,
  ZAN_GRAB_OFF = 0,
  ZAN_GRAB_ON = 1,
  ZAN_GRAB_FULLSCREEN = 2 /**< internal: grabbing while in full screen */
} ZAN_GrabMode;
/** Keeps keyboard and pointer to the window (ZAN_GRAB_ON), lets them go
 * (ZAN_GRAB_OFF) or only asks (ZAN_GRAB_QUERY); answers the mode in force. The
 * client's thread. */
ZAN_DECLSPEC ZAN_GrabMode ZAN_WM_GrabInput(ZAN_GrabMode mode);

ZAN_END_DECLS

#endif /* ZAN_VIDEO_H */
