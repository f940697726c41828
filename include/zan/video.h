/* ZAN: pixel formats, surfaces and blits. */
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

/* How a pixel value encodes a colour: an index into `palette` (1, 4 or 8 bits
 * per pixel) or packed channels. A channel's 8-bit value v is stored as
 * (v >> loss) << shift within its mask. */
typedef struct ZAN_PixelFormat {
  ZAN_Palette* palette;
  Uint8 bits_per_pixel;
  Uint8 bytes_per_pixel;
  Uint8 r_loss, g_loss, b_loss, a_loss;
  Uint8 r_shift, g_shift, b_shift, a_shift;
  Uint32 r_mask, g_mask, b_mask, a_mask;
  Uint32 colour_key; /* the transparent pixel value, with ZAN_SRCCOLORKEY */
  Uint8 alpha;       /* the per-surface alpha, 255 opaque, with ZAN_SRCALPHA */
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
  Uint16 pitch; /* bytes per row */
  void* pixels; /* null for a surface of width or height 0 */
  int offset;   /* added to pixels while the surface is locked */
  struct ZAN_hwdata* hwdata;
  ZAN_Rect clip_rect; /* blits and fills into the surface stay inside it */
  Uint32 locked;      /* lock nesting count */
  struct ZAN_BlitMap* map;
  Uint32 format_version;
  int refcount; /* raise it to keep the surface across one ZAN_FreeSurface */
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

/* Whether the surface must be locked before its pixels are touched directly. */
#define ZAN_MUSTLOCK(surface) \
  ((surface)->offset || (((surface)->flags & (ZAN_HWSURFACE | ZAN_ASYNCBLIT | ZAN_RLEACCEL)) != 0))

ZAN_DECLSPEC Uint32 ZAN_MapRGB(const ZAN_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b);
ZAN_DECLSPEC Uint32 ZAN_MapRGBA(const ZAN_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b, Uint8 a);
ZAN_DECLSPEC void ZAN_GetRGB(Uint32 pixel, const ZAN_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b);
ZAN_DECLSPEC void ZAN_GetRGBA(Uint32 pixel, const ZAN_PixelFormat* format, Uint8* r, Uint8* g, Uint8* b,
                              Uint8* a);

/* Surfaces. Null on failure, with the error set. */
ZAN_DECLSPEC ZAN_Surface* ZAN_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 r_mask,
                                               Uint32 g_mask, Uint32 b_mask, Uint32 a_mask);
/* A surface over the caller's pixel memory, which the caller keeps and frees. */
ZAN_DECLSPEC ZAN_Surface* ZAN_CreateRGBSurfaceFrom(void* pixels, int width, int height, int depth, int pitch,
                                                   Uint32 r_mask, Uint32 g_mask, Uint32 b_mask,
                                                   Uint32 a_mask);
ZAN_DECLSPEC void ZAN_FreeSurface(ZAN_Surface* surface);

ZAN_DECLSPEC int ZAN_LockSurface(ZAN_Surface* surface);
ZAN_DECLSPEC void ZAN_UnlockSurface(ZAN_Surface* surface);

/* flag: ZAN_SRCCOLORKEY (optionally with ZAN_RLEACCEL) sets the key, 0 clears it. */
ZAN_DECLSPEC int ZAN_SetColorKey(ZAN_Surface* surface, Uint32 flag, Uint32 key);
/* flag: ZAN_SRCALPHA (optionally with ZAN_RLEACCEL) blends by value, 0 turns blending off. */
ZAN_DECLSPEC int ZAN_SetAlpha(ZAN_Surface* surface, Uint32 flag, Uint8 value);

/* Null rect: the whole surface. Nonzero when the resulting clip is not empty. */
ZAN_DECLSPEC int ZAN_SetClipRect(ZAN_Surface* surface, const ZAN_Rect* rect);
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

/* What the display can do: one 32-bit word of flags, bit 0 first. */
typedef struct ZAN_VideoInfo {
  Uint32 hw_surfaces : 1;    /* surfaces in display memory can be made */
  Uint32 window_manager : 1; /* a window manager is there */
  Uint32 unused_bits1 : 7;
  Uint32 accel_hw_copy : 1;     /* display-to-display blits are accelerated */
  Uint32 accel_hw_colorkey : 1; /* ... with a colour key */
  Uint32 accel_hw_alpha : 1;    /* ... with alpha */
  Uint32 accel_sw_copy : 1;     /* memory-to-display blits are accelerated */
  Uint32 accel_sw_colorkey : 1; /* ... with a colour key */
  Uint32 accel_sw_alpha : 1;    /* ... with alpha */
  Uint32 accel_fill : 1;        /* fills are accelerated */
  Uint32 unused_bits2 : 16;
  Uint32 video_memory;             /* kilobytes */
  ZAN_PixelFormat* display_format; /* the screen surface's format */
} ZAN_VideoInfo;

/* A copy of the surface in another format. */
ZAN_DECLSPEC ZAN_Surface* ZAN_ConvertSurface(ZAN_Surface* surface, ZAN_PixelFormat* format, Uint32 flags);

/* Blits with clipping: srcrect null means the whole source; only dstrect's x
 * and y are read, and it receives the rectangle actually drawn. 0 or -1. */
ZAN_DECLSPEC int ZAN_UpperBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect);
#define ZAN_BlitSurface ZAN_UpperBlit
/* Blits rectangles that are already clipped. */
ZAN_DECLSPEC int ZAN_LowerBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect);

/* Fills rect (null: the clip rectangle), clipped; rect receives the part filled. */
ZAN_DECLSPEC int ZAN_FillRect(ZAN_Surface* dst, ZAN_Rect* rect, Uint32 color);

/* Copies srcrect of src (null: all of it) into dstrect of dst (null: all of
 * it), scaled by nearest-neighbour sampling. The two surfaces must have the
 * same depth; pixels are copied as raw values and neither surface is locked
 * (lock them first where they must be). 0 or -1. */
ZAN_DECLSPEC int ZAN_SoftStretch(ZAN_Surface* src, const ZAN_Rect* srcrect, ZAN_Surface* dst,
                                 const ZAN_Rect* dstrect);

/* BMP images. The load gives a new surface (null with the error set) read from
 * the stream's current position on; the save writes an 8-bit palette surface with
 * its palette and any surface without a palette as 24 bits, and answers 0 or
 * -1. A nonzero
 * freesrc or freedst closes the stream before returning, on failure too. */
ZAN_DECLSPEC ZAN_Surface* ZAN_LoadBMP_RW(ZAN_RW* src, int freesrc);
ZAN_DECLSPEC int ZAN_SaveBMP_RW(ZAN_Surface* surface, ZAN_RW* dst, int freedst);

/* The display. ZAN_VideoInit picks a driver by name (a prefix match; null for
 * the first that works); ZAN_Init(ZAN_INIT_VIDEO) calls it with the value of
 * ZAN_VIDEODRIVER. 0 or -1. */
ZAN_DECLSPEC int ZAN_VideoInit(const char* driver_name, Uint32 flags);
ZAN_DECLSPEC void ZAN_VideoQuit(void);
/* The running driver's name, cut to length - 1 characters; null when none runs,
 * and for a null buffer or a length below 1. */
ZAN_DECLSPEC char* ZAN_VideoDriverName(char* namebuf, int maxlen);
/* The surface to draw into; null before a mode is set. */
ZAN_DECLSPEC ZAN_Surface* ZAN_GetVideoSurface(void);
ZAN_DECLSPEC const ZAN_VideoInfo* ZAN_GetVideoInfo(void);
/* Available sizes for a format (null: the display's), largest first and
 * ending with null; null when there is none, (ZAN_Rect**)-1 when any size
 * will do. */
ZAN_DECLSPEC ZAN_Rect** ZAN_ListModes(ZAN_PixelFormat* format, Uint32 flags);
/* The depth a mode of exactly this size would get, or 0. */
ZAN_DECLSPEC int ZAN_VideoModeOK(int width, int height, int bpp, Uint32 flags);
/* Sets a mode (depth 0: the display's own) and answers the surface to draw
 * into, or null with the error set. */
ZAN_DECLSPEC ZAN_Surface* ZAN_SetVideoMode(int width, int height, int bpp, Uint32 flags);

/* Copies in the display's format, without and with an alpha channel. */
ZAN_DECLSPEC ZAN_Surface* ZAN_DisplayFormat(ZAN_Surface* surface);
ZAN_DECLSPEC ZAN_Surface* ZAN_DisplayFormatAlpha(ZAN_Surface* surface);

/* Screen updates. A w or h of 0 means the surface's width or height; a
 * rectangle reaching past the edge updates nothing. */
ZAN_DECLSPEC void ZAN_UpdateRect(ZAN_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h);
ZAN_DECLSPEC void ZAN_UpdateRects(ZAN_Surface* screen, int numrects, ZAN_Rect* rects);
/* Shows a double-buffered display's back buffer, or updates the whole
 * screen. 0, or the driver's answer. */
ZAN_DECLSPEC int ZAN_Flip(ZAN_Surface* screen);

/* Palettes: the logical one decides how pixel values read, the physical one
 * what the display shows. 1 when every colour was set, else 0. */
#define ZAN_LOGPAL 0x01
#define ZAN_PHYSPAL 0x02
ZAN_DECLSPEC int ZAN_SetPalette(ZAN_Surface* surface, int flags, ZAN_Color* colors, int firstcolor,
                                int ncolors);
ZAN_DECLSPEC int ZAN_SetColors(ZAN_Surface* surface, ZAN_Color* colors, int firstcolor, int ncolors);

/* Gamma: one exponent or one 256-entry ramp per channel (a null ramp stays as
 * it is). 0 or -1. */
ZAN_DECLSPEC int ZAN_SetGamma(float red, float green, float blue);
ZAN_DECLSPEC int ZAN_SetGammaRamp(const Uint16* red, const Uint16* green, const Uint16* blue);
ZAN_DECLSPEC int ZAN_GetGammaRamp(Uint16* red, Uint16* green, Uint16* blue);

/* 3D library entry points. The attributes take effect at the next mode set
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
ZAN_DECLSPEC int ZAN_GL_LoadLibrary(const char* path);
ZAN_DECLSPEC void* ZAN_GL_GetProcAddress(const char* proc);
ZAN_DECLSPEC int ZAN_GL_SetAttribute(ZAN_GLattr attr, int value);
ZAN_DECLSPEC int ZAN_GL_GetAttribute(ZAN_GLattr attr, int* value);
ZAN_DECLSPEC void ZAN_GL_SwapBuffers(void);
/* Kept for programs written for 2D blits onto a 3D display; they do nothing. */
ZAN_DECLSPEC void ZAN_GL_UpdateRects(int numrects, ZAN_Rect* rects);
ZAN_DECLSPEC void ZAN_GL_Lock(void);
ZAN_DECLSPEC void ZAN_GL_Unlock(void);

/* Window-manager requests. The caption texts stay the library's. */
ZAN_DECLSPEC void ZAN_WM_SetCaption(const char* title, const char* icon);
ZAN_DECLSPEC void ZAN_WM_GetCaption(char** title, char** icon);
/* mask: one bit per pixel, rows of (width + 7) / 8 bytes, most significant
 * bit leftmost; null builds one from the icon's colour key or alpha. */
ZAN_DECLSPEC void ZAN_WM_SetIcon(ZAN_Surface* icon, Uint8* mask);
/* Nonzero when the window was minimised. */
ZAN_DECLSPEC int ZAN_WM_IconifyWindow(void);
/* Nonzero when the display switched between window and full screen. */
ZAN_DECLSPEC int ZAN_WM_ToggleFullScreen(ZAN_Surface* surface);

typedef enum ZAN_GrabMode {
  ZAN_GRAB_QUERY = -1,
  ZAN_GRAB_OFF = 0,
  ZAN_GRAB_ON = 1,
  ZAN_GRAB_FULLSCREEN = 2 /* internal: grabbing while in full screen */
} ZAN_GrabMode;
/* Keeps keyboard and pointer to the window; answers the mode in force. */
ZAN_DECLSPEC ZAN_GrabMode ZAN_WM_GrabInput(ZAN_GrabMode mode);

ZAN_END_DECLS

#endif /* ZAN_VIDEO_H */
