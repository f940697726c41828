// The CD-ROM front end: argument checks, the default drive, the table of
// contents kept in the client's record and the turning of tracks into frame
// ranges. Every drive operation goes through the driver's table.
#include <cstdint>
#include <cstdlib>

#include "cdrom/cd_driver.h"
#include "cdrom/os2/mci_cdrom.h"
#include "core/error.h"
#include "zan/cdrom.h"
#include "zan/error.h"

namespace {

// A drive plays this many frames less than it is asked for.
constexpr std::int64_t kPlayShortFrames = 10;

// The subsystem is used from the thread that started it, one call at a time.
CDDriver cd_driver = {};
const CDDriverEntry* driver_entry = &MCICD_bootstrap;
bool initialized = false;
int drive_count = 0;
ZAN_CD* default_cdrom = nullptr;

bool CheckInit(bool resolve, ZAN_CD** cdrom) {
  bool okay = initialized;
  if (resolve && *cdrom == nullptr) {
    *cdrom = default_cdrom;
    if (*cdrom == nullptr) {
      ZAN_SetError("CD-ROM not opened");
      okay = false;
    }
  }
  if (!initialized) ZAN_SetError("CD-ROM subsystem not initialized");
  return okay;
}

bool ValidDrive(int drive) {
  if (drive >= 0 && drive < drive_count) return true;
  ZAN_SetError("Invalid CD-ROM drive index");
  return false;
}

// The frame just past the disc's last track, as the table read last says.
std::int64_t DiscEnd(const ZAN_CD* cdrom) { return cdrom->tracks[cdrom->track_count].offset; }

// Plays a range the drive can be told: inside the disc when the record holds
// its table, and within what a play command can name. Nothing to play never
// reaches the drive.
int PlayRange(ZAN_CD* cdrom, std::int64_t start, std::int64_t length) {
  const std::int64_t end = start + length;
  if (start < 0 || length < 0 || end > kCDLastPlayableFrame ||
      (cdrom->track_count > 0 && end > DiscEnd(cdrom))) {
    ZAN_SetError("Invalid play length");
    return -1;
  }
  if (length == 0) return 0;
  return cd_driver.PlayFrames(cdrom, static_cast<int>(start), static_cast<int>(length));
}

// Places the play position in the table: the last track starting at or
// before it, and how far into that track it is.
void FindCurrentTrack(ZAN_CD* cdrom, Uint32 position) {
  if (cdrom->track_count <= 0) return;
  int i = 1;
  while (i < cdrom->track_count && cdrom->tracks[i].offset <= position) ++i;
  cdrom->current_track = i - 1;
  const std::int64_t into = std::int64_t{position} - cdrom->tracks[i - 1].offset;
  // A position in the lead-in before the first track counts as its start.
  cdrom->current_frame = into < 0 ? 0 : static_cast<int>(into);
}

}  // namespace

void ZAN_CDSetDriverForTesting(const CDDriverEntry* entry) {
  driver_entry = entry != nullptr ? entry : &MCICD_bootstrap;
}

int ZAN_CDStart() {
  drive_count = 0;
  cd_driver = {};
  const int result = driver_entry->Start(&cd_driver, &drive_count);
  if (result == 0) initialized = true;
  default_cdrom = nullptr;
  return result;
}

void ZAN_CDQuit() {
  driver_entry->Stop(&drive_count);
  initialized = false;
}

int ZAN_CDNumDrives() {
  if (!CheckInit(false, nullptr)) return -1;
  return drive_count;
}

const char* ZAN_CDName(int drive) {
  if (!CheckInit(false, nullptr) || !ValidDrive(drive)) return nullptr;
  if (cd_driver.DriveName == nullptr) return "";
  return cd_driver.DriveName(drive);
}

ZAN_CD* ZAN_CDOpen(int drive) {
  if (!CheckInit(false, nullptr) || !ValidDrive(drive)) return nullptr;
  auto* cdrom = static_cast<ZAN_CD*>(std::calloc(1, sizeof(ZAN_CD)));
  if (cdrom == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  const int device = cd_driver.OpenDrive(drive);
  if (device < 0) {
    std::free(cdrom);
    return nullptr;
  }
  cdrom->device = device;
  default_cdrom = cdrom;
  return cdrom;
}

ZAN_CDstatus ZAN_CDStatus(ZAN_CD* cdrom) {
  if (!CheckInit(true, &cdrom)) return ZAN_CDSTATUS_ERROR;

  // While the drive plays or is paused the driver does not read the table
  // again; the one read last stays the record's, with its count.
  const int kept_count = cdrom->track_count;
  cdrom->track_count = 0;
  cdrom->current_track = 0;
  cdrom->current_frame = 0;

  Uint32 position = 0;
  const ZAN_CDstatus status = cd_driver.QueryStatus(cdrom, &position);
  cdrom->status = status;
  if (!ZAN_CD_INDRIVE(status)) return status;

  if (cd_driver.ReadTOC(cdrom) < 0) {
    // Whatever the driver managed to fill is not a table to play from.
    cdrom->track_count = 0;
    return ZAN_CDSTATUS_ERROR;
  }
  if (status == ZAN_CDSTATUS_PLAYING || status == ZAN_CDSTATUS_PAUSED) {
    if (cdrom->track_count == 0) cdrom->track_count = kept_count;
    FindCurrentTrack(cdrom, position);
  }
  return status;
}

int ZAN_CDPlayTracks(ZAN_CD* cdrom, int first_track, int first_frame, int num_tracks, int num_frames) {
  if (!CheckInit(true, &cdrom)) return -1;
  const int track_count = cdrom->track_count;
  if (first_track < 0 || first_track >= track_count) {
    ZAN_SetError("Invalid starting track");
    return -1;
  }

  // Sums of client numbers are taken wide: no argument may wrap them.
  std::int64_t end_track = track_count;
  std::int64_t end_frame = 0;
  if (num_tracks != 0 || num_frames != 0) {
    end_track = std::int64_t{first_track} + num_tracks;
    end_frame = num_frames;
    if (num_tracks == 0) end_frame += first_frame;
  }
  if (end_track > track_count || end_track < 0) {
    ZAN_SetError("Invalid play length");
    return -1;
  }

  // The skip stops at the end entry: a range of data tracks only has no track
  // to start in.
  while (first_track <= end_track && first_track < track_count &&
         cdrom->tracks[first_track].kind == ZAN_TRACK_DATA) {
    ++first_track;
  }
  if (first_track >= track_count || first_frame < 0 ||
      first_frame >= static_cast<std::int64_t>(cdrom->tracks[first_track].length)) {
    ZAN_SetError("Invalid starting frame for track %d", first_track);
    return -1;
  }

  while (end_track > first_track && cdrom->tracks[end_track - 1].kind == ZAN_TRACK_DATA) --end_track;
  if (end_frame > static_cast<std::int64_t>(cdrom->tracks[end_track].length)) {
    ZAN_SetError("Invalid ending frame for track %d", static_cast<int>(end_track));
    return -1;
  }

  const std::int64_t start = std::int64_t{cdrom->tracks[first_track].offset} + first_frame;
  const std::int64_t length =
      std::int64_t{cdrom->tracks[end_track].offset} + end_frame - start - kPlayShortFrames;
  if (length < 0) return 0;
  return PlayRange(cdrom, start, length);
}

int ZAN_CDPlay(ZAN_CD* cdrom, int start, int length) {
  if (!CheckInit(true, &cdrom)) return -1;
  return PlayRange(cdrom, start, length);
}

int ZAN_CDPause(ZAN_CD* cdrom) {
  if (!CheckInit(true, &cdrom)) return -1;
  if (cd_driver.QueryStatus(cdrom, nullptr) != ZAN_CDSTATUS_PLAYING) return 0;
  return cd_driver.PauseDrive(cdrom);
}

int ZAN_CDResume(ZAN_CD* cdrom) {
  if (!CheckInit(true, &cdrom)) return -1;
  if (cd_driver.QueryStatus(cdrom, nullptr) != ZAN_CDSTATUS_PAUSED) return 0;
  return cd_driver.ResumeDrive(cdrom);
}

int ZAN_CDStop(ZAN_CD* cdrom) {
  if (!CheckInit(true, &cdrom)) return -1;
  const ZAN_CDstatus status = cd_driver.QueryStatus(cdrom, nullptr);
  if (status != ZAN_CDSTATUS_PLAYING && status != ZAN_CDSTATUS_PAUSED) return 0;
  return cd_driver.StopDrive(cdrom);
}

int ZAN_CDEject(ZAN_CD* cdrom) {
  if (!CheckInit(true, &cdrom)) return -1;
  return cd_driver.EjectDisc(cdrom);
}

void ZAN_CDClose(ZAN_CD* cdrom) {
  if (!CheckInit(true, &cdrom)) return;
  cd_driver.CloseDrive(cdrom);
  std::free(cdrom);
  default_cdrom = nullptr;
}
