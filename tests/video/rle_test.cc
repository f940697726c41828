// Colour-key run-length encoding: the stream byte for byte, encoded blits
// against plain ones and against the blend worked out per channel, and what
// locking, key changes, lack of memory and freeing do to an encoded surface.
#include "video/rle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "tests/video/rle_test_support.h"
#include "video/video_device.h"
#include "zan/error.h"

namespace {

using namespace rle_test;

// Builds expected streams: counts of a given width, pixels of a given size.
struct Bytes {
  int count_bytes;
  int pixel_bytes;
  std::vector<Uint8> v;
  Bytes& Seg(unsigned skip, unsigned run) {
    Write(skip);
    Write(run);
    return *this;
  }
  Bytes& Px(Uint32 value, int n = 1) {
    for (int i = 0; i < n; ++i) {
      for (int b = 0; b < pixel_bytes; ++b) v.push_back(static_cast<Uint8>(value >> (8 * b)));
    }
    return *this;
  }
  void Write(unsigned c) {
    for (int b = 0; b < count_bytes; ++b) v.push_back(static_cast<Uint8>(c >> (8 * b)));
  }
};

struct StreamCase {
  const char* name;
  Format format;
  int w, h;
  Uint32 key;
  Uint32 fill;                              // every pixel starts as this
  std::vector<std::vector<Uint32>> placed;  // {x, y, value}
  std::vector<Uint8> want;
  friend void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }
};

Bytes Counts(int count_bytes, int pixel_bytes) { return Bytes{count_bytes, pixel_bytes, {}}; }

std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
  cases.push_back({"key_opaque_key_two_bytes",
                   kRgb565,
                   3,
                   2,
                   0xF81F,
                   0xF81F,
                   {{1, 0, 0x1234}, {1, 1, 0xABCD}},
                   Counts(1, 2).Seg(1, 1).Px(0x1234).Seg(1, 0).Seg(1, 1).Px(0xABCD).Seg(1, 0).Seg(0, 0).v});
  cases.push_back({"wholly_transparent_600", kIndex8, 600, 3, 7, 7, {}, Counts(1, 1).Seg(0, 0).v});
  cases.push_back({"only_the_first_line_drawn",
                   kIndex8,
                   600,
                   3,
                   7,
                   7,
                   {{0, 0, 9}},
                   Counts(1, 1).Seg(0, 1).Px(9).Seg(255, 0).Seg(255, 0).Seg(89, 0).Seg(0, 0).v});
  cases.push_back(
      {"opaque_line_600",
       kIndex8,
       600,
       1,
       7,
       3,
       {},
       Counts(1, 1).Seg(0, 255).Px(3, 255).Seg(0, 255).Px(3, 255).Seg(0, 90).Px(3, 90).Seg(0, 0).v});
  cases.push_back({"long_skip_before_a_run",
                   kIndex8,
                   600,
                   1,
                   7,
                   7,
                   {{599, 0, 5}},
                   Counts(1, 1).Seg(255, 0).Seg(255, 0).Seg(89, 1).Px(5).Seg(0, 0).v});
  // A blank line between drawn lines is kept; 3-byte pixels as stored.
  cases.push_back(
      {"blank_line_kept_three_bytes",
       kRgb24,
       2,
       4,
       0x00FF00,
       0x00FF00,
       {{0, 0, 0x123456}, {1, 2, 0xABCDEF}},
       Counts(1, 3).Seg(0, 1).Px(0x123456).Seg(1, 0).Seg(2, 0).Seg(1, 1).Px(0xABCDEF).Seg(0, 0).v});
  // 4-byte pixels have 16-bit counts; the key ignores the alpha bits, and a
  // run keeps them as stored.
  cases.push_back({"alpha_bits_ignored_by_the_key",
                   kArgb,
                   4,
                   1,
                   0x00FF00FF,
                   0x00FF00FF,
                   {{1, 0, 0x80FF00FF}, {2, 0, 0x11223344}, {3, 0, 0x7F00FF00}},
                   Counts(2, 4).Seg(2, 2).Px(0x11223344).Px(0x7F00FF00).Seg(0, 0).v});
  // A run over 255 on a 2-byte surface: the first piece with the skip.
  {
    Bytes b = Counts(1, 2).Seg(2, 255);
    b.Px(0x0101, 255).Seg(0, 43).Px(0x0101, 43).Seg(0, 0);
    cases.push_back(
        {"long_run_two_bytes", kRgb555, 300, 1, 0x7FFF, 0x0101, {{0, 0, 0x7FFF}, {1, 0, 0x7FFF}}, b.v});
  }
  return cases;
}

class KeyStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(KeyStream, IsWrittenByteForByte) {
  const StreamCase& c = GetParam();
  Surface s = Make(c.format, c.w, c.h);
  ASSERT_TRUE(s);
  for (int y = 0; y < c.h; ++y) {
    for (int x = 0; x < c.w; ++x) Put(s.get(), x, y, c.fill);
  }
  for (const auto& p : c.placed) Put(s.get(), p[0], p[1], p[2]);
  ZAN_SetColorKey(s.get(), ZAN_SRCCOLORKEY | ZAN_RLEACCEL, c.key);
  s->flags &= ~ZAN_SRCALPHA;

  ASSERT_EQ(RLEEncodeSurface(s.get()), 0);
  EXPECT_NE(s->flags & ZAN_RLEACCEL, 0u);
  EXPECT_EQ(s->pixels, nullptr) << "the encoding replaces the pixels";
  ASSERT_NE(Stream(s.get()), nullptr);
  const std::vector<Uint8> got(Stream(s.get()), Stream(s.get()) + c.want.size());
  EXPECT_EQ(got, c.want);
}

INSTANTIATE_TEST_SUITE_P(Examples, KeyStream, ::testing::ValuesIn(StreamCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A random half-transparent sprite: alternating stretches of key and of
// opaque pixels (only the format's own bits set, never equal to the key in
// its colour bits). Key pixels carry random alpha bits where there are any.
void FillSprite(ZAN_Surface* s, Random& rng, Uint32 key) {
  const ZAN_PixelFormat& f = *s->format;
  const Uint32 bits = f.bytes_per_pixel == 1 ? 0xFF : (f.r_mask | f.g_mask | f.b_mask | f.a_mask);
  const Uint32 colour = bits & ~f.a_mask;
  bool opaque = rng.Chance(50);
  for (int y = 0; y < s->height; ++y) {
    int left = 0;
    for (int x = 0; x < s->width; ++x) {
      if (left == 0) {
        opaque = !opaque;
        left = rng.Stretch(s->width);
      }
      --left;
      Uint32 v;
      if (opaque) {
        do v = rng.Bits32() & bits;
        while ((v & colour) == (key & colour));
      } else {
        v = (key & colour) | (rng.Bits32() & f.a_mask);
      }
      Put(s, x, y, v);
    }
  }
}

void FillRandom(ZAN_Surface* s, Random& rng) {
  for (int y = 0; y < s->height; ++y) {
    for (int x = 0; x < s->width; ++x) Put(s, x, y, rng.Bits32());
  }
}

// Source and destination rectangles that ZAN_UpperBlit clips: partly outside
// the source, partly outside the destination, or wholly inside.
struct Placement {
  ZAN_Rect src, dst;
};
Placement RandomPlacement(Random& rng, int sw, int sh, int dw, int dh) {
  const int x = rng.Int(-sw / 4, sw - 1);
  const int y = rng.Int(-sh / 4, sh - 1);
  const ZAN_Rect src{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(rng.Int(1, sw + 2)),
                     static_cast<Uint16>(rng.Int(1, sh + 2))};
  const ZAN_Rect dst{static_cast<Sint16>(rng.Int(-dw / 4, dw - 1)),
                     static_cast<Sint16>(rng.Int(-dh / 4, dh - 1)), 0, 0};
  return {src, dst};
}

// Two copies of a keyed sprite, one allowed to be encoded, blitted onto two
// copies of a destination.
struct Twins {
  Surface plain, encoded, plain_dst, encoded_dst;
};

Twins MakeTwins(const Format& f, int w, int h, int dw, int dh, Uint32 key, Random& rng) {
  Twins t{Make(f, w, h), Make(f, w, h), Make(f, dw, dh), Make(f, dw, dh)};
  EXPECT_TRUE(t.plain && t.encoded && t.plain_dst && t.encoded_dst);
  FillSprite(t.plain.get(), rng, key);
  std::memcpy(t.encoded->pixels, t.plain->pixels, static_cast<std::size_t>(h) * t.plain->pitch);
  FillRandom(t.plain_dst.get(), rng);
  std::memcpy(t.encoded_dst->pixels, t.plain_dst->pixels, static_cast<std::size_t>(dh) * t.plain_dst->pitch);
  ZAN_SetColorKey(t.plain.get(), ZAN_SRCCOLORKEY, key);
  ZAN_SetColorKey(t.encoded.get(), ZAN_SRCCOLORKEY | ZAN_RLEACCEL, key);
  return t;
}

struct KeyCase {
  const char* name;
  Format format;
  bool alpha_flag;  // keep the alpha flag of a format with an alpha channel
  friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class EncodedKeyBlit : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EncodedKeyBlit, DrawsWhatThePlainKeyBlitDraws) {
  const KeyCase& c = GetParam();
  if (c.format.depth == 8 && ZAN_BlitFamilies().index8 == nullptr) {
    // Palette sources get their row blitters from the index family; until
    // then the plan refuses them, before any encoding.
    Surface s = Make(c.format, 4, 4);
    ZAN_SetColorKey(s.get(), ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0);
    Surface d = Make(c.format, 4, 4);
    EXPECT_EQ(ZAN_UpperBlit(s.get(), nullptr, d.get(), nullptr), -1);
    return;
  }
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(::testing::Message() << "case " << seed);
    Random rng(seed);
    const int w = rng.Chance(30) ? rng.Int(200, 700) : rng.Int(1, 40);
    const int h = rng.Int(1, 12);
    const int dw = rng.Int(1, w + 10), dh = rng.Int(1, h + 4);
    const Uint32 key = rng.Bits32() & (c.format.depth == 8 ? 0xFF : (c.format.r | c.format.g | c.format.b));
    Twins t = MakeTwins(c.format, w, h, dw, dh, key, rng);
    if (c.format.a != 0 && !c.alpha_flag) {
      ZAN_SetAlpha(t.plain.get(), 0, 0);
      ZAN_SetAlpha(t.encoded.get(), ZAN_RLEACCEL, 0);
    }
    // Three blits each: the encoding is made at the first and used again.
    for (int i = 0; i < 3; ++i) {
      Placement p = RandomPlacement(rng, w, h, dw, dh);
      Placement q = p;
      ASSERT_EQ(ZAN_UpperBlit(t.plain.get(), &p.src, t.plain_dst.get(), &p.dst), 0) << ZAN_GetError();
      ASSERT_EQ(ZAN_UpperBlit(t.encoded.get(), &q.src, t.encoded_dst.get(), &q.dst), 0) << ZAN_GetError();
      if (p.dst.w != 0 && p.dst.h != 0) {
        ASSERT_EQ(t.encoded->map->blit, RLEBlit);
        ASSERT_NE(t.encoded->flags & ZAN_RLEACCEL, 0u);
        ASSERT_EQ(t.plain->map->blit, SoftBlit);
      }
      ASSERT_EQ(Pixels(t.encoded_dst.get()), Pixels(t.plain_dst.get())) << "blit " << i;
    }
    // Locking gives the pixels back as they were, except that transparent
    // ones come back as the key itself, without their alpha bits.
    std::vector<Uint32> want = Pixels(t.plain.get());
    const Uint32 colour_bits = ~t.plain->format->a_mask;
    for (Uint32& v : want) {
      if ((v & colour_bits) == (key & colour_bits)) v = key;
    }
    EXPECT_EQ(Pixels(t.encoded.get()), want);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EncodedKeyBlit,
    ::testing::Values(KeyCase{"index8", kIndex8, false}, KeyCase{"rgb565", kRgb565, false},
                      KeyCase{"rgb555", kRgb555, false}, KeyCase{"argb4444", kArgb4444, false},
                      KeyCase{"rgb24", kRgb24, false}, KeyCase{"bgr24", kBgr24, false},
                      KeyCase{"xrgb8888", kXrgb, false}, KeyCase{"xbgr8888", kXbgr, false},
                      KeyCase{"argb8888", kArgb, false}),
    [](const auto& info) { return std::string(info.param.name); });

// What a keyed run drawn with per-surface alpha A makes of source pixel s
// over destination pixel d of the same format, channel by channel.
Uint32 Blended(const Format& f, Uint32 s, Uint32 d, int a) {
  const Uint32 colour = f.r | f.g | f.b;
  const bool packed16 = f.depth <= 16 && (colour == 0xFFFF || colour == 0x7FFF) &&
                        (f.r == 0x07E0 || f.g == 0x07E0 || f.b == 0x07E0 || f.g == 0x03E0);
  Uint32 out = 0;
  for (Uint32 mask : {f.r, f.g, f.b}) {
    const int sv = static_cast<int>(Field(s, mask)), dv = static_cast<int>(Field(d, mask));
    int v;
    if (packed16) {
      // Channels keep their widths; the alpha has five bits, and 128 is the
      // floor average.
      v = a == 128 ? (sv + dv) / 2 : Floor(sv, dv, a >> 3, 5);
    } else {
      // Widened to 8 bits by shifting, blended, narrowed again.
      const int loss = 8 - Bits(mask);
      v = Floor(sv << loss, dv << loss, a, 8) >> loss;
    }
    out |= Place(static_cast<Uint32>(v), mask);
  }
  return out;  // the top byte and unused bits come out 0
}

struct AlphaCase {
  const char* name;
  Format format;
  bool same_as_plain;  // the plain key-and-alpha blit gives the same colours at every alpha
  friend void PrintTo(const AlphaCase& c, std::ostream* os) { *os << c.name; }
};

class EncodedKeyAlphaBlit : public RleFixture, public ::testing::WithParamInterface<AlphaCase> {};

TEST_P(EncodedKeyAlphaBlit, BlendsEveryChannelAndClearsTheUnusedBits) {
  const AlphaCase& c = GetParam();
  const Uint32 colour = c.format.r | c.format.g | c.format.b;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    Random rng(seed);
    const int alpha = std::vector<int>{0, 7, 8, 100, 128, 247, 248, 254, 1, rng.Int(1, 254)}[seed % 10];
    SCOPED_TRACE(::testing::Message() << "case " << seed << ", alpha " << alpha);
    const int w = rng.Chance(30) ? rng.Int(200, 400) : rng.Int(1, 30);
    const int h = rng.Int(1, 8);
    // A rectangle inside the source, and where it lands.
    const int rx = rng.Int(0, w - 1), ry = rng.Int(0, h - 1);
    const int rw = rng.Int(1, w - rx), rh = rng.Int(1, h - ry);
    const int dw = rw + rng.Int(0, 5), dh = rh + rng.Int(0, 3);
    const int dx = rng.Int(0, dw - rw), dy = rng.Int(0, dh - rh);
    const Uint32 key = rng.Bits32() & colour;
    Twins t = MakeTwins(c.format, w, h, dw, dh, key, rng);
    // Sources may carry bits outside the colour masks too (the top bit of
    // 5-5-5 pixels among them).
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const Uint32 v = Get(t.plain.get(), x, y);
        if (v != key && rng.Chance(30)) {
          const Uint32 noisy = v | (rng.Bits32() & ~colour);
          Put(t.plain.get(), x, y, noisy);
          Put(t.encoded.get(), x, y, noisy);
        }
      }
    }
    ZAN_SetAlpha(t.plain.get(), ZAN_SRCALPHA, static_cast<Uint8>(alpha));
    ZAN_SetAlpha(t.encoded.get(), ZAN_SRCALPHA | ZAN_RLEACCEL, static_cast<Uint8>(alpha));
    const std::vector<Uint32> source = Pixels(t.plain.get());
    const std::vector<Uint32> before = Pixels(t.encoded_dst.get());

    ZAN_Rect sr{static_cast<Sint16>(rx), static_cast<Sint16>(ry), static_cast<Uint16>(rw),
                static_cast<Uint16>(rh)};
    ZAN_Rect dr{static_cast<Sint16>(dx), static_cast<Sint16>(dy), static_cast<Uint16>(rw),
                static_cast<Uint16>(rh)};
    ASSERT_EQ(ZAN_LowerBlit(t.encoded.get(), &sr, t.encoded_dst.get(), &dr), 0) << ZAN_GetError();
    ASSERT_EQ(t.encoded->map->blit, RLEBlit);
    const std::vector<Uint32> got = Pixels(t.encoded_dst.get());
    std::vector<Uint32> plain;
    if (real_alpha_) {
      ASSERT_EQ(ZAN_LowerBlit(t.plain.get(), &sr, t.plain_dst.get(), &dr), 0) << ZAN_GetError();
      plain = Pixels(t.plain_dst.get());
    }

    for (int y = 0; y < dh; ++y) {
      for (int x = 0; x < dw; ++x) {
        const Uint32 d = before[y * dw + x];
        Uint32 want = d;
        if (x >= dx && x < dx + rw && y >= dy && y < dy + rh) {
          const Uint32 s = source[(ry + y - dy) * w + (rx + x - dx)];
          if (s != key) want = Blended(c.format, s, d, alpha);
        }
        ASSERT_EQ(got[y * dw + x], want)
            << std::hex << "pixel " << std::dec << x << ", " << y << " over 0x" << std::hex << d;
        if (real_alpha_ && (c.same_as_plain || alpha == 0 || alpha == 128)) {
          ASSERT_EQ(got[y * dw + x] & colour, plain[y * dw + x] & colour) << "plain blit, " << x << ", " << y;
        }
      }
    }
  }
}

// The packed 16-bit blend with five alpha bits differs from the plain
// generic blend of widened channels except at 0 and 128.
INSTANTIATE_TEST_SUITE_P(
    Formats, EncodedKeyAlphaBlit,
    ::testing::Values(AlphaCase{"rgb565", kRgb565, false}, AlphaCase{"bgr565", kBgr565, false},
                      AlphaCase{"rgb555", kRgb555, false}, AlphaCase{"rgb444_generic", kRgb444, true},
                      AlphaCase{"rgb24", kRgb24, true}, AlphaCase{"bgr24", kBgr24, true},
                      AlphaCase{"xrgb8888", kXrgb, true}, AlphaCase{"xbgr8888", kXbgr, true},
                      AlphaCase{"rgbx8888_generic", kRgbx, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A keyed 0x00RRGGBB sprite: columns 0 and 3 transparent.
struct Sprite {
  Surface s;
  std::vector<Uint32> pixels;
};
Sprite KeyedSprite(Uint32 flags = ZAN_SRCCOLORKEY | ZAN_RLEACCEL) {
  Sprite sp{Make(kXrgb, 4, 3), {}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      const Uint32 v = x == 0 || x == 3 ? 0x00FF00FF : 0x00102030 + Uint32(x * 16 + y);
      Put(sp.s.get(), x, y, v);
      sp.pixels.push_back(v);
    }
  }
  ZAN_SetColorKey(sp.s.get(), flags, 0x00FF00FF);
  return sp;
}

// Blits the sprite onto a fresh grey destination and answers what it shows.
std::vector<Uint32> DrawOnGrey(ZAN_Surface* sprite, int* result = nullptr) {
  Surface dst = Make(kXrgb, sprite->width, sprite->height);
  ZAN_FillRect(dst.get(), nullptr, 0x00808080);
  const int r = ZAN_UpperBlit(sprite, nullptr, dst.get(), nullptr);
  if (result != nullptr) *result = r;
  return Pixels(dst.get());
}

std::vector<Uint32> Expected(const std::vector<Uint32>& sprite) {
  std::vector<Uint32> out;
  for (Uint32 v : sprite) out.push_back(v == 0x00FF00FF ? 0x00808080 : v);
  return out;
}

TEST(EncodedSurface, LockGivesThePixelsBackAndUnlockEncodesAgain) {
  Sprite sp = KeyedSprite();
  // A clip rectangle narrower than the surface: the restored pixels outside
  // it are right too.
  ZAN_Rect clip{1, 1, 1, 1};
  ZAN_SetClipRect(sp.s.get(), &clip);
  EXPECT_EQ(DrawOnGrey(sp.s.get()), Expected(sp.pixels));
  ASSERT_NE(sp.s->flags & ZAN_RLEACCEL, 0u);
  ASSERT_EQ(sp.s->pixels, nullptr);
  EXPECT_TRUE(ZAN_MUSTLOCK(sp.s.get()));

  ASSERT_EQ(ZAN_LockSurface(sp.s.get()), 0);
  EXPECT_NE(sp.s->flags & ZAN_RLEACCEL, 0u) << "still reported as encoded while locked";
  ASSERT_NE(sp.s->pixels, nullptr);
  std::vector<Uint32> got;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) got.push_back(Get(sp.s.get(), x, y));
  }
  EXPECT_EQ(got, sp.pixels);
  // A change made while locked is in the new encoding.
  Put(sp.s.get(), 0, 0, 0x00ABCDEF);
  sp.pixels[0] = 0x00ABCDEF;
  ZAN_UnlockSurface(sp.s.get());
  EXPECT_NE(sp.s->flags & ZAN_RLEACCEL, 0u);
  EXPECT_EQ(sp.s->pixels, nullptr);
  EXPECT_EQ(sp.s->clip_rect.w, 1);
  EXPECT_EQ(DrawOnGrey(sp.s.get()), Expected(sp.pixels));
}

TEST(EncodedSurface, ColourKeyChangeGivesThePixelsBackAndTheNewKeyIsUsed) {
  Sprite sp = KeyedSprite();
  ASSERT_EQ(DrawOnGrey(sp.s.get()), Expected(sp.pixels));
  ASSERT_EQ(sp.s->pixels, nullptr);

  // Pixel (1, 0) becomes the key.
  ZAN_SetColorKey(sp.s.get(), ZAN_SRCCOLORKEY | ZAN_RLEACCEL, sp.pixels[1]);
  EXPECT_EQ(sp.s->flags & ZAN_RLEACCEL, 0u);
  ASSERT_NE(sp.s->pixels, nullptr);
  EXPECT_EQ(Get(sp.s.get(), 0, 0), 0x00FF00FFu);
  EXPECT_EQ(Get(sp.s.get(), 1, 0), sp.pixels[1]);
  std::vector<Uint32> want;
  for (Uint32 v : sp.pixels) want.push_back(v == sp.pixels[1] ? 0x00808080 : v);
  EXPECT_EQ(DrawOnGrey(sp.s.get()), want);
  EXPECT_NE(sp.s->flags & ZAN_RLEACCEL, 0u);

  // Dropping the key decodes for good.
  ZAN_SetColorKey(sp.s.get(), 0, 0);
  EXPECT_EQ(sp.s->flags & (ZAN_RLEACCEL | ZAN_RLEACCELOK), 0u);
  EXPECT_EQ(Pixels(sp.s.get()), sp.pixels);
}

TEST(EncodedSurface, AlphaSettingsDecodeOnlyWhenTheyDropTheEncoding) {
  Sprite sp = KeyedSprite();
  ASSERT_EQ(DrawOnGrey(sp.s.get()), Expected(sp.pixels));
  ZAN_SetAlpha(sp.s.get(), ZAN_SRCALPHA | ZAN_RLEACCEL, 255);
  EXPECT_NE(sp.s->flags & ZAN_RLEACCEL, 0u);
  EXPECT_EQ(sp.s->pixels, nullptr);
  ZAN_SetAlpha(sp.s.get(), ZAN_SRCALPHA, 255);
  EXPECT_EQ(sp.s->flags & ZAN_RLEACCEL, 0u);
  EXPECT_EQ(Pixels(sp.s.get()), sp.pixels);
}

TEST(EncodedSurface, CallersPixelsStayAndAreNeverFreed) {
  std::vector<Uint32> memory(4 * 2, 0x00FF00FF);
  memory[1] = 0x00111111;
  memory[6] = 0x00222222;
  const std::vector<Uint32> original = memory;
  Surface s(ZAN_CreateRGBSurfaceFrom(memory.data(), 4, 2, 32, 16, kXrgb.r, kXrgb.g, kXrgb.b, 0));
  ASSERT_TRUE(s);
  ZAN_SetColorKey(s.get(), ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0x00FF00FF);
  EXPECT_EQ(DrawOnGrey(s.get()), Expected(original));
  EXPECT_NE(s->flags & ZAN_RLEACCEL, 0u);
  EXPECT_EQ(s->pixels, memory.data());
  {
    // Decoding a surface whose pixels stayed needs no memory.
    FailingMemory memory_guard;
    FailingMemory::fail_allocate = true;
    ASSERT_EQ(ZAN_LockSurface(s.get()), 0);
    EXPECT_EQ(s->pixels, memory.data());
    ZAN_UnlockSurface(s.get());
  }
  EXPECT_EQ(memory, original);
  EXPECT_EQ(DrawOnGrey(s.get()), Expected(original));
}

TEST(EncodedSurface, WithoutMemoryEncodingFailsQuietlyAndTheSurfaceKeepsItsPixels) {
  FailingMemory memory;
  FailingMemory::fail_allocate = true;
  Sprite sp = KeyedSprite();
  ZAN_SetError("none");
  EXPECT_EQ(DrawOnGrey(sp.s.get()), Expected(sp.pixels));
  EXPECT_EQ(std::string(ZAN_GetError()), "Out of memory");
  EXPECT_EQ(sp.s->flags & ZAN_RLEACCEL, 0u);
  EXPECT_EQ(sp.s->map->blit, SoftBlit);
  EXPECT_NE(sp.s->pixels, nullptr);

  // A block that cannot be cut to size stays as it is.
  FailingMemory::fail_allocate = false;
  FailingMemory::fail_resize = true;
  InvalidateBlitMap(sp.s->map);
  EXPECT_EQ(DrawOnGrey(sp.s.get()), Expected(sp.pixels));
  EXPECT_EQ(sp.s->map->blit, RLEBlit);
  EXPECT_NE(sp.s->flags & ZAN_RLEACCEL, 0u);
}

TEST(EncodedSurface, EncodingThatFailsAtUnlockFallsBackToThePlainBlit) {
  Sprite sp = KeyedSprite();
  Surface dst = Make(kXrgb, 4, 3);
  ASSERT_EQ(ZAN_UpperBlit(sp.s.get(), nullptr, dst.get(), nullptr), 0);
  ASSERT_EQ(sp.s->map->blit, RLEBlit);
  FailingMemory memory;
  ASSERT_EQ(ZAN_LockSurface(sp.s.get()), 0);
  FailingMemory::fail_allocate = true;
  ZAN_UnlockSurface(sp.s.get());
  EXPECT_EQ(sp.s->flags & ZAN_RLEACCEL, 0u);
  ASSERT_NE(sp.s->pixels, nullptr);
  // The plan that drew from the encoding is rebuilt at the next blit.
  EXPECT_EQ(sp.s->map->dst, nullptr);
  ZAN_FillRect(dst.get(), nullptr, 0x00808080);
  ASSERT_EQ(ZAN_UpperBlit(sp.s.get(), nullptr, dst.get(), nullptr), 0);
  EXPECT_EQ(sp.s->map->blit, SoftBlit);
  EXPECT_EQ(Pixels(dst.get()), Expected(sp.pixels));
}

// Restoring without memory leaves the surface without pixels and without
// encoding; every later use of it is refused instead of touching no memory.
TEST(EncodedSurface, RestoreWithoutMemoryIsReportedAndTheSurfaceIsRefusedAfterwards) {
  for (int via_key_change = 0; via_key_change < 2; ++via_key_change) {
    SCOPED_TRACE(via_key_change ? "colour key change" : "lock");
    Sprite sp = KeyedSprite();
    Surface other = Make(kXrgb, 4, 3);
    ASSERT_EQ(DrawOnGrey(sp.s.get()), Expected(sp.pixels));
    // A plan from another surface onto the encoded one, made before.
    ASSERT_EQ(ZAN_UpperBlit(other.get(), nullptr, sp.s.get(), nullptr), 0);
    FailingMemory memory;
    FailingMemory::fail_allocate = true;
    ZAN_SetError("none");
    if (via_key_change) {
      ZAN_SetColorKey(sp.s.get(), ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0);
    } else {
      EXPECT_EQ(ZAN_LockSurface(sp.s.get()), -1);
      EXPECT_EQ(sp.s->locked, 0u);
    }
    EXPECT_EQ(std::string(ZAN_GetError()), "Out of memory");
    EXPECT_EQ(sp.s->flags & ZAN_RLEACCEL, 0u);
    EXPECT_EQ(sp.s->pixels, nullptr);
    EXPECT_EQ(Stream(sp.s.get()), nullptr);
    FailingMemory::fail_allocate = false;

    EXPECT_EQ(ZAN_LockSurface(sp.s.get()), -1);
    EXPECT_EQ(ZAN_FillRect(sp.s.get(), nullptr, 0), -1);
    int result = 0;
    DrawOnGrey(sp.s.get(), &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ZAN_UpperBlit(other.get(), nullptr, sp.s.get(), nullptr), -1);
    EXPECT_EQ(std::string(ZAN_GetError()), "Out of memory");
  }
}

TEST(EncodedSurface, BlitOntoItselfDrawsFromThePixelsAndEncodesAgain) {
  Sprite plain = KeyedSprite(ZAN_SRCCOLORKEY);
  Sprite encoded = KeyedSprite();
  ZAN_Rect src{1, 0, 2, 1};
  for (Sprite* sp : {&plain, &encoded}) {
    ZAN_Rect from = src, to{1, 2, 0, 0};
    ASSERT_EQ(ZAN_UpperBlit(sp->s.get(), &from, sp->s.get(), &to), 0) << ZAN_GetError();
    from = src;
    to = {1, 1, 0, 0};
    ASSERT_EQ(ZAN_UpperBlit(sp->s.get(), &from, sp->s.get(), &to), 0) << ZAN_GetError();
  }
  EXPECT_EQ(encoded.s->map->blit, RLEBlit);
  EXPECT_NE(encoded.s->flags & ZAN_RLEACCEL, 0u);
  EXPECT_EQ(encoded.s->pixels, nullptr);
  EXPECT_EQ(Pixels(encoded.s.get()), Pixels(plain.s.get()));
  EXPECT_NE(Pixels(plain.s.get()), plain.pixels) << "the copies changed the sprite";
}

int FailLock(VideoDevice*, ZAN_Surface*) { return -1; }
void NoUnlock(VideoDevice*, ZAN_Surface*) {}

TEST(EncodedSurface, DestinationThatCannotBeLockedIsLeftAlone) {
  Sprite sp = KeyedSprite();
  Surface dst = Make(kXrgb, 4, 3);
  ASSERT_EQ(ZAN_UpperBlit(sp.s.get(), nullptr, dst.get(), nullptr), 0);
  ASSERT_EQ(sp.s->map->blit, RLEBlit);
  ZAN_FillRect(dst.get(), nullptr, 0x00808080);

  VideoDevice device{};
  device.LockVideoSurface = FailLock;
  device.UnlockVideoSurface = NoUnlock;
  current_video_device = &device;
  dst->flags |= ZAN_ASYNCBLIT;
  EXPECT_EQ(ZAN_UpperBlit(sp.s.get(), nullptr, dst.get(), nullptr), -1);
  dst->flags &= ~ZAN_ASYNCBLIT;
  current_video_device = nullptr;
  EXPECT_EQ(Pixels(dst.get()), std::vector<Uint32>(12, 0x00808080));
}

TEST(EncodedBlit, ClippedRunDrawsTheColumnsInside) {
  Surface s = Make(kXrgb, 10, 1);
  for (int x = 0; x < 10; ++x) Put(s.get(), x, 0, 0x00010101u * Uint32(x + 1));
  ZAN_SetColorKey(s.get(), ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0x00FF00FF);
  ASSERT_EQ(RLEEncodeSurface(s.get()), 0);
  const std::vector<Uint8> line = Bytes{2, 4, {}}.Seg(0, 10).v;
  ASSERT_EQ(std::vector<Uint8>(Stream(s.get()), Stream(s.get()) + 4), line);

  Surface dst = Make(kXrgb, 6, 1);
  ZAN_Rect from{3, 0, 4, 1}, to{1, 0, 4, 1};
  ASSERT_EQ(RLEBlit(s.get(), &from, dst.get(), &to), 0);
  EXPECT_EQ(Pixels(dst.get()), (std::vector<Uint32>{0, 0x040404, 0x050505, 0x060606, 0x070707, 0}));
}

class EncodedAlphaBlit : public RleFixture {};

// The 50% blend pairs pixels when source and destination agree modulo 4 and
// goes pixel by pixel otherwise; both give the floor average per channel,
// and a set top bit of a 5-5-5 pixel never reaches red.
TEST_F(EncodedAlphaBlit, HalfBlendIsTheSameAtEveryAlignment) {
  for (const Format& f : {kRgb565, kRgb555}) {
    for (int dx = 0; dx < 4; ++dx) {
      SCOPED_TRACE(::testing::Message() << f.name << ", destination column " << dx);
      Surface s = Make(f, 7, 1);
      const Uint32 top = f.depth == 15 ? 0x8000 : 0;
      // Red 0, green and blue odd against even.
      for (int x = 0; x < 7; ++x) Put(s.get(), x, 0, top | Place(3, f.g) | Place(Uint32(x), f.b));
      ZAN_SetColorKey(s.get(), ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0x7FFF);
      ZAN_SetAlpha(s.get(), ZAN_SRCALPHA | ZAN_RLEACCEL, 128);
      Surface dst = Make(f, 12, 1);
      for (int x = 0; x < 12; ++x) Put(dst.get(), x, 0, top | Place(6, f.g) | Place(9, f.b));
      ZAN_Rect from{0, 0, 7, 1}, to{static_cast<Sint16>(dx), 0, 0, 0};
      ASSERT_EQ(ZAN_UpperBlit(s.get(), &from, dst.get(), &to), 0) << ZAN_GetError();
      ASSERT_EQ(s->map->blit, RLEBlit);
      for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(Get(dst.get(), dx + x, 0), Place(4, f.g) | Place(Uint32(x + 9) / 2, f.b)) << "pixel " << x;
      }
    }
  }
}

TEST_F(EncodedAlphaBlit, QuarterBlendOn555UsesFiveAlphaBitsAndDropsTheTopBit) {
  Surface s = Make(kRgb555, 1, 1);
  Put(s.get(), 0, 0, 0x8000 | 31 << 10 | 31);  // red 31, blue 31, top bit set
  ZAN_SetColorKey(s.get(), ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0);
  ZAN_SetAlpha(s.get(), ZAN_SRCALPHA | ZAN_RLEACCEL, 100);  // five bits: 12
  Surface dst = Make(kRgb555, 1, 1);
  Put(dst.get(), 0, 0, 0x8000 | 31 << 5 | 10);  // green 31, blue 10
  ASSERT_EQ(ZAN_UpperBlit(s.get(), nullptr, dst.get(), nullptr), 0);
  ASSERT_EQ(s->map->blit, RLEBlit);
  // red 0 + floor(31 * 12 / 32) = 11, green 31 - ceil(31 * 12 / 32) = 19,
  // blue 10 + floor(21 * 12 / 32) = 17.
  EXPECT_EQ(Get(dst.get(), 0, 0), Uint32(11 << 10 | 19 << 5 | 17));
}

TEST_F(EncodedAlphaBlit, Xrgb32AtHalfAlphaAveragesAndClearsTheTopByte) {
  Surface s = Make(kXrgb, 2, 1);
  Put(s.get(), 0, 0, 0xAAFF0001);
  Put(s.get(), 1, 0, 0x00FF00FF);  // the key
  ZAN_SetColorKey(s.get(), ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0x00FF00FF);
  ZAN_SetAlpha(s.get(), ZAN_SRCALPHA | ZAN_RLEACCEL, 128);
  Surface dst = Make(kXrgb, 2, 1);
  Put(dst.get(), 0, 0, 0xFF0102FE);
  Put(dst.get(), 1, 0, 0xFF0102FE);
  ASSERT_EQ(ZAN_UpperBlit(s.get(), nullptr, dst.get(), nullptr), 0);
  ASSERT_EQ(s->map->blit, RLEBlit);
  EXPECT_EQ(Get(dst.get(), 0, 0), 0x0080017Fu);
  EXPECT_EQ(Get(dst.get(), 1, 0), 0xFF0102FEu);
}

}  // namespace
