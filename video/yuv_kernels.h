// The vector body of the faster YUV converters, written once over a set of
// vector operations `V` and compiled once per instruction-set tier: the file
// that includes it opens a namespace, defines V and ZAN_YUV_TARGET (the
// function attribute of the tier) and includes this file, once per tier, so it
// has no include guard.
//
// The arithmetic is the tables' own, done sixteen bits to a lane: each chroma
// term is an exact integer form of the truncated product (checked against the
// colour table for all 256 samples where the tiers are chosen), a channel's
// sum is clamped to 0 ... 255 as the clamping blocks clamp it, and the clamped
// value is cut and placed exactly as the pixel table places it. The columns
// the vectors leave go through the table itself.
//
// Vectors hold L = V::kLanes 16-bit lanes; one step converts 2L pixels of a
// row. Wider tiers work in 128-bit halves, so pixel lanes come in the
// "split" order (pixels 0 ... L/2 - 1 and L ... 3L/2 - 1 in the low vector)
// that unpacking and packing bytes produce; V::Fix2 and V::Fix4 put pixels
// back in memory order before they are stored (both do nothing at 128 bits).

using Vec = V::Vec;

// One chroma sample's three contributions, per chroma lane; green is kept
// negated, which is what the tiers with sign instructions get for free.
struct Terms {
  Vec r, g_neg, b;
};

// The contributions for each pixel lane: low and high vector in split order.
struct PixelTerms {
  Vec r_lo, r_hi, g_lo, g_hi, b_lo, b_hi;  // g: negated
};

// Where each channel goes: shift counts as the variable shifts take them.
struct Layout {
  __m128i right[3];  // 8 - bits of the channel
  __m128i lo[3];     // left shift into the low 16 bits (16: not there)
  __m128i hi[3];     // left shift into the high 16 bits of a 32-bit pixel (16: not there)
};

// d x factor cut toward zero, as whole x d + floor(d x frac / 65536), plus 1
// where the product is negative (floor and truncation differ there; no
// product of a nonzero d is a whole number).
template <const ChromaFactor& F>
ZAN_YUV_INLINE Vec Term(Vec d, Vec negative) {
  static_assert(F.whole >= -1 && F.whole <= 2);
  Vec t = V::MulHi16(d, V::Set16(static_cast<short>(F.frac)));
  if constexpr (F.whole == 1) t = V::Add16(t, d);
  if constexpr (F.whole == -1) t = V::Sub16(t, d);
  if constexpr (F.whole == 2) t = V::Add16(t, V::Add16(d, d));
  return V::Sub16(t, negative);
}

// The same as magnitude x |d| with the sign put back: whole x |d| +
// floor(|d| x frac / 65536), which truncation gives for either sign.
template <const MagnitudeFactor& F>
ZAN_YUV_INLINE Vec Magnitude(Vec magnitude) {
  static_assert(F.whole == 0 || F.whole == 1);
  const Vec t = V::MulHiU16(magnitude, V::Set16(static_cast<short>(F.frac)));
  if constexpr (F.whole == 1) return V::Add16(t, magnitude);
  return t;
}

ZAN_YUV_INLINE Terms ChromaTerms(Vec u, Vec v) {
  const Vec zero = V::Zero(), centre = V::Set16(128);
  const Vec du = V::Sub16(u, centre), dv = V::Sub16(v, centre);
  if constexpr (V::kSignOps) {
    // The factors' signs: V to red and U to blue positive, the green ones
    // negative (so the negated green takes the samples' own signs).
    const Vec au = V::Abs16(du), av = V::Abs16(dv);
    return {V::Sign16(Magnitude<kMagVToRed>(av), dv),
            V::Add16(V::Sign16(Magnitude<kMagVToGreen>(av), dv), V::Sign16(Magnitude<kMagUToGreen>(au), du)),
            V::Sign16(Magnitude<kMagUToBlue>(au), du)};
  } else {
    const Vec v_neg = V::CmpGt16(zero, dv), v_pos = V::CmpGt16(dv, zero);
    const Vec u_neg = V::CmpGt16(zero, du), u_pos = V::CmpGt16(du, zero);
    const Vec g = V::Add16(Term<kFastVToGreen>(dv, v_pos), Term<kFastUToGreen>(du, u_pos));
    return {Term<kFastVToRed>(dv, v_neg), V::Sub16(zero, g), Term<kFastUToBlue>(du, u_neg)};
  }
}

ZAN_YUV_INLINE PixelTerms Spread(const Terms& t) {
  return {V::UnpackLo16(t.r, t.r),         V::UnpackHi16(t.r, t.r), V::UnpackLo16(t.g_neg, t.g_neg),
          V::UnpackHi16(t.g_neg, t.g_neg), V::UnpackLo16(t.b, t.b), V::UnpackHi16(t.b, t.b)};
}

ZAN_YUV_INLINE Vec Clamp(Vec x) { return V::Min16(V::Max16(x, V::Zero()), V::Set16(255)); }

// Composers: 2L pixels from their luma and terms, with the pixels in one of
// three lane orders: split (above), halves (the low vector holds the first L
// pixels) or quads (each 128-bit half of the low vector holds pixels 4k ...
// 4k + 3 and 4k + 8 ... 4k + 11 for its k, the high vector the same 16 on:
// the order in which interleaving bytes gives 32-bit pixels in memory order).
// The 32-bit kinds give four vectors of 32-bit pixels, the 16-bit kind two of
// 16-bit pixels (not in quads order), in memory order.
enum Kind { kXrgb, kXbgr, kGeneric32, kGeneric16 };
enum Order { kSplit, kHalves, kQuads };

template <int O>
ZAN_YUV_INLINE void Order4(Vec a, Vec b, Vec c, Vec d, Vec* px) {
  if constexpr (O == kSplit) {
    V::Fix4(a, b, c, d, px);
  } else {
    static_assert(O == kQuads, "32-bit pixels come in split or quads order");
    px[0] = a, px[1] = b, px[2] = c, px[3] = d;
  }
}

template <int K, int O>
ZAN_YUV_INLINE void Compose(Vec y_lo, Vec y_hi, const PixelTerms& t, const Layout& layout, Vec* px) {
  if constexpr (K == kXrgb || K == kXbgr) {
    // Whole bytes: saturating packs are the clamp, interleaving the placing.
    const Vec r = V::PackUS16(V::Add16(y_lo, t.r_lo), V::Add16(y_hi, t.r_hi));
    const Vec g = V::PackUS16(V::Sub16(y_lo, t.g_lo), V::Sub16(y_hi, t.g_hi));
    const Vec b = V::PackUS16(V::Add16(y_lo, t.b_lo), V::Add16(y_hi, t.b_hi));
    const Vec byte0 = K == kXrgb ? b : r, byte2 = K == kXrgb ? r : b, zero = V::Zero();
    const Vec low_lo = V::UnpackLo8(byte0, g), low_hi = V::UnpackHi8(byte0, g);
    const Vec high_lo = V::UnpackLo8(byte2, zero), high_hi = V::UnpackHi8(byte2, zero);
    Order4<O>(V::UnpackLo16(low_lo, high_lo), V::UnpackHi16(low_lo, high_lo), V::UnpackLo16(low_hi, high_hi),
              V::UnpackHi16(low_hi, high_hi), px);
  } else {
    const Vec y[2] = {y_lo, y_hi};
    const Vec terms[3][2] = {{t.r_lo, t.r_hi}, {t.g_lo, t.g_hi}, {t.b_lo, t.b_hi}};
    Vec low[2] = {V::Zero(), V::Zero()}, high[2] = {V::Zero(), V::Zero()};
    for (int c = 0; c < 3; ++c) {
      for (int half = 0; half < 2; ++half) {
        const Vec sum = c == 1 ? V::Sub16(y[half], terms[c][half]) : V::Add16(y[half], terms[c][half]);
        const Vec cut = V::Srl16(Clamp(sum), layout.right[c]);
        low[half] = V::Or(low[half], V::Sll16(cut, layout.lo[c]));
        if constexpr (K == kGeneric32) high[half] = V::Or(high[half], V::Sll16(cut, layout.hi[c]));
      }
    }
    if constexpr (K == kGeneric32) {
      Order4<O>(V::UnpackLo16(low[0], high[0]), V::UnpackHi16(low[0], high[0]),
                V::UnpackLo16(low[1], high[1]), V::UnpackHi16(low[1], high[1]), px);
    } else if constexpr (O == kHalves) {
      px[0] = low[0], px[1] = low[1];
    } else {
      static_assert(O == kSplit, "16-bit pixels come in split or halves order");
      V::Fix2(low[0], low[1], px);
    }
  }
}

// Stores pixels of `Bytes` bytes into one output row (and at 2x, each twice
// across and into the row below as well).
template <int Bytes>
ZAN_YUV_INLINE void PutVector(Uint8* at, Vec px) {
  if constexpr (Bytes == 3) {
    V::Store24(at, px);
  } else {
    V::StoreU(at, px);
  }
}

template <int K, int Bytes, int Scale, int O = kSplit>
ZAN_YUV_INLINE void Emit(Vec y_lo, Vec y_hi, const PixelTerms& t, const Layout& layout, Uint8* row,
                         std::ptrdiff_t stride) {
  constexpr bool k16 = K == kGeneric16;
  constexpr int count = k16 ? 2 : 4;
  // Bytes each vector of pixels covers in the output row, at 1x.
  constexpr int step = k16 ? V::kBytes : V::kBytes / 4 * Bytes;
  Vec px[4];
  Compose<K, O>(y_lo, y_hi, t, layout, px);
  for (int i = 0; i < count; ++i) {
    if constexpr (Scale == 1) {
      PutVector<Bytes>(row + i * step, px[i]);
    } else {
      Vec twice[2];
      if constexpr (k16) {
        V::Fix2(V::UnpackLo16(px[i], px[i]), V::UnpackHi16(px[i], px[i]), twice);
      } else {
        V::Fix2(V::UnpackLo32(px[i], px[i]), V::UnpackHi32(px[i], px[i]), twice);
      }
      for (int r = 0; r < 2; ++r) {
        PutVector<Bytes>(row + r * stride + 2 * i * step, twice[0]);
        PutVector<Bytes>(row + r * stride + 2 * i * step + step, twice[1]);
      }
    }
  }
}

constexpr int kStepPixels = 2 * V::kLanes;

template <int K, int Bytes, int Scale>
struct PlanarBody {
  const Sint32* colour_table;
  const Uint32* pixel_table;
  Layout layout;
  int cols;

  ZAN_YUV_TARGET void operator()(const Uint8* y0, const Uint8* y1, const Uint8* cr, const Uint8* cb,
                                 Uint8* out0, Uint8* out1, std::ptrdiff_t stride) const {
    const int body = cols / kStepPixels * kStepPixels;
    for (int x = 0; x < body; x += kStepPixels) {
      const PixelTerms t = Spread(ChromaTerms(V::LoadChroma(cb + x / 2), V::LoadChroma(cr + x / 2)));
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * Scale * Bytes;
      Vec lo, hi;
      V::LoadLuma(y0 + x, &lo, &hi);
      Emit<K, Bytes, Scale>(lo, hi, t, layout, out0 + at, stride);
      if (y1 != nullptr) {
        V::LoadLuma(y1 + x, &lo, &hi);
        Emit<K, Bytes, Scale>(lo, hi, t, layout, out1 + at, stride);
      }
    }
    ::yuv_table::PlanarRows<Bytes, Scale>(colour_table, pixel_table, y0, y1, cr, cb, out0, out1, stride, body,
                                          cols);
  }
};

template <int K, int Bytes, int Scale>
struct PackedBody {
  const Sint32* colour_table;
  const Uint32* pixel_table;
  Layout layout;
  int cols;
  // Where each sample sits in its group (the same for every row): luma in
  // the high byte of each 16-bit word (UYVY) or the low one, and the byte
  // shuffle that gives the U samples of the four groups of each 128-bit half
  // to lanes 0 ... 3 and their V samples to lanes 4 ... 7, so that the terms
  // are worked out once per group.
  bool luma_high;
  alignas(32) Uint8 chroma_pick[32];

  PackedBody(const Sint32* colour_table, const Uint32* pixel_table, const Layout& layout, int cols,
             int luma_byte, int u_byte, int v_byte)
      : colour_table(colour_table),
        pixel_table(pixel_table),
        layout(layout),
        cols(cols),
        luma_high(luma_byte == 1) {
    for (int i = 0; i < 32; ++i) {
      const int lane = i % 16 / 2;
      chroma_pick[i] = i % 2 ? 0x80 : static_cast<Uint8>(4 * (lane % 4) + (lane < 4 ? u_byte : v_byte));
    }
  }

  ZAN_YUV_TARGET void operator()(const Uint8* lum, const Uint8* cr, const Uint8* cb, Uint8* out,
                                 std::ptrdiff_t stride) const {
    ::yuv_table::VectorPackedRow<Bytes, Scale, kStepPixels>(*this, lum, cr, cb, out, stride);
  }

  // For 32-bit pixels the groups are first put in quads order, which saves
  // reordering the pixels.
  template <bool kLumaHigh>
  ZAN_YUV_TARGET void Run(const Uint8* base, Uint8* out, std::ptrdiff_t stride, int body) const {
    const Vec chroma_mask = V::LoadU(chroma_pick), low_bytes = V::Set16(0xFF);
    const __m128i byte = _mm_cvtsi32_si128(8);
    constexpr int kOrder = K == kGeneric16 ? kHalves : kQuads;
    for (int x = 0; x < body; x += kStepPixels) {
      const Uint8* at = base + 2 * static_cast<std::ptrdiff_t>(x);
      Vec a = V::LoadU(at), b = V::LoadU(at + V::kBytes);
      if constexpr (kOrder == kQuads) a = V::Quads(a), b = V::Quads(b);
      const Vec chroma_a = V::Shuffle8(a, chroma_mask), chroma_b = V::Shuffle8(b, chroma_mask);
      // Each half: the U (then V) samples of a's groups, then of b's; spread,
      // they line up with the pixels of a and of b.
      const Terms t = ChromaTerms(V::UnpackLo64(chroma_a, chroma_b), V::UnpackHi64(chroma_a, chroma_b));
      Emit<K, Bytes, Scale, kOrder>(kLumaHigh ? V::Srl16(a, byte) : V::And(a, low_bytes),
                                    kLumaHigh ? V::Srl16(b, byte) : V::And(b, low_bytes), Spread(t), layout,
                                    out + static_cast<std::ptrdiff_t>(x) * Scale * Bytes, stride);
    }
  }
};

inline Layout LayoutOf(const Uint32* pixel_table, int bytes) {
  const ChannelShifts s = ShiftsOf(pixel_table, bytes);
  Layout layout;
  for (int k = 0; k < 3; ++k) {
    layout.right[k] = _mm_cvtsi32_si128(s.right[k]);
    layout.lo[k] = _mm_cvtsi32_si128(s.lo[k]);
    layout.hi[k] = _mm_cvtsi32_si128(s.hi[k]);
  }
  return layout;
}

template <int K, int Bytes, int Scale>
void Planar(const Sint32* colour_table, const Uint32* pixel_table, const Uint8* lum, const Uint8* cr,
            const Uint8* cb, Uint8* out, int rows, int cols, int mod) {
  const PlanarBody<K, Bytes, Scale> body{colour_table, pixel_table, LayoutOf(pixel_table, Bytes), cols};
  ::yuv_table::ForEachPlanarPair<Bytes, Scale>(lum, cr, cb, out, rows, cols, mod, body);
}

template <int K, int Bytes, int Scale>
void Packed(const Sint32* colour_table, const Uint32* pixel_table, const Uint8* lum, const Uint8* cr,
            const Uint8* cb, Uint8* out, int rows, int cols, int mod) {
  const Uint8* base = std::min({lum, cr, cb});
  const PackedBody<K, Bytes, Scale> body(colour_table, pixel_table, LayoutOf(pixel_table, Bytes), cols,
                                         static_cast<int>(lum - base), static_cast<int>(cb - base),
                                         static_cast<int>(cr - base));
  ::yuv_table::ForEachPackedRow<Bytes, Scale>(lum, cr, cb, out, rows, cols, mod, body);
}

// Packed layouts onto 32-bit XRGB and XBGR, for tiers with V::kGroupLanes:
// one group to each 32-bit lane. The chroma samples are then side by side as
// 16-bit words, so the terms are worked out once per group without gathering
// them (the word of U takes the blue and U-to-green factors, the word of V
// the red and V-to-green ones; both own-channel factors have a whole part of
// one, both green ones none); both pixels of a group add their luma to the
// same terms, saturating packs clamp, and the tier's GroupStore puts blue,
// green, red and a zero byte in place.
template <int Scale>
struct GroupBody {
  static_assert(kMagUToBlue.whole == 1 && kMagVToRed.whole == 1);
  static_assert(kMagUToGreen.whole == 0 && kMagVToGreen.whole == 0);
  static constexpr int kStep = V::kBytes / 2;  // pixels per vector of groups

  const Sint32* colour_table;
  const Uint32* pixel_table;
  int cols;
  bool luma_high;  // luma in the high byte of each 16-bit word (UYVY)
  // Per chroma word of a group (the first or second chroma sample in
  // memory): the fraction of its own channel's factor and of its green one.
  alignas(64) Uint16 own_frac[32];
  alignas(64) Uint16 green_frac[32];
  // The luma of the even (then the odd) pixel of each group in both 16-bit
  // words of the group's lane.
  alignas(64) Uint8 luma_pick[2][64];
  typename V::GroupPicks picks;

  GroupBody(const Sint32* colour_table, const Uint32* pixel_table, int cols, int luma_byte, int u_byte,
            bool red_low)
      : colour_table(colour_table), pixel_table(pixel_table), cols(cols), luma_high(luma_byte == 1) {
    // The chroma samples sit at the group's bytes 1 and 3 (luma low) or 0
    // and 2.
    const int u_word = u_byte / 2;
    for (int w = 0; w < 32; ++w) {
      const bool is_u = w % 2 == u_word;
      own_frac[w] = static_cast<Uint16>(is_u ? kMagUToBlue.frac : kMagVToRed.frac);
      green_frac[w] = static_cast<Uint16>(is_u ? kMagUToGreen.frac : kMagVToGreen.frac);
    }
    for (int i = 0; i < 64; ++i) {
      const int in_lane = i % 16, group_start = in_lane / 4 * 4;
      for (int odd = 0; odd < 2; ++odd) {
        luma_pick[odd][i] = in_lane % 2 ? 0x80 : static_cast<Uint8>(group_start + 2 * odd + luma_byte);
      }
    }
    V::template FillGroupPicks<Scale>(&picks, u_word, red_low);
  }

  ZAN_YUV_TARGET void operator()(const Uint8* lum, const Uint8* cr, const Uint8* cb, Uint8* out,
                                 std::ptrdiff_t stride) const {
    ::yuv_table::VectorPackedRow<4, Scale, kStep>(*this, lum, cr, cb, out, stride);
  }

  template <bool kLumaHigh>
  ZAN_YUV_TARGET void Run(const Uint8* base, Uint8* out, std::ptrdiff_t stride, int body) const {
    const Vec own = V::LoadU(reinterpret_cast<const Uint8*>(own_frac));
    const Vec green = V::LoadU(reinterpret_cast<const Uint8*>(green_frac));
    const Vec even = V::LoadU(luma_pick[0]), odd = V::LoadU(luma_pick[1]);
    const Vec low_bytes = V::Set16(0xFF), centre = V::Set16(128);
    const __m128i byte = _mm_cvtsi32_si128(8);
    Vec pick[V::GroupPicks::kCount];
    for (int i = 0; i < V::GroupPicks::kCount; ++i) pick[i] = V::LoadU(picks.pick[i]);
    for (int x = 0; x < body; x += kStep) {
      const Vec in = V::GroupLoad(base + 2 * static_cast<std::ptrdiff_t>(x));
      const Vec chroma = kLumaHigh ? V::And(in, low_bytes) : V::Srl16(in, byte);
      const Vec luma = kLumaHigh ? V::Srl16(in, byte) : V::And(in, low_bytes);
      const Vec d = V::Sub16(chroma, centre), magnitude = V::Abs16(d);
      const Vec own_terms = V::Sign16(V::Add16(V::MulHiU16(magnitude, own), magnitude), d);
      const Vec green_parts = V::Sign16(V::MulHiU16(magnitude, green), d);
      // The group's negated green term, in both words.
      const Vec g = V::Sub16(luma, V::Add16(green_parts, V::SwapWords(green_parts)));
      const Vec e = V::Add16(V::Shuffle8(in, even), own_terms);
      const Vec o = V::Add16(V::Shuffle8(in, odd), own_terms);
      V::template GroupStore<Scale>(e, o, g, pick, out + static_cast<std::ptrdiff_t>(x) * Scale * 4, stride);
    }
  }
};

template <int Scale, bool kRedLow>
void Grouped(const Sint32* colour_table, const Uint32* pixel_table, const Uint8* lum, const Uint8* cr,
             const Uint8* cb, Uint8* out, int rows, int cols, int mod) {
  const Uint8* base = std::min({lum, cr, cb});
  const GroupBody<Scale> body(colour_table, pixel_table, cols, static_cast<int>(lum - base),
                              static_cast<int>(cb - base), kRedLow);
  ::yuv_table::ForEachPackedRow<4, Scale>(lum, cr, cb, out, rows, cols, mod, body);
}

// Packed layouts need byte shuffles to beat the table; without them the
// table converts them. Tiers with only the grouped converters
// (V::kGroupsOnly) leave the rest to the tier below.
template <int K, int Bytes>
YUVConverters ConvertersFor(bool planar) {
  if constexpr (V::kGroupLanes && Bytes == 4 && (K == kXrgb || K == kXbgr)) {
    if (!planar) return {Grouped<1, K == kXbgr>, Grouped<2, K == kXbgr>};
  }
  if constexpr (V::kGroupsOnly) {
    return {nullptr, nullptr};
  } else {
    if (planar) return {Planar<K, Bytes, 1>, Planar<K, Bytes, 2>};
    if constexpr (V::kByteShuffle) return {Packed<K, Bytes, 1>, Packed<K, Bytes, 2>};
    return {nullptr, nullptr};
  }
}

inline YUVConverters Converters(FastKind kind, bool planar) {
  switch (kind) {
    case FastKind::kXrgb32:
      return ConvertersFor<kXrgb, 4>(planar);
    case FastKind::kXbgr32:
      return ConvertersFor<kXbgr, 4>(planar);
    case FastKind::kXrgb24:
      return ConvertersFor<kXrgb, 3>(planar);
    case FastKind::kXbgr24:
      return ConvertersFor<kXbgr, 3>(planar);
    case FastKind::kGeneric32:
      return ConvertersFor<kGeneric32, 4>(planar);
    case FastKind::kGeneric24:
      return ConvertersFor<kGeneric32, 3>(planar);
    case FastKind::kGeneric16:
      return ConvertersFor<kGeneric16, 2>(planar);
    default:
      return {nullptr, nullptr};
  }
}
