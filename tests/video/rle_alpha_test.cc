// Per-pixel alpha run-length encoding: the stream byte for byte, encoded
// blits against the blend worked out per channel (and against the plain
// alpha blit where the two agree), restoring the pixels, and the surfaces
// and destinations that are not encoded.
#include "video/rle_alpha.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/video/rle_test_support.h"
#include "zan/error.h"

namespace {

using namespace rle_test;

class AlphaEncoding : public RleFixture {
 protected:
  // A source of the given pixels, one line each, blitted once onto dst so
  // that it is encoded for it.
  Surface Encoded(const Format& f, const std::vector<std::vector<Uint32>>& lines, ZAN_Surface* dst) {
    Surface s = Make(f, static_cast<int>(lines[0].size()), static_cast<int>(lines.size()));
    EXPECT_TRUE(s);
    for (std::size_t y = 0; y < lines.size(); ++y) {
      for (std::size_t x = 0; x < lines[y].size(); ++x) Put(s.get(), int(x), int(y), lines[y][x]);
    }
    ZAN_SetAlpha(s.get(), ZAN_SRCALPHA | ZAN_RLEACCEL, 255);
    EXPECT_EQ(ZAN_UpperBlit(s.get(), nullptr, dst, nullptr), 0) << ZAN_GetError();
    return s;
  }
};

std::vector<Uint8> Header(int bytes, int rl, int gl, int bl, int rs, int gs, int bs, int as, Uint32 r,
                          Uint32 g, Uint32 b, Uint32 a) {
  std::vector<Uint8> v{Uint8(bytes), Uint8(rl), Uint8(gl), Uint8(bl),
                       Uint8(rs),    Uint8(gs), Uint8(bs), Uint8(as)};
  for (Uint32 m : {r, g, b, a}) {
    for (int i = 0; i < 4; ++i) v.push_back(Uint8(m >> (8 * i)));
  }
  return v;
}

std::vector<Uint8> operator+(std::vector<Uint8> a, const std::vector<Uint8>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<Uint8> Le(Uint32 v, int bytes) {
  std::vector<Uint8> out;
  for (int i = 0; i < bytes; ++i) out.push_back(Uint8(v >> (8 * i)));
  return out;
}

// Alphas 255, 128, 0, 255 in one line.
const std::vector<Uint32> kFourPixels{0xFFFF0000, 0x80FF8040, 0x00123456, 0xFF00FF00};

TEST_F(AlphaEncoding, LineOnto565IsWrittenByteForByte) {
  Surface dst = Make(kRgb565, 4, 1);
  Surface s = Encoded(kArgb, {kFourPixels}, dst.get());
  ASSERT_EQ(s->map->blit, RLEAlphaBlit);
  ASSERT_NE(s->flags & ZAN_RLEACCEL, 0u);
  EXPECT_EQ(s->pixels, nullptr);
  // 0x80FF8040 as 565 is 0xFC08; its word keeps green in bits 21-26 and the
  // alpha's top five bits (0x80 >> 3 = 16) in bits 5-9: 0x0400FA08.
  const std::vector<Uint8> want = Header(2, 3, 2, 3, 11, 5, 0, 0, 0xF800, 0x07E0, 0x001F, 0) +
                                  std::vector<Uint8>{0, 1, 0x00, 0xF8, 2, 1, 0xE0, 0x07} +    // opaque part
                                  std::vector<Uint8>{1, 0, 1, 0} + Le(0x0400FA08, 4) +        // translucent
                                  std::vector<Uint8>{2, 0, 0, 0} + std::vector<Uint8>{0, 0};  // end
  EXPECT_EQ(std::vector<Uint8>(Stream(s.get()), Stream(s.get()) + want.size()), want);
}

TEST_F(AlphaEncoding, TranslucentWordsStartOnFourByteOffsets) {
  Surface dst = Make(kRgb555, 2, 2);
  // Opaque part (0, 1) pixel (1, 0): 6 bytes from offset 24, so two bytes of
  // padding; the second line is blank.
  Surface s = Encoded(kArgb, {{0xFF0000FF, 0x40FF0000}, {0x00000000, 0x00FFFFFF}}, dst.get());
  ASSERT_EQ(s->map->blit, RLEAlphaBlit);
  // 0x40FF0000 as 555: red 31 at bit 10 -> 0x7C00; word 0x7C00 | (0x40 << 2 & 0x03E0) = 0x7D00.
  const std::vector<Uint8> want = Header(2, 3, 3, 3, 10, 5, 0, 0, 0x7C00, 0x03E0, 0x001F, 0) +
                                  std::vector<Uint8>{0, 1, 0x1F, 0x00, 1, 0, 0, 0} +
                                  std::vector<Uint8>{1, 0, 1, 0} + Le(0x00007D00, 4) +
                                  std::vector<Uint8>{0, 0};
  EXPECT_EQ(std::vector<Uint8>(Stream(s.get()), Stream(s.get()) + want.size()), want);
}

TEST_F(AlphaEncoding, LineOnto32BitsHasSixteenBitCountsAndAlphaInTheTopByte) {
  Surface dst = Make(kXrgb, 4, 1);
  Surface s = Encoded(kArgb, {kFourPixels}, dst.get());
  ASSERT_EQ(s->map->blit, RLEAlphaBlit);
  const std::vector<Uint8> want = Header(4, 0, 0, 0, 16, 8, 0, 0, 0xFF0000, 0xFF00, 0xFF, 0) +
                                  std::vector<Uint8>{0, 0, 1, 0} + Le(0xFFFF0000, 4) +
                                  std::vector<Uint8>{2, 0, 1, 0} + Le(0xFF00FF00, 4) +
                                  std::vector<Uint8>{1, 0, 1, 0} + Le(0x80FF8040, 4) +
                                  std::vector<Uint8>{2, 0, 0, 0} + std::vector<Uint8>{0, 0, 0, 0};
  EXPECT_EQ(std::vector<Uint8>(Stream(s.get()), Stream(s.get()) + want.size()), want);

  // Opaque pixels bring 0xFF into the top byte, translucent ones 0, and the
  // transparent one leaves the destination alone.
  ZAN_FillRect(dst.get(), nullptr, 0x55102030);
  ASSERT_EQ(ZAN_UpperBlit(s.get(), nullptr, dst.get(), nullptr), 0);
  // 0x80FF8040 over 0x102030: 0x10 + (0xEF * 128 >> 8) = 0x87, 0x20 + 0x30 = 0x50, 0x30 + 8 = 0x38.
  EXPECT_EQ(Pixels(dst.get()), (std::vector<Uint32>{0xFFFF0000, 0x00875038, 0x55102030, 0xFF00FF00}));
}

TEST_F(AlphaEncoding, WhollyTransparentSurfaceIsTheHeaderAndTheEnd) {
  for (const Format& d : {kRgb565, kXrgb}) {
    SCOPED_TRACE(d.name);
    Surface dst = Make(d, 3, 2);
    ZAN_FillRect(dst.get(), nullptr, 0x1234);
    Surface s = Encoded(kArgb, {{0x00FFFFFF, 0, 0x00ABCDEF}, {0, 0, 0}}, dst.get());
    ASSERT_EQ(s->map->blit, RLEAlphaBlit);
    const std::vector<Uint8> end(d.depth == 16 ? 2 : 4, 0);
    EXPECT_EQ(std::vector<Uint8>(Stream(s.get()) + 24, Stream(s.get()) + 24 + end.size()), end);
    EXPECT_EQ(Pixels(dst.get()), std::vector<Uint32>(6, 0x1234));
  }
}

// Alpha 254 is translucent: five alpha bits of 31 leave a brighter source
// one step short.
TEST_F(AlphaEncoding, AlphaJustBelowOpaqueStillBlends) {
  Surface dst = Make(kRgb565, 2, 1);
  Surface s = Encoded(kArgb, {{0xFEFFFFFF, 0xFFFFFFFF}}, dst.get());
  ZAN_FillRect(dst.get(), nullptr, 0);
  ASSERT_EQ(ZAN_UpperBlit(s.get(), nullptr, dst.get(), nullptr), 0);
  EXPECT_EQ(Get(dst.get(), 0, 0), Uint32(30 << 11 | 61 << 5 | 30));
  EXPECT_EQ(Get(dst.get(), 1, 0), 0xFFFFu);
}

// What the encoded blit makes of source pixel s (alpha field a) over d.
Uint32 Expected(const Format& sf, const Format& df, Uint32 s, Uint32 d) {
  const Uint32 a = Field(s, sf.a);
  if (a == 0) return d;
  Uint32 out = 0;
  const Uint32 src_masks[3] = {sf.r, sf.g, sf.b};
  const Uint32 dst_masks[3] = {df.r, df.g, df.b};
  for (int i = 0; i < 3; ++i) {
    const int loss = 8 - Bits(dst_masks[i]);
    const int sv = static_cast<int>(Field(s, src_masks[i]) >> loss);
    const int dv = static_cast<int>(Field(d, dst_masks[i]));
    int v = sv;
    if (a != 255) v = df.depth == 32 ? Floor(sv, dv, int(a), 8) : Floor(sv, dv, int(a >> 3), 5);
    out |= Place(static_cast<Uint32>(v), dst_masks[i]);
  }
  // 32-bit destinations: 0xFF above opaque pixels, 0 above blended ones.
  if (df.depth == 32 && a == 255) out |= 0xFF000000;
  return out;
}

// Where the plain alpha blit gives the same colour as the encoded one: the
// packed 16-bit member converts alphas of 248 and more instead of blending
// them; the 32-bit member blends like the encoded blit at every alpha; the
// generic member blends opaque pixels too, and on 16 bits with eight alpha
// bits instead of five.
bool SameAsPlain(const Format& sf, const Format& df, Uint32 a) {
  if (a == 0) return true;
  const bool argb_order = sf.a == 0xFF000000 && sf.g == 0x0000FF00 &&
                          ((sf.r == 0xFF && df.r == 0x1F) || (sf.b == 0xFF && df.b == 0x1F));
  if (df.depth <= 16) return argb_order && (a < 248 || a == 255);
  const bool same_order = sf.a == 0xFF000000 && sf.r == df.r && sf.g == df.g && sf.b == df.b;
  return same_order || a != 255;
}

struct BlitCase {
  const char* name;
  Format src, dst;
  friend void PrintTo(const BlitCase& c, std::ostream* os) { *os << c.name; }
};

class EncodedAlphaBlit : public AlphaEncoding, public ::testing::WithParamInterface<BlitCase> {};

TEST_P(EncodedAlphaBlit, BlendsEveryChannelAndCopiesOpaquePixels) {
  const BlitCase& c = GetParam();
  const Uint32 colour = c.dst.r | c.dst.g | c.dst.b;
  const std::vector<Uint32> alphas{0, 1, 7, 8, 127, 128, 247, 248, 254, 255};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(::testing::Message() << "case " << seed);
    Random rng(seed);
    const int w = rng.Chance(30) ? rng.Int(250, 600) : rng.Int(1, 30);
    const int h = rng.Int(1, 8);
    const int rx = rng.Int(0, w - 1), ry = rng.Int(0, h - 1);
    const int rw = rng.Chance(30) ? w - rx : rng.Int(1, w - rx), rh = rng.Int(1, h - ry);
    const int dw = rw + rng.Int(0, 5), dh = rh + rng.Int(0, 3);
    const int dx = rng.Int(0, dw - rw), dy = rng.Int(0, dh - rh);

    // Stretches of one alpha class, so that runs get long.
    Surface plain = Make(c.src, w, h), encoded = Make(c.src, w, h);
    Surface plain_dst = Make(c.dst, dw, dh), encoded_dst = Make(c.dst, dw, dh);
    ASSERT_TRUE(plain && encoded && plain_dst && encoded_dst);
    for (int y = 0; y < h; ++y) {
      int left = 0;
      Uint32 a = 0;
      for (int x = 0; x < w; ++x) {
        if (left-- == 0) {
          left = rng.Stretch(w);
          a = rng.Chance(70) ? alphas[rng.Int(0, 9)] : Uint32(rng.Int(0, 255));
        }
        const Uint32 v = (rng.Bits32() & ~c.src.a) | Place(a, c.src.a);
        Put(plain.get(), x, y, v);
        Put(encoded.get(), x, y, v);
      }
    }
    for (int y = 0; y < dh; ++y) {
      for (int x = 0; x < dw; ++x) {
        const Uint32 v = rng.Bits32();
        Put(plain_dst.get(), x, y, v);
        Put(encoded_dst.get(), x, y, v);
      }
    }
    const std::vector<Uint32> source = Pixels(plain.get());
    const std::vector<Uint32> before = Pixels(encoded_dst.get());
    ZAN_SetAlpha(encoded.get(), ZAN_SRCALPHA | ZAN_RLEACCEL, 255);

    ZAN_Rect sr{Sint16(rx), Sint16(ry), Uint16(rw), Uint16(rh)},
        dr{Sint16(dx), Sint16(dy), Uint16(rw), Uint16(rh)};
    ASSERT_EQ(ZAN_LowerBlit(encoded.get(), &sr, encoded_dst.get(), &dr), 0) << ZAN_GetError();
    ASSERT_EQ(encoded->map->blit, RLEAlphaBlit);
    const std::vector<Uint32> got = Pixels(encoded_dst.get());
    std::vector<Uint32> plain_got;
    if (real_alpha_) {
      ASSERT_EQ(ZAN_LowerBlit(plain.get(), &sr, plain_dst.get(), &dr), 0) << ZAN_GetError();
      plain_got = Pixels(plain_dst.get());
    }
    for (int y = 0; y < dh; ++y) {
      for (int x = 0; x < dw; ++x) {
        const Uint32 d = before[y * dw + x];
        Uint32 want = d;
        Uint32 a = 0;
        if (x >= dx && x < dx + rw && y >= dy && y < dy + rh) {
          const Uint32 s = source[(ry + y - dy) * w + (rx + x - dx)];
          a = Field(s, c.src.a);
          want = Expected(c.src, c.dst, s, d);
        }
        ASSERT_EQ(got[y * dw + x], want) << std::hex << "pixel " << std::dec << x << ", " << y << ", alpha "
                                         << a << " over 0x" << std::hex << d;
        if (real_alpha_ && SameAsPlain(c.src, c.dst, a)) {
          ASSERT_EQ(got[y * dw + x] & colour, plain_got[y * dw + x] & colour)
              << "plain blit, " << x << ", " << y;
        }
      }
    }
    // Encoded again by the lock and unlock; the next blit still agrees.
    Pixels(encoded.get());
    ASSERT_NE(encoded->flags & ZAN_RLEACCEL, 0u);
    ASSERT_EQ(encoded->pixels, nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EncodedAlphaBlit,
    ::testing::Values(BlitCase{"argb_to_565", kArgb, kRgb565}, BlitCase{"abgr_to_bgr565", kAbgr, kBgr565},
                      BlitCase{"argb_to_bgr565", kArgb, kBgr565}, BlitCase{"argb_to_555", kArgb, kRgb555},
                      BlitCase{"rgba_to_565", kRgba, kRgb565}, BlitCase{"argb_to_xrgb", kArgb, kXrgb},
                      BlitCase{"argb_to_argb", kArgb, kArgb}, BlitCase{"abgr_to_xrgb", kAbgr, kXrgb},
                      BlitCase{"rgba_to_xbgr", kRgba, kXbgr}),
    [](const auto& info) { return std::string(info.param.name); });

// Restoring gives the pixels back at the destination's precision: colours
// widened by shifting, alphas in steps of 8 from a 16-bit encoding (1 to 7
// becoming 0), exact from a 32-bit one; pixels not stored come back as 0.
TEST_F(AlphaEncoding, RestoreGivesThePixelsBackAtTheDestinationsPrecision) {
  const std::vector<Uint32> line{0xFF123456, 0x05FFFFFF, 0x80ABCDEF, 0x00777777, 0xC8010203};
  struct Case {
    Format src, dst;
    std::vector<Uint32> want;
  };
  const std::vector<Case> cases{
      {kArgb, kRgb565, {0xFF103450, 0x00F8FCF8, 0x80A8CCE8, 0, 0xC8000000}},
      {kAbgr, kRgb565, {0xFF103450, 0x00F8FCF8, 0x80A8CCE8, 0, 0xC8000000}},
      {kArgb, kRgb555, {0xFF103050, 0x00F8F8F8, 0x80A8C8E8, 0, 0xC8000000}},
      {kArgb, kXrgb, {0xFF123456, 0x05FFFFFF, 0x80ABCDEF, 0, 0xC8010203}},
      {kRgba, kXbgr, {0x123456FF, 0xFFFFFF05, 0xABCDEF80, 0, 0x010203C8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.src.name << " onto " << c.dst.name);
    Surface dst = Make(c.dst, 5, 1);
    std::vector<Uint32> pixels = line;
    if (c.src.a == 0xFF) {
      for (Uint32& v : pixels) v = v << 8 | v >> 24;
    }
    Surface s = Encoded(c.src, {pixels}, dst.get());
    ASSERT_EQ(s->map->blit, RLEAlphaBlit);
    EXPECT_EQ(Pixels(s.get()), c.want);
    EXPECT_NE(s->flags & ZAN_RLEACCEL, 0u);
    EXPECT_EQ(s->pixels, nullptr) << "encoded again at the unlock";
  }
}

TEST_F(AlphaEncoding, RestoreWithoutMemoryLeavesTheSurfaceWithoutPixels) {
  Surface dst = Make(kRgb565, 4, 1);
  Surface s = Encoded(kArgb, {kFourPixels}, dst.get());
  ASSERT_EQ(s->map->blit, RLEAlphaBlit);
  FailingMemory memory;
  FailingMemory::fail_allocate = true;
  EXPECT_EQ(ZAN_LockSurface(s.get()), -1);
  EXPECT_EQ(std::string(ZAN_GetError()), "Out of memory");
  EXPECT_EQ(s->flags & ZAN_RLEACCEL, 0u);
  EXPECT_EQ(s->pixels, nullptr);
  EXPECT_EQ(Stream(s.get()), nullptr);
  FailingMemory::fail_allocate = false;
  EXPECT_EQ(ZAN_UpperBlit(s.get(), nullptr, dst.get(), nullptr), -1);
}

TEST_F(AlphaEncoding, WithoutMemoryTheSurfaceKeepsItsPixels) {
  FailingMemory memory;
  FailingMemory::fail_allocate = true;
  Surface dst = Make(kRgb565, 4, 1);
  ZAN_SetError("none");
  Surface s = Encoded(kArgb, {kFourPixels}, dst.get());
  EXPECT_EQ(std::string(ZAN_GetError()), "Out of memory");
  EXPECT_EQ(s->map->blit, SoftBlit);
  EXPECT_EQ(s->flags & ZAN_RLEACCEL, 0u);
  ASSERT_NE(s->pixels, nullptr);
  EXPECT_EQ(Pixels(s.get()), kFourPixels);
}

// Only 32-bit sources onto 5-6-5, 5-5-5 or low-24-bit 32-bit destinations
// are encoded; the rest keep the plain blit and their pixels.
TEST_F(AlphaEncoding, OtherFormatsAreNotEncoded) {
  struct Case {
    const char* name;
    Format src, dst;
  };
  for (const Case& c : {Case{"16-bit source", kArgb4444, kRgb565}, Case{"24-bit destination", kArgb, kRgb24},
                        Case{"32-bit destination with colour in the top byte", kArgb, kRgba}}) {
    SCOPED_TRACE(c.name);
    Surface dst = Make(c.dst, 2, 1);
    Surface s = Make(c.src, 2, 1);
    ZAN_SetAlpha(s.get(), ZAN_SRCALPHA | ZAN_RLEACCEL, 255);
    ASSERT_EQ(ZAN_UpperBlit(s.get(), nullptr, dst.get(), nullptr), 0) << ZAN_GetError();
    EXPECT_EQ(s->map->blit, SoftBlit);
    EXPECT_EQ(s->flags & ZAN_RLEACCEL, 0u);
    EXPECT_NE(s->pixels, nullptr);
  }
  // A colour key on a source with an alpha channel keeps it from encoding.
  Surface dst = Make(kXrgb, 2, 1);
  Surface s = Make(kArgb, 2, 1);
  ZAN_SetColorKey(s.get(), ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0);
  ZAN_SetAlpha(s.get(), ZAN_SRCALPHA | ZAN_RLEACCEL, 255);
  ASSERT_EQ(ZAN_UpperBlit(s.get(), nullptr, dst.get(), nullptr), 0) << ZAN_GetError();
  EXPECT_EQ(s->map->blit, SoftBlit);
}

// The encoding is made for one destination format: another destination
// brings the pixels back and encodes them for it.
TEST_F(AlphaEncoding, NewDestinationFormatEncodesAgain) {
  Surface to565 = Make(kRgb565, 4, 1);
  Surface to32 = Make(kXrgb, 4, 1);
  Surface s = Encoded(kArgb, {kFourPixels}, to32.get());
  ASSERT_EQ(Stream(s.get())[0], 4);
  ASSERT_EQ(ZAN_UpperBlit(s.get(), nullptr, to565.get(), nullptr), 0);
  ASSERT_EQ(s->map->blit, RLEAlphaBlit);
  EXPECT_EQ(Stream(s.get())[0], 2);
  EXPECT_EQ(Get(to565.get(), 0, 0), 0xF800u);
  EXPECT_EQ(Get(to565.get(), 3, 0), 0x07E0u);
  // Back onto the 32-bit one: the pixels came back from the 5-6-5 encoding,
  // at its precision.
  ASSERT_EQ(ZAN_UpperBlit(s.get(), nullptr, to32.get(), nullptr), 0);
  EXPECT_EQ(Stream(s.get())[0], 4);
  EXPECT_EQ(Get(to32.get(), 0, 0), 0xFFF80000u);
  EXPECT_EQ(Get(to32.get(), 3, 0), 0xFF00FC00u);
}

TEST_F(AlphaEncoding, BlitOntoItselfDrawsFromThePixels) {
  Surface s = Make(kArgb, 4, 2);
  Put(s.get(), 0, 0, 0xFF112233);
  Put(s.get(), 1, 0, 0x80FFFFFF);
  // The plain per-pixel member keeps the destination's alpha: opaque black
  // under the drawn pixels keeps them from being taken for transparent ones
  // when the surface is encoded again.
  Put(s.get(), 2, 1, 0xFF000000);
  Put(s.get(), 3, 1, 0xFF000000);
  ZAN_SetAlpha(s.get(), ZAN_SRCALPHA | ZAN_RLEACCEL, 255);
  ZAN_Rect from{0, 0, 2, 1}, to{2, 1, 0, 0};
  ASSERT_EQ(ZAN_UpperBlit(s.get(), &from, s.get(), &to), 0) << ZAN_GetError();
  EXPECT_EQ(s->map->blit, RLEAlphaBlit);
  EXPECT_NE(s->flags & ZAN_RLEACCEL, 0u);
  const std::vector<Uint32> got = Pixels(s.get());
  EXPECT_EQ(got[0], 0xFF112233u);
  if (real_alpha_) {
    EXPECT_EQ(got[6], 0xFF112233u);
    EXPECT_EQ(got[7], 0xFF7F7F7Fu);  // 0 + floor(255 * 128 / 256) per channel
  }
}

}  // namespace
