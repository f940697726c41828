// Fuzz target for the CUE sheet reader of the disc-image drives: any sheet,
// with any bytes in the file it names, must give either a table of contents
// whose tracks tile the disc up to its lead-out, from which every audio track
// reads (at its first and last sectors, and across into the next track) the
// same bytes however the read is split, or a refusal with a message; and never
// an out-of-bounds access, a leak or undefined behaviour. Reads outside the
// tracks and reads touching a data track must be refused. The drive made from
// the sheet must report the same table, moved past the lead-in.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/cue_input.h"
#include "platform/mmpm/cdaudio/cdaudio.h"
#include "platform/mmpm/cdimage/cdimage.h"

namespace {

using mmpm::cdimage::Disc;
using mmpm::cdimage::kAudioSectorBytes;
using mmpm::cdimage::kLeadInFrames;
using mmpm::cdimage::Track;
using mmpm::cdimage::TrackKind;

// Sectors read at each place: PREGAP lines can make a disc of hours from a
// few bytes, and its silence needs no more than this to be checked.
constexpr std::int32_t kProbe = 6;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "cue_fuzz: %s\n", what);
  std::abort();
}

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "zan-cue-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) Fail("no temporary folder");
    return std::filesystem::path(pattern);
  }();
  return folder;
}

void WriteFile(const std::filesystem::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) Fail("cannot write the input's files");
}

bool Read(const Disc& disc, std::int32_t frame, std::int32_t count, std::vector<std::uint8_t>* out) {
  out->assign(static_cast<std::size_t>(std::max(count, 0)) * kAudioSectorBytes, 0xEE);
  std::string error;
  const bool ok = mmpm::cdimage::ReadAudioSectors(disc, frame, count, out->data(), &error);
  if (!ok && error.empty()) Fail("a refused read without a message");
  return ok;
}

// Reads `count` sectors from `frame` at once and one by one: the same bytes.
void ReadBothWays(const Disc& disc, std::int32_t frame, std::int32_t count) {
  std::vector<std::uint8_t> whole, one;
  if (!Read(disc, frame, count, &whole)) Fail("an audio track's sectors were refused");
  for (std::int32_t i = 0; i < count; ++i) {
    if (!Read(disc, frame + i, 1, &one)) Fail("an audio sector was refused");
    if (!std::equal(one.begin(), one.end(),
                    whole.begin() + static_cast<std::ptrdiff_t>(i) * kAudioSectorBytes))
      Fail("a sector read alone differs from the same sector read in a run");
  }
}

void CheckTable(const Disc& disc) {
  if (disc.tracks.empty() || disc.tracks.size() > 99) Fail("a table of no tracks or more than 99");
  std::int64_t end = disc.tracks.front().start;
  for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
    const Track& t = disc.tracks[i];
    if (t.length <= 0 || t.start != end) Fail("tracks that do not tile the disc");
    if (i > 0 && t.number != disc.tracks[i - 1].number + 1) Fail("track numbers out of order");
    end += t.length;
  }
  if (end != disc.leadout) Fail("track lengths that do not sum to the lead-out");
  std::int64_t at = 0;
  for (const auto& extent : disc.extents) {
    if (extent.start != at || extent.frames <= 0) Fail("extents that do not tile the disc");
    at += extent.frames;
  }
  if (at != disc.leadout) Fail("extents that do not end at the lead-out");
}

void ReadLikeAPlayer(const Disc& disc) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < disc.tracks.size(); ++i) {
    const Track& t = disc.tracks[i];
    const std::int32_t n = std::min(t.length, kProbe);
    if (t.kind == TrackKind::kData) {
      if (Read(disc, t.start, 1, &out)) Fail("a data track's sector was read as audio");
      continue;
    }
    ReadBothWays(disc, t.start, n);
    ReadBothWays(disc, t.start + t.length - n, n);
    // Across into the next track: audio only when both are.
    if (i + 1 < disc.tracks.size()) {
      const bool audio = disc.tracks[i + 1].kind == TrackKind::kAudio;
      if (Read(disc, t.start + t.length - 1, 2, &out) != audio) Fail("a read across two tracks went wrong");
    }
  }
  const std::int32_t first = disc.tracks.front().start;
  if (Read(disc, disc.leadout, 1, &out)) Fail("a sector past the lead-out was read");
  if (Read(disc, first - 1, 1, &out)) Fail("a sector before the first track was read");
  if (Read(disc, first, -1, &out)) Fail("a negative count was read");
  if (Read(disc, disc.leadout - 1, 2, &out)) Fail("a read running past the lead-out was allowed");
}

// The drive a listed sheet becomes reports the same tracks, after the lead-in.
void CheckDrive(const std::string& sheet, const Disc& disc) {
  auto drive = mmpm::cdaudio::OpenImageDrive(sheet);
  std::vector<mmpm::CdTrackInfo> tracks;
  if (!drive->ReadToc(&tracks) || tracks.size() != disc.tracks.size()) Fail("the drive lost the table");
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const Track& t = disc.tracks[i];
    if (tracks[i].number != t.number || tracks[i].audio != (t.kind == TrackKind::kAudio) ||
        tracks[i].start != t.start + kLeadInFrames || tracks[i].end != t.start + t.length + kLeadInFrames)
      Fail("the drive's table differs from the sheet's");
  }
  if (drive->Mode() != mmpm::CdMode::kStopped) Fail("a new drive is not stopped");
  // A play is refused before anything starts when it begins in no audio.
  if (drive->Play(disc.leadout + kLeadInFrames, disc.leadout + kLeadInFrames + 1))
    Fail("a play past the disc");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string sheet;
  std::vector<std::uint8_t> file;
  if (!zan_fuzz::SplitCueInput(data, size, &sheet, &file)) return 0;
  const std::filesystem::path& folder = Folder();
  WriteFile(folder / "d.bin", file.data(), file.size());
  WriteFile(folder / "d.wav", file.data(), file.size());
  const std::string path = (folder / "s.cue").string();
  WriteFile(path, sheet.data(), sheet.size());

  Disc disc;
  std::string error;
  if (!mmpm::cdimage::OpenDisc(path, &disc, &error)) {
    if (error.empty()) Fail("a refused sheet without a message");
    if (!disc.tracks.empty()) Fail("a refused sheet left a table behind");
    return 0;
  }
  CheckTable(disc);
  ReadLikeAPlayer(disc);
  CheckDrive(path, disc);
  return 0;
}
