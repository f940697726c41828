// Writes the seed corpus of the CUE sheet fuzz target: sheets of every line
// and layout the reader takes (BINARY, MOTOROLA and WAVE files, INDEX 00,
// PREGAP, sub-indexes, data tracks of both sector sizes, several FILEs,
// quoted names, comments), each with a file of a few sectors, built here.
// The output is the same on every run.
//
// Usage: cue_seed_gen OUTPUT_DIR
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/cue_input.h"
#include "fuzz/seed_files.h"
#include "tests/platform/mmpm/disc_gen.h"

namespace {

using mmpm::testing::ToneSectors;
using mmpm::testing::WaveFile;

std::vector<std::uint8_t> Join(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  const auto three = ToneSectors(1, 3);
  const auto six = Join(ToneSectors(2, 3), ToneSectors(3, 3, true));
  const auto wave = WaveFile(ToneSectors(4, 4));
  std::vector<zan_fuzz::SeedFile> seeds;
  auto add = [&](const char* name, const std::string& sheet, const std::vector<std::uint8_t>& file) {
    seeds.emplace_back(name, zan_fuzz::CueInput(sheet, file));
  };
  add("one_track.cue", "FILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", three);
  add("three_tracks.cue",
      "REM generated\nTITLE \"Seed\"\nPERFORMER \"Nobody\"\nFILE \"d.bin\" BINARY\n"
      "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 00 00:00:01\n"
      "    INDEX 01 00:00:02\n    INDEX 02 00:00:02\n  TRACK 03 AUDIO\n    PREGAP 00:00:05\n"
      "    INDEX 01 00:00:04\n",
      six);
  add("data_first.cue",
      "FILE d.bin BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n"
      "    INDEX 01 00:00:03\r\n",
      Join(ToneSectors(5, 3, true), three));
  add("data_last_2048.cue",
      "FILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 MODE1/2048\n"
      "    INDEX 01 00:00:03\n",
      Join(three, std::vector<std::uint8_t>(3 * 2048, 0x5A)));
  add("motorola.cue", "FILE \"d.bin\" MOTOROLA\n  TRACK 04 AUDIO\n    INDEX 01 00:00:00\n", three);
  add("wave.cue", "FILE \"d.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:00:01\n",
      wave);
  add("bin_then_wave.cue",
      "\xEF\xBB\xBF"
      "FILE \"d.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 "
      "00:00:02\n"
      "FILE \"d.wav\" WAVE\n  TRACK 03 AUDIO\n    PREGAP 00:01:00\n    INDEX 01 00:00:00\n",
      wave);
  add("part_sector.cue", "FILE d.bin BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
      std::vector<std::uint8_t>(three.begin(), three.end() - 1000));
  add("refused.cue", "FILE \"d.bin\" BINARY\n  TRACK 02 AUDIO\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n",
      three);
  return zan_fuzz::WriteSeedFiles("cue_seed_gen", argc, argv, seeds);
}
