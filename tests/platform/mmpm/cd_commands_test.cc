// The CD audio devices' MCI commands on scripted drives: what each command
// answers and asks of the drive, and the result code of every refusal.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/mmpm/os2mmpm.h"
#include "tests/platform/mmpm/cd_session.h"
#include "tests/platform/mmpm/fake_output.h"
#include "tests/platform/mmpm/mixer.h"
#include "tests/support/fake_cd_drive.h"
#include "tests/support/wait_until.h"

namespace {

using cd_test::PackMsf;
using mmpm::CdMode;
using mmpm::testing::CdCall;
using mmpm::testing::EvenDisc;
using mmpm::testing::FakeCdDrives;

// The flag words and values the CD-ROM driver sends as numbers.
static_assert((MCI_WAIT | MCI_SYSINFO_QUANTITY) == 0x0102 && (MCI_WAIT | MCI_SYSINFO_NAME) == 0x0402);
// 0x0102 also appears under MCI_SYSINFO above with another meaning, so a flag word can be read
// only together with its message. MCI_TRACK adds the bit 0x20.
static_assert((MCI_WAIT | MCI_STATUS_ITEM) == 0x0102 && (MCI_WAIT | MCI_STATUS_ITEM | MCI_TRACK) == 0x0122);
static_assert((MCI_WAIT | MCI_SET_TIME_FORMAT) == 0x10002 && (MCI_WAIT | MCI_SET_DOOR_OPEN) == 0x2002);
static_assert((MCI_FROM | MCI_TO) == 0x000C && MCI_FORMAT_MSF == 5 && MCI_DEVTYPE_CD_AUDIO == 3);
static_assert(MCI_STATUS_MODE == 3 && MCI_STATUS_POSITION == 5 && MCI_STATUS_NUMBER_OF_TRACKS == 4 &&
              MCI_CD_STATUS_TRACK_TYPE == 0x2000);
// The driver passes bare numbers, which the compiler cannot match to these names; a changed
// constant stops the build here instead of sending the wrong command.
static_assert(MCI_PLAY == 4 && MCI_STOP == 6 && MCI_PAUSE == 7 && MCI_STATUS == 10 && MCI_SET == 12 &&
              MCI_SYSINFO == 15 && MCI_GETTOC == 26 && MCI_RESUME == 29);

// Two drives, the first holding three 60-second tracks from frame 150 and
// opened as `id`.
class CdCommands : public ::testing::Test {
 protected:
  // At 75 frames a second, 4500 frames are 60 seconds, so the tracks start at 150, 4650 and 9150
  // and the disc ends at 13650. The calls made by the setup are cleared last, so that a test sees
  // only those it causes itself.
  void SetUp() override {
    drives[0].SetDisc(EvenDisc(3, 4500));
    ASSERT_EQ(cd_test::Count(), 2);
    ASSERT_EQ(cd_test::Open("CDAUDIO01", &id), MCIERR_SUCCESS);
    drives[0].ClearCalls();
  }
  // An id of 0 means there is nothing to close. A test that closes the device itself has to zero
  // id.
  void TearDown() override {
    if (id) cd_test::Close(id);
  }

  // Built before SetUp and destroyed after TearDown, so the device is always closed while its
  // drive still exists.
  FakeCdDrives drives{2};
  USHORT id = 0;
};

TEST(CdSysInfo, CountsAndNamesTheDrives) {
  // Twenty drives make the numbers in the names reach two digits.
  FakeCdDrives drives(20);
  std::string text;
  ASSERT_EQ(cd_test::SysInfo(MCI_SYSINFO_QUANTITY, 0, &text), MCIERR_SUCCESS);
  EXPECT_EQ(text, "20");
  EXPECT_EQ(cd_test::Name(1), "CDAUDIO01");
  EXPECT_EQ(cd_test::Name(20), "CDAUDIO20");
  // Drive numbers run from 1 to the count. The values are the two just outside that range and the
  // largest 32-bit one, which would slip through if it wrapped round when adjusted to a zero-based
  // index.
  for (ULONG number : {0u, 21u, 0xFFFFFFFFu}) {
    EXPECT_EQ(cd_test::SysInfo(MCI_SYSINFO_NAME, number, &text), MCIERR_OUTOFRANGE) << number;
    EXPECT_EQ(text, "") << "a refused name leaves an empty text, not the buffer's old bytes";
  }
}

TEST(CdSysInfo, NoDrivesCountsZero) {
  FakeCdDrives drives(0);
  // Having no drives is a count like any other, while asking for the name of the first one is
  // refused.
  EXPECT_EQ(cd_test::Count(), 0);
  EXPECT_EQ(cd_test::Name(1), "(refused)");
}

TEST(CdSysInfo, NeverWritesPastTheAnswerSize) {
  FakeCdDrives drives(12);
  struct Case {
    ULONG flags;
    ULONG size;
    ULONG expected;
  };
  // "12" needs three bytes with its NUL, "CDAUDIO01" ten.
  const Case cases[] = {
      {MCI_SYSINFO_QUANTITY, 0, MCIERR_OUTOFRANGE}, {MCI_SYSINFO_QUANTITY, 1, MCIERR_OUTOFRANGE},
      {MCI_SYSINFO_QUANTITY, 2, MCIERR_OUTOFRANGE}, {MCI_SYSINFO_QUANTITY, 3, MCIERR_SUCCESS},
      {MCI_SYSINFO_NAME, 9, MCIERR_OUTOFRANGE},     {MCI_SYSINFO_NAME, 10, MCIERR_SUCCESS},
  };
  for (const Case& c : cases) {
    char buffer[32];
    // The filler makes a byte written beyond the stated size visible, since neither answer
    // contains a '#'.
    std::memset(buffer, '#', sizeof buffer);
    MCI_SYSINFO_PARMS parms{};
    parms.pszReturn = buffer;
    parms.ulRetSize = c.size;
    parms.ulNumber = 1;
    parms.usDeviceType = MCI_DEVTYPE_CD_AUDIO;
    EXPECT_EQ(mciSendCommand(0, MCI_SYSINFO, MCI_WAIT | c.flags, &parms, 0), c.expected) << c.size;
    // The check starts at the stated size, so with size 0 the whole buffer must be untouched.
    // Bytes within the size are left unchecked, even on a refusal.
    for (ULONG i = c.size; i < sizeof buffer; ++i)
      ASSERT_EQ(buffer[i], '#') << "byte " << i << " of " << c.size;
    if (c.expected == MCIERR_SUCCESS) {
      // Both sizes that succeed are exact fits, so the text is one shorter than the size: 2
      // characters in 3 bytes, 9 in 10.
      EXPECT_EQ(std::strlen(buffer), c.size - 1);
    }
  }
}

TEST(CdSysInfo, Refusals) {
  FakeCdDrives drives(1);
  char buffer[128];
  // A record that would succeed. Each case spoils one thing in a copy of it, so the expected code
  // can have only that cause.
  MCI_SYSINFO_PARMS good{};
  good.pszReturn = buffer;
  good.ulRetSize = sizeof buffer;
  good.ulNumber = 1;
  good.usDeviceType = MCI_DEVTYPE_CD_AUDIO;
  struct Case {
    const char* what;
    ULONG flags;
    bool null_record;
    bool null_text;
    USHORT type;
    ULONG expected;
  };
  // The device type 3 is MCI_DEVTYPE_CD_AUDIO. MCI_WAIT is added to the flags of each case when it
  // is sent.
  const Case cases[] = {
      {"no record", MCI_SYSINFO_QUANTITY, true, false, 3, MCIERR_MISSING_PARAMETER},
      {"no answer text", MCI_SYSINFO_QUANTITY, false, true, 3, MCIERR_MISSING_PARAMETER},
      {"neither count nor name", 0, false, false, 3, MCIERR_MISSING_FLAG},
      {"count and name", MCI_SYSINFO_QUANTITY | MCI_SYSINFO_NAME, false, false, 3,
       MCIERR_FLAGS_NOT_COMPATIBLE},
      {"notify", MCI_SYSINFO_QUANTITY | MCI_NOTIFY, false, false, 3, MCIERR_INVALID_FLAG},
      {"an unknown flag", MCI_SYSINFO_QUANTITY | 0x40000000, false, false, 3, MCIERR_INVALID_FLAG},
      {"another device type", MCI_SYSINFO_QUANTITY, false, false, MCI_DEVTYPE_AUDIO_AMPMIX,
       MCIERR_INVALID_DEVICE_NAME},
  };
  for (const Case& c : cases) {
    MCI_SYSINFO_PARMS parms = good;
    if (c.null_text) parms.pszReturn = nullptr;
    parms.usDeviceType = c.type;
    EXPECT_EQ(mciSendCommand(0, MCI_SYSINFO, MCI_WAIT | c.flags, c.null_record ? nullptr : &parms, 0),
              c.expected)
        << c.what;
  }
}

TEST(CdOpen, OpensByNameIntoTheMixersIdentifierSpace) {
  FakeCdDrives drives(2);
  // Stands in for the sound output while the mixer is open.
  mmpm::testing::FakeOutput output;
  USHORT mixer = 0, first = 0, second = 0, again = 0;
  ASSERT_EQ(mmpm_test::OpenMixer(&mixer), MCIERR_SUCCESS);
  ASSERT_EQ(cd_test::Open("CDAUDIO01", &first), MCIERR_SUCCESS);
  ASSERT_EQ(cd_test::Open("cdaudio02", &second), MCIERR_SUCCESS) << "device names are not case-sensitive";
  ASSERT_EQ(cd_test::Open("CDAUDIO01", &again), MCIERR_SUCCESS) << "a drive may be open more than once";
  // A set keeps one of each value, so four members mean that the mixer and the three CD devices
  // all got different identifiers.
  EXPECT_EQ(std::set<USHORT>({mixer, first, second, again}).size(), 4u);
  EXPECT_EQ(std::set<USHORT>({mixer, first, second, again}).count(0), 0u);
  // CDAUDIO01 was opened twice, yet its drive only once.
  EXPECT_EQ(drives[0].Get().opens, 1) << "the second device shares the drive";
  // Each kind of device refuses the other's commands.
  ULONG mode = 0;
  EXPECT_EQ(cd_test::Status(mixer, MCI_STATUS_MODE, &mode), MCIERR_UNRECOGNIZED_COMMAND);
  MCI_MIXSETUP_PARMS setup{};
  EXPECT_EQ(mciSendCommand(first, MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_QUERYMODE, &setup, 0),
            MCIERR_UNRECOGNIZED_COMMAND);
  for (USHORT id : {first, second, again, mixer}) EXPECT_EQ(cd_test::Close(id), MCIERR_SUCCESS);
}

TEST(CdOpen, Refusals) {
  FakeCdDrives drives(1);
  USHORT id = 0;
  EXPECT_EQ(cd_test::Open("CDAUDIO02", &id), MCIERR_INVALID_DEVICE_NAME);
  // With a single drive, the name before was well formed but had no drive behind it; this one is
  // one digit short.
  EXPECT_EQ(cd_test::Open("CDAUDIO0", &id), MCIERR_INVALID_DEVICE_NAME);
  EXPECT_EQ(cd_test::Open("", &id), MCIERR_INVALID_DEVICE_NAME);
  // The zeroed record carries a null name, which is a missing parameter, unlike the empty name
  // above, which is an invalid one.
  MCI_OPEN_PARMS parms{};
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT, &parms, 0), MCIERR_MISSING_PARAMETER) << "no name";
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT, nullptr, 0), MCIERR_MISSING_PARAMETER);
  parms.pszDeviceType = const_cast<PSZ>("CDAUDIO01");
  EXPECT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_NOTIFY, &parms, 0), MCIERR_INVALID_FLAG);
  // A drive that cannot be opened is tried again at the next open.
  drives[0].Refuse(&mmpm::testing::FakeCdDrive::Script::refuse_open);
  EXPECT_EQ(cd_test::Open("CDAUDIO01", &id), MCIERR_HARDWARE);
  drives[0].Refuse(&mmpm::testing::FakeCdDrive::Script::refuse_open, false);
  ASSERT_EQ(cd_test::Open("CDAUDIO01", &id), MCIERR_SUCCESS);
  // The refused open and the successful one. The bad names and flags above were turned down
  // without reaching the drive.
  EXPECT_EQ(drives[0].Get().opens, 2);
  EXPECT_EQ(cd_test::Close(id), MCIERR_SUCCESS);
}

TEST(CdDeviceIds, EveryCommandRefusesAnUnknownOrClosedDevice) {
  FakeCdDrives drives(1);
  drives[0].SetDisc(EvenDisc(2, 750));
  USHORT closed = 0;
  ASSERT_EQ(cd_test::Open("CDAUDIO01", &closed), MCIERR_SUCCESS);
  ASSERT_EQ(cd_test::Close(closed), MCIERR_SUCCESS);
  // Forgets the open and close just made, so that the final check covers only the refused
  // commands.
  drives[0].ClearCalls();
  // Zero, which no device is given, an identifier that was valid until its close, and one that was
  // never handed out.
  for (USHORT id : {USHORT{0}, closed, USHORT{0xFFFF}}) {
    ULONG answer = 0;
    EXPECT_EQ(cd_test::Status(id, MCI_STATUS_MODE, &answer), MCIERR_INVALID_DEVICE_ID) << id;
    EXPECT_EQ(cd_test::SetTimeFormat(id, MCI_FORMAT_MSF), MCIERR_INVALID_DEVICE_ID) << id;
    EXPECT_EQ(cd_test::Play(id, 150, 300), MCIERR_INVALID_DEVICE_ID) << id;
    ULONG toc = 0;
    // The records are ignored; the result code comes back through the second argument.
    cd_test::Toc(id, &toc);
    EXPECT_EQ(toc, MCIERR_INVALID_DEVICE_ID) << id;
    for (USHORT message : {MCI_PAUSE, MCI_RESUME, MCI_STOP, MCI_CLOSE}) {
      EXPECT_EQ(cd_test::Generic(id, message), MCIERR_INVALID_DEVICE_ID) << id << " message " << message;
    }
  }
  // The identifier is checked first, so a command with a bad one causes no drive call at all.
  EXPECT_TRUE(drives[0].Calls().empty());
}

TEST_F(CdCommands, StatusMode) {
  const std::pair<CdMode, ULONG> modes[] = {{CdMode::kPlaying, MCI_MODE_PLAY},
                                            {CdMode::kPaused, MCI_MODE_PAUSE},
                                            {CdMode::kStopped, MCI_MODE_STOP},
                                            {CdMode::kNotReady, MCI_MODE_NOT_READY}};
  for (const auto& [mode, answer] : modes) {
    // The mode is asked of the drive at each status command, so a change made here shows in the
    // next answer.
    drives[0].SetMode(mode);
    EXPECT_EQ(cd_test::Mode(id), answer);
  }
  drives[0].RemoveDisc();
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_NOT_READY) << "no disc is an answer, not a refusal";
}

TEST_F(CdCommands, StatusPositionIsInMmtime) {
  drives[0].SetMode(CdMode::kPlaying);
  // MMTIME has 3000 units a second and a frame is 1/75 second, so each frame is 40 units: 75
  // frames give 3000, and frame 4725 below gives 189000.
  drives[0].SetPosition(75);
  ULONG answer = 0;
  ASSERT_EQ(cd_test::Status(id, MCI_STATUS_POSITION, &answer), MCIERR_SUCCESS);
  EXPECT_EQ(answer, 3000u);
  drives[0].SetPosition(4575 + 150);
  ASSERT_EQ(cd_test::Status(id, MCI_STATUS_POSITION, &answer), MCIERR_SUCCESS);
  EXPECT_EQ(answer, (4575u + 150u) * 40u);
}

TEST_F(CdCommands, StatusTracksAndTrackTypes) {
  // The list of data tracks counts from 0 while MCI counts from 1, so index 0 is track 1 and index
  // 119 is track 120.
  drives[0].SetDisc(EvenDisc(120, 300, {0, 119}));
  ULONG answer = 0;
  ASSERT_EQ(cd_test::Status(id, MCI_STATUS_NUMBER_OF_TRACKS, &answer), MCIERR_SUCCESS);
  EXPECT_EQ(answer, 99u) << "a disc holds at most 99 tracks";
  ASSERT_EQ(cd_test::Status(id, MCI_CD_STATUS_TRACK_TYPE, &answer, 1), MCIERR_SUCCESS);
  EXPECT_EQ(answer, MCI_CD_TRACK_DATA);
  ASSERT_EQ(cd_test::Status(id, MCI_CD_STATUS_TRACK_TYPE, &answer, 2), MCIERR_SUCCESS);
  EXPECT_EQ(answer, MCI_CD_TRACK_AUDIO);
  ASSERT_EQ(cd_test::Status(id, MCI_CD_STATUS_TRACK_TYPE, &answer, 99), MCIERR_SUCCESS);
  EXPECT_EQ(answer, MCI_CD_TRACK_AUDIO);
  // Tracks 100 and 120 were given to the disc, but lie beyond the 99 that are reported, so they
  // are refused just like track 0.
  for (ULONG track : {0u, 100u, 120u, 0xFFFFFFFFu}) {
    EXPECT_EQ(cd_test::Status(id, MCI_CD_STATUS_TRACK_TYPE, &answer, track), MCIERR_OUTOFRANGE) << track;
  }
}

TEST_F(CdCommands, StatusRefusals) {
  struct Case {
    const char* what;
    ULONG flags;
    ULONG item;
    ULONG expected;
  };
  // These are whole flag words, with MCI_WAIT written out, because the last case leaves it out.
  const Case cases[] = {
      {"no item flag", MCI_WAIT, MCI_STATUS_MODE, MCIERR_MISSING_FLAG},
      {"track type without a track", MCI_WAIT | MCI_STATUS_ITEM, MCI_CD_STATUS_TRACK_TYPE,
       MCIERR_MISSING_FLAG},
      {"a track with the mode", MCI_WAIT | MCI_STATUS_ITEM | MCI_TRACK, MCI_STATUS_MODE,
       MCIERR_FLAGS_NOT_COMPATIBLE},
      {"an item not offered", MCI_WAIT | MCI_STATUS_ITEM, 0x7777, MCIERR_UNSUPPORTED_FUNCTION},
      {"notify", MCI_NOTIFY | MCI_STATUS_ITEM, MCI_STATUS_MODE, MCIERR_INVALID_FLAG},
  };
  for (const Case& c : cases) {
    MCI_STATUS_PARMS parms{};
    parms.ulItem = c.item;
    // Track 1 exists on the disc, so a refusal cannot come from the track number.
    parms.ulValue = 1;
    EXPECT_EQ(mciSendCommand(id, MCI_STATUS, c.flags, &parms, 0), c.expected) << c.what;
  }
  EXPECT_EQ(mciSendCommand(id, MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, nullptr, 0), MCIERR_MISSING_PARAMETER);
}

TEST_F(CdCommands, NoDiscIsNotReady) {
  drives[0].RemoveDisc();
  drives[0].ClearCalls();
  ULONG answer = 0;
  EXPECT_EQ(cd_test::Status(id, MCI_STATUS_NUMBER_OF_TRACKS, &answer), MCIERR_DEVICE_NOT_READY);
  EXPECT_EQ(cd_test::Status(id, MCI_STATUS_POSITION, &answer), MCIERR_DEVICE_NOT_READY);
  EXPECT_EQ(cd_test::Status(id, MCI_CD_STATUS_TRACK_TYPE, &answer, 1), MCIERR_DEVICE_NOT_READY);
  ULONG toc = 0;
  cd_test::Toc(id, &toc);
  EXPECT_EQ(toc, MCIERR_DEVICE_NOT_READY);
  EXPECT_EQ(cd_test::Play(id, 150, 300), MCIERR_DEVICE_NOT_READY);
  // These three succeed without effect on a stopped drive, but without a disc they are refused.
  for (USHORT message : {MCI_PAUSE, MCI_RESUME, MCI_STOP}) {
    EXPECT_EQ(cd_test::Generic(id, message), MCIERR_DEVICE_NOT_READY) << message;
  }
  // The time format concerns the device and not the disc, so it can be set on an empty drive.
  EXPECT_EQ(cd_test::SetTimeFormat(id, MCI_FORMAT_MSF), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::OpenDoor(id), MCIERR_SUCCESS) << "an empty tray still opens";
  // The eject is the only action; the refused play, pause, resume and stop were not passed on.
  EXPECT_EQ(drives[0].Actions(), std::vector<CdCall>{{CdCall::kEject}});
}

TEST_F(CdCommands, TableOfContentsInMmtime) {
  drives[0].SetDisc(EvenDisc(3, 11287, {2}));  // 2:30.5 audio tracks, a data track last
  const auto toc = cd_test::Toc(id);
  ASSERT_EQ(toc.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(toc[i].TrackNum, i + 1);
    // The first track starts at frame 150, or 6000 units, and ends at frame 11437, or 457480,
    // which is also where the second one starts.
    EXPECT_EQ(ULONG{toc[i].ulStartAddr}, static_cast<ULONG>(150 + 11287 * i) * 40);
    EXPECT_EQ(ULONG{toc[i].ulEndAddr}, static_cast<ULONG>(150 + 11287 * (i + 1)) * 40)
        << "just past the track";
  }
  EXPECT_EQ(toc[0].Control & 0x40, 0);
  EXPECT_EQ(toc[2].Control & 0x40, 0x40) << "the data bit of a data track";
}

TEST_F(CdCommands, TableOfContentsNeverOverflowsTheBuffer) {
  drives[0].SetDisc(EvenDisc(120, 100));
  // The CD-ROM driver's buffer: as many entries as the track count answered.
  std::vector<std::uint8_t> buffer(99 * 20 + 16, 0xA5);
  MCI_TOC_PARMS parms{};
  parms.pBuf = buffer.data();
  // One byte short of 99 entries of 20 bytes: 1979 instead of 1980.
  parms.ulBufSize = 99 * 20 - 1;
  EXPECT_EQ(mciSendCommand(id, MCI_GETTOC, MCI_WAIT, &parms, 0), MCIERR_OUTOFRANGE);
  // The refusal writes the needed size back into the record, so a caller can allocate that much
  // and ask again.
  EXPECT_EQ(parms.ulBufSize, 99u * 20u) << "the size the table needs";
  for (std::uint8_t byte : buffer) ASSERT_EQ(byte, 0xA5) << "a refused table writes nothing";
  parms.ulBufSize = 99 * 20;
  ASSERT_EQ(mciSendCommand(id, MCI_GETTOC, MCI_WAIT, &parms, 0), MCIERR_SUCCESS);
  MCI_TOC_REC last;
  // Entry 99 lies at index 98, byte 1960. It is copied out because a byte buffer need not be
  // aligned for the record.
  std::memcpy(&last, &buffer[98 * 20], sizeof last);
  EXPECT_EQ(last.TrackNum, 99);
  // The 16 bytes behind the table must keep their filler even though the call succeeded.
  for (std::size_t i = 99 * 20; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << i;
  parms.pBuf = nullptr;
  EXPECT_EQ(mciSendCommand(id, MCI_GETTOC, MCI_WAIT, &parms, 0), MCIERR_MISSING_PARAMETER);
  EXPECT_EQ(mciSendCommand(id, MCI_GETTOC, MCI_WAIT, nullptr, 0), MCIERR_MISSING_PARAMETER);
}

TEST_F(CdCommands, SetTimeFormatAndDoor) {
  EXPECT_EQ(cd_test::SetTimeFormat(id, MCI_FORMAT_MSF), MCIERR_SUCCESS);
  // Minutes, seconds and frames, format 5, is the one format accepted; 0 and 6 show that its
  // neighbours and an unset field are refused.
  for (ULONG format : {0u, 1u, 2u, 6u, 0xFFFFFFFFu}) {
    EXPECT_EQ(cd_test::SetTimeFormat(id, format), MCIERR_UNSUPPORTED_FUNCTION) << format;
  }
  MCI_SET_PARMS parms{};
  EXPECT_EQ(mciSendCommand(id, MCI_SET, MCI_WAIT, &parms, 0), MCIERR_MISSING_FLAG);
  EXPECT_EQ(mciSendCommand(id, MCI_SET, MCI_WAIT | MCI_SET_TIME_FORMAT, nullptr, 0),
            MCIERR_MISSING_PARAMETER);
  // Neither the accepted format nor the refused ones led to a drive action.
  EXPECT_TRUE(drives[0].Actions().empty());

  drives[0].Refuse(&mmpm::testing::FakeCdDrive::Script::refuse_eject);
  EXPECT_EQ(cd_test::OpenDoor(id), MCIERR_HARDWARE);
  // After a failed eject the disc is still in place and the drive merely stopped.
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_STOP);
  drives[0].Refuse(&mmpm::testing::FakeCdDrive::Script::refuse_eject, false);
  EXPECT_EQ(cd_test::OpenDoor(id), MCIERR_SUCCESS);
  // An open tray reads as not ready, the same answer as for a missing disc.
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_NOT_READY);
  // The scripted drive records a call before refusing it, so the failed eject is listed too.
  EXPECT_EQ(drives[0].Actions(), (std::vector<CdCall>{{CdCall::kEject}, {CdCall::kEject}}));
}

TEST_F(CdCommands, PlayUnpacksMinutesSecondsFrames) {
  // 1:01:00 is frame 4575; the driver sends it so.
  MCI_PLAY_PARMS parms{};
  // Minutes, seconds and frames are absolute disc addresses: (1 * 60 + 1) * 75 = 4575, with the
  // first track at 150. The end, 2:59:74, is frame 13499.
  parms.ulFrom = PackMsf(1, 1, 0);
  parms.ulTo = PackMsf(2, 59, 74);
  // Without MCI_WAIT the command returns as soon as the drive has started, so the mode and
  // position below are those of a running play.
  ASSERT_EQ(mciSendCommand(id, MCI_PLAY, MCI_FROM | MCI_TO, &parms, 0), MCIERR_SUCCESS);
  EXPECT_EQ(drives[0].Actions(), (std::vector<CdCall>{{CdCall::kPlay, 4575, 2 * 4500 + 59 * 75 + 74}}));
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_PLAY);
  EXPECT_EQ(cd_test::Position(id), 4575);
}

TEST_F(CdCommands, PlayWithoutFromOrTo) {
  // Stopped: from the first track; playing: from where it is; to the end of the disc.
  ASSERT_EQ(cd_test::Play(id, 0, 0, 0), MCIERR_SUCCESS);
  // The play above left the drive running, so moving its position sets where the next play without
  // MCI_FROM begins.
  drives[0].SetPosition(1000);
  ASSERT_EQ(cd_test::Play(id, 0, 2000, MCI_TO), MCIERR_SUCCESS);
  // The end passed as 0 does not count because MCI_TO is missing; the play runs to the end of the
  // disc at 13650.
  ASSERT_EQ(cd_test::Play(id, 9000, 0, MCI_FROM), MCIERR_SUCCESS);
  EXPECT_EQ(drives[0].Actions(), (std::vector<CdCall>{{CdCall::kPlay, 150, 150 + 3 * 4500},
                                                      {CdCall::kPlay, 1000, 2000},
                                                      {CdCall::kPlay, 9000, 150 + 3 * 4500}}));
}

TEST_F(CdCommands, PlayRefusals) {
  drives[0].SetDisc(EvenDisc(3, 4500, {1}));  // audio 150.., data 4650.., audio 9150 .. 13650
  struct Case {
    const char* what;
    ULONG from, to;
    ULONG expected;
  };
  // Most pairs sit right at a limit. 0:01:74 is frame 149, one before the first track; 13651 is
  // one past the end; 0:10:00 to 0:09:74 is 750 to 749; 4650 is the first frame of the data track.
  // Seconds of 60 or more and frames of 75 or more are refused, not carried over.
  const Case cases[] = {
      {"seconds 60", PackMsf(0, 60, 0), PackMsf(0, 10, 0), MCIERR_OUTOFRANGE},
      {"frames 75", PackMsf(0, 2, 75), PackMsf(0, 10, 0), MCIERR_OUTOFRANGE},
      {"to: seconds 99", PackMsf(0, 2, 0), PackMsf(0, 99, 0), MCIERR_OUTOFRANGE},
      {"a high byte", PackMsf(0, 2, 0) | 0x01000000, PackMsf(0, 10, 0), MCIERR_OUTOFRANGE},
      {"before the first track", PackMsf(0, 1, 74), PackMsf(0, 10, 0), MCIERR_OUTOFRANGE},
      {"past the disc", PackMsf(0, 2, 0), PackMsf(13651), MCIERR_OUTOFRANGE},
      {"far past the disc", PackMsf(0, 2, 0), PackMsf(255, 59, 74), MCIERR_OUTOFRANGE},
      {"reversed", PackMsf(0, 10, 0), PackMsf(0, 9, 74), MCIERR_OUTOFRANGE},
      {"starting in a data track", PackMsf(4650), PackMsf(9200), MCIERR_OUTOFRANGE},
  };
  for (const Case& c : cases) {
    MCI_PLAY_PARMS parms{0, c.from, c.to};
    EXPECT_EQ(mciSendCommand(id, MCI_PLAY, MCI_FROM | MCI_TO, &parms, 0), c.expected) << c.what;
  }
  // A range that is valid by itself, so the next two refusals come from the flag and the missing
  // record.
  MCI_PLAY_PARMS parms{0, PackMsf(150), PackMsf(300)};
  EXPECT_EQ(mciSendCommand(id, MCI_PLAY, MCI_FROM | MCI_TO | MCI_NOTIFY, &parms, 0), MCIERR_INVALID_FLAG);
  EXPECT_EQ(mciSendCommand(id, MCI_PLAY, MCI_FROM | MCI_TO, nullptr, 0), MCIERR_MISSING_PARAMETER);
  EXPECT_TRUE(drives[0].Actions().empty()) << "no refused play reaches the drive";

  // The whole disc, running through the data track, and the last frame alone.
  EXPECT_EQ(cd_test::Play(id, 150, 13650), MCIERR_SUCCESS);
  // The end is exclusive, so 13649 to 13650 plays exactly one frame, and 13650 is allowed as an
  // end.
  EXPECT_EQ(cd_test::Play(id, 13649, 13650), MCIERR_SUCCESS);
  drives[0].Refuse(&mmpm::testing::FakeCdDrive::Script::refuse_play);
  // The range is fine and the drive itself says no, hence the hardware error. The call still shows
  // as the third one below.
  EXPECT_EQ(cd_test::Play(id, 150, 300), MCIERR_HARDWARE);
  EXPECT_EQ(drives[0].Actions(),
            (std::vector<CdCall>{
                {CdCall::kPlay, 150, 13650}, {CdCall::kPlay, 13649, 13650}, {CdCall::kPlay, 150, 300}}));
}

TEST_F(CdCommands, AnEmptyRangePlaysNothing) {
  ASSERT_EQ(cd_test::Play(id, 150, 4000), MCIERR_SUCCESS);
  // Equal ends are accepted and no play is sent, but the play already running is stopped.
  EXPECT_EQ(cd_test::Play(id, 600, 600), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_STOP);
  EXPECT_EQ(drives[0].Actions(), (std::vector<CdCall>{{CdCall::kPlay, 150, 4000}, {CdCall::kStop}}));
}

TEST_F(CdCommands, PauseResumeStopActOnlyWhereTheyChangeSomething) {
  // One command given in a certain mode: the drive calls it must cause, which may be none, and the
  // mode that follows.
  struct Case {
    USHORT message;
    ULONG flags;
    CdMode before;
    std::vector<CdCall> calls;
    ULONG mode_after;
  };
  // A command with nothing to change still succeeds. Pausing a stopped drive leaves it stopped,
  // and resuming one does not start it, so stopped is left only by a play.
  const Case cases[] = {
      {MCI_PAUSE, MCI_WAIT, CdMode::kPlaying, {{CdCall::kPause}}, MCI_MODE_PAUSE},
      {MCI_PAUSE, MCI_WAIT, CdMode::kPaused, {}, MCI_MODE_PAUSE},
      {MCI_PAUSE, MCI_WAIT, CdMode::kStopped, {}, MCI_MODE_STOP},
      {MCI_RESUME, MCI_WAIT, CdMode::kPaused, {{CdCall::kResume}}, MCI_MODE_PLAY},
      {MCI_RESUME, 0, CdMode::kPaused, {{CdCall::kResume}}, MCI_MODE_PLAY},
      {MCI_RESUME, 0, CdMode::kPlaying, {}, MCI_MODE_PLAY},
      {MCI_RESUME, MCI_WAIT, CdMode::kStopped, {}, MCI_MODE_STOP},
      {MCI_STOP, MCI_WAIT, CdMode::kPlaying, {{CdCall::kStop}}, MCI_MODE_STOP},
      {MCI_STOP, MCI_WAIT, CdMode::kPaused, {{CdCall::kStop}}, MCI_MODE_STOP},
      {MCI_STOP, MCI_WAIT, CdMode::kStopped, {}, MCI_MODE_STOP},
  };
  for (const Case& c : cases) {
    drives[0].SetMode(c.before);
    // Drops the calls of the case before, so the comparison covers this command alone.
    drives[0].ClearCalls();
    EXPECT_EQ(cd_test::Generic(id, c.message, c.flags), MCIERR_SUCCESS) << c.message;
    EXPECT_EQ(drives[0].Actions(), c.calls) << c.message << " flags " << c.flags;
    EXPECT_EQ(cd_test::Mode(id), c.mode_after) << c.message;
  }
  // The record holds only the callback window and may be left out.
  drives[0].SetMode(CdMode::kPlaying);
  // The three follow one another, from playing to paused, back to playing and then to stopped, so
  // each has something to do without its record.
  EXPECT_EQ(mciSendCommand(id, MCI_PAUSE, MCI_WAIT, nullptr, 0), MCIERR_SUCCESS);
  EXPECT_EQ(mciSendCommand(id, MCI_RESUME, 0, nullptr, 0), MCIERR_SUCCESS);
  EXPECT_EQ(mciSendCommand(id, MCI_STOP, MCI_WAIT, nullptr, 0), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Generic(id, MCI_PAUSE, MCI_NOTIFY), MCIERR_INVALID_FLAG);
  // MCI_FROM is a proper flag of a play, yet a stop refuses it: flags are checked for each
  // command.
  EXPECT_EQ(cd_test::Generic(id, MCI_STOP, MCI_WAIT | MCI_FROM), MCIERR_INVALID_FLAG);
}

TEST_F(CdCommands, DriveRefusalsAreHardwareErrors) {
  using Script = mmpm::testing::FakeCdDrive::Script;
  drives[0].Edit([](Script& s) { s.refuse_pause = s.refuse_resume = s.refuse_stop = true; });
  // The mode has to be one in which the command acts. On a stopped drive a pause would succeed
  // without asking the drive, and the refusal would not show.
  drives[0].SetMode(CdMode::kPlaying);
  EXPECT_EQ(cd_test::Generic(id, MCI_PAUSE), MCIERR_HARDWARE);
  EXPECT_EQ(cd_test::Generic(id, MCI_STOP), MCIERR_HARDWARE);
  drives[0].SetMode(CdMode::kPaused);
  EXPECT_EQ(cd_test::Generic(id, MCI_RESUME), MCIERR_HARDWARE);
  drives[0].Refuse(&Script::refuse_toc);
  ULONG answer = 0;
  // A table of contents that cannot be read is reported like a missing disc and not as a hardware
  // error.
  EXPECT_EQ(cd_test::Status(id, MCI_STATUS_NUMBER_OF_TRACKS, &answer), MCIERR_DEVICE_NOT_READY);
}

TEST_F(CdCommands, PlayWithWaitReturnsWhenThePlayEnds) {
  std::atomic<bool> returned{false};
  std::thread player([&] {
    EXPECT_EQ(cd_test::Play(id, 150, 4000, MCI_FROM | MCI_TO | MCI_WAIT), MCIERR_SUCCESS);
    returned = true;
  });
  // The play must have reached the drive before the mode is asked; otherwise the answer could
  // still be the old, stopped one.
  ASSERT_TRUE(zan_test::WaitUntil([&] { return !drives[0].Actions().empty(); }));
  // Other commands go through while it waits.
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_PLAY);
  // The scripted drive keeps playing until its mode is changed, so the waiting call cannot have
  // ended yet.
  EXPECT_FALSE(returned);
  // Ending the play is what releases the waiting command, and the join below would hang if it did
  // not.
  drives[0].SetMode(CdMode::kStopped);
  player.join();
  EXPECT_TRUE(returned);
}

TEST_F(CdCommands, DevicesOnOneDriveShareIt) {
  USHORT other = 0;
  ASSERT_EQ(cd_test::Open("CDAUDIO01", &other), MCIERR_SUCCESS);
  ASSERT_EQ(cd_test::Play(id, 150, 4000), MCIERR_SUCCESS);
  // The mode belongs to the drive, so a play started through one device is seen through the other.
  EXPECT_EQ(cd_test::Mode(other), MCI_MODE_PLAY);
  // Closing a device leaves the drive playing.
  EXPECT_EQ(cd_test::Close(id), MCIERR_SUCCESS);
  // Keeps TearDown from closing the device a second time if a check below fails.
  id = 0;
  EXPECT_EQ(cd_test::Mode(other), MCI_MODE_PLAY);
  EXPECT_EQ(cd_test::Close(other), MCIERR_SUCCESS);
  // Both devices were closed before this, so the drive is seen to play on with no device open. The
  // new identifier goes into id for TearDown to close.
  ASSERT_EQ(cd_test::Open("CDAUDIO01", &id), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_PLAY);
  // The drive was not closed along with its last device, so the reopening made no second open.
  EXPECT_EQ(drives[0].Get().opens, 1);
}

TEST(CdCommandHook, AnswersInTheStandInsPlace) {
  FakeCdDrives drives(20);
  drives[0].SetDisc(EvenDisc(2, 750));
  std::vector<std::pair<USHORT, USHORT>> seen;
  // The hook sees a command before it is carried out. A value it returns becomes the command's
  // result, and nullopt lets the command go its usual way.
  mmpm::SetCdCommandHookForTesting(
      [&](USHORT device, USHORT message, ULONG, PVOID parms) -> std::optional<ULONG> {
        // Noted before the hook decides, so commands that pass through are listed along with those
        // it answers.
        seen.emplace_back(device, message);
        // The record can be read as status parameters only once the message is known to be
        // MCI_STATUS, so that test comes first.
        if (message == MCI_STATUS &&
            static_cast<MCI_STATUS_PARMS*>(parms)->ulItem == MCI_STATUS_NUMBER_OF_TRACKS) {
          static_cast<MCI_STATUS_PARMS*>(parms)->ulReturn = 120;
          return MCIERR_SUCCESS;
        }
        if (message == MCI_PLAY) return MCIERR_HARDWARE;
        return std::nullopt;
      });
  EXPECT_EQ(cd_test::Count(), 20);
  USHORT id = 0;
  ASSERT_EQ(cd_test::Open("CDAUDIO01", &id), MCIERR_SUCCESS);
  ULONG answer = 0;
  EXPECT_EQ(cd_test::Status(id, MCI_STATUS_NUMBER_OF_TRACKS, &answer), MCIERR_SUCCESS);
  // The answer is the hook's own: the disc has two tracks, and a count worked out from a disc
  // stops at 99.
  EXPECT_EQ(answer, 120u);
  EXPECT_EQ(cd_test::Play(id, 150, 300), MCIERR_HARDWARE);
  EXPECT_EQ(cd_test::Close(id), MCIERR_SUCCESS);
  // The hook refers to the local list of seen commands, so it is removed before that list goes
  // away.
  mmpm::SetCdCommandHookForTesting(nullptr);
  EXPECT_TRUE(drives[0].Actions().empty()) << "the refused play never reached the drive";
  // Commands sent without a device, the count and the open, appear under identifier 0. Each entry
  // must occur once and in this order.
  const std::vector<std::pair<USHORT, USHORT>> expected = {
      {0, MCI_SYSINFO}, {0, MCI_OPEN}, {id, MCI_STATUS}, {id, MCI_PLAY}, {id, MCI_CLOSE}};
  EXPECT_EQ(seen, expected);
}

TEST(CdThreads, CommandsFromManyThreadsAtOnce) {
  FakeCdDrives drives(2);
  for (int d = 0; d < 2; ++d) drives[d].SetDisc(EvenDisc(5, 750));
  // The workers count their surprises here, and the one check is made after they have all been
  // joined.
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      // Three threads share each drive, so commands meet on one drive as well as in the table of
      // devices.
      const std::string name = FakeCdDrives::Name(t % 2);
      for (int round = 0; round < 40; ++round) {
        USHORT id = 0;
        if (cd_test::Open(name, &id) != MCIERR_SUCCESS) {
          ++unexpected;
          continue;
        }
        const std::set<ULONG> fine = {MCIERR_SUCCESS, MCIERR_INVALID_DEVICE_ID};
        // The start runs from 150 to 189 and the end is 3000, inside a disc that ends at 3900. The
        // range is always valid, whatever mode the other threads have left the drive in.
        if (!fine.count(cd_test::Play(id, 150 + round, 3000))) ++unexpected;
        if (!fine.count(cd_test::Generic(id, MCI_PAUSE))) ++unexpected;
        ULONG answer = 0;
        if (!fine.count(cd_test::Status(id, MCI_STATUS_POSITION, &answer))) ++unexpected;
        if (cd_test::Toc(id).size() != 5) ++unexpected;
        // Another thread may have resumed or restarted the drive since the pause. That does not
        // matter, as a resume with nothing to do also succeeds.
        if (!fine.count(cd_test::Generic(id, MCI_RESUME, 0))) ++unexpected;
        std::string text;
        if (cd_test::SysInfo(MCI_SYSINFO_QUANTITY, 0, &text) != MCIERR_SUCCESS || text != "2") ++unexpected;
        if (cd_test::Close(id) != MCIERR_SUCCESS) ++unexpected;
        // A second close, and commands after it, from a thread that lost the race.
        if (cd_test::Close(id) != MCIERR_INVALID_DEVICE_ID) ++unexpected;
        if (cd_test::Generic(id, MCI_STOP) != MCIERR_INVALID_DEVICE_ID) ++unexpected;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(unexpected, 0);
}

TEST(CdThreads, CloseWhileAnotherThreadSendsCommands) {
  FakeCdDrives drives(1);
  drives[0].SetDisc(EvenDisc(3, 750));
  // The race is repeated, since each round can place the close before, between or after the plays.
  for (int round = 0; round < 50; ++round) {
    USHORT id = 0;
    ASSERT_EQ(cd_test::Open("CDAUDIO01", &id), MCIERR_SUCCESS);
    std::atomic<bool> bad{false};
    std::thread sender([&] {
      for (int i = 0; i < 20; ++i) {
        const ULONG result = cd_test::Play(id, 150, 2000);
        // Either code is right, depending on whether the play or the close came first; another one
        // would mean that the play met a half-closed device.
        if (result != MCIERR_SUCCESS && result != MCIERR_INVALID_DEVICE_ID) bad = true;
      }
    });
    // Only this thread closes the device, so the close has to succeed even with a play under way.
    EXPECT_EQ(cd_test::Close(id), MCIERR_SUCCESS);
    // The sender uses id and bad by reference, so it has to finish before they are read or go out
    // of scope.
    sender.join();
    EXPECT_FALSE(bad);
  }
}

}  // namespace
