// A small reader of the PCM WAVE files the tests capture: it checks the RIFF
// structure and answers the format fields and the sample data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/capture.h"

namespace zan_test {

// Reads a whole WAVE file into memory and walks its chunks until the sample data is found.
// ReadWave fills the format fields from the format chunk, which must come before the data. Until
// ok is true the other fields may be unset or half filled, and problem holds the reason.
struct WaveFile {
  bool ok = false;
  std::string problem;
  int format_tag = 0, channels = 0, rate = 0, byte_rate = 0, block_align = 0, bits = 0;
  std::vector<std::uint8_t> data;
};

inline WaveFile ReadWave(const std::string& path) {
  WaveFile wave;
  const std::string bytes = ReadFile(path);
  auto u8 = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
  auto le = [&](std::size_t at, int n) {
    std::uint32_t value = 0;
    // Starts at the highest byte, as the values are little-endian: 22 56 in hex gives 0x5622, or
    // 22050.
    for (int i = n - 1; i >= 0; --i) value = value << 8 | u8(at + static_cast<std::size_t>(i));
    return value;
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    wave.problem = "no RIFF/WAVE header";
    return wave;
  }
  // The RIFF size leaves out its own field and the tag before it, 8 bytes together.
  if (le(4, 4) != bytes.size() - 8) {
    wave.problem = "RIFF size " + std::to_string(le(4, 4)) + " for a file of " + std::to_string(bytes.size());
    return wave;
  }
  bool have_format = false;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = le(at + 4, 4);
    const std::size_t body = at + 8;
    if (body + size > bytes.size()) {
      wave.problem = "chunk " + id + " runs past the end";
      return wave;
    }
    // A format chunk under 16 bytes is skipped like an unknown one, so data after it is reported
    // as coming before fmt.
    if (id == "fmt " && size >= 16) {
      wave.format_tag = static_cast<int>(le(body, 2));
      wave.channels = static_cast<int>(le(body + 2, 2));
      wave.rate = static_cast<int>(le(body + 4, 4));
      wave.byte_rate = static_cast<int>(le(body + 8, 4));
      wave.block_align = static_cast<int>(le(body + 12, 2));
      wave.bits = static_cast<int>(le(body + 14, 2));
      have_format = true;
    } else if (id == "data") {
      if (!have_format) {
        wave.problem = "data before fmt";
        return wave;
      }
      wave.data.assign(bytes.begin() + static_cast<long>(body),
                       bytes.begin() + static_cast<long>(body + size));
      wave.ok = true;
      return wave;
    }
    // Chunks start at even offsets: a 5-byte body at 20 is followed by a pad byte, and the next
    // chunk begins at 26.
    at = body + size + (size & 1);
  }
  wave.problem = "no data chunk";
  return wave;
}

}  // namespace zan_test
