// Which vector instructions the pixel loops may use, decided once per process
// from the processor and the system (the system must save the wide registers
// across thread switches), and capped by the environment:
//   ZAN_DISABLE_SIMD=1            the scalar loops only;
//   ZAN_SIMD=scalar|sse2|avx2|avx512   at most that level.
// Kernels for a level above the x86_64 baseline are compiled per function with
// target attributes, so the library runs on any x86_64 processor; each is
// chosen inside its scalar member and gives exactly that member's bytes.
#pragma once

// Target attributes for kernels of one level. A kernel written once as an
// always-inline template over plain integer arithmetic (or over a small vector
// abstraction), instantiated in one function per level under these, is
// compiled for each level's instructions from the same source.
#define ZAN_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt,fma")))
#define ZAN_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,bmi,bmi2,popcnt,lzcnt,fma")))

namespace simd {

enum class Level { kScalar = 0, kSse2 = 1, kAvx2 = 2, kAvx512 = 3 };

struct Features {
  bool avx2 = false;        // AVX2 with the OS saving the ymm state
  bool avx512bw = false;    // AVX-512 F, BW and VL with the OS saving zmm and mask state
  bool avx512vbmi = false;  // and VBMI
};

// What this processor and system offer, read once.
const Features& ProcessorFeatures();

// The highest level the processor offers.
Level ProcessorLevel();

// The level the pixel loops use: the processor's, capped by the environment
// (read once) or by SetLevelForTesting.
Level ActiveLevel();

// "scalar", "sse2", "avx2" or "avx512".
const char* LevelName(Level level);

// Caps the level for the rest of the process (tests, benchmarks); a level
// above the processor's is lowered to it. ResetLevelForTesting goes back to
// the environment's choice.
void SetLevelForTesting(Level level);
void ResetLevelForTesting();

// The kernel of the active level, falling back to the next lower one where a
// level has none (null).
template <class Kernel>
Kernel Pick(Kernel scalar, Kernel sse2, Kernel avx2, Kernel avx512) {
  const Kernel by_level[] = {scalar, sse2, avx2, avx512};
  for (int level = static_cast<int>(ActiveLevel()); level > 0; --level) {
    if (by_level[level] != nullptr) return by_level[level];
  }
  return scalar;
}

}  // namespace simd
