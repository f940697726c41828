// Getting pixels to the display: screen updates through the shadow surface,
// logical and physical palettes, and the window-manager requests.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "video/blit.h"
#include "video/cursor.h"
#include "video/front_end.h"
#include "video/pixels.h"
#include "video/surface.h"
#include "video/video_device.h"
#include "zan/syswm.h"
#include "zan/video.h"

namespace {

// Copies rectangles of the shadow into the screen. An emulated 8-bit mode
// reads the shadow's pixels through the colours the display should show
// (the physical palette through the gamma ramp), not the logical ones.
void CopyShadowToScreen(VideoDevice* video, ZAN_Surface* shadow, int count, ZAN_Rect* rects) {
  ZAN_Surface* screen = video->screen;
  ZAN_Palette* palette = shadow->format->palette;
  // Stays null unless the colours are swapped below, so it also tells the end of the function
  // whether there is anything to restore.
  ZAN_Color* own_colors = nullptr;
  if (palette != nullptr && (screen->flags & ZAN_HWPALETTE) == 0) {
    own_colors = palette->colors;
    // The gamma colours come first because they were already computed from the physical palette
    // when there is one. Without either table the shadow's own colours stay in use.
    if (video->gamma_colors != nullptr) {
      palette->colors = video->gamma_colors;
    } else if (video->physical_palette != nullptr) {
      palette->colors = video->physical_palette->colors;
    }
  }

  const bool software_cursor =
      (CursorState() & (CURSOR_VISIBLE | CURSOR_SOFTWARE)) == (CURSOR_VISIBLE | CURSOR_SOFTWARE);
  // The cursor is drawn into the shadow before the copy, so it reaches the screen together with
  // the pixels under it. The lock is held until it has been erased again, which leaves the shadow
  // with the program's pixels alone.
  if (software_cursor) {
    LockCursor();
    DrawCursor(shadow);
  }
  // The copy trusts its rectangles: keep a caller's within the shadow.
  const ZAN_Rect whole = {0, 0, static_cast<Uint16>(shadow->width), static_cast<Uint16>(shadow->height)};
  for (int i = 0; i < count; ++i) {
    ZAN_Rect src;
    if (!IntersectRect(&rects[i], &whole, &src)) continue;
    // Shadow and screen share coordinates here; a centred mode is dealt with by the screen's
    // offset, not by moving the rectangle.
    ZAN_Rect dst = src;
    ZAN_LowerBlit(shadow, &src, screen, &dst);
  }
  if (software_cursor) {
    EraseCursor(shadow);
    UnlockCursor();
  }

  // The palette must get its own array back: left pointing at the device's table, later logical
  // changes would overwrite the displayed colours.
  if (own_colors != nullptr) palette->colors = own_colors;
}

// Works in place, so a caller that shifts by (dx, dy) gets its rectangles back with a second call
// using (-dx, -dy).
void ShiftRects(int count, ZAN_Rect* rects, int dx, int dy) {
  for (int i = 0; i < count; ++i) {
    rects[i].x = static_cast<Sint16>(rects[i].x + dx);
    rects[i].y = static_cast<Sint16>(rects[i].y + dy);
  }
}

// Changes the colours that pixel values stand for in blits, without telling the driver. The range
// must already fit the palette, which ZAN_SetPalette sees to.
void SetLogicalPalette(VideoDevice* video, ZAN_Surface* surface, const ZAN_Color* colors, int first,
                       int count) {
  ZAN_Palette* palette = surface->format->palette;
  // A program may edit the palette's array directly and pass a pointer into it; then the colours
  // are already in place. Other overlapping ranges are why this is a memmove.
  if (colors != palette->colors + first) {
    std::memmove(palette->colors + first, colors, sizeof(ZAN_Color) * static_cast<std::size_t>(count));
  }
  // Keep shadow-to-screen copies identity copies.
  ZAN_Surface* screen = video->screen;
  if (surface == video->shadow && screen->format->palette != nullptr) {
    std::memmove(screen->format->palette->colors + first, colors,
                 sizeof(ZAN_Color) * static_cast<std::size_t>(count));
  }
  MarkFormatChanged(surface);
}

// Changes what the display shows. Depending on the screen, this means either handing the colours
// to the driver or recopying the shadow through new colours. Returns the driver's answer, or 1
// when the driver was not asked.
int SetPhysicalPalette(VideoDevice* video, ZAN_Surface* surface, const ZAN_Color* colors, int first,
                       int count) {
  // The separate palette exists once the two have been split; before that the logical palette
  // serves for both.
  if (video->physical_palette != nullptr) {
    std::memmove(video->physical_palette->colors + first, colors,
                 sizeof(ZAN_Color) * static_cast<std::size_t>(count));
  }
  ZAN_Surface* screen = video->screen;
  if (surface == video->shadow) {
    // An indexed screen under a shadow does the lookup itself, so the change is redirected to it
    // and handled by the driver call below.
    if ((screen->flags & ZAN_HWPALETTE) != 0) {
      surface = screen;
    } else {
      // The screen is not indexed: the emulation translates the shadow's
      // pixels, so the copy plan and then the whole screen must be redone.
      if (surface->map != nullptr && surface->map->dst == screen) InvalidateBlitMap(surface->map);
      if (video->gamma != nullptr) {
        // The first use fills the table from the whole palette, since later copies read entries
        // outside this range too. After that just the changed entries are recomputed. If the
        // allocation fails, the field stays null and copies go on without gamma.
        if (video->gamma_colors == nullptr) {
          auto* gamma_colors = static_cast<ZAN_Color*>(std::calloc(256, sizeof(ZAN_Color)));
          if (gamma_colors != nullptr) {
            const ZAN_Palette* source =
                video->physical_palette != nullptr ? video->physical_palette : surface->format->palette;
            ApplyGammaToColors(video->gamma, source->colors, gamma_colors, ReachableColours(source));
            video->gamma_colors = gamma_colors;
          }
        } else {
          ApplyGammaToColors(video->gamma, colors, video->gamma_colors + first, count);
        }
      }
      // Four zeros mean the whole surface. As this is the shadow, the call leads back to
      // CopyShadowToScreen, which picks up the new colours.
      ZAN_UpdateRect(surface, 0, 0, 0, 0);
    }
  }

  int result = 1;
  // True for a screen the program draws into directly and for a shadow redirected above, but not
  // for an emulated palette, where the driver has no colours to set.
  if (surface == screen) {
    ZAN_Color gamma_colors[256];
    ZAN_Color* shown = const_cast<ZAN_Color*>(colors);
    // Gamma goes into a local copy, so the caller's colours and the stored palettes keep their
    // uncorrected values. The array has room for 256 entries, the most ZAN_SetPalette lets
    // through.
    if (video->gamma != nullptr) {
      ApplyGammaToColors(video->gamma, colors, gamma_colors, count);
      shown = gamma_colors;
    }
    result = video->SetColors(video, first, count, shown);
    CursorPaletteChanged();
  }
  return result;
}

// Clears the mask bit of every transparent icon pixel.
void BuildIconMask(ZAN_Surface* icon, Uint8* mask, int which) {
  // One bit per pixel, each row rounded up to whole bytes: an icon 33 pixels wide takes 5 bytes a
  // row.
  const int mask_pitch = (icon->width + 7) / 8;
  const ZAN_PixelFormat* format = icon->format;
  const Uint32 key = format->colour_key;
  const auto* row = static_cast<const Uint8*>(icon->pixels);
  for (int y = 0; y < icon->height; ++y, row += icon->pitch) {
    for (int x = 0; x < icon->width; ++x) {
      bool transparent = false;
      Uint32 pixel = 0;
      switch (format->bytes_per_pixel) {
        case 1:
          transparent = row[x] == key;
          break;
        case 2: {
          Uint16 value;
          std::memcpy(&value, row + 2 * x, 2);
          pixel = value;
          // Bit 1 of which turns on the colour key test and bit 2 the test for zero alpha; with
          // both set, either one makes the pixel transparent.
          transparent =
              ((which & 1) != 0 && pixel == key) || ((which & 2) != 0 && (pixel & format->a_mask) == 0);
          break;
        }
        case 4:
          std::memcpy(&pixel, row + 4 * x, 4);
          transparent =
              ((which & 1) != 0 && pixel == key) || ((which & 2) != 0 && (pixel & format->a_mask) == 0);
          break;
        default:
          break;
      }
      // The leftmost pixel is the top bit of its byte. For x = 10 this is byte 1 of the row and
      // 0x80 >> 2 = 0x20, so that bit is cleared and its neighbours stay.
      if (transparent) mask[y * mask_pitch + x / 8] &= static_cast<Uint8>(~(0x80 >> (x % 8)));
    }
  }
}

}  // namespace

// The gamma table holds three runs of 256 entries, for red, green and blue in turn. Entries are 16
// bits wide and the high byte is kept: 0x8040 gives 0x80.
void ApplyGammaToColors(const Uint16* gamma, const ZAN_Color* colors, ZAN_Color* gamma_colors, int n) {
  for (int i = 0; i < n; ++i) {
    gamma_colors[i].r = static_cast<Uint8>(gamma[colors[i].r] >> 8);
    gamma_colors[i].g = static_cast<Uint8>(gamma[256 + colors[i].g] >> 8);
    gamma_colors[i].b = static_cast<Uint8>(gamma[512 + colors[i].b] >> 8);
  }
}

void ZAN_UpdateRect(ZAN_Surface* screen, Sint32 x, Sint32 y, Uint32 w, Uint32 h) {
  if (screen == nullptr) return;
  // Zero stands for the full width or height, not for the rest after x or y. With x = 10 and w = 0
  // on a 640-wide surface the sum is 650, so the check below drops the update.
  if (w == 0) w = static_cast<Uint32>(screen->width);
  if (h == 0) h = static_cast<Uint32>(screen->height);
  // The sums are taken in 64 bits so that a huge w or h cannot wrap round and pass. Rectangles
  // that stick out are ignored, not clipped.
  if (x < 0 || y < 0 || static_cast<Sint64>(x) + w > screen->width ||
      static_cast<Sint64>(y) + h > screen->height) {
    return;
  }
  ZAN_Rect rect = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                   static_cast<Uint16>(h)};
  ZAN_UpdateRects(screen, 1, &rect);
}

void ZAN_UpdateRects(ZAN_Surface* screen, int numrects, ZAN_Rect* rects) {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr || screen == nullptr) return;
  // Pixels drawn into the shadow have to be on the screen before the driver is told to show them.
  // From here on the screen stands in for the shadow.
  if (screen == video->shadow) {
    CopyShadowToScreen(video, screen, numrects, rects);
    screen = video->screen;
  }
  if (screen != video->screen) return;
  if (screen->offset != 0) {
    // Callers count from the corner of the requested area, the driver from the corner of the real
    // screen. The caller's array is shifted for the call and shifted back afterwards, so it must
    // be writable.
    ShiftRects(numrects, rects, video->offset_x, video->offset_y);
    video->UpdateRects(video, numrects, rects);
    ShiftRects(numrects, rects, -video->offset_x, -video->offset_y);
  } else {
    video->UpdateRects(video, numrects, rects);
  }
}

int ZAN_Flip(ZAN_Surface* screen) {
  VideoDevice* video = CurrentVideoDevice();
  if (video != nullptr && screen != nullptr && screen == video->shadow) {
    ZAN_Rect whole = {0, 0, static_cast<Uint16>(screen->width), static_cast<Uint16>(screen->height)};
    CopyShadowToScreen(video, screen, 1, &whole);
    screen = video->screen;
  }
  // A double-buffered screen is flipped by the driver. Anything else falls through to a full
  // update, which for a former shadow does not copy again because screen now names the real one.
  if (video != nullptr && screen != nullptr && (screen->flags & ZAN_DOUBLEBUF) != 0) {
    return video->FlipVideoSurface(video, video->screen);
  }
  ZAN_UpdateRect(screen, 0, 0, 0, 0);
  return 0;
}

int ZAN_SetPalette(ZAN_Surface* surface, int flags, ZAN_Color* colors, int firstcolor, int ncolors) {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr || surface == nullptr) return 0;
  // Surfaces other than the public one have no colours on display, so just their logical palette
  // can change.
  if (surface != video->public_surface) {
    flags &= ~ZAN_PHYSPAL;
  } else if ((surface->flags & ZAN_HWPALETTE) == 0) {
    // Split palettes need an exclusive palette.
    flags |= ZAN_LOGPAL | ZAN_PHYSPAL;
  }
  ZAN_Palette* palette = surface->format->palette;
  if (palette == nullptr) return 0;

  // The caller's range cut to the palette at both ends, reckoned in 64 bits
  // so that no first colour and count can overflow; the caller's colour k
  // belongs to entry firstcolor + k. A palette holds at most a byte's worth
  // of entries, whatever depth the format claims.
  const int size = 1 << std::min<int>(surface->format->bits_per_pixel, 8);
  // For firstcolor = -2 and ncolors = 4 on a 256-entry palette, end is 2, lo is 0 and hi is 2. The
  // first two colours are skipped, entries 0 and 1 are set, and the result is 0 because part of
  // the request was cut off.
  const Sint64 end = Sint64{firstcolor} + ncolors;
  const Sint64 lo = std::max<Sint64>(firstcolor, 0);
  const Sint64 hi = std::min<Sint64>(end, size);
  int result = ncolors >= 0 && firstcolor >= 0 && firstcolor < size && end <= size ? 1 : 0;
  if (colors == nullptr) return 0;
  if (hi <= lo) return result;
  colors += lo - firstcolor;
  firstcolor = static_cast<int>(lo);
  ncolors = static_cast<int>(hi - lo);

  if ((flags & ZAN_LOGPAL) != 0) SetLogicalPalette(video, surface, colors, firstcolor, ncolors);
  if ((flags & ZAN_PHYSPAL) != 0) {
    // The palettes part at the first change that is physical but not logical. The copy starts from
    // the logical colours, so entries outside the changed range look as before. A change to both
    // needs no copy, as the logical palette still describes the display.
    if (video->physical_palette == nullptr && (flags & ZAN_LOGPAL) == 0) {
      // Room for every entry a later change may set, whatever count the
      // surface's palette has.
      auto* physical = static_cast<ZAN_Palette*>(std::malloc(sizeof(ZAN_Palette)));
      auto* physical_colors =
          physical != nullptr
              ? static_cast<ZAN_Color*>(std::calloc(static_cast<std::size_t>(size), sizeof(ZAN_Color)))
              : nullptr;
      if (physical_colors == nullptr) {
        std::free(physical);
        return 0;
      }
      const int count = std::min(ReachableColours(palette), size);
      std::memcpy(physical_colors, palette->colors, sizeof(ZAN_Color) * static_cast<std::size_t>(count));
      physical->ncolors = count;
      physical->colors = physical_colors;
      video->physical_palette = physical;
    }
    if (!SetPhysicalPalette(video, surface, colors, firstcolor, ncolors)) result = 0;
  }
  return result;
}

int ZAN_SetColors(ZAN_Surface* surface, ZAN_Color* colors, int firstcolor, int ncolors) {
  return ZAN_SetPalette(surface, ZAN_LOGPAL | ZAN_PHYSPAL, colors, firstcolor, ncolors);
}

void ZAN_WM_SetCaption(const char* title, const char* icon) {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr) return;
  // A copy that cannot be made leaves no text rather than the old one.
  auto replace = [](char** stored, const char* text) {
    std::free(*stored);
    *stored = nullptr;
    const std::size_t length = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(std::malloc(length));
    if (copy != nullptr) {
      std::memcpy(copy, text, length);
      *stored = copy;
    }
  };
  // A null argument leaves the stored text alone, so title and icon name can be changed
  // separately. The driver is then given both.
  if (title != nullptr) replace(&video->caption_title, title);
  if (icon != nullptr) replace(&video->caption_icon, icon);
  if ((title != nullptr || icon != nullptr) && video->SetCaption != nullptr) {
    video->SetCaption(video, video->caption_title, video->caption_icon);
  }
}

void ZAN_WM_GetCaption(char** title, char** icon) {
  const VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr) return;
  // The caller gets the stored pointers, not copies; the next ZAN_WM_SetCaption or ZAN_VideoQuit
  // frees the text behind them.
  if (title != nullptr) *title = video->caption_title;
  if (icon != nullptr) *icon = video->caption_icon;
}

void ZAN_WM_SetIcon(ZAN_Surface* icon, Uint8* mask) {
  VideoDevice* video = CurrentVideoDevice();
  if (icon == nullptr || video == nullptr || video->SetIcon == nullptr) return;
  if (mask != nullptr) {
    video->SetIcon(video, icon, mask);
    return;
  }
  const std::size_t size =
      static_cast<std::size_t>(icon->height) * static_cast<std::size_t>((icon->width + 7) / 8);
  auto* built = static_cast<Uint8*>(std::malloc(size != 0 ? size : 1));
  if (built == nullptr) return;
  // Starts with every pixel opaque. If the icon has no key or alpha flag, or cannot be locked, it
  // is shown as a full rectangle.
  std::memset(built, 0xFF, size);
  const int which =
      ((icon->flags & ZAN_SRCCOLORKEY) != 0 ? 1 : 0) | ((icon->flags & ZAN_SRCALPHA) != 0 ? 2 : 0);
  // Locking brings back the pixels of an encoded icon.
  if (which != 0 && ZAN_LockSurface(icon) == 0) {
    if (icon->pixels != nullptr) BuildIconMask(icon, built, which);
    ZAN_UnlockSurface(icon);
  }
  video->SetIcon(video, icon, built);
  std::free(built);
}

int ZAN_WM_IconifyWindow() {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr || video->IconifyWindow == nullptr) return 0;
  return video->IconifyWindow(video);
}

int GrabInputRaw(int mode) {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr || video->GrabInput == nullptr) return video != nullptr ? video->grab_mode : 0;
  // The driver is called just when the change crosses between off and not off. Its answer replaces
  // mode, so a refused grab is what gets stored.
  if ((mode != ZAN_GRAB_OFF) != (video->grab_mode != ZAN_GRAB_OFF)) mode = video->GrabInput(video, mode);
  if (mode != video->grab_mode) {
    video->grab_mode = mode;
    if (video->UpdateMouseMode != nullptr) video->UpdateMouseMode(video);
  }
  // The stored mode carries ZAN_GRAB_FULLSCREEN as an added offset in full screen. It is taken off
  // here so that callers see the plain mode.
  return mode >= ZAN_GRAB_FULLSCREEN ? mode - ZAN_GRAB_FULLSCREEN : mode;
}

ZAN_GrabMode ZAN_WM_GrabInput(ZAN_GrabMode requested) {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr) return ZAN_GRAB_OFF;
  int mode = requested;
  if (mode == ZAN_GRAB_QUERY) {
    mode = video->grab_mode;
    return static_cast<ZAN_GrabMode>(mode >= ZAN_GRAB_FULLSCREEN ? mode - ZAN_GRAB_FULLSCREEN : mode);
  }
  // The offset is removed and then added according to the current screen, so a mode saved under
  // one screen can be passed in again under another.
  if (mode >= ZAN_GRAB_FULLSCREEN) mode -= ZAN_GRAB_FULLSCREEN;
  const ZAN_Surface* screen = video->screen;
  if (screen != nullptr && (screen->flags & ZAN_FULLSCREEN) != 0) mode += ZAN_GRAB_FULLSCREEN;
  return static_cast<ZAN_GrabMode>(GrabInputRaw(mode));
}

int ZAN_GrabOff() {
  // The query has to come first, since the next call overwrites the mode. The result is meant for
  // ZAN_WM_GrabInput later, as ZAN_SetVideoMode does.
  const int mode = ZAN_WM_GrabInput(ZAN_GRAB_QUERY);
  GrabInputRaw(ZAN_GRAB_OFF);
  return mode;
}

int ZAN_WM_ToggleFullScreen(ZAN_Surface* surface) {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr || surface == nullptr || surface != video->public_surface ||
      video->ToggleFullScreen == nullptr) {
    return 0;
  }
  ZAN_Surface* screen = video->screen;
  int toggled;
  if ((surface->flags & ZAN_FULLSCREEN) != 0) {
    toggled = video->ToggleFullScreen(video, 0);
    if (toggled) {
      // Program and driver may look at different surfaces when there is a shadow, so both flags
      // change together, and not before the driver has succeeded.
      screen->flags &= ~ZAN_FULLSCREEN;
      surface->flags &= ~ZAN_FULLSCREEN;
    }
  } else {
    toggled = video->ToggleFullScreen(video, 1);
    if (toggled) {
      screen->flags |= ZAN_FULLSCREEN;
      surface->flags |= ZAN_FULLSCREEN;
    }
  }
  // Passing the stored mode through again adds or drops the full-screen offset to match the flag
  // just changed.
  if (toggled) ZAN_WM_GrabInput(static_cast<ZAN_GrabMode>(video->grab_mode));
  return toggled;
}

int ZAN_GetWMInfo(ZAN_SysWMinfo* info) {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr || video->GetWMInfo == nullptr) return 0;
  return video->GetWMInfo(video, info);
}
