// The stand-in of program_shim.c for a program run whole: the settings that
// load it, and the calls it logged.
#pragma once

#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/program_run.h"

namespace zan_test {

// Environment entries that load the stand-in with `settings` into a program
// run in `dir`, logging to shim.log there.
inline std::vector<std::string> ShimSettings(const TempDir& dir, std::vector<std::string> settings) {
  // Sanitizer runtimes want to come first; the stand-in uses none of their
  // interceptors.
  settings.insert(settings.end(),
                  {std::string("LD_PRELOAD=") + ZAN_PROGRAM_SHIM, "ZAN_SHIM_LOG=" + dir.File("shim.log"),
                   "ASAN_OPTIONS=verify_asan_link_order=0"});
  return settings;
}

// The logged calls, one a line.
inline std::vector<std::string> ShimLog(const TempDir& dir) {
  std::vector<std::string> lines;
  const std::string text = ReadFile(dir.File("shim.log"));
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

}  // namespace zan_test
