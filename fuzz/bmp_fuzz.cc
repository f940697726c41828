// Fuzz target for the BMP loader: any byte string must give either a surface
// that every later call can use, or null with a message, and never an
// out-of-bounds access, a leak or undefined behaviour. A loaded surface is
// blitted onto screens of every depth in each state a sprite can be in,
// converted to their formats, and saved and loaded again, because the loader
// decides what palettes and pixel values those calls meet.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/surface_exercise.h"
#include "zan/error.h"
#include "zan/rwops.h"
#include "zan/video.h"

namespace {

// Inputs beyond this hold nothing a smaller one cannot, and only slow the run.
constexpr std::size_t kMaxInput = 1 << 20;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bmp_fuzz: %s\n", what.c_str());
  std::abort();
}

}  // namespace

// No allocator limit of our own: the loader refuses pixel data that the
// input cannot hold before it makes the surface, so no input under kMaxInput
// fills a surface above 8 MiB (a 1-bit row expands eightfold), and copies in
// other formats stay within a few times that. A header announcing gigabytes
// that reaches the allocator is a finding, reported by libFuzzer's
// -malloc_limit_mb.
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
  zan_fuzz::Findings findings;
  static volatile unsigned sink;
  sink = sink + zan_fuzz::ExerciseLoaded(s, data, size, findings);
  ZAN_FreeSurface(s);
  if (!findings.first().empty()) {
    Fail(findings.first());
  }
  return 0;
}
