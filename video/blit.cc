// Blit plans: building the colour translation for a source and destination,
// choosing the row blitter, and running it over locked surfaces.
#include "video/blit.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "video/blit_alpha.h"
#include "video/blit_bitmap.h"
#include "video/blit_index8.h"
#include "video/pixels.h"
#include "video/rle.h"
#include "video/rle_alpha.h"
#include "video/video_device.h"
#include "zan/error.h"

namespace {

// Turns an encoded source back into plain pixels (second argument 1 is restore) before a plan is
// built or a blitter chosen. PrepareBlitMap and ChooseBlitter both start with it, so an encoding
// made for an earlier plan is never carried into the next one.
void DecodeRle(ZAN_Surface* surface) {
  if ((surface->flags & ZAN_RLEACCEL) != 0 && ZAN_BlitFamilies().rle_decode != nullptr) {
    ZAN_BlitFamilies().rle_decode(surface, 1);
  }
}

bool MustLock(const ZAN_Surface* surface) { return ZAN_MUSTLOCK(surface); }

// A surface whose pixels could not be brought back from its encoding (memory
// ran out) has none left; blits from or onto it are refused.
bool LostPixels(const ZAN_Surface* surface) {
  // Null pixels count as lost only for a surface with an area, in plain memory and not encoded:
  // the two flags mark surfaces that can have a null pointer here without being refused.
  return surface->pixels == nullptr && surface->width > 0 && surface->height > 0 &&
         (surface->flags & (ZAN_RLEACCEL | ZAN_HWSURFACE)) == 0;
}

// Whether the display can run the accelerated blit for this source, given
// the capability bits for its memory kind.
bool AcceleratedBlitAllowed(const VideoDevice* device, const ZAN_Surface* src, const ZAN_Surface* dst) {
  if ((dst->flags & ZAN_HWSURFACE) == 0) {
    return false;
  }
  const bool from_display = (src->flags & ZAN_HWSURFACE) != 0;
  const ZAN_VideoInfo& caps = device->info;
  const bool copy = from_display ? caps.accel_hw_copy : caps.accel_sw_copy;
  const bool key = from_display ? caps.accel_hw_colorkey : caps.accel_sw_colorkey;
  const bool alpha = from_display ? caps.accel_hw_alpha : caps.accel_sw_alpha;
  if (!copy) {
    return false;
  }
  // Key and alpha are each required on top of plain copy, so a source with both flags needs all
  // three capabilities of its memory kind.
  if ((src->flags & ZAN_SRCCOLORKEY) != 0 && !key) {
    return false;
  }
  if ((src->flags & ZAN_SRCALPHA) != 0 && !alpha) {
    return false;
  }
  return true;
}

// The bytes of one row of the rectangle, and where row y starts.
struct Rows {
  // The skip runs from the end of one row to the next, so length plus skip gives back the pitch:
  // 10 pixels of 4 bytes in a 64-byte pitch have length 40, skip 24 and step 64. The length comes
  // from the destination alone; it fits the source too because ChooseBlitter picks the copying
  // loops only for identical formats.
  explicit Rows(const BlitInfo* info)
      : info(info),
        length(static_cast<std::size_t>(info->dst_width) * info->dst_format->bytes_per_pixel),
        src_step(static_cast<std::ptrdiff_t>(length) + info->src_skip),
        dst_step(static_cast<std::ptrdiff_t>(length) + info->dst_skip) {}
  Uint8* src(int y) const { return info->src_pixels + src_step * y; }
  Uint8* dst(int y) const { return info->dst_pixels + dst_step * y; }

  // Members are initialised in this order and both steps are computed from length, so length must
  // stay declared ahead of them.
  const BlitInfo* info;
  std::size_t length;
  std::ptrdiff_t src_step;
  std::ptrdiff_t dst_step;
};

bool HasPalettes(const ZAN_PixelFormat* src, const ZAN_PixelFormat* dst) {
  return (src->bytes_per_pixel != 1 || src->palette != nullptr) &&
         (dst->bytes_per_pixel != 1 || dst->palette != nullptr);
}

}  // namespace

// Hands out one shared table, built on the first call. It is returned by reference, so a changed
// entry affects later choices, while plans already built keep the loop they stored.
BlitFamilies& ZAN_BlitFamilies() {
  static BlitFamilies families{
      .bitmap = ChooseBitmapBlitter,
      .index8 = ChooseIndex8Blitter,
      .direct = ChooseDirectBlitter,
      .alpha = ChooseAlphaBlitter,
      .rle_encode = RLEEncodeSurface,
      .rle_decode = RLEDecodeSurface,
      .rle_colorkey_blit = RLEBlit,
      .rle_alpha_blit = RLEAlphaBlit,
  };
  return families;
}

// Zeroed memory leaves dst null, so the first ZAN_LowerBlit finds a mismatch and builds the plan.
// On failure nothing stays allocated.
BlitMap* AllocBlitMap() {
  auto* map = static_cast<BlitMap*>(std::calloc(1, sizeof(BlitMap)));
  if (map == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  map->soft_data = static_cast<SoftBlitData*>(std::calloc(1, sizeof(SoftBlitData)));
  if (map->soft_data == nullptr) {
    std::free(map);
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  return map;
}

// Clearing dst forces the next ZAN_LowerBlit to rebuild the plan. The table is nulled after the
// free, so invalidating twice is harmless; soft_data is kept for the next plan.
void InvalidateBlitMap(BlitMap* map) {
  if (map == nullptr) {
    return;
  }
  map->dst = nullptr;
  map->format_version = 0xFFFFFFFFu;
  std::free(map->table);
  map->table = nullptr;
}

void FreeBlitMap(BlitMap* map) {
  if (map == nullptr) {
    return;
  }
  InvalidateBlitMap(map);
  std::free(map->soft_data);
  std::free(map);
}

// Tables are indexed by pixel values, which may lie past the source palette's
// count: they cover the whole index range, such values translating as black.
Uint8* MapPaletteToPalette(const ZAN_Palette* src, const ZAN_Palette* dst, int* identical) {
  const int count = ReachableColours(src);
  // The source colours must be the leading entries of the destination palette; then every index
  // already means the same colour. A 16-colour source equal to the first 16 of 256 destination
  // colours needs no table.
  if (count <= ReachableColours(dst) &&
      std::memcmp(src->colors, dst->colors, static_cast<std::size_t>(count) * sizeof(ZAN_Color)) == 0) {
    *identical = 1;
    // Null is returned here and on allocation failure, so callers must test *identical to tell the
    // two apart.
    return nullptr;
  }
  *identical = 0;
  auto* table = static_cast<Uint8*>(std::malloc(kIndexRange));
  if (table == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  for (int i = 0; i < count; ++i) {
    const ZAN_Color& c = src->colors[i];
    table[i] = NearestPaletteIndex(dst, c.r, c.g, c.b);
  }
  std::memset(table + count, NearestPaletteIndex(dst, 0, 0, 0),
              static_cast<std::size_t>(kIndexRange - count));
  return table;
}

Uint8* MapPaletteToPixels(const ZAN_Palette* src, const ZAN_PixelFormat* dst) {
  // 3-byte pixels get 4-byte slots so that every entry starts aligned.
  const int slot = dst->bytes_per_pixel == 3 ? 4 : dst->bytes_per_pixel;
  // At least one byte per entry is requested, because a zero-sized calloc may return null and look
  // like exhausted memory. Zeroing also sets the spare fourth byte of 3-byte entries.
  auto* table = static_cast<Uint8*>(std::calloc(kIndexRange, slot > 0 ? slot : 1));
  if (table == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  const std::array<ZAN_Color, kIndexRange> colours = IndexedColours(src);
  // Palette colours become fully opaque where the destination has an alpha channel; otherwise 0
  // keeps stray bits out of the pixel.
  const Uint32 alpha = dst->a_mask != 0 ? 255 : 0;
  for (int i = 0; i < kIndexRange; ++i) {
    const ZAN_Color& c = colours[i];
    Uint8* entry = table + static_cast<std::size_t>(i) * slot;
    // Each channel drops its low bits, then moves into place: with a loss of 3 and a shift of 11,
    // red 255 becomes 31 and lands as 0xF800.
    const Uint32 pixel = (static_cast<Uint32>(c.r >> dst->r_loss) << dst->r_shift) |
                         (static_cast<Uint32>(c.g >> dst->g_loss) << dst->g_shift) |
                         (static_cast<Uint32>(c.b >> dst->b_loss) << dst->b_shift) |
                         ((alpha >> dst->a_loss) << dst->a_shift);
    switch (dst->bytes_per_pixel) {
      case 2: {
        const auto value = static_cast<Uint16>(pixel);
        std::memcpy(entry, &value, sizeof value);
        break;
      }
      case 3:
        // The shift divided by 8 is the channel's byte position, so a shift of 16 writes byte 2.
        // This form stores whole 8-bit channels and does not use the packed value.
        entry[dst->r_shift / 8] = c.r;
        entry[dst->g_shift / 8] = c.g;
        entry[dst->b_shift / 8] = c.b;
        break;
      case 4:
        std::memcpy(entry, &pixel, sizeof pixel);
        break;
      default:
        break;
    }
  }
  return table;
}

// Builds the table from entries of a 256-colour dither palette to destination indices, so the loop
// using it must first reduce each pixel to a dither index. The source format therefore plays no
// part.
Uint8* MapPixelsToPalette([[maybe_unused]] const ZAN_PixelFormat* src, const ZAN_Palette* dst,
                          int* identical) {
  ZAN_Color cube[256] = {};
  FillDitherPalette(cube, 8);
  const ZAN_Palette dither{256, cube};
  return MapPaletteToPalette(&dither, dst, identical);
}

// Builds the plan in a fixed order: decode, invalidate, check, translate, record the destination,
// choose the blitter. The destination is recorded only after every check has passed, so a failure
// leaves the plan invalid and the next blit tries again.
int PrepareBlitMap(ZAN_Surface* src, ZAN_Surface* dst) {
  DecodeRle(src);
  BlitMap* map = src->map;
  InvalidateBlitMap(map);
  map->identity = 0;
  if (LostPixels(src) || LostPixels(dst)) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return -1;
  }

  const ZAN_PixelFormat* srcfmt = src->format;
  const ZAN_PixelFormat* dstfmt = dst->format;
  // A 1-byte depth other than 1, 4 or 8 bits has no palette to translate.
  if (!HasPalettes(srcfmt, dstfmt)) {
    ZAN_SetError("Blit combination not supported");
    return -1;
  }
  if (srcfmt->bytes_per_pixel == 1) {
    if (dstfmt->bytes_per_pixel == 1) {
      // Two display surfaces count as identical without their palettes being compared.
      if ((src->flags & ZAN_HWSURFACE) != 0 && (dst->flags & ZAN_HWSURFACE) != 0) {
        map->identity = 1;
      } else {
        map->table = MapPaletteToPalette(srcfmt->palette, dstfmt->palette, &map->identity);
        if (map->table == nullptr && !map->identity) {
          return -1;
        }
      }
      // Equal colours do not make equal bytes: a 4-bit source onto an 8-bit destination is packed
      // differently, so identity is withdrawn. The table may still be null then, as the indices
      // need no translation.
      if (srcfmt->bits_per_pixel != dstfmt->bits_per_pixel) {
        map->identity = 0;
      }
    } else {
      map->table = MapPaletteToPixels(srcfmt->palette, dstfmt);
      if (map->table == nullptr) {
        return -1;
      }
    }
  } else if (dstfmt->bytes_per_pixel == 1) {
    // This flag speaks of the dither palette matching the destination, not of the source pixels,
    // so it stays local and map->identity remains 0.
    int identical = 0;
    map->table = MapPixelsToPalette(srcfmt, dstfmt->palette, &identical);
    if (map->table == nullptr && !identical) {
      return -1;
    }
  } else {
    // Every channel must sit in the same bits, or pixels copied unchanged
    // would come out in the wrong colours.
    map->identity = srcfmt->bits_per_pixel == dstfmt->bits_per_pixel && srcfmt->r_mask == dstfmt->r_mask &&
                    srcfmt->g_mask == dstfmt->g_mask && srcfmt->b_mask == dstfmt->b_mask &&
                    srcfmt->a_mask == dstfmt->a_mask;
  }

  // ZAN_LowerBlit compares these two values to decide whether the plan still holds, and
  // ChooseBlitter reads dst, so they are set before it runs.
  map->dst = dst;
  map->format_version = dst->format_version;
  map->dst_format = *dstfmt;
  // The palette pointer belongs to the destination and could dangle once that surface is freed.
  map->dst_format.palette = nullptr;
  return ChooseBlitter(src);
}

// Picks how an already prepared plan runs: display check, blit kind, software loop, then
// run-length encoding. A software loop is required even when the display accelerates the blit.
int ChooseBlitter(ZAN_Surface* src) {
  DecodeRle(src);
  BlitMap* map = src->map;
  if (LostPixels(src)) {
    InvalidateBlitMap(map);
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return -1;
  }
  ZAN_Surface* dst = map->dst;
  const BlitFamilies& families = ZAN_BlitFamilies();
  map->blit = nullptr;
  // Cleared before the display is asked, or a flag left from an earlier choice would send
  // ZAN_LowerBlit to accel_blit and rule out encoding below.
  src->flags &= ~ZAN_HWACCEL;

  VideoDevice* device = CurrentVideoDevice();
  if (map->identity && device != nullptr && AcceleratedBlitAllowed(device, src, dst) &&
      device->CheckVideoBlit != nullptr) {
    device->CheckVideoBlit(device, src, dst);
  }

  int kind = 0;
  if ((src->flags & ZAN_SRCCOLORKEY) != 0) {
    kind |= kBlitColorKey;
  }
  // A surface alpha of 255 without an alpha channel changes nothing, so such a source keeps the
  // cheaper plain or colour-key kind.
  if ((src->flags & ZAN_SRCALPHA) != 0 && (src->format->alpha != 255 || src->format->a_mask != 0)) {
    kind |= kBlitAlpha;
  }

  const ZAN_PixelFormat* format = src->format;
  BlitLoop loop = nullptr;
  // Rows of fewer than 8 bits per pixel are not whole bytes per pixel, so
  // they are never copied as bytes even between identical formats.
  if (map->identity && kind == kBlitPlain && format->bits_per_pixel >= 8) {
    // A surface blitted onto itself may overlap, which memcpy does not allow.
    loop = src == dst ? BlitCopyOverlap : BlitCopy;
  } else if (format->bits_per_pixel < 8) {
    // Tested before the 1-byte case, since 1-bit and 4-bit sources also have 1 byte per pixel.
    loop = families.bitmap != nullptr ? families.bitmap(src, kind) : nullptr;
  } else if (format->bytes_per_pixel == 1) {
    loop = families.index8 != nullptr ? families.index8(src, kind) : nullptr;
  } else if (format->bytes_per_pixel >= 2 && format->bytes_per_pixel <= 4) {
    loop = families.direct != nullptr ? families.direct(src, kind) : nullptr;
  }
  if (loop == nullptr) {
    InvalidateBlitMap(map);
    ZAN_SetError("Blit combination not supported");
    return -1;
  }
  map->soft_data->loop = loop;

  if ((src->flags & ZAN_RLEACCELOK) != 0 && (src->flags & ZAN_HWACCEL) == 0 &&
      families.rle_encode != nullptr) {
    // The colour-key form needs identical formats, and takes alpha only when it applies to the
    // whole surface. The per-pixel alpha form below does not need identity. If encoding fails,
    // blit stays null and SoftBlit runs the loop stored above.
    if (map->identity && (kind == kBlitColorKey || (kind == kBlitColorKeyAlpha && format->a_mask == 0))) {
      if (families.rle_encode(src) == 0) {
        map->blit = families.rle_colorkey_blit;
      }
    } else if (kind == kBlitAlpha && format->a_mask != 0) {
      if (families.rle_encode(src) == 0) {
        map->blit = families.rle_alpha_blit;
      }
    }
  }
  if (map->blit == nullptr) {
    map->blit = SoftBlit;
  }
  return 0;
}

// Reuses the cached plan while destination and format version match, and rebuilds it otherwise.
// The rectangles are not clipped here.
int ZAN_LowerBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect) {
  BlitMap* map = src->map;
  if (map->dst != dst || dst->format_version != map->format_version) {
    if (PrepareBlitMap(src, dst) < 0) {
      return -1;
    }
  }

  if ((src->flags & ZAN_HWACCEL) != 0) {
    VideoDevice* device = CurrentVideoDevice();
    // The screen offset is added to copies, so the caller's rectangles keep their values.
    ZAN_Rect src_area = *srcrect;
    ZAN_Rect dst_area = *dstrect;
    if (device != nullptr && src == device->screen) {
      src_area.x = static_cast<Sint16>(src_area.x + device->offset_x);
      src_area.y = static_cast<Sint16>(src_area.y + device->offset_y);
      srcrect = &src_area;
    }
    if (device != nullptr && dst == device->screen) {
      dst_area.x = static_cast<Sint16>(dst_area.x + device->offset_x);
      dst_area.y = static_cast<Sint16>(dst_area.y + device->offset_y);
      dstrect = &dst_area;
    }
    return map->accel_blit(src, srcrect, dst, dstrect);
  }
  return map->blit(src, srcrect, dst, dstrect);
}

// Locks what needs locking, describes the rectangle in a BlitInfo and runs the chosen loop once.
// An empty rectangle is a success that touches no pixels.
int SoftBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect) {
  bool failed = false;
  bool dst_locked = false;
  bool src_locked = false;
  if (MustLock(dst)) {
    if (ZAN_LockSurface(dst) < 0) {
      failed = true;
    } else {
      dst_locked = true;
    }
  }
  if (MustLock(src)) {
    if (ZAN_LockSurface(src) < 0) {
      failed = true;
    } else {
      src_locked = true;
    }
  }

  if (!failed && srcrect->w != 0 && srcrect->h != 0) {
    const int src_bpp = src->format->bytes_per_pixel;
    const int dst_bpp = dst->format->bytes_per_pixel;
    BlitInfo info{};
    // With a pitch of 64 and 4-byte pixels, x 3 and y 2 start at byte 2 * 64 + 12 = 140.
    // Coordinates are read as unsigned 16-bit values, so -1 would mean 65535; they must already be
    // clipped.
    info.src_pixels = static_cast<Uint8*>(src->pixels) + static_cast<Uint16>(srcrect->y) * src->pitch +
                      static_cast<Uint16>(srcrect->x) * src_bpp;
    info.src_width = srcrect->w;
    info.src_height = srcrect->h;
    info.src_skip = src->pitch - info.src_width * src_bpp;
    info.dst_pixels = static_cast<Uint8*>(dst->pixels) + static_cast<Uint16>(dstrect->y) * dst->pitch +
                      static_cast<Uint16>(dstrect->x) * dst_bpp;
    info.dst_width = dstrect->w;
    info.dst_height = dstrect->h;
    info.dst_skip = dst->pitch - info.dst_width * dst_bpp;
    info.aux = src->map->soft_data->aux;
    info.src_format = src->format;
    info.table = src->map->table;
    info.dst_format = dst->format;
    src->map->soft_data->loop(&info);
  }

  // Only locks actually taken are released, also when the other surface failed to lock.
  if (dst_locked) {
    ZAN_UnlockSurface(dst);
  }
  if (src_locked) {
    ZAN_UnlockSurface(src);
  }
  return failed ? -1 : 0;
}

void BlitCopy(BlitInfo* info) {
  const Rows rows(info);
  for (int y = 0; y < info->dst_height; ++y) {
    std::memcpy(rows.dst(y), rows.src(y), rows.length);
  }
}

void BlitCopyOverlap(BlitInfo* info) {
  const Rows rows(info);
  // Going the way the destination lies from the source, every row is read
  // before a later row overwrites it; a row can still share bytes with its
  // own source, hence memmove.
  if (info->dst_pixels < info->src_pixels) {
    for (int y = 0; y < info->dst_height; ++y) {
      std::memmove(rows.dst(y), rows.src(y), rows.length);
    }
  } else {
    // Moving down one row, copying row 0 first would overwrite row 1 before it was read, so the
    // last row goes first.
    for (int y = info->dst_height - 1; y >= 0; --y) {
      std::memmove(rows.dst(y), rows.src(y), rows.length);
    }
  }
}
