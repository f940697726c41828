// The CD-ROM driver over the media control interface. Commands are sent with
// mciSendCommand to the device opened for each ZAN_CD; only running out of
// memory sets a message here, every other refusal leaves the message as it
// was and answers -1.
#include "cdrom/os2/mci_cdrom.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "zan/error.h"

namespace {

constexpr ULONG kAnswerSize = 128;
constexpr ULONG kTocEntryBytes = sizeof(MCI_TOC_REC);

char* drive_names[mcicd::kMaxDrives] = {};
int named_drives = 0;

bool Send(USHORT device, USHORT message, ULONG flags, void* parms) {
  return (mciSendCommand(device, message, flags, parms, 0) & 0xFFFF) == 0;
}

USHORT DeviceOf(const ZAN_CD* cdrom) { return static_cast<USHORT>(cdrom->device); }

// One status item of the drive, or false when the device refuses it.
bool StatusItem(const ZAN_CD* cdrom, ULONG item, ULONG* answer) {
  MCI_STATUS_PARMS status = {};
  status.ulItem = item;
  if (!Send(DeviceOf(cdrom), MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM, &status)) return false;
  *answer = status.ulReturn;
  return true;
}

bool Paused(const ZAN_CD* cdrom) {
  ULONG mode = 0;
  return StatusItem(cdrom, MCI_STATUS_MODE, &mode) && mode == MCI_MODE_PAUSE;
}

// A paused device takes a new play or a stop only once it runs again; the
// command after this one waits, so this one need not.
void ResumeWithoutWait(const ZAN_CD* cdrom) {
  MCI_GENERIC_PARMS generic = {};
  Send(DeviceOf(cdrom), MCI_RESUME, 0, &generic);
}

bool GenericCommand(const ZAN_CD* cdrom, USHORT message) {
  MCI_GENERIC_PARMS generic = {};
  return Send(DeviceOf(cdrom), message, MCI_WAIT, &generic);
}

void FreeNames() {
  for (char*& name : drive_names) {
    std::free(name);
    name = nullptr;
  }
  named_drives = 0;
}

// A copy of a name text the system answered, which it need not have ended.
char* KeepName(const char* answer) {
  const std::size_t length = strnlen(answer, kAnswerSize - 1);
  auto* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, answer, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

namespace mcicd {

ULONG PackMsf(int frames) {
  const int minutes = frames / (60 * ZAN_CD_FPS);
  const int seconds = frames / ZAN_CD_FPS % 60;
  const int rest = frames % ZAN_CD_FPS;
  return static_cast<ULONG>(minutes & 0xFF) | static_cast<ULONG>(seconds) << 8 |
         static_cast<ULONG>(rest) << 16;
}

Uint32 MmtimeToFrames(ULONG mmtime) {
  // Wide, so that no answer of the system wraps in the product.
  return static_cast<Uint32>(std::uint64_t{mmtime} * ZAN_CD_FPS / 3000);
}

int ParseDriveCount(const char* answer) {
  const char* p = answer;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int count = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    count = count * 10 + (*p - '0');
    if (count > kMaxDrives) count = kMaxDrives + 1;
  }
  if (negative) return 0;
  return count > kMaxDrives ? kMaxDrives : count;
}

}  // namespace mcicd

const CDDriverEntry MCICD_bootstrap = {"mci", MCICD_Start, MCICD_Stop};

int MCICD_Start(CDDriver* driver, int* drive_count) {
  *driver = {
      .DriveName = MCICD_DriveName,
      .OpenDrive = MCICD_OpenDrive,
      .ReadTOC = MCICD_ReadTOC,
      .QueryStatus = MCICD_QueryStatus,
      .PlayFrames = MCICD_PlayFrames,
      .PauseDrive = MCICD_PauseDrive,
      .ResumeDrive = MCICD_ResumeDrive,
      .StopDrive = MCICD_StopDrive,
      .EjectDisc = MCICD_EjectDisc,
      .CloseDrive = MCICD_CloseDrive,
  };

  FreeNames();
  char answer[kAnswerSize] = {};
  MCI_SYSINFO_PARMS info = {};
  info.pszReturn = answer;
  info.ulRetSize = kAnswerSize;
  info.usDeviceType = MCI_DEVTYPE_CD_AUDIO;
  if (!Send(0, MCI_SYSINFO, MCI_WAIT | MCI_SYSINFO_QUANTITY, &info)) return -1;
  answer[kAnswerSize - 1] = '\0';
  const int count = mcicd::ParseDriveCount(answer);

  for (int n = 1; n <= count; ++n) {
    std::memset(answer, 0, sizeof answer);
    info.ulNumber = static_cast<ULONG>(n);
    // A device that will not name itself keeps an empty name; opening it
    // then fails.
    Send(0, MCI_SYSINFO, MCI_WAIT | MCI_SYSINFO_NAME, &info);
    drive_names[n - 1] = KeepName(answer);
    if (drive_names[n - 1] == nullptr) {
      FreeNames();
      ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
      return -1;
    }
  }
  named_drives = count;
  *drive_count = count;
  return 0;
}

void MCICD_Stop(int* drive_count) {
  FreeNames();
  *drive_count = 0;
}

const char* MCICD_DriveName(int drive) {
  if (drive < 0 || drive >= named_drives) return "";
  return drive_names[drive];
}

int MCICD_OpenDrive(int drive) {
  if (drive < 0 || drive >= named_drives) return -1;
  MCI_OPEN_PARMS open = {};
  open.pszDeviceType = drive_names[drive];
  if (!Send(0, MCI_OPEN, MCI_WAIT, &open)) return -1;

  MCI_SET_PARMS set = {};
  set.ulTimeFormat = MCI_FORMAT_MSF;
  if (!Send(open.usDeviceID, MCI_SET, MCI_WAIT | MCI_SET_TIME_FORMAT, &set)) {
    MCI_GENERIC_PARMS generic = {};
    Send(open.usDeviceID, MCI_CLOSE, MCI_WAIT, &generic);
    return -1;
  }
  return open.usDeviceID;
}

int MCICD_ReadTOC(ZAN_CD* cdrom) {
  // The table does not change under a playing disc; the one read before the
  // play stays.
  if (cdrom->status == ZAN_CDSTATUS_PLAYING || cdrom->status == ZAN_CDSTATUS_PAUSED) return 0;

  ULONG tracks = 0;
  if (!StatusItem(cdrom, MCI_STATUS_NUMBER_OF_TRACKS, &tracks)) return -1;
  const int count = tracks > ZAN_MAX_TRACKS ? ZAN_MAX_TRACKS : static_cast<int>(tracks);
  cdrom->track_count = count;
  if (count == 0) {
    cdrom->tracks[0] = ZAN_CDtrack{};
    return 0;
  }

  const ULONG size = static_cast<ULONG>(count) * kTocEntryBytes;
  auto* buffer = static_cast<Uint8*>(std::calloc(static_cast<std::size_t>(count), kTocEntryBytes));
  if (buffer == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return -1;
  }
  MCI_TOC_PARMS toc = {};
  toc.pBuf = buffer;
  toc.ulBufSize = size;
  if (!Send(DeviceOf(cdrom), MCI_GETTOC, MCI_WAIT, &toc)) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    std::free(buffer);
    return -1;
  }

  MCI_TOC_REC entry = {};
  for (int i = 0; i < count; ++i) {
    std::memcpy(&entry, buffer + static_cast<std::size_t>(i) * kTocEntryBytes, kTocEntryBytes);
    MCI_STATUS_PARMS type = {};
    type.ulItem = MCI_CD_STATUS_TRACK_TYPE;
    type.ulValue = entry.TrackNum;
    if (!Send(DeviceOf(cdrom), MCI_STATUS, MCI_WAIT | MCI_STATUS_ITEM | MCI_TRACK, &type)) {
      std::free(buffer);
      return -1;
    }
    ZAN_CDtrack& track = cdrom->tracks[i];
    track.number = entry.TrackNum;
    track.kind = type.ulReturn == MCI_CD_TRACK_AUDIO ? ZAN_TRACK_AUDIO : ZAN_TRACK_DATA;
    // A track that ends before it starts holds nothing, rather than most of
    // the address range.
    const ULONG span = entry.ulEndAddr > entry.ulStartAddr ? entry.ulEndAddr - entry.ulStartAddr : 0;
    track.length = mcicd::MmtimeToFrames(span);
    track.offset = mcicd::MmtimeToFrames(entry.ulStartAddr);
  }
  ZAN_CDtrack& end = cdrom->tracks[count];
  end = ZAN_CDtrack{};
  end.offset = mcicd::MmtimeToFrames(entry.ulEndAddr);
  std::free(buffer);
  return 0;
}

ZAN_CDstatus MCICD_QueryStatus(ZAN_CD* cdrom, Uint32* position) {
  ULONG mode = 0;
  ZAN_CDstatus status = ZAN_CDSTATUS_ERROR;
  if (StatusItem(cdrom, MCI_STATUS_MODE, &mode)) {
    switch (mode) {
      case MCI_MODE_NOT_READY:
        status = ZAN_CDSTATUS_EMPTY;
        break;
      case MCI_MODE_PAUSE:
        status = ZAN_CDSTATUS_PAUSED;
        break;
      case MCI_MODE_PLAY:
        status = ZAN_CDSTATUS_PLAYING;
        break;
      case MCI_MODE_STOP:
        status = ZAN_CDSTATUS_STOPPED;
        break;
      default:
        break;
    }
  }
  if (position == nullptr) return status;

  *position = 0;
  if (status == ZAN_CDSTATUS_PLAYING || status == ZAN_CDSTATUS_PAUSED) {
    ULONG at = 0;
    if (!StatusItem(cdrom, MCI_STATUS_POSITION, &at)) return ZAN_CDSTATUS_ERROR;
    *position = mcicd::MmtimeToFrames(at);
  }
  return status;
}

int MCICD_PlayFrames(ZAN_CD* cdrom, int start, int length) {
  // Positions a play command cannot carry are refused, not sent wrapped.
  if (start < 0 || length < 0 || start > kCDLastPlayableFrame - length) return -1;
  MCI_PLAY_PARMS play = {};
  play.ulFrom = mcicd::PackMsf(start);
  play.ulTo = mcicd::PackMsf(start + length);
  if (Paused(cdrom)) ResumeWithoutWait(cdrom);
  return Send(DeviceOf(cdrom), MCI_PLAY, MCI_FROM | MCI_TO, &play) ? 0 : -1;
}

int MCICD_PauseDrive(ZAN_CD* cdrom) { return GenericCommand(cdrom, MCI_PAUSE) ? 0 : -1; }

int MCICD_ResumeDrive(ZAN_CD* cdrom) { return GenericCommand(cdrom, MCI_RESUME) ? 0 : -1; }

int MCICD_StopDrive(ZAN_CD* cdrom) {
  if (Paused(cdrom)) ResumeWithoutWait(cdrom);
  return GenericCommand(cdrom, MCI_STOP) ? 0 : -1;
}

int MCICD_EjectDisc(ZAN_CD* cdrom) {
  MCI_SET_PARMS set = {};
  return Send(DeviceOf(cdrom), MCI_SET, MCI_WAIT | MCI_SET_DOOR_OPEN, &set) ? 0 : -1;
}

void MCICD_CloseDrive(ZAN_CD* cdrom) { GenericCommand(cdrom, MCI_CLOSE); }
