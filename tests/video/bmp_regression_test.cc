// Every input the BMP fuzz target ever crashed on, replayed: each must now load
// as a sound surface or fail with a message, from a file and from memory,
// without leaking a surface. The inputs live in fuzz/regressions/bmp/,
// one <what-it-triggered>.bmp each, and are found when the tests are listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/init.h"
#include "zan/error.h"
#include "zan/rwops.h"
#include "zan/video.h"

namespace {

namespace fs = std::filesystem;

fs::path RegressionDir() {
  return (fs::path(__FILE__).parent_path() / "../../fuzz/regressions/bmp").lexically_normal();
}

std::vector<fs::path> RegressionFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(RegressionDir(), ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".bmp") {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string TestName(const fs::path& file) {
  std::string name = file.stem().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

struct Outcome {
  bool loaded = false;
  std::string message;
};

// Loads one stream and checks the result is either null with a message or a
// surface whose every byte can be read; anything else fails the test.
Outcome LoadAndCheck(ZAN_RW* src) {
  Outcome outcome;
  ZAN_ClearError();
  ZAN_Surface* s = ZAN_LoadBMP_RW(src, 1);
  outcome.message = ZAN_GetError();
  if (s == nullptr) {
    EXPECT_NE(outcome.message, "") << "a failed load must say why";
    return outcome;
  }
  outcome.loaded = true;
  if (s->format == nullptr) {
    ADD_FAILURE() << "loaded surface has no pixel format";
    ZAN_FreeSurface(s);
    return outcome;
  }
  if (s->format->palette != nullptr) {
    EXPECT_GE(s->format->palette->ncolors, 0);
    EXPECT_LE(s->format->palette->ncolors, 256);
  }
  EXPECT_GE(static_cast<int>(s->pitch), s->width * s->format->bytes_per_pixel);
  if (s->width > 0 && s->height > 0) {
    EXPECT_NE(s->pixels, nullptr) << "a surface with a size needs pixels";
  }
  if (s->width > 0 && s->height > 0 && s->pixels != nullptr) {
    // Under AddressSanitizer this read catches storage smaller than the
    // header announced.
    const auto* bytes = static_cast<const unsigned char*>(s->pixels);
    static volatile unsigned sink;
    for (long i = 0; i < static_cast<long>(s->height) * s->pitch; ++i) {
      sink = sink + bytes[i];
    }
  }
  ZAN_FreeSurface(s);
  return outcome;
}

TEST(BmpRegressionDirectory, ExistsAndIsListed) {
  const fs::path dir = RegressionDir();
  ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing";
  const std::vector<fs::path> files = RegressionFiles();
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

TEST_P(BmpRegression, LoadsOrFailsCleanly) {
  const fs::path& file = GetParam();
  ZAN_RW* from_file = ZAN_RWFromFile(file.c_str(), "rb");
  ASSERT_NE(from_file, nullptr) << ZAN_GetError();
  const Outcome by_file = LoadAndCheck(from_file);

  std::vector<char> data(fs::file_size(file));
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in.read(data.data(), static_cast<std::streamsize>(data.size()))) << "cannot read " << file;
  ZAN_RW* from_memory = ZAN_RWFromConstMem(data.data(), static_cast<Sint32>(data.size()));
  ASSERT_NE(from_memory, nullptr) << ZAN_GetError();
  // The fuzzer fed memory streams; the programs read files, which seek past
  // their end where memory clamps, so the two may fail differently.
  const Outcome by_memory = LoadAndCheck(from_memory);

  std::printf("%s: file %s, memory %s\n", file.filename().c_str(),
              by_file.loaded ? "loaded" : by_file.message.c_str(),
              by_memory.loaded ? "loaded" : by_memory.message.c_str());
}

INSTANTIATE_TEST_SUITE_P(Inputs, BmpRegression, ::testing::ValuesIn(RegressionFiles()),
                         [](const ::testing::TestParamInfo<fs::path>& info) { return TestName(info.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(BmpRegression);

}  // namespace
