// The lines a demonstration program printed itself, told apart from the
// display driver's and the library's log lines on the same streams.
#pragma once

#include <string>
#include <vector>

namespace zan_test {

// A log line of the driver or the library: "[function] : ..." or the name of
// a window message the driver reports.
inline bool IsLogLine(const std::string& line) {
  return line.rfind("[", 0) == 0 || line.rfind("WM_", 0) == 0;
}

// The program's own lines, in order, without their line ends.
inline std::vector<std::string> OwnLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!IsLogLine(line)) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

inline int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

}  // namespace zan_test
