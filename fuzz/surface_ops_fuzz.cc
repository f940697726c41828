// Fuzz target for surfaces, blits, colour keys, alpha, run-length encoding,
// conversion and stretching: each input is a short program of surface
// operations (fuzz/surface_ops.h), run on a headless virtual display. Any
// program must end without an out-of-bounds access, a leak, undefined
// behaviour or a broken promise of the interface.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/surface_ops.h"
#include "zan/error.h"

// Sizes up to INT_MAX make the surface module ask for gigabytes, which
// libFuzzer's -malloc_limit_mb would report as running out of memory: the
// allocator refuses anything beyond 64 MiB instead, and such requests take the
// library's out-of-memory paths, as they would on a machine short of memory.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=64";
}

extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!zan_fuzz::StartVirtualDisplay()) {
    std::fprintf(stderr, "surface_ops_fuzz: cannot start the virtual display: %s\n", ZAN_GetError());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string finding = zan_fuzz::RunProgram(data, size);
  if (!finding.empty()) {
    std::fprintf(stderr, "surface_ops_fuzz: %s\n", finding.c_str());
    std::abort();
  }
  return 0;
}
