// The display front end: starting and stopping a driver, the mode list and
// mode choice, setting a mode (centring a smaller request, clearing the
// screen, adding a shadow surface when the screen cannot be drawn into as
// asked), conversions to the display's format and the 3D entry points.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/error.h"
#include "events/keyboard.h"
#include "events/mouse.h"
#include "events/queue.h"
#include "thread/thread.h"
#include "video/cursor.h"
#include "video/front_end.h"
#include "video/pixels.h"
#include "video/resize.h"
#include "video/video_device.h"
#include "zan/core.h"
#include "zan/error.h"
#include "zan/mouse.h"
#include "zan/video.h"

namespace {

// A list of pointers ended by a null one. Order matters: without a driver name, the first
// available driver that creates a device wins.
VideoDriverEntry* const* driver_list = video_drivers;

// A marker that a driver returns in place of a list when sizes are unrestricted. It must be
// compared before the result is indexed, as it points at nothing.
ZAN_Rect** const kAnySize = reinterpret_cast<ZAN_Rect**>(-1);

// The depths tried after the requested one, by its size in bytes.
constexpr int kClosestDepths[4][5] = {
    {8, 16, 15, 32, 24},
    {16, 15, 32, 24, 8},
    {24, 32, 16, 15, 8},
    {32, 16, 15, 24, 8},
};

// The requested depth, then the usual fallbacks for its size.
int DepthToTry(int requested, int attempt) {
  if (attempt == 0) return requested;
  // The row is the depth rounded up to bytes: 15 gives (15 + 7) / 8 - 1 = 1, so 16 is tried next.
  // Depths outside 1 to 32 would index past the table, and callers admit 8 to 32. A depth can come
  // up twice, which costs just a repeated query.
  return kClosestDepths[(requested + 7) / 8 - 1][attempt - 1];
}
// The requested depth plus the five in a table row.
constexpr int kDepthAttempts = 6;

ZAN_Rect** ModesAtDepth(int depth, Uint32 flags) {
  // The depth alone is filled in; masks stay zero, so a driver's ListModes has to judge by
  // bits_per_pixel when called from here.
  ZAN_PixelFormat format{};
  format.bits_per_pixel = static_cast<Uint8>(depth);
  return ZAN_ListModes(&format, flags);
}

// The event code reaches the driver through these while the display runs.
void PumpDriver() {
  VideoDevice* video = CurrentVideoDevice();
  if (video != nullptr && video->PumpEvents != nullptr) video->PumpEvents(video);
}

void InitDriverKeymap() {
  VideoDevice* video = CurrentVideoDevice();
  if (video != nullptr && video->InitKeymap != nullptr) video->InitKeymap(video);
}

constexpr EventDriverHooks kDriverHooks = {
    .pump_events = PumpDriver,
    .init_keymap = InitDriverKeymap,
    .move_cursor = MoveCursor,
};

// Returns a new device with its name set, or null. A driver asked for by name gets one chance: if
// its creation fails, no other driver is tried in its place.
VideoDevice* CreateChosenDevice(const char* driver_name) {
  for (VideoDriverEntry* const* entry = driver_list; *entry != nullptr; ++entry) {
    const VideoDriverEntry& driver = **entry;
    if (driver_name != nullptr) {
      // The given name may carry a suffix after the driver's name.
      if (std::strncmp(driver_name, driver.name, std::strlen(driver.name)) != 0) continue;
      if (!driver.available()) continue;
      VideoDevice* video = driver.CreateDevice(0);
      if (video != nullptr) video->name = driver.name;
      return video;
    }
    if (!driver.available()) continue;
    VideoDevice* video = driver.CreateDevice(0);
    if (video != nullptr) {
      video->name = driver.name;
      return video;
    }
  }
  return nullptr;
}

void FreePalette(ZAN_Palette* palette) {
  if (palette == nullptr) return;
  std::free(palette->colors);
  std::free(palette);
}

// Goes up when the public surface is withdrawn, before the surfaces behind it are freed. Code that
// remembers a display surface can compare numbers instead of relying on the pointer, which a new
// surface might reuse.
std::atomic<Uint32> display_surface_generation{0};

// Clears the field before the free, so that ZAN_FreeSurface releases it.
void FreeDeviceSurface(std::atomic<ZAN_Surface*>& field) { ZAN_FreeSurface(field.exchange(nullptr)); }

// Finds the size and depth to ask the driver for: the exact size at the
// nearest depth, else the smallest listed size covering the request.
bool FindVideoMode(int* width, int* height, int* depth, Uint32 flags) {
  // Must come before the search, because DepthToTry uses the depth to pick a table row.
  if (*depth < 8 || *depth > 32) {
    ZAN_SetError("Invalid bits per pixel (range is {8...32})");
    return false;
  }
  if (*width <= 0 || *height <= 0) {
    ZAN_SetError("Invalid width or height");
    return false;
  }
  // This already runs through the fallback depths, so an exact size at another depth is preferred
  // to a larger size at the requested depth.
  const int exact = ZAN_VideoModeOK(*width, *height, *depth, flags);
  if (exact > 0) {
    *depth = exact;
    return true;
  }

  for (int attempt = 0; attempt < kDepthAttempts; ++attempt) {
    const int try_depth = DepthToTry(*depth, attempt);
    ZAN_Rect** sizes = ModesAtDepth(try_depth, flags);
    if (sizes == nullptr) continue;
    if (sizes == kAnySize) {
      *depth = try_depth;
      return true;
    }
    // Largest first: the one before the first that is too small covers the
    // request most tightly.
    int i = 0;
    while (sizes[i] != nullptr && sizes[i]->w >= *width && sizes[i]->h >= *height) ++i;
    // Nothing listed at this depth covers the request. Otherwise, for 300x200 and the sizes
    // 640x480, 320x240 and 160x120, the loop stops at i = 2 and 320x240 is taken.
    if (i == 0) continue;
    *width = sizes[i - 1]->w;
    *height = sizes[i - 1]->h;
    *depth = try_depth;
    return true;
  }
  ZAN_SetError("No video mode large enough for %dx%d", *width, *height);
  return false;
}

// The driver's window thread may be copying the screen to the window at this
// moment; the clear waits for the copy, and the next copy for the clear.
void FillWholeScreen(VideoDevice* video, ZAN_Surface* screen, Uint32 color) {
  if (video->HoldScreenCopies != nullptr) video->HoldScreenCopies(video);
  ZAN_FillRect(screen, nullptr, color);
  if (video->ReleaseScreenCopies != nullptr) video->ReleaseScreenCopies(video);
}

void ClearScreenSurface(VideoDevice* video, ZAN_Surface* screen) {
  const Uint32 black = ZAN_MapRGB(screen->format, 0, 0, 0);
  FillWholeScreen(video, screen, black);
  // With two hardware buffers one fill reaches one of them. The flip brings up the other for a
  // second fill, so old contents cannot reappear at the program's first flip.
  if ((screen->flags & (ZAN_HWSURFACE | ZAN_DOUBLEBUF)) == (ZAN_HWSURFACE | ZAN_DOUBLEBUF)) {
    ZAN_Flip(screen);
    FillWholeScreen(video, screen, black);
  }
  ZAN_Flip(screen);
}

// Builds the surface the program draws into when the screen does not suit it, at the requested
// depth and the screen's current size. On failure video->shadow stays null, which the caller
// checks.
void CreateShadowSurface(VideoDevice* video, int depth) {
  ZAN_Surface* screen = video->screen;
  const ZAN_PixelFormat* format = screen->format;
  const bool same_depth = depth == format->bits_per_pixel;
  // At the same depth the screen's masks are taken over, so shadow pixels need no conversion. At
  // another depth those masks would not fit, and zeros are passed.
  ZAN_Surface* shadow = ZAN_CreateRGBSurface(
      ZAN_SWSURFACE, screen->width, screen->height, depth, same_depth ? format->r_mask : 0,
      same_depth ? format->g_mask : 0, same_depth ? format->b_mask : 0, same_depth ? format->a_mask : 0);
  if (shadow == nullptr) return;
  ZAN_Palette* palette = shadow->format->palette;
  if (palette != nullptr) {
    // Set even if the screen has no palette: the emulation can keep logical and physical colours
    // apart, and without this flag ZAN_SetPalette would always change both.
    shadow->flags |= ZAN_HWPALETTE;
    if (same_depth && format->palette != nullptr) {
      std::memcpy(palette->colors, format->palette->colors,
                  sizeof(ZAN_Color) * static_cast<std::size_t>(format->palette->ncolors));
    } else {
      FillDitherPalette(palette->colors, depth);
    }
  }
  // The program looks at the shadow's flags, so the window and buffering state of the screen is
  // repeated there.
  shadow->flags |= screen->flags & (ZAN_RESIZABLE | ZAN_NOFRAME | ZAN_FULLSCREEN | ZAN_DOUBLEBUF);
  video->shadow = shadow;
}

bool NeedsShadow(const ZAN_Surface* screen, int depth, Uint32 flags) {
  const Uint32 has = screen->flags;
  // In turn: a depth the caller did not agree to, an exclusive palette the screen lacks, a
  // hardware screen where a software one was asked for, and a hardware screen without the
  // requested double buffering. Asking for 8 bits and getting 32 needs a shadow unless
  // ZAN_ANYFORMAT is set.
  return ((flags & ZAN_ANYFORMAT) == 0 && screen->format->bits_per_pixel != depth) ||
         ((flags & ZAN_HWPALETTE) != 0 && (has & ZAN_HWPALETTE) == 0) ||
         ((flags & ZAN_HWSURFACE) == 0 && (has & ZAN_HWSURFACE) != 0) ||
         ((flags & ZAN_DOUBLEBUF) != 0 && (has & ZAN_HWSURFACE) != 0 && (has & ZAN_DOUBLEBUF) == 0);
}

// Puts the requested area in the middle of a larger screen surface.
void CentreRequestedArea(VideoDevice* video, ZAN_Surface* mode, int width, int height) {
  // The offsets are zeroed and the clip reset first so that the clear covers the entire screen,
  // including the border that the program cannot reach afterwards.
  video->offset_x = 0;
  video->offset_y = 0;
  mode->offset = 0;
  ZAN_SetClipRect(mode, nullptr);
  ClearScreenSurface(video, mode);

  // For 600x400 in a 640x480 mode the offsets are 20 and 40. With 2 bytes per pixel and a pitch of
  // 1280 the byte offset is 40 * 1280 + 20 * 2 = 51240.
  video->offset_x = (mode->width - width) / 2;
  video->offset_y = (mode->height - height) / 2;
  mode->offset = video->offset_y * mode->pitch + video->offset_x * mode->format->bytes_per_pixel;
  mode->width = width;
  mode->height = height;
  // Has to follow the new width and height, since a null rectangle sets the clip to the full
  // surface.
  ZAN_SetClipRect(mode, nullptr);
}

}  // namespace

void ZAN_SetVideoDriversForTest(VideoDriverEntry* const* drivers) {
  // Takes effect at the next ZAN_VideoInit; a device already running is not touched. Null brings
  // back the built-in list.
  driver_list = drivers != nullptr ? drivers : video_drivers;
}

Uint32 ZAN_DisplaySurfaceGeneration() { return display_surface_generation.load(); }

bool ZAN_IsDisplaySurface(const ZAN_Surface* surface) {
  VideoDevice* video = CurrentVideoDevice();
  // Compares addresses without reading the surface, so a pointer that is no longer valid can be
  // asked about too.
  return video != nullptr && surface != nullptr &&
         (surface == video->screen.load() || surface == video->shadow.load());
}

int ZAN_VideoInit(const char* driver_name, Uint32 flags) {
  flags |= ZAN_INIT_EVENTTHREAD;
  if (CurrentVideoDevice() != nullptr) {
    // A display that cannot be shut down from this thread cannot be replaced.
    if (!ZAN_MayStopSubsystemHere(ZAN_INIT_VIDEO)) return -1;
    ZAN_VideoQuit();
  }

  VideoDevice* video = CreateChosenDevice(driver_name);
  if (video == nullptr) {
    ZAN_SetError("No available video device");
    return -1;
  }
  current_video_device.store(video, std::memory_order_release);
  // The fields are emptied before the driver starts because the failure paths below go through
  // ZAN_VideoQuit, which finds the device in current_video_device and frees what these fields
  // hold.
  video->screen = nullptr;
  video->shadow = nullptr;
  video->public_surface = nullptr;
  video->physical_palette = nullptr;
  video->gamma_colors = nullptr;
  video->gamma = nullptr;
  video->caption_title = nullptr;
  video->caption_icon = nullptr;
  video->offset_x = 0;
  video->offset_y = 0;
  std::memset(&video->info, 0, sizeof video->info);
  video->gl_library_loaded = 0;
  std::memset(video->gl_library_path, 0, sizeof video->gl_library_path);
  video->gl_library_handle = nullptr;
  video->gl_attributes = VideoGLAttributes{
      .red_size = 5,
      .green_size = 5,
      .blue_size = 5,
      .alpha_size = 0,
      .depth_size = 16,
      .buffer_size = 0,
      .stencil_size = 0,
      .double_buffer = 1,
      .accum_red_size = 0,
      .accum_green_size = 0,
      .accum_blue_size = 0,
      .accum_alpha_size = 0,
      .stereo = 0,
      .multisample_buffers = 0,
      .multisample_samples = 0,
  };

  ZAN_PixelFormat desktop{};
  if (video->VideoInit(video, &desktop) < 0) {
    ZAN_VideoQuit();
    return -1;
  }
  // A surface of size 0x0 that carries the desktop's format. With it ZAN_ListModes can default its
  // format, and ZAN_SetVideoMode can resolve a depth of 0, before any mode is set.
  ZAN_Surface* screen = ZAN_CreateRGBSurface(0, 0, 0, desktop.bits_per_pixel, desktop.r_mask, desktop.g_mask,
                                             desktop.b_mask, 0);
  if (screen == nullptr) {
    ZAN_VideoQuit();
    return -1;
  }
  video->screen = screen;
  video->info.display_format = screen->format;

  // The hooks must be in place before the event loop starts, as it reaches the driver through
  // them.
  ZAN_SetEventDriverHooks(&kDriverHooks);
  if (ZAN_StartEventLoop(flags) < 0) {
    ZAN_VideoQuit();
    return -1;
  }
  CursorStart((flags & ZAN_INIT_EVENTTHREAD) != 0);
  return 0;
}

void ZAN_VideoQuit() {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr || !ZAN_MayStopSubsystemHere(ZAN_INIT_VIDEO)) return;

  // Events stop first, so that no pump runs in a driver being shut down, and the hooks can then be
  // removed.
  ZAN_StopEventLoop();
  ZAN_SetEventDriverHooks(nullptr);
  video->public_surface = nullptr;
  display_surface_generation.fetch_add(1);
  CursorStop();
  // The grab is released while the driver can still act on it; after VideoQuit there would be
  // nothing to carry out the request.
  ZAN_GrabOff();
  video->VideoQuit(video);

  // Surfaces are freed after the driver's VideoQuit, which may still need them, and before the
  // device record goes.
  FreeDeviceSurface(video->shadow);
  FreeDeviceSurface(video->screen);
  FreePalette(video->physical_palette);
  video->physical_palette = nullptr;
  std::free(video->gamma_colors);
  video->gamma_colors = nullptr;
  std::free(video->gamma);
  video->gamma = nullptr;
  std::free(video->caption_title);
  video->caption_title = nullptr;
  std::free(video->caption_icon);
  video->caption_icon = nullptr;

  // No other thread may find the record once it is being taken apart.
  current_video_device.store(nullptr, std::memory_order_release);
  video->DeleteDevice(video);
}

char* ZAN_VideoDriverName(char* namebuf, int maxlen) {
  // Not even the terminator would fit.
  if (namebuf == nullptr || maxlen < 1) {
    ZAN_SetError("ZAN_VideoDriverName: passed a NULL buffer or a length below 1");
    return nullptr;
  }
  const VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr) return nullptr;
  // Copies at most maxlen - 1 characters and ends the text itself, because strncpy adds no
  // terminator to a name that fills the space. With maxlen 4 a name "abcdef" becomes "abc".
  std::strncpy(namebuf, video->name, static_cast<std::size_t>(maxlen - 1));
  namebuf[maxlen - 1] = '\0';
  return namebuf;
}

ZAN_Surface* ZAN_GetVideoSurface() {
  const VideoDevice* video = CurrentVideoDevice();
  // Null until a mode has been set completely, and again after a failed ZAN_SetVideoMode.
  return video != nullptr ? video->public_surface.load() : nullptr;
}

const ZAN_VideoInfo* ZAN_GetVideoInfo() {
  const VideoDevice* video = CurrentVideoDevice();
  return video != nullptr ? &video->info : nullptr;
}

ZAN_Rect** ZAN_ListModes(ZAN_PixelFormat* format, Uint32 flags) {
  VideoDevice* video = CurrentVideoDevice();
  // Null also stands for a depth without modes, so the result does not tell a missing display from
  // an unsupported format.
  if (video == nullptr) return nullptr;
  ZAN_Surface* screen = video->screen;
  if (screen == nullptr) return nullptr;
  if (format == nullptr) format = screen->format;
  return video->ListModes(video, format, flags);
}

// Returns the first depth in fallback order that offers this exact size, which may differ from
// bpp, or 0 for none.
int ZAN_VideoModeOK(int width, int height, int bpp, Uint32 flags) {
  if (bpp < 8 || bpp > 32 || width <= 0 || height <= 0) return 0;
  const VideoDevice* video = CurrentVideoDevice();
  for (int attempt = 0; attempt < kDepthAttempts; ++attempt) {
    const int depth = DepthToTry(bpp, attempt);
    ZAN_Rect** sizes = ModesAtDepth(depth, flags);
    if (sizes == nullptr) continue;
    // A result other than null proves there is a device, since ZAN_ListModes returns null without
    // one; that makes reading any_size valid here.
    if (sizes == kAnySize || video->any_size) return depth;
    for (int i = 0; sizes[i] != nullptr; ++i) {
      if (sizes[i]->w == width && sizes[i]->h == height) return depth;
    }
  }
  return 0;
}

ZAN_Surface* ZAN_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
  if (CurrentVideoDevice() == nullptr && ZAN_Init(ZAN_INIT_VIDEO | ZAN_INIT_NOPARACHUTE) < 0) return nullptr;
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr) return nullptr;

  if (bpp == 0) {
    // Depth 0 means whatever the display has now. ZAN_ANYFORMAT goes with it so that a different
    // depth from the driver does not lead to a shadow.
    bpp = video->screen.load()->format->bits_per_pixel;
    flags |= ZAN_ANYFORMAT;
  }
  // The driver's size and depth are kept apart from the caller's: the originals are needed later
  // for centring and for the shadow's depth.
  int video_w = width;
  int video_h = height;
  int video_bpp = bpp;
  if (!FindVideoMode(&video_w, &video_h, &video_bpp, flags)) return nullptr;
  // These adjustments settle conflicts between flags: exclusive palettes need 8 bits, double
  // buffering implies a hardware surface, and OpenGL rules out both surface flags.
  if (video_bpp > 8) flags &= ~ZAN_HWPALETTE;
  if ((flags & ZAN_DOUBLEBUF) != 0) flags |= ZAN_HWSURFACE;
  if ((flags & ZAN_OPENGL) != 0) flags &= ~(ZAN_HWSURFACE | ZAN_DOUBLEBUF);

  ZAN_ResetKeyboard();
  ZAN_ResetMouse();

  // The public surface is withdrawn before the shadow is freed, so ZAN_GetVideoSurface cannot hand
  // out freed memory. It stays null on the failure paths below until a later call succeeds.
  video->public_surface = nullptr;
  display_surface_generation.fetch_add(1);
  FreeDeviceSurface(video->shadow);
  FreePalette(video->physical_palette);
  video->physical_palette = nullptr;
  std::free(video->gamma_colors);
  video->gamma_colors = nullptr;

  // Has to happen while the old screen and window exist. The mode comes back without the
  // full-screen offset, to be applied again once the new screen is known.
  const int saved_grab = ZAN_GrabOff();

  // The software cursor must not be drawn into a screen being replaced.
  LockCursor();
  // The old screen is taken out of the device while the driver works on it. The driver receives it
  // as previous, and it is put back if no new mode results.
  ZAN_Surface* previous = video->screen.exchange(nullptr);
  ZAN_Surface* mode = video->SetVideoMode(video, previous, video_w, video_h, video_bpp, flags);
  bool failed = mode == nullptr;
  if (mode != nullptr) {
    ZAN_PostResize(mode->width, mode->height);
    if ((flags & ZAN_OPENGL) != 0 && (mode->flags & ZAN_OPENGL) == 0) {
      ZAN_SetError("OpenGL not available");
      failed = true;
    }
  }
  // What the driver returned is the live screen even when it is refused.
  video->screen = mode != nullptr ? mode : previous;

  if (mode != nullptr && !failed && (mode->flags & ZAN_OPENGL) == 0) {
    // Measured against the caller's size, not the one asked of the driver: extra space is fine,
    // too little is an error. The cursor lock has to be released on this way out as well.
    if (mode->width < width || mode->height < height) {
      ZAN_SetError("Video mode smaller than requested");
      UnlockCursor();
      return nullptr;
    }
    ZAN_Palette* palette = mode->format->palette;
    // The palette is filled and sent to the driver before the screen is cleared, because the clear
    // looks up black in it.
    if (palette != nullptr) {
      FillDitherPalette(palette->colors, mode->format->bits_per_pixel);
      video->SetColors(video, 0, palette->ncolors, palette->colors);
    }
    CentreRequestedArea(video, mode, width, height);
  }
  ResetCursor();
  UnlockCursor();
  if (failed) return nullptr;

  ZAN_Surface* screen = video->screen;
  // Without a window manager there is no frame, whatever was requested.
  if (!video->info.window_manager) screen->flags |= ZAN_NOFRAME;

  ZAN_SetCursor(nullptr);
  if (video->RefreshMouse != nullptr) video->RefreshMouse(video);
  ZAN_WM_GrabInput(static_cast<ZAN_GrabMode>(saved_grab));
  ZAN_GetRelativeMouseState(nullptr, nullptr);

  if ((screen->flags & ZAN_OPENGL) != 0 && video->GL_ActivateContext != nullptr &&
      video->GL_ActivateContext(video) < 0) {
    return nullptr;
  }
  // All bits of the mask have to be set; sharing some of them with another flag is not enough.
  if ((flags & ZAN_OPENGLBLIT) == ZAN_OPENGLBLIT) {
    ZAN_SetError("Somebody forgot to #define HAVE_OPENGL");
    return nullptr;
  }
  // Judged by the caller's bpp, not video_bpp, so a fallback depth chosen by FindVideoMode is
  // hidden behind a shadow of the requested depth. OpenGL screens get none.
  if ((screen->flags & ZAN_OPENGL) == 0 && NeedsShadow(screen, bpp, flags)) {
    CreateShadowSurface(video, bpp);
    if (video->shadow == nullptr) {
      ZAN_SetError("Couldn't create shadow surface");
      return nullptr;
    }
  }
  ZAN_Surface* shadow = video->shadow;
  // Published last, when screen and shadow are both complete. The display format below stays the
  // screen's, even if the program draws into a shadow of another format.
  video->public_surface = shadow != nullptr ? shadow : screen;
  video->info.display_format = screen->format;
  return video->public_surface;
}

ZAN_Surface* ZAN_DisplayFormat(ZAN_Surface* surface) {
  VideoDevice* video = CurrentVideoDevice();
  ZAN_Surface* display = video != nullptr ? video->public_surface.load() : nullptr;
  if (display == nullptr) {
    ZAN_SetError("No video mode has been set");
    return nullptr;
  }
  Uint32 flags = 0;
  // A hardware copy is asked for just when the display can blit between hardware surfaces with
  // acceleration. Key, alpha and run-length flags follow the source.
  if ((display->flags & ZAN_HWSURFACE) != 0 && video->info.accel_hw_copy) flags |= ZAN_HWSURFACE;
  flags |= surface->flags & (ZAN_SRCCOLORKEY | ZAN_SRCALPHA | ZAN_RLEACCELOK);
  return ZAN_ConvertSurface(surface, display->format, flags);
}

ZAN_Surface* ZAN_DisplayFormatAlpha(ZAN_Surface* surface) {
  VideoDevice* video = CurrentVideoDevice();
  ZAN_Surface* display = video != nullptr ? video->public_surface.load() : nullptr;
  if (display == nullptr) {
    ZAN_SetError("No video mode has been set");
    return nullptr;
  }
  // Keep red and blue on the sides the display has them, so that the final
  // blit onto it needs no swap.
  Uint32 r_mask = 0x00FF0000;
  Uint32 b_mask = 0x000000FF;
  const ZAN_PixelFormat* format = display->format;
  // A 16-bit display with red in 0x1F and blue in 0xF800 has red at the low end. The 32-bit format
  // then gets red in 0xFF and blue in 0xFF0000; alpha keeps the top byte either way.
  const bool swapped16 = format->bytes_per_pixel == 2 && format->r_mask == 0x1F &&
                         (format->b_mask == 0xF800 || format->b_mask == 0x7C00);
  const bool swapped24 = (format->bytes_per_pixel == 3 || format->bytes_per_pixel == 4) &&
                         format->r_mask == 0xFF && format->b_mask == 0xFF0000;
  if (swapped16 || swapped24) {
    r_mask = 0x000000FF;
    b_mask = 0x00FF0000;
  }
  ZAN_PixelFormat* target = CreatePixelFormat(32, r_mask, 0x0000FF00, b_mask, 0xFF000000);
  if (target == nullptr) return nullptr;
  // The colour key flag is not passed on, unlike in ZAN_DisplayFormat; transparency in the result
  // rests on its alpha channel.
  const Uint32 flags = (display->flags & ZAN_HWSURFACE) | (surface->flags & (ZAN_SRCALPHA | ZAN_RLEACCELOK));
  ZAN_Surface* converted = ZAN_ConvertSurface(surface, target, flags);
  FreePixelFormat(target);
  return converted;
}

int ZAN_GL_LoadLibrary(const char* path) {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr) {
    ZAN_SetError("Video subsystem has not been initialized");
    return -1;
  }
  if (video->GL_LoadLibrary == nullptr) {
    ZAN_SetError("No dynamic GL support in video driver");
    return -1;
  }
  return video->GL_LoadLibrary(video, path);
}

void* ZAN_GL_GetProcAddress(const char* proc) {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr || video->GL_GetProcAddress == nullptr) {
    ZAN_SetError("No dynamic GL support in video driver");
    return nullptr;
  }
  // ZAN_VideoInit clears this flag and nothing else here sets it, so marking a library as loaded
  // falls to the driver.
  if (!video->gl_library_loaded) {
    ZAN_SetError("No GL driver has been loaded");
    return nullptr;
  }
  return video->GL_GetProcAddress(video, proc);
}

int ZAN_GL_SetAttribute(ZAN_GLattr attr, int value) {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr) {
    ZAN_SetError("Video subsystem has not been initialized");
    return -1;
  }
  VideoGLAttributes& gl = video->gl_attributes;
  // The order has to follow the values of ZAN_GLattr, which serve as the index: value 4 is
  // buffer_size and value 5 is double_buffer. A new attribute needs its slot in the same position.
  int* const slots[] = {
      &gl.red_size,       &gl.green_size,          &gl.blue_size,           &gl.alpha_size,
      &gl.buffer_size,    &gl.double_buffer,       &gl.depth_size,          &gl.stencil_size,
      &gl.accum_red_size, &gl.accum_green_size,    &gl.accum_blue_size,     &gl.accum_alpha_size,
      &gl.stereo,         &gl.multisample_buffers, &gl.multisample_samples,
  };
  const int index = static_cast<int>(attr);
  // The value is just stored, with no call to the driver, so a range check on the attribute is all
  // that can fail here.
  if (index < 0 || index >= static_cast<int>(std::size(slots))) {
    ZAN_SetError("Unknown OpenGL attribute");
    return -1;
  }
  *slots[index] = value;
  return 0;
}

int ZAN_GL_GetAttribute(ZAN_GLattr attr, int* value) {
  if (value == nullptr) {
    ZAN_SetError("ZAN_GL_GetAttribute: passed a NULL value");
    return -1;
  }
  VideoDevice* video = CurrentVideoDevice();
  // The caller's variable is set to 0 when there is nobody to ask, so it is defined even if the
  // result is ignored.
  if (video == nullptr || video->GL_GetAttribute == nullptr) {
    *value = 0;
    ZAN_SetError("GL_GetAttribute not supported");
    return -1;
  }
  return video->GL_GetAttribute(video, static_cast<int>(attr), value);
}

void ZAN_GL_SwapBuffers() {
  VideoDevice* video = CurrentVideoDevice();
  ZAN_Surface* screen = video != nullptr ? video->screen.load() : nullptr;
  if (screen != nullptr && (screen->flags & ZAN_OPENGL) != 0) {
    // A driver without this function is passed over silently; the error is kept for a screen that
    // is not an OpenGL one.
    if (video->GL_SwapBuffers != nullptr) video->GL_SwapBuffers(video);
  } else {
    ZAN_SetError("OpenGL video mode has not been set");
  }
}

// These three do nothing: ZAN_SetVideoMode refuses ZAN_OPENGLBLIT, so there is no such surface to
// update or lock.
void ZAN_GL_UpdateRects(int, ZAN_Rect*) {}
void ZAN_GL_Lock() {}
void ZAN_GL_Unlock() {}
