// Every program of surface operations the surface-ops fuzz target ever failed
// on, replayed as the target runs it, on the headless virtual display: each
// must run to its end with every promise of the interface kept and every
// surface given back. The programs live in fuzz/regressions/surface_ops/, one
// <what-it-triggered>.ops each, in the encoding of fuzz/surface_ops.h.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/regression_inputs.h"
#include "fuzz/surface_ops.h"
#include "zan/core.h"
#include "zan/error.h"

namespace {

namespace fs = std::filesystem;

class VirtualDisplay : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(zan_fuzz::StartVirtualDisplay()) << ZAN_GetError(); }
  void TearDown() override { ZAN_Quit(); }
};
::testing::Environment* const display = ::testing::AddGlobalTestEnvironment(new VirtualDisplay);

std::vector<fs::path> Programs() { return zan_fuzz::RegressionInputs("surface_ops", ".ops"); }

TEST(SurfaceOpsRegressionDirectory, ExistsAndIsListed) {
  const fs::path dir = zan_fuzz::RegressionDir("surface_ops");
  ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing";
  std::printf("%zu regression programs in %s\n", Programs().size(), dir.c_str());
}

// The programs' own checks, shown failing where they must.
TEST(SurfaceOpsProgram, ReportsWhatBreaksAPromise) {
  // A surface stays allocated when a program frees it but something else
  // holds a reference the program does not know of.
  zan_fuzz::Program program;
  const std::vector<std::uint8_t> create =
      zan_fuzz::ProgramWriter().Create(0, 4, 4, 6, 0).Fill(0, 0x11223344).data();
  program.Run(create.data(), create.size());
  ZAN_Surface* extra = ZAN_CreateRGBSurface(ZAN_SWSURFACE, 1, 1, 32, 0, 0, 0, 0);
  ASSERT_NE(extra, nullptr) << ZAN_GetError();
  EXPECT_EQ(program.Finish(), "surfaces left allocated after every one was freed");
  ZAN_FreeSurface(extra);

  // A program that keeps every promise answers nothing.
  const std::vector<std::uint8_t> clean = zan_fuzz::ProgramWriter()
                                              .Create(0, 9, 5, 6, 6)
                                              .Create(1, 12, 12, 4, 1)
                                              .Fill(0, 0x80FF0000)
                                              .Alpha(0, 2, 255)
                                              .BlitAt(0, 1, -2, 3)
                                              .Convert(2, 0, 1)
                                              .Stretch(2, 1, 0, 0, 11, 7)
                                              .data();
  EXPECT_EQ(zan_fuzz::RunProgram(clean.data(), clean.size()), "");
}

class SurfaceOpsRegression : public ::testing::TestWithParam<fs::path> {};

TEST_P(SurfaceOpsRegression, RunsWithEveryPromiseKept) {
  std::vector<std::uint8_t> data;
  ASSERT_TRUE(zan_fuzz::ReadInput(GetParam(), &data)) << "cannot read " << GetParam();
  EXPECT_EQ(zan_fuzz::RunProgram(data.data(), data.size()), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, SurfaceOpsRegression, ::testing::ValuesIn(Programs()),
                         [](const ::testing::TestParamInfo<fs::path>& info) {
                           return zan_fuzz::InputTestName(info.param);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SurfaceOpsRegression);

}  // namespace
