// The machine's CD audio drives: the list MMPM_CDROM_DRIVES gives, when it is
// read again, drives that cannot be read, and the optical drives.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <string>

#include "platform/mmpm/os2mmpm.h"
#include "tests/platform/mmpm/cd_session.h"
#include "tests/platform/mmpm/disc_gen.h"
#include "tests/support/capture.h"

namespace {

using mmpm::testing::DiscGen;

// Every test lists its own drives and no optical ones; the list is read again
// at the first count, since no test leaves a device open.
class CdDrives : public ::testing::Test {
 protected:
  // An empty value means no optical drives, so the counts below don't depend on the machine the
  // tests run on.
  void SetUp() override { setenv("MMPM_CDROM_DEVICES", "", 1); }
  void TearDown() override {
    unsetenv("MMPM_CDROM_DRIVES");
    unsetenv("MMPM_CDROM_DEVICES");
    // The count comes after both variables are gone, so that the list it reads again holds nothing
    // of this test for the next one.
    cd_test::Count();
  }
  // Returns the number of drives after the change. The new list only takes effect if no device is
  // open; otherwise the count is still that of the old one.
  int Use(const std::string& list) {
    setenv("MMPM_CDROM_DRIVES", list.c_str(), 1);
    return cd_test::Count();
  }
  // The mode of drive `number` (from 1) on a device opened for the question.
  ULONG ModeOf(int number) {
    USHORT id = 0;
    // A failed open gives 0 in place of a mode and leaves no device to close.
    if (cd_test::Open(cd_test::Name(number), &id) != MCIERR_SUCCESS) return 0;
    const ULONG mode = cd_test::Mode(id);
    // Without this close a later Use() would go on with the old list.
    cd_test::Close(id);
    return mode;
  }

  DiscGen gen;
};

TEST_F(CdDrives, ListedDrivesInOrder) {
  gen.BinDisc("a", {{.frames = 75}});
  gen.WavDisc("b", {{.frames = 75}, {.frames = 75}});
  // Split at the colons this is a.cue, "empty", nothing, b.cue, nothing: three drives, with b.cue
  // as the third. The word "empty" stands for a drive without a disc.
  const std::string list = gen.Path("a.cue") + ":empty::" + gen.Path("b.cue") + ":";
  ASSERT_EQ(Use(list), 3) << "empty fields are no drives";
  EXPECT_EQ(cd_test::Name(1), "CDAUDIO01");
  EXPECT_EQ(cd_test::Name(3), "CDAUDIO03");
  EXPECT_EQ(ModeOf(1), MCI_MODE_STOP);
  EXPECT_EQ(ModeOf(2), MCI_MODE_NOT_READY);
  EXPECT_EQ(ModeOf(3), MCI_MODE_STOP);
  USHORT id = 0;
  ASSERT_EQ(cd_test::Open("CDAUDIO03", &id), MCIERR_SUCCESS);
  ULONG tracks = 0;
  EXPECT_EQ(cd_test::Status(id, MCI_STATUS_NUMBER_OF_TRACKS, &tracks), MCIERR_SUCCESS);
  // Two tracks show that the third drive holds b.cue, since a.cue has one; the mode alone could
  // not tell them apart.
  EXPECT_EQ(tracks, 2u);
  EXPECT_EQ(cd_test::Close(id), MCIERR_SUCCESS);
  EXPECT_EQ(Use(""), 0);
}

TEST_F(CdDrives, ASheetThatCannotBeReadIsADriveWithoutADisc) {
  gen.BinDisc("good", {{.frames = 75}});
  gen.Write("bad.cue", std::string("FILE \"missing.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));
  const std::string missing = gen.Path("nowhere.cue");
  ASSERT_EQ(Use(gen.Path("bad.cue") + ":" + missing + ":" + gen.Path("good.cue")), 3);
  std::string said;
  // The messages come out while a drive is opened, so the ModeOf() calls have to run inside the
  // capture of standard error.
  const std::string errors = zan_test::CaptureFd(2, [&] {
    EXPECT_EQ(ModeOf(1), MCI_MODE_NOT_READY);
    EXPECT_EQ(ModeOf(2), MCI_MODE_NOT_READY);
    EXPECT_EQ(ModeOf(3), MCI_MODE_STOP) << "a bad entry hides no other";
    // Opens the first bad drive a second time; the count of two lines below shows that this adds
    // no message.
    EXPECT_EQ(ModeOf(1), MCI_MODE_NOT_READY);
  });
  // One line for each bad sheet, naming it and the reason, at its first open.
  const std::regex line("mmpm: CD drive image: [^\n]*\n");
  EXPECT_EQ(std::distance(std::sregex_iterator(errors.begin(), errors.end(), line), std::sregex_iterator()),
            2)
      << errors;
  EXPECT_NE(errors.find(gen.Path("bad.cue") + ":1: cannot open \"missing.bin\""), std::string::npos)
      << errors;
  EXPECT_NE(errors.find(missing), std::string::npos) << errors;
}

TEST_F(CdDrives, TheListIsReadAgainAtACountWithNoDeviceOpen) {
  gen.BinDisc("a", {{.frames = 75}});
  ASSERT_EQ(Use("empty"), 1);
  USHORT id = 0;
  ASSERT_EQ(cd_test::Open("CDAUDIO01", &id), MCIERR_SUCCESS);
  // The new list has two drives, but the answer is still 1. The variable keeps its new value for
  // the count after the close.
  EXPECT_EQ(Use(gen.Path("a.cue") + ":empty"), 1) << "a device is open: the list stands";
  // Under the new list the first drive would hold a.cue and be stopped.
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_NOT_READY);
  EXPECT_EQ(cd_test::Close(id), MCIERR_SUCCESS);
  // Nothing is set again here: with the device closed, the count takes up the list that was
  // refused above.
  EXPECT_EQ(cd_test::Count(), 2);
  EXPECT_EQ(ModeOf(1), MCI_MODE_STOP);
}

TEST_F(CdDrives, EjectLeavesTheDriveEmptyUntilTheListIsReadAgain) {
  gen.BinDisc("a", {{.frames = 75}});
  ASSERT_EQ(Use(gen.Path("a.cue")), 1);
  USHORT id = 0;
  ASSERT_EQ(cd_test::Open("CDAUDIO01", &id), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::OpenDoor(id), MCIERR_SUCCESS);
  EXPECT_EQ(cd_test::Mode(id), MCI_MODE_NOT_READY);
  ULONG result = 0;
  EXPECT_TRUE(cd_test::Toc(id, &result).empty());
  EXPECT_EQ(result, MCIERR_DEVICE_NOT_READY);
  EXPECT_EQ(cd_test::Close(id), MCIERR_SUCCESS);
  // ModeOf() opens and closes a device but makes no count, so the disc stays out: the open door
  // belongs to the drive, not to the device that was closed.
  EXPECT_EQ(ModeOf(1), MCI_MODE_NOT_READY) << "a new open finds the tray as it was left";
  // The variable has not changed, yet reading it again puts the disc back in.
  EXPECT_EQ(cd_test::Count(), 1);
  EXPECT_EQ(ModeOf(1), MCI_MODE_STOP);
}

TEST_F(CdDrives, OpticalDrivesOfThisMachine) {
  // Undoes SetUp(): an unset variable lets the machine's own drives be found, while an empty one
  // rules them out.
  unsetenv("MMPM_CDROM_DEVICES");
  int sr = 0;
#ifdef ZAN_HAVE_LIBCDIO
  for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
    // The whole name has to match, so sr0 and sr12 count and a name such as sr0x does not.
    sr += std::regex_match(entry.path().filename().string(), std::regex("sr[0-9]+")) ? 1 : 0;
  }
#endif
  EXPECT_EQ(Use(""), sr);
  EXPECT_EQ(Use("empty"), sr + 1) << "the listed drives come first";
}

#ifdef ZAN_HAVE_LIBCDIO
TEST_F(CdDrives, ADevicePathThatIsNoDriveIsADriveWithoutADisc) {
  const std::string file = gen.Write("plain.iso", std::string(4096, 'x'));
  // Three ways not to be a drive: a character device, a regular file and a path that doesn't
  // exist.
  setenv("MMPM_CDROM_DEVICES", ("/dev/null:" + file + ":" + gen.Path("absent")).c_str(), 1);
  // One listed drive and three device paths make 4, so the device paths are drives 2 to 4 in the
  // loop below.
  ASSERT_EQ(Use("empty"), 4);
  std::string errors = zan_test::CaptureFd(2, [&] {
    for (int drive = 2; drive <= 4; ++drive) {
      USHORT id = 0;
      // A failed ASSERT leaves only the lambda; the checks of the messages still run.
      ASSERT_EQ(cd_test::Open(cd_test::Name(drive), &id), MCIERR_SUCCESS) << drive;
      EXPECT_EQ(cd_test::Mode(id), MCI_MODE_NOT_READY) << drive;
      EXPECT_EQ(cd_test::Play(id, 150, 300), MCIERR_DEVICE_NOT_READY) << drive;
      EXPECT_EQ(cd_test::Close(id), MCIERR_SUCCESS);
    }
  });
  EXPECT_NE(errors.find("mmpm: CD drive /dev/null: not a block device"), std::string::npos) << errors;
  EXPECT_NE(errors.find("mmpm: CD drive " + file + ": not a block device"), std::string::npos) << errors;
  EXPECT_NE(errors.find("mmpm: CD drive " + gen.Path("absent") + ": No such file or directory"),
            std::string::npos)
      << errors;
}
#endif

}  // namespace
