// Disc images for the CD audio drives: a CUE sheet and the BINARY, MOTOROLA or
// WAVE files it names, read into a table of contents and audio sectors.
//
// Positions: every frame number here (a track's start, the lead-out, the frame
// given to ReadAudioSectors) counts sectors of 1/75 s from the start of the
// program area, so the first track of an ordinary sheet starts at frame 0. A
// drive reports the same place as minutes-seconds-frames after the 2-second
// lead-in: MSF = frame + kLeadInFrames.
//
// Layout: each FILE's sectors follow the previous FILE's on the disc; PREGAP
// inserts silent frames that no file holds; INDEX 00 marks sectors of the file
// that lie before the track's start. A track reaches up to the next track's
// start (so it holds the next one's INDEX 00 sectors, as a drive's table does)
// and the last one up to the lead-out, the end of the last file. A file whose
// length is not a whole number of sectors ends in a partial sector, completed
// with silence when read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mmpm::cdimage {

inline constexpr int32_t kLeadInFrames = 150;
inline constexpr int32_t kFramesPerSecond = 75;
inline constexpr int32_t kAudioSectorBytes = 2352;
inline constexpr int kMaxTracks = 99;

enum class TrackKind { kAudio, kData };
enum class ByteOrder { kLittle, kBig };

struct Track {
  int number = 0;  // 1..99, as the sheet numbers it
  TrackKind kind = TrackKind::kAudio;
  int32_t start = 0;    // frame of INDEX 01
  int32_t length = 0;   // frames up to the next track's start or the lead-out
  std::string file;     // path of the file holding the sector at `start`
  uint64_t offset = 0;  // byte offset of that sector in the file
  ByteOrder order = ByteOrder::kLittle;
  int32_t sector_bytes = kAudioSectorBytes;  // 2352, or 2048 for MODE1/2048
};

// A run of consecutive disc frames, held by one file or silent.
struct Extent {
  int32_t start = 0;
  int32_t frames = 0;
  int file = -1;  // index into Disc::files, -1 for silence
  uint64_t offset = 0;
  uint64_t bytes = 0;  // bytes of the file behind the run; past them, silence
  int32_t sector_bytes = kAudioSectorBytes;
  ByteOrder order = ByteOrder::kLittle;
};

struct Disc {
  std::vector<Track> tracks;
  int32_t leadout = 0;
  std::vector<std::string> files;
  std::vector<Extent> extents;  // in disc order, without gaps
};

// Reads the sheet at `sheet_path` and checks its files against it. On failure
// returns false with a message in `error`; lines of the sheet are named as
// "PATH:LINE: ...".
bool OpenDisc(const std::string& sheet_path, Disc* disc, std::string* error);

// Copies `count` audio sectors from `frame` on into `out` (count x 2352 bytes,
// 16-bit little-endian stereo), across file boundaries. Refuses, with a
// message, ranges outside the tracks, ranges touching a data track and files
// that no longer hold what the sheet said.
bool ReadAudioSectors(const Disc& disc, int32_t frame, int32_t count, uint8_t* out, std::string* error);

}  // namespace mmpm::cdimage
