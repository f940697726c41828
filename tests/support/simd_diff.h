// Differential tests of the vector kernels: an operation runs on the same
// random pixels at the scalar level and at every higher level this machine
// offers, and each level's bytes must equal the scalar level's exactly.
//
// The pixel memory ends exactly where its heap allocation ends, so a kernel
// that reads or writes one byte past the last pixel of the last row trips
// AddressSanitizer; the bytes before the first pixel and between the rows are
// compared too, so a store outside the rectangle shows up as a difference.
//
// A typical test:
//
//   simd_diff::ExpectSameAtEveryLevel(4, 2, [](simd_diff::Plane& src, simd_diff::Plane& dst) {
//     auto s = simd_diff::SurfaceOver(src, test_formats::kXrgb8888);
//     auto d = simd_diff::SurfaceOver(dst, test_formats::kRgb565);
//     ZAN_UpperBlit(s.get(), nullptr, d.get(), nullptr);
//   });
//
// or, for a row blitter, test_formats::RectInfo(src.pixels(), dst.pixels(),
// src.width(), src.height(), src.gap(), dst.gap(), ...) and a direct call.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/formats.h"
#include "video/simd.h"
#include "zan/video.h"

namespace simd_diff {

// `height` rows of `width` pixels of `bpp` bytes, `gap` bytes apart (the
// pitch is the row's bytes plus the gap), starting `offset` bytes into a heap
// allocation whose last byte is the last pixel's last byte. A bpp of 0 is an
// operation without that side (a fill has no source).
class Plane {
 public:
  Plane(int bpp, int width, int height, int offset, int gap)
      : bpp_(bpp), width_(width), height_(height), offset_(bpp == 0 ? 0 : offset), gap_(bpp == 0 ? 0 : gap) {
    size_ = bpp == 0 ? 0
                     : static_cast<std::size_t>(offset_) + static_cast<std::size_t>(height_ - 1) * pitch() +
                           static_cast<std::size_t>(width_) * bpp_;
    bytes_.reset(new Uint8[size_]);
    std::memset(bytes_.get(), 0, size_);
  }
  Plane(const Plane& other) : Plane(other.bpp_, other.width_, other.height_, other.offset_, other.gap_) {
    std::memcpy(bytes_.get(), other.bytes_.get(), size_);
  }
  Plane& operator=(const Plane&) = delete;

  Uint8* pixels() const { return bytes_.get() + offset_; }
  Uint8* row(int y) const { return pixels() + static_cast<std::ptrdiff_t>(y) * pitch(); }
  Uint8* bytes() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  int bpp() const { return bpp_; }
  int width() const { return width_; }
  int height() const { return height_; }
  int offset() const { return offset_; }
  int gap() const { return gap_; }
  int pitch() const { return width_ * bpp_ + gap_; }

 private:
  int bpp_, width_, height_, offset_, gap_;
  std::size_t size_ = 0;
  std::unique_ptr<Uint8[]> bytes_;
};

// The rectangle of one case and where its rows sit in memory.
struct Geometry {
  int width, height;
  int src_offset, dst_offset;  // starting bytes past the allocation's start
  int src_gap, dst_gap;        // bytes from the end of one row to the next row

  std::string Describe() const {
    return std::to_string(width) + "x" + std::to_string(height) + " src at +" + std::to_string(src_offset) +
           " gap " + std::to_string(src_gap) + ", dst at +" + std::to_string(dst_offset) + " gap " +
           std::to_string(dst_gap);
  }
};

// Where rows may start. kAnyByte gives odd starting bytes and odd pitches;
// kPixel keeps both multiples of each side's pixel size, as surfaces the
// library allocates itself have them.
enum class Alignment { kAnyByte, kPixel };

// Every width from 1 to 70 (below, across and past one, two and several
// vector widths), one to three rows, starting bytes that walk through every
// position in a 64-byte line, and gaps that make odd and even pitches; the
// source and destination are misaligned against each other differently from
// one width to the next.
inline std::vector<Geometry> Geometries(int src_bpp, int dst_bpp, Alignment alignment = Alignment::kAnyByte) {
  std::vector<Geometry> cases;
  for (int width = 1; width <= 70; ++width) {
    const int src_unit = alignment == Alignment::kPixel && src_bpp > 0 ? src_bpp : 1;
    const int dst_unit = alignment == Alignment::kPixel && dst_bpp > 0 ? dst_bpp : 1;
    Geometry g;
    g.width = width;
    g.height = 1 + width % 3;
    g.src_offset = (width * 5 % 64) / src_unit * src_unit;
    g.dst_offset = (width * 11 % 64) / dst_unit * dst_unit;
    g.src_gap = (width % 4) * src_unit + (alignment == Alignment::kAnyByte ? width % 2 : 0);
    g.dst_gap = ((width / 2) % 5) * dst_unit + (alignment == Alignment::kAnyByte ? (width + 1) % 2 : 0);
    cases.push_back(g);
  }
  return cases;
}

using Filler = std::function<void(Plane&, std::mt19937&)>;

// Every byte of the allocation random, the gaps and the bytes before the
// first row included.
inline void RandomBytes(Plane& plane, std::mt19937& rng) {
  for (std::size_t i = 0; i < plane.size(); ++i) plane.bytes()[i] = static_cast<Uint8>(rng());
}

// Random bytes, then about a quarter of the pixels replaced by one of the
// given values (a colour key, alpha 0 and 255, ...), written as little-endian
// numbers of the plane's pixel size, so that the special cases of a kernel
// come up often and next to each other.
inline Filler RandomPixelsWith(std::vector<Uint32> specials) {
  return [specials = std::move(specials)](Plane& plane, std::mt19937& rng) {
    RandomBytes(plane, rng);
    if (specials.empty()) return;
    for (int y = 0; y < plane.height(); ++y) {
      for (int x = 0; x < plane.width(); ++x) {
        const std::uint32_t draw = rng();
        if (draw % 4 != 0) continue;
        test_formats::Write(plane.row(y) + x * plane.bpp(), plane.bpp(),
                            specials[(draw / 4) % specials.size()]);
      }
    }
  };
}

struct Fillers {
  Filler src = RandomBytes;
  Filler dst = RandomBytes;
};

// The levels to compare: scalar up to the highest one this process may use
// (the processor's, capped by ZAN_DISABLE_SIMD / ZAN_SIMD).
inline std::vector<simd::Level> Levels() {
  simd::ResetLevelForTesting();
  std::vector<simd::Level> levels;
  for (int level = 0; level <= static_cast<int>(simd::ActiveLevel()); ++level) {
    levels.push_back(static_cast<simd::Level>(level));
  }
  return levels;
}

// Puts the environment's level back however the test ends.
struct LevelGuard {
  LevelGuard() = default;
  LevelGuard(const LevelGuard&) = delete;
  LevelGuard& operator=(const LevelGuard&) = delete;
  ~LevelGuard() { simd::ResetLevelForTesting(); }
};

struct SurfaceFree {
  void operator()(ZAN_Surface* s) const { ZAN_FreeSurface(s); }
};
using Surface = std::unique_ptr<ZAN_Surface, SurfaceFree>;

// A surface of the format over the plane's pixels and pitch (the caller's
// memory, as ZAN_CreateRGBSurfaceFrom gives it).
inline Surface SurfaceOver(const Plane& plane, const test_formats::FormatDesc& format) {
  return Surface(ZAN_CreateRGBSurfaceFrom(plane.pixels(), plane.width(), plane.height(), format.bpp,
                                          plane.pitch(), format.r_mask, format.g_mask, format.b_mask,
                                          format.a_mask));
}

// The first byte where two planes differ, as "row y, byte x of the row" (or
// where in the gaps), or an empty string when they are equal.
inline std::string FirstDifference(const Plane& expected, const Plane& actual) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected.bytes()[i] == actual.bytes()[i]) continue;
    std::string where;
    const std::ptrdiff_t from_first = static_cast<std::ptrdiff_t>(i) - expected.offset();
    if (from_first < 0) {
      where = "before the first row";
    } else {
      const std::ptrdiff_t y = from_first / expected.pitch(), x = from_first % expected.pitch();
      where = "row " + std::to_string(y) + ", byte " + std::to_string(x) +
              (x >= static_cast<std::ptrdiff_t>(expected.width()) * expected.bpp() ? " (in the gap)" : "");
    }
    char values[40];
    std::snprintf(values, sizeof values, ": %02X, scalar %02X", actual.bytes()[i], expected.bytes()[i]);
    return where + values;
  }
  return "";
}

// Runs op(src, dst) at every level on copies of the same random planes and
// compares both planes with the scalar level's, byte for byte. Returns false
// (after one failure message naming the level, the geometry and the first
// differing byte) when a level differs.
template <class Op>
bool SameAtEveryLevel(int src_bpp, int dst_bpp, const Geometry& g, Op&& op, std::uint32_t seed,
                      const Fillers& fillers = {}) {
  LevelGuard guard;
  std::mt19937 rng(seed);
  Plane src(src_bpp, g.width, g.height, g.src_offset, g.src_gap);
  Plane dst(dst_bpp, g.width, g.height, g.dst_offset, g.dst_gap);
  fillers.src(src, rng);
  fillers.dst(dst, rng);

  std::unique_ptr<Plane> scalar_src, scalar_dst;
  for (simd::Level level : Levels()) {
    simd::SetLevelForTesting(level);
    auto run_src = std::make_unique<Plane>(src);
    auto run_dst = std::make_unique<Plane>(dst);
    op(*run_src, *run_dst);
    // An ASSERT inside the operation ends only the operation.
    if (::testing::Test::HasFatalFailure()) return false;
    if (level == simd::Level::kScalar) {
      scalar_src = std::move(run_src);
      scalar_dst = std::move(run_dst);
      continue;
    }
    for (const auto& [side, expected, actual] : {std::tuple{"destination", scalar_dst.get(), run_dst.get()},
                                                 std::tuple{"source", scalar_src.get(), run_src.get()}}) {
      const std::string difference = FirstDifference(*expected, *actual);
      if (!difference.empty()) {
        ADD_FAILURE() << simd::LevelName(level) << " differs from scalar in the " << side << " at "
                      << difference << "; " << g.Describe() << ", seed " << seed;
        return false;
      }
    }
  }
  return true;
}

// SameAtEveryLevel over every geometry, a few random draws each; stops at the
// first geometry that differs.
template <class Op>
void ExpectSameAtEveryLevel(int src_bpp, int dst_bpp, Op&& op, const Fillers& fillers = {},
                            Alignment alignment = Alignment::kAnyByte, int draws = 3) {
  for (const Geometry& g : Geometries(src_bpp, dst_bpp, alignment)) {
    for (int draw = 0; draw < draws; ++draw) {
      const std::uint32_t seed = static_cast<std::uint32_t>(g.width * 1000 + draw);
      if (!SameAtEveryLevel(src_bpp, dst_bpp, g, op, seed, fillers)) return;
    }
  }
}

}  // namespace simd_diff
