// The choice of sound back end, and the ALSA output through real libasound
// with a private configuration whose PCMs are the `file` plugin writing raw
// bytes (over an inline null slave), so no sound card is needed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/mmpm/backend.h"
#include "platform/mmpm/os2mmpm.h"
#include "tests/platform/mmpm/alsa_config.h"
#include "tests/platform/mmpm/mixer.h"
#include "tests/support/capture.h"

namespace {

using mmpm_test::AlsaConfig;
using mmpm_test::EventLog;
using mmpm_test::OpenMixer;
using mmpm_test::ScopedEnv;
using mmpm_test::Session;

// Opens mixer devices under different environment settings and checks which back end answers, what
// it prints to standard error and which bytes ALSA receives. Each test sets its variables and
// builds its AlsaConfig before the open, and lets the device go before the configuration, whose
// destructor deletes the folder that the PCMs write to. OpenError captures descriptor 2 around a
// single open, closes the device if that succeeded, and returns the text while the result code
// goes out through the pointer. The tests that play sound are built only with ZAN_HAVE_ALSA.
std::string OpenError(ULONG* rc) {
  return zan_test::CaptureFd(2, [&] {
    USHORT id = 0;
    *rc = OpenMixer(&id);
    if (*rc == MCIERR_SUCCESS) mciSendCommand(id, MCI_CLOSE, MCI_WAIT, nullptr, 0);
  });
}

TEST(BackendChoice, NamedBackEndsThatCannotOpenFailWithOneLine) {
  ScopedEnv capture("MMPM_CAPTURE", nullptr);
  struct Case {
    const char* backend;
    const char* device;
    const char* line;
  };
  // The ALSA lines are only beginnings, since the reason that follows them varies; the others are
  // complete with their newline.
  const Case cases[] = {
      {"bogus", nullptr, "mmpm: unknown sound back end \"bogus\" in MMPM_BACKEND (alsa or virtual)\n"},
#ifdef ZAN_HAVE_ALSA
      {"alsa", nullptr, "mmpm: cannot open the ALSA PCM \"default\": "},
      {"alsa", "nosuch", "mmpm: cannot open the ALSA PCM \"nosuch\": "},
#else
      {"alsa", nullptr, "mmpm: MMPM_BACKEND=alsa, but this build has no ALSA sound output\n"},
#endif
  };
  // Without a "default" PCM even the plain "alsa" case has nothing to open.
  AlsaConfig config(false);
  for (const Case& c : cases) {
    ScopedEnv backend("MMPM_BACKEND", c.backend);
    ScopedEnv device("MMPM_ALSA_DEVICE", c.device);
    ULONG rc = 0;
    const std::string err = OpenError(&rc);
    EXPECT_EQ(rc, MCIERR_HARDWARE) << c.backend;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
    // On an empty text both sides are npos and this would hold; the prefix check above rules that
    // case out.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
  }
}

TEST(BackendChoice, UnsetPrefersAlsaWhenItsPcmOpensElseVirtualSilently) {
  ScopedEnv backend("MMPM_BACKEND", nullptr);
  ScopedEnv device("MMPM_ALSA_DEVICE", nullptr);
  ScopedEnv capture("MMPM_CAPTURE", nullptr);
  {
    AlsaConfig config(false);
    USHORT id = 0;
    // The ASSERT leaves only the lambda, so the checks below run even when the open fails.
    const std::string err = zan_test::CaptureFd(2, [&] { ASSERT_EQ(OpenMixer(&id), MCIERR_SUCCESS); });
    // Nobody asked for ALSA by name, so falling back is not reported.
    EXPECT_EQ(err, "");
    EXPECT_STREQ(mmpm::DeviceBackendName(id), "virtual");
    mciSendCommand(id, MCI_CLOSE, MCI_WAIT, nullptr, 0);
  }
#ifdef ZAN_HAVE_ALSA
  AlsaConfig config(true);
  USHORT id = 0;
  ASSERT_EQ(OpenMixer(&id), MCIERR_SUCCESS);
  EXPECT_STREQ(mmpm::DeviceBackendName(id), "alsa");
  mciSendCommand(id, MCI_CLOSE, MCI_WAIT, nullptr, 0);
  // The "default" PCM can still be opened here, so the result shows that the variable overrides
  // the preference for ALSA.
  ScopedEnv forced("MMPM_BACKEND", "virtual");
  ASSERT_EQ(OpenMixer(&id), MCIERR_SUCCESS);
  EXPECT_STREQ(mmpm::DeviceBackendName(id), "virtual");
  mciSendCommand(id, MCI_CLOSE, MCI_WAIT, nullptr, 0);
#endif
}

#ifdef ZAN_HAVE_ALSA

struct AlsaCase {
  ULONG bits, rate, channels, size;
  const char* device;  // MMPM_ALSA_DEVICE, null for "default"
};

// googletest calls this for failure messages; without it a parameter is shown as raw bytes.
void PrintTo(const AlsaCase& c, std::ostream* out) {
  *out << c.bits << "-bit " << c.rate << " Hz " << c.channels << " channel(s), " << c.size
       << "-byte buffers to " << (c.device ? c.device : "default");
}

class AlsaOutput : public ::testing::TestWithParam<AlsaCase> {};

TEST_P(AlsaOutput, TheDeviceReceivesEveryBufferPlayedByteForByte) {
  const AlsaCase c = GetParam();
  AlsaConfig config(true);
  ScopedEnv backend("MMPM_BACKEND", "alsa");
  ScopedEnv device("MMPM_ALSA_DEVICE", c.device);
  std::string expected;
  {
    Session mixer(c.bits, c.rate, c.channels, 2, c.size);
    ASSERT_STREQ(mmpm::DeviceBackendName(mixer.id), "alsa");
    // Kept two deep, as the driver does, for eight buffers.
    int written = 0;
    for (; written < 2; ++written) {
      // The second argument differs for each of the eight buffers, from 0 to 7 * 31 = 217, and
      // fits a byte, so a lost or swapped buffer can be told apart.
      mixer.Fill(static_cast<std::size_t>(written), static_cast<std::uint8_t>(written * 31));
      const auto bytes = mixer.Bytes(static_cast<std::size_t>(written));
      // The bytes are copied now because the same buffer is filled again two writes later.
      expected.append(bytes.begin(), bytes.end());
      ASSERT_EQ(mixer.Write(static_cast<std::size_t>(written)), MCIERR_SUCCESS);
    }
    for (; written < 8; ++written) {
      // Buffer n may be refilled only once buffer n - 2 is done, which takes n - 1 events. Write 2
      // waits for one event and reuses index 0, write 3 waits for two and reuses index 1. Filling
      // sooner could change bytes still being played.
      ASSERT_TRUE(EventLog::Get().WaitFor(static_cast<std::size_t>(written - 1)));
      const std::size_t index = static_cast<std::size_t>(written % 2);
      mixer.Fill(index, static_cast<std::uint8_t>(written * 31));
      const auto bytes = mixer.Bytes(index);
      expected.append(bytes.begin(), bytes.end());
      ASSERT_EQ(mixer.Write(index), MCIERR_SUCCESS);
    }
    ASSERT_TRUE(EventLog::Get().WaitFor(8));
  }
  // The session's scope has ended by now, so the file is read after the device is gone.
  const char* file = c.device ? "other.raw" : "default.raw";
  // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of raw bytes; the sizes
  // are shown instead.
  EXPECT_TRUE(config.Written(file) == expected)
      << config.Written(file).size() << " bytes, not " << expected.size();
  // The PCM that was not chosen is never opened, so its file does not exist.
  EXPECT_FALSE(config.Exists(c.device ? "default.raw" : "other.raw"));
}

INSTANTIATE_TEST_SUITE_P(Formats, AlsaOutput,
                         ::testing::Values(AlsaCase{16, 44100, 2, 4096, nullptr},
                                           AlsaCase{8, 8000, 1, 800, nullptr},
                                           AlsaCase{16, 22050, 1, 2000, "other"}),
                         [](const auto& info) {
                           // Suffixes must be unique and free of punctuation, as in
                           // Bits16Rate44100Channels2Default.
                           const AlsaCase& c = info.param;
                           return "Bits" + std::to_string(c.bits) + "Rate" + std::to_string(c.rate) +
                                  "Channels" + std::to_string(c.channels) + (c.device ? "Named" : "Default");
                         });

TEST(AlsaOutputCycles, OpenAndCloseOftenLeavesNothingOpen) {
  AlsaConfig config(true);
  ScopedEnv backend("MMPM_BACKEND", "alsa");
  mmpm_test::ExpectCyclesLeaveNothing(50, [](int) {
    Session mixer(16, 44100, 2, 2, 1024);
    ASSERT_EQ(mixer.Write(0, 2), MCIERR_SUCCESS);
    // Closes straight after the write, with no wait for the buffers to finish, and checks the
    // close's own result.
    ASSERT_EQ(mixer.Close(), MCIERR_SUCCESS);
  });
}

#endif

}  // namespace
