// Shared by the run-length suites: surfaces that free themselves, pixel access
// by byte count, a seeded generator, failing allocators, and a stand-in alpha
// family for builds that do not contain the real one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/surfaces.h"
#include "video/blit.h"
#include "video/rle.h"
#include "zan/video.h"

namespace rle_test {

struct SurfaceFree {
  void operator()(ZAN_Surface* s) const { ZAN_FreeSurface(s); }
};
using Surface = std::unique_ptr<ZAN_Surface, SurfaceFree>;

struct Format {
  const char* name;
  int depth;
  Uint32 r, g, b, a;
};

// The formats the suites use.
constexpr Format kIndex8{"index8", 8, 0, 0, 0, 0};
constexpr Format kRgb565{"rgb565", 16, 0xF800, 0x07E0, 0x001F, 0};
constexpr Format kBgr565{"bgr565", 16, 0x001F, 0x07E0, 0xF800, 0};
constexpr Format kRgb555{"rgb555", 15, 0x7C00, 0x03E0, 0x001F, 0};
constexpr Format kRgb444{"rgb444", 16, 0x0F00, 0x00F0, 0x000F, 0};
constexpr Format kArgb4444{"argb4444", 16, 0x0F00, 0x00F0, 0x000F, 0xF000};
constexpr Format kRgb24{"rgb24", 24, 0xFF0000, 0x00FF00, 0x0000FF, 0};
constexpr Format kBgr24{"bgr24", 24, 0x0000FF, 0x00FF00, 0xFF0000, 0};
constexpr Format kXrgb{"xrgb8888", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0};
constexpr Format kXbgr{"xbgr8888", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0};
constexpr Format kArgb{"argb8888", 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
constexpr Format kAbgr{"abgr8888", 32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
constexpr Format kRgba{"rgba8888", 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
constexpr Format kRgbx{"rgbx8888", 32, 0xFF000000, 0x00FF0000, 0x0000FF00, 0};

inline Surface Make(const Format& f, int w, int h) {
  return Surface(zan_test::Create(w, h, f.depth, f.r, f.g, f.b, f.a));
}

// Pixels of 1 to 4 bytes as little-endian numbers.
inline Uint32 Read(const Uint8* p, int bytes) {
  Uint32 v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
inline void Write(Uint8* p, int bytes, Uint32 v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<Uint8>(v >> (8 * i));
}
inline Uint8* At(ZAN_Surface* s, int x, int y) {
  return static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->bytes_per_pixel;
}
inline Uint32 Get(ZAN_Surface* s, int x, int y) { return Read(At(s, x, y), s->format->bytes_per_pixel); }
inline void Put(ZAN_Surface* s, int x, int y, Uint32 v) { Write(At(s, x, y), s->format->bytes_per_pixel, v); }

// The pixels of a surface, row by row, without row padding.
inline std::vector<Uint32> Pixels(ZAN_Surface* s) {
  std::vector<Uint32> out;
  EXPECT_EQ(ZAN_LockSurface(s), 0);
  for (int y = 0; y < s->height; ++y) {
    for (int x = 0; x < s->width; ++x) out.push_back(Get(s, x, y));
  }
  ZAN_UnlockSurface(s);
  return out;
}

inline const Uint8* Stream(ZAN_Surface* s) { return static_cast<const Uint8*>(s->map->soft_data->aux); }

// d + floor((s - d) * a / 2^bits), with the floor written out.
inline int Floor(int s, int d, int a, int bits) {
  const int product = (s - d) * a;
  const int denom = 1 << bits;
  return d + (product >= 0 ? product / denom : -((-product + denom - 1) / denom));
}

// A field of a pixel by its mask, and back.
inline Uint32 Field(Uint32 pixel, Uint32 mask) {
  return mask == 0 ? 0 : (pixel & mask) >> __builtin_ctz(mask);
}
inline Uint32 Place(Uint32 value, Uint32 mask) {
  return mask == 0 ? 0 : (value << __builtin_ctz(mask)) & mask;
}
inline int Bits(Uint32 mask) { return __builtin_popcount(mask); }

// Seeded by the case number, so a failing case can be replayed alone.
struct Random {
  explicit Random(unsigned seed) : engine(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine); }
  Uint32 Bits32() { return static_cast<Uint32>(engine()); }
  bool Chance(int percent) { return Int(0, 99) < percent; }
  // Stretch lengths: mostly short, some long enough to need split counts.
  int Stretch(int longest) { return Chance(80) ? Int(1, 6) : Int(1, longest); }
  std::mt19937 engine;
};

// Allocators for the run-length memory that fail on demand.
struct FailingMemory {
  static inline bool fail_allocate = false;
  static inline bool fail_resize = false;
  static void* Allocate(std::size_t n) { return fail_allocate ? nullptr : std::malloc(n); }
  static void* Resize(void* p, std::size_t n) { return fail_resize ? nullptr : std::realloc(p, n); }
  FailingMemory() { rle::SetMemoryForTest(Allocate, Resize); }
  ~FailingMemory() {
    fail_allocate = fail_resize = false;
    rle::SetMemoryForTest(nullptr, nullptr);
  }
};

// The alpha kinds need a row blitter before a plan can use an encoded blit.
// When the build has no alpha family, one that draws nothing stands in (the
// encoded blit replaces it); with the real family, tests also compare the
// encoded blits with its plain ones.
class RleFixture : public ::testing::Test {
 protected:
  static void DrawNothing(BlitInfo*) {}
  static BlitLoop StandInAlpha(ZAN_Surface*, int) { return DrawNothing; }

  void SetUp() override {
    saved_ = ZAN_BlitFamilies();
    real_alpha_ = saved_.alpha != nullptr;
    if (!real_alpha_) ZAN_BlitFamilies().alpha = StandInAlpha;
  }
  void TearDown() override { ZAN_BlitFamilies() = saved_; }

  bool real_alpha_ = false;
  BlitFamilies saved_{};
};

}  // namespace rle_test
