// disctool run whole over disc-image drives: its lines, line for line, for
// the drive list, the track list, play, pause, resume, stop, eject and sleep,
// its usage and failure lines and its exit statuses.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/platform/mmpm/disc_gen.h"
#include "tests/support/capture.h"
#include "tests/support/program_lines.h"

namespace {

// The macro is a string literal, so the compiler joins it with the path that follows. The same
// string both starts the program and stands in the expected usage text.
const std::string kDisctool = ZAN_PROGRAMS_DIR "/disctool/disctool";

using Lines = std::vector<std::string>;
using mmpm::testing::GenTrack;

// Must stay below `kDisctool`: globals in one file are initialized in order of definition, and the
// first line here is built from that path.
const Lines kUsage = {
    "Usage: " + kDisctool + " [drive#] [command] [command] ...",
    "Where 'command' is one of:",
    "\t-status",
    "\t-list",
    "\t-play [first_track] [first_frame] [num_tracks] [num_frames]",
    "\t-pause",
    "\t-resume",
    "\t-stop",
    "\t-eject",
    "\t-sleep <milliseconds>",
};

// Takes `a` by value, so a caller's list stays unchanged and the result of `DriveList()` can be
// extended directly.
Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class DisctoolTest : public testing::Test {
 protected:
  // Googletest makes a new fixture for each test, so an eject or a play in one test can't affect
  // the discs of another.
  void SetUp() override {
    // Drive 0: four audio tracks, the second 2:30.5 long (most of it a gap
    // no file holds); drive 1: a data track, then an audio one; drive 2: no
    // disc.
    gen_.BinDisc("music", {GenTrack{false, 150}, GenTrack{false, 38}, GenTrack{false, 75, 0, 11250},
                           GenTrack{false, 750}});
    // CD time runs at 75 frames a second, so these tracks last 2 seconds and 1 second. On the
    // first disc, 38 + 11250 = 11288 frames is about 150.5 seconds, which the listing is expected
    // to show as 2:31.
    gen_.BinDisc("mixed", {GenTrack{true, 150}, GenTrack{false, 75}});
    // Colons separate the drives, and their order gives the drive numbers the tests pass.
    drives_ = gen_.Path("music.cue") + ":" + gen_.Path("mixed.cue") + ":empty";
  }

  // Configures the program through its environment alone. `drives` is a parameter so that a test
  // can replace the usual three drives.
  zan_test::RunResult Run(const std::vector<std::string>& args, const std::string& drives) {
    return zan_test::Run(kDisctool, args,
                         {"MMPM_BACKEND=virtual", "MMPM_CDROM_DRIVES=" + drives, "MMPM_CDROM_DEVICES="});
  }
  zan_test::RunResult Run(const std::vector<std::string>& args) { return Run(args, drives_); }

  // Both streams into one, in the order they were written.
  zan_test::RunResult RunMerged(const std::vector<std::string>& args) {
    // With `sh -c`, the first argument after the script becomes `$0` and the rest `$@`; the quotes
    // keep each argument whole. `exec` replaces the shell, so the exit status is the program's
    // own, and `2>&1` sends both streams into one pipe.
    std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" 2>&1", kDisctool};
    shell.insert(shell.end(), args.begin(), args.end());
    return zan_test::Run("/bin/sh", shell,
                         {"MMPM_BACKEND=virtual", "MMPM_CDROM_DRIVES=" + drives_, "MMPM_CDROM_DEVICES="});
  }

  // Four lines in all, which is why the tests look for a command's own output from index 4 on.
  Lines DriveList() const {
    return {"Drives available: 3", "Drive 0:  \"" + Name(0) + "\"", "Drive 1:  \"" + Name(1) + "\"",
            "Drive 2:  \"" + Name(2) + "\""};
  }
  // `drive` must be 0, 1 or 2; the index isn't checked.
  static std::string Name(int drive) {
    static const char* const names[] = {"CDAUDIO01", "CDAUDIO02", "CDAUDIO03"};
    return names[drive];
  }

  mmpm::testing::DiscGen gen_;
  // Filled in by `SetUp`, since the paths come from `gen_`.
  std::string drives_;
};

TEST_F(DisctoolTest, WithoutArgumentsListsTheDrivesAndTheStatusOfDriveZero) {
  const auto r = Run({});
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  EXPECT_EQ(zan_test::OwnLines(r.out), Join(DriveList(), {"Drive 0 status: stopped"}));
  EXPECT_EQ(zan_test::OwnLines(r.err), Lines{});
}

TEST_F(DisctoolTest, ListsTheTracksOfTheDriveAsked) {
  const auto zero = Run({"-list"});
  EXPECT_EQ(zero.exit_code(), 0) << zero.err;
  EXPECT_EQ(zan_test::OwnLines(zero.out),
            Join(DriveList(), {
                                  "Drive tracks: 4",
                                  "\tTrack (index 0) 1: 0:02 / 150 [audio track]",
                                  "\tTrack (index 1) 2: 2:31 / 11288 [audio track]",
                                  "\tTrack (index 2) 3: 0:01 / 75 [audio track]",
                                  "\tTrack (index 3) 4: 0:10 / 750 [audio track]",
                                  "Drive 0 status: stopped",
                              }));

  // A leading number picks the drive, and the closing status line has to name that drive too.
  const auto one = Run({"1", "-list"});
  EXPECT_EQ(one.exit_code(), 0) << one.err;
  EXPECT_EQ(zan_test::OwnLines(one.out), Join(DriveList(), {
                                                               "Drive tracks: 2",
                                                               "\tTrack (index 0) 1: 0:02 / 150 [data track]",
                                                               "\tTrack (index 1) 2: 0:01 / 75 [audio track]",
                                                               "Drive 1 status: stopped",
                                                           }));
}

// The last status line is read after the sleep: a play from track index 2
// goes on into the long last track; one of that track alone is over by then.
TEST_F(DisctoolTest, PlayGoesToTheEndOfTheDiscOrForTheTracksAsked) {
  // Track index 2 lasts 75 frames, one second, so after 2.5 seconds play is about 1.5 seconds into
  // track number 4. The pattern below accepts up to nine seconds, for a slow machine.
  const auto to_end = Run({"-play", "2", "-sleep", "2500", "-status"});
  EXPECT_EQ(to_end.exit_code(), 0) << to_end.err;
  const Lines lines = zan_test::OwnLines(to_end.out);
  // The three extra lines are the delay, the status and the current track. A closing `-status`
  // therefore adds no second status to the one that runs without it also end with.
  ASSERT_EQ(lines.size(), DriveList().size() + 3) << to_end.out;
  EXPECT_EQ(lines[4], "Delayed 2500 milliseconds");
  EXPECT_EQ(lines[5], "Drive 0 status: playing");
  EXPECT_TRUE(std::regex_match(lines[6], std::regex("Currently playing track 4, 0:0[0-9]"))) << lines[6];

  // Start track 2, start frame 0, one track: one second of sound, finished well before the sleep
  // ends.
  const auto one_track = Run({"-play", "2", "0", "1", "-sleep", "2500"});
  EXPECT_EQ(one_track.exit_code(), 0) << one_track.err;
  EXPECT_EQ(zan_test::OwnLines(one_track.out),
            Join(DriveList(), {"Delayed 2500 milliseconds", "Drive 0 status: stopped"}));
}

// Half a second in, the one-second track number 3 should still be playing; the pattern also allows
// track 4 in case the machine is slow.
TEST_F(DisctoolTest, StatusWhilePlayingNamesTheTrack) {
  const auto r = Run({"-play", "2", "-sleep", "500", "-status"});
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  const Lines lines = zan_test::OwnLines(r.out);
  ASSERT_EQ(lines.size(), 7u) << r.out;
  EXPECT_EQ(lines[5], "Drive 0 status: playing");
  EXPECT_TRUE(std::regex_match(lines[6], std::regex("Currently playing track [34], 0:0[0-9]"))) << lines[6];
}

// The status lines as patterns: a busy machine may let a second pass between
// the play and the status.
TEST_F(DisctoolTest, PauseResumeStopAndEject) {
  // Each entry in `status` is a regular expression that must match a whole line. Paused and
  // playing drives give two lines, stopped and empty ones just one.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> status;
  } cases[] = {
      {{"-play", "3", "-pause"}, {"Drive 0 status: paused", "Currently playing track 4, 0:0[01]"}},
      {{"-play", "3", "-pause", "-resume"},
       {"Drive 0 status: playing", "Currently playing track 4, 0:0[01]"}},
      {{"-play", "3", "-resume"}, {"Drive 0 status: playing", "Currently playing track 4, 0:0[01]"}},
      {{"-play", "3", "-stop"}, {"Drive 0 status: stopped"}},
      {{"-play", "3", "-pause", "-stop"}, {"Drive 0 status: stopped"}},
      {{"-pause", "-resume", "-stop"}, {"Drive 0 status: stopped"}},
      {{"-eject"}, {"Drive 0 status: tray empty"}},
      {{"2", "-play"}, {"Drive 2 status: tray empty"}},
  };
  for (const auto& c : cases) {
    std::string command;
    for (const auto& a : c.args) command += a + " ";
    SCOPED_TRACE(command);
    const auto r = Run(c.args);
    EXPECT_EQ(r.exit_code(), 0) << r.err;
    const Lines out = zan_test::OwnLines(r.out);
    const Lines list = DriveList();
    // Stops the test on a wrong count, because the checks below index into `out` without testing
    // its bounds.
    ASSERT_EQ(out.size(), list.size() + c.status.size()) << r.out;
    EXPECT_EQ(Lines(out.begin(), out.begin() + 4), list);
    for (std::size_t i = 0; i < c.status.size(); ++i) {
      EXPECT_TRUE(std::regex_match(out[4 + i], std::regex(c.status[i]))) << out[4 + i];
    }
    // Playing on the drive without a disc puts a complaint on the error stream, yet the exit
    // status stays 0. Ejecting a disc gives the same tray status but no complaint.
    EXPECT_EQ(zan_test::OwnLines(r.err), c.args[0] == "2" ? Lines{"No CD in drive!"} : Lines{});
  }
}

TEST_F(DisctoolTest, AFailedPlayIsReportedAndTheCommandsGoOn) {
  // The numbers after `-play` are the first track and first frame; `-list` ends them, leaving both
  // counts at 0. Hence "9/1 for 0/0" in the message.
  const auto r = Run({"-play", "9", "1", "-list"});
  EXPECT_EQ(r.exit_code(), 0);
  EXPECT_EQ(zan_test::OwnLines(r.err), Lines{"Couldn't play tracks 9/1 for 0/0: Invalid starting track"});
  const Lines out = zan_test::OwnLines(r.out);
  ASSERT_GE(out.size(), 5u);
  EXPECT_EQ(out[4], "Drive tracks: 4");
  EXPECT_EQ(out.back(), "Drive 0 status: stopped");
}

TEST_F(DisctoolTest, UsageComesAfterTheDriveListAndEndsWithOne) {
  // A missing value, a value that is no number, an unknown command and a wrong letter case. The
  // streams are merged so that the usage text's place after the drive list can be checked.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-sleep"}, {"-sleep", "soon"}, {"-list", "-bogus", "-eject"}, {"-Status"}}) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    const auto r = RunMerged(args);
    EXPECT_EQ(r.exit_code(), 1);
    Lines expected = DriveList();
    // Commands run as they are reached: the track list is printed before `-bogus` brings up the
    // usage, and no status line follows.
    if (args[0] == "-list") {
      expected = Join(expected, {"Drive tracks: 4", "\tTrack (index 0) 1: 0:02 / 150 [audio track]",
                                 "\tTrack (index 1) 2: 2:31 / 11288 [audio track]",
                                 "\tTrack (index 2) 3: 0:01 / 75 [audio track]",
                                 "\tTrack (index 3) 4: 0:10 / 750 [audio track]"});
    }
    EXPECT_EQ(zan_test::OwnLines(r.out), Join(expected, kUsage));
  }
}

TEST_F(DisctoolTest, ADriveThatCannotBeOpenedEndsWithTwo) {
  // The second number is too large for an int and is expected to be held at 2147483647, the
  // largest 32-bit value, rather than wrap round to a drive that exists.
  for (const char* drive : {"3", "99999999999999999999"}) {
    const auto r = Run({drive, "-list"});
    EXPECT_EQ(r.exit_code(), 2);
    // Only the drive list is printed: `-list` isn't carried out and there is no closing status.
    EXPECT_EQ(zan_test::OwnLines(r.out), DriveList());
    const std::string number = drive[0] == '3' ? "3" : "2147483647";
    EXPECT_EQ(zan_test::OwnLines(r.err),
              Lines{"Couldn't open drive " + number + ": Invalid CD-ROM drive index"});
  }
}

TEST_F(DisctoolTest, NoDrivesIsNoFailure) {
  // With no drives the single message replaces the drive list, the track list and the status line
  // alike.
  const auto r = Run({"-list"}, "");
  EXPECT_EQ(r.exit_code(), 0) << r.err;
  EXPECT_EQ(zan_test::OwnLines(r.out), Lines{"No CD-ROM devices detected"});
}

}  // namespace
