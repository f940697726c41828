// The CD-ROM interface end to end: the library's calls through its driver
// and the multimedia stand-in to disc-image drives playing on the virtual
// sound output, and to scripted drives for what images cannot show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/mmpm/disc_gen.h"
#include "tests/support/fake_cd_drive.h"
#include "tests/support/scoped_env.h"
#include "zan/cdrom.h"
#include "zan/core.h"
#include "zan/error.h"
#include "zan/timer.h"

namespace {

using mmpm::CdMode;
using mmpm::testing::CdCall;
using mmpm::testing::GenTrack;

// Sets environment variables for the life of the object; a name set twice
// gets back the value it had before the first.
class Environment {
 public:
  // Each call adds a new guard, even for a name already set, so SetUp's drive list can be replaced
  // later by UseDrives.
  void Set(const char* name, const std::string& value) {
    saved_.push_back(std::make_unique<zan_test::ScopedEnv>(name, value.c_str()));
  }
  // Guards must go newest first, or a name set twice would end with its first override instead of
  // its original value. The order in which a vector destroys its elements is not something to rely
  // on, hence the explicit loop.
  ~Environment() {
    while (!saved_.empty()) saved_.pop_back();
  }

 private:
  std::vector<std::unique_ptr<zan_test::ScopedEnv>> saved_;
};

class CdLibrary : public testing::Test {
 protected:
  void SetUp() override {
    // Four audio tracks, the second 2:30.5 long, mostly a gap no file holds;
    // a data track before an audio one; no disc.
    gen_.BinDisc("music", {GenTrack{false, 150}, GenTrack{false, 38}, GenTrack{false, 75, 0, 11250},
                           GenTrack{false, 750}});
    gen_.BinDisc("mixed", {GenTrack{true, 150}, GenTrack{false, 225}});
    env_.Set("MMPM_BACKEND", "virtual");
    env_.Set("MMPM_CDROM_DEVICES", "");
    // One drive per item, separated by colons: index 0 is the music disc, 1 the mixed one, and 2
    // has no disc.
    UseDrives(gen_.Path("music.cue") + ":" + gen_.Path("mixed.cue") + ":empty");
  }
  // Runs before the members are destroyed, so the subsystem goes down while the environment and
  // the disc images are still in place.
  void TearDown() override { ZAN_QuitSubSystem(ZAN_INIT_CDROM); }

  void UseDrives(const std::string& list) { env_.Set("MMPM_CDROM_DRIVES", list); }
  void Start() { ASSERT_EQ(ZAN_Init(ZAN_INIT_CDROM | ZAN_INIT_NOPARACHUTE), 0) << ZAN_GetError(); }
  // Fatal assertions need a function returning void, so this one only records the failure. Callers
  // must check for null themselves.
  ZAN_CD* Open(int drive) {
    ZAN_CD* cd = ZAN_CDOpen(drive);
    EXPECT_NE(cd, nullptr) << ZAN_GetError();
    return cd;
  }
  // Starts the subsystem and opens a drive with a stopped disc, its table read.
  ZAN_CD* StartWithStoppedDisc(int drive) {
    // Returns null without recording a failure; the caller's assertion then reports the message
    // still held by the library.
    if (ZAN_Init(ZAN_INIT_CDROM | ZAN_INIT_NOPARACHUTE) != 0) return nullptr;
    ZAN_CD* cd = Open(drive);
    if (cd != nullptr) {
      // This status call is what fills in the table.
      EXPECT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_STOPPED);
    }
    return cd;
  }

  // Declared before env_, so it is destroyed after it: the environment stops naming the images
  // before their owner goes.
  mmpm::testing::DiscGen gen_;
  Environment env_;
};

TEST_F(CdLibrary, ReadsTheDrivesAndTheirTables) {
  Start();
  ASSERT_EQ(ZAN_CDNumDrives(), 3);
  EXPECT_STREQ(ZAN_CDName(0), "CDAUDIO01");
  EXPECT_STREQ(ZAN_CDName(2), "CDAUDIO03");

  ZAN_CD* cd = Open(0);
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_STOPPED);
  ASSERT_EQ(cd->track_count, 4);
  // The gap before the third track counts towards the second: 38 + 11250 = 11288 frames. Each
  // offset is the one before plus its length, so 300 + 11288 = 11588, up to the end entry at 11663
  // + 750 = 12413.
  const ZAN_CDtrack expected[] = {
      {1, ZAN_TRACK_AUDIO, 0, 150, 150},
      {2, ZAN_TRACK_AUDIO, 0, 11288, 300},
      {3, ZAN_TRACK_AUDIO, 0, 75, 11588},
      {4, ZAN_TRACK_AUDIO, 0, 750, 11663},
      {0, 0, 0, 0, 12413},
  };
  // Five passes for four tracks, so that the end entry is checked as well.
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cd->tracks[i].number, expected[i].number);
    EXPECT_EQ(cd->tracks[i].kind, expected[i].kind);
    EXPECT_EQ(cd->tracks[i].length, expected[i].length);
    EXPECT_EQ(cd->tracks[i].offset, expected[i].offset);
  }

  ZAN_CD* mixed = Open(1);
  ASSERT_NE(mixed, nullptr);
  EXPECT_EQ(ZAN_CDStatus(mixed), ZAN_CDSTATUS_STOPPED);
  ASSERT_EQ(mixed->track_count, 2);
  EXPECT_EQ(mixed->tracks[0].kind, ZAN_TRACK_DATA);
  EXPECT_EQ(mixed->tracks[1].kind, ZAN_TRACK_AUDIO);

  ZAN_CD* empty = Open(2);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(ZAN_CDStatus(empty), ZAN_CDSTATUS_EMPTY);
  EXPECT_EQ(empty->track_count, 0);
  EXPECT_EQ(empty->current_frame, 0);
  // An empty drive has no tracks, so even index 0 is out of range.
  EXPECT_EQ(ZAN_CDPlayTracks(empty, 0, 0, 0, 0), -1);
  EXPECT_STREQ(ZAN_GetError(), "Invalid starting track");

  ZAN_CDClose(cd);
  ZAN_CDClose(mixed);
  ZAN_CDClose(empty);
}

// A play, then the status while it plays (the table read before stays), a
// pause that holds the position, a resume, a stop and an eject.
TEST_F(CdLibrary, PlaysPausesResumesStopsAndEjects) {
  ZAN_CD* cd = StartWithStoppedDisc(0);
  ASSERT_NE(cd, nullptr) << ZAN_GetError();

  // Starts one second into the last track, at 75 frames a second. That leaves 750 - 75 - 10 = 665
  // frames, nearly nine seconds, so the disc is still playing when the later steps look at it.
  ASSERT_EQ(ZAN_CDPlayTracks(cd, 3, 75, 0, 0), 0) << ZAN_GetError();
  ASSERT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_PLAYING);
  EXPECT_EQ(cd->track_count, 4);
  EXPECT_EQ(cd->tracks[4].offset, 12413u);
  EXPECT_EQ(cd->current_track, 3);
  // Only a lower bound, because the disc moves on between the play and the query.
  EXPECT_GE(cd->current_frame, 75);

  ASSERT_EQ(ZAN_CDPause(cd), 0);
  ASSERT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_PAUSED);
  const int held = cd->current_frame;
  // Long enough for a disc that kept moving to advance by about 22 frames.
  ZAN_Delay(300);
  ASSERT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_PAUSED);
  EXPECT_EQ(cd->current_frame, held);
  EXPECT_EQ(ZAN_CDPause(cd), 0) << "a pause of a paused drive does nothing";
  EXPECT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_PAUSED);

  ASSERT_EQ(ZAN_CDResume(cd), 0);
  EXPECT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_PLAYING);
  EXPECT_EQ(ZAN_CDResume(cd), 0) << "a resume of a playing drive does nothing";
  EXPECT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_PLAYING);

  ASSERT_EQ(ZAN_CDStop(cd), 0);
  EXPECT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_STOPPED);
  EXPECT_EQ(ZAN_CDPause(cd), 0) << "a pause of a stopped drive does nothing";
  EXPECT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_STOPPED);

  ASSERT_EQ(ZAN_CDEject(cd), 0);
  // After the eject the drive counts as empty and the table read earlier is dropped.
  EXPECT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_EMPTY);
  EXPECT_EQ(cd->track_count, 0);
  ZAN_CDClose(cd);
}

TEST_F(CdLibrary, PlaysFromTheFirstAudioTrackAndNothingUnderTenFrames) {
  ZAN_CD* mixed = StartWithStoppedDisc(1);
  ASSERT_NE(mixed, nullptr) << ZAN_GetError();

  // Nine frames are fewer than the ten taken off the end of a play, so the call succeeds and the
  // drive stays stopped.
  EXPECT_EQ(ZAN_CDPlayTracks(mixed, 1, 0, 0, 9), 0);
  EXPECT_EQ(ZAN_CDStatus(mixed), ZAN_CDSTATUS_STOPPED);

  ASSERT_EQ(ZAN_CDPlayTracks(mixed, 0, 0, 0, 0), 0) << ZAN_GetError();
  ASSERT_EQ(ZAN_CDStatus(mixed), ZAN_CDSTATUS_PLAYING);
  // The request named track 0, a data track, so the play began at the audio track after it.
  EXPECT_EQ(mixed->current_track, 1);
  ZAN_CDStop(mixed);
  ZAN_CDClose(mixed);
}

TEST_F(CdLibrary, PlayTakesFramesFromTheStartOfTheDisc) {
  ZAN_CD* cd = StartWithStoppedDisc(0);
  ASSERT_NE(cd, nullptr) << ZAN_GetError();
  // Null is the drive just opened. The second track starts at 300, so frame 4575 of the disc is
  // frame 4275 of that track, well past the 38 frames its file holds and inside the gap.
  ASSERT_EQ(ZAN_CDPlay(nullptr, 4575, 750), 0) << ZAN_GetError();
  ASSERT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_PLAYING);
  EXPECT_EQ(cd->current_track, 1);
  EXPECT_GE(cd->current_frame, 4575 - 300);
  EXPECT_LT(cd->current_frame, 4575 - 300 + 750);
  // 12000 + 414 = 12414, one frame past the end of the disc at 12413.
  EXPECT_EQ(ZAN_CDPlay(cd, 12000, 414), -1);
  EXPECT_STREQ(ZAN_GetError(), "Invalid play length");
  ZAN_CDStop(cd);
  ZAN_CDClose(cd);
}

// Each start reads the drive list as the environment has it then.
TEST_F(CdLibrary, EveryStartSeesTheDrivesOfItsTime) {
  // A disc of WAVE files, one a track.
  gen_.WavDisc("wave", {GenTrack{false, 75}, GenTrack{false, 150}, GenTrack{false, 75}});
  for (const auto& [list, drives] : std::vector<std::pair<std::string, int>>{
           {gen_.Path("music.cue"), 1},
           {"empty:" + gen_.Path("mixed.cue") + ":" + gen_.Path("wave.cue"), 3},
           {"", 0}}) {
    SCOPED_TRACE(list);
    UseDrives(list);
    Start();
    EXPECT_EQ(ZAN_CDNumDrives(), drives);
    // Only this list includes the disc of WAVE files, as its last drive. Its end entry lies at 150
    // + 75 + 150 + 75 = 450.
    if (drives == 3) {
      ZAN_CD* cd = Open(2);
      ASSERT_NE(cd, nullptr);
      EXPECT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_STOPPED);
      ASSERT_EQ(cd->track_count, 3);
      EXPECT_EQ(cd->tracks[1].length, 150u);
      EXPECT_EQ(cd->tracks[3].offset, 150u + 300);
      ZAN_CDClose(cd);
    }
    // Takes everything down, so that the next pass makes a real start and reads the new list.
    ZAN_Quit();
    EXPECT_EQ(ZAN_CDNumDrives(), -1);
    EXPECT_STREQ(ZAN_GetError(), "CD-ROM subsystem not initialized");
  }
}

// Each test creates its scripted drives before calling Start. They are locals, gone before
// TearDown quits the subsystem, so the tests close their records first.
class CdLibraryScripted : public testing::Test {
 protected:
  void TearDown() override { ZAN_QuitSubSystem(ZAN_INIT_CDROM); }
  void Start() { ASSERT_EQ(ZAN_Init(ZAN_INIT_CDROM | ZAN_INIT_NOPARACHUTE), 0) << ZAN_GetError(); }
};

// Twenty drives are offered and sixteen kept, so index 15 is the last that opens. Of 120 tracks 99
// are kept, and the end entry lies where the hundredth would start, 150 + 9900 = 10050.
TEST_F(CdLibraryScripted, AtMostSixteenDrivesAndNinetyNineTracks) {
  mmpm::testing::FakeCdDrives drives(20);
  drives[15].SetDisc(mmpm::testing::EvenDisc(120, 100));
  Start();
  EXPECT_EQ(ZAN_CDNumDrives(), 16);
  EXPECT_EQ(ZAN_CDName(16), nullptr);
  ZAN_CD* cd = ZAN_CDOpen(15);
  ASSERT_NE(cd, nullptr) << ZAN_GetError();
  EXPECT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_STOPPED);
  EXPECT_EQ(cd->track_count, 99);
  EXPECT_EQ(cd->tracks[98].number, 99);
  EXPECT_EQ(cd->tracks[99].offset, 150u + 99 * 100);
  ZAN_CDClose(cd);
}

TEST_F(CdLibraryScripted, APlayWhilePausedResumesFirst) {
  mmpm::testing::FakeCdDrives drives(1);
  drives[0].SetDisc(mmpm::testing::EvenDisc(3, 4500));
  Start();
  ZAN_CD* cd = ZAN_CDOpen(0);
  ASSERT_NE(cd, nullptr);
  ASSERT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_STOPPED);
  ASSERT_EQ(ZAN_CDPlayTracks(cd, 0, 0, 1, 0), 0);
  ASSERT_EQ(ZAN_CDPause(cd), 0);
  // Drops the calls made so far, so that only those of the next play are compared.
  drives[0].ClearCalls();
  // Track 1 starts at 150 + 4500 = 4650. The 75 frames end with the track at 4500, less ten is
  // 4490, and the drive is told a start and an end position instead of a length.
  ASSERT_EQ(ZAN_CDPlayTracks(cd, 1, 4425, 0, 75), 0) << ZAN_GetError();
  EXPECT_EQ(drives[0].Actions(),
            (std::vector<CdCall>{{CdCall::kResume}, {CdCall::kPlay, 4650 + 4425, 4650 + 4490}}));

  // Stopping a paused drive resumes it first too.
  ASSERT_EQ(ZAN_CDPause(cd), 0);
  drives[0].ClearCalls();
  ASSERT_EQ(ZAN_CDStop(cd), 0);
  EXPECT_EQ(drives[0].Actions(), (std::vector<CdCall>{{CdCall::kResume}, {CdCall::kStop}}));
  ZAN_CDClose(cd);
}

TEST_F(CdLibraryScripted, ADriveThatRefusesReportsIt) {
  mmpm::testing::FakeCdDrives drives(2);
  drives[0].SetDisc(mmpm::testing::EvenDisc(2, 750));
  drives[1].Refuse(&mmpm::testing::FakeCdDrive::Script::refuse_open);
  // The refusal to open is in place before the start, yet both drives are still counted and drive
  // 0 opens normally.
  Start();
  EXPECT_EQ(ZAN_CDOpen(1), nullptr);
  ZAN_CD* cd = ZAN_CDOpen(0);
  ASSERT_NE(cd, nullptr);
  ASSERT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_STOPPED);
  drives[0].Refuse(&mmpm::testing::FakeCdDrive::Script::refuse_play);
  EXPECT_EQ(ZAN_CDPlayTracks(cd, 0, 0, 0, 0), -1);
  // Lifted again, because the steps below need a disc that has really been played and paused. The
  // later refusals stay in force to the end.
  drives[0].Refuse(&mmpm::testing::FakeCdDrive::Script::refuse_play, false);
  ASSERT_EQ(ZAN_CDPlayTracks(cd, 0, 0, 0, 0), 0);
  ASSERT_EQ(ZAN_CDPause(cd), 0);
  drives[0].Refuse(&mmpm::testing::FakeCdDrive::Script::refuse_resume);
  EXPECT_EQ(ZAN_CDResume(cd), -1);
  drives[0].Refuse(&mmpm::testing::FakeCdDrive::Script::refuse_stop);
  EXPECT_EQ(ZAN_CDStop(cd), -1);
  drives[0].Refuse(&mmpm::testing::FakeCdDrive::Script::refuse_eject);
  EXPECT_EQ(ZAN_CDEject(cd), -1);
  drives[0].Refuse(&mmpm::testing::FakeCdDrive::Script::refuse_toc);
  // The drive was left paused, and no table is read in that state. Only as a stopped drive does it
  // reach the refused read, which must give an error and leave no tracks.
  drives[0].SetMode(CdMode::kStopped);
  EXPECT_EQ(ZAN_CDStatus(cd), ZAN_CDSTATUS_ERROR);
  EXPECT_EQ(cd->track_count, 0);
  ZAN_CDClose(cd);
}

}  // namespace
