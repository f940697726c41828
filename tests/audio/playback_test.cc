// Sound played whole: the DART driver through the multimedia system's virtual
// output (paced in real time, captured to a WAVE file) and its ALSA output
// (real libasound writing through a private configuration to a raw file).
#include <signal.h>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_device.h"
#include "tests/platform/mmpm/alsa_config.h"
#include "tests/support/capture.h"
#include "tests/support/program_run.h"
#include "tests/support/wave_file.h"
#include "thread/thread.h"
#include "zan/audio.h"
#include "zan/core.h"
#include "zan/error.h"
#include "zan/timer.h"

namespace {

using Bytes = std::vector<Uint8>;
constexpr int kRate = 44100;
constexpr int kTwoSeconds = 2 * kRate;  // frames

// Left: a 440 Hz sine; right: the frame's number. Every byte the callback
// hands over is kept, in order, so the capture can be compared with it.
struct Pattern {
  std::mutex lock;
  Bytes written;
  long frame = 0;
  bool big_endian = false;
  std::atomic<long> frames_done{0};
  std::atomic<int> bad_len{0};
  int expected_len = 0;
};

void Put16(Uint8* out, int value, bool big_endian) {
  const auto v = static_cast<Uint16>(static_cast<Sint16>(value));
  out[big_endian ? 0 : 1] = static_cast<Uint8>(v >> 8);
  out[big_endian ? 1 : 0] = static_cast<Uint8>(v);
}

void PatternCallback(void* userdata, Uint8* stream, int len) {
  auto* p = static_cast<Pattern*>(userdata);
  if (len != p->expected_len) ++p->bad_len;
  std::lock_guard<std::mutex> hold(p->lock);
  for (int i = 0; i + 4 <= len; i += 4, ++p->frame) {
    const double t = static_cast<double>(p->frame) / kRate;
    Put16(stream + i, static_cast<int>(std::lround(12000.0 * std::sin(2 * M_PI * 440.0 * t))), p->big_endian);
    Put16(stream + i + 2, static_cast<int>(p->frame & 0x7FFF), p->big_endian);
  }
  p->written.insert(p->written.end(), stream, stream + len);
  p->frames_done.store(p->frame);
}

// What the device plays for the callback's bytes: little-endian samples.
Bytes AsPlayed(const Bytes& written, bool big_endian) {
  Bytes out = written;
  if (big_endian) {
    for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  }
  return out;
}

// Fails unless `played` is silence followed by exactly the callback's bytes.
void ExpectSilenceThenPattern(const Bytes& played, const Bytes& expected) {
  ASSERT_GE(played.size(), expected.size());
  const std::size_t silent = played.size() - expected.size();
  for (std::size_t i = 0; i < silent; ++i) ASSERT_EQ(played[i], 0) << "byte " << i << " of the silent start";
  std::size_t first_difference = expected.size();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (played[silent + i] != expected[i]) {
      first_difference = i;
      break;
    }
  }
  EXPECT_EQ(first_difference, expected.size())
      << "captured bytes differ from the callback's from this offset";
}

class PlaybackTest : public testing::Test {
 protected:
  void SetUp() override {
    ZAN_SetAudioDriversForTest(nullptr);
    unsetenv("ZAN_AUDIODRIVER");
    setenv("MMPM_BACKEND", "virtual", 1);
    unsetenv("MMPM_CAPTURE");
  }
  void TearDown() override {
    ZAN_CloseAudio();
    unsetenv("MMPM_BACKEND");
    unsetenv("MMPM_CAPTURE");
  }

  // Plays two seconds of the pattern and answers what the callback wrote.
  Bytes PlayPattern(Uint16 format, Uint16 samples) {
    pattern_.big_endian = format == ZAN_AUDIO_S16MSB;
    ZAN_AudioSpec spec{};
    spec.freq = kRate;
    spec.format = format;
    spec.channels = 2;
    spec.samples = samples;
    spec.callback = PatternCallback;
    spec.userdata = &pattern_;
    pattern_.expected_len = 4 * samples;
    EXPECT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
    ZAN_PauseAudio(0);
    for (int i = 0; i < 30000 && pattern_.frames_done.load() < kTwoSeconds; ++i) ZAN_Delay(1);
    ZAN_CloseAudio();
    EXPECT_GE(pattern_.frames_done.load(), kTwoSeconds);
    EXPECT_EQ(pattern_.bad_len.load(), 0);
    return AsPlayed(pattern_.written, pattern_.big_endian);
  }

  zan_test::TempDir dir_;
  Pattern pattern_;
};

class CapturedPlaybackTest : public PlaybackTest, public testing::WithParamInterface<Uint16> {};

TEST_P(CapturedPlaybackTest, CaptureHoldsExactlyTheCallbacksBytes) {
  const std::string path = dir_.File("capture.wav");
  setenv("MMPM_CAPTURE", path.c_str(), 1);
  const Bytes expected = PlayPattern(GetParam(), 1024);

  const zan_test::WaveFile wave = zan_test::ReadWave(path);
  ASSERT_TRUE(wave.ok) << wave.problem;
  EXPECT_EQ(wave.format_tag, 1);
  EXPECT_EQ(wave.channels, 2);
  EXPECT_EQ(wave.rate, kRate);
  EXPECT_EQ(wave.bits, 16);
  EXPECT_EQ(wave.block_align, 4);
  EXPECT_EQ(wave.byte_rate, 4 * kRate);
  ExpectSilenceThenPattern(wave.data, expected);

  // sox reads the same file the same way.
  const zan_test::RunResult rate = zan_test::Run("/usr/bin/sox", {"--i", "-r", path});
  const zan_test::RunResult channels = zan_test::Run("/usr/bin/sox", {"--i", "-c", path});
  const zan_test::RunResult bits = zan_test::Run("/usr/bin/sox", {"--i", "-b", path});
  const zan_test::RunResult frames = zan_test::Run("/usr/bin/sox", {"--i", "-s", path});
  ASSERT_TRUE(rate.exited() && rate.exit_code() == 0) << rate.err;
  EXPECT_EQ(rate.out, "44100\n");
  EXPECT_EQ(channels.out, "2\n");
  EXPECT_EQ(bits.out, "16\n");
  EXPECT_EQ(frames.out, std::to_string(wave.data.size() / 4) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, CapturedPlaybackTest, testing::Values(ZAN_AUDIO_S16LSB, ZAN_AUDIO_S16MSB),
                         [](const testing::TestParamInfo<Uint16>& info) {
                           return std::string(info.param == ZAN_AUDIO_S16MSB ? "S16MSB" : "S16LSB");
                         });

#ifdef ZAN_HAVE_ALSA
// libasound itself, with a configuration of the test's own whose default PCM
// writes every frame it is given to a file.
TEST_F(PlaybackTest, AlsaWritesExactlyTheCallbacksBytes) {
  const mmpm_test::AlsaConfig config(true);
  setenv("MMPM_BACKEND", "alsa", 1);
  unsetenv("MMPM_ALSA_DEVICE");
  const Bytes expected = PlayPattern(ZAN_AUDIO_S16LSB, 1024);
  const std::string text = config.Written("default.raw");
  ExpectSilenceThenPattern(Bytes(text.begin(), text.end()), expected);
}
#endif

TEST_F(PlaybackTest, PublicCallsOnTheDartDriver) {
  ASSERT_EQ(ZAN_Init(ZAN_INIT_AUDIO | ZAN_INIT_NOPARACHUTE), 0) << ZAN_GetError();
  char name[3];
  ASSERT_EQ(ZAN_AudioDriverName(name, sizeof name), name);
  EXPECT_STREQ(name, "da");

  pattern_.expected_len = 512;
  ZAN_AudioSpec spec{};
  spec.freq = 22050;
  spec.format = ZAN_AUDIO_S8;
  spec.channels = 1;
  spec.samples = 512;
  spec.callback = [](void* userdata, Uint8*, int len) {
    auto* p = static_cast<Pattern*>(userdata);
    if (len != p->expected_len) ++p->bad_len;
    ++p->frames_done;
  };
  spec.userdata = &pattern_;
  ASSERT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
  EXPECT_EQ(ZAN_GetAudioStatus(), ZAN_AUDIO_PAUSED);
  EXPECT_EQ(ZAN_CurrentAudioDevice()->spec.format, ZAN_AUDIO_U8);
  EXPECT_EQ(ZAN_CurrentAudioDevice()->convert.needed, 1);
  EXPECT_EQ(ZAN_OpenAudio(&spec, nullptr), -1);
  EXPECT_STREQ(ZAN_GetError(), "Audio device is already opened");
  ZAN_PauseAudio(0);
  EXPECT_EQ(ZAN_GetAudioStatus(), ZAN_AUDIO_PLAYING);
  for (int i = 0; i < 10000 && pattern_.frames_done.load() < 3; ++i) ZAN_Delay(1);
  EXPECT_GE(pattern_.frames_done.load(), 3);
  EXPECT_EQ(pattern_.bad_len.load(), 0);
  ZAN_CloseAudio();
  EXPECT_EQ(ZAN_GetAudioStatus(), ZAN_AUDIO_STOPPED);
  EXPECT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
}

// The mixer plays 1 kHz to 192 kHz: a rate outside fails the mode query.
TEST_F(PlaybackTest, RateTheMixerCannotPlayIsRefused) {
  for (int freq : {999, 192001, 0x7FFFFFFF}) {
    ZAN_AudioSpec spec{};
    spec.freq = freq;
    spec.format = ZAN_AUDIO_S16LSB;
    spec.channels = 2;
    spec.samples = 512;
    spec.callback = [](void*, Uint8*, int) {};
    EXPECT_EQ(ZAN_OpenAudio(&spec, nullptr), -1) << freq;
    EXPECT_STREQ(ZAN_GetError(), "Audio device doesn't support requested audio format");
    EXPECT_EQ(ZAN_WasInit(ZAN_INIT_AUDIO), 0u);
  }
}

TEST_F(PlaybackTest, UnknownSoundBackEndFailsTheOpen) {
  setenv("MMPM_BACKEND", "nosuch", 1);
  ZAN_AudioSpec spec{};
  spec.freq = 22050;
  spec.format = ZAN_AUDIO_U8;
  spec.channels = 1;
  spec.samples = 512;
  spec.callback = [](void*, Uint8*, int) {};
  std::string err;
  int result = 0;
  err = zan_test::CaptureFd(2, [&] { result = ZAN_OpenAudio(&spec, nullptr); });
  EXPECT_EQ(result, -1);
  EXPECT_NE(std::string(ZAN_GetError()).find("Audio device could not be opened"), std::string::npos);
  EXPECT_NE(err.find("nosuch"), std::string::npos) << err;
  EXPECT_EQ(ZAN_WasInit(ZAN_INIT_AUDIO), 0u);
}

// What the process has open, one line per descriptor.
std::vector<std::string> OpenDescriptors() {
  std::vector<std::string> lines;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    lines.push_back(entry.path().filename().string() + " " +
                    std::filesystem::read_symlink(entry.path(), ignored).string());
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string Listed(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Each cycle starts and ends a thread, a mixer device and its buffers; none
// may stay behind (the sanitizer build checks the memory).
TEST_F(PlaybackTest, RepeatedOpenAndCloseLeavesNothingBehind) {
  std::atomic<int> calls{0};
  auto cycle = [&](int n) {
    ZAN_AudioSpec spec{};
    spec.freq = kRate;
    spec.format = n % 2 ? ZAN_AUDIO_S16MSB : ZAN_AUDIO_U8;
    spec.channels = 2;
    spec.samples = 64;
    spec.callback = [](void* userdata, Uint8*, int) { ++*static_cast<std::atomic<int>*>(userdata); };
    spec.userdata = &calls;
    ASSERT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << "cycle " << n << ": " << ZAN_GetError();
    ZAN_PauseAudio(0);
    if (n % 50 == 0) ZAN_Delay(10);
    ZAN_CloseAudio();
  };
  // The first cycles make what the layers beneath keep for the process.
  for (int n = 0; n < 20; ++n) cycle(n);
  const int threads_before = ZAN_ThreadListCount();
  const std::vector<std::string> descriptors_before = OpenDescriptors();
  for (int n = 20; n < 220; ++n) cycle(n);
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(ZAN_ThreadListCount(), threads_before);
  // The kernel layer keeps event semaphores' descriptors for reuse, as many as
  // were ever open at once, which a busy machine may raise by one or two; a
  // descriptor lost per cycle would show 200 times.
  const std::vector<std::string> descriptors_after = OpenDescriptors();
  EXPECT_LE(descriptors_after.size(), descriptors_before.size() + 3)
      << "before:\n"
      << Listed(descriptors_before) << "after:\n"
      << Listed(descriptors_after);
}

// The child processes below are this program again, running one test that
// skips itself unless `variable` is set. timeout(1) ends one that hangs.
zan_test::RunResult RunChild(const char* test, const char* variable, std::vector<std::string> env = {}) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  env.push_back(std::string(variable) + "=1");
  env.emplace_back("MMPM_BACKEND=virtual");
  return zan_test::Run("/usr/bin/timeout", {"20", self, std::string("--gtest_filter=") + test}, env);
}

// Starts the library with sound playing from `fill`, in a child; exits 3 on failure.
void StartPlaying(Uint16 samples, ZAN_AudioCallback fill) {
  ZAN_AudioSpec spec{};
  spec.freq = kRate;
  spec.format = ZAN_AUDIO_S16LSB;
  spec.channels = 2;
  spec.samples = samples;
  spec.callback = fill;
  if (ZAN_Init(ZAN_INIT_AUDIO | ZAN_INIT_NOPARACHUTE) < 0 || ZAN_OpenAudio(&spec, nullptr) < 0) std::exit(3);
  ZAN_PauseAudio(0);
}

constexpr const char* kQuitChildVariable = "ZAN_TEST_AUDIO_QUIT_CHILD";

// Plays, quits, prints how long ZAN_Quit took and leaves main through exit.
TEST(QuitWhilePlayingChild, Run) {
  if (std::getenv(kQuitChildVariable) == nullptr)
    GTEST_SKIP() << "played in a child process by QuitWhilePlaying";
  // About 93 ms a buffer.
  StartPlaying(
      4096, [](void*, Uint8* stream, int len) { std::memset(stream, 0x11, static_cast<std::size_t>(len)); });
  ZAN_Delay(300);
  const Uint32 start = ZAN_GetTicks();
  ZAN_Quit();
  std::printf("quit took %u ms\n", static_cast<unsigned>(ZAN_GetTicks() - start));
  std::exit(ZAN_GetAudioStatus() == ZAN_AUDIO_STOPPED ? 0 : 5);
}

TEST(QuitWhilePlaying, EndsTheThreadAndTheProcessSoon) {
  const zan_test::RunResult r = RunChild("QuitWhilePlayingChild.Run", kQuitChildVariable);
  ASSERT_TRUE(r.exited()) << r.out << r.err;
  ASSERT_EQ(r.exit_code(), 0) << r.out << r.err;
  const std::size_t at = r.out.find("quit took ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // Two buffers are about 186 ms; the bound only catches a thread that hangs.
  EXPECT_LT(std::stoul(r.out.substr(at + 10)), 2000u) << r.out;
  EXPECT_NE(r.out.find("[ZAN_RunAudio] : Task exiting."), std::string::npos) << r.out;
}

constexpr const char* kFaultChildVariable = "ZAN_TEST_AUDIO_FAULT_CHILD";

// Plays, then faults on the main thread.
TEST(FaultWhilePlayingChild, Run) {
  if (std::getenv(kFaultChildVariable) == nullptr)
    GTEST_SKIP() << "played in a child process by FaultWhilePlaying";
  StartPlaying(1024, [](void*, Uint8*, int) {});
  ZAN_Delay(100);
  void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) std::exit(4);
  *static_cast<volatile int*>(page) = 1;
  std::exit(5);
}

// The exception handler closes the real device, audio thread and all, before
// the process dies of the fault.
TEST(FaultWhilePlaying, TheExceptionHandlerClosesTheDevice) {
  // The sanitizers must leave the fault to the library's handler, and the
  // close it runs inside the fault is not signal-safe: the process is on its
  // way out.
  const zan_test::RunResult r = RunChild(
      "FaultWhilePlayingChild.Run", kFaultChildVariable,
      {"ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0",
       "TSAN_OPTIONS=report_signal_unsafe=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0"});
  // timeout(1) passes on the signal that killed its child.
  ASSERT_TRUE(r.signalled()) << "exit status " << r.exit_code() << "\n" << r.out << r.err;
  EXPECT_EQ(r.signal(), SIGSEGV);
  const std::size_t handler = r.out.find("[ZAN_Main_ExceptionHandler] : Calling ZAN_CloseAudio()!\n");
  const std::size_t exiting = r.out.find("[ZAN_RunAudio] : Task exiting. (TID");
  ASSERT_NE(handler, std::string::npos) << r.out;
  ASSERT_NE(exiting, std::string::npos) << r.out;
  EXPECT_LT(handler, exiting) << r.out;
}

}  // namespace
