// YUV overlay conversion: I420 (IYUV) and YUY2 samples onto XRGB8888 and
// RGB565 surfaces at 1x through the public calls, at each converter tier
// (ZAN_YUV_TIER caps it when the overlay is made), beside libyuv converting
// the same planes in the same run; and the 2x and stretched paths. Rates are
// output pixels per second; bench/ratios.py prints ours over libyuv's. Both
// sides convert the same sizes from warm caches into surfaces of the same
// pitch, ours through the whole display call. On a shared machine compare
// medians of interleaved repetitions (the rows ending in "_median"): run
// bench/ratios.py build/bench/yuv_bench with --benchmark_repetitions=10
// --benchmark_enable_random_interleaving=true
// --benchmark_report_aggregates_only=true.

#include <benchmark/benchmark.h>
#include <libyuv.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zan/zan.h"

namespace {

struct Target {
  const char* name;
  int depth;
  Uint32 r, g, b;
};

constexpr Target kXrgb{"xrgb8888", 32, 0x00FF0000, 0x0000FF00, 0x000000FF};
constexpr Target kRgb565{"rgb565", 16, 0xF800, 0x07E0, 0x001F};

struct Source {
  const char* name;
  Uint32 fourcc;
};

constexpr Source kI420{"i420", ZAN_FOURCC_IYUV};
constexpr Source kYuy2{"yuy2", ZAN_FOURCC_YUY2};

// Samples that vary across the picture, so every clamp and lookup is used.
void Pattern(std::vector<Uint8>& bytes) {
  std::uint32_t x = 12345;
  for (Uint8& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<Uint8>(x >> 16);
  }
}

void FillOverlay(ZAN_Overlay* o) {
  for (int p = 0; p < o->planes; ++p) {
    const int rows = p == 0 ? o->height : (o->height + 1) / 2;
    std::vector<Uint8> bytes(static_cast<std::size_t>(o->pitches[p]) * rows);
    Pattern(bytes);
    std::copy(bytes.begin(), bytes.end(), o->pixels[p]);
  }
}

// Ours: the overlay shown at dst_w x dst_h (its own size: 1x).
void BM_YUV(benchmark::State& state, Source source, Target target, const char* tier, int w, int h, int dst_w,
            int dst_h) {
  if (tier != nullptr) {
    setenv("ZAN_YUV_TIER", tier, 1);
  } else {
    unsetenv("ZAN_YUV_TIER");
  }
  ZAN_Surface* display =
      ZAN_CreateRGBSurface(ZAN_SWSURFACE, dst_w, dst_h, target.depth, target.r, target.g, target.b, 0);
  ZAN_Overlay* overlay = display != nullptr ? ZAN_CreateYUVOverlay(w, h, source.fourcc, display) : nullptr;
  unsetenv("ZAN_YUV_TIER");
  if (overlay == nullptr) {
    state.SkipWithError(ZAN_GetError());
    ZAN_FreeSurface(display);
    return;
  }
  FillOverlay(overlay);
  ZAN_Rect dst{0, 0, static_cast<Uint16>(dst_w), static_cast<Uint16>(dst_h)};
  if (ZAN_DisplayYUVOverlay(overlay, &dst) < 0) state.SkipWithError(ZAN_GetError());
  for (auto _ : state) {
    ZAN_DisplayYUVOverlay(overlay, &dst);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * dst_w * dst_h);
  ZAN_FreeYUVOverlay(overlay);
  ZAN_FreeSurface(display);
}

enum class Peer { kI420ToArgb, kYuy2ToArgb, kI420ToRgb565 };

void BM_Libyuv(benchmark::State& state, Peer peer, int w, int h) {
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  std::vector<Uint8> y(static_cast<std::size_t>(w) * h), u(static_cast<std::size_t>(cw) * ch), v(u.size()),
      yuy2(static_cast<std::size_t>(4) * cw * h);
  for (auto* plane : {&y, &u, &v, &yuy2}) Pattern(*plane);
  const int out_bytes = peer == Peer::kI420ToRgb565 ? 2 : 4;
  std::vector<Uint8> out(static_cast<std::size_t>(w) * h * out_bytes);
  auto run = [&] {
    switch (peer) {
      case Peer::kI420ToArgb:
        return libyuv::I420ToARGB(y.data(), w, u.data(), cw, v.data(), cw, out.data(), w * 4, w, h);
      case Peer::kYuy2ToArgb:
        return libyuv::YUY2ToARGB(yuy2.data(), 4 * cw, out.data(), w * 4, w, h);
      default:
        return libyuv::I420ToRGB565(y.data(), w, u.data(), cw, v.data(), cw, out.data(), w * 2, w, h);
    }
  };
  if (run() != 0) state.SkipWithError("libyuv refused the conversion");
  for (auto _ : state) {
    benchmark::DoNotOptimize(run());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * w * h);
}

struct Size {
  int w, h;
};
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}};

void Register() {
  struct Tier {
    const char* name;
    const char* cap;  // ZAN_YUV_TIER, or null for the processor's best
  };
  const Tier tiers[] = {{"table", "table"}, {"sse2", "sse2"}, {"avx2", "avx2"}, {"best", nullptr}};
  for (const Size s : kSizes) {
    const std::string size = "/" + std::to_string(s.w) + "/" + std::to_string(s.h);
    for (const Source& source : {kI420, kYuy2}) {
      for (const Target& target : {kXrgb, kRgb565}) {
        for (const Tier& tier : tiers) {
          const std::string name =
              std::string("BM_YUV/") + source.name + "_to_" + target.name + "/" + tier.name + size;
          benchmark::RegisterBenchmark(name.c_str(), BM_YUV, source, target, tier.cap, s.w, s.h, s.w, s.h);
        }
      }
    }
    benchmark::RegisterBenchmark(("BM_Libyuv/i420_to_xrgb8888" + size).c_str(), BM_Libyuv, Peer::kI420ToArgb,
                                 s.w, s.h);
    benchmark::RegisterBenchmark(("BM_Libyuv/yuy2_to_xrgb8888" + size).c_str(), BM_Libyuv, Peer::kYuy2ToArgb,
                                 s.w, s.h);
    benchmark::RegisterBenchmark(("BM_Libyuv/i420_to_rgb565" + size).c_str(), BM_Libyuv, Peer::kI420ToRgb565,
                                 s.w, s.h);
  }
  // The 2x converter and the stretched path (1x into the stretch surface,
  // then the stretch), from 640 x 480 samples.
  for (const Source& source : {kI420, kYuy2}) {
    for (const Tier& tier : tiers) {
      const std::string tail = std::string(source.name) + "_to_xrgb8888/" + tier.name;
      benchmark::RegisterBenchmark(("BM_YUV2x/" + tail + "/1280/960").c_str(), BM_YUV, source, kXrgb,
                                   tier.cap, 640, 480, 1280, 960);
      benchmark::RegisterBenchmark(("BM_YUVStretch/" + tail + "/1024/768").c_str(), BM_YUV, source, kXrgb,
                                   tier.cap, 640, 480, 1024, 768);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
