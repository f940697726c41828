// The CD audio devices of the multimedia stand-in: the MCI commands for them
// (mci.cc), the machine's drive list (machine.cc) and the kinds of drive
// behind it (image_drive.cc, libcdio/). mciSendCommand hands every command
// meant for a CD audio device here; the device identifiers come from the same
// space as the amplifier-mixer's.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mmpm/backend.h"
#include "platform/mmpm/cddrive.h"
#include "platform/mmpm/os2mmpm.h"

namespace mmpm {

// ---- shared with the amplifier-mixer (mmpm.cc) ----

// A device identifier no open device holds (nor has held lately), reserved
// until ReleaseDeviceId; 0 when every one is taken.
USHORT ReserveDeviceId();
void ReleaseDeviceId(USHORT id);

// Opens the sound output an amplifier-mixer opened now would play through
// (the test override, MMPM_BACKEND, else ALSA when its PCM opens, else the
// virtual output); null when none opens.
const Backend* OpenSoundOutput(Stream** stream);

namespace cdaudio {

// Whether mciSendCommand should hand this command to SendCommand without
// looking further: the messages only CD devices take (MCI_SYSINFO, MCI_OPEN by
// name), and every message to an open CD audio device. The CD-only messages to
// an identifier no device holds go here too (mmpm.cc decides that).
bool TakesCommand(USHORT device, USHORT message, ULONG flags);
// MCI_PLAY, MCI_PAUSE, MCI_STATUS, MCI_SET, MCI_GETTOC, MCI_RESUME, MCI_SYSINFO.
bool IsCdMessage(USHORT message);

ULONG SendCommand(USHORT device, USHORT message, ULONG flags, PVOID parms);

// ---- the machine's drives ----

// The drive list as the environment describes it now: MMPM_CDROM_DRIVES, then
// the optical drives. Names are "CDAUDIO01", "CDAUDIO02", ... in that order.
std::vector<CdDriveSlot> MachineDrives();

// The entries of a `:`-separated list, the empty ones left out.
std::vector<std::string> SplitList(std::string_view list);

// A drive with no disc, for `empty` entries and for drives that cannot be
// read: kNotReady, every action refused.
std::unique_ptr<CdDrive> EmptyDrive();

// A drive holding the disc image of a CUE sheet, played through the sound
// output. A sheet that cannot be read gives a drive with no disc, after one
// line on standard error naming the sheet and the reason.
std::unique_ptr<CdDrive> OpenImageDrive(const std::string& sheet);

#ifdef ZAN_HAVE_LIBCDIO
// The optical drives of the machine: the paths in MMPM_CDROM_DEVICES
// (`:`-separated) when it is set, else /dev/sr0, /dev/sr1, ... in number order.
std::vector<std::string> OpticalDrivePaths();
// A Linux optical drive through libcdio. A path libcdio cannot open as a drive
// gives a drive with no disc, after one line on standard error.
std::unique_ptr<CdDrive> OpenOpticalDrive(const std::string& path);
#endif

}  // namespace cdaudio
}  // namespace mmpm
