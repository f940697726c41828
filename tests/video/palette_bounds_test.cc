// Paletted sources whose pixel values lie past their palette's colour count:
// every blit, conversion and screen copy reads such a value as black, the way
// ZAN_GetRGB reads it, and nothing reads past a translation table or palette.
// The oracle is the same source with its palette extended to the whole index
// range by black entries, which must give the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/fake_video_driver.h"
#include "tests/support/formats.h"
#include "tests/support/surfaces.h"
#include "video/cursor.h"
#include "zan/error.h"
#include "zan/rwops.h"
#include "zan/video.h"

namespace {

using zan_test::Error;
using zan_test::fake_config;

struct SurfaceFree {
  void operator()(ZAN_Surface* s) const { ZAN_FreeSurface(s); }
};
using Surface = std::unique_ptr<ZAN_Surface, SurfaceFree>;

constexpr ZAN_Color kRed{255, 0, 0, 0};
constexpr ZAN_Color kBlue{0, 0, 255, 0};
constexpr int kSide = 16;

void PutLe(std::vector<Uint8>& out, Uint32 v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<Uint8>(v >> (8 * i)));
}

// An 8-bit BMP file of kSide x kSide whose header says two colours are used
// (red, blue) while its pixel bytes run through 0 to 255.
std::vector<Uint8> TwoColourBmpWithEveryByte() {
  const Uint32 palette_bytes = 2 * 4;
  const Uint32 pixel_offset = 14 + 40 + palette_bytes;
  const Uint32 size = pixel_offset + kSide * kSide;
  std::vector<Uint8> f{'B', 'M'};
  PutLe(f, size, 4);
  PutLe(f, 0, 4);
  PutLe(f, pixel_offset, 4);
  PutLe(f, 40, 4);
  PutLe(f, kSide, 4);
  PutLe(f, kSide, 4);
  PutLe(f, 1, 2);
  PutLe(f, 8, 2);
  PutLe(f, 0, 4);  // uncompressed
  PutLe(f, kSide * kSide, 4);
  PutLe(f, 2835, 4);
  PutLe(f, 2835, 4);
  PutLe(f, 2, 4);  // colours used
  PutLe(f, 0, 4);
  for (const ZAN_Color& c : {kRed, kBlue}) f.insert(f.end(), {c.b, c.g, c.r, 0});
  for (int i = 0; i < kSide * kSide; ++i) f.push_back(static_cast<Uint8>(i));
  return f;
}

// The source with values past its palette, and the same pixels with the
// palette extended by black entries. The colour array of the first holds
// green past its count, where nothing may look.
struct Sources {
  Surface cut;
  Surface full;
};

Sources ByteSources() {
  const std::vector<Uint8> file = TwoColourBmpWithEveryByte();
  Surface cut(ZAN_LoadBMP_RW(ZAN_RWFromConstMem(file.data(), static_cast<Sint32>(file.size())), 1));
  EXPECT_TRUE(cut) << Error();
  if (!cut) return {};
  ZAN_Palette* palette = cut->format->palette;
  EXPECT_EQ(palette->ncolors, 2);
  for (int i = 2; i < 256; ++i) palette->colors[i] = ZAN_Color{0, 255, 0, 0};
  Surface full(zan_test::Create(kSide, kSide, 8));
  full->format->palette->colors[0] = kRed;
  full->format->palette->colors[1] = kBlue;
  for (int y = 0; y < kSide; ++y)
    std::memcpy(zan_test::Row(full.get(), y), zan_test::Row(cut.get(), y), kSide);
  return {std::move(cut), std::move(full)};
}

// A bitmap whose palette was cut to its first colour, so that every set bit
// lies past it, and the same bitmap with the second colour black.
Sources BitmapSources() {
  Sources s{Surface(zan_test::Create(kSide, kSide, 1)), Surface(zan_test::Create(kSide, kSide, 1))};
  for (ZAN_Surface* b : {s.cut.get(), s.full.get()}) {
    for (int y = 0; y < kSide; ++y) std::memset(zan_test::Row(b, y), 0x5A ^ y, 2);
    b->format->palette->colors[0] = kRed;
  }
  s.full->format->palette->colors[1] = ZAN_Color{0, 0, 0, 0};
  s.cut->format->palette->colors[1] = ZAN_Color{0, 255, 0, 0};
  s.cut->format->palette->ncolors = 1;
  return s;
}

struct Destination {
  const char* name;
  test_formats::FormatDesc format;
};

constexpr Destination kDestinations[] = {
    {"index8", test_formats::kIndex8},
    {"rgb565", test_formats::kRgb565},
    {"bgr24", test_formats::kBgr24},
    {"xrgb8888", test_formats::kXrgb8888},
};

// A destination filled with one mid grey; the 8-bit one has the 3-3-2 cube
// as its palette, in which black is index 0.
Surface MakeDestination(const Destination& d) {
  const test_formats::FormatDesc& f = d.format;
  Surface s(zan_test::Create(kSide, kSide, f.bpp, f.r_mask, f.g_mask, f.b_mask));
  if (f.bpp == 8) {
    ZAN_Color* cube = s->format->palette->colors;
    for (int i = 0; i < 256; ++i) {
      cube[i] = ZAN_Color{static_cast<Uint8>((i >> 5) * 36), static_cast<Uint8>(((i >> 2) & 7) * 36),
                          static_cast<Uint8>((i & 3) * 85), 0};
    }
  }
  ZAN_FillRect(s.get(), nullptr, ZAN_MapRGB(s->format, 128, 128, 128));
  return s;
}

std::vector<Uint8> Bytes(ZAN_Surface* s) {
  std::vector<Uint8> out;
  const int row = s->width * s->format->bytes_per_pixel;
  for (int y = 0; y < s->height; ++y) out.insert(out.end(), zan_test::Row(s, y), zan_test::Row(s, y) + row);
  return out;
}

// The blit set-ups a paletted source is drawn with.
struct Kind {
  const char* name;
  void (*set_up)(ZAN_Surface* source);
};

constexpr Kind kKinds[] = {
    {"plain", [](ZAN_Surface*) {}},
    {"keyed", [](ZAN_Surface* s) { ZAN_SetColorKey(s, ZAN_SRCCOLORKEY, 0); }},
    {"keyed_past_the_palette", [](ZAN_Surface* s) { ZAN_SetColorKey(s, ZAN_SRCCOLORKEY, 200); }},
    {"alpha", [](ZAN_Surface* s) { ZAN_SetAlpha(s, ZAN_SRCALPHA, 96); }},
    {"keyed_alpha",
     [](ZAN_Surface* s) {
       ZAN_SetColorKey(s, ZAN_SRCCOLORKEY, 1);
       ZAN_SetAlpha(s, ZAN_SRCALPHA, 160);
     }},
};

// The result of one blit: its answer and the destination's bytes.
struct Outcome {
  int answer;
  std::vector<Uint8> bytes;
};

Outcome BlitOnce(ZAN_Surface* source, const Destination& d, const Kind& kind) {
  Surface dst = MakeDestination(d);
  kind.set_up(source);
  // Twice: the second blit runs on the plan (and encoding) the first made.
  ZAN_UpperBlit(source, nullptr, dst.get(), nullptr);
  ZAN_Rect part{3, 2, 9, 11};
  ZAN_Rect at{5, 4, 0, 0};
  const int answer = ZAN_UpperBlit(source, &part, dst.get(), &at);
  return {answer, Bytes(dst.get())};
}

struct SourceCase {
  const char* name;
  Sources (*make)();
};

constexpr SourceCase kSources[] = {{"bmp_two_colours_every_byte", ByteSources},
                                   {"bitmap_cut_to_one_colour", BitmapSources}};

TEST(PaletteBounds, BlitsReadValuesPastThePaletteAsBlack) {
  for (const SourceCase& source : kSources) {
    for (const Destination& d : kDestinations) {
      for (const Kind& kind : kKinds) {
        SCOPED_TRACE(std::string(source.name) + " onto " + d.name + ", " + kind.name);
        Sources s = source.make();
        ASSERT_TRUE(s.cut && s.full);
        const Outcome got = BlitOnce(s.cut.get(), d, kind);
        const Outcome want = BlitOnce(s.full.get(), d, kind);
        EXPECT_EQ(got.answer, want.answer);
        EXPECT_EQ(got.bytes, want.bytes);
      }
    }
  }
}

TEST(PaletteBounds, ConversionsReadValuesPastThePaletteAsBlack) {
  for (const SourceCase& source : kSources) {
    for (const Destination& d : kDestinations) {
      SCOPED_TRACE(std::string(source.name) + " to " + d.name);
      Sources s = source.make();
      ASSERT_TRUE(s.cut && s.full);
      Surface format = MakeDestination(d);
      Surface got(ZAN_ConvertSurface(s.cut.get(), format->format, ZAN_SWSURFACE));
      Surface want(ZAN_ConvertSurface(s.full.get(), format->format, ZAN_SWSURFACE));
      ASSERT_TRUE(got && want) << Error();
      EXPECT_EQ(Bytes(got.get()), Bytes(want.get()));
    }
  }
}

// Known answers for the loaded file onto 32 bits: value 0 red, 1 blue, every
// other value black.
TEST(PaletteBounds, TheLoadedFileShowsItsTwoColoursAndBlack) {
  Sources s = ByteSources();
  ASSERT_TRUE(s.cut);
  Surface dst(zan_test::Create(kSide, kSide, 32, 0x00FF0000, 0x0000FF00, 0x000000FF));
  ZAN_FillRect(dst.get(), nullptr, 0x00808080);
  ASSERT_EQ(ZAN_UpperBlit(s.cut.get(), nullptr, dst.get(), nullptr), 0) << Error();
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const int value = zan_test::Row(s.cut.get(), y)[x];
      const Uint32 want = value == 0 ? 0xFF0000u : value == 1 ? 0x0000FFu : 0u;
      ASSERT_EQ(zan_test::Pixel32(dst.get(), x, y), want) << x << "," << y << " value " << value;
    }
  }
}

class EmulatedPaletteBounds : public zan_test::FakeVideoTest {};

// An 8-bit shadow on a 32-bit display whose palette a client cut to two
// colours: the copy to the screen, the software cursor's saved background
// and a physical-only palette change all stay inside their tables.
TEST_F(EmulatedPaletteBounds, TheShadowCopyAndTheCursorReadValuesPastThePaletteAsBlack) {
  fake_config.modes = {{32, {{0, 0, 64, 48}}}};
  ZAN_Surface* shadow = Start(64, 48, 8);
  ASSERT_NE(shadow, nullptr);
  ASSERT_EQ(shadow, Device()->shadow.load());
  ASSERT_NE(shadow->flags & ZAN_HWPALETTE, 0u);
  ZAN_Palette* palette = shadow->format->palette;
  palette->colors[0] = kRed;
  palette->colors[1] = kBlue;
  palette->ncolors = 2;
  ASSERT_EQ(ZAN_FillRect(shadow, nullptr, 200), 0);
  ZAN_Rect left{0, 0, 8, 48};
  ASSERT_EQ(ZAN_FillRect(shadow, &left, 1), 0);
  // The software cursor sits at the top left, over both values, so the copy
  // saves what lies under it in the shadow and converts that for the screen.
  ASSERT_EQ(CursorState() & (CURSOR_VISIBLE | CURSOR_SOFTWARE), CURSOR_VISIBLE | CURSOR_SOFTWARE);
  ZAN_UpdateRect(shadow, 0, 0, 0, 0);
  EXPECT_EQ(Shown(2, 40), 0x0000FFu);
  EXPECT_EQ(Shown(40, 40), 0u);

  // The physical palette made from the cut one still holds the whole range.
  std::vector<ZAN_Color> shown(256, ZAN_Color{0, 255, 0, 0});
  EXPECT_EQ(ZAN_SetPalette(shadow, ZAN_PHYSPAL, shown.data(), 0, 256), 1);
  ASSERT_NE(Device()->physical_palette, nullptr);
  EXPECT_EQ(Device()->physical_palette->colors[255].g, 255);
  EXPECT_EQ(Shown(2, 40), 0x00FF00u);
  EXPECT_EQ(Shown(40, 40), 0u);
  ZAN_UpdateRect(shadow, 0, 0, 0, 0);
  EXPECT_EQ(Shown(40, 40), 0u);
}

}  // namespace
