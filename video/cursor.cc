// The mouse cursor: the driver's pointer when it can show the image, else a
// software cursor drawn into the screen with the background saved beneath it.
#include "video/cursor.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "events/mouse.h"
#include "video/blit.h"
#include "video/video_device.h"
#include "zan/error.h"
#include "zan/mouse.h"
#include "zan/mutex.h"
#include "zan/video.h"

namespace {

// The current cursor and the state are read by the window thread (pointer
// moves) while the client changes them.
std::atomic<ZAN_Cursor*> current_cursor{nullptr};
// CursorStart builds this cursor and CursorStop releases it. ZAN_FreeCursor falls back to it and
// refuses to free it.
ZAN_Cursor* default_cursor = nullptr;
// Holds the CURSOR_VISIBLE and CURSOR_SOFTWARE bits. The software bit may outlive the visible one,
// which is how ZAN_SetCursor knows that a hidden cursor has to be erased from the screen.
std::atomic<int> cursor_state{0};
// Null unless CursorStart was told of an event thread; LockCursor and UnlockCursor then do
// nothing.
std::atomic<ZAN_mutex*> cursor_lock{nullptr};

// Whether the software cursor is in the screen's pixels now, with what it
// covers in the first save area. Only then may an erase write that area back:
// a cursor made current while hidden was never drawn, and its save area
// holds nothing of the screen.
std::atomic<bool> on_screen{false};

// 8-bit screens: white and black are looked up again after a palette change.
std::atomic<bool> palette_changed{true};
// Used for surfaces of one byte per pixel only, and refreshed by DrawCursorNoLock when
// palette_changed is set.
Uint8 pixel_white = 0;
Uint8 pixel_black = 0;

constexpr int kArrowSize = 16;

// Rows of the arrow, leftmost pixel in the most significant bit.
constexpr Uint16 kArrowImage[kArrowSize] = {
    0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00,
    0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600, 0x0300, 0x0300, 0x0000,
};
// A set mask bit paints the pixel, black where the image bit is set and white where it is clear.
// Row 1 has mask 0xE000 and image 0x4000, so it starts white, black, white and leaves the rest of
// the background.
constexpr Uint16 kArrowMask[kArrowSize] = {
    0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00, 0xFF80,
    0xFFC0, 0xFFE0, 0xFE00, 0xEF00, 0xCF00, 0x8780, 0x0780, 0x0300,
};

// Bytes of one save area, sized for 4 bytes per pixel so that narrower formats fit too. A 16 by 16
// cursor needs 1024.
std::size_t SaveSize(const ZAN_Cursor& cursor) {
  return static_cast<std::size_t>(cursor.area.w) * 4u * cursor.area.h;
}

bool SoftwareVisible() {
  return (cursor_state.load() & (CURSOR_VISIBLE | CURSOR_SOFTWARE)) == (CURSOR_VISIBLE | CURSOR_SOFTWARE);
}

ZAN_Surface* Screen(VideoDevice* video) { return video != nullptr ? video->screen.load() : nullptr; }

// The cursor's area clipped to the screen surface.
ZAN_Rect CursorRect(const ZAN_Cursor& cursor, const ZAN_Surface& screen) {
  int x = cursor.area.x;
  int y = cursor.area.y;
  int w = cursor.area.w;
  int h = cursor.area.h;
  // At x = -5 a 16-pixel cursor keeps 11 columns, starting at 0.
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  // On a 640-pixel screen a 16-pixel cursor at 630 runs over by 6 and keeps 10 columns; at 650 it
  // runs over by 26, more than its width, and keeps none.
  const int over_x = x + w - screen.width;
  if (over_x > 0) w = w < over_x ? 0 : w - over_x;
  const int over_y = y + h - screen.height;
  if (over_y > 0) h = h < over_y ? 0 : h - over_y;
  // A cursor wholly left of the screen, say x = -20 with width 16, arrives here with -4. Without
  // the clamp the cast to Uint16 would turn that into 65532.
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  return ZAN_Rect{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w),
                  static_cast<Uint16>(h)};
}

// Which save area holds what lies under the cursor in this surface: the first
// for the screen's format, the second for another (the shadow's).
Uint8* SaveAreaFor(const ZAN_Cursor& cursor, const ZAN_Surface* surface, const ZAN_Surface* screen) {
  const ZAN_PixelFormat* a = surface->format;
  const ZAN_PixelFormat* b = screen->format;
  const bool screen_format = surface == screen || (a->bits_per_pixel == b->bits_per_pixel &&
                                                   a->r_mask == b->r_mask && a->a_mask == b->a_mask);
  return screen_format ? cursor.save[0] : cursor.save[1];
}

Uint8* PixelAt(ZAN_Surface* surface, int x, int y) {
  return static_cast<Uint8*>(surface->pixels) + y * surface->pitch + x * surface->format->bytes_per_pixel;
}

// Rows are packed in the save area without padding, so their length depends on the clipped width.
// Saving and restoring must therefore use the same rectangle: the cursor's area may not change
// between a draw and its erase.
void CopyBackground(ZAN_Surface* surface, const ZAN_Rect& r, Uint8* save, bool to_save) {
  const std::size_t row_bytes = static_cast<std::size_t>(r.w) * surface->format->bytes_per_pixel;
  for (int row = 0; row < r.h; ++row) {
    Uint8* pixels = PixelAt(surface, r.x, r.y + row);
    Uint8* saved = save + row * row_bytes;
    if (to_save) {
      std::memcpy(saved, pixels, row_bytes);
    } else {
      std::memcpy(pixels, saved, row_bytes);
    }
  }
}

// Above one byte per pixel, all bits set gives white and all clear gives black whatever the
// channel masks are, so no colour mapping is needed.
void StorePixel(Uint8* pixel, int bytes, bool white, Uint8 white8, Uint8 black8) {
  if (bytes == 1) {
    *pixel = white ? white8 : black8;
  } else {
    std::memset(pixel, white ? 0xFF : 0x00, static_cast<std::size_t>(bytes));
  }
}

void DrawCursorNoLock(const ZAN_Cursor& cursor, ZAN_Surface* surface, ZAN_Surface* screen) {
  // Clipping uses the screen's size even when the surface is another one, so that both save areas
  // describe the same rectangle.
  ZAN_Rect r = CursorRect(cursor, *screen);
  if (r.w == 0 || r.h == 0) return;
  // The background has to be saved before the first cursor pixel is stored, or the erase would
  // bring back parts of the cursor.
  CopyBackground(surface, r, SaveAreaFor(cursor, surface, screen), true);
  if (surface == screen) on_screen.store(true);

  const int bytes = surface->format->bytes_per_pixel;
  // The exchange clears the flag, so the two lookups run once per palette change, and only when a
  // one-byte surface is drawn.
  if (bytes == 1 && palette_changed.exchange(false)) {
    pixel_white = static_cast<Uint8>(ZAN_MapRGB(surface->format, 255, 255, 255));
    pixel_black = static_cast<Uint8>(ZAN_MapRGB(surface->format, 0, 0, 0));
  }
  // Image and mask rows of the cursor, from the first visible row and column.
  const int first_col = r.x - cursor.area.x;
  const int first_row = r.y - cursor.area.y;
  // Exact, because ZAN_CreateCursor rounds the width up to a multiple of 8.
  const int row_bytes = cursor.area.w / 8;
  for (int row = 0; row < r.h; ++row) {
    const Uint8* data = cursor.data + (first_row + row) * row_bytes;
    const Uint8* mask = cursor.mask + (first_row + row) * row_bytes;
    Uint8* out = PixelAt(surface, r.x, r.y + row);
    // Columns count from the cursor's own left edge, while the output starts at the clipped edge.
    // With 5 columns cut off, the first pass tests bit 0x04 of byte 0 and writes to pixel 0 of the
    // output row.
    for (int col = first_col; col < first_col + r.w; ++col) {
      const Uint8 bit = static_cast<Uint8>(0x80 >> (col % 8));
      if ((mask[col / 8] & bit) != 0) {
        StorePixel(out + (col - first_col) * bytes, bytes, (data[col / 8] & bit) == 0, pixel_white,
                   pixel_black);
      }
    }
  }
}

// The background saved from another format (the shadow) in the screen's
// format, so that an erase on the screen restores the right pixels.
void ConvertCursorSave(const ZAN_Cursor& cursor, ZAN_Surface* surface, ZAN_Surface* screen, int w, int h) {
  // Runs the blit loop already chosen for copying this surface to the screen, so the converted
  // pixels match what that copy would have written. Without such a map the first save area stays
  // as it is.
  BlitMap* map = surface->map;
  if (map == nullptr || map->dst != screen || map->soft_data == nullptr || map->soft_data->loop == nullptr)
    return;
  BlitInfo info{};
  info.src_pixels = cursor.save[1];
  info.src_width = w;
  info.src_height = h;
  // Both save areas are packed, so neither side skips bytes between rows.
  info.src_skip = 0;
  info.dst_pixels = cursor.save[0];
  info.dst_width = w;
  info.dst_height = h;
  info.dst_skip = 0;
  info.aux = map->soft_data->aux;
  info.src_format = surface->format;
  info.table = map->table;
  info.dst_format = screen->format;
  map->soft_data->loop(&info);
}

void EraseCursorNoLock(const ZAN_Cursor& cursor, ZAN_Surface* surface, ZAN_Surface* screen) {
  ZAN_Rect r = CursorRect(cursor, *screen);
  if (r.w == 0 || r.h == 0) return;
  // The exchange lets one screen erase follow each draw. A second erase in a row does nothing,
  // which lets callers erase without checking first.
  if (surface == screen && !on_screen.exchange(false)) return;
  Uint8* save = SaveAreaFor(cursor, surface, screen);
  CopyBackground(surface, r, save, false);
  if (save == cursor.save[1]) {
    // The shadow's copy put the cursor on the screen.
    ConvertCursorSave(cursor, surface, screen, r.w, r.h);
    on_screen.store(true);
  }
}

// Shows the cursor's rectangle when the screen is not display memory (which
// the display shows as it is written). The driver takes whole-screen
// coordinates, so a centred mode's offsets are added.
void ShowCursorArea(VideoDevice* video, const ZAN_Cursor& cursor, ZAN_Surface* surface, ZAN_Surface* screen) {
  // Only writes to the screen itself need showing; a cursor drawn into another surface reaches the
  // display when that surface is copied.
  if (surface != screen || (screen->flags & ZAN_HWSURFACE) != 0 || video->UpdateRects == nullptr) return;
  ZAN_Rect r = CursorRect(cursor, *screen);
  if (r.w == 0 || r.h == 0) return;
  r.x = static_cast<Sint16>(r.x + video->offset_x);
  r.y = static_cast<Sint16>(r.y + video->offset_y);
  video->UpdateRects(video, 1, &r);
}

// Draws or erases around the surface's lock.
void WithSurface(ZAN_Surface* surface, void (*paint)(const ZAN_Cursor&, ZAN_Surface*, ZAN_Surface*)) {
  // Does not take the cursor mutex itself; MoveCursor and ZAN_SetCursor hold it around their
  // calls. The cursor pointer is loaded once, so painting and showing work on the same cursor.
  VideoDevice* video = CurrentVideoDevice();
  ZAN_Surface* screen = Screen(video);
  const ZAN_Cursor* cursor = current_cursor.load();
  if (surface == nullptr || screen == nullptr || cursor == nullptr) return;
  if (ZAN_MUSTLOCK(surface) && ZAN_LockSurface(surface) < 0) return;
  paint(*cursor, surface, screen);
  if (ZAN_MUSTLOCK(surface)) ZAN_UnlockSurface(surface);
  ShowCursorArea(video, *cursor, surface, screen);
}

// A null driver cursor asks the driver to show none.
void HideDriverCursor(VideoDevice* video) {
  if (video->ShowDriverCursor != nullptr) video->ShowDriverCursor(video, nullptr);
}

void FreeCursorMemory(ZAN_Cursor* cursor) {
  VideoDevice* video = CurrentVideoDevice();
  if (cursor->driver_cursor != nullptr && video != nullptr && video->FreeDriverCursor != nullptr) {
    video->FreeDriverCursor(video, cursor->driver_cursor);
  }
  // The mask lies inside the data block and the second save area inside the first one's block, so
  // these two calls release all four.
  std::free(cursor->data);
  std::free(cursor->save[0]);
  std::free(cursor);
}

}  // namespace

int CursorState() { return cursor_state.load(); }

// CursorStop holds this lock while ZAN_FreeCursor may enter ZAN_SetCursor, which takes it again on
// the same thread. The mutex must therefore allow its owner to lock it repeatedly.
void LockCursor() {
  ZAN_mutex* lock = cursor_lock.load();
  if (lock != nullptr) ZAN_mutexP(lock);
}

void UnlockCursor() {
  ZAN_mutex* lock = cursor_lock.load();
  if (lock != nullptr) ZAN_mutexV(lock);
}

void CursorPaletteChanged() { palette_changed.store(true); }

void DrawCursor(ZAN_Surface* surface) { WithSurface(surface, DrawCursorNoLock); }

void EraseCursor(ZAN_Surface* surface) { WithSurface(surface, EraseCursorNoLock); }

// Forgets the drawn cursor without touching the screen: with on_screen cleared, the next screen
// erase writes nothing back.
void ResetCursor() {
  ZAN_Cursor* cursor = current_cursor.load();
  if (cursor == nullptr) return;
  cursor->area.x = 0;
  cursor->area.y = 0;
  std::memset(cursor->save[0], 0, SaveSize(*cursor));
  on_screen.store(false);
}

void MoveCursor(int x, int y) {
  VideoDevice* video = CurrentVideoDevice();
  if (SoftwareVisible()) {
    LockCursor();
    ZAN_Cursor* cursor = current_cursor.load();
    ZAN_Surface* screen = Screen(video);
    if (cursor != nullptr && screen != nullptr) {
      // Must come before the area changes, since the erase finds the old rectangle through it.
      EraseCursor(screen);
      // The area is the image's top left corner, not the pointer: a pointer at 100 with a hot spot
      // of 4 puts it at 96.
      cursor->area.x = static_cast<Sint16>(x - cursor->hot_x);
      cursor->area.y = static_cast<Sint16>(y - cursor->hot_y);
      DrawCursor(screen);
    }
    UnlockCursor();
  } else if (video != nullptr && video->MoveDriverCursor != nullptr) {
    video->MoveDriverCursor(video, x, y);
  }
}

ZAN_Cursor* ZAN_CreateCursor(Uint8* data, Uint8* mask, int w, int h, int hot_x, int hot_y) {
  // Rows are whole bytes, so a width of 9 becomes 16. The caller's image and mask must hold w / 8
  // * h bytes after this rounding.
  w = (w + 7) & ~7;
  // A width or height of 0 already fails here, since no hot spot lies below it.
  if (hot_x < 0 || hot_y < 0 || hot_x >= w || hot_y >= h) {
    ZAN_SetError("Cursor hot spot doesn't lie within cursor");
    return nullptr;
  }
  // The area stores its size in 16 bits, where 65536 would become 0.
  if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) {
    ZAN_SetError("Invalid cursor size");
    return nullptr;
  }
  auto* cursor = static_cast<ZAN_Cursor*>(std::calloc(1, sizeof(ZAN_Cursor)));
  if (cursor == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  cursor->area = ZAN_Rect{0, 0, static_cast<Uint16>(w), static_cast<Uint16>(h)};
  const std::size_t image_bytes = static_cast<std::size_t>(w / 8) * static_cast<std::size_t>(h);
  // One block for image and mask: a 32 by 32 cursor takes 128 bytes for each.
  cursor->data = static_cast<Uint8*>(std::malloc(2 * image_bytes));
  cursor->save[0] = static_cast<Uint8*>(std::calloc(2, SaveSize(*cursor)));
  if (cursor->data == nullptr || cursor->save[0] == nullptr) {
    std::free(cursor->data);
    std::free(cursor->save[0]);
    std::free(cursor);
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  cursor->mask = cursor->data + image_bytes;
  cursor->save[1] = cursor->save[0] + SaveSize(*cursor);
  cursor->hot_x = static_cast<Sint16>(hot_x);
  cursor->hot_y = static_cast<Sint16>(hot_y);
  std::memcpy(cursor->data, data, image_bytes);
  // Merging the image into the mask makes each black pixel opaque in the software cursor, even
  // where the caller's mask bit is clear. The driver below gets the caller's mask unmerged.
  for (std::size_t i = 0; i < image_bytes; ++i) cursor->mask[i] = static_cast<Uint8>(mask[i] | data[i]);

  VideoDevice* video = CurrentVideoDevice();
  if (video != nullptr && video->CreateDriverCursor != nullptr) {
    cursor->driver_cursor = video->CreateDriverCursor(video, data, mask, w, h, hot_x, hot_y);
  }
  return cursor;
}

// Makes a cursor current and brings the display in line with cursor_state. A null cursor keeps the
// current one and only does the second part, which is how ZAN_ShowCursor applies a changed visible
// bit.
void ZAN_SetCursor(ZAN_Cursor* cursor) {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr) return;
  LockCursor();
  ZAN_Surface* screen = Screen(video);
  ZAN_Cursor* current = current_cursor.load();
  if (cursor != nullptr && cursor != current) {
    if (SoftwareVisible()) {
      // The old cursor is erased while still current, because the background it covers is in its
      // own save area.
      EraseCursor(screen);
    } else if (video->MoveDriverCursor != nullptr && current != nullptr) {
      HideDriverCursor(video);
    }
    current_cursor.store(cursor);
    current = cursor;
  }

  if (current != nullptr && (cursor_state.load() & CURSOR_VISIBLE) != 0) {
    // The driver's pointer is preferred; if there is none or the driver refuses it, the software
    // cursor takes over.
    if (current->driver_cursor != nullptr && video->ShowDriverCursor != nullptr &&
        video->ShowDriverCursor(video, current->driver_cursor)) {
      cursor_state.fetch_and(~CURSOR_SOFTWARE);
    } else {
      cursor_state.fetch_or(CURSOR_SOFTWARE);
      HideDriverCursor(video);
      // Showing it again must not save the cursor itself as background.
      EraseCursor(screen);
      int x = 0;
      int y = 0;
      // The area is not updated while the driver moves the pointer, so the position is fetched
      // afresh.
      ZAN_GetMouseState(&x, &y);
      current->area.x = static_cast<Sint16>(x - current->hot_x);
      current->area.y = static_cast<Sint16>(y - current->hot_y);
      DrawCursor(screen);
    }
  } else if (current != nullptr && (cursor_state.load() & CURSOR_SOFTWARE) != 0) {
    EraseCursor(screen);
  } else {
    HideDriverCursor(video);
  }
  UnlockCursor();
}

ZAN_Cursor* ZAN_GetCursor() { return current_cursor.load(); }

void ZAN_FreeCursor(ZAN_Cursor* cursor) {
  if (cursor == nullptr) return;
  if (cursor == current_cursor.load()) ZAN_SetCursor(default_cursor);
  // The default cursor stays allocated, and so does one that is still current, as when
  // ZAN_SetCursor returned early for want of a video device.
  if (cursor == default_cursor || cursor == current_cursor.load()) return;
  FreeCursorMemory(cursor);
}

// A negative toggle only asks. The answer is the visibility before the call.
int ZAN_ShowCursor(int toggle) {
  const int shown_before = cursor_state.load() & CURSOR_VISIBLE;
  if (toggle >= 0) {
    LockCursor();
    if (toggle) {
      cursor_state.fetch_or(CURSOR_VISIBLE);
    } else {
      cursor_state.fetch_and(~CURSOR_VISIBLE);
    }
    UnlockCursor();
    if ((cursor_state.load() & CURSOR_VISIBLE) != shown_before) {
      ZAN_SetCursor(nullptr);
      VideoDevice* video = CurrentVideoDevice();
      if (video != nullptr && video->UpdateMouseMode != nullptr) video->UpdateMouseMode(video);
    }
  }
  return shown_before ? 1 : 0;
}

void ZAN_WarpMouse(Uint16 x, Uint16 y) {
  VideoDevice* video = CurrentVideoDevice();
  ZAN_Surface* screen = Screen(video);
  if (screen == nullptr || video->public_surface.load() == nullptr) {
    ZAN_SetError("A video mode must be set before warping mouse");
    return;
  }
  // The offset is in bytes from the start of the screen's pixels. With a pitch of 3200, 4 bytes
  // per pixel and an offset of 192320, it stands for 60 rows and 80 columns, so (10, 10) becomes
  // (90, 70). The pitch test prevents a division by zero.
  if (screen->offset != 0 && screen->pitch != 0) {
    x = static_cast<Uint16>(x + (screen->offset % screen->pitch) / screen->format->bytes_per_pixel);
    y = static_cast<Uint16>(y + screen->offset / screen->pitch);
  }
  if (video->WarpDriverCursor != nullptr) {
    video->WarpDriverCursor(video, x, y);
  } else {
    ZAN_PostMouseMotion(0, 0, static_cast<Sint16>(x), static_cast<Sint16>(y));
  }
}

int CursorStart(int event_thread) {
  cursor_state.store(CURSOR_VISIBLE);
  palette_changed.store(true);
  // Created before the first ZAN_SetCursor, so that call is already locked.
  if (event_thread) cursor_lock.store(ZAN_CreateMutex());
  if (default_cursor == nullptr) {
    Uint8 image[2 * kArrowSize];
    Uint8 mask[2 * kArrowSize];
    for (int row = 0; row < kArrowSize; ++row) {
      // The high byte goes first because drawing takes the leftmost pixel from bit 0x80 of a row's
      // first byte: 0x7F80 becomes 0x7F, 0x80.
      image[2 * row] = static_cast<Uint8>(kArrowImage[row] >> 8);
      image[2 * row + 1] = static_cast<Uint8>(kArrowImage[row]);
      mask[2 * row] = static_cast<Uint8>(kArrowMask[row] >> 8);
      mask[2 * row + 1] = static_cast<Uint8>(kArrowMask[row]);
    }
    default_cursor = ZAN_CreateCursor(image, mask, kArrowSize, kArrowSize, 0, 0);
    ZAN_SetCursor(default_cursor);
  }
  return 0;
}

void CursorStop() {
  // A pointer move still in progress on the window thread finishes first.
  LockCursor();
  ZAN_Cursor* current = current_cursor.load();
  if (current != nullptr) {
    // With the visible bit gone, the ZAN_SetCursor reached through ZAN_FreeCursor does not show
    // the default cursor.
    cursor_state.fetch_and(~CURSOR_VISIBLE);
    if (current != default_cursor) ZAN_FreeCursor(current);
    current_cursor.store(nullptr);
    ZAN_Cursor* arrow = default_cursor;
    default_cursor = nullptr;
    // Freed directly, since ZAN_FreeCursor keeps the default cursor.
    if (arrow != nullptr) FreeCursorMemory(arrow);
  }
  on_screen.store(false);
  UnlockCursor();
  // Taken out of cursor_lock before it is destroyed, so later LockCursor calls find null and pass.
  ZAN_mutex* lock = cursor_lock.exchange(nullptr);
  if (lock != nullptr) ZAN_DestroyMutex(lock);
}
