// The inputs each fuzz target once failed on, kept in
// fuzz/regressions/<target>/ for the tests that replay them, one
// <what-it-triggered>.<extension> each.
#ifndef ZAN_FUZZ_REGRESSION_INPUTS_H
#define ZAN_FUZZ_REGRESSION_INPUTS_H

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zan_fuzz {

inline std::filesystem::path RegressionDir(const std::string& target) {
  return (std::filesystem::path(__FILE__).parent_path() / "regressions" / target).lexically_normal();
}

// Sorted, so that the tests are listed in the same order everywhere.
inline std::vector<std::filesystem::path> RegressionInputs(const std::string& target,
                                                           const std::string& extension) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(RegressionDir(target), ec)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The file's stem with every character a test name cannot hold made '_'.
inline std::string InputTestName(const std::filesystem::path& file) {
  std::string name = file.stem().string();
  std::replace_if(
      name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

// The whole file, or false when it cannot be read.
inline bool ReadInput(const std::filesystem::path& file, std::vector<std::uint8_t>* data) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return false;
  data->resize(size);
  std::ifstream in(file, std::ios::binary);
  return static_cast<bool>(
      in.read(reinterpret_cast<char*>(data->data()), static_cast<std::streamsize>(size)));
}

}  // namespace zan_fuzz

#endif  // ZAN_FUZZ_REGRESSION_INPUTS_H
