// The display driver record: the operations a display driver fills in, the
// front end's state kept beside them, and the table entry by which a driver is
// found. Surfaces, blits, the mouse and the cursor code read the current
// device through CurrentVideoDevice(); it is null while the video subsystem
// is down, and then every surface lives in system memory and nothing is
// accelerated.
#pragma once

#include <atomic>

#include "zan/types.h"
#include "zan/video.h"

struct ZAN_Overlay;       // a YUV overlay
struct ZAN_SysWMinfo;     // the window-system information record
struct WMcursor;          // a cursor as the driver keeps it
struct PrivateVideoData;  // each driver's own state, reached through `hidden`

struct VideoDevice;
using VideoSelf = VideoDevice*;

struct VideoGLAttributes {
  int red_size, green_size, blue_size, alpha_size;
  int depth_size, buffer_size, stencil_size;
  int double_buffer;
  int accum_red_size, accum_green_size, accum_blue_size, accum_alpha_size;
  int stereo;
  int multisample_buffers, multisample_samples;
};

struct VideoDevice {
  const char* name;

  // Display start: fills `format` with the desktop's depth and masks; negative on failure.
  int (*VideoInit)(VideoSelf _this, ZAN_PixelFormat* format);
  // Sizes from the largest area to the smallest ending with null; null for none;
  // the all-ones pointer when any size is accepted.
  ZAN_Rect** (*ListModes)(VideoSelf _this, ZAN_PixelFormat* format, Uint32 flags);
  // The new screen surface (may be `current`), or null with the error stored.
  ZAN_Surface* (*SetVideoMode)(VideoSelf _this, ZAN_Surface* current, int width, int height, int bpp,
                               Uint32 flags);
  int (*ToggleFullScreen)(VideoSelf _this, int on);  // nonzero when switched
  void (*RefreshMouse)(VideoSelf _this);
  ZAN_Overlay* (*CreateYUVOverlay)(VideoSelf _this, int width, int height, Uint32 format,
                                   ZAN_Surface* display);
  // Nonzero when the whole range was loaded.
  int (*SetColors)(VideoSelf _this, int first, int count, ZAN_Color* colors);
  void (*UpdateRects)(VideoSelf _this, int count, ZAN_Rect* rects);
  void (*VideoQuit)(VideoSelf _this);

  ZAN_VideoInfo info;

  // 0 when the surface got display memory (the driver then sets
  // ZAN_HWSURFACE, pixels and hwdata).
  int (*AllocVideoSurface)(VideoSelf _this, ZAN_Surface* surface);
  // May set ZAN_HWACCEL on src and fill its map's accel_blit.
  int (*CheckVideoBlit)(VideoSelf _this, ZAN_Surface* src, ZAN_Surface* dst);
  int (*FillVideoRect)(VideoSelf _this, ZAN_Surface* dst, ZAN_Rect* rect, Uint32 color);
  // Null when not supported; negative on failure.
  int (*SetVideoColorKey)(VideoSelf _this, ZAN_Surface* surface, Uint32 key);
  int (*SetVideoAlpha)(VideoSelf _this, ZAN_Surface* surface, Uint8 value);
  // Negative on failure.
  int (*LockVideoSurface)(VideoSelf _this, ZAN_Surface* surface);
  void (*UnlockVideoSurface)(VideoSelf _this, ZAN_Surface* surface);
  int (*FlipVideoSurface)(VideoSelf _this, ZAN_Surface* surface);
  // Releases the surface's display memory and its hwdata.
  void (*FreeVideoSurface)(VideoSelf _this, ZAN_Surface* surface);

  Uint16* gamma;  // 3 x 256 entries: red, green, blue ramps
  int (*SetGamma)(VideoSelf _this, float red, float green, float blue);
  int (*GetGamma)(VideoSelf _this, float* red, float* green, float* blue);
  int (*SetGammaRamp)(VideoSelf _this, Uint16* ramp);
  int (*GetGammaRamp)(VideoSelf _this, Uint16* ramp);

  int (*GL_LoadLibrary)(VideoSelf _this, const char* path);
  void* (*GL_GetProcAddress)(VideoSelf _this, const char* proc);
  int (*GL_GetAttribute)(VideoSelf _this, int attribute, int* value);
  int (*GL_ActivateContext)(VideoSelf _this);
  void (*GL_SwapBuffers)(VideoSelf _this);

  // Either text may be null.
  void (*SetCaption)(VideoSelf _this, const char* title, const char* icon);
  void (*SetIcon)(VideoSelf _this, ZAN_Surface* icon, Uint8* mask);
  int (*IconifyWindow)(VideoSelf _this);        // nonzero on success
  int (*GrabInput)(VideoSelf _this, int mode);  // the mode in force afterwards
  int (*GetWMInfo)(VideoSelf _this, ZAN_SysWMinfo* info);

  void (*FreeDriverCursor)(VideoSelf _this, WMcursor* cursor);
  WMcursor* (*CreateDriverCursor)(VideoSelf _this, Uint8* data, Uint8* mask, int width, int height, int hot_x,
                                  int hot_y);
  // Nonzero when the driver shows the cursor (null: hide it).
  int (*ShowDriverCursor)(VideoSelf _this, WMcursor* cursor);
  void (*WarpDriverCursor)(VideoSelf _this, Uint16 x, Uint16 y);
  void (*MoveDriverCursor)(VideoSelf _this, int x, int y);
  void (*UpdateMouseMode)(VideoSelf _this);

  void (*InitKeymap)(VideoSelf _this);
  void (*PumpEvents)(VideoSelf _this);

  // The surface the driver's mode set returned (before the first one, a 0 x 0
  // surface in the desktop format), the software surface drawn in its place
  // when it cannot be used directly, and whichever of the two the client was
  // given (null before the first mode set). Read by other threads (the mouse
  // posts, the window thread), hence atomic.
  std::atomic<ZAN_Surface*> screen;
  std::atomic<ZAN_Surface*> shadow;
  std::atomic<ZAN_Surface*> public_surface;
  ZAN_Palette* physical_palette;
  ZAN_Color* gamma_colors;  // 256 entries
  char* caption_title;
  char* caption_icon;
  // Where the requested area starts inside a larger screen surface.
  int offset_x, offset_y;
  int grab_mode;
  int any_size;  // nonzero: the driver accepts any window size

  VideoGLAttributes gl_attributes;
  int gl_library_loaded;
  char gl_library_path[256];
  void* gl_library_handle;

  PrivateVideoData* hidden;

  void (*DeleteDevice)(VideoSelf _this);

  // Not driver slots of their own: a driver whose window thread copies the
  // screen's pixels to the window by itself holds those copies off between
  // the two, while the front end writes the screen (the clear of a mode set).
  // Null: nothing to hold off.
  void (*HoldScreenCopies)(VideoSelf _this);
  void (*ReleaseScreenCopies)(VideoSelf _this);
};

struct VideoDriverEntry {
  const char* name;
  const char* description;
  int (*available)();
  VideoDevice* (*CreateDevice)(int device_index);
};

// The display drivers this library has, in the order the video start tries
// them, ending with null (video/drivers.cc).
extern VideoDriverEntry* const video_drivers[];

// Set by the display front end for as long as the video subsystem runs.
inline std::atomic<VideoDevice*> current_video_device{nullptr};

inline VideoDevice* CurrentVideoDevice() { return current_video_device.load(std::memory_order_acquire); }
