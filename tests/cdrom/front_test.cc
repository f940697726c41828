// The CD-ROM front end over a scripted driver table: the opening check and its
// messages, the default drive, the table of contents and play position kept
// in the record, and the turning of tracks into the frame range a drive is
// asked to play.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "cdrom/cd_driver.h"
#include "zan/cdrom.h"
#include "zan/core.h"
#include "zan/error.h"

namespace {

// A disc is described by where each track starts and how long it runs, both in frames. Offsets are
// absolute, so a first track at 150 that is 1000 long is followed by one at 1150. The data flag
// defaults to false, so a two-value entry is an audio track.
struct FakeTrack {
  Uint32 offset;
  Uint32 length;
  bool data = false;
};

// One scripted drive behind every opened record, and what it was asked.
struct FakeDriver {
  // With two drives, 0 and 1 are the valid indices and 2 is the first one refused.
  int drives = 2;
  int start_result = 0;
  bool open_fails = false;
  bool toc_fails = false;
  // Handed back as they stand by the matching driver calls; -1 makes the drive refuse.
  int pause_result = 0, resume_result = 0, stop_result = 0, eject_result = 0;
  ZAN_CDstatus status = ZAN_CDSTATUS_STOPPED;
  // Reported only while status is playing or paused; in the other states the fake answers 0
  // whatever is set here.
  Uint32 position = 0;
  std::vector<FakeTrack> tracks;
  // Offset of the entry that follows the last track, which is where the disc ends.
  Uint32 end_offset = 0;
  // A start that fails still counts as a start. A table read counts once it gets past the check
  // for a playing or paused disc, even when it then fails.
  int starts = 0, stops = 0, toc_reads = 0;
  std::vector<std::string> calls;
  // Grows in step with calls, but OpenWithTable and some tests clear only calls, so the two cannot
  // be matched by index afterwards. Tests look at the last entry only.
  std::vector<const ZAN_CD*> records;  // the record of each drive call
};

// Global because the driver table holds plain function pointers, and lambdas without captures have
// no other way to reach the script. SetUp replaces it whole, so nothing carries over between
// tests.
FakeDriver fake;

void Called(const ZAN_CD* cdrom, const std::string& what) {
  fake.records.push_back(cdrom);
  fake.calls.push_back(what);
}

// The call is recorded before the result is returned, so a refused call shows up in the list just
// like one that worked.
int Answer(const ZAN_CD* cdrom, const char* what, int result) {
  Called(cdrom, what);
  return result;
}

// Like the real driver, the fake reads no table while the disc plays.
int FakeReadTOC(ZAN_CD* cdrom) {
  // Returning 0 here leaves the count and entries in the record untouched, which is what lets a
  // table read earlier survive. The decision rests on the status stored in the record, not on
  // fake.status.
  if (cdrom->status == ZAN_CDSTATUS_PLAYING || cdrom->status == ZAN_CDSTATUS_PAUSED) return 0;
  ++fake.toc_reads;
  // The failing read still writes a track count. A count of 0 after the failure therefore shows
  // that the front end cleared it, not that the driver never filled it in.
  if (fake.toc_fails) {
    cdrom->track_count = static_cast<int>(fake.tracks.size());
    ZAN_SetError("table unreadable");
    return -1;
  }
  cdrom->track_count = static_cast<int>(fake.tracks.size());
  for (std::size_t i = 0; i < fake.tracks.size(); ++i) {
    // Track numbers count from 1 while the array counts from 0, so the entry at index 3 carries
    // number 4.
    cdrom->tracks[i] = ZAN_CDtrack{static_cast<Uint8>(i + 1),
                                   static_cast<Uint8>(fake.tracks[i].data ? ZAN_TRACK_DATA : ZAN_TRACK_AUDIO),
                                   0, fake.tracks[i].length, fake.tracks[i].offset};
  }
  // The end entry is no track: its kind must never stop or extend a skip of
  // data tracks.
  cdrom->tracks[fake.tracks.size()] = ZAN_CDtrack{0, ZAN_TRACK_DATA, 0, 0, fake.end_offset};
  return 0;
}

// The handle is 40 plus the drive index, so a test can tell from the record which drive was
// opened: drive 1 gives 41. The table itself stays constant; tests change the copy in
// table_in_use.
const CDDriver kFakeTable = {
    .DriveName = [](int drive) -> const char* { return drive == 0 ? "first" : "second"; },
    .OpenDrive = [](int drive) { return fake.open_fails ? -1 : 40 + drive; },
    .ReadTOC = FakeReadTOC,
    .QueryStatus =
        [](ZAN_CD* cdrom, Uint32* position) {
          // Status queries are recorded too, and PlaysOf takes them out again, so tests need not
          // fix how often the front end asks.
          Called(cdrom, "status");
          // The position is optional: a caller that only needs the state may pass null.
          if (position != nullptr) {
            const bool moving = fake.status == ZAN_CDSTATUS_PLAYING || fake.status == ZAN_CDSTATUS_PAUSED;
            *position = moving ? fake.position : 0;
          }
          return fake.status;
        },
    .PlayFrames =
        [](ZAN_CD* cdrom, int start, int length) {
          // Tests compare this text exactly, as start frame and then length, not start and end.
          // Playing does not change fake.status; a test that wants a playing drive sets it itself.
          Called(cdrom, "play " + std::to_string(start) + " " + std::to_string(length));
          return 0;
        },
    .PauseDrive = [](ZAN_CD* cdrom) { return Answer(cdrom, "pause", fake.pause_result); },
    .ResumeDrive = [](ZAN_CD* cdrom) { return Answer(cdrom, "resume", fake.resume_result); },
    .StopDrive = [](ZAN_CD* cdrom) { return Answer(cdrom, "stop", fake.stop_result); },
    .EjectDisc = [](ZAN_CD* cdrom) { return Answer(cdrom, "eject", fake.eject_result); },
    .CloseDrive = [](ZAN_CD* cdrom) { Called(cdrom, "close"); },
};

// The start function copies this table out, so a test that alters an entry must do so before the
// subsystem starts. SetUp puts the full table back.
CDDriver table_in_use = kFakeTable;

// Start and stop as the library sees them: the start fills in the call table and the number of
// drives, the stop sets the number back to 0.
const CDDriverEntry kFakeEntry = {
    "fake",
    [](CDDriver* driver, int* drive_count) {
      ++fake.starts;
      *driver = table_in_use;
      // The failure leaves its own message and does not write the drive count.
      // AFailedDriverStartLeavesTheSubsystemDown expects that message to reach the caller of
      // ZAN_Init.
      if (fake.start_result < 0) {
        ZAN_SetError("no drives here");
        return -1;
      }
      *drive_count = fake.drives;
      return 0;
    },
    [](int* drive_count) {
      ++fake.stops;
      *drive_count = 0;
    },
};

// Three audio tracks and a data track; the table ends at 5150.
const std::vector<FakeTrack> kMixedDisc = {{150, 1000}, {1150, 2000}, {3150, 1500}, {4650, 500, true}};

// Drops the status queries and keeps everything else, so pauses, stops and ejects come back as
// well as plays. The rfind with position 0 matches only at the start of the text.
std::vector<std::string> PlaysOf(const std::vector<std::string>& calls) {
  std::vector<std::string> plays;
  for (const auto& c : calls)
    if (c.rfind("status", 0) != 0) plays.push_back(c);
  return plays;
}

// Puts the fake driver in place of the real one for each test, without starting the subsystem, so
// that a test can still change the script. The usual order is: adjust fake or table_in_use, call
// Start or OpenWithTable, then act and compare the recorded calls.
class CdFront : public testing::Test {
 protected:
  void SetUp() override {
    fake = FakeDriver{};
    fake.tracks = kMixedDisc;
    fake.end_offset = 5150;
    table_in_use = kFakeTable;
    // Installed before any start, because the start is what runs the entry.
    ZAN_CDSetDriverForTesting(&kFakeEntry);
  }
  void TearDown() override {
    // The close has to come before the quit, since a close with the subsystem down fails without
    // reaching the driver. The real driver choice is restored last, once the fake has been
    // stopped.
    if (cd_ != nullptr) ZAN_CDClose(cd_);
    ZAN_QuitSubSystem(ZAN_INIT_CDROM);
    ZAN_CDSetDriverForTesting(nullptr);
  }
  // A failed ASSERT in a helper returns from the helper only; the test that called it goes on to
  // its next line.
  void Start() { ASSERT_EQ(ZAN_InitSubSystem(ZAN_INIT_CDROM), 0) << ZAN_GetError(); }
  // A started subsystem with drive 0 open and its table read.
  void OpenWithTable() {
    Start();
    cd_ = ZAN_CDOpen(0);
    ASSERT_NE(cd_, nullptr) << ZAN_GetError();
    // The status call is what reads the table; opening alone leaves the record with no tracks. The
    // default script is a stopped disc, for which the table is read.
    ASSERT_EQ(ZAN_CDStatus(cd_), fake.status);
    // Forgets the status query made here, so that tests see only the calls they cause.
    fake.calls.clear();
  }
  std::vector<std::string> Plays() const { return PlaysOf(fake.calls); }

  // Closed by TearDown when set. Tests that keep their records in local variables close them
  // themselves.
  ZAN_CD* cd_ = nullptr;
};

// Every exported function before the subsystem starts, with a record and
// without one: the not-initialized message wins over "CD-ROM not opened".
// Every exported function, each answering its failure: -1, or null, or for
// ZAN_CDClose nothing, with the message it leaves.
void ExpectEveryCallFails(ZAN_CD* cd, const char* message) {
  // Each entry answers true if its call failed in the expected way. The order matters: the three
  // calls that take no record come first, so that they can be skipped by index.
  const std::vector<std::function<bool()>> calls = {
      [] { return ZAN_CDNumDrives() == -1; },
      [] { return ZAN_CDName(0) == nullptr; },
      [] { return ZAN_CDOpen(0) == nullptr; },
      [cd] { return ZAN_CDStatus(cd) == ZAN_CDSTATUS_ERROR; },
      [cd] { return ZAN_CDPlayTracks(cd, 0, 0, 0, 0) == -1; },
      [cd] { return ZAN_CDPlay(cd, 150, 75) == -1; },
      [cd] { return ZAN_CDPause(cd) == -1; },
      [cd] { return ZAN_CDResume(cd) == -1; },
      [cd] { return ZAN_CDStop(cd) == -1; },
      [cd] { return ZAN_CDEject(cd) == -1; },
      [cd] {
        // A close returns nothing, so only the message checked below can show that it failed.
        ZAN_CDClose(cd);
        return true;
      },
  };
  // The drive count and names need no record: they fail only before the start.
  const std::size_t first = std::string(message) == "CD-ROM not opened" ? 3 : 0;
  for (std::size_t i = first; i < calls.size(); ++i) {
    // Without this, the message of the call before, which has the same text, would satisfy the
    // check for a call that set none.
    ZAN_ClearError();
    EXPECT_TRUE(calls[i]()) << "call " << i;
    EXPECT_STREQ(ZAN_GetError(), message) << "call " << i;
  }
  EXPECT_TRUE(fake.calls.empty()) << "nothing reached the driver";
}

// Before the start the not-initialized message wins over "CD-ROM not opened".
TEST_F(CdFront, EveryFunctionFailsBeforeTheStart) {
  // A zeroed record that no open returned: the check of the subsystem must come before any use of
  // the record, and nothing may go to the driver.
  ZAN_CD record{};
  ExpectEveryCallFails(nullptr, "CD-ROM subsystem not initialized");
  ExpectEveryCallFails(&record, "CD-ROM subsystem not initialized");
}

TEST_F(CdFront, AFailedDriverStartLeavesTheSubsystemDown) {
  // The driver's message must survive the unwinding inside ZAN_Init, and the subsystem must not be
  // marked as running. Later calls then give the not-initialized message instead of the driver's.
  fake.start_result = -1;
  EXPECT_EQ(ZAN_Init(ZAN_INIT_CDROM | ZAN_INIT_NOPARACHUTE), -1);
  EXPECT_STREQ(ZAN_GetError(), "no drives here");
  EXPECT_EQ(ZAN_WasInit(ZAN_INIT_CDROM), 0u);
  EXPECT_EQ(ZAN_CDNumDrives(), -1);
  EXPECT_STREQ(ZAN_GetError(), "CD-ROM subsystem not initialized");
}

// Starts and stops go through the subsystem table; each start sees the
// driver afresh and forgets the default drive of the one before.
TEST_F(CdFront, StartsAndStopsWithTheLibrary) {
  for (int cycle = 0; cycle < 3; ++cycle) {
    // A different count each time, 1, 2 and 3, so that a count kept from the start before would be
    // noticed.
    fake.drives = cycle + 1;
    ASSERT_EQ(ZAN_Init(ZAN_INIT_CDROM | ZAN_INIT_NOPARACHUTE), 0) << ZAN_GetError();
    EXPECT_EQ(ZAN_CDNumDrives(), cycle + 1);
    // Right after a start, null names no drive; it does so only once the open below has succeeded.
    EXPECT_EQ(ZAN_CDStatus(nullptr), ZAN_CDSTATUS_ERROR);
    EXPECT_STREQ(ZAN_GetError(), "CD-ROM not opened");
    ZAN_CD* cd = ZAN_CDOpen(0);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(ZAN_CDStatus(nullptr), ZAN_CDSTATUS_STOPPED);
    ZAN_CDClose(cd);
    ZAN_QuitSubSystem(ZAN_INIT_CDROM);
    EXPECT_EQ(ZAN_CDNumDrives(), -1);
    EXPECT_STREQ(ZAN_GetError(), "CD-ROM subsystem not initialized");
  }
  EXPECT_EQ(fake.starts, 3);
  EXPECT_EQ(fake.stops, 3);

  // A record left open over a restart is not the default of the new start.
  Start();
  // Left open on purpose across the quit. After the second start null must name nothing, although
  // this record was the default when the subsystem went down.
  ZAN_CD* left_open = ZAN_CDOpen(1);
  ASSERT_NE(left_open, nullptr);
  ZAN_QuitSubSystem(ZAN_INIT_CDROM);
  Start();
  EXPECT_EQ(ZAN_CDEject(nullptr), -1);
  EXPECT_STREQ(ZAN_GetError(), "CD-ROM not opened");
  // Closed only now, while the subsystem is up again, because a close while it is down is refused.
  ZAN_CDClose(left_open);
}

TEST_F(CdFront, DriveIndicesOutsideTheCountAreRefused) {
  Start();
  EXPECT_EQ(ZAN_CDNumDrives(), 2);
  EXPECT_STREQ(ZAN_CDName(0), "first");
  EXPECT_STREQ(ZAN_CDName(1), "second");
  // The values just outside the range on both sides, where 2 equals the count, and the two
  // extremes of int.
  for (int drive : {-1, 2, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(drive);
    ZAN_ClearError();
    EXPECT_EQ(ZAN_CDName(drive), nullptr);
    EXPECT_STREQ(ZAN_GetError(), "Invalid CD-ROM drive index");
    ZAN_ClearError();
    EXPECT_EQ(ZAN_CDOpen(drive), nullptr);
    EXPECT_STREQ(ZAN_GetError(), "Invalid CD-ROM drive index");
  }
}

TEST_F(CdFront, ADriverWithoutNamesNamesEveryDriveEmpty) {
  // Changed before Start, which copies the table. A missing name function must give an empty name,
  // not a null one, for a valid index.
  table_in_use.DriveName = nullptr;
  Start();
  EXPECT_STREQ(ZAN_CDName(1), "");
}

TEST_F(CdFront, OpenKeepsTheHandleOrTheDriversMessage) {
  Start();
  cd_ = ZAN_CDOpen(1);
  ASSERT_NE(cd_, nullptr);
  // Drive 1 is given handle 40 + 1 by the fake. The track count is still 0 because an open reads
  // no table.
  EXPECT_EQ(cd_->device, 41);
  EXPECT_EQ(cd_->track_count, 0);

  fake.open_fails = true;
  // The fake's failing open sets no message, so this text plays the part of one left by the
  // driver. The front end must return null without writing over it.
  ZAN_SetError("the driver's own words");
  EXPECT_EQ(ZAN_CDOpen(0), nullptr);
  EXPECT_STREQ(ZAN_GetError(), "the driver's own words");
  // The failed open leaves the default as it was.
  EXPECT_EQ(ZAN_CDEject(nullptr), 0);
  // Null still leads to drive 1, the last one opened with success.
  EXPECT_EQ(fake.records.back(), cd_);
}

TEST_F(CdFront, NullMeansTheDriveOpenedLastUntilAnyClose) {
  Start();
  ZAN_CD* first = ZAN_CDOpen(0);
  ZAN_CD* second = ZAN_CDOpen(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ZAN_CDEject(nullptr), 0);
  EXPECT_EQ(fake.records.back(), second);

  // The closed record is not the default, yet the close clears the default all the same. From here
  // null is refused even though the second drive is still open.
  ZAN_CDClose(first);
  EXPECT_EQ(fake.records.back(), first);
  const std::size_t calls = fake.calls.size();
  EXPECT_EQ(ZAN_CDEject(nullptr), -1);
  EXPECT_STREQ(ZAN_GetError(), "CD-ROM not opened");
  EXPECT_EQ(ZAN_CDPlayTracks(nullptr, 0, 0, 0, 0), -1);
  EXPECT_STREQ(ZAN_GetError(), "CD-ROM not opened");
  // The calls above left the same text, so it is cleared to show that the close sets it afresh.
  ZAN_ClearError();
  ZAN_CDClose(nullptr);
  EXPECT_STREQ(ZAN_GetError(), "CD-ROM not opened");
  EXPECT_EQ(fake.calls.size(), calls) << "nothing reached the driver";

  // The record still open goes on working when named.
  EXPECT_EQ(ZAN_CDStatus(second), ZAN_CDSTATUS_STOPPED);
  ZAN_CDClose(second);
}

TEST_F(CdFront, NullWithNoDriveOpenedReachesNoDrive) {
  Start();
  // For this message the helper skips the drive count, the name and the open, which work once the
  // subsystem has started.
  ExpectEveryCallFails(nullptr, "CD-ROM not opened");
}

TEST_F(CdFront, StatusReadsTheTableWhenADiscIsIn) {
  OpenWithTable();
  EXPECT_EQ(cd_->status, ZAN_CDSTATUS_STOPPED);
  ASSERT_EQ(cd_->track_count, 4);
  EXPECT_EQ(cd_->tracks[3].kind, ZAN_TRACK_DATA);
  // The entry after the four tracks marks the end of the disc: 4650 + 500 = 5150.
  EXPECT_EQ(cd_->tracks[4].offset, 5150u);
  EXPECT_EQ(cd_->current_track, 0);

  // A disc taken out must not leave its old table behind. The count of reads stays at 1, so the
  // record is emptied without asking the drive for a table.
  fake.status = ZAN_CDSTATUS_EMPTY;
  EXPECT_EQ(ZAN_CDStatus(cd_), ZAN_CDSTATUS_EMPTY);
  EXPECT_EQ(cd_->track_count, 0) << "an empty tray has no table";
  EXPECT_EQ(fake.toc_reads, 1);

  fake.status = ZAN_CDSTATUS_ERROR;
  EXPECT_EQ(ZAN_CDStatus(cd_), ZAN_CDSTATUS_ERROR);
  EXPECT_EQ(fake.toc_reads, 1);
}

TEST_F(CdFront, AnUnreadableTableIsNoTable) {
  OpenWithTable();
  // Set only after a good read, so the record holds four tracks that must now disappear.
  fake.toc_fails = true;
  EXPECT_EQ(ZAN_CDStatus(cd_), ZAN_CDSTATUS_ERROR);
  EXPECT_STREQ(ZAN_GetError(), "table unreadable");
  // The answer is an error, but the record keeps the state the drive reported. With a track count
  // of 0, even track 0 is out of range for the play below.
  EXPECT_EQ(cd_->status, ZAN_CDSTATUS_STOPPED);
  EXPECT_EQ(cd_->track_count, 0);
  EXPECT_EQ(ZAN_CDPlayTracks(cd_, 0, 0, 0, 0), -1);
  EXPECT_STREQ(ZAN_GetError(), "Invalid starting track");
}

// The position is placed in the table read before the play, which a status
// call while playing must not lose.
TEST_F(CdFront, StatusWhilePlayingKeepsTheTableAndFindsTheTrack) {
  OpenWithTable();
  // The track is the last one starting at or before the position, and the frame is the distance
  // from its start: 3300 - 3150 = 150 in track 2. Past the end the last track goes on counting,
  // 90000 - 4650 = 85350, and a position before the first track gives track 0, frame 0.
  const struct {
    ZAN_CDstatus status;
    Uint32 position;
    int track;
    int frame;
  } cases[] = {
      {ZAN_CDSTATUS_PLAYING, 150, 0, 0},       {ZAN_CDSTATUS_PLAYING, 1149, 0, 999},
      {ZAN_CDSTATUS_PAUSED, 1150, 1, 0},       {ZAN_CDSTATUS_PLAYING, 3300, 2, 150},
      {ZAN_CDSTATUS_PLAYING, 4700, 3, 50},     {ZAN_CDSTATUS_PLAYING, 5150, 3, 500},
      {ZAN_CDSTATUS_PLAYING, 90000, 3, 85350}, {ZAN_CDSTATUS_PLAYING, 100, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    fake.status = c.status;
    fake.position = c.position;
    EXPECT_EQ(ZAN_CDStatus(cd_), c.status);
    EXPECT_EQ(cd_->track_count, 4);
    EXPECT_EQ(cd_->tracks[4].offset, 5150u);
    EXPECT_EQ(cd_->current_track, c.track);
    EXPECT_EQ(cd_->current_frame, c.frame);
  }
  // Still the single read made by OpenWithTable, after eight status calls on a playing or paused
  // disc.
  EXPECT_EQ(fake.toc_reads, 1);
  // The kept table is good for a new play while the old one runs.
  EXPECT_EQ(ZAN_CDPlayTracks(cd_, 1, 0, 1, 0), 0);
  EXPECT_EQ(Plays(), std::vector<std::string>{"play 1150 1990"});

  // Once the disc stops, the table is read again and the play position goes back to zero.
  fake.status = ZAN_CDSTATUS_STOPPED;
  EXPECT_EQ(ZAN_CDStatus(cd_), ZAN_CDSTATUS_STOPPED);
  EXPECT_EQ(cd_->current_track, 0);
  EXPECT_EQ(cd_->current_frame, 0);
  EXPECT_EQ(fake.toc_reads, 2);
}

TEST_F(CdFront, StatusWhilePlayingWithNoTableReadPlacesNothing) {
  Start();
  cd_ = ZAN_CDOpen(0);
  ASSERT_NE(cd_, nullptr);
  // The disc is already playing at the first status call, so no table is read and position 3000
  // cannot be placed. Track and frame stay 0 instead of being guessed.
  fake.status = ZAN_CDSTATUS_PLAYING;
  fake.position = 3000;
  EXPECT_EQ(ZAN_CDStatus(cd_), ZAN_CDSTATUS_PLAYING);
  EXPECT_EQ(cd_->track_count, 0);
  EXPECT_EQ(cd_->current_track, 0);
  EXPECT_EQ(cd_->current_frame, 0);
}

// One request to ZAN_CDPlayTracks and its outcome. An answer of 0 with no play means that the
// range was valid but too short to send.
struct PlayCase {
  const char* name;
  std::vector<FakeTrack> disc;
  Uint32 end;
  // Start track, start frame within it, number of tracks, number of further frames. Tracks count
  // from 0, and zero for both counts means to the end of the disc.
  int args[4];
  int answer;
  const char* play;     // the drive's command, or null for none
  const char* message;  // for -1
};

class CdPlayTracks : public CdFront, public testing::WithParamInterface<PlayCase> {};

// The range runs from the start frame to the same kind of point in the end track, and the length
// sent is ten frames shorter. A result of zero or less sends nothing and still answers 0.
TEST_P(CdPlayTracks, SendsTheRangeOrRefusesIt) {
  const PlayCase& c = GetParam();
  // The disc must be in place before OpenWithTable, which copies it into the record.
  fake.tracks = c.disc;
  fake.end_offset = c.end;
  OpenWithTable();
  // Cases that succeed expect an empty message, so anything left over has to go first.
  ZAN_ClearError();
  EXPECT_EQ(ZAN_CDPlayTracks(cd_, c.args[0], c.args[1], c.args[2], c.args[3]), c.answer);
  EXPECT_EQ(Plays(), c.play ? std::vector<std::string>{c.play} : std::vector<std::string>{});
  EXPECT_STREQ(ZAN_GetError(), c.message ? c.message : "");
}

// The data track ends at 750, where the first audio track starts, and the disc ends at 1650 + 300
// = 1950.
const std::vector<FakeTrack> kDataFirst = {{150, 600, true}, {750, 900}, {1650, 300}};
// Skipping data tracks runs on to the end entry at index 2. Its length is 0, so even start frame 0
// is refused there.
const std::vector<FakeTrack> kAllData = {{150, 600, true}, {750, 900, true}};
// A table whose last track claims more than the disc holds.
const std::vector<FakeTrack> kOvershooting = {{150, 1000}, {1150, 3000}};

// Starting at track 0, frame 500, and running two tracks and 75 frames goes from 150 + 500 = 650
// to 3150 + 75 = 3225; less ten, that is 2565. The whole mixed disc stops where the data track
// begins: 4650 - 150 - 10 = 4490. Without tracks, the end frame is counted from the start frame,
// so 1000 + 501 passes the 1500 frames of track 2. The extreme int values cover sums that would
// overflow if added plainly.
INSTANTIATE_TEST_SUITE_P(
    Ranges, CdPlayTracks,
    testing::Values(
        PlayCase{"WholeDiscTenShortWithoutTheDataTrack",
                 kMixedDisc,
                 5150,
                 {0, 0, 0, 0},
                 0,
                 "play 150 4490",
                 nullptr},
        PlayCase{"TwoSecondsOfTrackTwoFromOneSecondIn",
                 kMixedDisc,
                 5150,
                 {2, 75, 0, 150},
                 0,
                 "play 3225 140",
                 nullptr},
        PlayCase{"FromTrackTwoToTheEnd", kMixedDisc, 5150, {2, 0, 0, 0}, 0, "play 3150 1490", nullptr},
        PlayCase{"OneWholeTrack", kMixedDisc, 5150, {1, 0, 1, 0}, 0, "play 1150 1990", nullptr},
        PlayCase{"TracksAndFramesMore", kMixedDisc, 5150, {0, 500, 2, 75}, 0, "play 650 2565", nullptr},
        PlayCase{"DataFirstTrackIsSkipped", kDataFirst, 1950, {0, 0, 0, 0}, 0, "play 750 1190", nullptr},
        PlayCase{"UnderTenFramesPlaysNothing", kMixedDisc, 5150, {1, 0, 0, 9}, 0, nullptr, nullptr},
        PlayCase{"ExactlyTenFramesPlaysNothing", kMixedDisc, 5150, {1, 0, 0, 10}, 0, nullptr, nullptr},
        PlayCase{"ElevenFramesPlayOne", kMixedDisc, 5150, {1, 0, 0, 11}, 0, "play 1150 1", nullptr},
        PlayCase{"BackwardsRangePlaysNothing", kMixedDisc, 5150, {2, 0, -1, 0}, 0, nullptr, nullptr},
        PlayCase{
            "NegativeTrackIndex", kMixedDisc, 5150, {-1, 0, 0, 0}, -1, nullptr, "Invalid starting track"},
        PlayCase{
            "TrackIndexAtTheCount", kMixedDisc, 5150, {4, 0, 0, 0}, -1, nullptr, "Invalid starting track"},
        PlayCase{
            "HugeTrackIndex", kMixedDisc, 5150, {INT_MAX, 0, 0, 0}, -1, nullptr, "Invalid starting track"},
        PlayCase{
            "LowestTrackIndex", kMixedDisc, 5150, {INT_MIN, 0, 0, 0}, -1, nullptr, "Invalid starting track"},
        PlayCase{"TracksPastTheDisc", kMixedDisc, 5150, {1, 0, 4, 0}, -1, nullptr, "Invalid play length"},
        PlayCase{"HugeTrackCount", kMixedDisc, 5150, {3, 0, INT_MAX, 0}, -1, nullptr, "Invalid play length"},
        PlayCase{
            "LowestTrackCount", kMixedDisc, 5150, {1, 0, INT_MIN, 0}, -1, nullptr, "Invalid play length"},
        PlayCase{"StartFrameAtTheTrackLength",
                 kMixedDisc,
                 5150,
                 {1, 2000, 0, 0},
                 -1,
                 nullptr,
                 "Invalid starting frame for track 1"},
        PlayCase{"NegativeStartFrame",
                 kMixedDisc,
                 5150,
                 {1, -1, 0, 0},
                 -1,
                 nullptr,
                 "Invalid starting frame for track 1"},
        PlayCase{"LowestStartFrame",
                 kMixedDisc,
                 5150,
                 {0, INT_MIN, 0, 0},
                 -1,
                 nullptr,
                 "Invalid starting frame for track 0"},
        PlayCase{"StartFrameCheckedInTheFirstAudioTrack",
                 kDataFirst,
                 1950,
                 {0, 900, 0, 0},
                 -1,
                 nullptr,
                 "Invalid starting frame for track 1"},
        PlayCase{"OnlyDataTracks",
                 kAllData,
                 1650,
                 {0, 0, 0, 0},
                 -1,
                 nullptr,
                 "Invalid starting frame for track 2"},
        PlayCase{"EndFramePastItsTrack",
                 kMixedDisc,
                 5150,
                 {1, 0, 1, 1501},
                 -1,
                 nullptr,
                 "Invalid ending frame for track 2"},
        PlayCase{"EndFramesWithinOneTrackPastIt",
                 kMixedDisc,
                 5150,
                 {2, 1000, 0, 501},
                 -1,
                 nullptr,
                 "Invalid ending frame for track 2"},
        PlayCase{"HugeFrameCountDoesNotWrap",
                 kMixedDisc,
                 5150,
                 {0, 999, 0, INT_MAX},
                 -1,
                 nullptr,
                 "Invalid ending frame for track 0"},
        PlayCase{"EndFramePastTheEndEntry",
                 kDataFirst,
                 1950,
                 {1, 0, 2, 1},
                 -1,
                 nullptr,
                 "Invalid ending frame for track 3"},
        PlayCase{"TableClaimingMoreThanTheDisc",
                 kOvershooting,
                 3000,
                 {1, 0, 0, 2500},
                 -1,
                 nullptr,
                 "Invalid play length"}),
    [](const testing::TestParamInfo<PlayCase>& info) { return std::string(info.param.name); });

TEST_F(CdFront, PlaySendsFramesUnchangedWithinTheDisc) {
  OpenWithTable();
  // Unlike a play by tracks, nothing is taken off the length. The second play ends exactly at the
  // end of the disc, 150 + 5000 = 5150, which is still allowed.
  EXPECT_EQ(ZAN_CDPlay(cd_, 4575, 75), 0);
  EXPECT_EQ(ZAN_CDPlay(nullptr, 150, 5000), 0);
  EXPECT_EQ(ZAN_CDPlay(cd_, 1000, 0), 0) << "nothing to play";
  EXPECT_EQ(Plays(), (std::vector<std::string>{"play 4575 75", "play 150 5000"}));
  fake.calls.clear();

  // Negative values, sums too large for an int, and ranges one frame past the end: 150 + 5001 and
  // 5150 + 1 both come to 5151.
  for (const auto& range : std::vector<std::pair<int, int>>{
           {-1, 100}, {150, -1}, {INT_MIN, 10}, {150, INT_MIN}, {INT_MAX, INT_MAX}, {150, 5001}, {5150, 1}}) {
    SCOPED_TRACE(std::to_string(range.first) + " " + std::to_string(range.second));
    ZAN_ClearError();
    EXPECT_EQ(ZAN_CDPlay(cd_, range.first, range.second), -1);
    EXPECT_STREQ(ZAN_GetError(), "Invalid play length");
  }
  EXPECT_TRUE(Plays().empty());
}

TEST_F(CdFront, PlayWithoutATableLeavesTheRangeToTheDriveUpToWhatItCanBeTold) {
  Start();
  cd_ = ZAN_CDOpen(0);
  ASSERT_NE(cd_, nullptr);
  // No status call has been made, so there is no table to check against and the range goes to the
  // drive as given. Only the fixed limit remains: a play may end at kCDLastPlayableFrame but not
  // one frame beyond it.
  EXPECT_EQ(ZAN_CDPlay(cd_, 100000, 5000), 0);
  EXPECT_EQ(ZAN_CDPlay(cd_, kCDLastPlayableFrame - 1, 1), 0);
  EXPECT_EQ(ZAN_CDPlay(cd_, kCDLastPlayableFrame, 1), -1);
  EXPECT_STREQ(ZAN_GetError(), "Invalid play length");
  EXPECT_EQ(Plays(), (std::vector<std::string>{"play 100000 5000",
                                               "play " + std::to_string(kCDLastPlayableFrame - 1) + " 1"}));
}

// One control called in one drive state. In a state where it has nothing to do, a control answers
// 0 and makes no driver call.
struct ControlCase {
  const char* name;
  int (*control)(ZAN_CD*);
  ZAN_CDstatus status;
  // Given to pause, resume and stop alike, so a case need not say which of them it means.
  int driver_result;
  const char* call;  // the driver call made after the status query, or null
  int answer;
};

class CdControls : public CdFront, public testing::WithParamInterface<ControlCase> {};

TEST_P(CdControls, ActOnlyInTheirState) {
  const ControlCase& c = GetParam();
  OpenWithTable();
  // Changed after the record was filled while stopped, so a control passes only if it asks the
  // drive for its state instead of trusting the record.
  fake.status = c.status;
  fake.pause_result = fake.resume_result = fake.stop_result = c.driver_result;
  // Called with null, so each case also goes through the default drive.
  EXPECT_EQ(c.control(nullptr), c.answer);
  EXPECT_EQ(Plays(), c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
}

// Pause acts only on a playing disc, resume only on a paused one, and stop on both. A refusal by
// the drive becomes the answer.
INSTANTIATE_TEST_SUITE_P(
    States, CdControls,
    testing::Values(ControlCase{"PauseWhilePlaying", ZAN_CDPause, ZAN_CDSTATUS_PLAYING, 0, "pause", 0},
                    ControlCase{"PauseRefused", ZAN_CDPause, ZAN_CDSTATUS_PLAYING, -1, "pause", -1},
                    ControlCase{"PauseWhenStopped", ZAN_CDPause, ZAN_CDSTATUS_STOPPED, 0, nullptr, 0},
                    ControlCase{"PauseWhenPaused", ZAN_CDPause, ZAN_CDSTATUS_PAUSED, 0, nullptr, 0},
                    ControlCase{"ResumeWhenPaused", ZAN_CDResume, ZAN_CDSTATUS_PAUSED, 0, "resume", 0},
                    ControlCase{"ResumeRefused", ZAN_CDResume, ZAN_CDSTATUS_PAUSED, -1, "resume", -1},
                    ControlCase{"ResumeWhilePlaying", ZAN_CDResume, ZAN_CDSTATUS_PLAYING, 0, nullptr, 0},
                    ControlCase{"ResumeWhenEmpty", ZAN_CDResume, ZAN_CDSTATUS_EMPTY, 0, nullptr, 0},
                    ControlCase{"StopWhilePlaying", ZAN_CDStop, ZAN_CDSTATUS_PLAYING, 0, "stop", 0},
                    ControlCase{"StopWhenPaused", ZAN_CDStop, ZAN_CDSTATUS_PAUSED, 0, "stop", 0},
                    ControlCase{"StopRefused", ZAN_CDStop, ZAN_CDSTATUS_PLAYING, -1, "stop", -1},
                    ControlCase{"StopWhenStopped", ZAN_CDStop, ZAN_CDSTATUS_STOPPED, 0, nullptr, 0},
                    ControlCase{"StopOnAnUnreadableDrive", ZAN_CDStop, ZAN_CDSTATUS_ERROR, 0, nullptr, 0}),
    [](const testing::TestParamInfo<ControlCase>& info) { return std::string(info.param.name); });

TEST_F(CdFront, EjectAnswersTheDrive) {
  OpenWithTable();
  // Eject does not depend on the drive's state: it reaches the driver even with a stopped disc,
  // and the drive's result is passed on.
  EXPECT_EQ(ZAN_CDEject(cd_), 0);
  fake.eject_result = -1;
  EXPECT_EQ(ZAN_CDEject(nullptr), -1);
  EXPECT_EQ(Plays(), (std::vector<std::string>{"eject", "eject"}));
}

TEST_F(CdFront, WorksFromAnotherThreadWithItsOwnMessages) {
  OpenWithTable();
  int drives = 0;
  std::string message;
  std::thread other([&] {
    drives = ZAN_CDNumDrives();
    ZAN_CDPlayTracks(cd_, 9, 0, 0, 0);
    // Copied inside the thread, so that it is the message left by this thread's own call; track 9
    // is outside the four on the disc. The join below makes both variables ready to read.
    message = ZAN_GetError();
  });
  other.join();
  EXPECT_EQ(drives, 2);
  EXPECT_EQ(message, "Invalid starting track");
}

}  // namespace
