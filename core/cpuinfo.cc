// Processor features, from the CPUID instruction, computed once per process.
#include "core/cpuinfo.h"

#include <atomic>
#include <cstdint>

namespace {

// Relaxed is enough: two first queries at once compute the same word.
std::atomic<Uint32> feature_word{kCpuFeaturesUnknown};

// A processor has CPUID when bit 21 of the flags register can be toggled.
bool ProcessorHasCpuid() {
#if defined(__x86_64__)
  std::uint64_t original, changed;
  // The pushes write below the stack pointer, where the compiler may keep
  // locals of this leaf function (the red zone), so step over it first.
  asm volatile(
      "sub $128, %%rsp\n\t"
      "pushfq\n\t"
      "pop %0\n\t"
      "mov %0, %1\n\t"
      "xor $0x200000, %1\n\t"
      "push %1\n\t"
      "popfq\n\t"
      "pushfq\n\t"
      "pop %1\n\t"
      "push %0\n\t"
      "popfq\n\t"
      "add $128, %%rsp"
      : "=&r"(original), "=&r"(changed)
      :
      : "cc", "memory");
  return ((original ^ changed) & 0x200000) != 0;
#else
  return false;
#endif
}

CpuidRegisters ProcessorCpuid(Uint32 function) {
  CpuidRegisters r{};
#if defined(__x86_64__)
  asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(function), "c"(0));
#else
  (void)function;
#endif
  return r;
}

}  // namespace

Uint32 ZAN_ComputeCpuFeatures(bool has_cpuid, const CpuidQuery& cpuid) {
  if (!has_cpuid) return 0;

  Uint32 standard = 0;
  if (cpuid(0).eax >= 1) standard = cpuid(1).edx;
  // Processors without the extended range answer the highest standard
  // function's data here, which is below 0x80000000 as an unsigned number.
  Uint32 extended = 0;
  if (cpuid(0x80000000u).eax >= 0x80000001u) extended = cpuid(0x80000001u).edx;

  Uint32 word = 0;
  if (standard & 0x00000010u) word |= kCpuRDTSC;
  if (standard & 0x00800000u) word |= kCpuMMX;
  if (extended & 0x00400000u) word |= kCpuMMXExt;
  if (extended & 0x80000000u) word |= kCpu3DNow;
  if (extended & 0x40000000u) word |= kCpu3DNowExt;
  if (standard & 0x02000000u) word |= kCpuSSE;
  if (standard & 0x04000000u) word |= kCpuSSE2;
  return word;
}

Uint32 ZAN_CpuFeatures() {
  Uint32 word = feature_word.load(std::memory_order_relaxed);
  if (word == kCpuFeaturesUnknown) {
    // Built in a local and stored once, so that a query racing the first one
    // never sees a partly filled word.
    word = ZAN_ComputeCpuFeatures(ProcessorHasCpuid(), ProcessorCpuid);
    feature_word.store(word, std::memory_order_relaxed);
  }
  return word;
}

void ZAN_SetCpuFeatures(Uint32 word) { feature_word.store(word, std::memory_order_relaxed); }

int ZAN_HasRDTSC(void) { return (ZAN_CpuFeatures() & kCpuRDTSC) != 0; }
int ZAN_HasMMX(void) { return (ZAN_CpuFeatures() & kCpuMMX) != 0; }
int ZAN_HasMMXExt(void) { return (ZAN_CpuFeatures() & kCpuMMXExt) != 0; }
int ZAN_Has3DNow(void) { return (ZAN_CpuFeatures() & kCpu3DNow) != 0; }
int ZAN_Has3DNowExt(void) { return (ZAN_CpuFeatures() & kCpu3DNowExt) != 0; }
int ZAN_HasSSE(void) { return (ZAN_CpuFeatures() & kCpuSSE) != 0; }
int ZAN_HasSSE2(void) { return (ZAN_CpuFeatures() & kCpuSSE2) != 0; }
// No processor of this family has AltiVec.
int ZAN_HasAltiVec(void) { return 0; }
