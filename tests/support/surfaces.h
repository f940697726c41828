// Test helpers for surfaces: making them and reading or writing single pixels.
#pragma once

#include <cstring>
#include <string>

#include "zan/error.h"
#include "zan/video.h"

namespace zan_test {

// Creates software surfaces and reaches single pixels through raw memory. The pixel readers and
// writers get the start of a line from Row and add x times the pixel size, so they must match the
// surface's depth, and x and y must lie inside it.
inline std::string Error() { return ZAN_GetError(); }

inline ZAN_Surface* Create(int width, int height, int depth, Uint32 r = 0, Uint32 g = 0, Uint32 b = 0,
                           Uint32 a = 0) {
  return ZAN_CreateRGBSurface(ZAN_SWSURFACE, width, height, depth, r, g, b, a);
}

// The pitch is in bytes: with a pitch of 16, 32-bit pixel (2, 1) starts at byte 16 + 8 = 24.
inline Uint8* Row(ZAN_Surface* s, int y) { return static_cast<Uint8*>(s->pixels) + y * s->pitch; }

inline Uint32 Pixel32(ZAN_Surface* s, int x, int y) {
  Uint32 v;
  std::memcpy(&v, Row(s, y) + 4 * x, 4);
  return v;
}

inline Uint16 Pixel16(ZAN_Surface* s, int x, int y) {
  Uint16 v;
  std::memcpy(&v, Row(s, y) + 2 * x, 2);
  return v;
}

inline void SetPixel32(ZAN_Surface* s, int x, int y, Uint32 v) { std::memcpy(Row(s, y) + 4 * x, &v, 4); }
inline void SetPixel16(ZAN_Surface* s, int x, int y, Uint16 v) { std::memcpy(Row(s, y) + 2 * x, &v, 2); }

}  // namespace zan_test
