// The direct-colour kernels: one row loop over a vector of N 32-bit lanes,
// written with the compiler's vector extensions and compiled once per level
// (4 lanes for the x86_64 baseline, 8 under AVX2, 16 under AVX-512), with the
// same arithmetic on single pixels for the columns a vector does not fill.
#include "video/direct_simd.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "video/pixel_io.h"
#include "video/simd.h"

namespace direct_simd {
namespace {

#define ZAN_DIRECT_INLINE inline __attribute__((always_inline))

template <class T, int N>
struct VectorOf {
  typedef T type __attribute__((vector_size(N * sizeof(T))));
};
template <class T, int N>
using Vec = typename VectorOf<T, N>::type;
template <int N>
using U32 = Vec<Uint32, N>;

// What a field of a format is, when it is a plain bit field.
struct Field {
  int shift;
  int width;  // 0: the channel is absent
};

// A source channel as the converters widen it: ((pixel & mask) >> shift) <<
// loss. A contiguous field of 8 - loss bits at shift gives its bits back at
// the top of a byte; anything else (gaps, fields over 8 bits, shifts past the
// pixel) is not reduced.
bool SourceField(Uint32 mask, Uint8 shift, Uint8 loss, Field* field) {
  if (mask == 0) {
    *field = {0, 0};
    return true;
  }
  if (loss > 7 || shift > 31) return false;
  const int width = 8 - loss;
  if (shift + width > 32) return false;
  if (mask != ((Uint32{1} << width) - 1) << shift) return false;
  *field = {shift, width};
  return true;
}

// A destination channel of a 2- or 4-byte pixel as the converters pack it:
// (channel >> loss) << shift, so the channel's top 8 - loss bits at shift.
bool PackedField(Uint8 shift, Uint8 loss, Field* field) {
  if (loss > 8 || shift > 31) return false;
  *field = {shift, 8 - loss};
  return true;
}

// The move that takes a widened source field into a destination field: the
// top min(widths) bits of the source field, their top bit onto the top bit of
// the destination field. Bits carried past bit 31 are lost, as in the
// converters' 32-bit arithmetic.
void AddMove(Plan* plan, Field from, Field to) {
  const int kept = from.width < to.width ? from.width : to.width;
  if (kept == 0) return;
  const int shift = (to.shift + to.width) - (from.shift + from.width);
  if (shift >= 32) return;
  const Uint32 mask = ((Uint32{1} << kept) - 1) << (from.shift + from.width - kept);
  const int left = shift > 0 ? shift : 0;
  const int right = shift < 0 ? -shift : 0;
  // Groups that move by the same amount move together.
  for (int i = 0; i < plan->moves; ++i) {
    if (plan->move[i].left == left && plan->move[i].right == right) {
      plan->move[i].mask |= mask;
      return;
    }
  }
  plan->move[plan->moves++] = {mask, left, right};
}

}  // namespace

bool MakePlan(const ZAN_PixelFormat& src, const ZAN_PixelFormat& dst, Alpha alpha, Key key, Plan* plan) {
  *plan = {};
  plan->src_bytes = src.bytes_per_pixel;
  plan->dst_bytes = dst.bytes_per_pixel;
  if (plan->src_bytes < 2 || plan->src_bytes > 4 || plan->dst_bytes < 2 || plan->dst_bytes > 4) return false;

  Field from[4];
  if (!SourceField(src.r_mask, src.r_shift, src.r_loss, &from[0]) ||
      !SourceField(src.g_mask, src.g_shift, src.g_loss, &from[1]) ||
      !SourceField(src.b_mask, src.b_shift, src.b_loss, &from[2])) {
    return false;
  }
  Field to[3];
  if (plan->dst_bytes == 3) {
    // Each channel's whole byte goes to byte shift / 8 of the pixel, and no
    // alpha. Only layouts that give every byte one channel are reduced.
    const int r = dst.r_shift / 8, g = dst.g_shift / 8, b = dst.b_shift / 8;
    if (r > 2 || g > 2 || b > 2 || r == g || g == b || r == b) return false;
    to[0] = {8 * r, 8};
    to[1] = {8 * g, 8};
    to[2] = {8 * b, 8};
  } else if (!PackedField(dst.r_shift, dst.r_loss, &to[0]) || !PackedField(dst.g_shift, dst.g_loss, &to[1]) ||
             !PackedField(dst.b_shift, dst.b_loss, &to[2])) {
    return false;
  }
  for (int c = 0; c < 3; ++c) AddMove(plan, from[c], to[c]);

  if (plan->dst_bytes != 3) {
    if (alpha == Alpha::kCopy) {
      Field a_to;
      if (!SourceField(src.a_mask, src.a_shift, src.a_loss, &from[3]) ||
          !PackedField(dst.a_shift, dst.a_loss, &a_to)) {
        return false;
      }
      AddMove(plan, from[3], a_to);
    } else if (dst.a_mask != 0 && src.alpha != 0) {
      Field a_to;
      if (!PackedField(dst.a_shift, dst.a_loss, &a_to)) return false;
      plan->fixed = Uint32(src.alpha >> dst.a_loss) << dst.a_shift;
    }
  }

  // Every kernel has at least one move; one that keeps nothing adds nothing.
  if (plan->moves == 0) plan->move[plan->moves++] = {0, 0, 0};

  plan->key = key;
  if (key == Key::kWhole) {
    plan->key_bits = 0xFFFFFFFF;
    plan->key_value = src.colour_key;
  } else if (key == Key::kMasked) {
    plan->key_bits = ~src.a_mask;
    plan->key_value = src.colour_key & ~src.a_mask;
  }
  return true;
}

Plan KeyedCopyPlan(const ZAN_PixelFormat& src) {
  Plan plan{};
  plan.src_bytes = plan.dst_bytes = 2;
  plan.moves = 1;
  plan.move[0] = {0xFFFF, 0, 0};
  plan.key = Key::kMasked;
  plan.key_bits = ~src.a_mask;
  plan.key_value = src.colour_key & ~src.a_mask;
  return plan;
}

namespace {

// A plan's values as vectors of N lanes, made once per blit: broadcasts
// written inside the row loop are not reliably hoisted out of it.
template <int N>
struct Wide {
  struct {
    U32<N> mask;
    int left, right;
  } move[4];
  U32<N> fixed, key_bits, key_value;

  ZAN_DIRECT_INLINE explicit Wide(const Plan& plan) {
    for (int i = 0; i < 4; ++i) {
      move[i].mask = U32<N>{} + plan.move[i].mask;
      move[i].left = plan.move[i].left;
      move[i].right = plan.move[i].right;
    }
    fixed = U32<N>{} + plan.fixed;
    key_bits = U32<N>{} + plan.key_bits;
    key_value = U32<N>{} + plan.key_value;
  }
};

// The shape of a plan's moves, a constant of each kernel so that the moves
// unroll and no shift runs that a shape does not need. Moves that shift by 0
// fit every shape; a shape's moves past the plan's own are all zero and add
// nothing.
enum class Shape {
  kMask,   // one move that shifts nothing: the same layout on both sides
  kRight,  // up to three moves, each shifting right (narrowing: 8888 to 565)
  kLeft,   // up to three moves, each shifting left (widening: 565 to 8888)
  kMixed,  // up to four moves either way (swapped channels)
};

Shape ShapeOf(const Plan& plan) {
  bool right = plan.moves <= 3, left = plan.moves <= 3, still = plan.moves == 1;
  for (int i = 0; i < plan.moves; ++i) {
    right = right && plan.move[i].left == 0;
    left = left && plan.move[i].right == 0;
    still = still && plan.move[i].left == 0 && plan.move[i].right == 0;
  }
  return still ? Shape::kMask : right ? Shape::kRight : left ? Shape::kLeft : Shape::kMixed;
}

// The conversion of one pixel value with a Plan, or of a vector of them with
// its Wide: the same operators on both.
template <Shape Form, class P, class T, std::size_t... I>
ZAN_DIRECT_INLINE void ApplyMoves(const P& plan, const T& pixel, T& out, std::index_sequence<I...>) {
  if constexpr (Form == Shape::kRight) {
    ((out |= (pixel & plan.move[I].mask) >> plan.move[I].right), ...);
  } else if constexpr (Form == Shape::kLeft) {
    ((out |= (pixel & plan.move[I].mask) << plan.move[I].left), ...);
  } else {
    ((out |= ((pixel & plan.move[I].mask) << plan.move[I].left) >> plan.move[I].right), ...);
  }
}

template <Shape Form, class P, class T>
ZAN_DIRECT_INLINE void Convert(const P& plan, const T& pixel, T& out) {
  if constexpr (Form == Shape::kMask) {
    out = (pixel & plan.move[0].mask) | plan.fixed;
  } else {
    constexpr std::size_t kMoves = Form == Shape::kMixed ? 4 : 3;
    out = plan.fixed;
    ApplyMoves<Form>(plan, pixel, out, std::make_index_sequence<kMoves>());
  }
}

template <int D>
ZAN_DIRECT_INLINE void StoreOne(Uint8* p, Uint32 value) {
  if constexpr (D == 3) {
    p[0] = static_cast<Uint8>(value);
    p[1] = static_cast<Uint8>(value >> 8);
    p[2] = static_cast<Uint8>(value >> 16);
  } else {
    pixel_io::StoreValue<D>(p, value);
  }
}

template <int S, int D, bool Keyed, Shape Form>
ZAN_DIRECT_INLINE void OnePixel(const Plan& plan, const Uint8* src, Uint8* dst) {
  const Uint32 pixel = pixel_io::LoadPixel<S>(src);
  if constexpr (Keyed) {
    if ((pixel & plan.key_bits) == plan.key_value) return;
  }
  Uint32 out;
  Convert<Form>(plan, pixel, out);
  StoreOne<D>(dst, out);
}

template <int N, std::size_t... I>
ZAN_DIRECT_INLINE void Join(const U32<N / 2>& low, const U32<N / 2>& high, U32<N>& out,
                            std::index_sequence<I...>) {
  out = __builtin_shufflevector(low, high, I...);
}

// Lanes Start to Start + N / 2 - 1 of v.
template <int N, std::size_t Start, std::size_t... I>
ZAN_DIRECT_INLINE void Half(const U32<N>& v, U32<N / 2>& out, std::index_sequence<I...>) {
  out = __builtin_shufflevector(v, v, (Start + I)...);
}

// Four 3-byte pixels from the first 12 of 16 bytes read: the 4 bytes after
// them must be readable.
ZAN_DIRECT_INLINE void LoadFour3(const Uint8* p, U32<4>& out) {
  Vec<Uint8, 16> bytes, zero{};
  std::memcpy(&bytes, p, 16);
  const Vec<Uint8, 16> spread =
      __builtin_shufflevector(bytes, zero, 0, 1, 2, 16, 3, 4, 5, 16, 6, 7, 8, 16, 9, 10, 11, 16);
  std::memcpy(&out, &spread, 16);
}

// Four pixels as their low 3 bytes, exactly 12 bytes written.
ZAN_DIRECT_INLINE void StoreFour3(Uint8* p, const U32<4>& v) {
  Vec<Uint8, 16> bytes;
  std::memcpy(&bytes, &v, 16);
  const Vec<Uint8, 16> packed =
      __builtin_shufflevector(bytes, bytes, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 3, 7, 11, 15);
  std::memcpy(p, &packed, 12);
}

template <int N>
ZAN_DIRECT_INLINE void Load3(const Uint8* p, U32<N>& out) {
  if constexpr (N == 4) {
    LoadFour3(p, out);
  } else {
    U32<N / 2> low, high;
    Load3<N / 2>(p, low);
    Load3<N / 2>(p + 3 * (N / 2), high);
    Join<N>(low, high, out, std::make_index_sequence<N>());
  }
}

template <int N>
ZAN_DIRECT_INLINE void Store3(Uint8* p, const U32<N>& v) {
  if constexpr (N == 4) {
    StoreFour3(p, v);
  } else {
    U32<N / 2> low, high;
    Half<N, 0>(v, low, std::make_index_sequence<N / 2>());
    Half<N, N / 2>(v, high, std::make_index_sequence<N / 2>());
    Store3<N / 2>(p, low);
    Store3<N / 2>(p + 3 * (N / 2), high);
  }
}

template <int Bytes, int N>
ZAN_DIRECT_INLINE void LoadPixels(const Uint8* p, U32<N>& out) {
  if constexpr (Bytes == 2) {
    Vec<Uint16, N> half;
    std::memcpy(&half, p, sizeof half);
    out = __builtin_convertvector(half, U32<N>);
  } else if constexpr (Bytes == 3) {
    Load3<N>(p, out);
  } else {
    std::memcpy(&out, p, sizeof out);
  }
}

template <int Bytes, int N>
ZAN_DIRECT_INLINE void StorePixels(Uint8* p, const U32<N>& v) {
  if constexpr (Bytes == 2) {
    const Vec<Uint16, N> half = __builtin_convertvector(v, Vec<Uint16, N>);
    std::memcpy(p, &half, sizeof half);
  } else if constexpr (Bytes == 3) {
    Store3<N>(p, v);
  } else {
    std::memcpy(p, &v, sizeof v);
  }
}

template <int N, int S, int D, bool Keyed, Shape Form>
ZAN_DIRECT_INLINE void Block(const Wide<N>& plan, const Uint8* src, Uint8* dst) {
  U32<N> pixels;
  LoadPixels<S, N>(src, pixels);
  U32<N> out;
  Convert<Form>(plan, pixels, out);
  if constexpr (Keyed) {
    // Keyed pixels get their destination back: a select of whole vectors in
    // place of a store per pixel.
    U32<N> kept;
    LoadPixels<D, N>(dst, kept);
    out = (pixels & plan.key_bits) == plan.key_value ? kept : out;
  }
  StorePixels<D, N>(dst, out);
}

template <int N, int S, int D, bool Keyed, Shape Form>
ZAN_DIRECT_INLINE void RowsOf(const Plan& shared_plan, const BlitInfo& info) {
  // Byte stores may alias anything: a local copy stays in registers.
  const Plan plan = shared_plan;
  const Wide<N> wide(plan);
  // A vector of 3-byte pixels is read as 16-byte pieces of which 12 bytes are
  // used: two pixels beyond the vector keep the last piece inside the row.
  constexpr int kSlack = S == 3 || (D == 3 && Keyed) ? 2 : 0;
  const Uint8* src = info.src_pixels;
  Uint8* dst = info.dst_pixels;
  const int width = info.dst_width, height = info.dst_height;
  for (int y = 0; y < height; ++y) {
    int x = 0;
    // Two vectors a step give the processor independent work to overlap.
    for (; x + 2 * N + kSlack <= width; x += 2 * N) {
      Block<N, S, D, Keyed, Form>(wide, src + x * S, dst + x * D);
      Block<N, S, D, Keyed, Form>(wide, src + (x + N) * S, dst + (x + N) * D);
    }
    for (; x + N + kSlack <= width; x += N) Block<N, S, D, Keyed, Form>(wide, src + x * S, dst + x * D);
    for (; x < width; ++x) OnePixel<S, D, Keyed, Form>(plan, src + x * S, dst + x * D);
    src += width * S + info.src_skip;
    dst += width * D + info.dst_skip;
  }
}

template <int N, int S, int D, bool Keyed>
ZAN_DIRECT_INLINE void Rows(const Plan& plan, const BlitInfo& info) {
  switch (ShapeOf(plan)) {
    case Shape::kMask:
      RowsOf<N, S, D, Keyed, Shape::kMask>(plan, info);
      break;
    case Shape::kRight:
      RowsOf<N, S, D, Keyed, Shape::kRight>(plan, info);
      break;
    case Shape::kLeft:
      RowsOf<N, S, D, Keyed, Shape::kLeft>(plan, info);
      break;
    case Shape::kMixed:
      RowsOf<N, S, D, Keyed, Shape::kMixed>(plan, info);
      break;
  }
}

using RowsFn = void (*)(const Plan&, const BlitInfo&);

// Without a byte shuffle (SSSE3) the baseline's 3-byte pieces cost more than
// the per-pixel loops: it leaves 3-byte pixels to them.
struct Baseline {
  static constexpr bool kThreeBytes = false;
  template <int S, int D, bool Keyed>
  static void Run(const Plan& plan, const BlitInfo& info) {
    Rows<4, S, D, Keyed>(plan, info);
  }
};

struct Avx2 {
  static constexpr bool kThreeBytes = true;
  template <int S, int D, bool Keyed>
  ZAN_TARGET_AVX2 static void Run(const Plan& plan, const BlitInfo& info) {
    Rows<8, S, D, Keyed>(plan, info);
  }
};

struct Avx512 {
  static constexpr bool kThreeBytes = true;
  template <int S, int D, bool Keyed>
  ZAN_TARGET_AVX512 static void Run(const Plan& plan, const BlitInfo& info) {
    Rows<16, S, D, Keyed>(plan, info);
  }
};

// One level's kernels by source bytes, destination bytes (2 to 4) and
// whether a key is compared (both kinds of key compare the bits in key_bits).
using LevelTable = std::array<std::array<std::array<RowsFn, 2>, 3>, 3>;

template <class L, int S, int D>
constexpr std::array<RowsFn, 2> kByKey = (S == 3 || D == 3) && !L::kThreeBytes
                                             ? std::array<RowsFn, 2>{}
                                             : std::array<RowsFn, 2>{&L::template Run<S, D, false>,
                                                                     &L::template Run<S, D, true>};
template <class L, int S>
constexpr std::array<std::array<RowsFn, 2>, 3> kByDst = {kByKey<L, S, 2>, kByKey<L, S, 3>, kByKey<L, S, 4>};
template <class L>
constexpr LevelTable kLevel = {kByDst<L, 2>, kByDst<L, 3>, kByDst<L, 4>};

bool Overlap(const Uint8* a, std::ptrdiff_t a_bytes, const Uint8* b, std::ptrdiff_t b_bytes) {
  const auto a0 = reinterpret_cast<std::uintptr_t>(a), b0 = reinterpret_cast<std::uintptr_t>(b);
  return a0 < b0 + static_cast<std::uintptr_t>(b_bytes) && b0 < a0 + static_cast<std::uintptr_t>(a_bytes);
}

// Bytes from the first of the rectangle to the end of its last row.
std::ptrdiff_t Span(int width, int height, int bytes, int skip) {
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(width) * bytes;
  return (row + skip) * (height - 1) + row;
}

}  // namespace

bool Run(const Plan& plan, const BlitInfo& info) {
  const LevelTable* table =
      simd::Pick<const LevelTable*>(nullptr, &kLevel<Baseline>, &kLevel<Avx2>, &kLevel<Avx512>);
  if (table == nullptr || info.dst_width <= 0 || info.dst_height <= 0) return false;
  if (Overlap(info.src_pixels, Span(info.dst_width, info.dst_height, plan.src_bytes, info.src_skip),
              info.dst_pixels, Span(info.dst_width, info.dst_height, plan.dst_bytes, info.dst_skip))) {
    return false;
  }
  const RowsFn rows = (*table)[plan.src_bytes - 2][plan.dst_bytes - 2][plan.key != Key::kNone];
  if (rows == nullptr) return false;
  rows(plan, info);
  return true;
}

}  // namespace direct_simd
