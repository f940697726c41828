// Fill and blit throughput at two screen sizes, each beside memset or memcpy of
// the same number of bytes in the same run, and the alpha and colour-key blits
// beside pixman compositing the nearest equivalent operation: the ratio of the
// two is what to watch, since the machine's own speed varies from run to run.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <string>
#include <vector>

#include "zan/zan.h"

namespace {

struct Format {
  int depth;
  Uint32 r, g, b, a;
};

constexpr Format kARGB8888 = {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
constexpr Format kXRGB8888 = {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0};
constexpr Format kRGB565 = {16, 0xF800, 0x07E0, 0x001F, 0};
constexpr Format kRGB888 = {24, 0x00FF0000, 0x0000FF00, 0x000000FF, 0};

ZAN_Surface* Make(const Format& f, int w, int h) {
  return ZAN_CreateRGBSurface(ZAN_SWSURFACE, w, h, f.depth, f.r, f.g, f.b, f.a);
}

// Fills the surface with a pattern so conversions see varied pixels.
void Pattern(ZAN_Surface* s) {
  auto* bytes = static_cast<Uint8*>(s->pixels);
  for (int y = 0; y < s->height; ++y)
    for (int x = 0; x < s->pitch; ++x) bytes[y * s->pitch + x] = static_cast<Uint8>(x * 7 + y * 13);
}

std::size_t Bytes(const ZAN_Surface* s) { return static_cast<std::size_t>(s->pitch) * s->height; }

void BM_FillRect32(benchmark::State& state) {
  ZAN_Surface* s = Make(kXRGB8888, state.range(0), state.range(1));
  if (ZAN_FillRect(s, nullptr, 0x00336699) < 0) state.SkipWithError(ZAN_GetError());
  for (auto _ : state) {
    ZAN_FillRect(s, nullptr, 0x00336699);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes(s)));
  ZAN_FreeSurface(s);
}

void BM_Memset(benchmark::State& state) {
  std::vector<Uint8> buffer(static_cast<std::size_t>(state.range(0)) * 4 * state.range(1));
  for (auto _ : state) {
    std::memset(buffer.data(), 0x66, buffer.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * buffer.size()));
}

// Bytes moved are counted on the destination side, as for memcpy below.
template <const Format& From, const Format& To>
void BM_Blit(benchmark::State& state) {
  ZAN_Surface* src = Make(From, state.range(0), state.range(1));
  ZAN_Surface* dst = Make(To, state.range(0), state.range(1));
  Pattern(src);
  if (ZAN_UpperBlit(src, nullptr, dst, nullptr) < 0) state.SkipWithError(ZAN_GetError());
  for (auto _ : state) {
    ZAN_UpperBlit(src, nullptr, dst, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Bytes(dst)));
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

void BM_Memcpy(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0)) * state.range(2) * state.range(1);
  std::vector<Uint8> from(size, 1), to(size);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void Sizes(benchmark::internal::Benchmark* b) { b->Args({640, 480})->Args({1920, 1080}); }

// Blending cases. Each has our blit and pixman's composite over the same source
// pixels; their names share the part after the slash so that bench/ratios.py
// can pair them.
enum class Source {
  kGradientAlpha,  // per-pixel alpha: every value from 0 to 255 along the rows
  kHalfKeyed,      // a sprite whose rows alternate opaque and transparent runs, half of it keyed out
};

struct AlphaCase {
  const Format* src;
  const Format* dst;
  Source source;
  Uint32 flags;         // ZAN_SRCALPHA, ZAN_SRCCOLORKEY, with or without ZAN_RLEACCEL
  Uint8 surface_alpha;  // per-surface alpha, 255 when not used
};

constexpr Uint32 kKey = 0x00FF00FF;

// Runs of 8 to 39 pixels, opaque and keyed in turn, starting differently on
// each row: about half of the sprite is transparent.
bool KeyedOut(int x, int y) {
  int pos = (y * 11) % 29, opaque = 1;
  for (int run = 0; pos <= x; opaque ^= 1) {
    run = 8 + ((pos * 7 + y * 5) % 32);
    pos += run;
  }
  return opaque == 0;
}

void FillSource(ZAN_Surface* s, Source kind) {
  for (int y = 0; y < s->height; ++y) {
    auto* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->width; ++x) {
      const Uint32 colour =
          (Uint32(x * 3 + y) & 0xFF) << 16 | (Uint32(x + y * 5) & 0xFF) << 8 | (Uint32(x ^ y) & 0xFF);
      Uint32 pixel;
      if (kind == Source::kGradientAlpha) {
        pixel = ZAN_MapRGBA(s->format, colour >> 16, colour >> 8, colour, static_cast<Uint8>(x + y));
      } else {
        pixel = KeyedOut(x, y) ? kKey : ZAN_MapRGB(s->format, colour >> 16, colour >> 8, colour);
      }
      if (s->format->bytes_per_pixel == 2) {
        reinterpret_cast<Uint16*>(row)[x] = static_cast<Uint16>(pixel);
      } else {
        reinterpret_cast<Uint32*>(row)[x] = pixel;
      }
    }
  }
}

ZAN_Surface* MakeSource(const AlphaCase& c, int w, int h) {
  ZAN_Surface* src = Make(*c.src, w, h);
  FillSource(src, c.source);
  const Uint32 rle = c.flags & ZAN_RLEACCEL;
  if (c.flags & ZAN_SRCCOLORKEY) ZAN_SetColorKey(src, ZAN_SRCCOLORKEY | rle, kKey);
  if (c.flags & ZAN_SRCALPHA) ZAN_SetAlpha(src, ZAN_SRCALPHA | rle, c.surface_alpha);
  return src;
}

void BM_Ours(benchmark::State& state, AlphaCase c) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  ZAN_Surface* src = MakeSource(c, w, h);
  ZAN_Surface* dst = Make(*c.dst, w, h);
  Pattern(dst);
  if (ZAN_UpperBlit(src, nullptr, dst, nullptr) < 0) state.SkipWithError(ZAN_GetError());
  for (auto _ : state) {
    ZAN_UpperBlit(src, nullptr, dst, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * w * h);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

pixman_format_code_t PixmanFormat(const Format& f) {
  if (&f == &kRGB565) return PIXMAN_r5g6b5;
  return f.a != 0 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8;
}

// pixman composites OVER: a per-pixel alpha source as it is, a per-surface
// alpha as a solid a8 mask, and a keyed sprite as a source whose keyed pixels
// have alpha 0 and the rest alpha 255.
void BM_Pixman(benchmark::State& state, AlphaCase c) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  ZAN_Surface* src = MakeSource(c, w, h);
  ZAN_Surface* dst = Make(*c.dst, w, h);
  Pattern(dst);
  pixman_format_code_t src_format = PixmanFormat(*c.src);
  if (c.source == Source::kHalfKeyed) {
    src_format = PIXMAN_a8r8g8b8;
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(src->pixels) + y * src->pitch);
      for (int x = 0; x < w; ++x) row[x] = row[x] == kKey ? 0 : row[x] | 0xFF000000;
    }
  }
  pixman_image_t* from =
      pixman_image_create_bits(src_format, w, h, static_cast<uint32_t*>(src->pixels), src->pitch);
  pixman_image_t* to =
      pixman_image_create_bits(PixmanFormat(*c.dst), w, h, static_cast<uint32_t*>(dst->pixels), dst->pitch);
  pixman_image_t* mask = nullptr;
  if (c.source != Source::kHalfKeyed && c.src->a == 0) {
    const pixman_color_t alpha = {0, 0, 0, static_cast<uint16_t>(c.surface_alpha * 257)};
    mask = pixman_image_create_solid_fill(&alpha);
  }
  if (from == nullptr || to == nullptr) state.SkipWithError("pixman could not wrap the surfaces");
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, from, mask, to, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * w * h);
  if (mask) pixman_image_unref(mask);
  if (from) pixman_image_unref(from);
  if (to) pixman_image_unref(to);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

struct NamedCase {
  const char* name;
  AlphaCase c;
};

const NamedCase kAlphaCases[] = {
    {"argb_over_xrgb", {&kARGB8888, &kXRGB8888, Source::kGradientAlpha, ZAN_SRCALPHA, 255}},
    {"argb_over_xrgb_rle",
     {&kARGB8888, &kXRGB8888, Source::kGradientAlpha, ZAN_SRCALPHA | ZAN_RLEACCEL, 255}},
    {"surface128_xrgb", {&kXRGB8888, &kXRGB8888, Source::kGradientAlpha, ZAN_SRCALPHA, 128}},
    {"surface100_xrgb", {&kXRGB8888, &kXRGB8888, Source::kGradientAlpha, ZAN_SRCALPHA, 100}},
    {"surface128_565", {&kRGB565, &kRGB565, Source::kGradientAlpha, ZAN_SRCALPHA, 128}},
    {"surface100_565", {&kRGB565, &kRGB565, Source::kGradientAlpha, ZAN_SRCALPHA, 100}},
    {"argb_over_565", {&kARGB8888, &kRGB565, Source::kGradientAlpha, ZAN_SRCALPHA, 255}},
    {"argb_over_565_rle", {&kARGB8888, &kRGB565, Source::kGradientAlpha, ZAN_SRCALPHA | ZAN_RLEACCEL, 255}},
    {"colorkey_xrgb", {&kXRGB8888, &kXRGB8888, Source::kHalfKeyed, ZAN_SRCCOLORKEY, 255}},
    {"colorkey_xrgb_rle", {&kXRGB8888, &kXRGB8888, Source::kHalfKeyed, ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 255}},
};

const bool kAlphaRegistered = [] {
  for (const NamedCase& n : kAlphaCases) {
    benchmark::RegisterBenchmark((std::string("BM_Ours/") + n.name).c_str(), BM_Ours, n.c)->Apply(Sizes);
    // The run-length encoded cases are measured against the same pixman
    // operation as their plain twins.
    if ((n.c.flags & ZAN_RLEACCEL) == 0) {
      benchmark::RegisterBenchmark((std::string("BM_Pixman/") + n.name).c_str(), BM_Pixman, n.c)
          ->Apply(Sizes);
    }
  }
  return true;
}();

// memcpy of destination-sized rows: 4, 2 and 3 bytes per pixel.
void CopySizes(benchmark::internal::Benchmark* b) {
  for (int bytes : {4, 2, 3}) b->Args({640, 480, bytes})->Args({1920, 1080, bytes});
}

BENCHMARK(BM_FillRect32)->Apply(Sizes);
BENCHMARK(BM_Memset)->Apply(Sizes);
BENCHMARK(BM_Blit<kXRGB8888, kXRGB8888>)->Name("BM_Blit/8888_to_8888")->Apply(Sizes);
BENCHMARK(BM_Blit<kXRGB8888, kRGB565>)->Name("BM_Blit/8888_to_565")->Apply(Sizes);
BENCHMARK(BM_Blit<kRGB565, kARGB8888>)->Name("BM_Blit/565_to_8888")->Apply(Sizes);
BENCHMARK(BM_Blit<kXRGB8888, kRGB888>)->Name("BM_Blit/8888_to_888")->Apply(Sizes);
BENCHMARK(BM_Memcpy)->Apply(CopySizes);

}  // namespace

BENCHMARK_MAIN();
