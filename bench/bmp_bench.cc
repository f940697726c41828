// Loading BMP images from memory beside the least any loader must do: copy the
// pixel rows, bottom-up, out of the file image. The ratio of the two is what to
// watch; both run in the same process on the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "zan/zan.h"

namespace {

struct BmpImage {
  std::vector<Uint8> file;
  std::size_t pixel_offset = 0;
  int row_bytes = 0;  // padded length of one row in the file
  int height = 0;
};

// A file image made by the library's own saver from a patterned surface.
BmpImage Make(int width, int height, int depth) {
  ZAN_Surface* s = ZAN_CreateRGBSurface(ZAN_SWSURFACE, width, height, depth, 0, 0, 0, 0);
  auto* bytes = static_cast<Uint8*>(s->pixels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < s->pitch; ++x) bytes[y * s->pitch + x] = static_cast<Uint8>(x * 3 + y);
  if (s->format->palette != nullptr) {
    for (int i = 0; i < s->format->palette->ncolors; ++i) {
      s->format->palette->colors[i] =
          ZAN_Color{static_cast<Uint8>(i), static_cast<Uint8>(255 - i), static_cast<Uint8>(i * 7), 0};
    }
  }
  BmpImage image;
  image.file.resize(static_cast<std::size_t>(s->pitch) * height + 4096);
  ZAN_RW* rw = ZAN_RWFromMem(image.file.data(), static_cast<int>(image.file.size()));
  if (ZAN_SaveBMP_RW(s, rw, 0) < 0) image.file.clear();
  const Sint32 end = rw->seek(rw, 0, ZAN_SEEK_CUR);
  rw->close(rw);
  if (!image.file.empty()) {
    image.file.resize(static_cast<std::size_t>(end));
    std::uint32_t offset;
    std::memcpy(&offset, image.file.data() + 10, 4);  // the pixel data offset of the file header
    image.pixel_offset = offset;
  }
  image.row_bytes = (width * depth / 8 + 3) & ~3;
  image.height = height;
  ZAN_FreeSurface(s);
  return image;
}

void BM_LoadBMP(benchmark::State& state) {
  const BmpImage image = Make(state.range(0), state.range(1), state.range(2));
  if (image.file.empty()) state.SkipWithError("could not make the BMP image");
  for (auto _ : state) {
    ZAN_Surface* s =
        ZAN_LoadBMP_RW(ZAN_RWFromConstMem(image.file.data(), static_cast<int>(image.file.size())), 1);
    if (s == nullptr) {
      state.SkipWithError(ZAN_GetError());
      break;
    }
    benchmark::DoNotOptimize(s->pixels);
    ZAN_FreeSurface(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.row_bytes * image.height);
}

void BM_RowCopy(benchmark::State& state) {
  const BmpImage image = Make(state.range(0), state.range(1), state.range(2));
  if (image.file.empty()) state.SkipWithError("could not make the BMP image");
  std::vector<Uint8> pixels(static_cast<std::size_t>(image.row_bytes) * image.height);
  for (auto _ : state) {
    const Uint8* row = image.file.data() + image.pixel_offset;
    for (int y = image.height - 1; y >= 0; --y, row += image.row_bytes) {
      std::memcpy(pixels.data() + static_cast<std::size_t>(y) * image.row_bytes, row, image.row_bytes);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * image.row_bytes * image.height);
}

void Images(benchmark::internal::Benchmark* b) { b->Args({1920, 1080, 24})->Args({640, 480, 8}); }

BENCHMARK(BM_LoadBMP)->Apply(Images);
BENCHMARK(BM_RowCopy)->Apply(Images);

}  // namespace

BENCHMARK_MAIN();
