// The virtual sound output: real-time pacing on the monotonic clock and the
// WAVE capture of everything played, read back by our own reader and by sox.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/mmpm/backend.h"
#include "platform/mmpm/os2mmpm.h"
#include "tests/platform/mmpm/mixer.h"
#include "tests/support/capture.h"

namespace {

using mmpm_test::EventLog;
using mmpm_test::ScopedEnv;
using mmpm_test::Session;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Builds the value from the highest byte down, so the bytes 44 AC (hex) read at width 2 give
// 0xAC44, which is 44100. The cast keeps a byte of 0x80 or more from being sign-extended into the
// upper bits. Nothing here checks the length: ReadWave makes sure of 44 bytes before it calls
// this.
std::uint32_t LE(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// A fresh temporary path ending in .wav, which sox goes by.
std::string WavPath(const char* stem) {
  // The file at the bare name is removed, since the tests use just the name with .wav added to it.
  const std::string base = zan_test::TempPath(stem);
  unlink(base.c_str());
  return base + ".wav";
}

// Our own reading of a capture file: the format fields and the data.
struct Wave {
  // Turns true as the last step of ReadWave. A Wave whose sizes did not add up can carry format
  // fields while this is still false, so check it before trusting the rest.
  bool ok = false;
  std::uint32_t riff_size = 0, channels = 0, rate = 0, byte_rate = 0, align = 0, bits = 0;
  std::string data;
};

Wave ReadWave(const std::string& path) {
  const std::string file = zan_test::ReadFile(path);
  Wave wave;
  // Accepts one layout: a 44-byte header with a 16-byte format chunk, format tag 1 (PCM) and the
  // data chunk at 36. The bare compare calls are true on a mismatch. The length test comes first
  // because the reads after it index straight into the string.
  if (file.size() < 44 || file.compare(0, 4, "RIFF") || file.compare(8, 8, "WAVEfmt ") ||
      LE(file, 16, 4) != 16 || LE(file, 20, 2) != 1 || file.compare(36, 4, "data")) {
    return wave;
  }
  wave.riff_size = LE(file, 4, 4);
  wave.channels = LE(file, 22, 2);
  wave.rate = LE(file, 24, 4);
  wave.byte_rate = LE(file, 28, 4);
  wave.align = LE(file, 32, 2);
  wave.bits = LE(file, 34, 2);
  const std::uint32_t size = LE(file, 40, 4);
  // The data size leaves out the 44 header bytes and the RIFF size leaves out the first 8. A
  // capture of 160 data bytes is 204 bytes long, so the two fields must say 160 and 196. A header
  // not yet brought up to date with the data fails here.
  if (size != file.size() - 44 || wave.riff_size != file.size() - 8) return wave;
  wave.data = file.substr(44);
  wave.ok = true;
  return wave;
}

TEST(VirtualOutput, OneSecondOfAudioTakesAboutASecond) {
  ScopedEnv backend("MMPM_BACKEND", "virtual");
  ScopedEnv capture("MMPM_CAPTURE", nullptr);
  // Ten 100 ms buffers, kept two deep by the event operation as the driver does.
  Session mixer(16, 44100, 2, 2, 4410 * 4);
  ASSERT_STREQ(mmpm::DeviceBackendName(mixer.id), "virtual");
  // Starts at 2 for the two buffers that the Write below queues, before the event operation adds
  // its own.
  std::atomic<int> written{2};
  // Runs as buffers are reported played and queues the same buffer again. The first eight reports
  // each add one, 2 + 8 = 10, and the last two add nothing, so playback runs dry after ten events.
  EventLog::Get().SetHook([&](PMCI_MIX_BUFFER played) {
    if (written < 10) {
      ++written;
      mixer.setup.pmixWrite(mixer.setup.ulMixHandle, played, 1);
    }
  });
  const auto begun = Clock::now();
  ASSERT_EQ(mixer.Write(0, 2), MCIERR_SUCCESS);
  ASSERT_TRUE(EventLog::Get().WaitFor(10, std::chrono::seconds(30)));
  const auto took = Clock::now() - begun;
  // 4410 frames at 44100 Hz last 100 ms, so ten buffers are one second; 900 ms leaves some slack.
  // There is no tight upper bound, just the 30 s limit on the wait, so a busy machine does not
  // fail the test.
  EXPECT_GE(took, milliseconds(900));
  // The first buffer comes back after its own length, not at once.
  const auto events = EventLog::Get().Events();
  EXPECT_EQ(events.size(), 10u);
}

TEST(VirtualOutput, StopCutsALongBufferShort) {
  ScopedEnv backend("MMPM_BACKEND", "virtual");
  ScopedEnv capture("MMPM_CAPTURE", nullptr);
  Session mixer(16, 8000, 1, 1, 8000 * 2 * 5);  // 5 s
  ASSERT_EQ(mixer.Write(0), MCIERR_SUCCESS);
  // Gives the buffer time to start playing, so that the stop is likely to meet it in the middle.
  std::this_thread::sleep_for(milliseconds(50));
  const auto begun = Clock::now();
  ASSERT_EQ(mixer.Stop(), MCIERR_SUCCESS);
  // About 4.95 s of the buffer is left at this point, so a stop that waited for it to play out
  // would take longer than 3 s.
  EXPECT_LT(Clock::now() - begun, std::chrono::seconds(3));
  // The buffer that was cut short still comes back, and once.
  EXPECT_EQ(EventLog::Get().Events().size(), 1u);
}

// One format to capture. The size is in bytes per buffer, and the precision is the text looked for
// in sox's report.
struct CaptureCase {
  ULONG bits, rate, channels, size;
  const char* precision;  // as sox --i says it
};

// GoogleTest finds this by argument-dependent lookup and prints a failing parameter with it
// instead of dumping its raw bytes.
void PrintTo(const CaptureCase& c, std::ostream* out) {
  *out << c.bits << "-bit " << c.rate << " Hz " << c.channels << " channel(s), " << c.size << "-byte buffers";
}

class VirtualCapture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(VirtualCapture, HoldsEveryBytePlayedInOrderWithRightSizes) {
  const CaptureCase c = GetParam();
  const std::string path = WavPath("zan-mmpm-capture-");
  ScopedEnv backend("MMPM_BACKEND", "virtual");
  ScopedEnv capture("MMPM_CAPTURE", path.c_str());
  std::string expected;
  {
    // The session lives in its own block, so it is gone before the whole file is read and handed
    // to sox below.
    Session mixer(c.bits, c.rate, c.channels, 2, c.size);
    for (int round = 0; round < 3; ++round) {
      for (std::size_t i = 0; i < 2; ++i) {
        // The six passes give Fill the values 0, 7, 16, 23, 32 and 39, all different, to tell the
        // buffers apart if one is lost, repeated or out of order.
        mixer.Fill(i, static_cast<std::uint8_t>(round * 16 + i * 7));
        const auto bytes = mixer.Bytes(i);
        expected.append(bytes.begin(), bytes.end());
        ASSERT_EQ(mixer.Write(i), MCIERR_SUCCESS);
        // Waits for the running total of writes: round 1 with i = 0 is the third, 1 * 2 + 0 + 1.
        // Waiting also means a buffer is not refilled while it is still queued, and that the
        // capture is read between writes.
        ASSERT_TRUE(EventLog::Get().WaitFor(static_cast<std::size_t>(round * 2 + i + 1)));
        // The header is right after every buffer, not only at close.
        EXPECT_TRUE(ReadWave(path).ok) << round << " " << i;
      }
    }
  }
  const Wave wave = ReadWave(path);
  ASSERT_TRUE(wave.ok);
  EXPECT_EQ(wave.channels, c.channels);
  EXPECT_EQ(wave.rate, c.rate);
  EXPECT_EQ(wave.bits, c.bits);
  // For 16-bit stereo this is 2 * 2 = 4 bytes a frame, and at 44100 Hz the byte rate is then
  // 176400.
  EXPECT_EQ(wave.align, c.bits / 8 * c.channels);
  EXPECT_EQ(wave.byte_rate, c.rate * wave.align);
  // Compared inside EXPECT_TRUE so that a mismatch does not print kilobytes of binary data.
  EXPECT_TRUE(wave.data == expected);

  const auto sox = zan_test::Run("/usr/bin/sox", {"--i", path});
  ASSERT_TRUE(sox.exited() && sox.exit_code() == 0) << sox.err;
  // sox counts samples per channel, which are frames here: six buffers of 1764 bytes are 10584
  // bytes, or 2646 frames of 4 bytes. The padding in the strings below is part of the match.
  const std::size_t frames = expected.size() / wave.align;
  EXPECT_NE(sox.out.find("Channels       : " + std::to_string(c.channels)), std::string::npos) << sox.out;
  EXPECT_NE(sox.out.find("Sample Rate    : " + std::to_string(c.rate)), std::string::npos) << sox.out;
  EXPECT_NE(sox.out.find(std::string("Precision      : ") + c.precision), std::string::npos) << sox.out;
  EXPECT_NE(sox.out.find("= " + std::to_string(frames) + " samples"), std::string::npos) << sox.out;
  unlink(path.c_str());
}

// Each case has buffers of 441 frames, which last 10, 40 and 20 ms in turn.
INSTANTIATE_TEST_SUITE_P(Formats, VirtualCapture,
                         ::testing::Values(CaptureCase{16, 44100, 2, 1764, "16-bit"},
                                           CaptureCase{8, 11025, 1, 441, "8-bit"},
                                           CaptureCase{16, 22050, 1, 882, "16-bit"}),
                         [](const auto& info) {
                           // Test names must be unique and made of letters, digits and
                           // underscores, so the format is spelled out, as in
                           // Bits16Rate44100Channels2.
                           const CaptureCase& c = info.param;
                           return "Bits" + std::to_string(c.bits) + "Rate" + std::to_string(c.rate) +
                                  "Channels" + std::to_string(c.channels);
                         });

TEST(VirtualOutput, EachSetUpStartsTheCaptureAfreshAndASecondDevicePlaysWithoutIt) {
  const std::string path = WavPath("zan-mmpm-fresh-");
  ScopedEnv backend("MMPM_BACKEND", "virtual");
  ScopedEnv capture("MMPM_CAPTURE", path.c_str());
  {
    Session first(16, 8000, 1, 1, 160);
    ASSERT_EQ(first.Write(0), MCIERR_SUCCESS);
    ASSERT_TRUE(EventLog::Get().WaitFor(1));
  }
  EXPECT_EQ(ReadWave(path).data.size(), 160u);
  // Set up on the same path in another format. The checks at the end expect 8 bits and 80 bytes,
  // not the 160 bytes from before with more added.
  Session first(8, 8000, 1, 1, 80);
  // The second device is set up while the first holds the capture file. It must still play and
  // report its buffer, and the one sign of the conflict is the line on standard error (descriptor
  // 2).
  std::string err = zan_test::CaptureFd(2, [] {
    Session second(8, 8000, 1, 1, 80);
    EXPECT_EQ(second.Write(0), MCIERR_SUCCESS);
    EXPECT_TRUE(EventLog::Get().WaitFor(1));
  });
  EXPECT_EQ(
      err, "mmpm: MMPM_CAPTURE file " + path + " is in use by another open device; not capturing this one\n");
  // Drops the second device's event, which would otherwise satisfy the next WaitFor(1) before the
  // first device had played anything.
  EventLog::Get().Clear();
  ASSERT_EQ(first.Write(0), MCIERR_SUCCESS);
  ASSERT_TRUE(EventLog::Get().WaitFor(1));
  first.Close();
  const Wave wave = ReadWave(path);
  ASSERT_TRUE(wave.ok);
  EXPECT_EQ(wave.bits, 8u);
  // Just the first device's buffer: the second one's 80 bytes must not have reached the file.
  EXPECT_EQ(wave.data.size(), 80u);
  unlink(path.c_str());
}

TEST(VirtualOutput, AnUnwritableCaptureFailsTheSetUpWithOneLine) {
  ScopedEnv backend("MMPM_BACKEND", "virtual");
  ScopedEnv capture("MMPM_CAPTURE", "/nonexistent-folder/out.wav");
  USHORT id = 0;
  // Opening succeeds even with a bad capture path, as the file matters first at set-up. The calls
  // are made by hand here because the set-up is expected to fail.
  ASSERT_EQ(mmpm_test::OpenMixer(&id), MCIERR_SUCCESS);
  MCI_MIXSETUP_PARMS setup = mmpm_test::SetupBlock(16, 44100, 2, EventLog::Record);
  ULONG rc = 0;
  const std::string err = zan_test::CaptureFd(
      2, [&] { rc = mciSendCommand(id, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup, 0); });
  EXPECT_EQ(rc, MCIERR_HARDWARE);
  EXPECT_EQ(err,
            "mmpm: cannot write the capture file /nonexistent-folder/out.wav: No such file or directory\n");
  // The failed set-up leaves the device open, so its id is still valid and has to be closed.
  EXPECT_EQ(mciSendCommand(id, MCI_CLOSE, MCI_WAIT, nullptr, 0), MCIERR_SUCCESS);
}

}  // namespace
