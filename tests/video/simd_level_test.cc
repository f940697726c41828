// The processor level the pixel loops run at: the environment's caps, the
// testing override and the fall-back of the kernel choice.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "tests/support/formats.h"
#include "video/simd.h"
#include "video/yuv.h"

namespace {

using simd::Level;

// Sets or clears the two variables for one test and puts the level back.
class SimdEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    Save("ZAN_DISABLE_SIMD", &disable_);
    Save("ZAN_SIMD", &wanted_);
  }
  void TearDown() override {
    Restore("ZAN_DISABLE_SIMD", disable_);
    Restore("ZAN_SIMD", wanted_);
    simd::ResetLevelForTesting();
  }
  static void Set(const char* name, const char* value) {
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }

 private:
  struct Saved {
    bool set = false;
    std::string value;
  };
  static void Save(const char* name, Saved* saved) {
    const char* value = getenv(name);
    saved->set = value != nullptr;
    if (value != nullptr) saved->value = value;
  }
  static void Restore(const char* name, const Saved& saved) {
    Set(name, saved.set ? saved.value.c_str() : nullptr);
  }
  Saved disable_, wanted_;
};

Level Capped(Level level) { return level < simd::ProcessorLevel() ? level : simd::ProcessorLevel(); }

struct EnvironmentCase {
  const char* disable;
  const char* wanted;
  Level expected;  // before the processor's own cap
};

TEST_F(SimdEnvironment, VariablesCapTheProcessorLevel) {
  const EnvironmentCase cases[] = {
      {nullptr, nullptr, Level::kAvx512},  {"1", nullptr, Level::kScalar},
      {"1", "avx512", Level::kScalar},     {"0", nullptr, Level::kAvx512},
      {"", "sse2", Level::kSse2},          {nullptr, "scalar", Level::kScalar},
      {nullptr, "sse2", Level::kSse2},     {nullptr, "avx2", Level::kAvx2},
      {nullptr, "avx512", Level::kAvx512}, {nullptr, "AVX2", Level::kAvx512},
      {nullptr, "neon", Level::kAvx512},   {nullptr, "", Level::kAvx512},
  };
  for (const EnvironmentCase& c : cases) {
    Set("ZAN_DISABLE_SIMD", c.disable);
    Set("ZAN_SIMD", c.wanted);
    simd::ResetLevelForTesting();
    EXPECT_EQ(simd::ActiveLevel(), Capped(c.expected))
        << "ZAN_DISABLE_SIMD=" << (c.disable ? c.disable : "(unset)")
        << " ZAN_SIMD=" << (c.wanted ? c.wanted : "(unset)");
  }
}

TEST_F(SimdEnvironment, TestingOverrideIsCappedByTheProcessorAndReset) {
  Set("ZAN_DISABLE_SIMD", nullptr);
  Set("ZAN_SIMD", "sse2");
  simd::ResetLevelForTesting();
  simd::SetLevelForTesting(Level::kAvx512);
  EXPECT_EQ(simd::ActiveLevel(), simd::ProcessorLevel());
  simd::SetLevelForTesting(Level::kScalar);
  EXPECT_EQ(simd::ActiveLevel(), Level::kScalar);
  simd::ResetLevelForTesting();
  EXPECT_EQ(simd::ActiveLevel(), Level::kSse2);
}

int Scalar() { return 0; }
int Sse2() { return 1; }
int Avx2() { return 2; }

TEST_F(SimdEnvironment, PickFallsBackToTheNextLowerKernel) {
  using Kernel = int (*)();
  for (Level level : {Level::kScalar, Level::kSse2, Level::kAvx2, Level::kAvx512}) {
    simd::SetLevelForTesting(level);
    const int active = static_cast<int>(simd::ActiveLevel());
    EXPECT_EQ(simd::Pick<Kernel>(Scalar, Sse2, Avx2, nullptr)(), active < 2 ? active : 2);
    EXPECT_EQ(simd::Pick<Kernel>(Scalar, nullptr, Avx2, nullptr)(), active >= 2 ? 2 : 0);
    EXPECT_EQ(simd::Pick<Kernel>(Scalar, nullptr, nullptr, nullptr)(), 0);
  }
}

// The YUV converters answer to the same caps: the table at the scalar level,
// at most a level's own tier above it.
TEST_F(SimdEnvironment, LevelCapsTheYUVConverters) {
  const test_formats::Format xrgb = test_formats::Make(test_formats::kXrgb8888);
  ASSERT_NE(xrgb, nullptr);
  for (bool planar : {true, false}) {
    simd::SetLevelForTesting(Level::kScalar);
    EXPECT_EQ(ChooseYUVConverters(planar, xrgb.get()).convert_1x, TableConverters(planar, 4).convert_1x);
    simd::SetLevelForTesting(Level::kSse2);
    const YUVConverters sse2 = FastConverters(YUVTier::kSSE2, planar, xrgb.get());
    EXPECT_EQ(ChooseYUVConverters(planar, xrgb.get()).convert_1x,
              sse2.convert_1x != nullptr ? sse2.convert_1x : TableConverters(planar, 4).convert_1x);
  }
}

// The processor's features are consistent with the level it reports: each
// level needs the one below.
TEST(SimdProcessor, FeaturesNestAndNameTheLevel) {
  const simd::Features& f = simd::ProcessorFeatures();
  EXPECT_TRUE(!f.avx512vbmi || f.avx512bw);
  EXPECT_TRUE(!f.avx512bw || f.avx2);
  const Level level = simd::ProcessorLevel();
  EXPECT_EQ(level == Level::kAvx512, f.avx512bw);
  EXPECT_EQ(level >= Level::kAvx2, f.avx2);
  EXPECT_GE(level, Level::kSse2);  // every x86_64 processor has SSE2
}

// The suites run once more per level with ZAN_SIMD set; there this one tells
// that the level really is the one asked for (or the processor's own, where
// that is lower).
TEST(SimdProcessor, RunsAtTheLevelOfTheVariable) {
  const char* wanted_name = getenv("ZAN_SIMD");
  if (wanted_name == nullptr) GTEST_SKIP() << "ZAN_SIMD is not set";
  simd::ResetLevelForTesting();
  std::printf("pixel loops at level %s\n", simd::LevelName(simd::ActiveLevel()));
  for (Level level : {Level::kScalar, Level::kSse2, Level::kAvx2, Level::kAvx512}) {
    if (std::string(simd::LevelName(level)) == wanted_name) {
      EXPECT_EQ(simd::LevelName(simd::ActiveLevel()), std::string(simd::LevelName(Capped(level))));
    }
  }
}

}  // namespace
