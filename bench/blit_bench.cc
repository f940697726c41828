// Fill and blit throughput at two screen sizes, each beside memset or memcpy of
// the same number of bytes in the same run: the ratio of the two is what to
// watch, since the machine's own speed varies from run to run.

#include <benchmark/benchmark.h>

#include <cstring>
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
