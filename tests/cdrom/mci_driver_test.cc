// The media-control CD-ROM driver against a scripted multimedia system: the
// test answers the CD commands in the stand-in's place and checks what the
// driver sent, its flags and parameter records. Opens and closes go on to the
// stand-in, over scripted drives, so that the driver works with devices the
// system really holds.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cdrom/cd_driver.h"
#include "cdrom/os2/mci_cdrom.h"
#include "platform/mmpm/cddrive.h"
#include "platform/mmpm/os2mmpm.h"
#include "tests/support/fake_cd_drive.h"
#include "zan/cdrom.h"
#include "zan/error.h"

namespace {

// The refusal most tests script. The driver is expected to turn it into its own -1 or error
// status, so no test looks for this code in a result.
constexpr ULONG kRefused = MCIERR_DEVICE_NOT_READY;

// One command as the driver sent it, with the parameter fields it filled.
struct Sent {
  USHORT device = 0;
  USHORT message = 0;
  ULONG flags = 0;
  // For MCI_SYSINFO this holds the device type asked about, while value holds the device number
  // and buffer_size the size of the return buffer.
  ULONG item = 0;   // MCI_STATUS
  ULONG value = 0;  // MCI_STATUS with a track number
  ULONG from = 0, to = 0;
  std::string device_type;  // MCI_OPEN
  // True when every byte of the MCI_SET record was zero, which the eject test requires.
  bool set_record_zero = false;
  ULONG time_format = 0;
  ULONG buffer_size = 0;  // MCI_GETTOC
};

// The multimedia system as a script: answers per message (and per status
// item), and the records of the disc it reports.
struct Script {
  // Text rather than a number, because MCI_SYSINFO answers in a string that the driver has to
  // parse.
  std::string count_text = "2";
  std::vector<std::string> names = {"CDAUDIO01", "CDAUDIO02"};
  // Checked for each message before anything is answered. A refused message is still recorded, but
  // its parameter record is left unfilled.
  std::map<USHORT, ULONG> refuse;        // message -> result code
  std::map<ULONG, ULONG> refuse_item;    // status item -> result code
  // An item without an entry answers 0, because the lookup in Answer goes through operator[].
  std::map<ULONG, ULONG> status_answer;  // status item -> answer
  // Tracks without an entry answer MCI_CD_TRACK_AUDIO, so a test lists only the tracks that
  // differ.
  std::map<ULONG, ULONG> track_type;     // track number -> answer
  std::vector<MCI_TOC_REC> toc;
  std::vector<Sent> sent;
};

// Global because the hook is a plain function without a context argument. SetUp replaces it, so
// nothing carries over from one test to the next.
Script script;

std::optional<ULONG> Answer(USHORT device, USHORT message, ULONG flags, PVOID parms) {
  Sent s;
  s.device = device;
  s.message = message;
  s.flags = flags;
  ULONG result = MCIERR_SUCCESS;
  if (auto r = script.refuse.find(message); r != script.refuse.end()) result = r->second;
  switch (message) {
    case MCI_SYSINFO: {
      auto* info = static_cast<MCI_SYSINFO_PARMS*>(parms);
      s.value = info->ulNumber;
      s.item = info->usDeviceType;
      s.buffer_size = info->ulRetSize;
      if (result != MCIERR_SUCCESS) break;
      // Device numbers start at 1, so number 1 takes names[0]. Number 0 wraps to a huge unsigned
      // index and, like any number past the list, gives an empty name.
      const std::string text = (flags & MCI_SYSINFO_QUANTITY)             ? script.count_text
                               : info->ulNumber - 1 < script.names.size() ? script.names[info->ulNumber - 1]
                                                                          : std::string();
      std::strncpy(info->pszReturn, text.c_str(), info->ulRetSize);
      break;
    }
    case MCI_OPEN: {
      auto* open = static_cast<MCI_OPEN_PARMS*>(parms);
      // A std::string must not be built from a null pointer, so a missing type is recorded as
      // readable text.
      s.device_type = open->pszDeviceType != nullptr ? open->pszDeviceType : "(null)";
      // Open and close return from inside the switch, so they must record themselves; the push at
      // the end is not reached.
      script.sent.push_back(s);
      if (result == MCIERR_SUCCESS) return std::nullopt;
      return result;
    }
    case MCI_CLOSE:
      script.sent.push_back(s);
      if (result == MCIERR_SUCCESS) return std::nullopt;
      return result;
    case MCI_SET: {
      auto* set = static_cast<MCI_SET_PARMS*>(parms);
      s.time_format = set->ulTimeFormat;
      // The comparison is over raw bytes, so one stray field in the driver's record is enough to
      // make the flag false.
      const MCI_SET_PARMS zero{};
      s.set_record_zero = std::memcmp(set, &zero, sizeof zero) == 0;
      break;
    }
    case MCI_STATUS: {
      auto* status = static_cast<MCI_STATUS_PARMS*>(parms);
      s.item = status->ulItem;
      s.value = status->ulValue;
      // A refused item overrides the code for the whole message, which lets one status query fail
      // while the others succeed.
      if (auto r = script.refuse_item.find(status->ulItem); r != script.refuse_item.end()) result = r->second;
      if (result != MCIERR_SUCCESS) break;
      // The track type is the one item that depends on a second input: the track number in
      // ulValue.
      if (status->ulItem == MCI_CD_STATUS_TRACK_TYPE) {
        auto t = script.track_type.find(status->ulValue);
        status->ulReturn = t != script.track_type.end() ? t->second : MCI_CD_TRACK_AUDIO;
      } else {
        status->ulReturn = script.status_answer[status->ulItem];
      }
      break;
    }
    case MCI_GETTOC: {
      auto* toc = static_cast<MCI_TOC_PARMS*>(parms);
      s.buffer_size = toc->ulBufSize;
      if (result != MCIERR_SUCCESS) break;
      // Whole records only, from the size the driver claims: 60 bytes hold 3 records of 20. The
      // loop stops there, so a longer scripted table cannot run past the driver's buffer.
      const std::size_t room = toc->ulBufSize / sizeof(MCI_TOC_REC);
      for (std::size_t i = 0; i < script.toc.size() && i < room; ++i) {
        std::memcpy(static_cast<char*>(toc->pBuf) + i * sizeof(MCI_TOC_REC), &script.toc[i],
                    sizeof(MCI_TOC_REC));
      }
      break;
    }
    case MCI_PLAY: {
      auto* play = static_cast<MCI_PLAY_PARMS*>(parms);
      s.from = play->ulFrom;
      s.to = play->ulTo;
      break;
    }
    default:
      break;
  }
  script.sent.push_back(s);
  // A refusal carries the device in the high word on the real system; only
  // the low word may decide.
  return result == MCIERR_SUCCESS ? 0x00070000u : result;
}

// A disc of `tracks` tracks of one minute each from two seconds in, in media
// time (1/3000 s).
std::vector<MCI_TOC_REC> MinuteTracks(int tracks) {
  std::vector<MCI_TOC_REC> toc;
  for (int i = 0; i < tracks; ++i) {
    MCI_TOC_REC rec{};
    rec.TrackNum = static_cast<BYTE>(i + 1);
    // Media time has 3000 units a second and a disc 75 frames, so 40 units make a frame. Track 1
    // starts at 6000, frame 150; track 2 at 186000, frame 4650; each lasts 180000 units, or 4500
    // frames.
    rec.ulStartAddr = 6000 + static_cast<ULONG>(i) * 180000;
    rec.ulEndAddr = rec.ulStartAddr + 180000;
    toc.push_back(rec);
  }
  return toc;
}

// Holds one device opened directly through mciSendCommand, so tests of reading, status and playing
// can use cd_ without starting the driver. Tests that open by drive index call Start first, since
// the names come from there.
class MciDriver : public testing::Test {
 protected:
  void SetUp() override {
    script = Script{};
    mmpm::SetCdCommandHookForTesting(Answer);
    MCI_OPEN_PARMS open{};
    open.pszDeviceType = const_cast<PSZ>("CDAUDIO01");
    ASSERT_EQ(mciSendCommand(0, MCI_OPEN, MCI_WAIT, &open, 0), MCIERR_SUCCESS);
    device_ = open.usDeviceID;
    cd_.device = device_;
    // Drops the fixture's own open, so that tests can count records from index 0.
    script.sent.clear();
  }
  void TearDown() override {
    mmpm::SetCdCommandHookForTesting(nullptr);
    mciSendCommand(device_, MCI_CLOSE, MCI_WAIT, nullptr, 0);
    MCICD_Stop(&count_);
  }
  void Start() {
    ASSERT_EQ(MCICD_Start(&table_, &count_), 0);
    script.sent.clear();
  }
  // The messages sent since the last look, in order.
  std::vector<USHORT> Messages() {
    // Reading also empties the record, so each call covers just the commands since the one before.
    std::vector<USHORT> messages;
    for (const Sent& s : script.sent) messages.push_back(s.message);
    script.sent.clear();
    return messages;
  }

  // As a member it exists before SetUp opens a device and is destroyed after TearDown has closed
  // it.
  mmpm::testing::FakeCdDrives drives_{2};
  USHORT device_ = 0;
  CDDriver table_{};
  // Starts at a value no successful start leaves behind, so a count that was never written shows.
  int count_ = -1;
  ZAN_CD cd_{};
};

TEST_F(MciDriver, StartFillsEverySlotAndNamesEachDevice) {
  ASSERT_EQ(MCICD_Start(&table_, &count_), 0);
  EXPECT_EQ(count_, 2);
  // The slots have different function types; casting them to void* lets one list hold them all.
  for (auto slot : {reinterpret_cast<void*>(table_.DriveName), reinterpret_cast<void*>(table_.OpenDrive),
                    reinterpret_cast<void*>(table_.ReadTOC), reinterpret_cast<void*>(table_.QueryStatus),
                    reinterpret_cast<void*>(table_.PlayFrames), reinterpret_cast<void*>(table_.PauseDrive),
                    reinterpret_cast<void*>(table_.ResumeDrive), reinterpret_cast<void*>(table_.StopDrive),
                    reinterpret_cast<void*>(table_.EjectDisc), reinterpret_cast<void*>(table_.CloseDrive)}) {
    EXPECT_NE(slot, nullptr);
  }
  // One query for the count and then one name query for each of the two drives, numbered from 1.
  ASSERT_EQ(script.sent.size(), 3u);
  EXPECT_EQ(script.sent[0].flags, 0x0102u);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(script.sent[n].message, MCI_SYSINFO);
    EXPECT_EQ(script.sent[n].item, MCI_DEVTYPE_CD_AUDIO) << "device type";
    EXPECT_EQ(script.sent[n].buffer_size, 128u);
  }
  EXPECT_EQ(script.sent[1].flags, 0x0402u);
  EXPECT_EQ(script.sent[1].value, 1u);
  EXPECT_EQ(script.sent[2].value, 2u);

  // The names are the driver's own copies.
  script.names = {"changed", "changed"};
  EXPECT_STREQ(table_.DriveName(0), "CDAUDIO01");
  EXPECT_STREQ(table_.DriveName(1), "CDAUDIO02");

  // Stopping clears the count and the names, so asking for drive 0 afterwards gives an empty
  // string. TearDown stops the driver again, so a second stop must be harmless.
  MCICD_Stop(&count_);
  EXPECT_EQ(count_, 0);
  EXPECT_STREQ(MCICD_DriveName(0), "");
}

// Leading blanks and a sign are accepted, and parsing ends at the first other character. The
// result is held within 0 to 16: " +20" gives 16, "7 devices" gives 7, "-2" gives 0, and a number
// too large for 32 bits gives 16 instead of wrapping.
TEST_F(MciDriver, CountIsTheNumberAtTheStartOfTheAnswer) {
  const struct {
    const char* text;
    int count;
  } cases[] = {{"3", 3},
               {"  5", 5},
               {" +20", 16},
               {"16", 16},
               {"17", 16},
               {"7 devices", 7},
               {"", 0},
               {"none", 0},
               {"-2", 0},
               {"0", 0},
               {"99999999999999", 16},
               {"\t4", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    script = Script{};
    script.count_text = c.text;
    // More names than the limit of 16, so a missing limit would show as extra name queries: "17"
    // must lead to 16 + 1 records, not 18.
    script.names.assign(20, "DEV");
    MCICD_Stop(&count_);
    ASSERT_EQ(MCICD_Start(&table_, &count_), 0);
    EXPECT_EQ(count_, c.count);
    EXPECT_EQ(script.sent.size(), static_cast<std::size_t>(c.count) + 1) << "one name asked for per drive";
  }
}

TEST_F(MciDriver, StartFailsWhenTheCountIsRefused) {
  script.refuse[MCI_SYSINFO] = kRefused;
  ZAN_SetError("before");
  EXPECT_EQ(MCICD_Start(&table_, &count_), -1);
  // The driver reports this failure by its result alone and leaves an earlier error text standing.
  EXPECT_STREQ(ZAN_GetError(), "before");
}

TEST_F(MciDriver, ADeviceThatWillNotNameItselfKeepsAnEmptyName) {
  // The count still says two, so the second name query succeeds with empty text. The drive stays
  // in the count instead of being dropped.
  script.names = {"CDAUDIO01"};
  Start();
  EXPECT_EQ(count_, 2);
  EXPECT_STREQ(table_.DriveName(1), "");
}

TEST_F(MciDriver, OpenSetsMinutesSecondsFramesOnTheNewDevice) {
  Start();
  // Drive indexes start at 0, so 1 is CDAUDIO02. The fixture already holds a device, hence the
  // check that the new ID differs.
  const int device = MCICD_OpenDrive(1);
  ASSERT_GT(device, 0);
  EXPECT_NE(device, device_);
  ASSERT_EQ(script.sent.size(), 2u);
  EXPECT_EQ(script.sent[0].message, MCI_OPEN);
  EXPECT_EQ(script.sent[0].flags, MCI_WAIT);
  EXPECT_EQ(script.sent[0].device_type, "CDAUDIO02");
  EXPECT_EQ(script.sent[1].message, MCI_SET);
  EXPECT_EQ(script.sent[1].device, device);
  EXPECT_EQ(script.sent[1].flags, 0x10002u);
  EXPECT_EQ(script.sent[1].time_format, 5u);

  ZAN_CD opened{};
  opened.device = device;
  MCICD_CloseDrive(&opened);
  EXPECT_EQ(script.sent.back().message, MCI_CLOSE);
  EXPECT_EQ(script.sent.back().device, device);

  // With two drives only 0 and 1 are valid. The extremes show that the range check itself does not
  // overflow.
  for (int drive : {-1, 2, INT_MAX, INT_MIN}) EXPECT_EQ(MCICD_OpenDrive(drive), -1);
}

TEST_F(MciDriver, ADeviceRefusingTheTimeFormatIsClosedAgain) {
  Start();
  script.refuse[MCI_SET] = kRefused;
  EXPECT_EQ(MCICD_OpenDrive(0), -1);
  // The open had succeeded by the time the format was refused, so the driver must close the device
  // or it would stay open with no ID returned to the caller.
  EXPECT_EQ(Messages(), (std::vector<USHORT>{MCI_OPEN, MCI_SET, MCI_CLOSE}));

  script.refuse.clear();
  script.refuse[MCI_OPEN] = MCIERR_INVALID_DEVICE_NAME;
  EXPECT_EQ(MCICD_OpenDrive(0), -1);
  // Nothing was opened here, so no close may follow.
  EXPECT_EQ(Messages(), std::vector<USHORT>{MCI_OPEN});
}

TEST_F(MciDriver, ReadsTheTableInFrames) {
  script.toc = MinuteTracks(3);
  // 30 s and a frame and 39/40 of one more: both conversions truncate.
  script.toc[2].ulEndAddr = script.toc[2].ulStartAddr + 90079;
  script.status_answer[MCI_STATUS_NUMBER_OF_TRACKS] = 3;
  script.track_type[2] = MCI_CD_TRACK_DATA;
  // A playing or paused status would make the read return without sending a command.
  cd_.status = ZAN_CDSTATUS_STOPPED;
  ASSERT_EQ(MCICD_ReadTOC(&cd_), 0);
  ASSERT_EQ(cd_.track_count, 3);
  // Track 3 starts at 366000, frame 9150, and ends at 456079, which truncates to frame 11401. Its
  // length of 90079 truncates to 2251. The entry after the last track carries the end of the disc
  // as its offset.
  const ZAN_CDtrack expected[] = {
      {1, ZAN_TRACK_AUDIO, 0, 4500, 150},
      {2, ZAN_TRACK_DATA, 0, 4500, 4650},
      {3, ZAN_TRACK_AUDIO, 0, 2251, 9150},
      {0, 0, 0, 0, 11401},
  };
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cd_.tracks[i].number, expected[i].number);
    EXPECT_EQ(cd_.tracks[i].kind, expected[i].kind);
    EXPECT_EQ(cd_.tracks[i].length, expected[i].length);
    EXPECT_EQ(cd_.tracks[i].offset, expected[i].offset);
  }

  // The track count, the table, then one type query for each of the three tracks.
  ASSERT_EQ(script.sent.size(), 5u);
  EXPECT_EQ(script.sent[0].item, MCI_STATUS_NUMBER_OF_TRACKS);
  EXPECT_EQ(script.sent[0].flags, 0x0102u);
  EXPECT_EQ(script.sent[1].message, MCI_GETTOC);
  EXPECT_EQ(script.sent[1].flags, MCI_WAIT);
  // Three records of 20 bytes: the buffer is sized from the reported count.
  EXPECT_EQ(script.sent[1].buffer_size, 60u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(script.sent[2 + i].flags, 0x0122u);
    EXPECT_EQ(script.sent[2 + i].item, 0x2000u);
    EXPECT_EQ(script.sent[2 + i].value, static_cast<ULONG>(i + 1));
  }
}

TEST_F(MciDriver, TrackTypesOtherThanAudioAreData) {
  script.toc = MinuteTracks(4);
  script.status_answer[MCI_STATUS_NUMBER_OF_TRACKS] = 4;
  // Only the answer 1 makes an audio track; 0, 2 and the unknown 77 all become data.
  script.track_type = {{1, 0}, {2, 2}, {3, 1}, {4, 77}};
  ASSERT_EQ(MCICD_ReadTOC(&cd_), 0);
  EXPECT_EQ(cd_.tracks[0].kind, ZAN_TRACK_DATA);
  EXPECT_EQ(cd_.tracks[1].kind, ZAN_TRACK_DATA);
  EXPECT_EQ(cd_.tracks[2].kind, ZAN_TRACK_AUDIO);
  EXPECT_EQ(cd_.tracks[3].kind, ZAN_TRACK_DATA);
}

TEST_F(MciDriver, AtMostNinetyNineTracks) {
  script.toc = MinuteTracks(99);
  // The second count would be -1 as a signed int and slip under a signed upper limit.
  for (ULONG reported : {120u, 0xFFFFFFFFu}) {
    script.status_answer[MCI_STATUS_NUMBER_OF_TRACKS] = reported;
    script.sent.clear();
    ASSERT_EQ(MCICD_ReadTOC(&cd_), 0);
    EXPECT_EQ(cd_.track_count, 99);
    EXPECT_EQ(script.sent[1].buffer_size, 99u * 20);
    EXPECT_EQ(cd_.tracks[98].number, 99);
    // Index 99 is the end entry, so the table needs room for 100 entries. The disc ends at
    // 17826000, frame 445650.
    EXPECT_EQ(cd_.tracks[99].offset, (6000u + 99 * 180000) / 40);
  }
}

TEST_F(MciDriver, ADiscWithoutTracksHasOnlyTheEndEntry) {
  // A leftover entry from an earlier disc; the read must overwrite it with the end entry at offset
  // 0.
  cd_.tracks[0] = ZAN_CDtrack{5, 0, 0, 100, 200};
  script.status_answer[MCI_STATUS_NUMBER_OF_TRACKS] = 0;
  ASSERT_EQ(MCICD_ReadTOC(&cd_), 0);
  EXPECT_EQ(cd_.track_count, 0);
  EXPECT_EQ(cd_.tracks[0].offset, 0u);
  // With no tracks the driver stops after the count and does not ask for a table.
  EXPECT_EQ(Messages(), std::vector<USHORT>{MCI_STATUS});
}

TEST_F(MciDriver, ATrackEndingBeforeItsStartHoldsNothing) {
  script.toc = MinuteTracks(1);
  // The end lies 3000 units before the start at 6000. A plain unsigned subtraction would wrap to a
  // huge length; the driver must give 0 and keep the offset.
  script.toc[0].ulEndAddr = 3000;
  script.status_answer[MCI_STATUS_NUMBER_OF_TRACKS] = 1;
  ASSERT_EQ(MCICD_ReadTOC(&cd_), 0);
  EXPECT_EQ(cd_.tracks[0].length, 0u);
  EXPECT_EQ(cd_.tracks[0].offset, 150u);
}

TEST_F(MciDriver, MediaTimeBeyondThirtyTwoBitProductsConvertWhole) {
  EXPECT_EQ(mcicd::MmtimeToFrames(3000), 75u);
  EXPECT_EQ(mcicd::MmtimeToFrames(3039), 75u);
  // The product with 75 does not fit in 32 bits, so the conversion needs a wider intermediate. The
  // exact result is 107374182.
  EXPECT_EQ(mcicd::MmtimeToFrames(0xFFFFFFFFu), 0xFFFFFFFFull * 75 / 3000);
}

TEST_F(MciDriver, NoTableIsReadWhilePlayingOrPaused) {
  for (ZAN_CDstatus status : {ZAN_CDSTATUS_PLAYING, ZAN_CDSTATUS_PAUSED}) {
    cd_.status = status;
    cd_.track_count = 0;
    // Skipping the read counts as success, so callers cannot tell from the result whether the
    // table was refreshed.
    EXPECT_EQ(MCICD_ReadTOC(&cd_), 0);
    EXPECT_TRUE(script.sent.empty());
  }
}

TEST_F(MciDriver, TableFailures) {
  script.toc = MinuteTracks(2);
  script.status_answer[MCI_STATUS_NUMBER_OF_TRACKS] = 2;

  ZAN_SetError("untouched");
  // The count and track type refusals leave the error text alone, which the two checks against
  // "untouched" confirm.
  script.refuse_item[MCI_STATUS_NUMBER_OF_TRACKS] = kRefused;
  EXPECT_EQ(MCICD_ReadTOC(&cd_), -1);
  EXPECT_STREQ(ZAN_GetError(), "untouched");
  script.refuse_item.clear();

  script.refuse_item[MCI_CD_STATUS_TRACK_TYPE] = kRefused;
  EXPECT_EQ(MCICD_ReadTOC(&cd_), -1);
  EXPECT_STREQ(ZAN_GetError(), "untouched");
  script.refuse_item.clear();

  // This failure does set an error text, so it comes last; earlier it would spoil the "untouched"
  // checks.
  script.refuse[MCI_GETTOC] = kRefused;
  EXPECT_EQ(MCICD_ReadTOC(&cd_), -1);
  EXPECT_STREQ(ZAN_GetError(), "Out of memory");
}

TEST_F(MciDriver, ModesMapToStatusesAndPositionsToFrames) {
  // Only play and pause report a position, here 3000 / 40 = 75 frames. Modes outside the four
  // known ones and a refused query give the error status.
  const struct {
    ULONG mode;
    bool refused;
    ZAN_CDstatus status;
    Uint32 position;
  } cases[] = {
      {MCI_MODE_NOT_READY, false, ZAN_CDSTATUS_EMPTY, 0},
      {MCI_MODE_PAUSE, false, ZAN_CDSTATUS_PAUSED, 75},
      {MCI_MODE_PLAY, false, ZAN_CDSTATUS_PLAYING, 75},
      {MCI_MODE_STOP, false, ZAN_CDSTATUS_STOPPED, 0},
      {0, false, ZAN_CDSTATUS_ERROR, 0},
      {5, false, ZAN_CDSTATUS_ERROR, 0},
      {MCI_MODE_PLAY, true, ZAN_CDSTATUS_ERROR, 0},
  };
  script.status_answer[MCI_STATUS_POSITION] = 3000;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    script.status_answer[MCI_STATUS_MODE] = c.mode;
    if (c.refused) script.refuse_item[MCI_STATUS_MODE] = kRefused;
    // A value no case expects, so the zeros in the table prove that the driver writes the position
    // in every state.
    Uint32 position = 12345;
    EXPECT_EQ(MCICD_QueryStatus(&cd_, &position), c.status);
    EXPECT_EQ(position, c.position);
    // The position is optional; a null pointer must give the same status.
    EXPECT_EQ(MCICD_QueryStatus(&cd_, nullptr), c.status);
    script.refuse_item.clear();
  }

  script.status_answer[MCI_STATUS_MODE] = MCI_MODE_PLAY;
  script.refuse_item[MCI_STATUS_POSITION] = kRefused;
  Uint32 position = 0;
  // The mode was read successfully, yet a refused position still turns the whole answer into an
  // error.
  EXPECT_EQ(MCICD_QueryStatus(&cd_, &position), ZAN_CDSTATUS_ERROR);
}

TEST_F(MciDriver, PlaySendsMinutesSecondsFramesWithoutWaiting) {
  script.status_answer[MCI_STATUS_MODE] = MCI_MODE_STOP;
  // The last argument is a length, sent as an end position. 4575 frames are 61 seconds, 1:01:00;
  // adding 4649 gives 9224, which is 122 seconds and 74 frames, 2:02:74.
  EXPECT_EQ(MCICD_PlayFrames(&cd_, 4575, 4575 + 74), 0);
  ASSERT_EQ(script.sent.size(), 2u);
  // Record 0 is the status query that finds out whether the device is paused.
  const Sent& play = script.sent[1];
  EXPECT_EQ(play.message, MCI_PLAY);
  EXPECT_EQ(play.device, device_);
  EXPECT_EQ(play.flags, 0x000Cu);
  EXPECT_EQ(play.from, 0x00000101u) << "1:01:00";
  EXPECT_EQ(play.to, 0x004A0202u) << "2:02:74";
  EXPECT_EQ(mcicd::PackMsf(0), 0u);
  // Minutes are in the lowest byte, seconds in the next and frames in the third: 99 is 0x63, 59 is
  // 0x3B and 74 is 0x4A.
  EXPECT_EQ(mcicd::PackMsf(99 * 4500 + 59 * 75 + 74), 0x004A3B63u);

  script.refuse[MCI_PLAY] = kRefused;
  EXPECT_EQ(MCICD_PlayFrames(&cd_, 150, 75), -1);
}

TEST_F(MciDriver, PlayWhilePausedResumesFirst) {
  script.status_answer[MCI_STATUS_MODE] = MCI_MODE_PAUSE;
  EXPECT_EQ(MCICD_PlayFrames(&cd_, 150, 75), 0);
  // The mode query comes first, and the resume must precede the play.
  ASSERT_EQ(Messages(), (std::vector<USHORT>{MCI_STATUS, MCI_RESUME, MCI_PLAY}));
}

TEST_F(MciDriver, PlayOfFramesNoCommandCanCarryIsNotSent) {
  // Negative values, sums that overflow an int, and an end one frame past the limit. All are
  // rejected before even the status query is sent.
  for (const auto& range : std::vector<std::pair<int, int>>{
           {-1, 10}, {150, -1}, {INT_MAX, INT_MAX}, {INT_MIN, 0}, {kCDLastPlayableFrame, 1}}) {
    EXPECT_EQ(MCICD_PlayFrames(&cd_, range.first, range.second), -1);
  }
  EXPECT_TRUE(script.sent.empty());
  // The end lands exactly on the limit. Minutes have a single byte in the packed position, so
  // 255:59:74 is the last one that fits.
  EXPECT_EQ(MCICD_PlayFrames(&cd_, kCDLastPlayableFrame - 1, 1), 0);
  EXPECT_EQ(script.sent.back().to, 0x004A3BFFu) << "255:59:74";
}

TEST_F(MciDriver, ControlsSendTheirCommands) {
  // Each case lists the full command sequence with its flags. Stop first asks for the mode and
  // resumes a paused device; that inner resume carries flags 0, while a resume on its own waits.
  const struct {
    const char* name;
    int (*control)(ZAN_CD*);
    ULONG mode;
    std::vector<USHORT> messages;
    std::vector<ULONG> flags;
  } cases[] = {
      {"pause", MCICD_PauseDrive, MCI_MODE_PLAY, {MCI_PAUSE}, {MCI_WAIT}},
      {"resume", MCICD_ResumeDrive, MCI_MODE_PAUSE, {MCI_RESUME}, {MCI_WAIT}},
      {"stop", MCICD_StopDrive, MCI_MODE_PLAY, {MCI_STATUS, MCI_STOP}, {0x0102, MCI_WAIT}},
      {"stop paused",
       MCICD_StopDrive,
       MCI_MODE_PAUSE,
       {MCI_STATUS, MCI_RESUME, MCI_STOP},
       {0x0102, 0, MCI_WAIT}},
      {"eject", MCICD_EjectDisc, MCI_MODE_STOP, {MCI_SET}, {0x2002}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    script.status_answer[MCI_STATUS_MODE] = c.mode;
    script.sent.clear();
    EXPECT_EQ(c.control(&cd_), 0);
    ASSERT_EQ(script.sent.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(script.sent[i].message, c.messages[i]);
      EXPECT_EQ(script.sent[i].flags, c.flags[i]);
      EXPECT_EQ(script.sent[i].device, device_);
    }
    // Refusing only the last command lets the steps before it succeed, so the -1 must come from
    // the command that does the work.
    script.refuse[c.messages.back()] = kRefused;
    EXPECT_EQ(c.control(&cd_), -1);
    script.refuse.clear();
  }
  script.sent.clear();
  MCICD_EjectDisc(&cd_);
  EXPECT_TRUE(script.sent[0].set_record_zero);

  script.sent.clear();
  MCICD_CloseDrive(&cd_);
  ASSERT_EQ(script.sent.size(), 1u);
  EXPECT_EQ(script.sent[0].message, MCI_CLOSE);
  EXPECT_EQ(script.sent[0].flags, MCI_WAIT);
}

// The record's device is sent by its low 16 bits.
TEST_F(MciDriver, TheDeviceIsItsLowWord) {
  // Sets a bit above the 16 that a device ID has in a command; the driver must cut it off and
  // still reach the same device.
  cd_.device = 0x10000 + device_;
  MCICD_PauseDrive(&cd_);
  EXPECT_EQ(script.sent.back().device, device_);
}

}  // namespace
