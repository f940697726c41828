// Makes disc images for the CD tests: CUE sheets with BIN, MOTOROLA or WAVE
// files of generated tones (a different pitch per track) in a temporary folder
// that goes away with the generator. Every writer hands back the bytes it
// wrote so that tests compare sectors read with sectors made.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace mmpm::testing {

inline constexpr int32_t kSectorBytes = 2352;

struct GenTrack {
  bool data = false;    // MODE1/2352 instead of AUDIO
  int32_t frames = 75;  // sectors from INDEX 01 up to the next track
  int32_t index0 = 0;   // sectors of the file before INDEX 01 (an INDEX 00 when > 0)
  int32_t pregap = 0;   // silent sectors no file holds (a PREGAP line when > 0)
};

// `frames` sectors of 16-bit little-endian stereo: a tone whose pitch depends on
// `seed`, left and right a little apart. Data sectors get a byte pattern.
inline std::vector<uint8_t> ToneSectors(int seed, int32_t frames, bool data = false) {
  std::vector<uint8_t> out(static_cast<size_t>(frames) * kSectorBytes);
  if (data) {
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 7 + seed);
    return out;
  }
  const double step = 2 * M_PI * (220.0 + 55.0 * seed) / 44100.0;
  for (size_t s = 0; s < out.size() / 4; ++s) {
    auto left = static_cast<int16_t>(std::lround(12000 * std::sin(step * static_cast<double>(s))));
    auto right = static_cast<int16_t>(left / 2 + static_cast<int16_t>(s & 0xff));
    out[4 * s] = static_cast<uint8_t>(left);
    out[4 * s + 1] = static_cast<uint8_t>(static_cast<uint16_t>(left) >> 8);
    out[4 * s + 2] = static_cast<uint8_t>(right);
    out[4 * s + 3] = static_cast<uint8_t>(static_cast<uint16_t>(right) >> 8);
  }
  return out;
}

// A RIFF WAVE file around 44.1 kHz 16-bit stereo samples.
inline std::vector<uint8_t> WaveFile(const std::vector<uint8_t>& pcm, uint16_t channels = 2,
                                     uint32_t rate = 44100) {
  std::vector<uint8_t> out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto tag = [&](const char* t) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
  };
  tag("RIFF");
  u32(static_cast<uint32_t>(4 + 8 + 16 + 8 + 6 + 8 + pcm.size()));
  tag("WAVE");
  tag("fmt ");
  u32(16);
  u16(1);
  u16(channels);
  u32(rate);
  u32(rate * channels * 2);
  u16(static_cast<uint16_t>(channels * 2));
  u16(16);
  // A chunk readers must step over, odd-sized so that its pad byte counts.
  tag("LIST");
  u32(5);
  out.insert(out.end(), {'I', 'N', 'F', 'O', '!', 0});
  tag("data");
  u32(static_cast<uint32_t>(pcm.size()));
  out.insert(out.end(), pcm.begin(), pcm.end());
  return out;
}

inline std::string MsfText(int32_t frames) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / 75 / 60, frames / 75 % 60, frames % 75);
  return text;
}

class DiscGen {
 public:
  DiscGen() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zan-disc-XXXXXX").string();
    dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~DiscGen() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  DiscGen(const DiscGen&) = delete;
  DiscGen& operator=(const DiscGen&) = delete;

  std::string Path(const std::string& name) const { return (std::filesystem::path(dir_) / name).string(); }

  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
  }

  // One BIN file NAME.bin (the name libcdio's image driver looks for) and its
  // sheet NAME.cue; returns the file's sectors as little-endian samples.
  // `motorola` stores them big-endian under a MOTOROLA line.
  std::vector<uint8_t> BinDisc(const std::string& name, const std::vector<GenTrack>& tracks, int first = 1,
                               bool motorola = false) {
    std::vector<uint8_t> bin;
    Write(name + ".cue",
          "REM generated\nTITLE \"Test disc\"\n" + BinFile(name, tracks, first, motorola, &bin));
    return bin;
  }

  // One WAVE file per track ("NN.wav"), each under its own FILE line.
  std::vector<uint8_t> WavDisc(const std::string& name, const std::vector<GenTrack>& tracks) {
    std::vector<uint8_t> all;
    Write(name + ".cue", WavFiles(tracks, 1, &all));
    return all;
  }

  // The tracks of `bin` in NAME.bin, then those of `wav` in a WAVE file each:
  // every sector of the disc in order, little-endian.
  std::vector<uint8_t> BinThenWavDisc(const std::string& name, const std::vector<GenTrack>& bin,
                                      const std::vector<GenTrack>& wav) {
    std::vector<uint8_t> all;
    const std::string cue = BinFile(name, bin, 1, false, &all);
    Write(name + ".cue", cue + WavFiles(wav, static_cast<int>(bin.size()) + 1, &all));
    return all;
  }

 private:
  // Writes NAME.bin and appends its sectors to `bin`; the sheet's lines for it.
  std::string BinFile(const std::string& name, const std::vector<GenTrack>& tracks, int first, bool motorola,
                      std::vector<uint8_t>* all) const {
    std::vector<uint8_t> bin;
    std::string cue = "FILE \"" + name + ".bin\" " + (motorola ? "MOTOROLA" : "BINARY") + "\n";
    for (size_t i = 0; i < tracks.size(); ++i) {
      const GenTrack& t = tracks[i];
      int32_t at = static_cast<int32_t>(bin.size() / kSectorBytes);
      cue += Track(first + static_cast<int>(i), t);
      if (t.index0 > 0) cue += "    INDEX 00 " + MsfText(at) + "\n";
      cue += "    INDEX 01 " + MsfText(at + t.index0) + "\n";
      auto sectors = ToneSectors(first + static_cast<int>(i), t.index0 + t.frames, t.data);
      bin.insert(bin.end(), sectors.begin(), sectors.end());
    }
    std::vector<uint8_t> stored = bin;
    if (motorola)
      for (size_t i = 0; i + 1 < stored.size(); i += 2) std::swap(stored[i], stored[i + 1]);
    Write(name + ".bin", stored);
    all->insert(all->end(), bin.begin(), bin.end());
    return cue;
  }

  // Writes "NN.wav" for each track from number `first` on and appends their
  // sectors to `all`; the sheet's lines for them.
  std::string WavFiles(const std::vector<GenTrack>& tracks, int first, std::vector<uint8_t>* all) const {
    std::string cue;
    for (size_t i = 0; i < tracks.size(); ++i) {
      const GenTrack& t = tracks[i];
      const int number = first + static_cast<int>(i);
      char file[32];
      std::snprintf(file, sizeof file, "%02d.wav", number);
      cue += std::string("FILE ") + file + " WAVE\n" + Track(number, t);
      if (t.index0 > 0) cue += "    INDEX 00 00:00:00\n";
      cue += "    INDEX 01 " + MsfText(t.index0) + "\n";
      auto sectors = ToneSectors(number, t.index0 + t.frames);
      Write(file, WaveFile(sectors));
      all->insert(all->end(), sectors.begin(), sectors.end());
    }
    return cue;
  }

  static std::string Track(int number, const GenTrack& t) {
    char line[48];
    std::snprintf(line, sizeof line, "  TRACK %02d %s\n", number, t.data ? "MODE1/2352" : "AUDIO");
    std::string text = line;
    if (t.pregap > 0) text += "    PREGAP " + MsfText(t.pregap) + "\n";
    return text;
  }

  std::string dir_;
};

}  // namespace mmpm::testing
