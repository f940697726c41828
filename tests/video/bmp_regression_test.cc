// Every input the BMP fuzz target ever failed on, replayed as the target runs
// it: each must load as a sound surface that can be blitted onto screens of
// every depth, keyed, blended and run-length encoded, converted and saved, or
// fail with a message, from a file and from memory, without leaking a surface.
// The inputs live in fuzz/regressions/bmp/, one <what-it-triggered>.bmp each,
// and are found when the tests are listed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/init.h"
#include "fuzz/regression_inputs.h"
#include "fuzz/surface_exercise.h"
#include "zan/error.h"
#include "zan/rwops.h"
#include "zan/video.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool loaded = false;
  std::string message;
};

// Loads one stream and does with the result what the fuzz target does; a
// failed load must say why.
Outcome LoadAndExercise(ZAN_RW* src, const std::vector<Uint8>& data) {
  Outcome outcome;
  ZAN_ClearError();
  ZAN_Surface* s = ZAN_LoadBMP_RW(src, 1);
  outcome.message = ZAN_GetError();
  if (s == nullptr) {
    EXPECT_NE(outcome.message, "") << "a failed load must say why";
    return outcome;
  }
  outcome.loaded = true;
  zan_fuzz::Findings findings;
  zan_fuzz::ExerciseLoaded(s, data.data(), data.size(), findings);
  EXPECT_EQ(findings.first(), "");
  ZAN_FreeSurface(s);
  return outcome;
}

TEST(BmpRegressionDirectory, ExistsAndIsListed) {
  const fs::path dir = zan_fuzz::RegressionDir("bmp");
  ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing";
  const std::vector<fs::path> files = zan_fuzz::RegressionInputs("bmp", ".bmp");
  if (files.empty()) {
    std::printf("no regression inputs in %s\n", dir.c_str());
  } else {
    std::printf("%zu regression inputs in %s\n", files.size(), dir.c_str());
  }
}

class BmpRegression : public ::testing::TestWithParam<fs::path> {
 protected:
  void SetUp() override { allocated_at_start_ = surfaces_allocated; }
  void TearDown() override { EXPECT_EQ(surfaces_allocated, allocated_at_start_) << "a surface leaked"; }

  Sint32 allocated_at_start_ = 0;
};

TEST_P(BmpRegression, LoadsAndServesOrFailsCleanly) {
  const fs::path& file = GetParam();
  std::vector<Uint8> data;
  ASSERT_TRUE(zan_fuzz::ReadInput(file, &data)) << "cannot read " << file;

  ZAN_RW* from_file = ZAN_RWFromFile(file.c_str(), "rb");
  ASSERT_NE(from_file, nullptr) << ZAN_GetError();
  const Outcome by_file = LoadAndExercise(from_file, data);

  ZAN_RW* from_memory = ZAN_RWFromConstMem(data.data(), static_cast<Sint32>(data.size()));
  ASSERT_NE(from_memory, nullptr) << ZAN_GetError();
  // The fuzzer fed memory streams; the programs read files, which seek past
  // their end where memory clamps, so the two may fail differently.
  const Outcome by_memory = LoadAndExercise(from_memory, data);

  std::printf("%s: file %s, memory %s\n", file.filename().c_str(),
              by_file.loaded ? "loaded" : by_file.message.c_str(),
              by_memory.loaded ? "loaded" : by_memory.message.c_str());
}

INSTANTIATE_TEST_SUITE_P(Inputs, BmpRegression,
                         ::testing::ValuesIn(zan_fuzz::RegressionInputs("bmp", ".bmp")),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           return zan_fuzz::InputTestName(info.param);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BmpRegression);

}  // namespace
