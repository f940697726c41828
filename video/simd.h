// Which vector instructions the pixel loops may use, decided once per process
// from the processor and the system (the system must save the wide registers
// across thread switches), and capped by the environment:
//   ZAN_DISABLE_SIMD=1            the scalar loops only;
//   ZAN_SIMD=scalar|sse2|avx2|avx512   at most that level.
// Kernels for a level above the x86_64 baseline are compiled per function with
// target attributes, so the library runs on any x86_64 processor; each is
// chosen inside its scalar member and gives exactly that member's bytes.
#pragma once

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

}  // namespace simd
