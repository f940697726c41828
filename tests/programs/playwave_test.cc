// playwave run whole on the virtual sound output with its capture: what the
// device played is the file's decoded samples, converted where the device
// plays another format, between stretches of silence; bad files and command
// lines give their message and status.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/program_run.h"
#include "tests/support/wave_builder.h"
#include "tests/support/wave_file.h"
#include "zan/zan.h"

namespace {

// The two directory macros must expand to string literals, because the compiler joins them to the
// paths that follow them.
const std::string kPlaywave = ZAN_PROGRAMS_DIR "/playwave/playwave";
const std::string kChime = ZAN_PROGRAMS_DIR "/../data/chime";
const std::string kData = ZAN_DATA_DIR;

struct Decoded {
  ZAN_AudioSpec spec{};
  std::string samples;
};

// Gives the reference that a capture is compared with. The samples are copied into a string so
// that the library's buffer can be freed here. A failed load is recorded without ending the test,
// and if no buffer came back `samples` stays empty.
Decoded LoadWithTheLibrary(const std::string& path) {
  Decoded d;
  Uint8* buf = nullptr;
  Uint32 len = 0;
  EXPECT_EQ(ZAN_LoadWAV(path.c_str(), &d.spec, &buf, &len), &d.spec) << ZAN_GetError();
  if (buf != nullptr) d.samples.assign(reinterpret_cast<char*>(buf), len);
  ZAN_FreeWAV(buf);
  return d;
}

class PlaywaveTest : public ::testing::Test {
 protected:
  // The program runs inside the temporary directory, so tests pass bare file names. Every run
  // names the same capture.wav, so a capture has to be checked before the next Play.
  zan_test::RunResult Play(const std::vector<std::string>& args) {
    return zan_test::Run(
        kPlaywave, args,
        {"MMPM_BACKEND=virtual", "ZAN_AUDIODRIVER=dart", "MMPM_CAPTURE=" + dir_.File("capture.wav")},
        dir_.path());
  }

  // The capture holds `expected` once, with nothing but silence around it.
  void ExpectPlayed(const std::string& expected, char silence, int rate, int channels, int bits) {
    const zan_test::WaveFile wave = zan_test::ReadWave(dir_.File("capture.wav"));
    ASSERT_TRUE(wave.ok) << wave.problem;
    EXPECT_EQ(wave.rate, rate);
    EXPECT_EQ(wave.channels, channels);
    EXPECT_EQ(wave.bits, bits);
    const std::string played(wave.data.begin(), wave.data.end());
    // The search goes byte by byte and takes the first match. A second copy of the samples would
    // therefore fail the loop after it, and an empty `expected` matches at 0, which leaves the
    // whole capture to be silence.
    const std::size_t at = played.find(expected);
    ASSERT_NE(at, std::string::npos) << "the file's samples are not in the " << played.size()
                                     << " bytes played";
    for (std::size_t i = 0; i < at; ++i)
      ASSERT_EQ(played[i], silence) << "byte " << i << " before the samples";
    for (std::size_t i = at + expected.size(); i < played.size(); ++i) {
      ASSERT_EQ(played[i], silence) << "byte " << i << " after the samples";
    }
  }

  // A failed assertion here leaves only this helper; the calling test runs on with the file
  // missing or incomplete.
  void Sox(const std::vector<std::string>& args) {
    const auto r = zan_test::Run("/usr/bin/sox", args, {}, dir_.path());
    ASSERT_EQ(r.exit_code(), 0) << r.err;
  }

  // Google Test builds a new fixture for each test, so files and captures are not shared between
  // tests.
  zan_test::TempDir dir_;
};

TEST_F(PlaywaveTest, PlaysTheDecodedSamplesOfEachCoding) {
  const struct {
    const char* name;
    std::vector<std::string> encode;
  } cases[] = {
      {"u8-mono.wav", {"-b", "8", "-e", "unsigned", "-c", "1"}},
      {"s16-stereo.wav", {"-b", "16", "-c", "2"}},
      {"ima-stereo.wav", {"-e", "ima-adpcm", "-c", "2"}},
      {"ms-mono.wav", {"-e", "ms-adpcm", "-c", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // sox takes options as belonging to the file named after them. -n is the empty input, so the
    // rate and the coding options added next describe the output file, and the effects must come
    // after its name.
    std::vector<std::string> args = {"-n", "-r", "11025"};
    args.insert(args.end(), c.encode.begin(), c.encode.end());
    args.insert(args.end(), {c.name, "synth", "0.4", "sine", "300-2000", "vol", "0.7"});
    Sox(args);
    // The expected bytes come from the encoded file, not from the tone, since ADPCM is lossy and
    // its decoded samples differ from what was synthesized.
    const Decoded decoded = LoadWithTheLibrary(dir_.File(c.name));
    const zan_test::RunResult r = Play({c.name});
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    // Standard output is no terminal here: no progress line.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    // Unsigned 8-bit samples rest at their midpoint, 0x80, and signed 16-bit ones at 0.
    const bool wide = decoded.spec.format == ZAN_AUDIO_S16LSB;
    ExpectPlayed(decoded.samples, wide ? '\0' : '\x80', 11025, decoded.spec.channels, wide ? 16 : 8);
  }
}

// A rate below what the device plays: the device runs at twice it, in 16
// bits, and the samples reach it through the library's conversion.
TEST_F(PlaywaveTest, ConvertsForADeviceThatPlaysAnotherFormat) {
  std::string data;
  // The values run from 28 to 227 and so fit a byte: i = 0 gives 28, i = 1 gives 65, i = 6 gives
  // 50 as 222 wraps to 22.
  for (int i = 0; i < 700; ++i) data.push_back(static_cast<char>(128 + (i * 37 % 200) - 100));
  zan_test::WaveFormat f;
  f.rate = 600;
  zan_test::WriteFile(dir_.File("slow.wav"), zan_test::SimpleWave(f, data));

  ZAN_AudioCVT cvt;
  ASSERT_EQ(ZAN_BuildAudioCVT(&cvt, ZAN_AUDIO_U8, 1, 600, ZAN_AUDIO_S16LSB, 1, 1200), 1);
  // The conversion works in place, so the buffer needs room for the grown result, and len_mult is
  // known only after the build call. Here 700 one-byte samples become 1400 two-byte ones, 2800
  // bytes.
  std::vector<Uint8> buf(data.size() * static_cast<std::size_t>(cvt.len_mult));
  std::copy(data.begin(), data.end(), buf.begin());
  cvt.buf = buf.data();
  cvt.len = static_cast<Sint32>(data.size());
  ASSERT_EQ(ZAN_ConvertAudio(&cvt), 0);
  const std::string expected(reinterpret_cast<char*>(buf.data()), static_cast<std::size_t>(cvt.len_cvt));

  const zan_test::RunResult r = Play({"slow.wav"});
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
  ExpectPlayed(expected, '\0', 1200, 1, 16);
}

// On a terminal (script(1) gives it one) the progress line is rewritten in
// place and ends at the total.
TEST_F(PlaywaveTest, ShowsProgressOnATerminal) {
  Sox({"-n", "-r", "8000", "-b", "16", "-c", "1", "tone.wav", "synth", "0.6", "sine", "500"});
  // With -e, script exits with the status of its command, so the exit code checked below is
  // playwave's own.
  const zan_test::RunResult r = zan_test::Run(
      "/usr/bin/script", {"-qec", kPlaywave + " tone.wav", "/dev/null"},
      {"MMPM_BACKEND=virtual", "ZAN_AUDIODRIVER=dart", "MMPM_CAPTURE=" + dir_.File("capture.wav")},
      dir_.path());
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.out << r.err;
  static const std::regex line("\r(\\d+\\.\\d) / (\\d+\\.\\d) s");
  std::vector<std::pair<std::string, std::string>> shown;
  for (std::sregex_iterator it(r.out.begin(), r.out.end(), line), end; it != end; ++it) {
    shown.emplace_back((*it)[1], (*it)[2]);
  }
  // This also guards front() and back(), which must not be called on an empty vector.
  ASSERT_GE(shown.size(), 2u) << r.out;
  EXPECT_EQ(shown.front().first, "0.0");
  EXPECT_EQ(shown.back().first, "0.6");
  for (const auto& [elapsed, total] : shown) EXPECT_EQ(total, "0.6");
}

// The demonstration's chime is the generator's output and plays whole.
TEST_F(PlaywaveTest, CommittedChimeIsAFreshRunAndPlays) {
  const zan_test::RunResult made = zan_test::Run(kChime, {dir_.path()});
  ASSERT_EQ(made.exit_code(), 0) << made.err;
  const std::string fresh = zan_test::ReadFile(dir_.File("chime.wav"));
  ASSERT_FALSE(fresh.empty());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both binary files.
  EXPECT_TRUE(fresh == zan_test::ReadFile(kData + "/chime.wav"))
      << "data/chime.wav differs from a fresh run of chime";

  const Decoded decoded = LoadWithTheLibrary(dir_.File("chime.wav"));
  EXPECT_EQ(decoded.spec.freq, 22050);
  EXPECT_EQ(decoded.spec.channels, 1);
  // 1.2 seconds of 16-bit mono: 22050 * 6 / 5 is 26460 samples, or 52920 bytes. Multiplying first
  // keeps the integer division exact.
  EXPECT_EQ(decoded.samples.size(), 22050u * 6 / 5 * 2);
  const zan_test::RunResult r = Play({"chime.wav"});
  ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
  ExpectPlayed(decoded.samples, '\0', 22050, 1, 16);
}

TEST_F(PlaywaveTest, BadFilesAndCommandLines) {
  zan_test::WaveFormat f;
  f.tag = 0x55;
  zan_test::WriteFile(dir_.File("mp3.wav"), zan_test::SimpleWave(f, "abcd"));
  zan_test::WriteFile(dir_.File("text.wav"), "not a sound at all");
  // The last two rows name unplayable files yet expect the usage line, so the command line has to
  // be judged before a file's contents are reported.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string line;
  } cases[] = {
      {{"mp3.wav"}, 1, "playwave: mp3.wav: Unknown WAVE data format: 0x0055\n"},
      {{"text.wav", "-loop"}, 1, "playwave: text.wav: Unrecognized file type (not WAVE)\n"},
      {{"missing.wav"}, 1, "playwave: missing.wav: Couldn't open missing.wav\n"},
      {{}, 1, "usage: playwave FILE.wav [-loop]\n"},
      {{"mp3.wav", "-fast"}, 1, "usage: playwave FILE.wav [-loop]\n"},
      {{"mp3.wav", "text.wav"}, 1, "usage: playwave FILE.wav [-loop]\n"},
  };
  // Only the first line of the error output is compared. Without a line end, npos + 1 wraps to 0
  // and the empty string matches no row.
  for (const auto& c : cases) {
    const zan_test::RunResult r = Play(c.args);
    ASSERT_TRUE(r.exited()) << c.line;
    EXPECT_EQ(r.exit_code(), c.status) << c.line;
    // The library's shutdown lines may follow the program's own.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), c.line);
  }
}

}  // namespace
