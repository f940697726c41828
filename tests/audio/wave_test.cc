// The WAVE loader: files written by sox and ffmpeg against those tools' own
// decodes, hand-built files for the layouts and refusals, damaged and
// truncated files, streams that cannot seek, the close flag and concurrent
// loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/program_run.h"
#include "tests/support/wave_builder.h"
#include "zan/audio.h"
#include "zan/error.h"
#include "zan/rwops.h"

namespace {

using zan_test::FormatBody;
using zan_test::PutLe;
using zan_test::Riff;
using zan_test::SimpleWave;
using zan_test::WaveChunk;
using zan_test::WaveFormat;

// What one load left behind, copied out of the loader's buffer so that it stays valid after that
// buffer is freed. samples stays empty when ok is false, and also after a good load of an empty
// data chunk, so tests check ok first.
struct Loaded {
  bool ok = false;
  std::string error;
  ZAN_AudioSpec spec{};
  std::string samples;
};

// A stream over the bytes that answers -1 to every seek, like a pipe, and
// counts its closes.
struct PipeStream {
  std::string bytes;
  std::size_t pos = 0;
  int closes = 0;
};

// The stream borrows pipe, which must outlive it. The callbacks capture nothing, so that they
// convert to plain function pointers; they reach their state through user.data1. Closing the
// stream frees the ZAN_RW but leaves the PipeStream, whose counter the tests read afterwards.
ZAN_RW* MakePipe(PipeStream* pipe) {
  ZAN_RW* rw = ZAN_AllocRW();
  rw->seek = [](ZAN_RW*, Sint32, Sint32) -> Sint32 { return -1; };
  rw->read = [](ZAN_RW* ctx, void* ptr, Sint32 size, Sint32 maxnum) -> Sint32 {
    auto* p = static_cast<PipeStream*>(ctx->state.user.data1);
    // Hands out at most 3 objects a call, as a pipe delivers what it has.
    const std::size_t want =
        static_cast<std::size_t>(size) * static_cast<std::size_t>(maxnum < 3 ? maxnum : 3);
    // Only whole objects count. With 3 bytes left and size 4, min(4, 3) / 4 gives 0: nothing is
    // copied and pos stays put, so the tail is never delivered as a partial object. size must not
    // be zero, since it divides here.
    const std::size_t n = std::min(want, p->bytes.size() - p->pos) / static_cast<std::size_t>(size);
    std::memcpy(ptr, p->bytes.data() + p->pos, n * static_cast<std::size_t>(size));
    p->pos += n * static_cast<std::size_t>(size);
    return static_cast<Sint32>(n);
  };
  rw->write = [](ZAN_RW*, const void*, Sint32, Sint32) -> Sint32 { return -1; };
  rw->close = [](ZAN_RW* ctx) -> Sint32 {
    // The count goes up before ctx is freed, because the way to the PipeStream leads through ctx.
    static_cast<PipeStream*>(ctx->state.user.data1)->closes++;
    ZAN_FreeRW(ctx);
    return 0;
  };
  rw->state.user.data1 = pipe;
  return rw;
}

// Runs one load and gathers its outcome. With freesrc 1 the stream is used up and the caller must
// not touch it again; with 0 the caller still has to close it.
Loaded LoadFrom(ZAN_RW* rw, int freesrc = 1) {
  Loaded result;
  // Without this, text left by an earlier load on the same thread could be taken for this load's
  // error.
  ZAN_ClearError();
  Uint8* buf = nullptr;
  Uint32 len = 0;
  // Success means that the loader returns the very spec pointer it was given, so a different
  // non-null pointer counts as a failure too.
  result.ok = ZAN_LoadWAV_RW(rw, freesrc, &result.spec, &buf, &len) == &result.spec;
  result.error = ZAN_GetError();
  // The copy has to come before ZAN_FreeWAV. It takes an explicit length because samples may
  // contain zero bytes.
  if (result.ok) result.samples.assign(reinterpret_cast<const char*>(buf), len);
  if (result.ok) ZAN_FreeWAV(buf);
  return result;
}

// The stream reads from the caller's bytes, which live until this returns, and the load is over by
// then. A temporary string is therefore fine as the argument.
Loaded Load(const std::string& bytes) {
  return LoadFrom(ZAN_RWFromConstMem(bytes.data(), static_cast<Sint32>(bytes.size())));
}

// Expects exactly one close whether the load succeeds or is refused, as LoadFrom passes freesrc 1
// by default. The check is an EXPECT because gtest's ASSERT macros need a function returning void.
Loaded LoadThroughPipe(const std::string& bytes) {
  PipeStream pipe{bytes};
  Loaded result = LoadFrom(MakePipe(&pipe));
  EXPECT_EQ(pipe.closes, 1);
  return result;
}

// The cast keeps the low 16 bits in two's complement, so -100 becomes 0xFF9C and is stored as the
// bytes 9C FF.
std::string Le16Samples(const std::vector<int>& samples) {
  std::string out;
  for (int s : samples) PutLe(&out, static_cast<std::uint16_t>(s), 2);
  return out;
}

// ---------------------------------------------------------------------------
// Files written by sox and ffmpeg, each against an independent decode.

struct ToolCase {
  // Also serves as the test name's suffix, so it must be unique and made of letters, digits and
  // underscores only.
  const char* name;
  // Writes in.wav from the source signal (src.wav, 16-bit) into out.wav.
  std::vector<std::string> encode;
  // Writes the reference samples of out.wav to ref.raw (the file's own
  // sample format for PCM, signed 16-bit little-endian for ADPCM).
  std::vector<std::string> decode;
  int channels;
  // The low byte is the sample width in bits; the test derives the frame size from it and from
  // channels.
  Uint16 format;
  int block_frames;  // frames the loader may decode past the reference: the last block's padding
};

// Puts the program path in front, so element 0 is the program and the rest its arguments. The test
// splits the command again at that point.
std::vector<std::string> Sox(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/sox");
  return args;
}
// -nostdin keeps ffmpeg from reading the test's input, and -y lets it overwrite a file without
// asking, so it cannot stall on a prompt.
std::vector<std::string> Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
  return args;
}

// The decode commands must be defined above kToolCases, which copies them: objects in one source
// file are initialized in order of definition, and a later one would still be empty. Both write
// raw samples without a header, so the bytes compare directly with the loader's output.
const std::vector<std::string> kSoxDecode16 =
    Sox({"out.wav", "-t", "raw", "-e", "signed", "-b", "16", "ref.raw"});
const std::vector<std::string> kFfmpegDecode16 =
    Ffmpeg({"-i", "out.wav", "-f", "s16le", "-c:a", "pcm_s16le", "ref.raw"});

// A block_frames of 0, as in the PCM cases, makes the test's lower and upper size bounds meet, so
// the loader must give exactly the reference's length. The ADPCM cases leave room for the padding
// of the last block.
const ToolCase kToolCases[] = {
    {"Sox8BitMono", Sox({"src.wav", "-c", "1", "-b", "8", "-e", "unsigned", "out.wav"}),
     Sox({"out.wav", "-t", "raw", "ref.raw"}), 1, ZAN_AUDIO_U8, 0},
    {"Sox16BitStereo", Sox({"src.wav", "-c", "2", "-b", "16", "out.wav"}), kSoxDecode16, 2, ZAN_AUDIO_S16LSB,
     0},
    // ffmpeg puts a "LIST" chunk with its name before the data.
    {"Ffmpeg16BitStereoWithList", Ffmpeg({"-i", "src.wav", "-ac", "2", "-c:a", "pcm_s16le", "out.wav"}),
     kSoxDecode16, 2, ZAN_AUDIO_S16LSB, 0},
    // sox writes a "fact" chunk for the ADPCM codings.
    {"SoxImaMono", Sox({"src.wav", "-c", "1", "-e", "ima-adpcm", "out.wav"}), kSoxDecode16, 1,
     ZAN_AUDIO_S16LSB, 2041},
    {"SoxImaStereo", Sox({"src.wav", "-c", "2", "-e", "ima-adpcm", "out.wav"}), kSoxDecode16, 2,
     ZAN_AUDIO_S16LSB, 2041},
    {"SoxMsAdpcmMono", Sox({"src.wav", "-c", "1", "-e", "ms-adpcm", "out.wav"}), kFfmpegDecode16, 1,
     ZAN_AUDIO_S16LSB, 2042},
    {"SoxMsAdpcmStereo", Sox({"src.wav", "-c", "2", "-e", "ms-adpcm", "out.wav"}), kFfmpegDecode16, 2,
     ZAN_AUDIO_S16LSB, 2042},
    {"FfmpegMsAdpcmMono", Ffmpeg({"-i", "src.wav", "-ac", "1", "-c:a", "adpcm_ms", "out.wav"}),
     kFfmpegDecode16, 1, ZAN_AUDIO_S16LSB, 2042},
    {"FfmpegMsAdpcmStereo", Ffmpeg({"-i", "src.wav", "-ac", "2", "-c:a", "adpcm_ms", "out.wav"}),
     kFfmpegDecode16, 2, ZAN_AUDIO_S16LSB, 2042},
};

// gtest finds this by argument lookup and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class ToolFileTest : public ::testing::TestWithParam<ToolCase> {
 protected:
  // A chirp with noise: every code and the clipping paths of the decoders
  // get exercised, loud enough to reach the upper step sizes.
  void SetUp() override {
    // Each test gets its own fixture object and so its own directory, and the fixed file names do
    // not collide. A failed ASSERT in SetUp makes gtest skip the test body, so no case runs
    // without src.wav.
    const auto made = zan_test::Run("/usr/bin/sox",
                                    {"-n", "-r", "22050", "-c", "2", "-b", "16", "src.wav", "synth", "1.3",
                                     "sine", "100-6000", "whitenoise", "vol", "0.9"},
                                    {}, dir_.path());
    ASSERT_EQ(made.exit_code(), 0) << made.err;
  }
  zan_test::TempDir dir_;
};

TEST_P(ToolFileTest, DecodesToTheIndependentDecodersSamples) {
  const ToolCase& c = GetParam();
  // The ASSERT inside leaves only this lambda, not the test. The size check on the reference
  // further down is what ends the body when there is too little to compare.
  auto run = [&](const std::vector<std::string>& cmd) {
    const auto r = zan_test::Run(cmd[0], {cmd.begin() + 1, cmd.end()}, {}, dir_.path());
    ASSERT_EQ(r.exit_code(), 0) << cmd[0] << ": " << r.err;
  };
  // Order matters: the decode command reads the out.wav that the encode command writes.
  run(c.encode);
  run(c.decode);
  const std::string file = zan_test::ReadFile(dir_.File("out.wav"));
  const std::string reference = zan_test::ReadFile(dir_.File("ref.raw"));
  // An empty reference would match any output in the prefix comparison below, so a minimum size is
  // required first.
  ASSERT_GT(reference.size(), 1000u);

  const Loaded loaded = Load(file);
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_EQ(loaded.spec.freq, 22050);
  EXPECT_EQ(loaded.spec.channels, c.channels);
  EXPECT_EQ(loaded.spec.format, c.format);
  EXPECT_EQ(loaded.spec.samples, 4096);
  // The reference stops at the sample count the writer recorded; the loader
  // decodes the last block whole.
  const std::size_t frame = (c.format & 0xFF) / 8 * static_cast<std::size_t>(c.channels);
  // An ASSERT because the next line subtracts unsigned sizes, and a shorter result would wrap
  // round to a huge number. For 16-bit stereo a frame is 16 / 8 * 2 = 4 bytes, so 2041 extra
  // frames allow up to 8164 bytes.
  ASSERT_GE(loaded.samples.size(), reference.size());
  EXPECT_LE(loaded.samples.size() - reference.size(), static_cast<std::size_t>(c.block_frames) * frame);
  // Comparing to a bool keeps long binary strings out of the failure message.
  EXPECT_TRUE(loaded.samples.compare(0, reference.size(), reference) == 0)
      << "the first " << reference.size() << " bytes differ";

  // The same file from a stream that cannot seek, and from the file by name.
  const Loaded piped = LoadThroughPipe(file);
  ASSERT_TRUE(piped.ok) << piped.error;
  // Compared with the first load, not the reference, so the decoded padding of the last block has
  // to agree as well.
  EXPECT_EQ(piped.samples, loaded.samples);
  ZAN_AudioSpec spec;
  Uint8* buf = nullptr;
  Uint32 len = 0;
  ASSERT_EQ(ZAN_LoadWAV(dir_.File("out.wav").c_str(), &spec, &buf, &len), &spec) << ZAN_GetError();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), len), loaded.samples);
  ZAN_FreeWAV(buf);
}

// The generator replaces gtest's numeric suffixes, so a failing case shows up under its tool and
// coding.
INSTANTIATE_TEST_SUITE_P(Writers, ToolFileTest, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Layouts.

TEST(WaveLayoutTest, StreamAfterRiffLoads) {
  const std::string data = "\x80\x81\x82\x83";
  const std::string file = SimpleWave(WaveFormat{}, data);
  // Dropping the first 4 bytes removes the \"RIFF\" tag, so the stream starts at the length that
  // follows it, as when a caller has already read the tag to tell the file type.
  const Loaded loaded = Load(file.substr(4));
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_EQ(loaded.samples, data);
}

TEST(WaveLayoutTest, EightBitMonoIsTheDataChunkUnchanged) {
  std::string data;
  // 7 is odd, so the first 256 products have 256 different low bytes and every byte value occurs.
  // The total of 301 is odd, which a mono 8-bit file must keep uncut.
  for (int i = 0; i < 301; ++i) data.push_back(static_cast<char>(i * 7));
  const Loaded loaded = Load(SimpleWave(WaveFormat{}, data));
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_EQ(loaded.spec.format, ZAN_AUDIO_U8);
  EXPECT_EQ(loaded.spec.channels, 1);
  EXPECT_EQ(loaded.spec.samples, 4096);
  // LoadFrom starts with a zeroed spec, so this and the next two checks show that the loader puts
  // nothing but zero in these fields.
  EXPECT_EQ(loaded.spec.silence, 0);
  EXPECT_EQ(loaded.spec.size, 0u);
  EXPECT_EQ(loaded.spec.callback, nullptr);
  EXPECT_EQ(loaded.samples, data);
}

// A trailing partial frame is cut, for frames of any size.
TEST(WaveLayoutTest, TrailingPartialFrameIsCut) {
  // The expected size is the data size rounded down to a multiple of channels * bits / 8. Three
  // 16-bit channels make 6-byte frames, and 4099 / 6 = 683 whole frames give 4098 bytes. One 8-bit
  // channel has 1-byte frames, so nothing is cut.
  const struct {
    std::uint16_t channels, bits;
    std::size_t data, expected;
  } cases[] = {{2, 16, 4099, 4096}, {1, 16, 7, 6}, {3, 16, 4099, 4098}, {3, 8, 10, 9}, {1, 8, 5, 5}};
  for (const auto& c : cases) {
    WaveFormat f;
    f.channels = c.channels;
    f.bits = c.bits;
    f.block_align = static_cast<std::uint16_t>(c.channels * c.bits / 8);
    const Loaded loaded = Load(SimpleWave(f, std::string(c.data, '\x11')));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.samples.size(), c.expected) << c.channels << " channels of " << c.bits << " bits";
  }
}

TEST(WaveLayoutTest, ChunksBeforeAndAfterTheFormatAreSkipped) {
  const std::string data = "\x01\x02\x03\x04";
  const std::string file =
      Riff(WaveChunk("LIST", "INFOISFTabcd") + WaveChunk("fact", std::string("\x02\0\0\0", 4)) +
           WaveChunk("fmt ", FormatBody(WaveFormat{})) + WaveChunk("cue ", "0123") + WaveChunk("data", data));
  const Loaded loaded = Load(file);
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_EQ(loaded.samples, data);
}

// Ordinary writers pad an odd-length chunk; some do not. Both load the same
// samples, whether the odd chunk comes before the format chunk or after it,
// and whether it is the format chunk itself.
TEST(WaveLayoutTest, OddLengthChunksWithAndWithoutThePadByte) {
  const std::string data = "\x10\x20\x30\x40\x50\x60";
  // One byte more than the usual body gives the format chunk itself an odd length; the loader has
  // to pass over the extra byte.
  std::string long_format = FormatBody(WaveFormat{}) + "x";
  for (bool pad : {true, false}) {
    const std::string files[] = {
        Riff(WaveChunk("LIST", "INFOabc", pad) + WaveChunk("fmt ", FormatBody(WaveFormat{})) +
             WaveChunk("data", data)),
        Riff(WaveChunk("fmt ", FormatBody(WaveFormat{})) + WaveChunk("junk", "abcde", pad) +
             WaveChunk("data", data)),
        Riff(WaveChunk("fmt ", long_format, pad) + WaveChunk("data", data)),
    };
    for (const auto& file : files) {
      const Loaded loaded = Load(file);
      ASSERT_TRUE(loaded.ok) << loaded.error << (pad ? " padded" : " unpadded");
      EXPECT_EQ(loaded.samples, data);
      // The pipe cannot step back, so the loader has to tell a pad byte from the start of the next
      // chunk using only bytes it has already read.
      const Loaded piped = LoadThroughPipe(file);
      ASSERT_TRUE(piped.ok) << piped.error;
      EXPECT_EQ(piped.samples, data);
    }
  }
  // An unpadded odd chunk right before an empty data chunk at the very end.
  const Loaded empty = Load(Riff(WaveChunk("fmt ", FormatBody(WaveFormat{})) +
                                 WaveChunk("junk", "abc", false) + WaveChunk("data", "")));
  // Only the 8 bytes of the data chunk's header follow the odd chunk. A loader that always
  // consumed a pad byte would find just 7 and run out of input.
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.samples, "");
}

// Mono MS ADPCM blocks of 256 bytes holding 500 samples: 1000 bytes are
// three whole blocks and 232 bytes that are dropped.
TEST(WaveLayoutTest, MsAdpcmWholeBlocksOnly) {
  // The mono block header takes 7 bytes and holds two samples; the other 249 bytes hold two codes
  // each, so 2 + 498 = 500 samples.
  WaveFormat f{2, 1, 8000, 256, 4, 500};
  std::string block(256, '\0');
  block[1] = 16;  // delta 16
  std::string data = block + block + block + std::string(232, '\x77');
  const Loaded loaded = Load(SimpleWave(f, data));
  ASSERT_TRUE(loaded.ok) << loaded.error;
  EXPECT_EQ(loaded.spec.format, ZAN_AUDIO_S16LSB);
  // Three blocks of 500 samples at 2 bytes each make 3000 bytes. Zero start samples with zero
  // codes decode to zeros.
  EXPECT_EQ(loaded.samples, std::string(3000, '\0'));
}

// Known answers worked by hand from the coding's arithmetic.
TEST(WaveLayoutTest, AdpcmKnownAnswers) {
  // IMA: sample 0, index 0; code 7 gives 0 + 7 + 3 + 1 = 11 and index 8, so
  // the next code 0 adds 16 >> 3 = 2, and each later 0 adds step >> 3 of a
  // falling index.
  {
    // The 4-byte header holds the first sample and the 4 code bytes hold eight more, hence 9
    // samples in 8 bytes.
    WaveFormat f{0x11, 1, 8000, 8, 4, 9};
    // IMA codes go low half of the byte first, so 0x07 means code 7 and then code 0.
    const std::string data = std::string("\0\0\0\0", 4) + std::string("\x07\0\0\0", 4);
    const Loaded loaded = Load(SimpleWave(f, data));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.samples, Le16Samples({0, 11, 13, 14, 15, 16, 17, 18, 19}));
  }
  // IMA stereo: groups of 4 bytes per channel; the right channel starts at
  // -100 with index 88 and its code 15 clips at -32768.
  {
    // Two 4-byte headers and one 4-byte group per channel fill the 16 bytes and give 9 frames.
    WaveFormat f{0x11, 2, 8000, 16, 4, 9};
    std::string data = std::string("\0\0\0\0", 4);
    PutLe(&data, static_cast<std::uint16_t>(-100), 2);
    // 0x58 is 88, the last step index, where the step is 32767. Code 15 then subtracts 32767 +
    // 16383 + 8191 + 4095 = 61436 from -100, far below the 16-bit range.
    data += std::string("\x58\0", 2);
    data += std::string("\x07\0\0\0", 4) + std::string("\x0F\0\0\0", 4);
    const Loaded loaded = Load(SimpleWave(f, data));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    const std::string s = loaded.samples;
    ASSERT_EQ(s.size(), 9u * 4);
    // Eight bytes are the first two frames, with left and right interleaved: 0, -100, then 11,
    // -32768.
    EXPECT_EQ(s.substr(0, 8), Le16Samples({0, -100, 11, -32768}));
  }
  // MS ADPCM mono, predictor 1 (512, -256), delta 100, sample 1 = 10,
  // sample 2 = 4: p = (5120 - 1024) / 256 = 16; code 3 adds 300 -> 316,
  // delta 100 * 230 / 256 = 89; then code 0x9 (-7): p = (316 * 512 - 10 * 256)
  // / 256 = 622, minus 7 * 89 = 623 -> -1, delta 89 * 614 / 256 = 213.
  {
    WaveFormat f{2, 1, 8000, 8, 4, 4};
    std::string data = "\x01";
    PutLe(&data, 100, 2);
    PutLe(&data, 10, 2);
    PutLe(&data, 4, 2);
    // MS ADPCM codes go high half first, the reverse of IMA, so 0x39 is code 3 and then code 9.
    data += "\x39";
    const Loaded loaded = Load(SimpleWave(f, data));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    // The header stores sample 1 before sample 2, but sample 2 is the older one and comes out
    // first, hence 4 before 10.
    EXPECT_EQ(loaded.samples, Le16Samples({4, 10, 316, -1}));
  }
  // The delta is 16 bits wide: code 8 at delta 30000 triples it to 90000,
  // kept as 90000 - 65536 = 24464, which code 1 then adds to -32768.
  {
    WaveFormat f{2, 1, 8000, 8, 4, 4};
    // Predictor 0 is (256, 0), so each prediction is just the previous sample. Code 8 means -8,
    // and -32768 - 8 * 30000 clips back to -32768.
    std::string data(1, '\0');
    PutLe(&data, 30000, 2);
    PutLe(&data, static_cast<std::uint16_t>(-32768), 2);
    PutLe(&data, static_cast<std::uint16_t>(-32768), 2);
    data += "\x81";
    const Loaded loaded = Load(SimpleWave(f, data));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    EXPECT_EQ(loaded.samples, Le16Samples({-32768, -32768, -32768, -8304}));
  }
  // Truncation toward zero of a negative prediction: predictor 4 (240, 0)
  // with sample 1 = -1 gives -240 / 256 = 0, not -1; delta stays above 16.
  {
    WaveFormat f{2, 1, 8000, 8, 4, 4};
    std::string data = "\x04";
    PutLe(&data, 16, 2);
    PutLe(&data, static_cast<std::uint16_t>(-1), 2);
    PutLe(&data, 0, 2);
    data += std::string("\0", 1);
    const Loaded loaded = Load(SimpleWave(f, data));
    ASSERT_TRUE(loaded.ok) << loaded.error;
    // The third sample tells division from a right shift: -240 >> 8 would give -1 where -240 / 256
    // gives 0.
    EXPECT_EQ(loaded.samples, Le16Samples({0, -1, 0, 0}));
  }
}

// ---------------------------------------------------------------------------
// Refusals.

struct Refusal {
  // Becomes the test name's suffix, with the same limits as in ToolCase.
  const char* name;
  std::string file;
  // Compared in full with the error text, so rewording a message in the loader means changing it
  // here too.
  const char* message;
};

// Builds one block: a predictor byte per channel, a delta of 16 per channel, two zero start
// samples per channel and 4 bytes of zero codes. That is 1 + 2 + 4 + 4 = 11 bytes for mono and 2 +
// 4 + 8 + 4 = 18 for stereo, and the formats used with it must have that block size.
std::string MsBlock(int predictor, int channels = 1) {
  std::string block;
  for (int c = 0; c < channels; ++c) block.push_back(static_cast<char>(predictor));
  for (int c = 0; c < channels; ++c) PutLe(&block, 16, 2);
  block += std::string(4 * static_cast<std::size_t>(channels), '\0');
  return block + std::string(4, '\0');
}

std::vector<Refusal> Refusals() {
  auto with = [](WaveFormat f, const std::string& data = std::string(64, '\0')) {
    return SimpleWave(f, data);
  };
  // The valid bases that the cases below spoil one property at a time. An 11-byte mono MS block
  // holds 2 + 4 * 2 = 10 samples, and an 8-byte mono IMA block holds 1 + 4 * 2 = 9.
  WaveFormat ms{2, 1, 8000, 11, 4, 10};
  WaveFormat ima{0x11, 1, 8000, 8, 4, 9};
  // Takes the format by value, so an edit never reaches the shared base or another case.
  auto change = [](WaveFormat f, auto edit) {
    edit(f);
    return f;
  };
  std::string short_ms_format = FormatBody(ms).substr(0, 49);
  // 0x59 is 89, one past the last step index. The next string has 0xFF in the same place, which
  // must be read as signed -1, while an MS predictor byte of 0xFF is reported as 255.
  std::string ima_bad_index = std::string("\0\0\x59\0", 4) + std::string(4, '\0');
  std::string ima_negative_index = std::string("\0\0\xFF\0", 4) + std::string(4, '\0');
  // The samples-per-block cases each break one rule. For MS, 12 exceeds the 10 that fit, 9 leaves
  // 7 codes and so half a byte, and 1 is fewer than the two header samples. For IMA, 17 would need
  // 8 code bytes where 4 exist, 5 is not one plus a multiple of eight, and 0 lacks the header's
  // sample. The channel count 0x100 has a zero low byte and is refused as no channels.
  return {
      {"NotRiff", std::string("RIFX\x10\0\0\0WAVE", 12), "Unrecognized file type (not WAVE)"},
      {"NotWave", Riff("").replace(8, 4, "AVI "), "Unrecognized file type (not WAVE)"},
      {"Empty", "", "Unrecognized file type (not WAVE)"},
      {"DataFirst", Riff(WaveChunk("data", "ab") + WaveChunk("fmt ", FormatBody(WaveFormat{}))),
       "Complex WAVE files not supported"},
      {"UnknownTag", with(change(WaveFormat{}, [](WaveFormat& f) { f.tag = 0x55; })),
       "Unknown WAVE data format: 0x0055"},
      {"UnknownTagHex", with(change(WaveFormat{}, [](WaveFormat& f) { f.tag = 0xFFFE; })),
       "Unknown WAVE data format: 0xfffe"},
      {"MsCoefficientCount", with(change(ms, [](WaveFormat& f) { f.coefficient_count = 6; })),
       "Unknown set of MS_ADPCM coefficients"},
      {"Pcm4Bit", with(change(WaveFormat{}, [](WaveFormat& f) { f.bits = 4; })),
       "Unknown 4-bit PCM data format"},
      {"Pcm12Bit", with(change(WaveFormat{}, [](WaveFormat& f) { f.bits = 12; })),
       "Unknown 12-bit PCM data format"},
      {"Ima16Bit", with(change(ima, [](WaveFormat& f) { f.bits = 16; })), "Unknown 16-bit PCM data format"},
      {"PcmFormatTooShort",
       Riff(WaveChunk("fmt ", FormatBody(WaveFormat{}).substr(0, 14)) + WaveChunk("data", "a")),
       "WAVE format chunk too short: 14 bytes for format 0x0001"},
      {"MsFormatTooShort", Riff(WaveChunk("fmt ", short_ms_format) + WaveChunk("data", "a")),
       "WAVE format chunk too short: 49 bytes for format 0x0002"},
      {"ImaFormatTooShort", Riff(WaveChunk("fmt ", FormatBody(ima).substr(0, 18)) + WaveChunk("data", "a")),
       "WAVE format chunk too short: 18 bytes for format 0x0011"},
      {"EmptyFormat", Riff(WaveChunk("fmt ", "") + WaveChunk("data", "a")),
       "WAVE format chunk too short: 0 bytes for format 0x0000"},
      {"NoChannels", with(change(WaveFormat{}, [](WaveFormat& f) { f.channels = 0x100; })),
       "WAVE file has no channels"},
      {"MsThreeChannels", with(change(ms, [](WaveFormat& f) { f.channels = 3; })),
       "MS ADPCM decoder can only handle 2 channels"},
      {"ImaThreeChannels", with(change(ima, [](WaveFormat& f) { f.channels = 3; })),
       "IMA ADPCM decoder can only handle 2 channels"},
      {"MsPredictor7", with(ms, MsBlock(7)), "Invalid MS ADPCM predictor index 7"},
      {"MsPredictorInSecondChannel",
       with(change(ms,
                   [](WaveFormat& f) {
                     // 18 bytes is the size of MsBlock(0, 2). Its second byte is the second
                     // channel's predictor, the one replaced by 0xFF, so checking only the first
                     // channel would miss it.
                     f.channels = 2;
                     f.block_align = 18;
                     f.samples_per_block = 4;
                   }),
            std::string(MsBlock(0, 2)).replace(1, 1, "\xFF")),
       "Invalid MS ADPCM predictor index 255"},
      {"ImaStepIndex89", with(ima, ima_bad_index), "Invalid IMA ADPCM step index 89"},
      {"ImaStepIndexNegative", with(ima, ima_negative_index), "Invalid IMA ADPCM step index -1"},
      {"MsBlockZero", with(change(ms, [](WaveFormat& f) { f.block_align = 0; })),
       "Invalid ADPCM block size 0 for 1 channels"},
      {"MsBlockBelowHeader", with(change(ms, [](WaveFormat& f) { f.block_align = 6; })),
       "Invalid ADPCM block size 6 for 1 channels"},
      {"ImaBlockBelowHeader",
       with(change(ima,
                   [](WaveFormat& f) {
                     // Two IMA headers need 8 bytes, so 7 is the largest size that is still too
                     // small.
                     f.channels = 2;
                     f.block_align = 7;
                   })),
       "Invalid ADPCM block size 7 for 2 channels"},
      {"MsSamplesDoNotFit", with(change(ms, [](WaveFormat& f) { f.samples_per_block = 12; })),
       "Invalid ADPCM samples per block 12 for a block of 11 bytes"},
      {"MsMonoOddCodes", with(change(ms, [](WaveFormat& f) { f.samples_per_block = 9; })),
       "Invalid ADPCM samples per block 9 for a block of 11 bytes"},
      {"MsTooFewSamples", with(change(ms, [](WaveFormat& f) { f.samples_per_block = 1; })),
       "Invalid ADPCM samples per block 1 for a block of 11 bytes"},
      {"ImaSamplesDoNotFit", with(change(ima, [](WaveFormat& f) { f.samples_per_block = 17; })),
       "Invalid ADPCM samples per block 17 for a block of 8 bytes"},
      {"ImaSamplesNotGroups", with(change(ima, [](WaveFormat& f) { f.samples_per_block = 5; })),
       "Invalid ADPCM samples per block 5 for a block of 8 bytes"},
      {"ImaNoSamples", with(change(ima, [](WaveFormat& f) { f.samples_per_block = 0; })),
       "Invalid ADPCM samples per block 0 for a block of 8 bytes"},
      // Lengths far beyond what the file holds.
      {"HugeData",
       Riff(WaveChunk("fmt ", FormatBody(WaveFormat{})) + "data\xF0\xFF\xFF\xFF"
                                                          "abc"),
       "Error reading from datastream"},
      {"HugeFormat", Riff("fmt \xFF\xFF\xFF\x7F" + FormatBody(WaveFormat{})),
       "Error reading from datastream"},
      {"HugeList", Riff("LIST\xFF\xFF\xFF\xFF" + WaveChunk("fmt ", FormatBody(WaveFormat{}))),
       "Error reading from datastream"},
      {"HugeChunkAfterFormat",
       Riff(WaveChunk("fmt ", FormatBody(WaveFormat{})) + std::string("junk\0\0\0\x80", 8) +
            WaveChunk("data", "ab")),
       "Error reading from datastream"},
      {"NoDataChunk", Riff(WaveChunk("fmt ", FormatBody(WaveFormat{}))), "Error reading from datastream"},
  };
}

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class WaveRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(WaveRefusalTest, RefusedWithItsMessage) {
  const Refusal& r = GetParam();
  const Loaded loaded = Load(r.file);
  EXPECT_FALSE(loaded.ok);
  EXPECT_EQ(loaded.error, r.message);
  // The refusal has to read the same on a stream that cannot seek, and LoadThroughPipe also checks
  // that a refused stream is closed once.
  const Loaded piped = LoadThroughPipe(r.file);
  EXPECT_FALSE(piped.ok);
  EXPECT_EQ(piped.error, r.message);
}

INSTANTIATE_TEST_SUITE_P(Files, WaveRefusalTest, ::testing::ValuesIn(Refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

// Every prefix of a small ADPCM file is refused cleanly (the sanitizer builds
// catch any read past the prefix), from a memory stream and from a pipe.
TEST(WaveTruncationTest, EveryPrefixOfAnAdpcmFileIsRefused) {
  // A stereo MS header takes 14 of the 36 bytes; the remaining 22 hold 44 codes, or 22 frames,
  // which with the 2 header frames make 24.
  WaveFormat ms{2, 2, 8000, 36, 4, 24};
  // Nine frames need only 8 of the 16 code bytes in a block, so this also covers a format that
  // declares fewer samples than would fit.
  WaveFormat ima{0x11, 2, 8000, 24, 4, 9};
  std::string ms_data = MsBlock(3, 2) + std::string(18, '\x5A');
  ms_data = ms_data + ms_data;
  std::string ima_data = std::string("\x10\0\x05\0\xF0\xFF\x30\0", 8) + std::string(16, '\xA5');
  for (const std::string& file : {Riff(WaveChunk("fact", std::string("\x28\0\0\0", 4)) +
                                       WaveChunk("fmt ", FormatBody(ms)) + WaveChunk("data", ms_data)),
                                  Riff(WaveChunk("fmt ", FormatBody(ima)) + WaveChunk("data", ima_data))}) {
    // The whole file must load first; otherwise the refusals of its prefixes would prove nothing
    // about truncation.
    ASSERT_TRUE(Load(file).ok) << Load(file).error;
    for (std::size_t n = 0; n < file.size(); ++n) {
      // A string of its own ends where the prefix ends, so a read too far leaves the string's
      // contents instead of quietly finding the rest of the file.
      const std::string prefix = file.substr(0, n);
      const Loaded loaded = Load(prefix);
      EXPECT_FALSE(loaded.ok) << n << " bytes";
      EXPECT_FALSE(loaded.error.empty()) << n << " bytes";
      EXPECT_FALSE(LoadThroughPipe(prefix).ok) << n << " bytes";
    }
  }
}

// ---------------------------------------------------------------------------
// The stream's close and the outputs' pointers.

TEST(WaveStreamTest, CloseFlagHonouredOnSuccessAndFailure) {
  const std::string good = SimpleWave(WaveFormat{}, "abcd");
  // Only the format tag differs from the good file, so the loader has already read part of the
  // stream when it refuses.
  const std::string bad = SimpleWave(WaveFormat{0x55}, "abcd");
  for (const std::string* file : {&good, &bad}) {
    for (int freesrc : {0, 1}) {
      PipeStream pipe{*file};
      ZAN_RW* rw = MakePipe(&pipe);
      const Loaded loaded = LoadFrom(rw, freesrc);
      EXPECT_EQ(loaded.ok, file == &good);
      // The number of closes must equal the flag on both outcomes: none for 0, one for 1.
      EXPECT_EQ(pipe.closes, freesrc);
      // With freesrc 0 the stream still belongs to the test, and this frees it. With 1 the close
      // callback has already freed rw, so it must not be touched.
      if (freesrc == 0) rw->close(rw);
    }
  }
}

TEST(WaveStreamTest, NullArguments) {
  ZAN_ClearError();
  ZAN_AudioSpec spec;
  Uint8* buf = nullptr;
  Uint32 len = 0;
  // A null stream gives a null result and sets no error, unlike the null spec below.
  EXPECT_EQ(ZAN_LoadWAV_RW(nullptr, 1, &spec, &buf, &len), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "");
  const std::string file = SimpleWave(WaveFormat{}, "ab");
  PipeStream pipe{file};
  // Even when the spec pointer is refused, the close flag holds and the stream is closed once. The
  // error was empty just before, so the text found afterwards comes from this call.
  EXPECT_EQ(ZAN_LoadWAV_RW(MakePipe(&pipe), 1, nullptr, &buf, &len), nullptr);
  EXPECT_EQ(pipe.closes, 1);
  EXPECT_STRNE(ZAN_GetError(), "");
  // Freeing null has to be accepted.
  ZAN_FreeWAV(nullptr);

  EXPECT_EQ(ZAN_LoadWAV("/nonexistent/zan.wav", &spec, &buf, &len), nullptr);
  EXPECT_STRNE(ZAN_GetError(), "");
}

// Loads on several threads at once give each the samples a lone load gives.
TEST(WaveThreadTest, ConcurrentLoadsDoNotMeet) {
  std::vector<std::string> files;
  for (int k = 0; k < 4; ++k) {
    std::string ms_data, ima_data;
    for (int b = 0; b < 40; ++b) {
      // Modulo 7 keeps the predictor within the valid 0 to 6. The resize fills the 18-byte block
      // up to 64 bytes with codes that vary by block and file; 14 header bytes and 50 code bytes
      // give 2 + 50 = 52 frames.
      std::string block = MsBlock((b + k) % 7, 2);
      block.resize(64, static_cast<char>(0x13 * (b + k)));
      ms_data += block;
      // Modulo 89 keeps the step index within 0 to 88. The sum starts with a std::string, so the
      // char and the '\0' are appended, not added as numbers.
      std::string ima_block = std::string("\0\0", 2) + static_cast<char>((b * 5 + k) % 89) + '\0';
      ima_block += std::string("\0\0", 2) + static_cast<char>((b * 3 + k) % 89) + '\0';
      // 8 header bytes and 64 code bytes give 1 + 64 = 65 frames, matching the format below.
      ima_block.resize(72, static_cast<char>(0x29 * (b + k)));
      ima_data += ima_block;
    }
    files.push_back(SimpleWave(WaveFormat{2, 2, 8000, 64, 4, 52}, ms_data));
    files.push_back(SimpleWave(WaveFormat{0x11, 2, 8000, 72, 4, 65}, ima_data));
  }
  std::vector<std::string> expected;
  // The expected samples come from the same loader, run alone before any thread starts. The test
  // is about interference between loads, not about correct decoding.
  for (const auto& f : files) {
    const Loaded loaded = Load(f);
    ASSERT_TRUE(loaded.ok) << loaded.error;
    expected.push_back(loaded.samples);
  }
  // One counter per thread, so no two threads write the same element and no lock is needed. The
  // totals are read only after the joins.
  std::vector<int> mismatches(files.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < files.size(); ++t) {
    // t is captured by value because the loop goes on changing it while threads run. The rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round) {
        const Loaded loaded = Load(files[t]);
        if (!loaded.ok || loaded.samples != expected[t]) ++mismatches[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < files.size(); ++t) EXPECT_EQ(mismatches[t], 0) << "file " << t;
}

}  // namespace
