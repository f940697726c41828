/*
 * Builds small disc images, opens their CUE sheets with OpenDisc and compares the table of
 * contents and the sector bytes with values worked out by hand. DiscGen writes the sheets and data
 * files and hands back the bytes to expect; Open turns a sheet into a Disc, ExpectToc checks its
 * tracks and leadout, and Read fetches sectors to hold against what Slice cuts from those bytes.
 * Positions are sectors from the start of the disc, 75 to a second, with 2352 bytes in an audio
 * sector. Tests of refusals call OpenDisc or ReadAudioSectors directly, because the helpers expect
 * success.
 */
#include "platform/mmpm/cdimage/cdimage.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "tests/platform/mmpm/disc_gen.h"

#ifdef ZAN_HAVE_LIBCDIO
#include <cdio/cdio.h>
#include <cdio/logging.h>
#endif

namespace mmpm::cdimage {
namespace {

using testing::DiscGen;
using testing::GenTrack;

// One expected row of the table of contents, written in the order number, kind, start, length,
// offset so that the tests can list rows as plain braces.
struct Want {
  int number;
  TrackKind kind;
  // Both in sectors. The start is a place on the disc, which a PREGAP moves away from the place in
  // the file.
  int32_t start, length;
  // In bytes from the head of the track's own data file, so a WAVE track begins past the header,
  // at 58 in these tests.
  uint64_t offset;
};

// The size check is an ASSERT because the loop indexes disc.tracks by the wanted rows. It leaves
// only this helper, so the calling test still runs on after a mismatch.
void ExpectToc(const Disc& disc, const std::vector<Want>& want, int32_t leadout) {
  ASSERT_EQ(disc.tracks.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    // Failures are labelled by position in the list, since the track number is itself one of the
    // values under test.
    SCOPED_TRACE("track index " + std::to_string(i));
    EXPECT_EQ(disc.tracks[i].number, want[i].number);
    EXPECT_EQ(disc.tracks[i].kind, want[i].kind);
    EXPECT_EQ(disc.tracks[i].start, want[i].start);
    EXPECT_EQ(disc.tracks[i].length, want[i].length);
    EXPECT_EQ(disc.tracks[i].offset, want[i].offset);
  }
  // The leadout is the first sector after the last track, for example 225 for tracks of 75, 100
  // and 50 sectors.
  EXPECT_EQ(disc.leadout, leadout);
}

// Reads sectors that must be readable. It uses EXPECT because an ASSERT cannot be used in a
// function that returns a value; after a failure the caller gets the buffer as it stands.
std::vector<uint8_t> Read(const Disc& disc, int32_t frame, int32_t count) {
  // The fill is neither silence nor zero, so sectors the reader forgot to write cannot pass for
  // the silence of a pregap or of a padded last sector.
  std::vector<uint8_t> out(static_cast<size_t>(count) * kAudioSectorBytes, 0xEE);
  std::string error;
  EXPECT_TRUE(ReadAudioSectors(disc, frame, count, out.data(), &error)) << error;
  return out;
}

// Counts sectors from the start of the given bytes, not of the disc. After a PREGAP the two
// differ, and the caller has to pass the position in the file. The range must lie inside the
// vector.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, int32_t frame, int32_t count) {
  auto from = bytes.begin() + static_cast<ptrdiff_t>(frame) * kAudioSectorBytes;
  return {from, from + static_cast<ptrdiff_t>(count) * kAudioSectorBytes};
}

// On a failure the error text is reported and the Disc is returned as OpenDisc left it, so later
// checks may fail as well.
Disc Open(const std::string& sheet) {
  Disc disc;
  std::string error;
  EXPECT_TRUE(OpenDisc(sheet, &disc, &error)) << error;
  return disc;
}

// With one BIN file and no gaps, a track's byte offset is simply its start times 2352.
TEST(CdImageToc, ThreeTrackBinDisc) {
  DiscGen gen;
  auto bin = gen.BinDisc("three", {{.frames = 75}, {.frames = 100}, {.frames = 50}});
  Disc disc = Open(gen.Path("three.cue"));
  ExpectToc(disc,
            {{1, TrackKind::kAudio, 0, 75, 0},
             {2, TrackKind::kAudio, 75, 100, 75 * 2352},
             {3, TrackKind::kAudio, 175, 50, 175 * 2352}},
            225);
  EXPECT_EQ(disc.tracks[1].file, gen.Path("three.bin"));
  EXPECT_EQ(Read(disc, 0, 225), bin);
  // Sectors 70 to 79 take five from track 1 and five from track 2, so one read has to cross a
  // track boundary.
  EXPECT_EQ(Read(disc, 70, 10), Slice(bin, 70, 10));
}

// Numbering may begin above 1: the sheet starts at track 4, and the error text below uses that
// number rather than the index in the list.
TEST(CdImageToc, FirstTrackDataAndNumbersFromFour) {
  DiscGen gen;
  auto bin = gen.BinDisc("mixed", {{.data = true, .frames = 300}, {.frames = 80}}, 4);
  Disc disc = Open(gen.Path("mixed.cue"));
  ExpectToc(disc, {{4, TrackKind::kData, 0, 300, 0}, {5, TrackKind::kAudio, 300, 80, 300 * 2352}}, 380);
  EXPECT_EQ(Read(disc, 300, 80), Slice(bin, 300, 80));
  std::vector<uint8_t> out(2 * kAudioSectorBytes);
  std::string error;
  // Sector 299 is the last one of the data track and 300 the first of the audio. A range that
  // touches data is refused even though its second half could be read.
  EXPECT_FALSE(ReadAudioSectors(disc, 299, 2, out.data(), &error));
  EXPECT_EQ(error, "track 4 is a data track");
}

// INDEX times count sectors of the size the track has. Twenty sectors of 2048 bytes put track 2 at
// byte 40960, not at 20 * 2352, while its start on the disc is still 20.
TEST(CdImageToc, DataTrackOf2048ByteSectors) {
  DiscGen gen;
  auto audio = testing::ToneSectors(2, 10);
  std::vector<uint8_t> bin(20 * 2048, 0x5A);
  bin.insert(bin.end(), audio.begin(), audio.end());
  gen.Write("d.bin", bin);
  gen.Write("d.cue",
            "FILE d.bin BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:00:20\n");
  Disc disc = Open(gen.Path("d.cue"));
  ExpectToc(disc, {{1, TrackKind::kData, 0, 20, 0}, {2, TrackKind::kAudio, 20, 10, 20 * 2048}}, 30);
  EXPECT_EQ(Read(disc, 20, 10), audio);
}

// 2:30.5 is 11287.5 sectors: the half sector at the end is counted and read as
// its samples followed by silence.
TEST(CdImageToc, TrackOfTwoMinutesThirtyAndAHalf) {
  DiscGen gen;
  auto pcm = testing::ToneSectors(1, 11288);
  // 150.5 seconds at 44100 samples of 4 bytes are 26548200 bytes, which is 11287.5 sectors; the
  // generated 11288 sectors are cut by half a sector.
  pcm.resize(static_cast<size_t>(150.5 * 44100) * 4);
  gen.Write("long.wav", testing::WaveFile(pcm));
  gen.Write("long.cue", "FILE \"long.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
  Disc disc = Open(gen.Path("long.cue"));
  ExpectToc(disc, {{1, TrackKind::kAudio, 0, 11288, 44 + 14}}, 11288);
  auto last = Read(disc, 11287, 1);
  // The last 1176 bytes of the samples, filled up with zeros to one whole sector, are what sector
  // 11287 must hold.
  std::vector<uint8_t> want(pcm.end() - kAudioSectorBytes / 2, pcm.end());
  want.resize(kAudioSectorBytes, 0);
  EXPECT_EQ(last, want);
}

// Two-digit track numbers up to 99, the highest a sheet may use; the malformed sheets below show
// 100 refused.
TEST(CdImageToc, NinetyNineTracks) {
  DiscGen gen;
  std::vector<GenTrack> tracks(99, GenTrack{.frames = 3});
  auto bin = gen.BinDisc("many", tracks);
  Disc disc = Open(gen.Path("many.cue"));
  // Stops here on a wrong count, because the loop indexes 99 entries.
  ASSERT_EQ(disc.tracks.size(), 99u);
  for (int i = 0; i < 99; ++i) {
    EXPECT_EQ(disc.tracks[i].number, i + 1);
    EXPECT_EQ(disc.tracks[i].start, 3 * i);
    EXPECT_EQ(disc.tracks[i].length, 3);
  }
  EXPECT_EQ(disc.leadout, 297);
  // One read over the whole disc crosses 98 track boundaries.
  EXPECT_EQ(Read(disc, 0, 297), bin);
}

TEST(CdImageToc, OneWaveFilePerTrackReadAcrossTheFiles) {
  DiscGen gen;
  auto all = gen.WavDisc("wavs", {{.frames = 40}, {.frames = 30, .index0 = 5}, {.frames = 20}});
  Disc disc = Open(gen.Path("wavs.cue"));
  // Track 2's INDEX 00 sectors sit at the head of its file; the table counts
  // them in track 1, as a drive does.
  ExpectToc(disc,
            {{1, TrackKind::kAudio, 0, 45, 58},
             {2, TrackKind::kAudio, 45, 30, 58 + 5 * 2352},
             {3, TrackKind::kAudio, 75, 20, 58}},
            95);
  EXPECT_EQ(disc.tracks[2].file, gen.Path("03.wav"));
  EXPECT_EQ(Read(disc, 0, 95), all);
  // Sectors 38 to 77 take two from the first file, the whole 35 of the second (5 of INDEX 00 and
  // 30 of the track) and three from the third.
  EXPECT_EQ(Read(disc, 38, 40), Slice(all, 38, 40));
}

// The file holds the samples high byte first, while BinDisc returns them in the order that Read
// must deliver, so equal bytes prove the swap.
TEST(CdImageToc, MotorolaFileIsSwappedOnRead) {
  DiscGen gen;
  auto samples = gen.BinDisc("moto", {{.frames = 20}, {.frames = 20}}, 1, true);
  Disc disc = Open(gen.Path("moto.cue"));
  EXPECT_EQ(disc.tracks[0].order, ByteOrder::kBig);
  EXPECT_EQ(Read(disc, 0, 40), samples);
}

// INDEX 00 sectors exist in the file, PREGAP sectors do not. Both are counted in the length of the
// track before: track 1 is 50 + 75 = 125 long, and track 2 is 60 + 150 = 210.
TEST(CdImageToc, PregapsAndIndexZero) {
  DiscGen gen;
  auto bin =
      gen.BinDisc("gaps", {{.frames = 50}, {.frames = 60, .index0 = 75}, {.frames = 40, .pregap = 150}});
  Disc disc = Open(gen.Path("gaps.cue"));
  // File: 50 | 75 (INDEX 00 of 2) + 60 | 40; the disc adds 150 silent sectors
  // before track 3.
  ExpectToc(disc,
            {{1, TrackKind::kAudio, 0, 125, 0},
             {2, TrackKind::kAudio, 125, 210, 125 * 2352},
             {3, TrackKind::kAudio, 335, 40, 185 * 2352}},
            375);
  EXPECT_EQ(Read(disc, 0, 185), Slice(bin, 0, 185));
  // These sectors have no bytes in the file and must come back as zeros, although track 2 covers
  // them in the table.
  EXPECT_EQ(Read(disc, 185, 150), std::vector<uint8_t>(150 * kAudioSectorBytes, 0));
  // From here the disc runs 150 sectors ahead of the file, so disc sector 335 is file sector 185.
  EXPECT_EQ(Read(disc, 335, 40), Slice(bin, 185, 40));
}

TEST(CdImageToc, KeywordsInAnyCaseAndNamesWithBlanks) {
  DiscGen gen;
  auto pcm = testing::ToneSectors(3, 10);
  gen.Write("my disc.bin", pcm);
  // The sheet starts with a UTF-8 byte order mark and ends its lines with CR LF. REM, PERFORMER,
  // FLAGS and INDEX 02 must be accepted without changing the table: the track keeps its 10 sectors
  // although INDEX 02 stands at 5.
  gen.Write(
      "c.cue",
      "\xEF\xBB\xBFrem comment\r\nperformer \"Someone\"\r\nfile \"my disc.bin\" binary\r\n track 01 audio\r\n"
      "  flags DCP\r\n  index 01 00:00:00\r\n  Index 02 00:00:05\r\n");
  Disc disc = Open(gen.Path("c.cue"));
  ExpectToc(disc, {{1, TrackKind::kAudio, 0, 10, 0}}, 10);
}

// The track starts at INDEX 01, sector 5, and nothing covers sectors 0 to 4, so the readable range
// is 5 to 19.
TEST(CdImageRead, RefusesRangesOutsideTheTracks) {
  DiscGen gen;
  gen.Write("a.bin", testing::ToneSectors(1, 20));
  gen.Write("a.cue", "FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:05\n");
  Disc disc = Open(gen.Path("a.cue"));
  ExpectToc(disc, {{1, TrackKind::kAudio, 5, 15, 5 * 2352}}, 20);
  std::vector<uint8_t> out(30 * kAudioSectorBytes);
  // The cases sit just before the start, across the end and at the leadout, then use negative
  // values and INT32_MAX. The sum 5 + INT32_MAX does not fit in 32 bits, so a wrapped end must not
  // slip through the range check.
  struct Case {
    int32_t frame, count;
  } cases[] = {{4, 1}, {19, 2}, {20, 1}, {-1, 1}, {5, -1}, {5, INT32_MAX}, {INT32_MAX, 1}};
  for (auto c : cases) {
    std::string error;
    EXPECT_FALSE(ReadAudioSectors(disc, c.frame, c.count, out.data(), &error)) << c.frame << "+" << c.count;
    EXPECT_NE(error.find("outside the disc's tracks"), std::string::npos) << error;
  }
  std::string error;
  // An empty range is accepted even at the leadout, where a count of 1 is refused.
  EXPECT_TRUE(ReadAudioSectors(disc, 20, 0, out.data(), &error)) << error;
}

TEST(CdImageRead, FileCutShortAfterOpening) {
  DiscGen gen;
  gen.BinDisc("cut", {{.frames = 20}});
  Disc disc = Open(gen.Path("cut.cue"));
  // The table still promises 20 sectors, but only the first 10 remain in the file; the read must
  // report that rather than return a partly filled buffer as success.
  std::filesystem::resize_file(gen.Path("cut.bin"), 10 * 2352);
  std::vector<uint8_t> out(20 * kAudioSectorBytes);
  std::string error;
  EXPECT_FALSE(ReadAudioSectors(disc, 0, 20, out.data(), &error));
  EXPECT_NE(error.find("is shorter than when the disc was opened"), std::string::npos) << error;
}

TEST(CdImageOpen, MissingFiles) {
  DiscGen gen;
  Disc disc;
  std::string error;
  EXPECT_FALSE(OpenDisc(gen.Path("none.cue"), &disc, &error));
  // A sheet that cannot be opened has no line to blame, so the message carries only its path. A
  // missing data file, checked next, is reported with the sheet and the line of its FILE.
  EXPECT_EQ(error, "cannot open CUE sheet \"" + gen.Path("none.cue") + "\": No such file or directory");
  gen.Write("m.cue", "FILE \"gone.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  EXPECT_FALSE(OpenDisc(gen.Path("m.cue"), &disc, &error));
  EXPECT_EQ(error, gen.Path("m.cue") + ":1: cannot open \"gone.bin\": No such file or directory");
  EXPECT_FALSE(OpenDisc(gen.Path(""), &disc, &error));
  EXPECT_TRUE(disc.tracks.empty());
}

// Neither a FIFO named as a data file nor an endless sheet may hang or
// exhaust the reader.
TEST(CdImageOpen, FifoAndOversizedSheet) {
  DiscGen gen;
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // The pipe is tried both as a data file and as the sheet itself.
  ASSERT_EQ(mkfifo(gen.Path("pipe.bin").c_str(), 0600), 0);
  gen.Write("p.cue", "FILE pipe.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  Disc disc;
  std::string error;
  EXPECT_FALSE(OpenDisc(gen.Path("p.cue"), &disc, &error));
  EXPECT_EQ(error, gen.Path("p.cue") + ":1: cannot open \"pipe.bin\": Invalid argument");
  EXPECT_FALSE(OpenDisc(gen.Path("pipe.bin"), &disc, &error));
  EXPECT_EQ(error, "cannot open CUE sheet \"" + gen.Path("pipe.bin") + "\": Invalid argument");
  // One byte more than 1 MiB, made of empty lines, so the size alone is the reason for the
  // refusal.
  gen.Write("big.cue", std::string((1 << 20) + 1, '\n'));
  EXPECT_FALSE(OpenDisc(gen.Path("big.cue"), &disc, &error));
  EXPECT_EQ(error, "CUE sheet \"" + gen.Path("big.cue") + "\" is too large");
}

// Each sheet goes with a.bin (100 sectors), b.wav, mono.wav and odd.wav; the
// message names the line at fault.
TEST(CdImageOpen, MalformedSheetsAreRefusedWithTheirLine) {
  DiscGen gen;
  gen.Write("a.bin", testing::ToneSectors(1, 100));
  gen.Write("mono.wav", testing::WaveFile(testing::ToneSectors(1, 2), 1));
  gen.Write("rate.wav", testing::WaveFile(testing::ToneSectors(1, 2), 2, 48000));
  auto wav = testing::WaveFile(testing::ToneSectors(1, 2));
  // The header still declares the full length, so the data chunk now claims 100 bytes more than
  // the file has.
  wav.resize(wav.size() - 100);
  gen.Write("short.wav", wav);
  gen.Write("junk.wav", std::string("RIFX this is not a wave"));
  // The error is what follows the sheet's path. Some faults show only when tracks are compared or
  // measured: with 100 sectors in a.bin, an INDEX at 00:01:30 is sector 105 and lies past the end,
  // and 00:01:25 is sector 100 and leaves the track empty. Both are blamed on the FILE line.
  struct Case {
    const char* sheet;
    const char* error;
  } cases[] = {
      {"", ":0: no TRACK in the sheet"},
      {"REM only\nTITLE x\n", ":2: no TRACK in the sheet"},
      {"TRACK 01 AUDIO\nINDEX 01 00:00:00\n", ":1: TRACK before any FILE"},
      {"FILE a.bin\n", ":1: FILE needs a name and a type"},
      {"FILE \"a.bin BINARY\n", ":1: unclosed quote"},
      {"FILE a.bin AIFF\n", ":1: unsupported FILE type \"AIFF\""},
      {"FILE /etc/passwd BINARY\n", ":1: FILE name must be relative to the sheet's folder"},
      {"\nFILE a.bin BINARY\nTRACK 00 AUDIO\n", ":3: bad track number \"00\""},
      {"FILE a.bin BINARY\nTRACK 100 AUDIO\n", ":2: bad track number \"100\""},
      {"FILE a.bin BINARY\nTRACK x1 AUDIO\n", ":2: bad track number \"x1\""},
      {"FILE a.bin BINARY\nTRACK 01 MODE2/2352\n", ":2: unsupported track type \"MODE2/2352\""},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\n", ":2: TRACK 1 has no INDEX 01"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:00\n",
       ":2: TRACK 1 has no INDEX 01"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 03 AUDIO\n",
       ":4: TRACK 03 does not follow TRACK 1"},
      {"FILE a.bin BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\n",
       ":4: TRACK 01 does not follow TRACK 2"},
      {"FILE a.bin BINARY\nINDEX 01 00:00:00\n", ":2: INDEX before any TRACK"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:60:00\n",
       ":3: INDEX needs a number and a time mm:ss:ff"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n",
       ":3: INDEX needs a number and a time mm:ss:ff"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 99999999999:00:00\n",
       ":3: INDEX needs a number and a time mm:ss:ff"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 0:0\n", ":3: INDEX needs a number and a time mm:ss:ff"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01\n", ":3: INDEX needs a number and a time mm:ss:ff"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:10\nINDEX 00 00:00:00\n",
       ":4: INDEX 00 must come first"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 00 00:00:10\nINDEX 01 00:00:05\n",
       ":4: INDEX 01 before INDEX 00"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 01 00:00:05\n", ":4: second INDEX 01"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 02 00:00:00\n", ":3: INDEX 02 before INDEX 01"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPREGAP 00:02:00\n",
       ":4: PREGAP after an INDEX"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nPREGAP 2s\n", ":3: PREGAP needs a time mm:ss:ff"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nPOSTGAP 00:02:00\n",
       ":4: POSTGAP is not supported"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE a.bin BINARY\nINDEX 01 00:00:00\n",
       ":5: INDEX after a FILE without a TRACK"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:40\nTRACK 02 AUDIO\nINDEX 01 00:00:20\n",
       ":4: TRACK 2 does not start after TRACK 1"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:40\nTRACK 02 AUDIO\nINDEX 01 00:00:40\n",
       ":4: TRACK 2 does not start after TRACK 1"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:01:30\n",
       ":1: \"a.bin\" is shorter than the sheet's tracks need"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:01:25\n",
       ":1: \"a.bin\" is shorter than the sheet's tracks need"},
      {"FILE a.bin BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nFILE mono.wav WAVE\n",
       ":4: \"mono.wav\": not PCM 44100 Hz 16-bit stereo"},
      {"FILE rate.wav WAVE\n", ":1: \"rate.wav\": not PCM 44100 Hz 16-bit stereo"},
      {"FILE short.wav WAVE\n", ":1: \"short.wav\": \"data\" chunk runs past the end of the file"},
      {"FILE junk.wav WAVE\n", ":1: \"junk.wav\": not a WAVE file"},
      {"FILE a.bin WAVE\n", ":1: \"a.bin\": not a WAVE file"},
      {"FILE mono.wav WAVE\nTRACK 01 MODE1/2352\n", ":2: a data track cannot live in a WAVE file"},
      {"FILE . BINARY\n", ":1: cannot open \".\": Invalid argument"},
  };
  for (const Case& c : cases) {
    std::string sheet = c.sheet;
    // A sheet naming files but no tracks would stop at "no TRACK": give the
    // file-checking cases one so their file is looked at.
    if (sheet.find("WAVE\n") != std::string::npos && sheet.find("TRACK") == std::string::npos)
      sheet += "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    if (sheet.find(". BINARY") != std::string::npos) sheet += "TRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    gen.Write("bad.cue", sheet);
    Disc disc;
    std::string error;
    EXPECT_FALSE(OpenDisc(gen.Path("bad.cue"), &disc, &error)) << sheet;
    // The whole message is compared, so a change of wording or of the blamed line fails the case.
    EXPECT_EQ(error, gen.Path("bad.cue") + c.error) << sheet;
  }
}

#ifdef ZAN_HAVE_LIBCDIO
// libcdio reads only the BIN named like the sheet, so the discs made by
// BinDisc are the ones it can check; its image driver (2.1) lays no silence
// out for PREGAP, so pregaps are checked by PregapsAndIndexZero alone.
TEST(CdImageToc, AgreesWithLibcdio) {
  // Its warnings about tracks shorter than a lead-in say nothing about ours.
  cdio_loglevel_default = CDIO_LOG_ERROR;
  DiscGen gen;
  struct Image {
    const char* name;
    std::vector<GenTrack> tracks;
    // The number of the first track, handed to BinDisc; the later ones count up from it.
    int first;
  } discs[] = {
      {"three", {{.frames = 75}, {.frames = 100}, {.frames = 50}}, 1},
      {"mixed", {{.data = true, .frames = 300}, {.frames = 80}, {.frames = 20}}, 4},
      {"indexed", {{.frames = 50}, {.frames = 60, .index0 = 75}, {.frames = 40}}, 1},
  };
  for (const auto& d : discs) {
    SCOPED_TRACE(d.name);
    gen.BinDisc(d.name, d.tracks, d.first);
    Disc disc = Open(gen.Path(std::string(d.name) + ".cue"));
    CdIo_t* cdio = cdio_open(gen.Path(std::string(d.name) + ".cue").c_str(), DRIVER_BINCUE);
    // The calls below need a valid handle, so a failed open ends the test.
    ASSERT_NE(cdio, nullptr);
    ASSERT_EQ(cdio_get_first_track_num(cdio), disc.tracks.front().number);
    ASSERT_EQ(cdio_get_num_tracks(cdio), disc.tracks.size());
    for (const Track& t : disc.tracks) {
      auto n = static_cast<track_t>(t.number);
      // libcdio's LSN counts from 0 at the start of the program area, as Disc does, so no
      // 150-sector offset is needed.
      EXPECT_EQ(cdio_get_track_lsn(cdio, n), t.start) << t.number;
      // Only audio or not is compared, because libcdio tells several data formats apart.
      EXPECT_EQ(cdio_get_track_format(cdio, n) == TRACK_FORMAT_AUDIO, t.kind == TrackKind::kAudio)
          << t.number;
    }
    EXPECT_EQ(cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK), disc.leadout);
    cdio_destroy(cdio);
  }
}
#endif

}  // namespace
}  // namespace mmpm::cdimage
