// Random source pixels for the differential tests of the blending kernels,
// in runs, so that whole vectors of one kind (transparent, opaque, keyed)
// come up beside mixed ones and run-length encodings get runs of every
// length.
#pragma once

#include <algorithm>
#include <iterator>
#include <random>

#include "tests/support/formats.h"
#include "tests/support/simd_diff.h"
#include "zan/types.h"

namespace alpha_runs {

// Random bytes, then runs of 1 to 40 pixels each given one treatment:
// paint(pixel, draw) with one draw per run or (every sixth run) per pixel.
template <class Paint>
void Runs(simd_diff::Plane& plane, std::mt19937& rng, Paint paint) {
  simd_diff::RandomBytes(plane, rng);
  for (int y = 0; y < plane.height(); ++y) {
    Uint8* row = plane.row(y);
    for (int x = 0; x < plane.width();) {
      const int run = 1 + static_cast<int>(rng() % 40);
      const bool per_pixel = rng() % 6 == 0;
      const std::uint32_t draw = rng();
      for (int end = std::min(plane.width(), x + run); x < end; ++x) {
        paint(row + x * plane.bpp(), per_pixel ? static_cast<std::uint32_t>(rng()) : draw);
      }
    }
  }
}

// 4-byte pixels whose top byte, run by run, is 0, 255, 128, one just inside a
// 5-bit step (7, 8, 247, 248), 1, 254, or any value.
inline void AlphaRuns(simd_diff::Plane& plane, std::mt19937& rng) {
  static constexpr Uint8 kChosen[] = {0, 255, 128, 7, 8, 247, 248, 1, 254};
  Runs(plane, rng, [](Uint8* pixel, std::uint32_t draw) {
    const std::uint32_t pick = draw % (2 * std::size(kChosen));
    pixel[3] = pick < std::size(kChosen) ? kChosen[pick] : static_cast<Uint8>(draw >> 8);
  });
}

// Runs of the key value beside runs of random pixels.
inline simd_diff::Filler KeyRuns(Uint32 key) {
  return [key](simd_diff::Plane& plane, std::mt19937& rng) {
    Runs(plane, rng, [&](Uint8* pixel, std::uint32_t draw) {
      if (draw % 2 == 0) test_formats::Write(pixel, plane.bpp(), key);
    });
  };
}

}  // namespace alpha_runs
