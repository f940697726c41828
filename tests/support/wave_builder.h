// Builds RIFF WAVE files byte by byte, for the loader's tests and the fuzz
// seeds: a header, chunks in any order (with or without the pad byte after
// an odd length) and format chunks of the three codings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zan_test {

inline void PutLe(std::string* out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
}

// One chunk; `pad` adds the byte RIFF asks for after an odd length.
inline std::string WaveChunk(const std::string& id, const std::string& body, bool pad = true) {
  std::string out = id;
  PutLe(&out, static_cast<std::uint32_t>(body.size()), 4);
  out += body;
  if (pad && body.size() % 2 == 1) out.push_back('\0');
  return out;
}

inline std::string Riff(const std::string& chunks) {
  std::string out = "RIFF";
  PutLe(&out, static_cast<std::uint32_t>(chunks.size() + 4), 4);
  return out + "WAVE" + chunks;
}

struct WaveFormat {
  std::uint16_t tag = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 22050;
  std::uint16_t block_align = 1;
  std::uint16_t bits = 8;
  std::uint16_t samples_per_block = 0;  // ADPCM only
  std::uint16_t coefficient_count = 7;  // MS ADPCM only
};

// The standard MS ADPCM coefficient pairs.
inline constexpr std::int16_t kMsCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                       {240, 0}, {460, -208}, {392, -232}};

// The format chunk's body as the tag's writers lay it out.
inline std::string FormatBody(const WaveFormat& f) {
  std::string body;
  PutLe(&body, f.tag, 2);
  PutLe(&body, f.channels, 2);
  PutLe(&body, f.rate, 4);
  PutLe(&body, f.rate * f.block_align, 4);
  PutLe(&body, f.block_align, 2);
  PutLe(&body, f.bits, 2);
  if (f.tag == 0x11) {
    PutLe(&body, 2, 2);
    PutLe(&body, f.samples_per_block, 2);
  } else if (f.tag == 2) {
    PutLe(&body, 32, 2);
    PutLe(&body, f.samples_per_block, 2);
    PutLe(&body, f.coefficient_count, 2);
    for (const auto& pair : kMsCoefficients) {
      PutLe(&body, static_cast<std::uint16_t>(pair[0]), 2);
      PutLe(&body, static_cast<std::uint16_t>(pair[1]), 2);
    }
  }
  return body;
}

inline std::string SimpleWave(const WaveFormat& f, const std::string& data) {
  return Riff(WaveChunk("fmt ", FormatBody(f)) + WaveChunk("data", data));
}

}  // namespace zan_test
