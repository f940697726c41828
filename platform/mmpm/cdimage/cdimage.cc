/*
 * Turns a CUE sheet into a Disc in two passes, then serves audio from the result. A Builder first
 * parses the text into files and tracks whose times still count from the start of their own file,
 * then lays those files end to end on one disc clock as extents and tracks. Parsing has to succeed
 * first, because the layout relies on the presence and order checks made there. Reading needs only
 * the finished Disc: it finds the extent under a frame and reopens the file behind it for each run
 * it copies, so no descriptor stays open between calls.
 */
#include "platform/mmpm/cdimage/cdimage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>

namespace mmpm::cdimage {
namespace {

// No real sheet comes near this; it bounds what an odd file makes us read.
constexpr off_t kMaxSheetBytes = 1 << 20;

// Closes its descriptor on every way out of a scope. OpenRegular returns a bare descriptor, so
// callers wrap it as soon as they know it is not negative.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor twice, and the second close could hit an unrelated file
  // that had been given the number meanwhile.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens a regular file for reading; a FIFO or device named by a sheet must not
// block or be read from.
int OpenRegular(const std::string& path, off_t* size) {
  // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer before fstat could
  // reject it.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    // Set after close, which may change errno itself; callers put strerror(errno) in their
    // messages.
    errno = EINVAL;
    return -1;
  }
  *size = st.st_size;
  return fd;
}

// Loops because pread may return fewer bytes than asked. End of file before the last byte counts
// as failure, which is how a file that has shrunk is noticed; a request for zero bytes succeeds
// without reading.
bool ReadExactly(int fd, uint64_t offset, uint8_t* out, size_t bytes) {
  while (bytes > 0) {
    ssize_t got = pread(fd, out, bytes, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    offset += static_cast<uint64_t>(got);
    bytes -= static_cast<size_t>(got);
  }
  return true;
}

// The top byte is cast before its shift because a value of 0x80 or more would not fit a signed
// int. The bytes 44 AC 00 00 give 0xAC44, or 44100.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Finds the PCM samples of a WAVE file: their offset and length in bytes.
bool FindWaveData(int fd, off_t size, uint64_t* offset, uint64_t* bytes, std::string* why) {
  uint8_t head[12];
  if (size < 12 || !ReadExactly(fd, 0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    *why = "not a WAVE file";
    return false;
  }
  bool have_format = false;
  uint64_t at = 12;
  // Walks the chunks by their own lengths and ignores the RIFF size field. The 64-bit position
  // cannot wrap when a 32-bit chunk length is added to it.
  while (at + 8 <= static_cast<uint64_t>(size)) {
    uint8_t chunk[8];
    if (!ReadExactly(fd, at, chunk, 8)) break;
    uint64_t length = Le32(chunk + 4);
    uint64_t body = at + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      uint8_t fmt[16];
      if (length < 16 || body + 16 > static_cast<uint64_t>(size) || !ReadExactly(fd, body, fmt, 16)) {
        *why = "truncated \"fmt \" chunk";
        return false;
      }
      // Format tag, channels, sample rate and bits per sample, at their offsets in the chunk. Any
      // other format is refused, since samples are never converted, only byte-swapped for MOTOROLA
      // files.
      if (Le16(fmt) != 1 || Le16(fmt + 2) != 2 || Le32(fmt + 4) != 44100 || Le16(fmt + 14) != 16) {
        *why = "not PCM 44100 Hz 16-bit stereo";
        return false;
      }
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // The samples are accepted as soon as they are found, so the format must have been checked
      // by then.
      if (!have_format) {
        *why = "\"data\" chunk before the \"fmt \" chunk";
        return false;
      }
      if (body + length > static_cast<uint64_t>(size)) {
        *why = "\"data\" chunk runs past the end of the file";
        return false;
      }
      *offset = body;
      *bytes = length;
      return true;
    }
    // Chunks are padded to an even length, and the pad byte is not counted in the length. A 5-byte
    // body at 20 puts the next chunk at 26.
    at = body + length + (length & 1);
  }
  *why = have_format ? "no \"data\" chunk" : "no \"fmt \" chunk";
  return false;
}

// ---- the sheet ----

struct SheetFile {
  std::string name;  // as written, for messages
  std::string path;
  enum { kBinary, kMotorola, kWave } type;
  int line;
};

// One TRACK as written. The two indexes are frames from the start of its file, not disc positions,
// and `file` is an index into the Builder's files; `pregap` is a duration that no file holds.
struct SheetTrack {
  int number = 0;
  TrackKind kind = TrackKind::kAudio;
  int32_t sector_bytes = kAudioSectorBytes;
  int file = 0;
  int line = 0;
  int32_t pregap = 0;
  std::optional<int32_t> index0, index1;
};

// Used on keywords and types only, so file names keep their case. The cast is needed because
// toupper is undefined for negative char values.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Splits a line into words; a double-quoted word may hold blanks. False for an
// unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words) {
  size_t i = 0;
  while (i < line.size()) {
    if (std::isspace(static_cast<unsigned char>(line[i]))) {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      // There is no escape for a quote inside a quoted word. A closing quote ends the word even
      // when no blank follows, and a pair with nothing between gives an empty word, which still
      // counts as a word.
      size_t end = line.find('"', i + 1);
      if (end == std::string::npos) return false;
      word = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
    }
    words->push_back(word);
  }
  return true;
}

// A decimal number of one to `digits` digits.
std::optional<int> Number(const std::string& s, size_t digits) {
  // The digit limit also keeps the sum below from overflowing; signs and blanks are refused as
  // non-digits.
  if (s.empty() || s.size() > digits) return std::nullopt;
  int value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// mm:ss:ff into frames.
std::optional<int32_t> Msf(const std::string& s) {
  size_t a = s.find(':');
  size_t b = a == std::string::npos ? a : s.find(':', a + 1);
  if (b == std::string::npos) return std::nullopt;
  // Minutes may have three digits, so a time can reach 999:59:74, or 4,499,999 frames. As an
  // example, 02:10:37 is 130 seconds and 37 frames: 130 * 75 + 37 = 9787. A third colon ends up in
  // the frames part, where Number refuses it.
  auto m = Number(s.substr(0, a), 3);
  auto sec = Number(s.substr(a + 1, b - a - 1), 2);
  auto f = Number(s.substr(b + 1), 2);
  if (!m || !sec || !f || *sec >= 60 || *f >= kFramesPerSecond) return std::nullopt;
  return (*m * 60 + *sec) * kFramesPerSecond + *f;
}

// Holds the sheet between the two passes. Call Parse once, then Layout only if it returned true:
// Layout reads INDEX 01 of each track without testing that it is there.
class Builder {
 public:
  Builder(const std::string& sheet_path, std::string* error) : sheet_(sheet_path), error_(error) {}

  bool Parse(const std::string& text);
  bool Layout(Disc* disc);

 private:
  // Returns false so that a caller can report and leave in one statement.
  bool Fail(int line, const std::string& message) {
    *error_ = sheet_ + ":" + std::to_string(line) + ": " + message;
    return false;
  }
  bool Line(int line, const std::vector<std::string>& words);
  bool EndTrack();

  std::string sheet_;
  std::string* error_;
  std::vector<SheetFile> files_;
  std::vector<SheetTrack> tracks_;
  int last_line_ = 0;
};

bool Builder::Parse(const std::string& text) {
  size_t at = 0;
  int line = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(at, end - at);
    at = end + 1;
    ++line;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // A UTF-8 byte order mark would otherwise stick to the first keyword, and the line would be
    // passed over as an unknown one.
    if (line == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);
    std::vector<std::string> words;
    if (!SplitWords(raw, &words)) return Fail(line, "unclosed quote");
    if (!words.empty() && !Line(line, words)) return false;
  }
  last_line_ = line;
  // A track is normally checked when the next TRACK or FILE arrives; the last one has nothing
  // after it, so it is checked here.
  if (!EndTrack()) return false;
  if (tracks_.empty()) return Fail(line, "no TRACK in the sheet");
  return true;
}

// Changes nothing, so it does no harm that a FILE followed by a TRACK checks the same track twice.
bool Builder::EndTrack() {
  if (tracks_.empty()) return true;
  const SheetTrack& t = tracks_.back();
  if (!t.index1) return Fail(t.line, "TRACK " + std::to_string(t.number) + " has no INDEX 01");
  return true;
}

// Handles one non-empty line; the order of the lines matters, since each TRACK belongs to the
// latest FILE and each INDEX or PREGAP to the latest TRACK.
bool Builder::Line(int line, const std::vector<std::string>& words) {
  const std::string key = Upper(words[0]);
  if (key == "FILE") {
    if (words.size() != 3) return Fail(line, "FILE needs a name and a type");
    SheetFile file;
    file.name = words[1];
    file.line = line;
    const std::string type = Upper(words[2]);
    if (type == "BINARY") {
      file.type = SheetFile::kBinary;
    } else if (type == "MOTOROLA") {
      file.type = SheetFile::kMotorola;
    } else if (type == "WAVE") {
      file.type = SheetFile::kWave;
    } else {
      return Fail(line, "unsupported FILE type \"" + words[2] + "\"");
    }
    std::filesystem::path name(file.name);
    if (file.name.empty() || name.is_absolute())
      return Fail(line, "FILE name must be relative to the sheet's folder");
    file.path = (std::filesystem::path(sheet_).parent_path() / name).string();
    if (!EndTrack()) return false;
    files_.push_back(file);
    return true;
  }
  if (key == "TRACK") {
    if (files_.empty()) return Fail(line, "TRACK before any FILE");
    if (words.size() != 3) return Fail(line, "TRACK needs a number and a type");
    auto number = Number(words[1], 2);
    if (!number || *number < 1 || *number > kMaxTracks)
      return Fail(line, "bad track number \"" + words[1] + "\"");
    // The first track may carry any number from 1 to 99; after it the numbers must rise by one,
    // which also rules out duplicates.
    if (!tracks_.empty() && *number != tracks_.back().number + 1)
      return Fail(line,
                  "TRACK " + words[1] + " does not follow TRACK " + std::to_string(tracks_.back().number));
    SheetTrack track;
    track.number = *number;
    track.file = static_cast<int>(files_.size()) - 1;
    track.line = line;
    const std::string type = Upper(words[2]);
    if (type == "MODE1/2352") {
      track.kind = TrackKind::kData;
    } else if (type == "MODE1/2048") {
      track.kind = TrackKind::kData;
      track.sector_bytes = 2048;
    } else if (type != "AUDIO") {
      return Fail(line, "unsupported track type \"" + words[2] + "\"");
    }
    if (track.kind == TrackKind::kData && files_.back().type == SheetFile::kWave)
      return Fail(line, "a data track cannot live in a WAVE file");
    if (!EndTrack()) return false;
    tracks_.push_back(track);
    return true;
  }
  if (key == "INDEX" || key == "PREGAP") {
    if (tracks_.empty()) return Fail(line, key + " before any TRACK");
    SheetTrack& t = tracks_.back();
    // Keeps all indexes of a track within one file. Without this, an INDEX after a new FILE would
    // be measured against the previous track's file.
    if (t.file != static_cast<int>(files_.size()) - 1)
      return Fail(line, key + " after a FILE without a TRACK");
    if (key == "PREGAP") {
      auto gap = words.size() == 2 ? Msf(words[1]) : std::nullopt;
      if (!gap) return Fail(line, "PREGAP needs a time mm:ss:ff");
      if (t.index0 || t.index1) return Fail(line, "PREGAP after an INDEX");
      t.pregap = *gap;
      return true;
    }
    auto number = words.size() == 3 ? Number(words[1], 2) : std::nullopt;
    auto at = words.size() == 3 ? Msf(words[2]) : std::nullopt;
    if (!number || !at) return Fail(line, "INDEX needs a number and a time mm:ss:ff");
    if (*number == 0) {
      if (t.index0 || t.index1) return Fail(line, "INDEX 00 must come first");
      t.index0 = *at;
    } else if (*number == 1) {
      if (t.index1) return Fail(line, "second INDEX 01");
      // Equal times are allowed and simply leave no sectors between the two indexes.
      if (t.index0 && *at < *t.index0) return Fail(line, "INDEX 01 before INDEX 00");
      t.index1 = *at;
    } else if (!t.index1 || *at < *t.index1) {
      // Sub-indexes only mark places inside a track; they need no more than order.
      return Fail(line, "INDEX " + words[1] + " before INDEX 01");
    }
    return true;
  }
  if (key == "POSTGAP") return Fail(line, "POSTGAP is not supported");
  return true;  // REM, TITLE, PERFORMER, CATALOG, FLAGS, ISRC, ...
}

// Walks the tracks once, moving a disc position and a position in the current file together. With
// INDEX 01 at 00:00:00 for track 1, and INDEX 00 at 00:10:00 and INDEX 01 at 00:12:00 for track 2,
// the extents cover frames 0 to 749 and 750 to 899; track 2 starts at 900 and track 1 is 900
// frames long.
bool Builder::Layout(Disc* disc) {
  struct Opened {
    uint64_t base = 0;   // where the sectors begin (after a WAVE header)
    uint64_t bytes = 0;  // how many bytes of sectors the file holds
    ByteOrder order = ByteOrder::kLittle;
  };
  // Runs parallel to files_ and disc->files, so one index serves all three and can be stored in an
  // extent.
  std::vector<Opened> opened(files_.size());
  for (size_t i = 0; i < files_.size(); ++i) {
    const SheetFile& f = files_[i];
    off_t size = 0;
    int fd = OpenRegular(f.path, &size);
    if (fd < 0) return Fail(f.line, "cannot open \"" + f.name + "\": " + std::strerror(errno));
    Fd guard(fd);
    opened[i].bytes = static_cast<uint64_t>(size);
    if (f.type == SheetFile::kWave) {
      std::string why;
      if (!FindWaveData(fd, size, &opened[i].base, &opened[i].bytes, &why))
        return Fail(f.line, "\"" + f.name + "\": " + why);
    }
    opened[i].order = f.type == SheetFile::kMotorola ? ByteOrder::kBig : ByteOrder::kLittle;
    disc->files.push_back(f.path);
  }

  int64_t pos = 0;  // the next disc frame to lay out
  // Appends a run at the current disc position and moves past it. Empty runs are dropped, so each
  // extent starts later than the one before, as the binary search in ReadAudioSectors needs.
  auto add = [&](int file, uint64_t offset, uint64_t bytes, int32_t frames, int32_t sector_bytes) {
    if (frames <= 0) return;
    Extent e;
    e.start = static_cast<int32_t>(pos);
    e.frames = frames;
    e.file = file;
    e.offset = offset;
    e.bytes = bytes;
    e.sector_bytes = sector_bytes;
    if (file >= 0) e.order = opened[file].order;
    disc->extents.push_back(e);
    pos += frames;
  };
  // Where we are in the current file: its frame by the sheet's clock, and the
  // byte that frame begins at, in the sector size of the track that reaches it.
  int file = -1;
  int64_t file_frame = 0;
  uint64_t file_byte = 0;
  int32_t sector_bytes = kAudioSectorBytes;
  auto short_file = [&](int f) {
    return Fail(files_[f].line, "\"" + files_[f].name + "\" is shorter than the sheet's tracks need");
  };
  // Lays out the current file's sectors from file_frame up to `frame`.
  auto advance = [&](int64_t frame) {
    uint64_t bytes = static_cast<uint64_t>(frame - file_frame) * static_cast<uint64_t>(sector_bytes);
    // Keeps file_byte within the file, so the subtraction in finish_file cannot go below zero.
    if (file_byte + bytes > opened[file].bytes) return short_file(file);
    add(file, opened[file].base + file_byte, bytes, static_cast<int32_t>(frame - file_frame), sector_bytes);
    file_frame = frame;
    file_byte += bytes;
    return true;
  };
  // Gives the rest of the file to its last track, rounding up to whole sectors. With 5000 bytes
  // left at 2352 a sector that is 3 frames, the last holding 296 bytes.
  auto finish_file = [&] {
    if (file < 0) return true;
    uint64_t rest = opened[file].bytes - file_byte;
    int64_t frames = static_cast<int64_t>((rest + static_cast<uint64_t>(sector_bytes) - 1) / sector_bytes);
    // Stopping at half the int32_t range leaves room for the gaps and indexed runs added before
    // the next check, each at most 4,499,999 frames.
    if (pos + frames > INT32_MAX / 2)
      return Fail(files_[file].line, "\"" + files_[file].name + "\" is too large");
    add(file, opened[file].base + file_byte, rest, static_cast<int32_t>(frames), sector_bytes);
    return true;
  };

  for (size_t i = 0; i < tracks_.size(); ++i) {
    const SheetTrack& t = tracks_[i];
    if (t.file != file) {
      if (!finish_file()) return false;
      file = t.file;
      file_frame = 0;
      file_byte = 0;
      sector_bytes = t.sector_bytes;
    }
    int64_t first = t.index0 ? *t.index0 : *t.index1;
    // Equality is refused too, so the previous track has at least one frame of its own.
    if (i > 0 && tracks_[i - 1].file == file && first <= file_frame)
      return Fail(t.line, "TRACK " + std::to_string(t.number) + " does not start after TRACK " +
                              std::to_string(tracks_[i - 1].number));
    // These sectors still belong to the previous track and are measured in its sector size, so the
    // size changes only afterwards. If a track of 2048-byte sectors begins the file and the next
    // starts at file frame 1000, that one begins at byte 2,048,000.
    if (!advance(first)) return false;
    sector_bytes = t.sector_bytes;
    // Moves the disc position but not the file position. After 750 frames of a file, a PREGAP of
    // 00:02:00 puts the track at disc frame 900 while its data still begins at file frame 750.
    add(-1, 0, 0, t.pregap, kAudioSectorBytes);
    if (!advance(*t.index1)) return false;

    Track track;
    track.number = t.number;
    track.kind = t.kind;
    track.start = static_cast<int32_t>(pos);
    track.file = files_[file].path;
    track.offset = opened[file].base + file_byte;
    track.order = opened[file].order;
    track.sector_bytes = t.sector_bytes;
    disc->tracks.push_back(track);
  }
  if (!finish_file()) return false;
  disc->leadout = static_cast<int32_t>(pos);
  // Lengths wait until every start is known, since a track ends where the next begins. One of zero
  // means the file ended right at INDEX 01.
  for (size_t i = 0; i < disc->tracks.size(); ++i) {
    Track& track = disc->tracks[i];
    int32_t end = i + 1 < disc->tracks.size() ? disc->tracks[i + 1].start : disc->leadout;
    track.length = end - track.start;
    if (track.length <= 0) return short_file(tracks_[i].file);
  }
  return true;
}

// Steps back from the first track that starts after `frame`: with starts 0 and 900, frame 899
// gives the first and 900 the second. Null before the first track; a frame past the lead-out gives
// the last track, so callers check that bound.
const Track* TrackAt(const Disc& disc, int32_t frame) {
  auto it = std::upper_bound(disc.tracks.begin(), disc.tracks.end(), frame,
                             [](int32_t f, const Track& t) { return f < t.start; });
  return it == disc.tracks.begin() ? nullptr : &*(it - 1);
}

}  // namespace

bool OpenDisc(const std::string& sheet_path, Disc* disc, std::string* error) {
  *disc = Disc{};
  off_t size = 0;
  int fd = OpenRegular(sheet_path, &size);
  if (fd < 0) {
    *error = "cannot open CUE sheet \"" + sheet_path + "\": " + std::strerror(errno);
    return false;
  }
  Fd guard(fd);
  if (size > kMaxSheetBytes) {
    *error = "CUE sheet \"" + sheet_path + "\" is too large";
    return false;
  }
  std::string text(static_cast<size_t>(size), '\0');
  if (!ReadExactly(fd, 0, reinterpret_cast<uint8_t*>(text.data()), text.size())) {
    *error = "cannot read CUE sheet \"" + sheet_path + "\"";
    return false;
  }
  Builder builder(sheet_path, error);
  // Layout may have filled in part of the disc before failing, so it is emptied again.
  if (!builder.Parse(text) || !builder.Layout(disc)) {
    *disc = Disc{};
    return false;
  }
  return true;
}

bool ReadAudioSectors(const Disc& disc, int32_t frame, int32_t count, uint8_t* out, std::string* error) {
  // The order of the tests matters: once `frame` is known not to pass the lead-out, the
  // subtraction cannot overflow as frame + count could. A count of zero at the lead-out itself is
  // accepted.
  if (disc.tracks.empty() || count < 0 || frame < disc.tracks.front().start || frame > disc.leadout ||
      count > disc.leadout - frame) {
    *error = "frames " + std::to_string(frame) + " to " + std::to_string(int64_t{frame} + count) +
             " lie outside the disc's tracks";
    return false;
  }
  // Checks the whole range before anything is copied, so a refusal over a data track leaves `out`
  // untouched.
  for (const Track* t = TrackAt(disc, frame); count > 0 && t != nullptr && t->start < frame + count; ++t) {
    if (t->kind == TrackKind::kData) {
      *error = "track " + std::to_string(t->number) + " is a data track";
      return false;
    }
    if (t == &disc.tracks.back()) break;
  }
  auto it = std::upper_bound(disc.extents.begin(), disc.extents.end(), frame,
                             [](int32_t f, const Extent& e) { return f < e.start; });
  // Extents begin at frame 0 and have no gaps, so there is always one to step back to, and after
  // the first run each next one starts exactly at `frame`.
  for (--it; count > 0; ++it) {
    const Extent& e = *it;
    int32_t skip = frame - e.start;
    int32_t n = std::min(count, e.frames - skip);
    size_t total = static_cast<size_t>(n) * kAudioSectorBytes;
    // Clearing first supplies both the silent runs and the end of a partial sector. For a run of
    // 5000 bytes, reading its third frame copies 296 bytes and leaves 2056 zero.
    std::memset(out, 0, total);
    if (e.file >= 0) {
      uint64_t from = static_cast<uint64_t>(skip) * kAudioSectorBytes;
      uint64_t want = e.bytes > from ? std::min<uint64_t>(e.bytes - from, total) : 0;
      off_t size = 0;
      int fd = OpenRegular(disc.files[e.file], &size);
      if (fd < 0) {
        *error = "cannot open \"" + disc.files[e.file] + "\": " + std::strerror(errno);
        return false;
      }
      Fd guard(fd);
      if (!ReadExactly(fd, e.offset + from, out, want)) {
        *error = "\"" + disc.files[e.file] + "\" is shorter than when the disc was opened";
        return false;
      }
      if (e.order == ByteOrder::kBig) {
        for (size_t i = 0; i + 1 < want; i += 2) std::swap(out[i], out[i + 1]);
      }
    }
    out += total;
    frame += n;
    count -= n;
  }
  return true;
}

}  // namespace mmpm::cdimage
