// Surfaces: creation, colour key and alpha, clipping, fills, locking,
// conversion and release.
#include "video/surface.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/init.h"
#include "video/blit.h"
#include "video/fill.h"
#include "video/pixels.h"
#include "video/video_device.h"
#include "zan/error.h"

namespace {

// The pitch is a 16-bit field: the widest row it can describe, kept a
// multiple of 4.
constexpr Sint64 kMaxPitch = 65532;

// Blitters address rows with int offsets, so no surface may span more bytes
// than an int counts.
bool SizeFits(int height, Sint64 pitch) { return static_cast<Sint64>(height) * pitch <= INT_MAX; }

// The clip rectangle holds a surface's size in 16 bits.
constexpr int kMaxSide = 65535;

// Sizes every creator refuses, with the message set.
bool SizeRefused(int width, int height) {
  // Zero is accepted. ZAN_CreateRGBSurfaceFrom depends on that, as it first makes a surface of 0
  // by 0.
  if (width < 0 || height < 0) {
    ZAN_SetError("Invalid surface size");
    return true;
  }
  if (width > kMaxSide || height > kMaxSide) {
    ZAN_SetError("Surface too large");
    return true;
  }
  return false;
}

// The pixel code keeps the depth in 8 bits and handles pixels of 1 to 4
// bytes; any other depth would reach a blit with no loop for it.
bool DepthRefused(int depth) {
  if (depth >= 1 && depth <= 32) return false;
  ZAN_SetError("Invalid surface depth %d (range is {1...32})", depth);
  return true;
}

void DecodeRle(ZAN_Surface* surface, int restore) {
  // restore is 1 where the pixels are needed again and 0 where the surface is about to go. Without
  // a registered decoder this does nothing.
  if ((surface->flags & ZAN_RLEACCEL) != 0 && ZAN_BlitFamilies().rle_decode != nullptr) {
    ZAN_BlitFamilies().rle_decode(surface, restore);
  }
}

// Both setters take ZAN_RLEACCEL from the caller as a request: the surface
// only records that it may be encoded.
Uint32 NormaliseFlag(Uint32 flag, Uint32 feature) {
  // Without the feature bit the result is 0, even if a run-length flag was passed. ZAN_SRCALPHA |
  // ZAN_RLEACCEL becomes ZAN_SRCALPHA | ZAN_RLEACCELOK, the form in which the setters compare it
  // with the surface's flags.
  if ((flag & feature) == 0) {
    return 0;
  }
  if ((flag & (ZAN_RLEACCEL | ZAN_RLEACCELOK)) != 0) {
    return feature | ZAN_RLEACCELOK;
  }
  return feature;
}

// Frees what a surface holds and the record itself.
void ReleaseSurface(ZAN_Surface* surface, VideoDevice* device) {
  // The encoding hangs off the blit map, so it is dropped before the map is freed. Creation also
  // comes here when it fails before a map exists, so FreeBlitMap has to accept null.
  DecodeRle(surface, 0);
  FreePixelFormat(surface->format);
  FreeBlitMap(surface->map);
  if (surface->hwdata != nullptr && device != nullptr) {
    device->FreeVideoSurface(device, surface);
  }
  // Display memory is the driver's, however the surface came by it.
  if ((surface->flags & (ZAN_PREALLOC | ZAN_HWSURFACE)) == 0) {
    std::free(surface->pixels);
  }
  std::free(surface);
}

}  // namespace

int IntersectRect(const ZAN_Rect* a, const ZAN_Rect* b, ZAN_Rect* result) {
  // Both edges of an axis are worked out before that axis is written, so result may be the same
  // rectangle as a or b; ZAN_FillRect relies on this. Sides are summed as int: x = -5, w = 20
  // against 0 to 10 gives x = 0, w = 10. Without overlap the size is 0 and so is the answer.
  int left = std::max<int>(a->x, b->x);
  int right = std::min<int>(a->x + a->w, b->x + b->w);
  result->x = static_cast<Sint16>(left);
  result->w = static_cast<Uint16>(right > left ? right - left : 0);
  int top = std::max<int>(a->y, b->y);
  int bottom = std::min<int>(a->y + a->h, b->y + b->h);
  result->y = static_cast<Sint16>(top);
  result->h = static_cast<Uint16>(bottom > top ? bottom - top : 0);
  return result->w != 0 && result->h != 0;
}

ZAN_Surface* ZAN_CreateRGBSurface(Uint32 flags, int width, int height, int depth, Uint32 r_mask,
                                  Uint32 g_mask, Uint32 b_mask, Uint32 a_mask) {
  if (SizeRefused(width, height)) return nullptr;

  VideoDevice* device = CurrentVideoDevice();
  ZAN_Surface* display = device != nullptr ? device->public_surface.load() : nullptr;
  // Display memory is considered only if the display surface itself lies there. A request for a
  // colour key or alpha then asks for it too, and is turned back to ordinary memory when the
  // driver cannot accelerate that feature.
  if (display != nullptr && (display->flags & ZAN_HWSURFACE) != 0) {
    if ((flags & (ZAN_SRCCOLORKEY | ZAN_SRCALPHA)) != 0) {
      flags |= ZAN_HWSURFACE;
    }
    if ((flags & ZAN_SRCCOLORKEY) != 0 && !device->info.accel_hw_colorkey) {
      flags &= ~ZAN_HWSURFACE;
    }
    if ((flags & ZAN_SRCALPHA) != 0 && !device->info.accel_hw_alpha) {
      flags &= ~ZAN_HWSURFACE;
    }
  } else {
    flags &= ~ZAN_HWSURFACE;
  }

  auto* surface = static_cast<ZAN_Surface*>(std::calloc(1, sizeof(ZAN_Surface)));
  if (surface == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }

  // A surface meant for display memory takes the display's format, and the caller's depth and
  // masks are dropped. The depth is checked after this step because it may just have been
  // replaced.
  if ((flags & ZAN_HWSURFACE) != 0) {
    const ZAN_PixelFormat* screen_format = display->format;
    depth = screen_format->bits_per_pixel;
    r_mask = screen_format->r_mask;
    g_mask = screen_format->g_mask;
    b_mask = screen_format->b_mask;
    a_mask = screen_format->a_mask;
  }
  if (DepthRefused(depth)) {
    std::free(surface);
    return nullptr;
  }
  surface->format = CreatePixelFormat(depth, r_mask, g_mask, b_mask, a_mask);
  if (surface->format == nullptr) {
    std::free(surface);
    return nullptr;
  }
  // The new record's flags start at zero. The key and alpha bits in the flags argument steer only
  // the placement above; blending is switched on here by the alpha mask.
  if (a_mask != 0) {
    surface->flags |= ZAN_SRCALPHA;
  }

  // Measured in 64 bits before it is stored in the 16-bit field: 20000 pixels of 32 bits need
  // 80000 bytes and are refused instead of wrapping.
  const Sint64 pitch = PitchFor(width, surface->format->bits_per_pixel);
  if (pitch > kMaxPitch || !SizeFits(height, pitch)) {
    FreePixelFormat(surface->format);
    std::free(surface);
    ZAN_SetError("Surface too large");
    return nullptr;
  }

  surface->width = width;
  surface->height = height;
  surface->pitch = ComputePitch(surface);
  surface->clip_rect = ZAN_Rect{0, 0, static_cast<Uint16>(width), static_cast<Uint16>(height)};
  MarkFormatChanged(surface);

  // A driver that has no allocator or refuses is no error: the surface then gets zeroed ordinary
  // memory, still in the display's format. An empty surface gets no memory and keeps null pixels.
  const bool in_display_memory = (flags & ZAN_HWSURFACE) != 0 && device->AllocVideoSurface != nullptr &&
                                 device->AllocVideoSurface(device, surface) == 0;
  if (!in_display_memory && width != 0 && height != 0) {
    surface->pixels = std::calloc(static_cast<std::size_t>(height), surface->pitch);
    if (surface->pixels == nullptr) {
      // The error is set after the release, so nothing in the release can replace it.
      ReleaseSurface(surface, device);
      ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
      return nullptr;
    }
  }

  surface->map = AllocBlitMap();
  if (surface->map == nullptr) {
    ReleaseSurface(surface, device);
    return nullptr;
  }
  surface->refcount = 1;
  ++surfaces_allocated;
  return surface;
}

ZAN_Surface* ZAN_CreateRGBSurfaceFrom(void* pixels, int width, int height, int depth, int pitch,
                                      Uint32 r_mask, Uint32 g_mask, Uint32 b_mask, Uint32 a_mask) {
  if (SizeRefused(width, height)) return nullptr;
  // A surface of 0 by 0 gets its format and map but allocates no pixels, which leaves room for the
  // caller's memory below.
  ZAN_Surface* surface = ZAN_CreateRGBSurface(ZAN_SWSURFACE, 0, 0, depth, r_mask, g_mask, b_mask, a_mask);
  if (surface == nullptr) {
    return nullptr;
  }
  // The caller's pitch needs no padding, so any row that a 16-bit pitch
  // reaches is fine.
  if (pitch < 0 || pitch > 65535 ||
      pitch < RowBytes(width, surface->format->bits_per_pixel, surface->format->bytes_per_pixel)) {
    ZAN_FreeSurface(surface);
    ZAN_SetError("Invalid surface pitch");
    return nullptr;
  }
  if (!SizeFits(height, pitch)) {
    ZAN_FreeSurface(surface);
    ZAN_SetError("Surface too large");
    return nullptr;
  }
  // With ZAN_PREALLOC set, ReleaseSurface leaves the pixels alone; they stay the caller's and have
  // to outlive the surface.
  surface->flags |= ZAN_PREALLOC;
  surface->pixels = pixels;
  surface->width = width;
  surface->height = height;
  surface->pitch = static_cast<Uint16>(pitch);
  // The clip rectangle is still 0 by 0 from creation. This has to follow the new width and height,
  // from which it is computed.
  ZAN_SetClipRect(surface, nullptr);
  return surface;
}

namespace {

// The run-length permission follows the normalised flag.
void SetRleAllowed(ZAN_Surface* surface, Uint32 flag) {
  if ((flag & ZAN_RLEACCELOK) != 0) {
    surface->flags |= ZAN_RLEACCELOK;
  } else {
    surface->flags &= ~ZAN_RLEACCELOK;
  }
}

}  // namespace

int ZAN_SetColorKey(ZAN_Surface* surface, Uint32 flag, Uint32 key) {
  flag = NormaliseFlag(flag, ZAN_SRCCOLORKEY);
  // Setting what is already set keeps the encoding and the blit plan.
  if (flag == (surface->flags & (ZAN_SRCCOLORKEY | ZAN_RLEACCELOK)) && key == surface->format->colour_key) {
    return 0;
  }
  // The encoding was made with the old key, so the pixels are brought back before the key changes.
  DecodeRle(surface, 1);

  if (flag != 0) {
    surface->flags |= ZAN_SRCCOLORKEY;
    surface->format->colour_key = key;
    VideoDevice* device = CurrentVideoDevice();
    // Hardware acceleration stays on only if the driver takes the new key; a missing device, a
    // missing hook or a refusal all turn it off.
    if ((surface->flags & ZAN_HWACCEL) != 0 && (device == nullptr || device->SetVideoColorKey == nullptr ||
                                                device->SetVideoColorKey(device, surface, key) < 0)) {
      surface->flags &= ~ZAN_HWACCEL;
    }
    SetRleAllowed(surface, flag);
  } else {
    surface->flags &= ~(ZAN_SRCCOLORKEY | ZAN_RLEACCELOK);
    surface->format->colour_key = 0;
  }
  // The plan was made for the old key and has to be chosen anew at the next blit.
  InvalidateBlitMap(surface->map);
  return 0;
}

int ZAN_SetAlpha(ZAN_Surface* surface, Uint32 flag, Uint8 value) {
  const Uint32 old_flags = surface->flags;
  const Uint8 old_alpha = surface->format->alpha;

  flag = NormaliseFlag(flag, ZAN_SRCALPHA);
  // With blending off before and after, the value does not matter and is ignored.
  if (flag == (surface->flags & (ZAN_SRCALPHA | ZAN_RLEACCELOK)) && (flag == 0 || value == old_alpha)) {
    return 0;
  }
  // An encoding may stay while run-length use is still allowed, since the alpha value is read at
  // blit time and is not part of it.
  if ((flag & ZAN_RLEACCELOK) == 0) {
    DecodeRle(surface, 1);
  }

  if (flag != 0) {
    surface->flags |= ZAN_SRCALPHA;
    surface->format->alpha = value;
    VideoDevice* device = CurrentVideoDevice();
    if ((surface->flags & ZAN_HWACCEL) != 0 && (device == nullptr || device->SetVideoAlpha == nullptr ||
                                                device->SetVideoAlpha(device, surface, value) < 0)) {
      surface->flags &= ~ZAN_HWACCEL;
    }
    SetRleAllowed(surface, flag);
  } else {
    surface->flags &= ~ZAN_SRCALPHA;
    surface->format->alpha = 255;
  }

  // Blit loops read the per-surface alpha at each blit; only the step between
  // opaque and translucent changes which loop is chosen.
  const Uint8 new_alpha = surface->format->alpha;
  // Going from 255 to 128 drops the plan, while 128 to 64 keeps it if no flag changed. An
  // accelerated surface drops it on each change.
  if ((surface->flags & ZAN_HWACCEL) != 0 || surface->flags != old_flags ||
      ((old_alpha == 255) != (new_alpha == 255))) {
    InvalidateBlitMap(surface->map);
  }
  return 0;
}

int ZAN_SetClipRect(ZAN_Surface* surface, const ZAN_Rect* rect) {
  if (surface == nullptr) {
    return 0;
  }
  const ZAN_Rect whole{0, 0, static_cast<Uint16>(surface->width), static_cast<Uint16>(surface->height)};
  if (rect == nullptr) {
    surface->clip_rect = whole;
    return 1;
  }
  // A rectangle wholly outside leaves an empty clip and answers 0; blits and fills onto the
  // surface then draw nothing.
  return IntersectRect(rect, &whole, &surface->clip_rect);
}

void ZAN_GetClipRect(ZAN_Surface* surface, ZAN_Rect* rect) {
  if (surface != nullptr && rect != nullptr) {
    *rect = surface->clip_rect;
  }
}

int ZAN_UpperBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect) {
  if (src == nullptr || dst == nullptr) {
    ZAN_SetError("ZAN_UpperBlit: passed a NULL surface");
    return -1;
  }
  if (src->locked != 0 || dst->locked != 0) {
    ZAN_SetError("Surfaces must not be locked during blit");
    return -1;
  }

  // Stands in for a missing dstrect, so that the code below can read and write it in either case.
  ZAN_Rect origin{0, 0, 0, 0};
  if (dstrect == nullptr) {
    dstrect = &origin;
  }
  int dst_x = dstrect->x;
  int dst_y = dstrect->y;

  int src_x = 0;
  int src_y = 0;
  int w = src->width;
  int h = src->height;
  if (srcrect != nullptr) {
    src_x = srcrect->x;
    w = srcrect->w;
    // What is cut off on the left of the source moves the destination right: src_x = -5 with w =
    // 20 becomes src_x = 0, w = 15 and dst_x + 5. The top edge works the same way.
    if (src_x < 0) {
      w += src_x;
      dst_x -= src_x;
      src_x = 0;
    }
    w = std::min(w, src->width - src_x);

    src_y = srcrect->y;
    h = srcrect->h;
    if (src_y < 0) {
      h += src_y;
      dst_y -= src_y;
      src_y = 0;
    }
    h = std::min(h, src->height - src_y);
  }

  const ZAN_Rect& clip = dst->clip_rect;
  // Cutting at the left or top edge of the clip moves source and destination together, so the
  // remaining pixels keep their places.
  int d = clip.x - dst_x;
  if (d > 0) {
    w -= d;
    dst_x += d;
    src_x += d;
  }
  // Cutting at the right or bottom only shortens: 20 pixels at 90 against a clip that ends at 100
  // give d = 10 and w = 10.
  d = dst_x + w - (clip.x + clip.w);
  if (d > 0) {
    w -= d;
  }
  d = clip.y - dst_y;
  if (d > 0) {
    h -= d;
    dst_y += d;
    src_y += d;
  }
  d = dst_y + h - (clip.y + clip.h);
  if (d > 0) {
    h -= d;
  }

  // The caller's rectangle receives the place and size really drawn, with a size of 0 when nothing
  // is left.
  dstrect->x = static_cast<Sint16>(dst_x);
  dstrect->y = static_cast<Sint16>(dst_y);
  // The sides may be negative by now, so they are tested before the cast to Uint16, where -3 would
  // turn into 65533.
  if (w > 0 && h > 0) {
    ZAN_Rect clipped{static_cast<Sint16>(src_x), static_cast<Sint16>(src_y), static_cast<Uint16>(w),
                     static_cast<Uint16>(h)};
    dstrect->w = clipped.w;
    dstrect->h = clipped.h;
    return ZAN_LowerBlit(src, &clipped, dst, dstrect);
  }
  dstrect->w = 0;
  dstrect->h = 0;
  return 0;
}

int ZAN_FillRect(ZAN_Surface* dst, ZAN_Rect* rect, Uint32 color) {
  if (dst == nullptr) {
    ZAN_SetError("ZAN_FillRect: passed a NULL surface");
    return -1;
  }
  switch (dst->format->bits_per_pixel) {
    case 1:
      ZAN_SetError("1-bpp rect fill not yet implemented");
      return -1;
    case 4:
      ZAN_SetError("4-bpp rect fill not yet implemented");
      return -1;
    default:
      if (dst->format->bits_per_pixel < 8) {
        ZAN_SetError("Fill rect on unsupported surface format");
        return -1;
      }
      break;
  }

  if (rect != nullptr) {
    // The clipped result is written into the caller's rectangle. Nothing left to fill counts as
    // success.
    if (!IntersectRect(rect, &dst->clip_rect, rect)) {
      return 0;
    }
  } else {
    rect = &dst->clip_rect;
    // As with a rect: nothing to fill, and a surface of no width has no
    // pixels to address.
    if (rect->w == 0 || rect->h == 0) {
      return 0;
    }
  }

  VideoDevice* device = CurrentVideoDevice();
  if (device != nullptr && (dst->flags & ZAN_HWSURFACE) != 0 && device->info.accel_fill) {
    // The caller's rect keeps surface coordinates; only the driver sees the
    // screen's offsets.
    ZAN_Rect target = *rect;
    if (dst == device->screen) {
      target.x = static_cast<Sint16>(target.x + device->offset_x);
      target.y = static_cast<Sint16>(target.y + device->offset_y);
    }
    // The driver fills display memory itself, so this path takes no lock.
    return device->FillVideoRect(device, dst, &target, color);
  }

  // The lock brings encoded pixels back and applies the surface's offset, so FillRows works on
  // plain memory.
  if (ZAN_LockSurface(dst) < 0) {
    return -1;
  }
  FillRows(dst, *rect, color);
  ZAN_UnlockSurface(dst);
  return 0;
}

int ZAN_LockSurface(ZAN_Surface* surface) {
  if (surface == nullptr) {
    ZAN_SetError("ZAN_LockSurface: passed a NULL surface");
    return -1;
  }
  // Only the first of nested locks prepares the pixels; later ones just raise the count. Each
  // failure below returns before the count is raised, so a failed lock must not be matched by an
  // unlock.
  if (surface->locked == 0) {
    VideoDevice* device = CurrentVideoDevice();
    const bool driver_lock = (surface->flags & (ZAN_HWSURFACE | ZAN_ASYNCBLIT)) != 0 && device != nullptr;
    if (driver_lock && device->LockVideoSurface(device, surface) < 0) {
      return -1;
    }
    const bool encoded = (surface->flags & ZAN_RLEACCEL) != 0;
    if (encoded) {
      DecodeRle(surface, 1);
    }
    // Pixels that could not be brought back from the encoding (memory ran
    // out, now or earlier) cannot be handed out.
    if (surface->pixels == nullptr && surface->width > 0 && surface->height > 0 &&
        (surface->flags & ZAN_HWSURFACE) == 0) {
      // Gives back the driver's lock taken above, since the caller will not unlock after a
      // failure.
      if (driver_lock) {
        device->UnlockVideoSurface(device, surface);
      }
      ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
      return -1;
    }
    if (encoded) {
      // Still counted as encoded, so that the last unlock encodes it again.
      surface->flags |= ZAN_RLEACCEL;
    }
    // Added once at the first lock and taken off once at the last unlock; the offset must not
    // change in between.
    surface->pixels = static_cast<Uint8*>(surface->pixels) + surface->offset;
  }
  ++surface->locked;
  return 0;
}

void ZAN_UnlockSurface(ZAN_Surface* surface) {
  if (surface == nullptr || surface->locked == 0) {
    return;
  }
  if (--surface->locked != 0) {
    return;
  }
  // Restores the base pointer before the driver or the encoder sees the surface again.
  surface->pixels = static_cast<Uint8*>(surface->pixels) - surface->offset;
  if ((surface->flags & (ZAN_HWSURFACE | ZAN_ASYNCBLIT)) != 0) {
    VideoDevice* device = CurrentVideoDevice();
    if (device != nullptr) {
      device->UnlockVideoSurface(device, surface);
    }
  } else if ((surface->flags & ZAN_RLEACCEL) != 0) {
    // The pixels are plain at this point, so the mark that ZAN_LockSurface kept is cleared before
    // encoding. If no encoder is registered, the surface stays plain.
    surface->flags &= ~ZAN_RLEACCEL;
    if (ZAN_BlitFamilies().rle_encode != nullptr) {
      ZAN_BlitFamilies().rle_encode(surface);
    }
  }
}

ZAN_Surface* ZAN_ConvertSurface(ZAN_Surface* surface, ZAN_PixelFormat* format, Uint32 flags) {
  if (surface == nullptr || format == nullptr) {
    ZAN_SetError("ZAN_ConvertSurface: passed a NULL surface or format");
    return nullptr;
  }
  if (format->palette != nullptr) {
    const ZAN_Palette* palette = format->palette;
    // A palette with no entries also counts as all black here, because all_of is true for an empty
    // range.
    const bool all_black = std::all_of(palette->colors, palette->colors + palette->ncolors,
                                       [](const ZAN_Color& c) { return (c.r | c.g | c.b) == 0; });
    if (all_black) {
      ZAN_SetError("Empty destination palette");
      return nullptr;
    }
  }

  VideoDevice* device = CurrentVideoDevice();
  if (format->a_mask != 0 && (flags & ZAN_HWSURFACE) != 0 &&
      (device == nullptr || !device->info.accel_hw_alpha)) {
    flags &= ~ZAN_HWSURFACE;
  }

  ZAN_Surface* convert = ZAN_CreateRGBSurface(flags, surface->width, surface->height, format->bits_per_pixel,
                                              format->r_mask, format->g_mask, format->b_mask, format->a_mask);
  if (convert == nullptr) {
    return nullptr;
  }
  if (format->palette != nullptr && convert->format->palette != nullptr) {
    // A caller's palette may list more colours than the depth holds.
    ZAN_Palette* target = convert->format->palette;
    const int count = std::min(format->palette->ncolors, target->ncolors);
    std::memcpy(target->colors, format->palette->colors, static_cast<std::size_t>(count) * sizeof(ZAN_Color));
    target->ncolors = count;
  }

  // The source's key and alpha are put aside so that the blit copies its pixels instead of keying
  // or blending them, and are set again afterwards on both source and copy.
  Uint32 saved_flags = surface->flags;
  Uint32 saved_key = 0;
  Uint8 saved_alpha = 255;
  if ((surface->flags & ZAN_SRCCOLORKEY) != 0) {
    if ((flags & ZAN_SRCCOLORKEY) == 0 && format->a_mask != 0) {
      // Keyed pixels are skipped and stay transparent in the copy, which
      // needs no key of its own.
      saved_flags &= ~ZAN_SRCCOLORKEY;
    } else {
      saved_key = surface->format->colour_key;
      // With the key off, keyed pixels are copied like any other, and the copy can receive a
      // matching key below.
      ZAN_SetColorKey(surface, 0, 0);
    }
  }
  if ((surface->flags & ZAN_SRCALPHA) != 0) {
    if (format->a_mask != 0) {
      surface->flags &= ~ZAN_SRCALPHA;
    } else {
      saved_alpha = surface->format->alpha;
      ZAN_SetAlpha(surface, 0, 0);
    }
  }

  ZAN_Rect bounds{0, 0, static_cast<Uint16>(surface->width), static_cast<Uint16>(surface->height)};
  // The copy has the source's size, so one rectangle serves both sides and the clipping of
  // ZAN_UpperBlit is not needed.
  const int blitted = ZAN_LowerBlit(surface, &bounds, convert, &bounds);
  convert->clip_rect = surface->clip_rect;

  if ((saved_flags & ZAN_SRCCOLORKEY) != 0) {
    Uint8 r, g, b;
    // A key is a raw pixel value of the source format, so it goes through RGB to become one of the
    // new format.
    ZAN_GetRGB(saved_key, surface->format, &r, &g, &b);
    const Uint32 key_flags = saved_flags & (ZAN_SRCCOLORKEY | ZAN_RLEACCELOK);
    ZAN_SetColorKey(convert, key_flags | (flags & ZAN_RLEACCELOK), ZAN_MapRGB(convert->format, r, g, b));
    ZAN_SetColorKey(surface, key_flags, saved_key);
  }
  if ((saved_flags & ZAN_SRCALPHA) != 0) {
    const Uint32 alpha_flags = saved_flags & (ZAN_SRCALPHA | ZAN_RLEACCELOK);
    ZAN_SetAlpha(convert, alpha_flags | (flags & ZAN_RLEACCELOK), saved_alpha);
    if (format->a_mask != 0) {
      surface->flags |= ZAN_SRCALPHA;
    } else {
      ZAN_SetAlpha(surface, alpha_flags, saved_alpha);
    }
  }

  // Checked only now, so that the source has its key and alpha back even when the blit failed.
  if (blitted < 0) {
    ZAN_FreeSurface(convert);
    return nullptr;
  }
  return convert;
}

void ZAN_FreeSurface(ZAN_Surface* surface) {
  if (surface == nullptr) {
    return;
  }
  VideoDevice* device = CurrentVideoDevice();
  // The display's own surfaces belong to the device, and a caller's release of them is ignored
  // before the count is touched.
  if (device != nullptr && (surface == device->screen || surface == device->shadow)) {
    return;
  }
  if (--surface->refcount > 0) {
    return;
  }
  ReleaseSurface(surface, device);
  // Counted here and not in ReleaseSurface, which also clears away surfaces that failed during
  // creation and were not yet counted.
  --surfaces_allocated;
}
