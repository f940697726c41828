// Processor features: the feature word behind the ZAN_Has... queries.
#pragma once

#include <functional>

#include "zan/cpuinfo.h"
#include "zan/types.h"

inline constexpr Uint32 kCpuRDTSC = 0x001;
inline constexpr Uint32 kCpuMMX = 0x002;
inline constexpr Uint32 kCpuMMXExt = 0x004;
inline constexpr Uint32 kCpu3DNow = 0x010;
inline constexpr Uint32 kCpu3DNowExt = 0x020;
inline constexpr Uint32 kCpuSSE = 0x040;
inline constexpr Uint32 kCpuSSE2 = 0x080;
inline constexpr Uint32 kCpuAltiVec = 0x100;
// The word before it is first computed.
inline constexpr Uint32 kCpuFeaturesUnknown = 0xFFFFFFFFu;

struct CpuidRegisters {
  Uint32 eax, ebx, ecx, edx;
};

// Answers what the CPUID instruction answers for one function number.
using CpuidQuery = std::function<CpuidRegisters(Uint32 function)>;

// The feature word of a processor that has the CPUID instruction or not and
// answers it through cpuid (not called when has_cpuid is false).
Uint32 ZAN_ComputeCpuFeatures(bool has_cpuid, const CpuidQuery& cpuid);

// The feature word of this processor, computed on first use.
Uint32 ZAN_CpuFeatures();

// Replaces the stored word; kCpuFeaturesUnknown has the next query compute it
// again. Lets tests run the queries against a word of their choice.
void ZAN_SetCpuFeatures(Uint32 word);
