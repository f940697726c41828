// Pixel formats for the blitter tests: a short description of a format, the
// common layouts, and pixels of 1 to 4 bytes read and written as numbers.
#pragma once

#include <memory>
#include <string>

#include "video/blit.h"
#include "video/pixels.h"
#include "zan/types.h"
#include "zan/video.h"

namespace test_formats {

// Test names from the cases' own names.
constexpr auto kCaseName = [](const auto& info) { return std::string(info.param.name); };

struct FormatFree {
  void operator()(ZAN_PixelFormat* f) const { FreePixelFormat(f); }
};
using Format = std::unique_ptr<ZAN_PixelFormat, FormatFree>;

struct FormatDesc {
  int bpp;
  Uint32 r_mask, g_mask, b_mask, a_mask;
  Uint8 alpha = 255;
  Uint32 colour_key = 0;
};

inline FormatDesc With(FormatDesc f, Uint8 alpha, Uint32 key = 0) {
  f.alpha = alpha;
  f.colour_key = key;
  return f;
}

inline Format Make(const FormatDesc& d) {
  Format f(CreatePixelFormat(d.bpp, d.r_mask, d.g_mask, d.b_mask, d.a_mask));
  if (f) {
    f->alpha = d.alpha;
    f->colour_key = d.colour_key;
  }
  return f;
}

constexpr FormatDesc kBitmap{1, 0, 0, 0, 0};
constexpr FormatDesc kNibbles{4, 0, 0, 0, 0};
constexpr FormatDesc kIndex8{8, 0, 0, 0, 0};
constexpr FormatDesc kRgb565{16, 0xF800, 0x07E0, 0x001F, 0};
constexpr FormatDesc kBgr565{16, 0x001F, 0x07E0, 0xF800, 0};
constexpr FormatDesc kRgb555{15, 0x7C00, 0x03E0, 0x001F, 0};
constexpr FormatDesc kBgr555{15, 0x001F, 0x03E0, 0x7C00, 0};
constexpr FormatDesc kArgb1555{16, 0x7C00, 0x03E0, 0x001F, 0x8000};
constexpr FormatDesc kArgb4444{16, 0x0F00, 0x00F0, 0x000F, 0xF000};
constexpr FormatDesc kRgba4444{16, 0xF000, 0x0F00, 0x00F0, 0x000F};
constexpr FormatDesc kRgb24{24, 0xFF0000, 0x00FF00, 0x0000FF, 0};
constexpr FormatDesc kBgr24{24, 0x0000FF, 0x00FF00, 0xFF0000, 0};
constexpr FormatDesc kXrgb8888{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0};
constexpr FormatDesc kXbgr8888{32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0};
constexpr FormatDesc kRgbx8888{32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0};
constexpr FormatDesc kArgb8888{32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
constexpr FormatDesc kAbgr8888{32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
constexpr FormatDesc kRgba8888{32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
constexpr FormatDesc kBgra8888{32, 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};

// Pixels of 1 to 4 bytes as little-endian numbers: a 3-byte value 0x123456 is
// the bytes 56 34 12.
inline Uint32 Read(const Uint8* p, int bytes) {
  Uint32 v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

inline void Write(Uint8* p, int bytes, Uint32 v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<Uint8>(v >> (8 * i));
}

// A row blitter's record for a width x height rectangle whose rows are
// followed by src_skip and dst_skip bytes.
inline BlitInfo RectInfo(Uint8* src, Uint8* dst, int width, int height, int src_skip, int dst_skip,
                         const ZAN_PixelFormat* src_format, const ZAN_PixelFormat* dst_format,
                         const Uint8* table = nullptr) {
  BlitInfo info{};
  info.src_pixels = src;
  info.src_width = info.dst_width = width;
  info.src_height = info.dst_height = height;
  info.src_skip = src_skip;
  info.dst_pixels = dst;
  info.dst_skip = dst_skip;
  info.src_format = const_cast<ZAN_PixelFormat*>(src_format);
  info.dst_format = const_cast<ZAN_PixelFormat*>(dst_format);
  info.table = const_cast<Uint8*>(table);
  return info;
}

}  // namespace test_formats
