// The alpha kernels compiled once per level from alpha_rows.h, and the
// choice of the active level's.
#include "video/alpha_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "video/alpha_vec.h"
#include "video/simd.h"

namespace {

using alpha_vec::V128;
using alpha_vec::V256;
using alpha_vec::V512;

namespace sse2 {
using V = V128;
#define ZAN_ALPHA_TARGET
#include "video/alpha_rows.h"
#undef ZAN_ALPHA_TARGET
}  // namespace sse2

namespace avx2 {
using V = V256;
#define ZAN_ALPHA_TARGET ZAN_TARGET_AVX2
#include "video/alpha_rows.h"
#undef ZAN_ALPHA_TARGET
}  // namespace avx2

namespace avx512 {
using V = V512;
#define ZAN_ALPHA_TARGET ZAN_TARGET_AVX512
#include "video/alpha_rows.h"
#undef ZAN_ALPHA_TARGET
}  // namespace avx512

// Bytes per source and destination pixel of each operation.
struct Sizes {
  int src, dst;
};
// Indexed by Op, so the order must follow the enum: six 32-bit operations, four between 16-bit
// pixels, four from 32-bit to 16-bit. The assert below catches a missing entry but not a swapped
// one.
constexpr Sizes kSizes[] = {{4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}, {2, 2},
                            {2, 2}, {2, 2}, {2, 2}, {4, 2}, {4, 2}, {4, 2}, {4, 2}};
static_assert(std::size(kSizes) == static_cast<std::size_t>(alpha_kernels::Op::kCount));

// Half-open ranges, so buffers that merely touch don't overlap. Compared as integers because
// ordering pointers into different objects is unspecified.
bool Overlap(const Uint8* a, std::size_t a_size, const Uint8* b, std::size_t b_size) {
  const auto a0 = reinterpret_cast<std::uintptr_t>(a), b0 = reinterpret_cast<std::uintptr_t>(b);
  return a0 < b0 + b_size && b0 < a0 + a_size;
}

}  // namespace

namespace alpha_kernels {

// The null in the first place is the scalar level's answer, which BlendRows and Run both test for.
Row Kernel(Op op) {
  const auto i = static_cast<std::size_t>(op);
  return simd::Pick<Row>(nullptr, sse2::kRows[i], avx2::kRows[i], avx512::kRows[i]);
}

bool BlendRows(const BlitInfo& info, Op op, Uint32 param) {
  const Row row = Kernel(op);
  const int width = info.dst_width, height = info.dst_height;
  // An empty rectangle counts as drawn if a kernel exists; leaving here also keeps height - 1
  // below from going negative.
  if (row == nullptr || width <= 0 || height <= 0) return row != nullptr;
  const Sizes size = kSizes[static_cast<std::size_t>(op)];
  const std::ptrdiff_t src_pitch = std::ptrdiff_t{size.src} * width + info.src_skip;
  const std::ptrdiff_t dst_pitch = std::ptrdiff_t{size.dst} * width + info.dst_skip;
  // Bytes from the first pixel to the end of the last row, without its trailing skip: width 10, 4
  // bytes, skip 8 and height 3 give 48 * 2 + 40 = 136.
  const auto extent = [&](std::ptrdiff_t pitch, int bytes) {
    return static_cast<std::size_t>(pitch * (height - 1) + std::ptrdiff_t{bytes} * width);
  };
  if (Overlap(info.src_pixels, extent(src_pitch, size.src), info.dst_pixels, extent(dst_pitch, size.dst))) {
    return false;
  }
  const Uint8* src = info.src_pixels;
  Uint8* dst = info.dst_pixels;
  for (int y = 0; y < height; ++y, src += src_pitch, dst += dst_pitch) row(src, dst, width, param);
  return true;
}

}  // namespace alpha_kernels
