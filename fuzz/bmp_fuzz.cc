// Fuzz target for the BMP loader: any byte string must give either a surface
// whose every pixel byte can be read, or null with a message, and never an
// out-of-bounds access, a leak or undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "zan/error.h"
#include "zan/rwops.h"
#include "zan/video.h"

namespace {

// Inputs beyond this hold nothing a smaller one cannot, and only slow the run.
constexpr std::size_t kMaxInput = 1 << 20;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "bmp_fuzz: %s\n", what);
  std::abort();
}

// Reads every byte of every row and every palette entry, so that a surface
// whose storage is smaller than its header claims shows up as a sanitizer
// report here rather than later in a client.
unsigned Touch(ZAN_Surface* s) {
  const ZAN_PixelFormat* format = s->format;
  if (format == nullptr) {
    Fail("loaded surface has no pixel format");
  }
  unsigned sum = 0;
  if (format->palette != nullptr) {
    const ZAN_Palette* palette = format->palette;
    if (palette->ncolors < 0 || palette->ncolors > 256) {
      Fail("palette colour count out of range");
    }
    for (int i = 0; i < palette->ncolors; ++i) {
      sum += palette->colors[i].r + palette->colors[i].g + palette->colors[i].b;
    }
  }
  if (s->width <= 0 || s->height <= 0) {
    return sum;
  }
  const std::size_t row_bytes = static_cast<std::size_t>(s->width) * format->bytes_per_pixel;
  if (s->pitch < row_bytes) {
    Fail("pitch shorter than a row of pixels");
  }
  if (ZAN_LockSurface(s) != 0) {
    Fail("a fresh software surface cannot be locked");
  }
  const auto* pixels = static_cast<const std::uint8_t*>(s->pixels);
  if (pixels == nullptr) {
    Fail("surface with a size but no pixels");
  }
  for (int y = 0; y < s->height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * s->pitch;
    for (std::size_t x = 0; x < s->pitch; ++x) {
      sum += row[x];
    }
  }
  ZAN_UnlockSurface(s);
  return sum;
}

}  // namespace

// A header announcing a huge image makes the surface module ask for up to
// 2 GiB before a single row is read, which libFuzzer's -malloc_limit_mb would
// report as running out of memory. Rows are read from the input, and a 1-bit
// row expands eightfold, so no input under kMaxInput can fill a surface above
// 8 MiB. The allocator refuses anything beyond 64 MiB (libFuzzer's own tables
// take about 20 MiB in one piece), and such headers take the loader's
// out-of-memory path, as they would on a machine short of memory, at a
// fraction of the cost of handing out the storage.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) {
    return -1;
  }
  ZAN_RW* src = ZAN_RWFromConstMem(data, static_cast<Sint32>(size));
  if (src == nullptr) {
    return 0;
  }
  ZAN_Surface* s = ZAN_LoadBMP_RW(src, 1);
  if (s == nullptr) {
    if (ZAN_GetError()[0] == '\0') {
      Fail("load failed without a message");
    }
    return 0;
  }
  static volatile unsigned sink;
  sink = sink + Touch(s);
  ZAN_FreeSurface(s);
  return 0;
}
