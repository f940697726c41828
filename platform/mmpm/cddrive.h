// The drives behind the multimedia system's CD audio devices. mciSendCommand
// turns each CD command into calls of one drive, whatever kind it is: a disc
// image played through the sound output (cdimage/), a Linux optical drive
// (libcdio), or a drive a test scripts.
//
// Every position here is an absolute disc address in frames of 1/75 s, as a
// drive's table of contents gives it: the first track of an ordinary disc
// starts at frame 150, after the two-second lead-in. The MCI layer converts
// to and from MMTIME (MMTIME_PER_FRAME) and packed minutes-seconds-frames.
//
// A drive is called from one thread at a time (the MCI layer serialises the
// commands of a device); a drive that plays by itself does so on a thread of
// its own, and Mode and Position report where that thread has got to.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/mmpm/os2mmpm.h"

namespace mmpm {

struct CdTrackInfo {
  int number = 0;          // 1 .. 99
  bool audio = true;       // false for a data track
  std::int32_t start = 0;  // first frame
  std::int32_t end = 0;    // frame just past the track
};

enum class CdMode { kNotReady, kPaused, kPlaying, kStopped };

class CdDrive {
 public:
  virtual ~CdDrive() = default;

  // The table of contents, in disc order; false when there is no disc (tray
  // open, empty drive) or it cannot be read.
  virtual bool ReadToc(std::vector<CdTrackInfo>* tracks) = 0;
  // kNotReady without a disc.
  virtual CdMode Mode() = 0;
  // The play position while playing or paused; stopped, where the drive
  // rests (the MCI layer answers it as the position in every mode but
  // kNotReady).
  virtual std::int32_t Position() = 0;
  // Starts playing frames from .. to - 1 and returns at once; the drive stops
  // by itself at `to`. False for a range outside the disc's audio, or when
  // the drive refuses.
  virtual bool Play(std::int32_t from, std::int32_t to) = 0;
  virtual bool Pause() = 0;
  virtual bool Resume() = 0;
  virtual bool Stop() = 0;
  // Opens the tray: the drive then has no disc.
  virtual bool Eject() = 0;
};

// The drives of this machine, in device order, found the first time they are
// asked for: the disc images and empty drives MMPM_CDROM_DRIVES lists, then the
// optical drives (MMPM_CDROM_DEVICES, or /dev/sr*). Each is opened by the MCI
// layer when a device is opened on it.
struct CdDriveSlot {
  std::string name;                                // the device name MCI_SYSINFO answers and MCI_OPEN takes
  std::function<std::unique_ptr<CdDrive>()> open;  // null result: cannot open
};

// While set, the CD audio devices are these drives instead of the machine's
// (a test's scripted ones); an empty optional restores the machine's. Devices
// already open keep their drives. Each slot is opened at the first MCI_OPEN
// of its name and the drive it gives is shared by every device opened on it
// until the list is read again: at this call, and at an MCI_SYSINFO count
// while no CD audio device is open.
void SetCdDrivesForTesting(std::optional<std::vector<CdDriveSlot>> drives);

// While set, every command sent to a CD audio device (and MCI_SYSINFO and
// MCI_OPEN for that device type, and the CD commands sent to an identifier no
// device holds) is first shown to the hook, which may answer it in the
// stand-in's place by returning a result code, after filling the record as it
// likes; std::nullopt lets the stand-in carry it out. Lets tests script
// refusals and answers no drive gives. Called on the sending thread with no
// lock of the stand-in held; a null hook removes it.
using CdCommandHook =
    std::function<std::optional<ULONG>(USHORT device, USHORT message, ULONG flags, PVOID parms)>;
void SetCdCommandHookForTesting(CdCommandHook hook);

}  // namespace mmpm
