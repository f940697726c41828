// The audio device and its thread through the public calls, on the test driver.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_device.h"
#include "platform/kernel/os2kernel.h"
#include "tests/support/capture.h"
#include "tests/support/fake_audio_driver.h"
#include "thread/mutex.h"
#include "zan/audio.h"
#include "zan/core.h"
#include "zan/error.h"
#include "zan/thread.h"
#include "zan/timer.h"

namespace {

using Bytes = std::vector<Uint8>;
using zan_test::fake_audio_config;

// What the callback saw, written on the audio thread and read by the test
// after the device is closed (or through atomics while it runs).
struct Probe {
  // Raised as the last act of the callback, so a test that sees the count knows that the rest of
  // that pass is recorded.
  std::atomic<int> calls{0};
  std::atomic<int> bad_len{0};
  // A plain int, like the flags below, so it must be set before the device is unpaused. Tests that
  // leave it at 0 do not look at bad_len.
  int expected_len = 0;
  std::atomic<Uint32> thread_id{0};
  // Counts the passes in which another thread managed to take the mixer lock; it must stay at 0.
  std::atomic<int> lock_free_for_others{0};
  // Runs on across calls and is cut to a byte when written, so the value 255 is followed by 0.
  std::atomic<int> counter{0};
  bool check_lock = false;
  bool lock_inside = false;
  bool close_inside = false;
  // Called inside the callback, once, instead of a close; its message kept.
  void (*stop_inside)() = nullptr;
  // Not atomic, so it is read after the audio thread has ended.
  std::string stop_message;
  std::atomic<int> inner_errors{0};
};

// Writes a running byte counter, so that order, gaps and repeats show.
void Counting(void* userdata, Uint8* stream, int len) {
  auto* probe = static_cast<Probe*>(userdata);
  probe->thread_id.store(ZAN_ThreadID());
  if (len != probe->expected_len) ++probe->bad_len;
  for (int i = 0; i < len; ++i) stream[i] = static_cast<Uint8>(probe->counter++);
  if (probe->check_lock) {
    // Another thread must not get the mixer lock while the callback runs.
    const HMTX kernel = ZAN_CurrentAudioDevice()->mixer_lock->kernel_mutex;
    APIRET answer = NO_ERROR;
    // The attempt needs a thread of its own, because the owner of an OS/2 mutex semaphore may
    // request it again and would succeed. A timeout of 0 makes the request return at once; waiting
    // here would deadlock, since the callback joins this thread.
    std::thread other([&] {
      answer = DosRequestMutexSem(kernel, 0);
      // A mutex semaphore has to be released by the thread that obtained it, so this happens
      // before the thread ends.
      if (answer == NO_ERROR) DosReleaseMutexSem(kernel);
    });
    other.join();
    if (answer == NO_ERROR) ++probe->lock_free_for_others;
  }
  // The audio thread already holds the lock here. Locking again must neither block nor leave an
  // error message.
  if (probe->lock_inside) {
    ZAN_ClearError();
    ZAN_LockAudio();
    ZAN_UnlockAudio();
    if (ZAN_GetError()[0] != '\0') ++probe->inner_errors;
  }
  if (probe->close_inside) ZAN_CloseAudio();
  // The call count is still 0 during the first pass, as it is raised at the end, so the stop is
  // tried once.
  if (probe->stop_inside != nullptr && probe->calls.load() == 0) {
    ZAN_ClearError();
    probe->stop_inside();
    probe->stop_message = ZAN_GetError();
  }
  ++probe->calls;
}

// Uses the fixed rate of 44100 and the counting callback. Tests that need another rate or no
// callback change the result.
ZAN_AudioSpec Spec(Uint16 format, Uint8 channels, Uint16 samples, Probe* probe) {
  ZAN_AudioSpec spec{};
  spec.freq = 44100;
  spec.format = format;
  spec.channels = channels;
  spec.samples = samples;
  spec.callback = Counting;
  spec.userdata = probe;
  return spec;
}

class AudioDeviceTest : public zan_test::FakeAudioTest {
 protected:
  // Outlives the device, which TearDown closes: the callback writes into it
  // until then.
  Probe probe_;

  // Polls once a millisecond for up to 10000 rounds, so a stalled audio thread gives a failed
  // assertion and not a hang.
  bool WaitForCalls(const Probe& probe, int n) {
    for (int i = 0; i < 10000 && probe.calls.load() < n; ++i) ZAN_Delay(1);
    return probe.calls.load() >= n;
  }
};

struct SpecCase {
  Uint16 format;
  Uint8 channels;
  Uint16 samples;
  Uint8 silence;
  // Bytes for each sample times channels times samples, for example 2 * 2 * 4096 = 16384.
  Uint32 size;
};

class ComputedSpecTest : public AudioDeviceTest, public testing::WithParamInterface<SpecCase> {};

TEST_P(ComputedSpecTest, FillsSilenceAndSize) {
  const SpecCase& c = GetParam();
  Probe& probe = probe_;
  ZAN_AudioSpec spec = Spec(c.format, c.channels, c.samples, &probe);
  // Silence and size start with wrong values, to show that the open computes them and does not
  // trust the caller's.
  spec.silence = 0x55;
  spec.size = 7;
  ASSERT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
  EXPECT_EQ(spec.silence, c.silence);
  EXPECT_EQ(spec.size, c.size);
  // The driver got the client's values untouched.
  EXPECT_EQ(log_.opened.freq, 44100);
  EXPECT_EQ(log_.opened.samples, c.samples);
}

// Among these rows just unsigned 8-bit has 0x80 as its silence; the unsigned 16-bit row expects
// 0x00.
INSTANTIATE_TEST_SUITE_P(Specs, ComputedSpecTest,
                         testing::Values(SpecCase{ZAN_AUDIO_U8, 1, 1024, 0x80, 1024},
                                         SpecCase{ZAN_AUDIO_S8, 2, 512, 0x00, 1024},
                                         SpecCase{ZAN_AUDIO_U16LSB, 1, 256, 0x00, 512},
                                         SpecCase{ZAN_AUDIO_S16MSB, 2, 4096, 0x00, 16384}));

// Walks through the states in order: stopped, paused straight after the open, playing, paused
// again, stopped. No sound is asked for until the first unpause.
TEST_F(AudioDeviceTest, StatusFollowsOpenPauseAndClose) {
  Probe& probe = probe_;
  EXPECT_EQ(ZAN_GetAudioStatus(), ZAN_AUDIO_STOPPED);
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_S16LSB, 2, 512, &probe);
  ASSERT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
  EXPECT_EQ(ZAN_GetAudioStatus(), ZAN_AUDIO_PAUSED);
  ZAN_PauseAudio(0);
  EXPECT_EQ(ZAN_GetAudioStatus(), ZAN_AUDIO_PLAYING);
  ZAN_PauseAudio(1);
  EXPECT_EQ(ZAN_GetAudioStatus(), ZAN_AUDIO_PAUSED);
  ZAN_CloseAudio();
  EXPECT_EQ(ZAN_GetAudioStatus(), ZAN_AUDIO_STOPPED);
  EXPECT_EQ(log_.closes.load(), 1);
  EXPECT_EQ(log_.deletes.load(), 1);
  // The driver's thread set-up and its final wait each run once for one opened device.
  EXPECT_EQ(log_.thread_inits.load(), 1);
  EXPECT_EQ(log_.waits_done.load(), 1);
  // Closing the device also takes the audio subsystem down, which is why the driver was deleted
  // above.
  EXPECT_EQ(ZAN_WasInit(ZAN_INIT_AUDIO), 0u);
  // Without a device these do nothing.
  ZAN_PauseAudio(0);
  ZAN_LockAudio();
  ZAN_UnlockAudio();
  EXPECT_EQ(ZAN_GetAudioStatus(), ZAN_AUDIO_STOPPED);
}

TEST_F(AudioDeviceTest, OpenTwiceFailsUntilClosed) {
  Probe& probe = probe_;
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_S16LSB, 2, 512, &probe);
  ASSERT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
  // The second request is identical and valid, so the open device alone is the reason for the
  // refusal.
  EXPECT_EQ(ZAN_OpenAudio(&spec, nullptr), -1);
  EXPECT_STREQ(ZAN_GetError(), "Audio device is already opened");
  // The open device is untouched.
  EXPECT_EQ(ZAN_GetAudioStatus(), ZAN_AUDIO_PAUSED);
  EXPECT_EQ(log_.opens.load(), 1);
  ZAN_CloseAudio();
  EXPECT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
  EXPECT_EQ(log_.opens.load(), 2);
}

struct RefusalCase {
  const char* name;
  Uint16 format;
  Uint8 channels;
  int freq;
  Uint16 samples;
  // Replaces the callback that Spec fills in, while the rest of the request stays valid, so each
  // row has one fault.
  bool null_callback;
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedOpenTest : public AudioDeviceTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedOpenTest, RefusesWithItsMessage) {
  const RefusalCase& c = GetParam();
  Probe& probe = probe_;
  ZAN_AudioSpec spec = Spec(c.format, c.channels, c.samples, &probe);
  // Spec always sets 44100, so the rate of the row is put in afterwards.
  spec.freq = c.freq;
  if (c.null_callback) spec.callback = nullptr;
  EXPECT_EQ(ZAN_OpenAudio(&spec, nullptr), -1);
  EXPECT_STREQ(ZAN_GetError(), c.message);
  // The request is checked before the driver sees it, so a refusal leaves nothing to undo there.
  EXPECT_EQ(log_.opens.load(), 0);
  EXPECT_EQ(ZAN_GetAudioStatus(), ZAN_AUDIO_STOPPED);
  // A good request opens after a refusal.
  ZAN_AudioSpec good = Spec(ZAN_AUDIO_S16LSB, 2, 512, &probe);
  EXPECT_EQ(ZAN_OpenAudio(&good, nullptr), 0) << ZAN_GetError();
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusedOpenTest,
    testing::Values(RefusalCase{"NullCallback", ZAN_AUDIO_S16LSB, 2, 44100, 512, true,
                                "ZAN_OpenAudio() passed a NULL callback"},
                    RefusalCase{"ThreeChannels", ZAN_AUDIO_S16LSB, 3, 44100, 512, false,
                                "1 (mono) and 2 (stereo) channels supported"},
                    RefusalCase{"NoChannels", ZAN_AUDIO_S16LSB, 0, 44100, 512, false,
                                "1 (mono) and 2 (stereo) channels supported"},
                    RefusalCase{"ZeroFrequency", ZAN_AUDIO_S16LSB, 2, 0, 512, false,
                                "Audio frequency must be above 0 (asked for 0)"},
                    RefusalCase{"NegativeFrequency", ZAN_AUDIO_S16LSB, 2, -44100, 512, false,
                                "Audio frequency must be above 0 (asked for -44100)"},
                    RefusalCase{"NoSamples", ZAN_AUDIO_S16LSB, 2, 44100, 0, false,
                                "Audio buffer must hold at least one sample frame"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// The spec pointer must be tested before its members, such as the callback, are read.
TEST_F(AudioDeviceTest, NullSpecIsRefused) {
  EXPECT_EQ(ZAN_OpenAudio(nullptr, nullptr), -1);
  EXPECT_STREQ(ZAN_GetError(), "ZAN_OpenAudio() passed a NULL spec");
}

// A driver name that matches nothing does not fail the initialisation. The subsystem counts as
// started without a device, and the error appears when one is opened.
TEST_F(AudioDeviceTest, UnknownDriverNameShowsAtOpen) {
  setenv("ZAN_AUDIODRIVER", "nosuch", 1);
  ASSERT_EQ(ZAN_Init(ZAN_INIT_AUDIO | ZAN_INIT_NOPARACHUTE), 0);
  EXPECT_EQ(ZAN_WasInit(ZAN_INIT_AUDIO), ZAN_INIT_AUDIO);
  Probe& probe = probe_;
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_S16LSB, 2, 512, &probe);
  // Cleared first, so the message compared below was set by the open and not left over from the
  // initialisation.
  ZAN_ClearError();
  EXPECT_EQ(ZAN_OpenAudio(&spec, nullptr), -1);
  EXPECT_STREQ(ZAN_GetError(), "No available audio device");
  char name[8] = "x";
  EXPECT_EQ(ZAN_AudioDriverName(name, sizeof name), nullptr);
}

// Text after the driver's name in the variable does not prevent the match, and the name reported
// is the driver's own.
TEST_F(AudioDeviceTest, DriverNamedByPrefix) {
  setenv("ZAN_AUDIODRIVER", "fake:anything", 1);
  ASSERT_EQ(ZAN_Init(ZAN_INIT_AUDIO | ZAN_INIT_NOPARACHUTE), 0);
  char name[16];
  ASSERT_NE(ZAN_AudioDriverName(name, sizeof name), nullptr);
  EXPECT_STREQ(name, "fake");
}

// Starting without a usable driver returns 0, yet the message is already set. Callers have to look
// at the device, not at the return value.
TEST_F(AudioDeviceTest, UnavailableDriverIsPassedOver) {
  fake_audio_config.available = false;
  ASSERT_EQ(ZAN_AudioInit(nullptr), 0);
  EXPECT_EQ(ZAN_CurrentAudioDevice(), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "No available audio device");
}

TEST_F(AudioDeviceTest, DriverNameIsCutToTheBuffer) {
  char name[8];
  // Before the subsystem starts there is no driver to name, so the answer is null.
  EXPECT_EQ(ZAN_AudioDriverName(name, sizeof name), nullptr);
  ASSERT_EQ(ZAN_AudioInit(nullptr), 0);
  std::memset(name, 'x', sizeof name);
  // A size of 3 leaves room for two characters and the terminator. The fourth byte keeps its
  // filling, which shows that nothing is written beyond the given size.
  EXPECT_EQ(ZAN_AudioDriverName(name, 3), name);
  EXPECT_STREQ(name, "fa");
  EXPECT_EQ(name[3], 'x');
  // With room for the terminator alone, the result is an empty string and still a success; a size
  // of 0 or less is refused with null.
  EXPECT_EQ(ZAN_AudioDriverName(name, 1), name);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(ZAN_AudioDriverName(name, 0), nullptr);
  EXPECT_EQ(ZAN_AudioDriverName(name, -5), nullptr);
  EXPECT_EQ(ZAN_AudioDriverName(nullptr, 8), nullptr);
}

// A driver that refuses to open is deleted together with the subsystem, so no half-made device
// remains. The next open has to start the subsystem again, and must succeed once the fault is
// gone.
TEST_F(AudioDeviceTest, FailedDriverOpenTakesTheSubsystemDown) {
  fake_audio_config.open_fails = true;
  Probe& probe = probe_;
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_S16LSB, 2, 512, &probe);
  EXPECT_EQ(ZAN_OpenAudio(&spec, nullptr), -1);
  EXPECT_STREQ(ZAN_GetError(), "fake audio refused to open");
  EXPECT_EQ(ZAN_WasInit(ZAN_INIT_AUDIO), 0u);
  EXPECT_EQ(ZAN_CurrentAudioDevice(), nullptr);
  EXPECT_EQ(log_.deletes.load(), 1);
  // A closed-down driver is not asked to close.
  EXPECT_EQ(log_.closes.load(), 0);
  fake_audio_config.open_fails = false;
  EXPECT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
}

// The test driver insists on U8 stereo at 44100, and turning big-endian 16-bit mono at 689 into
// that takes ten filters.
TEST_F(AudioDeviceTest, UnplannableConversionTakesTheSubsystemDown) {
  fake_audio_config.format = ZAN_AUDIO_U8;
  fake_audio_config.channels = 2;
  fake_audio_config.freq = 44100;
  Probe& probe = probe_;
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_S16MSB, 1, 512, &probe);
  spec.freq = 689;
  EXPECT_EQ(ZAN_OpenAudio(&spec, nullptr), -1);
  EXPECT_STREQ(ZAN_GetError(), "Audio conversion needs more than 9 filters");
  EXPECT_EQ(ZAN_CurrentAudioDevice(), nullptr);
  // Here the driver was already open when the planning failed, so unlike after a failed driver
  // open it has to be closed.
  EXPECT_EQ(log_.closes.load(), 1);
}

// The driver settles on 256 frames instead of 1000. Both specs take over the new length, and the
// size follows it: 256 frames of 4 bytes are 1024.
TEST_F(AudioDeviceTest, DriverChangesTheBufferLength) {
  fake_audio_config.samples = 256;
  Probe& probe = probe_;
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_S16LSB, 2, 1000, &probe);
  ZAN_AudioSpec obtained{};
  ASSERT_EQ(ZAN_OpenAudio(&spec, &obtained), 0) << ZAN_GetError();
  EXPECT_EQ(spec.samples, 256);
  EXPECT_EQ(spec.size, 1024u);
  EXPECT_EQ(obtained.size, 1024u);
}

// Combines the callback's two lock checks, one from a foreign thread and one nested in its own,
// over at least five passes.
TEST_F(AudioDeviceTest, CallbackRunsOnTheAudioThreadUnderTheMixerLock) {
  Probe& probe = probe_;
  probe.check_lock = true;
  probe.lock_inside = true;
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_S16LSB, 2, 64, &probe);
  // 64 frames of two 16-bit channels are 256 bytes.
  probe.expected_len = 256;
  ASSERT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
  ZAN_PauseAudio(0);
  ASSERT_TRUE(WaitForCalls(probe, 5));
  // Read while the device is open, since the device object is gone after a close.
  const Uint32 audio_thread = ZAN_CurrentAudioDevice()->thread_id.load();
  EXPECT_NE(audio_thread, ZAN_ThreadID());
  EXPECT_EQ(probe.thread_id.load(), audio_thread);
  EXPECT_EQ(probe.lock_free_for_others.load(), 0);
  EXPECT_EQ(probe.inner_errors.load(), 0);
  EXPECT_EQ(probe.bad_len.load(), 0);
}

TEST_F(AudioDeviceTest, ClientLockHoldsTheCallbackOff) {
  Probe& probe = probe_;
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_S16LSB, 2, 64, &probe);
  ASSERT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
  ZAN_PauseAudio(0);
  ASSERT_TRUE(WaitForCalls(probe, 2));
  // From a thread of the client's own, as well as from the main thread.
  std::atomic<int> during{-1};
  std::thread client([&] {
    ZAN_LockAudio();
    // Counted after the lock is obtained, so no callback can be halfway through and raise the
    // number later.
    const int before = probe.calls.load();
    ZAN_Delay(50);
    during.store(probe.calls.load() - before);
    ZAN_UnlockAudio();
  });
  client.join();
  EXPECT_EQ(during.load(), 0);
  const int after_unlock = probe.calls.load();
  // Asks for two more passes than were counted after the unlock, which proves that the audio
  // thread went on and was not left blocked.
  EXPECT_TRUE(WaitForCalls(probe, after_unlock + 2));
}

// When a driver supplies its own lock functions, the start of the subsystem must not replace them.
// The count of 2 is one lock and one unlock.
TEST_F(AudioDeviceTest, DriverLockPairIsKept) {
  fake_audio_config.own_lock = true;
  ASSERT_EQ(ZAN_AudioInit(nullptr), 0);
  ZAN_LockAudio();
  ZAN_UnlockAudio();
  EXPECT_EQ(log_.own_locks.load(), 2);
}

TEST_F(AudioDeviceTest, PausedOutputIsSilence) {
  for (Uint16 format : {ZAN_AUDIO_U8, ZAN_AUDIO_S16LSB, ZAN_AUDIO_S8}) {
    // A probe for each format, declared inside the loop. The close below ends the audio thread
    // before the probe goes out of scope.
    Probe probe;
    ZAN_AudioSpec spec = Spec(format, 1, 64, &probe);
    ASSERT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
    // Taken as a starting point, so four further buffers are awaited whatever the log already
    // holds.
    const int start = log_.BuffersPlayed();
    ASSERT_TRUE(WaitForBuffers(start + 4));
    ZAN_CloseAudio();
    EXPECT_EQ(probe.calls.load(), 0);
    const Bytes played = log_.Played();
    // S8 plays as U8, whose silence is 0x80.
    const Uint8 silence = format == ZAN_AUDIO_S16LSB ? 0x00 : 0x80;
    for (Uint8 b : played) ASSERT_EQ(b, silence) << "format " << format;
    std::lock_guard<std::mutex> hold(log_.lock);
    // The log outlives the device, so the bytes of this format must go before the next one is
    // checked against a different silence.
    log_.played.clear();
  }
}

// Lets the library work out the buffer size for a format the client did not ask for. The rate
// stays 0, as the size depends on the three values given.
std::size_t ZAN_CalculatedSize(Uint16 format, Uint8 channels, Uint16 samples) {
  ZAN_AudioSpec spec{};
  spec.format = format;
  spec.channels = channels;
  spec.samples = samples;
  ZAN_CalculateAudioSpec(&spec);
  return spec.size;
}

// The bytes the counter callback wrote, converted to what the driver plays.
Bytes ExpectedPlayed(Uint16 format, std::size_t bytes) {
  Bytes out(bytes);
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<Uint8>(i);
    if (format == ZAN_AUDIO_S8) {
      // Signed to unsigned flips the top bit, so the first byte, 0, is played as 0x80.
      out[i] = b ^ 0x80;
    } else if (format == ZAN_AUDIO_S16MSB) {
      // Swapping the two bytes of a sample exchanges each even position with the odd one after it:
      // bytes 0, 1, 2, 3 are played as 1, 0, 3, 2.
      out[i] = static_cast<Uint8>(i ^ 1);
    } else {
      out[i] = b;
    }
  }
  return out;
}

struct ConvertedCase {
  Uint16 format;
  Uint16 played_format;
};

class ConvertedOpenTest : public AudioDeviceTest, public testing::WithParamInterface<ConvertedCase> {};

// Passing no obtained spec makes the library convert. The callback keeps writing the client's
// format and length, and the driver receives the converted bytes.
TEST_P(ConvertedOpenTest, ConvertsEveryPassOfTheDesiredSize) {
  const ConvertedCase& c = GetParam();
  Probe& probe = probe_;
  ZAN_AudioSpec spec = Spec(c.format, 2, 128, &probe);
  // The low byte of a format is its width in bits, so this is 256 bytes for S8 and 512 for S16MSB.
  probe.expected_len = (c.format & 0xFF) / 8 * 2 * 128;
  ASSERT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
  EXPECT_EQ(ZAN_CurrentAudioDevice()->spec.format, c.played_format);
  EXPECT_EQ(ZAN_CurrentAudioDevice()->convert.needed, 1);
  // The client's spec keeps the format it asked for; the driver's choice shows in the device's own
  // spec.
  EXPECT_EQ(spec.format, c.format);
  ZAN_PauseAudio(0);
  ASSERT_TRUE(WaitForCalls(probe, 6));
  // The close ends the audio thread, so the counts and the log below belong together and no longer
  // change.
  ZAN_CloseAudio();
  EXPECT_EQ(probe.bad_len.load(), 0);
  // Every pass plays one buffer; those before the unpause hold silence.
  const Bytes played = log_.Played();
  const std::size_t size = ZAN_CalculatedSize(c.played_format, 2, 128);
  const std::size_t calls = static_cast<std::size_t>(probe.calls.load());
  // Each pass plays one buffer whether or not it calls the callback, so the difference is the
  // number of paused passes.
  const std::size_t silent = static_cast<std::size_t>(log_.BuffersPlayed()) - calls;
  ASSERT_EQ(played.size(), (silent + calls) * size);
  const Uint8 silence = c.played_format == ZAN_AUDIO_U8 ? 0x80 : 0x00;
  for (std::size_t i = 0; i < silent * size; ++i) ASSERT_EQ(played[i], silence) << i;
  // Compares the bytes after the silence as a whole, so a dropped, repeated or reordered buffer
  // would break the running counter.
  EXPECT_EQ(Bytes(played.begin() + static_cast<long>(silent * size), played.end()),
            ExpectedPlayed(c.format, calls * size));
}

INSTANTIATE_TEST_SUITE_P(Converted, ConvertedOpenTest,
                         testing::Values(ConvertedCase{ZAN_AUDIO_S8, ZAN_AUDIO_U8},
                                         ConvertedCase{ZAN_AUDIO_S16MSB, ZAN_AUDIO_S16LSB}));

// A caller that takes the obtained spec accepts the driver's format. It must then write U8
// although it asked for S8, and no conversion is set up.
TEST_F(AudioDeviceTest, ObtainedSpecMeansNoConversion) {
  Probe& probe = probe_;
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_S8, 1, 128, &probe);
  ZAN_AudioSpec obtained{};
  ASSERT_EQ(ZAN_OpenAudio(&spec, &obtained), 0) << ZAN_GetError();
  EXPECT_EQ(obtained.format, ZAN_AUDIO_U8);
  EXPECT_EQ(obtained.silence, 0x80);
  EXPECT_EQ(obtained.size, 128u);
  // The obtained spec is complete, callback included, and not just a list of the values that
  // changed.
  EXPECT_EQ(obtained.callback, &Counting);
  EXPECT_EQ(ZAN_CurrentAudioDevice()->convert.needed, 0);
  probe.expected_len = 128;
  ZAN_PauseAudio(0);
  ASSERT_TRUE(WaitForCalls(probe, 3));
  ZAN_CloseAudio();
  EXPECT_EQ(probe.bad_len.load(), 0);
  const Bytes played = log_.Played();
  const std::size_t calls = static_cast<std::size_t>(probe.calls.load());
  ASSERT_GE(played.size(), calls * 128);
  // The callback's bytes, unconverted.
  EXPECT_EQ(Bytes(played.end() - static_cast<long>(calls * 128), played.end()),
            ExpectedPlayed(ZAN_AUDIO_U8, calls * 128));
}

TEST_F(AudioDeviceTest, ThreadLogsAndRaisesItsPriority) {
  Uint32 audio_thread = 0;
  ULONG priority = 0;
  // The capture spans both the open and the close, as the thread prints one line when it starts
  // and one when it leaves.
  const std::string out = zan_test::CaptureFd(1, [&] {
    ZAN_AudioSpec spec{};
    spec.freq = 22050;
    spec.format = ZAN_AUDIO_U8;
    spec.channels = 1;
    spec.samples = 64;
    // The callback is a plain function pointer, so the lambda can capture nothing and reaches this
    // value because it is static. It is reset before use, since a static survives a repeated run.
    static std::atomic<ULONG> seen{0};
    seen.store(0);
    spec.callback = [](void*, Uint8*, int) {
      TIB* tib = nullptr;
      // The information block describes the calling thread, so the priority has to be read inside
      // the callback.
      DosGetInfoBlocks(&tib, nullptr);
      seen.store(tib->tib_ptib2->tib2_ulpri);
    };
    ASSERT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
    ZAN_PauseAudio(0);
    for (int i = 0; i < 10000 && seen.load() == 0; ++i) ZAN_Delay(1);
    // The thread's id is copied before the close, for the expected text below.
    audio_thread = ZAN_CurrentAudioDevice()->thread_id.load();
    priority = seen.load();
    ZAN_CloseAudio();
  });
  const std::string id = std::to_string(audio_thread);
  EXPECT_EQ(out, "[ZAN_RunAudio] : Setting priority to Regular+30! (TID" + id + ")\n" +
                     "[ZAN_RunAudio] : Task exiting. (TID" + id + ")\n");
  // The priority class sits in the high byte and the level in the low one: regular class 2 with
  // level 30 is 0x021E.
  EXPECT_EQ(priority, (PRTYC_REGULAR << 8) | 30u);
}

// The callback may close the device: the thread ends after its pass and the
// next close from the client finishes the work.
TEST_F(AudioDeviceTest, CloseFromInsideTheCallback) {
  Probe& probe = probe_;
  probe.close_inside = true;
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_S16LSB, 2, 64, &probe);
  probe.expected_len = 256;
  ASSERT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
  ZAN_PauseAudio(0);
  ASSERT_TRUE(WaitForCalls(probe, 1));
  // The driver's final wait comes after the loop has ended, so its count shows that the thread has
  // left the loop.
  for (int i = 0; i < 10000 && log_.waits_done.load() == 0; ++i) ZAN_Delay(1);
  EXPECT_EQ(log_.waits_done.load(), 1);
  EXPECT_EQ(ZAN_GetAudioStatus(), ZAN_AUDIO_STOPPED);
  // The pass that asked for the close was the last one.
  EXPECT_EQ(probe.calls.load(), 1);
  // This close comes from outside the audio thread and can therefore wait for it and release the
  // device.
  ZAN_CloseAudio();
  EXPECT_EQ(ZAN_CurrentAudioDevice(), nullptr);
  EXPECT_EQ(log_.closes.load(), 1);
  EXPECT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
}

// Inside the callback the subsystem cannot be stopped, since its stop waits
// for the audio thread: a close there ends the thread's loop and leaves the
// subsystem counted, a subsystem stop is refused with a message, and either
// way the program's own ZAN_Quit closes the device.
TEST_F(AudioDeviceTest, ShutdownAskedInsideTheCallbackIsFinishedByTheProgramsQuit) {
  struct Case {
    const char* name;
    bool close_inside;
    void (*stop_inside)();
    const char* message;
    // A close from inside stops the playing, while a refused subsystem stop changes nothing and
    // the sound goes on.
    int status_after;
  };
  const Case cases[] = {
      {"close", true, nullptr, "", ZAN_AUDIO_STOPPED},
      {"subsystem stop", false, [] { ZAN_QuitSubSystem(ZAN_INIT_AUDIO); },
       "Can't stop the audio subsystem from its audio thread", ZAN_AUDIO_PLAYING},
      {"whole library", false, ZAN_Quit, "Can't stop the audio subsystem from its audio thread",
       ZAN_AUDIO_PLAYING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ZAN_Init(ZAN_INIT_AUDIO | ZAN_INIT_NOPARACHUTE), 0) << ZAN_GetError();
    // The log adds up over the three cases, so each one compares with the count it started from.
    const int closes_before = log_.closes.load();
    Probe probe;
    probe.close_inside = c.close_inside;
    probe.stop_inside = c.stop_inside;
    ZAN_AudioSpec spec = Spec(ZAN_AUDIO_S16LSB, 2, 64, &probe);
    probe.expected_len = 256;
    ASSERT_EQ(ZAN_OpenAudio(&spec, nullptr), 0) << ZAN_GetError();
    ZAN_PauseAudio(0);
    // The callback stores its message before it raises the call count, so the stop has been tried
    // by the time this returns.
    ASSERT_TRUE(WaitForCalls(probe, 1));
    if (c.close_inside) {
      // The status can lag behind the callback, so it is polled; the other two cases expect no
      // change to wait for.
      for (int i = 0; i < 10000 && ZAN_GetAudioStatus() != ZAN_AUDIO_STOPPED; ++i) ZAN_Delay(1);
    }
    EXPECT_EQ(ZAN_GetAudioStatus(), c.status_after);
    EXPECT_EQ(ZAN_WasInit(ZAN_INIT_AUDIO), static_cast<Uint32>(ZAN_INIT_AUDIO));
    EXPECT_NE(ZAN_CurrentAudioDevice(), nullptr);
    // Ends the audio thread, after which the message can be read and the probe may go out of
    // scope.
    ZAN_Quit();
    EXPECT_EQ(probe.stop_message, c.message);
    EXPECT_EQ(ZAN_WasInit(0), 0u);
    EXPECT_EQ(ZAN_CurrentAudioDevice(), nullptr);
    EXPECT_EQ(log_.closes.load(), closes_before + 1);
  }
}

}  // namespace
