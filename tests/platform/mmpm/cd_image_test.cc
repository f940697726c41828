// Disc-image drives through the CD audio commands: their tables of contents,
// and playing them on the virtual sound output with its capture file, whose
// bytes must be exactly the sectors of the range played.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/mmpm/backend.h"
#include "platform/mmpm/os2mmpm.h"
#include "tests/platform/mmpm/cd_session.h"
#include "tests/platform/mmpm/disc_gen.h"
#include "tests/platform/mmpm/fake_output.h"
#include "tests/platform/mmpm/mixer.h"

#ifdef ZAN_HAVE_ALSA
#include "tests/platform/mmpm/alsa_config.h"
#endif
#include "tests/support/capture.h"
#include "tests/support/wait_until.h"

namespace {

using mmpm::testing::DiscGen;
using mmpm::testing::GenTrack;
using mmpm::testing::kSectorBytes;

// The disc's first frame: the program area starts after the 2-second lead-in.
constexpr std::int32_t kLeadIn = 150;

// Cuts `count` sectors out of a disc's bytes. `first` counts from 0 at the start of the disc, so
// callers take kLeadIn off an absolute frame. The range has to lie within `all`.
std::vector<std::uint8_t> Sectors(const std::vector<std::uint8_t>& all, std::int32_t first,
                                  std::int32_t count) {
  const auto from = all.begin() + static_cast<std::ptrdiff_t>(first) * kSectorBytes;
  return {from, from + static_cast<std::ptrdiff_t>(count) * kSectorBytes};
}

// Each test has one image drive whose sound goes to the virtual output, unless the test puts
// another output in its place.
class CdImages : public ::testing::Test {
 protected:
  void SetUp() override {
    mmpm::SetBackendForTesting(&mmpm::VirtualBackend());
    capture_ = gen.Path("capture.wav");
    setenv("MMPM_CAPTURE", capture_.c_str(), 1);
    setenv("MMPM_CDROM_DEVICES", "", 1);
  }
  void TearDown() override {
    // Runs after a failed test too; `id` is 0 if nothing was opened. The close has to come before
    // the count, which reads the list again only with no device open, and the backend is put back
    // last, when nothing plays on it any more.
    if (id) cd_test::Close(id);
    unsetenv("MMPM_CDROM_DRIVES");
    unsetenv("MMPM_CDROM_DEVICES");
    unsetenv("MMPM_CAPTURE");
    cd_test::Count();  // lets the drives go, and ends what they play
    mmpm::SetBackendForTesting(nullptr);
  }

  // Lists the sheet NAME.cue as the one drive and opens it as `id`.
  void Insert(const std::string& name) {
    setenv("MMPM_CDROM_DRIVES", gen.Path(name + ".cue").c_str(), 1);
    // A failed ASSERT here returns from Insert() only, and the test goes on with `id` still 0.
    ASSERT_EQ(cd_test::Count(), 1);
    ASSERT_EQ(cd_test::Open("CDAUDIO01", &id), MCIERR_SUCCESS);
  }

  // The samples the virtual output has played since the play began.
  std::vector<std::uint8_t> Captured() const {
    const std::string file = zan_test::ReadFile(capture_);
    // The samples come after the 44 bytes of a plain WAVE header. A shorter file counts as nothing
    // played; without this check the iterator below would pass the file's end.
    if (file.size() < 44) return {};
    return {file.begin() + 44, file.end()};
  }

  // Polls the drive, and gives false if the mode did not come in time, so callers have to check
  // the result.
  bool WaitForMode(ULONG mode) {
    return zan_test::WaitUntil([&] { return cd_test::Mode(id) == mode; });
  }

  DiscGen gen;
  // Set in SetUp() and read by Captured(), so both name the same file.
  std::string capture_;
  USHORT id = 0;
};

// `end` is the frame after the track's last one, so it equals the start of the next track.
struct TocWant {
  int number;
  std::int32_t start, end;  // absolute frames
};

// Checks the table of contents entry by entry, and then that the status command gives the same
// number of tracks.
void ExpectToc(USHORT id, const std::vector<TocWant>& want) {
  ULONG result = 0;
  const auto toc = cd_test::Toc(id, &result);
  ASSERT_EQ(result, MCIERR_SUCCESS);
  // Stops here if the sizes differ, since the loop indexes both lists by `want`.
  ASSERT_EQ(toc.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(toc[i].TrackNum, want[i].number) << i;
    // Addresses are in units of 1/3000 second and a frame is 1/75 second, which makes 40 units a
    // frame: frame 150 is address 6000, or 2 seconds.
    EXPECT_EQ(ULONG{toc[i].ulStartAddr}, static_cast<ULONG>(want[i].start) * 40) << i;
    EXPECT_EQ(ULONG{toc[i].ulEndAddr}, static_cast<ULONG>(want[i].end) * 40) << i;
  }
  ULONG count = 0;
  ASSERT_EQ(cd_test::Status(id, MCI_STATUS_NUMBER_OF_TRACKS, &count), MCIERR_SUCCESS);
  EXPECT_EQ(count, want.size());
}

TEST_F(CdImages, BinDiscWithIndexZeroAndPregap) {
  // Track 2 has 10 sectors before its INDEX 01, which belong to track 1, and
  // track 3 a 30-sector PREGAP, which belongs to track 2.
  gen.BinDisc("disc", {{.frames = 75}, {.frames = 100, .index0 = 10}, {.frames = 50, .pregap = 30}});
  Insert("disc");
  // Track 1 runs from 150 for 75 + 10 frames to 235, track 2 for 100 + 30 to 365, and track 3 for
  // 50 to 415. The index 0 sectors come on top of a track's `frames`.
  ExpectToc(id, {{1, 150, 235}, {2, 235, 365}, {3, 365, 415}});
  for (ULONG track = 1; track <= 3; ++track) {
    ULONG type = 0;
    ASSERT_EQ(cd_test::Status(id, MCI_CD_STATUS_TRACK_TYPE, &type, track), MCIERR_SUCCESS);
    EXPECT_EQ(type, MCI_CD_TRACK_AUDIO);
  }
}

TEST_F(CdImages, WavDiscAndItsTrackOfTwoMinutesThirtyAndAHalf) {
  // 2:30.5 is 11287.5 frames; the track ends in a part sector.
  gen.WavDisc("disc", {{.frames = 75}, {.frames = 11288}});
  Insert("disc");
  ExpectToc(id, {{1, 150, 225}, {2, 225, 225 + 11288}});
}

TEST_F(CdImages, DataFirstTrack) {
  gen.BinDisc("disc", {{.data = true, .frames = 300}, {.frames = 80}});
  Insert("disc");
  ExpectToc(id, {{1, 150, 450}, {2, 450, 530}});
  ULONG type = 0;
  ASSERT_EQ(cd_test::Status(id, MCI_CD_STATUS_TRACK_TYPE, &type, 1), MCIERR_SUCCESS);
  EXPECT_EQ(type, MCI_CD_TRACK_DATA);
  ASSERT_EQ(cd_test::Status(id, MCI_CD_STATUS_TRACK_TYPE, &type, 2), MCIERR_SUCCESS);
  EXPECT_EQ(type, MCI_CD_TRACK_AUDIO);
  // The range reaches into the audio track, but it is the frame it starts at that decides.
  EXPECT_EQ(cd_test::Play(id, 150, 530), MCIERR_OUTOFRANGE) << "no audio play starts in a data track";
  // Frame 449 is the last of the data track and 450 the first of the audio track, so these two
  // plays test both sides of the border.
  EXPECT_EQ(cd_test::Play(id, 449, 530), MCIERR_OUTOFRANGE);
  EXPECT_EQ(cd_test::Play(id, 450, 530), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_PLAY);
  EXPECT_EQ(cd_test::Generic(id, MCI_STOP), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_STOP);
}

TEST_F(CdImages, NinetyNineTracks) {
  gen.BinDisc("disc", std::vector<GenTrack>(99, GenTrack{.frames = 4}));
  Insert("disc");
  std::vector<TocWant> want;
  // Track i + 1 starts 4 * i frames after 150: the last one, with i = 98, runs from 542 to 546.
  for (int i = 0; i < 99; ++i) want.push_back({i + 1, 150 + 4 * i, 154 + 4 * i});
  ExpectToc(id, want);
  // Starts properly at 542 but ends at 547, one frame past the end of the disc.
  EXPECT_EQ(cd_test::Play(id, 150 + 4 * 98, 150 + 4 * 99 + 1), MCIERR_OUTOFRANGE) << "past the last track";
}

// Plays from 100 sectors into a BIN track to 250 sectors into the WAVE track
// after it, pausing on the way; four seconds, so that a slow machine still
// pauses it well before its end.
TEST_F(CdImages, PlaysTheRangeAcrossABinToWavBoundaryWithAPause) {
  const auto disc = gen.BinThenWavDisc("disc", {{.frames = 150}}, {{.frames = 300}});
  Insert("disc");
  // Frames 250 to 550. The BIN track ends at 300, so the play takes 50 sectors from it and 250
  // from the WAVE track.
  const std::int32_t from = kLeadIn + 100, to = kLeadIn + 400;
  ASSERT_EQ(cd_test::Play(id, from, to), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_PLAY);

  std::vector<std::int64_t> positions;
  ASSERT_TRUE(zan_test::WaitUntil([&] {
    // Every reading is kept, so that the order of all of them can be checked at the end.
    positions.push_back(cd_test::Position(id));
    return positions.back() >= from + 20;
  }));
  ASSERT_EQ(cd_test::Generic(id, MCI_PAUSE), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_PAUSE);
  const std::int64_t paused_at = cd_test::Position(id);
  // The write under way when the pause came finishes; then nothing more.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Taken only after the wait above, since the write still under way at the pause may add to the
  // file.
  const std::size_t held = Captured().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(Captured().size(), held) << "the sound stops while paused";
  // Less than the whole range shows that the pause came in the middle of the play and not after
  // its end.
  EXPECT_LT(held, static_cast<std::size_t>(to - from) * kSectorBytes);
  EXPECT_EQ(cd_test::Position(id), paused_at) << "a pause keeps the position";
  positions.push_back(paused_at);

  ASSERT_EQ(cd_test::Generic(id, MCI_RESUME), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_PLAY);
  ASSERT_TRUE(zan_test::WaitUntil([&] {
    const ULONG mode = cd_test::Mode(id);
    // The position is read only while the drive says it plays, so readings of a stopped drive stay
    // out of the list.
    if (mode == MCI_MODE_PLAY) positions.push_back(cd_test::Position(id));
    return mode == MCI_MODE_STOP;
  }));
  // Two equal readings in a row are fine, as the loop can ask more than once within a frame; a
  // step back is not.
  for (std::size_t i = 1; i < positions.size(); ++i) {
    ASSERT_GE(positions[i], positions[i - 1]) << "reading " << i;
  }
  EXPECT_GE(positions.front(), from);
  EXPECT_LE(positions.back(), to);
  EXPECT_GT(positions.back(), paused_at) << "the position went on after the resume";
  // Exactly the range's sectors, once each, the BIN file's and then the WAVE file's.
  EXPECT_TRUE(Captured() == Sectors(disc, from - kLeadIn, to - from))
      << Captured().size() << " bytes captured";
}

TEST_F(CdImages, DataTracksInsideARangePlayAsSilence) {
  const auto disc = gen.BinDisc("disc", {{.frames = 30}, {.data = true, .frames = 20}, {.frames = 30}});
  Insert("disc");
  ASSERT_EQ(cd_test::Play(id, kLeadIn + 10, kLeadIn + 70), MCIERR_SUCCESS);
  ASSERT_TRUE(WaitForMode(MCI_MODE_STOP));
  // The play covers sectors 10 to 69: 20 of audio, the data track's 20 from 30 to 49, and 20 of
  // audio from 50.
  std::vector<std::uint8_t> want = Sectors(disc, 10, 20);
  // Zeros stand in for the data track, whose own bytes in `disc` must not be heard.
  want.resize(want.size() + 20 * kSectorBytes, 0);
  const auto tail = Sectors(disc, 50, 20);
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_TRUE(Captured() == want);
}

TEST_F(CdImages, APlayWhilePlayingReplacesTheRange) {
  const auto disc = gen.BinDisc("disc", {{.frames = 600}, {.frames = 60}});
  Insert("disc");
  ASSERT_EQ(cd_test::Play(id, kLeadIn, kLeadIn + 600), MCIERR_SUCCESS);
  // Lets some of the first range play, so that the second play really cuts into it.
  ASSERT_TRUE(zan_test::WaitUntil([&] { return cd_test::Position(id) >= kLeadIn + 8; }));
  ASSERT_EQ(cd_test::Play(id, kLeadIn + 610, kLeadIn + 640), MCIERR_SUCCESS);
  // Asked at once, without a wait: the new range holds as soon as the play command returns.
  EXPECT_GE(cd_test::Position(id), kLeadIn + 610);
  ASSERT_TRUE(WaitForMode(MCI_MODE_STOP));
  // Some whole sectors from the start of the first range, then the second.
  const auto got = Captured();
  // How much of the first range was played depends on timing, so the capture is split from its
  // end: the last 30 sectors are the second range and the rest is the first.
  const std::size_t second = 30 * kSectorBytes;
  ASSERT_GE(got.size(), second);
  const std::size_t first = got.size() - second;
  ASSERT_EQ(first % kSectorBytes, 0u);
  // All 600 sectors here would mean that the second play had waited for the first to finish.
  ASSERT_LT(first, 600u * kSectorBytes);
  EXPECT_TRUE(std::vector<std::uint8_t>(got.begin(), got.begin() + first) ==
              Sectors(disc, 0, static_cast<std::int32_t>(first / kSectorBytes)));
  EXPECT_TRUE(std::vector<std::uint8_t>(got.begin() + first, got.end()) == Sectors(disc, 610, 30));
}

TEST_F(CdImages, StopEjectAndCloseWhilePlaying) {
  // 3000 frames are 40 seconds, long enough that no play in this test ends by itself.
  gen.BinDisc("disc", {{.frames = 3000}});
  Insert("disc");
  // Closing leaves the disc playing for the next device.
  ASSERT_EQ(cd_test::Play(id, kLeadIn, kLeadIn + 3000), MCIERR_SUCCESS);
  ASSERT_EQ(cd_test::Close(id), MCIERR_SUCCESS);
  ASSERT_EQ(cd_test::Open("CDAUDIO01", &id), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_PLAY);

  ASSERT_EQ(cd_test::Generic(id, MCI_STOP), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_STOP);
  // Unlike after a pause, the size is taken with no wait first: nothing more may be written once
  // the stop has returned.
  const std::size_t stopped = Captured().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Captured().size(), stopped) << "a stop ends the sound";
  ASSERT_EQ(cd_test::Play(id, kLeadIn, kLeadIn + 3000), MCIERR_SUCCESS);
  // Waits for real sound, so that the eject below has something to stop.
  ASSERT_TRUE(zan_test::WaitUntil([&] { return Captured().size() > 0 && cd_test::Position(id) > kLeadIn; }));

  ASSERT_EQ(cd_test::OpenDoor(id), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_NOT_READY);
  const std::size_t ejected = Captured().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Captured().size(), ejected) << "an eject stops the sound";
  EXPECT_EQ(cd_test::Play(id, kLeadIn, kLeadIn + 75), MCIERR_DEVICE_NOT_READY);
}

TEST_F(CdImages, AFileCutShortWhilePlayingStopsThePlay) {
  gen.BinDisc("disc", {{.frames = 600}});
  Insert("disc");
  // The file is cut after the disc was opened, so the table of contents still has 600 frames and
  // the play is accepted; the lack shows only when the sectors are read.
  std::filesystem::resize_file(gen.Path("disc.bin"), 20 * kSectorBytes);
  const std::string errors = zan_test::CaptureFd(2, [&] {
    ASSERT_EQ(cd_test::Play(id, kLeadIn, kLeadIn + 600), MCIERR_SUCCESS);
    EXPECT_TRUE(WaitForMode(MCI_MODE_STOP));
  });
  EXPECT_NE(errors.find("is shorter than when the disc was opened; playing stops"), std::string::npos)
      << errors;
  // An upper bound only, as the play may stop before all of the 20 sectors left have been played.
  EXPECT_LE(Captured().size(), 20u * kSectorBytes) << "nothing made up past the file's end";
  // The drive plays again once its file is whole.
  gen.BinDisc("disc", {{.frames = 600}});
  EXPECT_EQ(cd_test::Play(id, kLeadIn, kLeadIn + 10), MCIERR_SUCCESS);
  EXPECT_TRUE(WaitForMode(MCI_MODE_STOP));
}

TEST_F(CdImages, WritesWholeSectorsOfCdAudioAndClosesTheOutputAtTheEnd) {
  const auto disc = gen.BinDisc("disc", {{.frames = 30}});
  Insert("disc");
  // From here on the drive writes to this output and not to the virtual one, so the test can look
  // at each single write.
  mmpm::testing::FakeOutput output;
  ASSERT_EQ(cd_test::Play(id, kLeadIn + 3, kLeadIn + 21), MCIERR_SUCCESS);
  ASSERT_TRUE(WaitForMode(MCI_MODE_STOP));
  EXPECT_EQ(output.format().samples_per_sec, 44100u);
  EXPECT_EQ(output.format().bits_per_sample, 16u);
  EXPECT_EQ(output.format().channels, 2u);
  std::vector<std::uint8_t> played;
  for (const auto& write : output.Writes()) {
    // Whole sectors of at most one period in each write; joined together they must give the 18
    // sectors from 3 to 20.
    EXPECT_EQ(write.size() % kSectorBytes, 0u);
    EXPECT_LE(write.size(), output.period_bytes());
    played.insert(played.end(), write.begin(), write.end());
  }
  EXPECT_TRUE(played == Sectors(disc, 3, 18));
  // The output may close a little after the mode has gone to stop, so this is waited for.
  EXPECT_TRUE(zan_test::WaitUntil([&] { return output.counts().open_streams == 0; }))
      << "a play that ended lets its output go";
}

TEST_F(CdImages, ThePositionNeverRunsAheadOfTheSound) {
  gen.BinDisc("disc", {{.frames = 300}});
  Insert("disc");
  mmpm::testing::FakeOutput output;
  output.Hold();  // the output takes the first write and then no more
  ASSERT_EQ(cd_test::Play(id, kLeadIn, kLeadIn + 300), MCIERR_SUCCESS);
  ASSERT_TRUE(output.WaitForWrites(1));
  // The number of sectors in the first write, the most that can have been heard while the output
  // is held.
  const std::int64_t handed = static_cast<std::int64_t>(output.Writes()[0].size() / kSectorBytes);
  // By the clock alone half a second would move the position on by about 37 frames.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_LE(cd_test::Position(id), kLeadIn + handed) << "the clock says later, but no more was played";
  output.Release(-1);
  // With the hold lifted the position has to pass the first write, so it was only waiting for the
  // output.
  ASSERT_TRUE(zan_test::WaitUntil([&] { return cd_test::Position(id) > kLeadIn + handed; }));
  // Ends the play while `output` still exists; it goes at the end of this test, before TearDown().
  EXPECT_EQ(cd_test::Generic(id, MCI_STOP), MCIERR_SUCCESS);
}

TEST_F(CdImages, AFailingOutputKeepsTheDiscsTime) {
  gen.BinDisc("disc", {{.frames = 60}});
  Insert("disc");
  mmpm::testing::FakeOutput output;
  // Only the writes fail, so the play itself starts and returns success.
  output.fail_writes = true;
  ASSERT_EQ(cd_test::Play(id, kLeadIn, kLeadIn + 45), MCIERR_SUCCESS);
  std::vector<std::int64_t> positions;
  ASSERT_TRUE(zan_test::WaitUntil([&] {
    // Collects positions until the mode is no longer play; 45 frames take 0.6 seconds.
    if (cd_test::Mode(id) != MCI_MODE_PLAY) return true;
    positions.push_back(cd_test::Position(id));
    return false;
  }));
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_STOP) << "the play still ends, when its time is up";
  // At least one reading was made in play mode, so the failed write did not end the play at once.
  ASSERT_FALSE(positions.empty());
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

TEST_F(CdImages, NoSoundOutputRefusesThePlay) {
  gen.BinDisc("disc", {{.frames = 60}});
  Insert("disc");
  mmpm::testing::FakeOutput output;
  output.fail_open = true;
  // The play command itself reports the failure and the drive stays stopped, so no play is left
  // half begun.
  EXPECT_EQ(cd_test::Play(id, kLeadIn, kLeadIn + 45), MCIERR_HARDWARE);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_STOP);
  output.fail_open = false;
  output.setup_result = MCIERR_UNSUPP_SAMPLESPERSEC;
  // The caller gets the same error as for a failed open, not the output's own code about the
  // sample rate.
  EXPECT_EQ(cd_test::Play(id, kLeadIn, kLeadIn + 45), MCIERR_HARDWARE);
  EXPECT_EQ(output.counts().open_streams, 0) << "an output it could not set up is closed again";
  output.setup_result = MCIERR_SUCCESS;
  // The refusals leave nothing behind: the same device plays as soon as the output works.
  EXPECT_EQ(cd_test::Play(id, kLeadIn, kLeadIn + 4), MCIERR_SUCCESS);
  EXPECT_TRUE(WaitForMode(MCI_MODE_STOP));
}

#ifdef ZAN_HAVE_ALSA
// The same choice of output as the amplifier-mixer's: here ALSA, through real
// libasound into a file.
TEST_F(CdImages, PlaysThroughTheAlsaOutputWhenItIsAskedFor) {
  const auto disc = gen.WavDisc("disc", {{.frames = 40}, {.frames = 40}});
  Insert("disc");
  mmpm_test::AlsaConfig config(true);
  mmpm_test::ScopedEnv backend("MMPM_BACKEND", "alsa");
  // Drops the backend SetUp() forced, so that MMPM_BACKEND decides; this has to come before the
  // play opens its output.
  mmpm::SetBackendForTesting(nullptr);
  ASSERT_EQ(cd_test::Play(id, kLeadIn + 30, kLeadIn + 50), MCIERR_SUCCESS);
  ASSERT_TRUE(WaitForMode(MCI_MODE_STOP));
  const std::string written = config.Written("default.raw");
  // The first track is 40 sectors long, so sectors 30 to 49 also cross from one WAVE file to the
  // next.
  EXPECT_TRUE(std::vector<std::uint8_t>(written.begin(), written.end()) == Sectors(disc, 30, 20))
      << written.size() << " bytes written";
  EXPECT_TRUE(Captured().empty()) << "nothing went to the virtual output";
}
#endif

TEST_F(CdImages, CommandsFromTwoThreadsWhilePlaying) {
  gen.BinDisc("disc", {{.frames = 300}, {.frames = 300}});
  Insert("disc");
  USHORT other = 0;
  // A second device on the same drive, so both threads steer one play.
  ASSERT_EQ(cd_test::Open("CDAUDIO01", &other), MCIERR_SUCCESS);
  std::thread second([&] {
    for (int i = 0; i < 30; ++i) {
      // The results in both loops are not checked, since either thread may change the drive
      // between two commands of the other. What counts is that all of the calls return and leave
      // the drive usable.
      cd_test::Play(other, kLeadIn + 300 + i, kLeadIn + 600);
      cd_test::Generic(other, MCI_PAUSE);
      cd_test::Position(other);
      cd_test::Generic(other, MCI_RESUME, 0);
    }
  });
  for (int i = 0; i < 30; ++i) {
    cd_test::Play(id, kLeadIn + i, kLeadIn + 300);
    cd_test::Toc(id);
    // Pauses on even rounds and stops on odd ones, so the other thread's pause and resume meet a
    // drive in different states.
    cd_test::Generic(id, i % 2 ? MCI_STOP : MCI_PAUSE);
    cd_test::Mode(id);
  }
  // The thread uses `other`, so it has to be done before that device is closed.
  second.join();
  EXPECT_EQ(cd_test::Close(other), MCIERR_SUCCESS);
  const ULONG mode = cd_test::Mode(id);
  // Which thread came last is open, so each of the three modes will do, but the disc must still be
  // in the drive.
  EXPECT_TRUE(mode == MCI_MODE_PLAY || mode == MCI_MODE_PAUSE || mode == MCI_MODE_STOP) << mode;
  // With one thread left the result is certain again: a stop has to work and to last.
  EXPECT_EQ(cd_test::Generic(id, MCI_STOP), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_STOP);
}

}  // namespace
