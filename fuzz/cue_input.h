// The input of the CUE sheet fuzz target, shared with its seed generator: a
// sheet and the bytes of the one file its FILE lines may name, as "d.bin" or
// "d.wav" (the same bytes under both names):
//   2 bytes   the sheet's length n, little-endian
//   n bytes   the sheet
//   the rest  the file
#ifndef ZAN_FUZZ_CUE_INPUT_H
#define ZAN_FUZZ_CUE_INPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zan_fuzz {

inline std::vector<std::uint8_t> CueInput(const std::string& sheet, const std::vector<std::uint8_t>& file) {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>(sheet.size()));
  out.push_back(static_cast<std::uint8_t>(sheet.size() >> 8));
  out.insert(out.end(), sheet.begin(), sheet.end());
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

// Splits an input; false when it is too short to hold its sheet.
inline bool SplitCueInput(const std::uint8_t* data, std::size_t size, std::string* sheet,
                          std::vector<std::uint8_t>* file) {
  if (size < 2) return false;
  const std::size_t length = data[0] | static_cast<std::size_t>(data[1]) << 8;
  if (length > size - 2) return false;
  sheet->assign(reinterpret_cast<const char*>(data + 2), length);
  file->assign(data + 2 + length, data + size);
  return true;
}

}  // namespace zan_fuzz

#endif  // ZAN_FUZZ_CUE_INPUT_H
