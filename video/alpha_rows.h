// The blending kernels, written once over the vector operations of one width
// and compiled once per level: alpha_kernels.cc includes this file in one
// namespace per level, with `V` naming that level's vector operations
// (alpha_vec.h) and ZAN_ALPHA_TARGET its target attribute, which every
// function here carries. Hence no include guard.
//
// Each kernel gives exactly the bytes of its scalar member, pixel for pixel:
//  - 8-bit channels: d + floor((s - d) * A / 256) is computed in 16-bit lanes
//    as d + ((s - d) * A mod 65536) >> 8, cut to 8 bits. The product's bits 8
//    to 15 are those of the floored quotient, and the result is in 0..255, so
//    the cut loses nothing. A multiplier of 256 gives s exactly: the members
//    whose rule copies the colour at alpha 255 use it for 255.
//  - 16-bit channels keep their own widths: d + floor((s - d) * a5 / 32) with
//    an arithmetic shift, in one 16-bit lane per channel. A multiplier of 32
//    gives s exactly.

// What becomes of the top byte of a 32-bit result.
enum class Top { kKeep, kClear, kSet };

ZAN_ALPHA_TARGET ZAN_VEC_INLINE V::T ApplyTop(Top top, V::T v) {
  if (top == Top::kClear) return V::And(v, V::Set32(0x00FFFFFF));
  if (top == Top::kSet) return V::Or(v, V::Set32(0xFF000000));
  return v;
}

// Every byte of the 32-bit lanes of s blended onto d: a_rb holds the alpha of
// the 16-bit lanes of bytes 0 and 2, a_ga that of bytes 1 and 3.
ZAN_ALPHA_TARGET ZAN_VEC_INLINE V::T Mix32(V::T s, V::T d, V::T a_rb, V::T a_ga) {
  const V::T low_bytes = V::Set16(0x00FF);
  const V::T s_rb = V::And(s, low_bytes), d_rb = V::And(d, low_bytes);
  const V::T s_ga = V::Srli16<8>(s), d_ga = V::Srli16<8>(d);
  const V::T rb = V::Add16(d_rb, V::Srli16<8>(V::Mullo16(V::Sub16(s_rb, d_rb), a_rb)));
  const V::T ga = V::Add16(d_ga, V::Srli16<8>(V::Mullo16(V::Sub16(s_ga, d_ga), a_ga)));
  return V::Or(V::And(rb, low_bytes), V::Slli16<8>(ga));
}

// Each pixel's alpha from its top byte. With kOpaqueCopies (BlitRGB32PixelAlpha)
// alpha 0 leaves the destination, 255 copies the colour, and the top byte stays
// the destination's; otherwise (run-length translucent words, alpha 1 to 254)
// every pixel is blended and the top byte becomes 0.
template <bool kOpaqueCopies>
struct PixelAlpha32 {
  static constexpr int kSrcBytes = 4, kDstBytes = 4, kPixels = V::kBytes / 4;
  ZAN_ALPHA_TARGET ZAN_VEC_INLINE void Step(const Uint8* src, Uint8* dst) const {
    const V::T s = V::Load(src);
    const V::T alpha_bits = V::Set32(0xFF000000);
    if (kOpaqueCopies && V::NoneSet(s, alpha_bits)) return;
    const V::T d = V::Load(dst);
    if (kOpaqueCopies && V::AllSet(s, alpha_bits)) {
      V::Store(dst, V::Select(alpha_bits, d, s));
      return;
    }
    // The top byte's multiplier is 0, which keeps the destination's.
    V::T a = V::Srli32<24>(s);
    if (kOpaqueCopies) a = V::Add32(a, V::Srli32<8>(V::Add32(a, V::Set32(1))));
    const V::T mixed = Mix32(s, d, V::Or(a, V::Slli32<16>(a)), a);
    V::Store(dst, ApplyTop(kOpaqueCopies ? Top::kKeep : Top::kClear, mixed));
  }
};

// One alpha for every pixel; the top byte is set (BlitRGB32SurfaceAlpha) or
// cleared (run-length colour-key runs).
template <Top kTop>
struct SurfaceAlpha32 {
  static constexpr int kSrcBytes = 4, kDstBytes = 4, kPixels = V::kBytes / 4;
  Uint32 alpha;
  ZAN_ALPHA_TARGET ZAN_VEC_INLINE void Step(const Uint8* src, Uint8* dst) const {
    const V::T a = V::Set16(static_cast<Uint16>(alpha));
    V::Store(dst, ApplyTop(kTop, Mix32(V::Load(src), V::Load(dst), a, a)));
  }
};

// floor((s + d) / 2) per byte: the rounded-up average less the bit it rounded.
template <Top kTop>
struct HalfAlpha32 {
  static constexpr int kSrcBytes = 4, kDstBytes = 4, kPixels = V::kBytes / 4;
  ZAN_ALPHA_TARGET ZAN_VEC_INLINE void Step(const Uint8* src, Uint8* dst) const {
    const V::T s = V::Load(src), d = V::Load(dst);
    const V::T half = V::Sub8(V::Avg8(s, d), V::And(V::Xor(s, d), V::Set32(0x01010101)));
    V::Store(dst, ApplyTop(kTop, half));
  }
};

// The three fields of 16-bit pixels, each in 16-bit lanes of its own: bits
// 11-15 (565) or 10-14 (555), 5-10 or 5-9, and 0-4. The spare top bit of a
// 555 pixel is in none of them.
struct Fields16 {
  V::T top, mid, low;
};

template <bool k565>
struct Layout16 {
  static constexpr int kTopShift = k565 ? 11 : 10;
  static constexpr int kMidBits = k565 ? 6 : 5;
  static constexpr Uint16 kMidMask = (1 << kMidBits) - 1;

  static ZAN_ALPHA_TARGET ZAN_VEC_INLINE Fields16 Split(V::T p) {
    const V::T five = V::Set16(0x1F);
    const V::T top = k565 ? V::Srli16<11>(p) : V::And(V::Srli16<10>(p), five);
    return {top, V::And(V::Srli16<5>(p), V::Set16(kMidMask)), V::And(p, five)};
  }
  static ZAN_ALPHA_TARGET ZAN_VEC_INLINE V::T Join(const Fields16& f) {
    return V::Or(V::Or(V::Slli16<kTopShift>(f.top), V::Slli16<5>(f.mid)), f.low);
  }
};

// d + floor((s - d) * a5 / 32) on every 16-bit lane.
ZAN_ALPHA_TARGET ZAN_VEC_INLINE V::T Mix16(V::T s, V::T d, V::T a5) {
  return V::Add16(d, V::Srai16<5>(V::Mullo16(V::Sub16(s, d), a5)));
}

ZAN_ALPHA_TARGET ZAN_VEC_INLINE Fields16 MixFields(const Fields16& s, const Fields16& d, V::T a5) {
  return {Mix16(s.top, d.top, a5), Mix16(s.mid, d.mid, a5), Mix16(s.low, d.low, a5)};
}

// 16-bit pixels onto the same format with one 5-bit alpha.
template <bool k565>
struct SurfaceAlpha16 {
  using L = Layout16<k565>;
  static constexpr int kSrcBytes = 2, kDstBytes = 2, kPixels = V::kBytes / 2;
  Uint32 a5;
  ZAN_ALPHA_TARGET ZAN_VEC_INLINE void Step(const Uint8* src, Uint8* dst) const {
    const V::T a = V::Set16(static_cast<Uint16>(a5));
    V::Store(dst, L::Join(MixFields(L::Split(V::Load(src)), L::Split(V::Load(dst)), a)));
  }
};

// floor((s + d) / 2) per field, through the mask that clears each field's
// lowest bit (and 555's spare bit).
template <bool k565>
struct HalfAlpha16 {
  static constexpr int kSrcBytes = 2, kDstBytes = 2, kPixels = V::kBytes / 2;
  ZAN_ALPHA_TARGET ZAN_VEC_INLINE void Step(const Uint8* src, Uint8* dst) const {
    const V::T s = V::Load(src), d = V::Load(dst);
    const V::T mask = V::Set16(k565 ? 0xF7DE : 0x7BDE);
    const V::T halves = V::Add16(V::Srli16<1>(V::And(s, mask)), V::Srli16<1>(V::And(d, mask)));
    V::Store(dst, V::Add16(halves, V::And(V::And(s, d), V::Set16(k565 ? 0x0821 : 0x0421))));
  }
};

// 0xAA______ pixels onto 16-bit ones with the top five bits of each alpha:
// a5 0 leaves the destination as it was (555's spare bit too), 31 stores the
// source cut to the fields. Bytes 2, 1 and 0 of the source go to the top,
// middle and low fields.
template <bool k565>
struct ArgbTo16 {
  using L = Layout16<k565>;
  static constexpr int kSrcBytes = 4, kDstBytes = 2, kPixels = V::kBytes / 2;
  ZAN_ALPHA_TARGET ZAN_VEC_INLINE void Step(const Uint8* src, Uint8* dst) const {
    const V::T s0 = V::Load(src), s1 = V::Load(src + V::kBytes);
    const V::T alpha5 = V::Set32(0xF8000000);
    if (V::NoneSet(V::Or(s0, s1), alpha5)) return;
    V::T low, high;  // bytes 1:0 and 3:2 of each source pixel
    V::Halves16(s0, s1, &low, &high);
    const V::T five = V::Set16(0x1F);
    const Fields16 s{V::And(V::Srli16<3>(high), five),
                     V::And(V::Srli16<16 - L::kMidBits>(low), V::Set16(L::kMidMask)),
                     V::And(V::Srli16<3>(low), five)};
    if (V::AllSet(V::And(s0, s1), alpha5)) {
      V::Store(dst, L::Join(s));
      return;
    }
    const V::T a5 = V::Srli16<11>(high);
    const V::T d = V::Load(dst);
    const V::T a = V::Add16(a5, V::Srli16<5>(V::Add16(a5, V::Set16(1))));
    const V::T blended = L::Join(MixFields(s, L::Split(d), a));
    V::Store(dst, k565 ? blended : V::SelectEq16(a5, V::Set16(0), d, blended));
  }
};

// Run-length translucent words onto 16-bit pixels: the middle field in bits
// 21-26 (565) or 21-25 (555), the alpha's top five bits in 5-9, the other
// fields where the pixel has them. Every word is blended, a5 0 and 31 too.
template <bool k565>
struct Translucent16 {
  using L = Layout16<k565>;
  static constexpr int kSrcBytes = 4, kDstBytes = 2, kPixels = V::kBytes / 2;
  ZAN_ALPHA_TARGET ZAN_VEC_INLINE void Step(const Uint8* src, Uint8* dst) const {
    V::T low, high;
    V::Halves16(V::Load(src), V::Load(src + V::kBytes), &low, &high);
    const V::T five = V::Set16(0x1F);
    const Fields16 s{V::And(V::Srli16<L::kTopShift>(low), five),
                     V::And(V::Srli16<5>(high), V::Set16(L::kMidMask)), V::And(low, five)};
    const V::T a5 = V::And(V::Srli16<5>(low), five);
    V::Store(dst, L::Join(MixFields(s, L::Split(V::Load(dst)), a5)));
  }
};

// Runs op over n pixels: whole vectors, then the last pixels through scratch
// memory of one vector step, so that nothing outside the row is read or
// written.
template <class Op>
ZAN_ALPHA_TARGET ZAN_VEC_INLINE void Row(const Op& op, const Uint8* src, Uint8* dst, int n) {
  constexpr int kStep = Op::kPixels;
  int x = 0;
  for (; x + kStep <= n; x += kStep) {
    op.Step(src + std::ptrdiff_t{Op::kSrcBytes} * x, dst + std::ptrdiff_t{Op::kDstBytes} * x);
  }
  if (x >= n) return;
  const std::size_t rest = static_cast<std::size_t>(n - x);
  alignas(64) Uint8 s[kStep * Op::kSrcBytes] = {};
  alignas(64) Uint8 d[kStep * Op::kDstBytes] = {};
  std::memcpy(s, src + std::ptrdiff_t{Op::kSrcBytes} * x, rest * Op::kSrcBytes);
  std::memcpy(d, dst + std::ptrdiff_t{Op::kDstBytes} * x, rest * Op::kDstBytes);
  op.Step(s, d);
  std::memcpy(dst + std::ptrdiff_t{Op::kDstBytes} * x, d, rest * Op::kDstBytes);
}

// One row function per operation, in the order of alpha_kernels::Op; param is
// the alpha of the surface-alpha operations and unused by the others.
template <class Op>
ZAN_ALPHA_TARGET void RowOf(const Uint8* src, Uint8* dst, int n, Uint32) {
  Row(Op{}, src, dst, n);
}
template <class Op>
ZAN_ALPHA_TARGET void RowWithAlpha(const Uint8* src, Uint8* dst, int n, Uint32 alpha) {
  Row(Op{alpha}, src, dst, n);
}

constexpr alpha_kernels::Row kRows[] = {
    RowOf<PixelAlpha32<true>>,
    RowOf<PixelAlpha32<false>>,
    RowWithAlpha<SurfaceAlpha32<Top::kSet>>,
    RowWithAlpha<SurfaceAlpha32<Top::kClear>>,
    RowOf<HalfAlpha32<Top::kSet>>,
    RowOf<HalfAlpha32<Top::kClear>>,
    RowWithAlpha<SurfaceAlpha16<true>>,
    RowWithAlpha<SurfaceAlpha16<false>>,
    RowOf<HalfAlpha16<true>>,
    RowOf<HalfAlpha16<false>>,
    RowOf<ArgbTo16<true>>,
    RowOf<ArgbTo16<false>>,
    RowOf<Translucent16<true>>,
    RowOf<Translucent16<false>>,
};
static_assert(std::size(kRows) == static_cast<std::size_t>(alpha_kernels::Op::kCount));
