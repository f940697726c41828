// What surfaces and blits need of the display device: its special surfaces,
// its capability bits and the operations on display memory. The display
// front end installs its device here when the video subsystem starts; until
// then there is none, every surface lives in system memory and nothing is
// accelerated.
#pragma once

#include "zan/types.h"
#include "zan/video.h"

// Capability bits of the device's information flags.
inline constexpr Uint32 kVideoHwSurfaces = 1u << 0;
inline constexpr Uint32 kVideoWindowManager = 1u << 1;
inline constexpr Uint32 kVideoAccelHwCopy = 1u << 9;
inline constexpr Uint32 kVideoAccelHwColorKey = 1u << 10;
inline constexpr Uint32 kVideoAccelHwAlpha = 1u << 11;
inline constexpr Uint32 kVideoAccelSwCopy = 1u << 12;
inline constexpr Uint32 kVideoAccelSwColorKey = 1u << 13;
inline constexpr Uint32 kVideoAccelSwAlpha = 1u << 14;
inline constexpr Uint32 kVideoAccelFill = 1u << 15;

struct VideoDeviceView {
  Uint32 info_flags;  // the kVideo* bits

  // The surface the driver's mode set returned, the software surface drawn in
  // its place when it cannot be used directly, and whichever of the two the
  // client was given (null before the first mode set).
  ZAN_Surface* screen;
  ZAN_Surface* shadow;
  ZAN_Surface* public_surface;
  // Where the requested area starts inside a larger screen surface.
  int offset_x, offset_y;

  // 0 when the surface got display memory (the driver then sets
  // ZAN_HWSURFACE, pixels and hwdata).
  int (*AllocVideoSurface)(VideoDeviceView* _this, ZAN_Surface* surface);
  // May set ZAN_HWACCEL on src and fill its map's accel_blit.
  int (*CheckVideoBlit)(VideoDeviceView* _this, ZAN_Surface* src, ZAN_Surface* dst);
  int (*FillVideoRect)(VideoDeviceView* _this, ZAN_Surface* dst, ZAN_Rect* rect, Uint32 color);
  // Null when not supported; negative on failure.
  int (*SetVideoColorKey)(VideoDeviceView* _this, ZAN_Surface* surface, Uint32 key);
  int (*SetVideoAlpha)(VideoDeviceView* _this, ZAN_Surface* surface, Uint8 value);
  // Negative on failure.
  int (*LockVideoSurface)(VideoDeviceView* _this, ZAN_Surface* surface);
  void (*UnlockVideoSurface)(VideoDeviceView* _this, ZAN_Surface* surface);
  // Releases the surface's display memory and its hwdata.
  void (*FreeVideoSurface)(VideoDeviceView* _this, ZAN_Surface* surface);
};

// Set by the display front end for as long as the video subsystem runs.
inline VideoDeviceView* current_video_device = nullptr;

inline VideoDeviceView* CurrentVideoDevice() { return current_video_device; }
