/*
 * Finds the vector instructions that the processor and system support and settles the level for
 * the pixel loops. Detect probes once, ProcessorLevel turns the result into a level, and
 * ActiveLevel lowers that by the environment and keeps it in one atomic. The testing setters write
 * the same atomic, so they take the place of the environment's choice until it is reset.
 */
#include "video/simd.h"

#include <cpuid.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace simd {
namespace {

Features Detect() {
  Features f;
  unsigned a, b, c, d;
  if (__get_cpuid_max(0, nullptr) < 7) return f;
  __cpuid(1, a, b, c, d);
  // The OSXSAVE bit has to be checked before xgetbv, which is an illegal instruction without it.
  if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return f;
  unsigned lo, hi;
  asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6) != 6) return f;  // xmm and ymm state
  __cpuid_count(7, 0, a, b, c, d);
  f.avx2 = (b & bit_AVX2) != 0;
  // opmask, upper halves of zmm0-15 and zmm16-31 as well
  const bool zmm_state = (lo & 0xE6) == 0xE6;
  f.avx512bw = f.avx2 && zmm_state && (b & bit_AVX512F) && (b & bit_AVX512BW) && (b & bit_AVX512VL);
  f.avx512vbmi = f.avx512bw && (c & bit_AVX512VBMI);
  return f;
}

Level FromEnvironment(Level processor) {
  const char* disable = std::getenv("ZAN_DISABLE_SIMD");
  if (disable != nullptr && std::strcmp(disable, "1") == 0) return Level::kScalar;
  const char* wanted = std::getenv("ZAN_SIMD");
  if (wanted == nullptr) return processor;
  for (Level level : {Level::kScalar, Level::kSse2, Level::kAvx2, Level::kAvx512}) {
    // The wish can only lower the level: "avx512" on an AVX2 processor gives kAvx2.
    if (std::strcmp(wanted, LevelName(level)) == 0) return level < processor ? level : processor;
  }
  return processor;  // an unknown name caps nothing
}

constexpr int kUnset = -1;
std::atomic<int> chosen{kUnset};

}  // namespace

const Features& ProcessorFeatures() {
  static const Features features = Detect();
  return features;
}

Level ProcessorLevel() {
  const Features& f = ProcessorFeatures();
  return f.avx512bw ? Level::kAvx512 : f.avx2 ? Level::kAvx2 : Level::kSse2;
}

Level ActiveLevel() {
  // Relaxed order is enough, since no other data hangs on this value; threads that arrive together
  // each work out the level and store it.
  int level = chosen.load(std::memory_order_relaxed);
  if (level == kUnset) {
    level = static_cast<int>(FromEnvironment(ProcessorLevel()));
    chosen.store(level, std::memory_order_relaxed);
  }
  return static_cast<Level>(level);
}

const char* LevelName(Level level) {
  switch (level) {
    case Level::kScalar:
      return "scalar";
    case Level::kSse2:
      return "sse2";
    case Level::kAvx2:
      return "avx2";
    case Level::kAvx512:
      return "avx512";
  }
  return "scalar";
}

void SetLevelForTesting(Level level) {
  const Level processor = ProcessorLevel();
  chosen.store(static_cast<int>(level < processor ? level : processor), std::memory_order_relaxed);
}

void ResetLevelForTesting() { chosen.store(kUnset, std::memory_order_relaxed); }

}  // namespace simd
