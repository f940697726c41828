// Writes the seed corpus of the WAVE fuzz target: small files of every coding
// and layout the loader reads, built byte by byte here, and the files sox and
// ffmpeg wrote, kept in fuzz/seeds/wav/. The output is the same on every run.
//
// Usage: wav_seed_gen OUTPUT_DIR
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/seed_files.h"
#include "tests/support/wave_builder.h"

namespace {

using zan_test::FormatBody;
using zan_test::PutLe;
using zan_test::Riff;
using zan_test::WaveChunk;
using zan_test::WaveFormat;

// Blocks with varied headers and codes, so that every code and predictor
// appears.
std::string MsBlocks(int channels, int block, int count) {
  // Each block opens with 7 header bytes per channel, grouped by field rather than by channel: the
  // predictor bytes, then the 2-byte deltas, then two 2-byte samples each.
  std::string data;
  for (int b = 0; b < count; ++b) {
    std::string head;
    // The remainder keeps the predictor within 0 to 6, the seven standard MS ADPCM coefficient
    // pairs.
    for (int c = 0; c < channels; ++c) head.push_back(static_cast<char>((b + c) % 7));
    for (int c = 0; c < channels; ++c) PutLe(&head, static_cast<std::uint32_t>(16 + 97 * b), 2);
    for (int c = 0; c < 2 * channels; ++c) PutLe(&head, static_cast<std::uint32_t>(1000 * (c - b)), 2);
    // Filling starts where the header ended, so a block comes out exactly `block` bytes long as
    // long as the header fits in it.
    for (int i = static_cast<int>(head.size()); i < block; ++i) head.push_back(static_cast<char>(i * 37 + b));
    data += head;
  }
  return data;
}

// Unlike the MS layout, each channel's 4-byte header is complete before the next begins: a 2-byte
// starting sample, a step index and a zero byte.
std::string ImaBlocks(int channels, int block, int count) {
  std::string data;
  for (int b = 0; b < count; ++b) {
    std::string head;
    for (int c = 0; c < channels; ++c) {
      PutLe(&head, static_cast<std::uint32_t>(3000 * (b - c)), 2);
      // The step table has 89 entries, so the index must stay within 0 to 88; block 2 of channel 1
      // gives 62.
      head.push_back(static_cast<char>((b * 11 + c * 40) % 89));
      head.push_back('\0');
    }
    for (int i = static_cast<int>(head.size()); i < block; ++i) head.push_back(static_cast<char>(i * 53 + b));
    data += head;
  }
  return data;
}

// The cast keeps the low eight bits, so the values wrap: byte 100 is 300, stored as 44.
std::string Ramp(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<char>(i * 3));
  return out;
}

// The files the tools wrote, sorted so that every run lists them alike.
void AddToolFiles(std::vector<zan_fuzz::SeedFile>* files) {
  const auto dir = (std::filesystem::path(__FILE__).parent_path() / "seeds" / "wav").lexically_normal();
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  // With the error code passed in, a directory that cannot be opened gives an empty loop instead
  // of an exception, leaving just the built files.
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".wav") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    files->emplace_back(
        path.filename().string(),
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const WaveFormat pcm8{};
  const WaveFormat pcm16{1, 2, 44100, 4, 16};
  // The last number is the samples per block: 64 bytes less 7 of header hold 114 four-bit codes,
  // plus the 2 header samples make 116. In stereo, 50 bytes hold 50 codes per channel, giving 52.
  const WaveFormat ms1{2, 1, 8000, 64, 4, 116};
  const WaveFormat ms2{2, 2, 11025, 64, 4, 52};
  // IMA headers carry one sample per channel, so 32 code bytes per channel give 64 + 1 = 65.
  const WaveFormat ima1{0x11, 1, 8000, 36, 4, 65};
  const WaveFormat ima2{0x11, 2, 22050, 72, 4, 65};
  auto simple = [](const WaveFormat& f, const std::string& data) {
    return Riff(WaveChunk("fmt ", FormatBody(f)) + WaveChunk("data", data));
  };
  // The "tail" bytes leave a partial block after three whole ones, and substr(4) drops the "RIFF"
  // tag. The fact body needs its explicit length of 4, since its zero bytes would otherwise end
  // the string early.
  const std::pair<const char*, std::string> built[] = {
      {"pcm8-mono.wav", simple(pcm8, Ramp(101))},
      {"pcm16-stereo.wav", simple(pcm16, Ramp(203))},
      {"ms-mono.wav", simple(ms1, MsBlocks(1, 64, 3))},
      {"ms-stereo.wav", simple(ms2, MsBlocks(2, 64, 3) + "tail")},
      {"ima-mono.wav", simple(ima1, ImaBlocks(1, 36, 3))},
      {"ima-stereo.wav", simple(ima2, ImaBlocks(2, 72, 3))},
      {"list-fact.wav",
       Riff(WaveChunk("LIST", "INFOISFTzan") + WaveChunk("fact", std::string("\x74\0\0\0", 4)) +
            WaveChunk("fmt ", FormatBody(ms1)) + WaveChunk("cue ", "abcd") +
            WaveChunk("data", MsBlocks(1, 64, 2)))},
      {"odd-unpadded.wav", Riff(WaveChunk("fmt ", FormatBody(ima1)) + WaveChunk("junk", "abc", false) +
                                WaveChunk("data", ImaBlocks(1, 36, 2)))},
      {"after-riff.wav", simple(pcm16, Ramp(64)).substr(4)},
  };
  std::vector<zan_fuzz::SeedFile> files;
  for (const auto& [name, bytes] : built)
    files.emplace_back(name, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  AddToolFiles(&files);
  return zan_fuzz::WriteSeedFiles("wav_seed_gen", argc, argv, files);
}
