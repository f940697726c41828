// Fills and blits through the public calls, each beside a peer doing the same
// work in the same process: memset or memcpy of the same bytes, or pixman
// converting or compositing the same pixels. Both sides of a row are
// registered together, so with --benchmark_enable_random_interleaving their
// repetitions interleave; bench/ratios.py prints the ratio of their medians,
// which is what to watch on a machine whose own speed varies from run to run.
// Rates are pixels per second on both sides.

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "video/fill.h"
#include "video/simd.h"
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
constexpr Format kIndex8 = {8, 0, 0, 0, 0};

ZAN_Surface* Make(const Format& f, int w, int h) {
  return ZAN_CreateRGBSurface(ZAN_SWSURFACE, w, h, f.depth, f.r, f.g, f.b, f.a);
}

std::size_t Bytes(const ZAN_Surface* s) { return static_cast<std::size_t>(s->pitch) * s->height; }

// Every byte of the surface varied, so that conversions see varied pixels.
void Pattern(ZAN_Surface* s) {
  auto* bytes = static_cast<Uint8*>(s->pixels);
  for (int y = 0; y < s->height; ++y)
    for (int x = 0; x < s->pitch; ++x) bytes[y * s->pitch + x] = static_cast<Uint8>(x * 7 + y * 13);
}

// The sources of the blending and keyed rows.
enum class Source {
  kPattern,        // Pattern() above
  kGradientAlpha,  // per-pixel alpha: every value from 0 to 255 along the rows
  kHalfKeyed,      // a sprite whose rows alternate opaque and transparent runs, half of it keyed out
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
  if (kind == Source::kPattern) {
    Pattern(s);
    return;
  }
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

// One side of a row, set up for one size: what a frame does, and what to free.
struct Work {
  std::function<void()> frame;
  std::vector<ZAN_Surface*> surfaces;
  std::vector<pixman_image_t*> images;
  std::string error;
};

using Setup = std::function<void(Work& work, int w, int h)>;

void Measure(benchmark::State& state, const Setup& setup, const std::string& label) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Work work;
  setup(work, w, h);
  if (work.error.empty() && !work.frame) work.error = "nothing to measure";
  if (!work.error.empty()) {
    state.SkipWithError(work.error.c_str());
  } else {
    work.frame();  // once outside the timing: lazy blit plans, run-length encoding, page faults
    for (auto _ : state) {
      work.frame();
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * w * h);
  if (!label.empty()) state.SetLabel(label);
  for (pixman_image_t* image : work.images) pixman_image_unref(image);
  for (ZAN_Surface* s : work.surfaces) ZAN_FreeSurface(s);
}

ZAN_Surface* Keep(Work& work, ZAN_Surface* s) {
  if (s == nullptr) {
    work.error = ZAN_GetError();
  } else {
    work.surfaces.push_back(s);
  }
  return s;
}

// --- our side -----------------------------------------------------------

Setup OurFill(const Format& format, Uint32 colour) {
  return [&format, colour](Work& work, int w, int h) {
    ZAN_Surface* s = Keep(work, Make(format, w, h));
    if (s == nullptr) return;
    if (ZAN_FillRect(s, nullptr, colour) < 0) work.error = ZAN_GetError();
    work.frame = [s, colour] { ZAN_FillRect(s, nullptr, colour); };
  };
}

struct BlitCase {
  const Format* src;
  const Format* dst;
  Source source;
  Uint32 flags;         // ZAN_SRCALPHA, ZAN_SRCCOLORKEY, with or without ZAN_RLEACCEL
  Uint8 surface_alpha;  // per-surface alpha, 255 when not used
};

// The source made and marked as a user would: the colour key through
// ZAN_SetColorKey, the per-surface alpha through ZAN_SetAlpha.
ZAN_Surface* MakeSource(Work& work, const BlitCase& c, int w, int h) {
  ZAN_Surface* src = Keep(work, Make(*c.src, w, h));
  if (src == nullptr) return nullptr;
  FillSource(src, c.source);
  const Uint32 rle = c.flags & ZAN_RLEACCEL;
  if (c.flags & ZAN_SRCCOLORKEY) ZAN_SetColorKey(src, ZAN_SRCCOLORKEY | rle, kKey);
  if (c.flags & ZAN_SRCALPHA) ZAN_SetAlpha(src, ZAN_SRCALPHA | rle, c.surface_alpha);
  return src;
}

Setup OurBlit(BlitCase c) {
  return [c](Work& work, int w, int h) {
    ZAN_Surface* src = MakeSource(work, c, w, h);
    ZAN_Surface* dst = Keep(work, Make(*c.dst, w, h));
    if (src == nullptr || dst == nullptr) return;
    Pattern(dst);
    if (ZAN_BlitSurface(src, nullptr, dst, nullptr) < 0) work.error = ZAN_GetError();
    work.frame = [src, dst] { ZAN_BlitSurface(src, nullptr, dst, nullptr); };
  };
}

// --- the peers ----------------------------------------------------------

// memset of the same bytes as the fill of a surface of the format.
Setup Memset(const Format& format) {
  return [&format](Work& work, int w, int h) {
    ZAN_Surface* s = Keep(work, Make(format, w, h));
    if (s == nullptr) return;
    work.frame = [s] { std::memset(s->pixels, 0x66, Bytes(s)); };
  };
}

// memcpy of the destination's bytes, as the limit for a blit that writes
// every destination byte: in one call, or one per row as a program copying a
// rectangle between two surfaces would write it.
enum class Copy { kWhole, kPerRow };

Setup Memcpy(const Format& format, Copy copy) {
  return [&format, copy](Work& work, int w, int h) {
    ZAN_Surface* src = Keep(work, Make(format, w, h));
    ZAN_Surface* dst = Keep(work, Make(format, w, h));
    if (src == nullptr || dst == nullptr) return;
    Pattern(src);
    if (copy == Copy::kWhole) {
      work.frame = [src, dst] { std::memcpy(dst->pixels, src->pixels, Bytes(dst)); };
      return;
    }
    work.frame = [src, dst] {
      const std::size_t row = static_cast<std::size_t>(src->width) * src->format->bytes_per_pixel;
      for (int y = 0; y < src->height; ++y) {
        std::memcpy(static_cast<Uint8*>(dst->pixels) + y * dst->pitch,
                    static_cast<Uint8*>(src->pixels) + y * src->pitch, row);
      }
    };
  };
}

pixman_format_code_t PixmanFormat(const Format& f) {
  if (&f == &kRGB565) return PIXMAN_r5g6b5;
  if (&f == &kRGB888) return PIXMAN_r8g8b8;
  return f.a != 0 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8;
}

pixman_image_t* Wrap(Work& work, pixman_format_code_t format, ZAN_Surface* s) {
  pixman_image_t* image =
      pixman_image_create_bits(format, s->width, s->height, static_cast<uint32_t*>(s->pixels), s->pitch);
  if (image == nullptr) {
    work.error = "pixman could not wrap a surface";
  } else {
    work.images.push_back(image);
  }
  return image;
}

// pixman over the same pixels: SRC for a plain conversion, OVER for blending
// (a per-pixel alpha source as it is, a per-surface alpha as a solid mask),
// and a keyed sprite as a source whose keyed pixels have alpha 0 and the rest
// alpha 255.
Setup Pixman(BlitCase c, pixman_op_t op) {
  return [c, op](Work& work, int w, int h) {
    ZAN_Surface* src = MakeSource(work, c, w, h);
    ZAN_Surface* dst = Keep(work, Make(*c.dst, w, h));
    if (src == nullptr || dst == nullptr) return;
    Pattern(dst);
    pixman_format_code_t src_format = PixmanFormat(*c.src);
    if (c.source == Source::kHalfKeyed) {
      src_format = PIXMAN_a8r8g8b8;
      for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(src->pixels) + y * src->pitch);
        for (int x = 0; x < w; ++x) row[x] = row[x] == kKey ? 0 : row[x] | 0xFF000000;
      }
    }
    pixman_image_t* from = Wrap(work, src_format, src);
    pixman_image_t* to = Wrap(work, PixmanFormat(*c.dst), dst);
    pixman_image_t* mask = nullptr;
    if ((c.flags & ZAN_SRCALPHA) != 0 && c.src->a == 0) {
      const pixman_color_t alpha = {0, 0, 0, static_cast<uint16_t>(c.surface_alpha * 257)};
      mask = pixman_image_create_solid_fill(&alpha);
      if (mask != nullptr) work.images.push_back(mask);
    }
    if (from == nullptr || to == nullptr) return;
    work.frame = [op, from, mask, to, w, h] {
      pixman_image_composite32(op, from, mask, to, 0, 0, 0, 0, 0, 0, w, h);
    };
  };
}

// --- the rows -----------------------------------------------------------

struct Row {
  const char* name;
  const char* label;
  Setup ours, peer;
};

const BlitCase kArgbOverXrgb = {&kARGB8888, &kXRGB8888, Source::kGradientAlpha, ZAN_SRCALPHA, 255};
const BlitCase kArgbOver565 = {&kARGB8888, &kRGB565, Source::kGradientAlpha, ZAN_SRCALPHA, 255};
const BlitCase kKeyed = {&kXRGB8888, &kXRGB8888, Source::kHalfKeyed, ZAN_SRCCOLORKEY, 255};

BlitCase Rle(BlitCase c) {
  c.flags |= ZAN_RLEACCEL;
  return c;
}

BlitCase Plain(const Format& src, const Format& dst) { return {&src, &dst, Source::kPattern, 0, 255}; }

BlitCase SurfaceAlpha(const Format& format, Uint8 alpha) {
  return {&format, &format, Source::kGradientAlpha, ZAN_SRCALPHA, alpha};
}

// The first eight are the headline table bench/ratios.py prints first, in
// its order; the rest cover the other depths and the run-length encoded twins.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"fill32", "32-bit fill vs memset", OurFill(kXRGB8888, 0x00336699), Memset(kXRGB8888)},
      {"8888_to_565", "8888 -> 565 vs pixman SRC", OurBlit(Plain(kXRGB8888, kRGB565)),
       Pixman(Plain(kXRGB8888, kRGB565), PIXMAN_OP_SRC)},
      {"565_to_8888", "565 -> 8888 vs pixman SRC", OurBlit(Plain(kRGB565, kARGB8888)),
       Pixman(Plain(kRGB565, kARGB8888), PIXMAN_OP_SRC)},
      {"argb_over_xrgb", "per-pixel alpha ARGB -> XRGB vs pixman OVER", OurBlit(kArgbOverXrgb),
       Pixman(kArgbOverXrgb, PIXMAN_OP_OVER)},
      {"colorkey32", "32-bit colour key vs memcpy", OurBlit(kKeyed), Memcpy(kXRGB8888, Copy::kWhole)},
      {"surface100_xrgb", "per-surface alpha (value 100) vs pixman OVER with a solid mask",
       OurBlit(SurfaceAlpha(kXRGB8888, 100)), Pixman(SurfaceAlpha(kXRGB8888, 100), PIXMAN_OP_OVER)},
      {"argb_over_565", "ARGB -> 565 with alpha vs pixman OVER", OurBlit(kArgbOver565),
       Pixman(kArgbOver565, PIXMAN_OP_OVER)},
      {"copy32", "same-format copy vs row memcpy", OurBlit(Plain(kXRGB8888, kXRGB8888)),
       Memcpy(kXRGB8888, Copy::kPerRow)},

      {"fill8", "8-bit fill vs memset", OurFill(kIndex8, 0x66), Memset(kIndex8)},
      {"fill16", "16-bit fill vs memset", OurFill(kRGB565, 0x3366), Memset(kRGB565)},
      {"fill24", "24-bit fill vs memset", OurFill(kRGB888, 0x00336699), Memset(kRGB888)},
      {"8888_to_888", "8888 -> 888 vs pixman SRC", OurBlit(Plain(kXRGB8888, kRGB888)),
       Pixman(Plain(kXRGB8888, kRGB888), PIXMAN_OP_SRC)},
      {"copy16", "16-bit same-format copy vs row memcpy", OurBlit(Plain(kRGB565, kRGB565)),
       Memcpy(kRGB565, Copy::kPerRow)},
      {"argb_over_xrgb_rle", "per-pixel alpha ARGB -> XRGB, run-length encoded, vs pixman OVER",
       OurBlit(Rle(kArgbOverXrgb)), Pixman(kArgbOverXrgb, PIXMAN_OP_OVER)},
      {"argb_over_565_rle", "ARGB -> 565 with alpha, run-length encoded, vs pixman OVER",
       OurBlit(Rle(kArgbOver565)), Pixman(kArgbOver565, PIXMAN_OP_OVER)},
      {"colorkey32_rle", "32-bit colour key, run-length encoded, vs memcpy", OurBlit(Rle(kKeyed)),
       Memcpy(kXRGB8888, Copy::kWhole)},
      {"colorkey32_pixman", "32-bit colour key vs pixman OVER of the sprite with alpha 0 or 255",
       OurBlit(kKeyed), Pixman(kKeyed, PIXMAN_OP_OVER)},
      {"surface128_xrgb", "per-surface alpha (value 128) vs pixman OVER with a solid mask",
       OurBlit(SurfaceAlpha(kXRGB8888, 128)), Pixman(SurfaceAlpha(kXRGB8888, 128), PIXMAN_OP_OVER)},
      {"surface100_565", "per-surface alpha (value 100) 565 vs pixman OVER with a solid mask",
       OurBlit(SurfaceAlpha(kRGB565, 100)), Pixman(SurfaceAlpha(kRGB565, 100), PIXMAN_OP_OVER)},
      {"surface128_565", "per-surface alpha (value 128) 565 vs pixman OVER with a solid mask",
       OurBlit(SurfaceAlpha(kRGB565, 128)), Pixman(SurfaceAlpha(kRGB565, 128), PIXMAN_OP_OVER)},
  };
  return rows;
}

void Register() {
  for (const Row& row : Rows()) {
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1920, 1080}}) {
      benchmark::RegisterBenchmark((std::string("BM_Ours/") + row.name).c_str(), Measure, row.ours,
                                   std::string(row.label))
          ->Args({w, h});
      benchmark::RegisterBenchmark((std::string("BM_Peer/") + row.name).c_str(), Measure, row.peer,
                                   std::string())
          ->Args({w, h});
    }
  }
}

std::string Features() {
  const simd::Features& f = simd::ProcessorFeatures();
  std::string list = "sse2";
  if (f.avx2) list += " avx2";
  if (f.avx512bw) list += " avx512bw";
  if (f.avx512vbmi) list += " avx512vbmi";
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register();
  benchmark::AddCustomContext("zan_processor_features", Features());
  benchmark::AddCustomContext("zan_processor_level", simd::LevelName(simd::ProcessorLevel()));
  benchmark::AddCustomContext("zan_active_level", simd::LevelName(simd::ActiveLevel()));
  const FillThresholds fills = FillThresholdsInUse();
  benchmark::AddCustomContext("zan_fill_fast_string_bytes", std::to_string(fills.fast_string));
  benchmark::AddCustomContext("zan_fill_streaming_bytes", std::to_string(fills.streaming));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
