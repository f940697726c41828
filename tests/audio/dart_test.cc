// The DART driver against the multimedia system with the stand-in's scriptable
// sound output, whose writes finish only when the test lets them.
#include "audio/dart/dart_audio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/mmpm/fake_output.h"
#include "tests/support/capture.h"
#include "zan/audio.h"
#include "zan/error.h"

namespace {

using Bytes = std::vector<Uint8>;
using Clock = std::chrono::steady_clock;

ZAN_AudioSpec Spec(Uint16 format, Uint8 channels = 2, Uint16 samples = 256) {
  ZAN_AudioSpec spec{};
  spec.freq = 44100;
  spec.format = format;
  spec.channels = channels;
  spec.samples = samples;
  return spec;
}

// Owns one created but unopened device for each test. Tests open it through Open, so that the
// tear-down knows whether a close is due.
class DartTest : public testing::Test {
 protected:
  // Each buffer plays only when the test lets it.
  void SetUp() override {
    // The hold comes before the device exists, so no write can finish before the test asks for it.
    output_.Hold();
    device_ = DART_CreateDevice(0);
    ASSERT_NE(device_, nullptr);
  }
  void TearDown() override {
    // The held writes are let go before the close. A device that was never opened, or that the
    // test closed itself, goes straight to deletion.
    if (opened_) {
      output_.Release(-1);
      DART_CloseAudio(device_);
    }
    DART_DeleteDevice(device_);
    // The fault setting belongs to no device and would otherwise reach into the next test.
    DART_SetFaultForTest(DartFault::kNone);
  }
  mmpm::testing::FakeOutput& backend() { return output_; }
  // A failed assertion returns before the flag is set, so the tear-down does not close a device
  // that did not open.
  void Open(ZAN_AudioSpec* spec) {
    ASSERT_EQ(DART_OpenAudio(device_, spec), 0) << ZAN_GetError();
    opened_ = true;
  }
  // Leaves both buffers in use and none free. The check on each pointer also fixes the order,
  // buffer 0 and then buffer 1.
  void OpenAndQueueBoth(ZAN_AudioSpec* spec) {
    Open(spec);
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(DART_GetAudioBuf(device_), Buffer(i));
      DART_PlayAudio(device_);
    }
  }
  // Valid between open and close, since the descriptor array is null outside that time.
  Uint8* Buffer(int i) const { return static_cast<Uint8*>(device_->hidden->descriptors[i].pBuffer); }
  // Whether buffer i is marked queued (while a report may still be on its way).
  bool InUse(int i) const {
    // The descriptor's user value carries the address of the driver's own state for that buffer.
    // The flag is atomic because the report that clears it can arrive while the test is reading.
    return reinterpret_cast<DartBufferState*>(device_->hidden->descriptors[i].ulUserParm)->in_use.load() != 0;
  }
  // Polls for at least ten seconds at most and then reads the flag once more, so a lost report
  // fails the test instead of hanging it.
  bool WaitUntilFree(int i) {
    for (int n = 0; n < 10000 && InUse(i); ++n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !InUse(i);
  }

  mmpm::testing::FakeOutput output_;
  AudioDevice* device_ = nullptr;
  bool opened_ = false;
};

struct FormatCase {
  Uint16 asked;
  Uint16 played;
  Uint8 fill;
  ULONG bits;
};

// DartTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class DartFormatTest : public DartTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(DartFormatTest, PlaysOneOfTheMixersTwoFormats) {
  const FormatCase& c = GetParam();
  ZAN_AudioSpec spec = Spec(c.asked, 2, 100);
  Open(&spec);
  EXPECT_EQ(spec.format, c.played);
  EXPECT_EQ(spec.samples, 100);
  // Computed from the format played: 100 stereo frames take 200 bytes at 8 bits and 400 at 16.
  EXPECT_EQ(spec.size, c.bits / 8 * 2 * 100);
  EXPECT_EQ(backend().format().bits_per_sample, c.bits);
  EXPECT_EQ(backend().format().samples_per_sec, 44100u);
  EXPECT_EQ(backend().format().channels, 2u);
  const PrivateAudioData* hidden = device_->hidden;
  EXPECT_EQ(hidden->buffer_count, 2);
  EXPECT_EQ(hidden->buffer_size, spec.size);
  // The value -1 says that no buffer has been queued yet, which is the case a later wait for the
  // last buffer has to recognise.
  EXPECT_EQ(hidden->last_queued, -1);
  EXPECT_EQ(hidden->next, 0);
  for (int i = 0; i < 2; ++i) {
    // Buffers start out filled with the silence of the played format, so one queued before it is
    // filled makes no noise.
    EXPECT_EQ(hidden->descriptors[i].ulBufferLength, spec.size);
    EXPECT_EQ(Bytes(Buffer(i), Buffer(i) + spec.size), Bytes(spec.size, c.fill));
  }
}

// The width alone picks the format: 8-bit requests get unsigned bytes and 16-bit requests get
// signed little-endian samples. The spec is rewritten to say so, and the caller has to convert.
INSTANTIATE_TEST_SUITE_P(Formats, DartFormatTest,
                         testing::Values(FormatCase{ZAN_AUDIO_U8, ZAN_AUDIO_U8, 0x80, 8},
                                         FormatCase{ZAN_AUDIO_S8, ZAN_AUDIO_U8, 0x80, 8},
                                         FormatCase{ZAN_AUDIO_S16LSB, ZAN_AUDIO_S16LSB, 0x00, 16},
                                         FormatCase{ZAN_AUDIO_S16MSB, ZAN_AUDIO_S16LSB, 0x00, 16},
                                         FormatCase{ZAN_AUDIO_U16MSB, ZAN_AUDIO_S16LSB, 0x00, 16}));

// Follows one full turn of the two buffers. The fill bytes 0x11 and 0x22 tell them apart in what
// the output received.
TEST_F(DartTest, BuffersAlternateAndWaitForTheMixer) {
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_S16LSB);
  Open(&spec);
  Uint8* first = DART_GetAudioBuf(device_);
  ASSERT_EQ(first, Buffer(0));
  std::memset(first, 0x11, spec.size);
  DART_PlayAudio(device_);
  EXPECT_EQ(device_->hidden->last_queued, 0);

  Uint8* second = DART_GetAudioBuf(device_);
  ASSERT_EQ(second, Buffer(1));
  std::memset(second, 0x22, spec.size);
  DART_PlayAudio(device_);
  EXPECT_EQ(device_->hidden->last_queued, 1);
  // Playing buffer 1 wraps the index round to 0, although buffer 0 is still in use.
  EXPECT_EQ(device_->hidden->next, 0);

  // Both queued: nothing to fill until the mixer reports buffer 0 played.
  ASSERT_TRUE(backend().WaitForWrites(1));
  // Asked twice, to show that a failed request does not move on to the other buffer.
  EXPECT_EQ(DART_GetAudioBuf(device_), nullptr);
  EXPECT_EQ(DART_GetAudioBuf(device_), nullptr);

  // The wait ends with the report, long before its time limit.
  std::thread mixer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    backend().Release(1);
  });
  const auto start = Clock::now();
  DART_WaitAudio(device_);
  const auto waited = Clock::now() - start;
  mixer.join();
  EXPECT_LT(waited, std::chrono::milliseconds(900));
  ASSERT_TRUE(WaitUntilFree(0));
  EXPECT_EQ(DART_GetAudioBuf(device_), Buffer(0));
  // A single write was released, so buffer 1 must still belong to the mixer.
  EXPECT_TRUE(InUse(1));
  ASSERT_FALSE(backend().Writes().empty());
  EXPECT_EQ(backend().Writes()[0], Bytes(spec.size, 0x11));
}

// The clock covers both waits, one with two free buffers and one with a single free buffer;
// neither may run into its time limit.
TEST_F(DartTest, WaitReturnsAtOnceWhileABufferIsFree) {
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_U8);
  Open(&spec);
  const auto start = Clock::now();
  DART_WaitAudio(device_);
  ASSERT_NE(DART_GetAudioBuf(device_), nullptr);
  DART_PlayAudio(device_);
  ASSERT_TRUE(backend().WaitForWrites(1));
  // Buffer 1 is still free while 0 plays.
  DART_WaitAudio(device_);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(DART_GetAudioBuf(device_), Buffer(1));
}

// Nothing was queued, so no report will ever come to end a wait.
TEST_F(DartTest, WaitDoneBeforeAnyBufferReturnsAtOnce) {
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_U8);
  Open(&spec);
  const auto start = Clock::now();
  DART_WaitDone(device_);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(DartTest, WaitDoneWaitsForTheLastBuffer) {
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_U8);
  OpenAndQueueBoth(&spec);
  std::thread mixer([&] {
    // The pause gives the main thread time to enter the wait. Both writes are released because
    // buffer 1, the last one queued, plays after buffer 0.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    backend().Release(2);
  });
  DART_WaitDone(device_);
  mixer.join();
  EXPECT_FALSE(InUse(1));
  EXPECT_EQ(backend().Writes().size(), 2u);
}

TEST_F(DartTest, CloseHandsBackWhatIsQueued) {
  ZAN_AudioSpec spec = Spec(ZAN_AUDIO_U8);
  OpenAndQueueBoth(&spec);
  ASSERT_TRUE(backend().WaitForWrites(1));
  // Closes while the output is still held, so the close cannot rely on the buffers being played
  // out. The write in progress is interrupted instead.
  DART_CloseAudio(device_);
  // Keeps the tear-down from closing the device a second time.
  opened_ = false;
  EXPECT_EQ(device_->hidden->descriptors, nullptr);
  EXPECT_EQ(backend().Interrupted(), 1);
  EXPECT_EQ(backend().counts().closes, 1);
  EXPECT_EQ(backend().counts().open_streams, 0);
}

// The three calls fail one level deeper each time: no device, no private data, then no
// descriptors. Each returns null and prints one line to standard output.
TEST_F(DartTest, GetAudioBufLogsTheCallersFaults) {
  const std::string out = zan_test::CaptureFd(1, [&] {
    EXPECT_EQ(DART_GetAudioBuf(nullptr), nullptr);
    AudioDevice no_hidden{};
    EXPECT_EQ(DART_GetAudioBuf(&no_hidden), nullptr);
    // Created but never opened: no buffer has a state.
    EXPECT_EQ(DART_GetAudioBuf(device_), nullptr);
  });
  // The text that %p gives for a null pointer differs between C libraries, so the expected lines
  // are built with the same conversion.
  char null_text[32];
  std::snprintf(null_text, sizeof null_text, "%p", static_cast<void*>(nullptr));
  const std::string p = null_text;
  EXPECT_EQ(out, "[DART_GetAudioBuf] : ERROR! _this = " + p + "\n" +
                     "[DART_GetAudioBuf] : ERROR! _this->hidden = " + p + "\n" +
                     "[DART_GetAudioBuf] : ERROR! pBufDesc = " + p + "\n");
}

// Calls the report handler by hand. It answers 1 each time, and it frees a buffer only for a
// completed write whose descriptor has a state attached.
TEST_F(DartTest, MixEventIgnoresOtherReports) {
  MCI_MIX_BUFFER without_state{};
  EXPECT_EQ(DART_MixEvent(0, &without_state, MIX_WRITE_COMPLETE), 1);
  EXPECT_EQ(DART_MixEvent(0, nullptr, MIX_WRITE_COMPLETE), 1);
  DartBufferState state{};
  state.in_use.store(1);
  MCI_MIX_BUFFER with_state{};
  with_state.ulUserParm = reinterpret_cast<std::uintptr_t>(&state);
  EXPECT_EQ(DART_MixEvent(0, &with_state, MIX_STREAM_ERROR), 1);
  EXPECT_EQ(state.in_use.load(), 1u);
  // A state without an owner is freed without a wake-up.
  EXPECT_EQ(DART_MixEvent(0, &with_state, MIX_WRITE_COMPLETE), 1);
  EXPECT_EQ(state.in_use.load(), 0u);
}

struct FailureCase {
  const char* name;
  // Makes the multimedia side fail. It is empty for the rows that rely on an injected driver fault
  // or on a bad format, and calling an empty std::function would throw, hence the check before
  // use.
  std::function<void(mmpm::testing::FakeOutput&)> arrange;
  DartFault fault;
  Uint16 format;
  const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DartOpenFailureTest : public DartTest, public testing::WithParamInterface<FailureCase> {};

// Each failure gives its message, closes the device it opened and leaves
// nothing allocated (the sanitizer build sees any leak); the next open works.
TEST_P(DartOpenFailureTest, CleansUp) {
  const FailureCase& c = GetParam();
  if (c.arrange) c.arrange(backend());
  DART_SetFaultForTest(c.fault);
  ZAN_ClearError();
  ZAN_AudioSpec spec = Spec(c.format);
  EXPECT_EQ(DART_OpenAudio(device_, &spec), -1);
  // The system's own code ends the message of a refused open.
  EXPECT_EQ(std::string(ZAN_GetError()).rfind(c.message, 0), 0u) << ZAN_GetError();
  // A message that ends in a space is just the beginning, with the system's code after it; the
  // others must match in full.
  if (std::string(c.message).back() != ' ') {
    EXPECT_STREQ(ZAN_GetError(), c.message);
  }
  EXPECT_EQ(backend().counts().open_streams, 0);
  EXPECT_EQ(device_->hidden->descriptors, nullptr);

  mmpm::testing::FakeOutput& b = backend();
  b.fail_open = false;
  // Each knob goes back to success, so the second open fails only if the first left something
  // behind in the driver or the output.
  b.query_result = b.setup_result = b.start_result = MCIERR_SUCCESS;
  b.spoil_allocation = nullptr;
  DART_SetFaultForTest(DartFault::kNone);
  ZAN_AudioSpec good = Spec(ZAN_AUDIO_S16LSB);
  Open(&good);
}

// 0x800C has 12 in its low byte, a width that is neither 8 nor 16 bits. The other rows make one
// step of the open fail, or let the allocation succeed with an unusable result.
INSTANTIATE_TEST_SUITE_P(
    Failures, DartOpenFailureTest,
    testing::Values(
        FailureCase{"DeviceOpen", [](mmpm::testing::FakeOutput& b) { b.fail_open = true; }, DartFault::kNone,
                    ZAN_AUDIO_S16LSB, "Audio device could not be opened (error "},
        FailureCase{"FormatSize", nullptr, DartFault::kNone, 0x800C, "Unsupported audio format"},
        FailureCase{
            "ModeQuery", [](mmpm::testing::FakeOutput& b) { b.query_result = MCIERR_UNSUPP_SAMPLESPERSEC; },
            DartFault::kNone, ZAN_AUDIO_S16LSB, "Audio device doesn't support requested audio format"},
        FailureCase{"MixerSetUp", [](mmpm::testing::FakeOutput& b) { b.setup_result = MCIERR_HARDWARE; },
                    DartFault::kNone, ZAN_AUDIO_S16LSB, "Audio device could not be set up"},
        FailureCase{"Descriptors", nullptr, DartFault::kDescriptors, ZAN_AUDIO_S16LSB,
                    "Not enough memory for audio buffer descriptors"},
        FailureCase{"Allocation", [](mmpm::testing::FakeOutput& b) { b.start_result = MCIERR_HARDWARE; },
                    DartFault::kNone, ZAN_AUDIO_S16LSB, "DART could not allocate buffers"},
        FailureCase{"OneBuffer",
                    [](mmpm::testing::FakeOutput& b) {
                      // The driver alternates between two buffers, so a successful allocation of
                      // one is still a failure.
                      b.spoil_allocation = [](MCI_BUFFER_PARMS* p) { p->ulNumBuffers = 1; };
                    },
                    DartFault::kNone, ZAN_AUDIO_S16LSB, "DART could not allocate buffers"},
        FailureCase{"EmptyBuffers",
                    [](mmpm::testing::FakeOutput& b) {
                      b.spoil_allocation = [](MCI_BUFFER_PARMS* p) { p->ulBufferSize = 0; };
                    },
                    DartFault::kNone, ZAN_AUDIO_S16LSB, "DART could not allocate buffers"},
        FailureCase{"ShortBuffers",
                    [](mmpm::testing::FakeOutput& b) {
                      // The caller will write spec.size bytes, and half-sized buffers would be
                      // overrun.
                      b.spoil_allocation = [](MCI_BUFFER_PARMS* p) { p->ulBufferSize /= 2; };
                    },
                    DartFault::kNone, ZAN_AUDIO_S16LSB, "DART could not allocate buffers"},
        FailureCase{"SecondBufferMissing",
                    [](mmpm::testing::FakeOutput& b) {
                      b.spoil_allocation = [](MCI_BUFFER_PARMS* p) {
                        // The count and size still look right here, so just the check of the
                        // individual descriptors can find the missing buffer.
                        static_cast<MCI_MIX_BUFFER*>(p->pBufList)[1].pBuffer = nullptr;
                      };
                    },
                    DartFault::kNone, ZAN_AUDIO_S16LSB, "Error at internal buffer check"},
        FailureCase{"FirstState", nullptr, DartFault::kFirstState, ZAN_AUDIO_S16LSB,
                    "Error at internal buffer check"},
        FailureCase{"SecondState", nullptr, DartFault::kSecondState, ZAN_AUDIO_S16LSB,
                    "Error at internal buffer check"},
        FailureCase{"EventSemaphore", nullptr, DartFault::kEventSemaphore, ZAN_AUDIO_S16LSB,
                    "Could not create event semaphore"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Goes through the driver's table entry instead of its functions. The null lock pair shows that
// this driver brings no locking of its own, and the private data exists before an open.
TEST(DartEntryTest, NamesAndAvailability) {
  EXPECT_STREQ(DART_bootstrap.name, "dart");
  EXPECT_STREQ(DART_bootstrap.description, "OS/2 Direct Audio RouTines (DART)");
  EXPECT_EQ(DART_bootstrap.available(), 1);
  AudioDevice* device = DART_bootstrap.CreateDevice(0);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->LockAudio, nullptr);
  EXPECT_EQ(device->UnlockAudio, nullptr);
  EXPECT_NE(device->hidden, nullptr);
  device->DeleteDevice(device);
}

}  // namespace
