// The CD-ROM driver over the multimedia system's CD audio devices: each drive
// operation is one or a few media-control commands to the drive's device.
#pragma once

#include "cdrom/cd_driver.h"
#include "platform/mmpm/os2mmpm.h"
#include "zan/cdrom.h"

// The entry by which the subsystem starts this driver.
extern const CDDriverEntry MCICD_bootstrap;

// Counts and names the CD audio devices (at most kMaxDrives) and fills the
// table: 0, or -1 ("Out of memory" when a name cannot be kept).
int MCICD_Start(CDDriver* driver, int* drive_count);
void MCICD_Stop(int* drive_count);

const char* MCICD_DriveName(int drive);
int MCICD_OpenDrive(int drive);
int MCICD_ReadTOC(ZAN_CD* cdrom);
ZAN_CDstatus MCICD_QueryStatus(ZAN_CD* cdrom, Uint32* position);
int MCICD_PlayFrames(ZAN_CD* cdrom, int start, int length);
int MCICD_PauseDrive(ZAN_CD* cdrom);
int MCICD_ResumeDrive(ZAN_CD* cdrom);
int MCICD_StopDrive(ZAN_CD* cdrom);
int MCICD_EjectDisc(ZAN_CD* cdrom);
void MCICD_CloseDrive(ZAN_CD* cdrom);

namespace mcicd {

inline constexpr int kMaxDrives = 16;

// A frame count as minutes in the low byte, seconds in the next and frames
// in the third, the way MCI_PLAY takes positions in MCI_FORMAT_MSF.
ULONG PackMsf(int frames);

// Media time (1/3000 s) to frames, truncating.
Uint32 MmtimeToFrames(ULONG mmtime);

// The drive count an MCI_SYSINFO quantity answer gives: the decimal number at
// its start, after blanks and a sign; none and negatives count 0, more than
// kMaxDrives count kMaxDrives.
int ParseDriveCount(const char* answer);

}  // namespace mcicd
