// YUV overlays: creation (through the display driver where it offers them,
// else in software), locking, display and release, and the software overlay
// that converts its samples through lookup tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "video/front_end.h"
#include "video/surface.h"
#include "video/video_device.h"
#include "video/yuv.h"
#include "zan/error.h"
#include "zan/overlay.h"
#include "zan/video.h"

namespace {

// Every pitch (twice the width, plus a padding group for odd packed widths)
// must fit its 16 bits.
constexpr int kMaxOverlayWidth = 32766;
constexpr int kMaxOverlayHeight = 32767;

// 16.16 fixed point, as the stretch counts its steps.
constexpr Sint64 kOne = 65536;

bool IsPlanar(Uint32 format) { return format == ZAN_FOURCC_YV12 || format == ZAN_FOURCC_IYUV; }

bool IsKnownFormat(Uint32 format) {
  return IsPlanar(format) || format == ZAN_FOURCC_YUY2 || format == ZAN_FOURCC_UYVY ||
         format == ZAN_FOURCC_YVYU;
}

SoftOverlay* Soft(ZAN_Overlay* overlay) { return static_cast<SoftOverlay*>(overlay->private_data); }

int SoftLock(VideoSelf, ZAN_Overlay*) { return 0; }

void SoftUnlock(VideoSelf, ZAN_Overlay*) {}

void SoftFree(VideoSelf, ZAN_Overlay* overlay) {
  SoftOverlay* soft = Soft(overlay);
  if (soft == nullptr) return;
  if (soft->stretch_surface != nullptr) ZAN_FreeSurface(soft->stretch_surface);
  std::free(soft->buffer);
  std::free(soft->colour_table);
  std::free(soft->pixel_table);
  std::free(soft);
  overlay->private_data = nullptr;
}

// The sample addresses the converters read: the planes for planar layouts,
// the first luma, V and U bytes of the single plane for packed ones.
bool SampleAddresses(const ZAN_Overlay* overlay, const Uint8** lum, const Uint8** cr, const Uint8** cb) {
  Uint8* const* p = overlay->pixels;
  switch (overlay->format) {
    case ZAN_FOURCC_YV12:
      *lum = p[0], *cr = p[1], *cb = p[2];
      return true;
    case ZAN_FOURCC_IYUV:
      *lum = p[0], *cr = p[2], *cb = p[1];
      return true;
    case ZAN_FOURCC_YUY2:
      *lum = p[0], *cr = p[0] + 3, *cb = p[0] + 1;
      return true;
    case ZAN_FOURCC_UYVY:
      *lum = p[0] + 1, *cr = p[0] + 2, *cb = p[0];
      return true;
    case ZAN_FOURCC_YVYU:
      *lum = p[0], *cr = p[0] + 1, *cb = p[0] + 3;
      return true;
    default:
      return false;
  }
}

// Locks a surface that needs it; the answer tells the caller to unlock.
int LockIfNeeded(ZAN_Surface* surface, bool* locked) {
  *locked = false;
  if (!ZAN_MUSTLOCK(surface)) return 0;
  if (ZAN_LockSurface(surface) < 0) return -1;
  *locked = true;
  return 0;
}

// Copies the visible part of dst from the 1x picture in src, each display
// pixel taking the source pixel the whole nearest-neighbour scaling of src
// onto dst would give it, so that a clipped overlay shows exactly the pixels
// of the unclipped one.
void CopyVisible(const ZAN_Surface* src, ZAN_Surface* display, const ZAN_Rect& dst, const ZAN_Rect& visible) {
  const int bytes = display->format->bytes_per_pixel;
  const Sint64 step_x = src->width * kOne / dst.w;
  const Sint64 step_y = src->height * kOne / dst.h;
  const auto* from = static_cast<const Uint8*>(src->pixels);
  auto* to = static_cast<Uint8*>(display->pixels);
  for (int y = visible.y; y < visible.y + visible.h; ++y) {
    const Sint64 sy = (y - dst.y) * step_y / kOne;
    const Uint8* src_row = from + sy * src->pitch;
    Uint8* out =
        to + static_cast<std::ptrdiff_t>(y) * display->pitch + static_cast<std::ptrdiff_t>(visible.x) * bytes;
    for (int x = visible.x; x < visible.x + visible.w; ++x, out += bytes) {
      const Sint64 sx = (x - dst.x) * step_x / kOne;
      std::memcpy(out, src_row + sx * bytes, static_cast<std::size_t>(bytes));
    }
  }
}

int SoftDisplay(VideoSelf, ZAN_Overlay* overlay, const ZAN_Rect* dst) {
  SoftOverlay* soft = Soft(overlay);
  if (soft->display_is_screen && soft->display_generation != ZAN_DisplaySurfaceGeneration()) {
    ZAN_SetError("The overlay's display surface was freed by a video mode change");
    return -1;
  }
  ZAN_Surface* display = soft->display;
  const int w = overlay->width, h = overlay->height;
  const int scale = dst->w == w && dst->h == h ? 1 : dst->w == 2 * w && dst->h == 2 * h ? 2 : 0;

  const Uint8 *lum, *cr, *cb;
  if (!SampleAddresses(overlay, &lum, &cr, &cb)) {
    ZAN_SetError("Unsupported YUV format in blit");
    return -1;
  }

  // Only what lies on the display is drawn; a rectangle off it draws nothing.
  const ZAN_Rect whole = {0, 0, static_cast<Uint16>(display->width), static_cast<Uint16>(display->height)};
  ZAN_Rect visible;
  if (dst->w == 0 || dst->h == 0 || !IntersectRect(dst, &whole, &visible)) return 0;
  const bool clipped =
      visible.x != dst->x || visible.y != dst->y || visible.w != dst->w || visible.h != dst->h;

  const int bytes = display->format->bytes_per_pixel;
  bool locked = false;
  if (scale == 0 || clipped) {
    // Converted at 1x into a surface of the overlay's own size, then scaled
    // (or cut) onto the display.
    if (soft->stretch_surface == nullptr) {
      const ZAN_PixelFormat* f = display->format;
      soft->stretch_surface =
          ZAN_CreateRGBSurface(ZAN_SWSURFACE, w, h, f->bits_per_pixel, f->r_mask, f->g_mask, f->b_mask, 0);
      if (soft->stretch_surface == nullptr) return -1;
    }
    ZAN_Surface* target = soft->stretch_surface;
    if (LockIfNeeded(target, &locked) < 0) return -1;
    soft->convert_1x(soft->colour_table, soft->pixel_table, lum, cr, cb, static_cast<Uint8*>(target->pixels),
                     h, w, target->pitch - w * bytes);
    if (locked) ZAN_UnlockSurface(target);
    // The stretch writes the display's pixels directly: a display that must
    // be locked (centred in a larger screen, in display memory) is locked
    // around it like the direct conversion below.
    if (LockIfNeeded(display, &locked) < 0) return -1;
    int result = 0;
    if (clipped) {
      CopyVisible(target, display, *dst, visible);
    } else {
      result = ZAN_SoftStretch(target, nullptr, display, dst);
    }
    if (locked) ZAN_UnlockSurface(display);
    if (result < 0) return -1;
  } else {
    if (LockIfNeeded(display, &locked) < 0) return -1;
    Uint8* out = static_cast<Uint8*>(display->pixels) + static_cast<std::ptrdiff_t>(dst->y) * display->pitch +
                 static_cast<std::ptrdiff_t>(dst->x) * bytes;
    const int mod = display->pitch - scale * w * bytes;
    const YUVConverter convert = scale == 2 ? soft->convert_2x : soft->convert_1x;
    convert(soft->colour_table, soft->pixel_table, lum, cr, cb, out, h, w, mod);
    if (locked) ZAN_UnlockSurface(display);
  }
  ZAN_UpdateRects(display, 1, &visible);
  return 0;
}

constexpr ZAN_OverlayOperations kSoftOperations = {SoftLock, SoftUnlock, SoftDisplay, SoftFree};

// The sample memory: width x height x 2 bytes, or more where an
// odd size needs whole chroma samples or packed groups at the edges.
std::size_t BufferBytes(Uint32 format, int width, int height) {
  const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  const std::size_t chroma =
      static_cast<std::size_t>((width + 1) / 2) * static_cast<std::size_t>((height + 1) / 2);
  const std::size_t needed = IsPlanar(format) ? w * h + 2 * chroma : 4 * ((w + 1) / 2) * h;
  return std::max(needed, w * h * 2);
}

void SetUpPlanes(ZAN_Overlay* overlay, SoftOverlay* soft) {
  const int w = overlay->width, h = overlay->height;
  overlay->pitches = soft->pitches;
  overlay->pixels = soft->planes;
  if (IsPlanar(overlay->format)) {
    const int chroma_w = (w + 1) / 2, chroma_h = (h + 1) / 2;
    overlay->planes = 3;
    soft->pitches[0] = static_cast<Uint16>(w);
    soft->pitches[1] = soft->pitches[2] = static_cast<Uint16>(chroma_w);
    soft->planes[0] = soft->buffer;
    soft->planes[1] = soft->planes[0] + static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    soft->planes[2] =
        soft->planes[1] + static_cast<std::size_t>(chroma_w) * static_cast<std::size_t>(chroma_h);
  } else {
    overlay->planes = 1;
    soft->pitches[0] = static_cast<Uint16>(4 * ((w + 1) / 2));
    soft->planes[0] = soft->buffer;
  }
}

ZAN_Overlay* CreateSoftOverlay(int width, int height, Uint32 format, ZAN_Surface* display) {
  const int bytes = display->format->bytes_per_pixel;
  if (bytes < 2 || bytes > 4) {
    ZAN_SetError("Can't use YUV data on non 16/24/32 bit surfaces");
    return nullptr;
  }
  if (!IsKnownFormat(format)) {
    ZAN_SetError("Unsupported YUV format");
    return nullptr;
  }
  auto* overlay = static_cast<ZAN_Overlay*>(std::calloc(1, sizeof(ZAN_Overlay)));
  if (overlay == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  overlay->format = format;
  overlay->width = width;
  overlay->height = height;
  overlay->operations = &kSoftOperations;
  overlay->hardware = 0;
  auto* soft = static_cast<SoftOverlay*>(std::calloc(1, sizeof(SoftOverlay)));
  overlay->private_data = soft;
  if (soft != nullptr) {
    soft->display = display;
    soft->display_is_screen = ZAN_IsDisplaySurface(display);
    soft->display_generation = ZAN_DisplaySurfaceGeneration();
    soft->buffer = static_cast<Uint8*>(std::malloc(BufferBytes(format, width, height)));
    soft->colour_table = static_cast<Sint32*>(std::malloc(kColourTableSize * sizeof(Sint32)));
    soft->pixel_table = static_cast<Uint32*>(std::malloc(kPixelTableSize * sizeof(Uint32)));
  }
  if (soft == nullptr || soft->buffer == nullptr || soft->colour_table == nullptr ||
      soft->pixel_table == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    ZAN_FreeYUVOverlay(overlay);
    return nullptr;
  }
  FillColourTable(soft->colour_table);
  FillPixelTable(soft->pixel_table, display->format);
  const YUVConverters converters = ChooseYUVConverters(IsPlanar(format), display->format);
  soft->convert_1x = converters.convert_1x;
  soft->convert_2x = converters.convert_2x;
  SetUpPlanes(overlay, soft);
  return overlay;
}

bool HardwareAllowed() {
  const char* hwaccel = std::getenv("ZAN_VIDEO_YUV_HWACCEL");
  return hwaccel == nullptr || std::strtol(hwaccel, nullptr, 10) > 0;
}

}  // namespace

ZAN_Overlay* ZAN_CreateYUVOverlay(int width, int height, Uint32 format, ZAN_Surface* display) {
  if (display == nullptr) {
    ZAN_SetError("ZAN_CreateYUVOverlay: passed a NULL surface");
    return nullptr;
  }
  if ((display->flags & ZAN_OPENGL) != 0) {
    ZAN_SetError("YUV overlays are not supported in OpenGL mode");
    return nullptr;
  }
  if (width < 1 || height < 1 || width > kMaxOverlayWidth || height > kMaxOverlayHeight) {
    ZAN_SetError("Invalid YUV overlay size %dx%d", width, height);
    return nullptr;
  }
  VideoDevice* video = CurrentVideoDevice();
  if (video != nullptr) {
    // Straight into the screen, past a shadow surface, where its depth suits.
    ZAN_Surface* screen = video->screen;
    if (std::getenv("ZAN_VIDEO_YUV_DIRECT") != nullptr && display == video->public_surface.load() &&
        screen != nullptr && (screen->format->bytes_per_pixel == 2 || screen->format->bytes_per_pixel == 4)) {
      display = screen;
    }
    if (display == screen && video->CreateYUVOverlay != nullptr && HardwareAllowed()) {
      ZAN_Overlay* overlay = video->CreateYUVOverlay(video, width, height, format, display);
      if (overlay != nullptr) return overlay;
    }
  }
  return CreateSoftOverlay(width, height, format, display);
}

int ZAN_LockYUVOverlay(ZAN_Overlay* overlay) {
  if (overlay == nullptr) {
    ZAN_SetError("ZAN_LockYUVOverlay: passed a NULL overlay");
    return -1;
  }
  return overlay->operations->Lock(CurrentVideoDevice(), overlay);
}

void ZAN_UnlockYUVOverlay(ZAN_Overlay* overlay) {
  if (overlay == nullptr) return;
  overlay->operations->Unlock(CurrentVideoDevice(), overlay);
}

int ZAN_DisplayYUVOverlay(ZAN_Overlay* overlay, const ZAN_Rect* dstrect) {
  if (overlay == nullptr || dstrect == nullptr) {
    ZAN_SetError("ZAN_DisplayYUVOverlay: passed a NULL overlay or rectangle");
    return -1;
  }
  return overlay->operations->Display(CurrentVideoDevice(), overlay, dstrect);
}

void ZAN_FreeYUVOverlay(ZAN_Overlay* overlay) {
  if (overlay == nullptr) return;
  if (overlay->operations != nullptr) overlay->operations->Free(CurrentVideoDevice(), overlay);
  std::free(overlay);
}
