#include "core/cpuinfo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// A processor described by its CPUID answers. Like real processors, it answers
// functions past its range with data anyway (here: all bits set), so that a
// missing range check shows.
struct FakeProcessor {
  const char* name;
  bool has_cpuid;
  Uint32 highest_standard;  // CPUID 0, EAX
  Uint32 standard_edx;      // CPUID 1, EDX
  Uint32 highest_extended;  // CPUID 0x80000000, EAX
  Uint32 extended_edx;      // CPUID 0x80000001, EDX
  Uint32 expected_word;
  friend void PrintTo(const FakeProcessor& c, std::ostream* os) { *os << c.name; }
};

CpuidRegisters Answer(const FakeProcessor& cpu, Uint32 function) {
  CpuidRegisters r{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  if (function == 0) r.eax = cpu.highest_standard;
  if (function == 1 && cpu.highest_standard >= 1) r.edx = cpu.standard_edx;
  if (function == 0x80000000u) r.eax = cpu.highest_extended;
  if (function == 0x80000001u && cpu.highest_extended >= 0x80000001u) r.edx = cpu.extended_edx;
  return r;
}

class FeatureWordTest : public ::testing::TestWithParam<FakeProcessor> {};

TEST_P(FeatureWordTest, MatchesTheProcessor) {
  const FakeProcessor& cpu = GetParam();
  bool queried = false;
  Uint32 word = ZAN_ComputeCpuFeatures(cpu.has_cpuid, [&](Uint32 function) {
    queried = true;
    return Answer(cpu, function);
  });
  EXPECT_EQ(word, cpu.expected_word) << std::hex << "word 0x" << word;
  if (!cpu.has_cpuid) {
    EXPECT_FALSE(queried) << "CPUID must not run where the processor lacks it";
  }
}

// Flag bits: standard EDX TSC 0x10, MMX 0x800000, SSE 0x2000000, SSE2 0x4000000;
// extended EDX MMX Ext 0x400000, 3DNow Ext 0x40000000, 3DNow 0x80000000.
INSTANTIATE_TEST_SUITE_P(
    Processors, FeatureWordTest,
    ::testing::Values(
        // SSE2 without 3DNow: TSC, MMX, SSE, SSE2 and bits that are no feature of ours.
        FakeProcessor{"Sse2No3DNow", true, 0x0D, 0x0783FBFFu, 0x80000008u, 0x2C100800u, 0x0C3},
        FakeProcessor{"Athlon", true, 1, 0x0383F9FFu, 0x80000008u, 0xC1C3F9FFu, 0x077},
        // 3DNow without its extension, and extended MMX without 3DNow.
        FakeProcessor{"K6_2", true, 1, 0x008021BFu, 0x80000005u, 0x80000800u, 0x013},
        FakeProcessor{"Zen", true, 0x10, 0x178BFBFFu, 0x80000020u, 0x2FD3FBFFu, 0x0C7},
        // The extended range ends below 0x80000001: the all-ones EDX must not count.
        FakeProcessor{"ExtendedRangeEndsAt80000000", true, 2, 0x00800010u, 0x80000000u, 0, 0x003},
        // An old processor answers the highest standard function's data, a small
        // number that only an unsigned comparison keeps below the range.
        FakeProcessor{"NoExtendedRange", true, 2, 0x00800010u, 0x00000002u, 0, 0x003},
        FakeProcessor{"HighestStandardFunctionZero", true, 0, 0, 0x80000001u, 0x00400000u, 0x004},
        FakeProcessor{"NoCpuid", false, 5, 0xFFFFFFFFu, 0x80000008u, 0xFFFFFFFFu, 0},
        // Everything set: only the seven feature bits, never 0x08 or 0x100 and up.
        FakeProcessor{"AllFlags", true, 1, 0xFFFFFFFFu, 0x80000001u, 0xFFFFFFFFu, 0x0F7}),
    [](const auto& info) { return std::string(info.param.name); });

// Restores the word of this processor after a test has planted its own.
class QueryTest : public ::testing::Test {
 protected:
  void TearDown() override { ZAN_SetCpuFeatures(kCpuFeaturesUnknown); }
};

TEST_F(QueryTest, EachQueryReadsItsOwnBit) {
  int (*const queries[])() = {ZAN_HasRDTSC,    ZAN_HasMMX, ZAN_HasMMXExt, ZAN_Has3DNow,
                              ZAN_Has3DNowExt, ZAN_HasSSE, ZAN_HasSSE2};
  const Uint32 bits[] = {0x001, 0x002, 0x004, 0x010, 0x020, 0x040, 0x080};
  for (int q = 0; q < 7; ++q) {
    ZAN_SetCpuFeatures(bits[q]);
    for (int other = 0; other < 7; ++other) {
      EXPECT_EQ(queries[other](), other == q ? 1 : 0)
          << "word 0x" << std::hex << bits[q] << ", query " << other;
    }
    EXPECT_EQ(ZAN_HasAltiVec(), 0);
  }
  ZAN_SetCpuFeatures(0x1FF);
  EXPECT_EQ(ZAN_HasAltiVec(), 0);
}

// The first processor's flags as the kernel lists them.
std::set<std::string> KernelCpuFlags() {
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    if (line.rfind("flags", 0) != 0) continue;
    std::istringstream words(line.substr(line.find(':') + 1));
    std::set<std::string> flags;
    for (std::string flag; words >> flag;) flags.insert(flag);
    return flags;
  }
  return {};
}

TEST_F(QueryTest, AgreesWithTheKernel) {
  std::set<std::string> flags = KernelCpuFlags();
  ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
  ZAN_SetCpuFeatures(kCpuFeaturesUnknown);
  const std::map<std::string, int (*)()> queries = {
      {"tsc", ZAN_HasRDTSC},         {"mmx", ZAN_HasMMX}, {"mmxext", ZAN_HasMMXExt}, {"3dnow", ZAN_Has3DNow},
      {"3dnowext", ZAN_Has3DNowExt}, {"sse", ZAN_HasSSE}, {"sse2", ZAN_HasSSE2},
  };
  for (const auto& [flag, query] : queries) {
    EXPECT_EQ(query(), flags.count(flag) ? 1 : 0) << "flag " << flag;
  }
  EXPECT_EQ(ZAN_HasAltiVec(), 0);
  // Every x86-64 processor has these, so the test cannot pass on a word of 0.
  EXPECT_EQ(ZAN_HasSSE2(), 1);
  EXPECT_NE(ZAN_CpuFeatures(), kCpuFeaturesUnknown);
}

}  // namespace
