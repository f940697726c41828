// The CD-ROM driver table: the operations the one CD-ROM driver fills when the
// subsystem starts and the front end calls for every drive operation, and the
// subsystem's start and stop.
#pragma once

#include "zan/cdrom.h"
#include "zan/types.h"

// The last frame a drive can be told to play up to: a play command carries
// the minutes of a position in one byte.
inline constexpr int kCDLastPlayableFrame = 255 * 60 * ZAN_CD_FPS + 59 * ZAN_CD_FPS + ZAN_CD_FPS - 1;

struct CDDriver {
  // The drive's name, owned by the driver until it stops.
  const char* (*DriveName)(int drive);
  // A device handle >= 0, or -1.
  int (*OpenDrive)(int drive);
  // Fills track_count and tracks; 0, or -1.
  int (*ReadTOC)(ZAN_CD* cdrom);
  // The drive's status; with a position address also the play position in
  // frames from the start of the disc (0 unless playing or paused).
  ZAN_CDstatus (*QueryStatus)(ZAN_CD* cdrom, Uint32* position);
  // Starts playing length frames from frame start and returns at once; 0, or -1.
  int (*PlayFrames)(ZAN_CD* cdrom, int start, int length);
  int (*PauseDrive)(ZAN_CD* cdrom);
  int (*ResumeDrive)(ZAN_CD* cdrom);
  int (*StopDrive)(ZAN_CD* cdrom);
  int (*EjectDisc)(ZAN_CD* cdrom);
  void (*CloseDrive)(ZAN_CD* cdrom);
};

// How the subsystem reaches its driver: Start fills every slot of the table
// and the drive count (0, or -1 with the error set), Stop releases what Start
// made and sets the count to 0.
struct CDDriverEntry {
  const char* name;
  int (*Start)(CDDriver* driver, int* drive_count);
  void (*Stop)(int* drive_count);
};

// Starts the subsystem with its driver: 0, or -1 with the driver's message.
int ZAN_CDStart();

// Stops the subsystem and its driver. Named apart from the exported
// ZAN_CDStop(ZAN_CD*), which stops a drive's play: the two must not be one
// slip of an argument apart.
void ZAN_CDQuit();

// While set, the subsystem starts this driver instead of its own; null puts
// its own back. Takes effect at the next start.
void ZAN_CDSetDriverForTesting(const CDDriverEntry* entry);
