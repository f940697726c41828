// The MCI commands of the CD audio devices. A device is one open of a drive
// of the drive list; every device open on a drive shares that drive, as
// programs sharing a machine's drive do, and the drive outlives its devices
// (a disc goes on playing after MCI_CLOSE) until the list is read again.
//
// Locking: the table lock guards the drive list, the open devices and the
// test hooks; it is never held while a drive is called for a command. Each
// drive has a lock of its own that serialises the commands of every device
// open on it, so a drive is called from one thread at a time.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/mmpm/cdaudio/cdaudio.h"

namespace mmpm {
namespace cdaudio {
namespace {

// A disc holds at most 99 tracks; a drive that claims more is cut to them.
constexpr std::size_t kMaxTracks = 99;

struct SharedDrive {
  std::mutex lock;
  std::unique_ptr<CdDrive> drive;
};

struct Slot {
  CdDriveSlot source;
  std::shared_ptr<SharedDrive> drive;  // made at the first open
};

struct CdDevice {
  USHORT id = 0;
  std::shared_ptr<SharedDrive> drive;
  bool closed = false;  // under drive->lock
};

struct Table {
  std::mutex lock;
  std::vector<Slot> slots;
  bool listed = false;
  std::optional<std::vector<CdDriveSlot>> test_drives;
  std::map<USHORT, std::shared_ptr<CdDevice>> devices;
  CdCommandHook hook;
};

// Never destroyed: a drive may still be playing when the process exits.
Table& Cd() {
  static Table* table = new Table;
  return *table;
}

// Reads the list again, with the table lock held; hands back the drives it
// let go, to be destroyed (their playing ended) once the lock is released.
std::vector<std::shared_ptr<SharedDrive>> ReadList(Table& t) {
  std::vector<std::shared_ptr<SharedDrive>> old;
  for (Slot& slot : t.slots) {
    if (slot.drive) old.push_back(std::move(slot.drive));
  }
  t.slots.clear();
  for (CdDriveSlot& source : t.test_drives ? *t.test_drives : MachineDrives()) {
    t.slots.push_back(Slot{std::move(source), nullptr});
  }
  t.listed = true;
  return old;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

ULONG ModeValue(CdMode mode) {
  switch (mode) {
    case CdMode::kPaused:
      return MCI_MODE_PAUSE;
    case CdMode::kPlaying:
      return MCI_MODE_PLAY;
    case CdMode::kStopped:
      return MCI_MODE_STOP;
    case CdMode::kNotReady:
      break;
  }
  return MCI_MODE_NOT_READY;
}

// The answer text into the caller's buffer, NUL-terminated, or a refusal
// when it does not fit; never a byte past ulRetSize.
ULONG Answer(MCI_SYSINFO_PARMS* parms, const std::string& text) {
  if (text.size() >= parms->ulRetSize) return MCIERR_OUTOFRANGE;
  std::memcpy(parms->pszReturn, text.c_str(), text.size() + 1);
  return MCIERR_SUCCESS;
}

ULONG SysInfo(ULONG flags, MCI_SYSINFO_PARMS* parms) {
  const ULONG what = flags & (MCI_SYSINFO_QUANTITY | MCI_SYSINFO_NAME);
  if (what == 0) return MCIERR_MISSING_FLAG;
  if (what == (MCI_SYSINFO_QUANTITY | MCI_SYSINFO_NAME)) return MCIERR_FLAGS_NOT_COMPATIBLE;
  if (!parms->pszReturn) return MCIERR_MISSING_PARAMETER;
  if (parms->ulRetSize == 0) return MCIERR_OUTOFRANGE;
  // A caller that copies the text without looking at the answer gets an
  // empty one rather than what its buffer held.
  parms->pszReturn[0] = '\0';
  if (parms->usDeviceType != MCI_DEVTYPE_CD_AUDIO) return MCIERR_INVALID_DEVICE_NAME;
  Table& t = Cd();
  std::vector<std::shared_ptr<SharedDrive>> dropped;
  std::string text;
  {
    std::lock_guard hold(t.lock);
    // A count is where a program starts its CD work: with no device open it
    // sees the list as the environment has it now.
    if (!t.listed || (what == MCI_SYSINFO_QUANTITY && t.devices.empty())) dropped = ReadList(t);
    if (what == MCI_SYSINFO_QUANTITY) {
      text = std::to_string(t.slots.size());
    } else {
      if (parms->ulNumber < 1 || parms->ulNumber > t.slots.size()) return MCIERR_OUTOFRANGE;
      text = t.slots[parms->ulNumber - 1].source.name;
    }
  }
  return Answer(parms, text);
}

ULONG Open(MCI_OPEN_PARMS* parms) {
  if (!parms->pszDeviceType) return MCIERR_MISSING_PARAMETER;
  // A device type identifier of index 0 (MciDeviceTypeId) sent without
  // MCI_OPEN_TYPE_ID is no name; it lies in the lowest 64 KiB, which are never
  // mapped, so it is no address to read one from either.
  if (reinterpret_cast<std::uintptr_t>(parms->pszDeviceType) < 0x10000) return MCIERR_INVALID_DEVICE_NAME;
  const std::string_view name = parms->pszDeviceType;
  Table& t = Cd();
  std::vector<std::shared_ptr<SharedDrive>> dropped;
  std::lock_guard hold(t.lock);
  if (!t.listed) dropped = ReadList(t);
  const auto slot = std::find_if(t.slots.begin(), t.slots.end(),
                                 [&](const Slot& s) { return SameName(s.source.name, name); });
  if (slot == t.slots.end()) return MCIERR_INVALID_DEVICE_NAME;
  if (!slot->drive) {
    auto drive = slot->source.open ? slot->source.open() : nullptr;
    if (!drive) return MCIERR_HARDWARE;
    slot->drive = std::make_shared<SharedDrive>();
    slot->drive->drive = std::move(drive);
  }
  const USHORT id = ReserveDeviceId();
  if (id == 0) return MCIERR_OUT_OF_MEMORY;
  auto device = std::make_shared<CdDevice>();
  device->id = id;
  device->drive = slot->drive;
  t.devices[id] = device;
  parms->usDeviceID = id;
  return MCIERR_SUCCESS;
}

std::shared_ptr<CdDevice> FindDevice(USHORT id) {
  Table& t = Cd();
  std::lock_guard hold(t.lock);
  const auto found = t.devices.find(id);
  return found == t.devices.end() ? nullptr : found->second;
}

ULONG Close(CdDevice& device) {
  {
    std::lock_guard hold(device.drive->lock);
    if (device.closed) return MCIERR_INVALID_DEVICE_ID;
    device.closed = true;
  }
  {
    Table& t = Cd();
    std::lock_guard hold(t.lock);
    t.devices.erase(device.id);
  }
  ReleaseDeviceId(device.id);
  return MCIERR_SUCCESS;
}

// The disc's tracks, at most 99; DEVICE_NOT_READY without a disc.
ULONG Toc(CdDrive& drive, std::vector<CdTrackInfo>* tracks) {
  tracks->clear();
  if (!drive.ReadToc(tracks) || tracks->empty()) return MCIERR_DEVICE_NOT_READY;
  if (tracks->size() > kMaxTracks) tracks->resize(kMaxTracks);
  return MCIERR_SUCCESS;
}

ULONG Status(CdDrive& drive, ULONG flags, MCI_STATUS_PARMS* parms) {
  if (!(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_FLAG;
  const bool track = flags & MCI_TRACK;
  if (track != (parms->ulItem == MCI_CD_STATUS_TRACK_TYPE)) {
    return track ? MCIERR_FLAGS_NOT_COMPATIBLE : MCIERR_MISSING_FLAG;
  }
  std::vector<CdTrackInfo> tracks;
  switch (parms->ulItem) {
    case MCI_STATUS_MODE:
      parms->ulReturn = ModeValue(drive.Mode());
      return MCIERR_SUCCESS;
    case MCI_STATUS_NUMBER_OF_TRACKS:
      if (const ULONG refused = Toc(drive, &tracks)) return refused;
      parms->ulReturn = static_cast<ULONG>(tracks.size());
      return MCIERR_SUCCESS;
    case MCI_STATUS_POSITION:
      if (drive.Mode() == CdMode::kNotReady) return MCIERR_DEVICE_NOT_READY;
      parms->ulReturn = static_cast<ULONG>(std::max(drive.Position(), 0)) * MMTIME_PER_FRAME;
      return MCIERR_SUCCESS;
    case MCI_CD_STATUS_TRACK_TYPE: {
      if (const ULONG refused = Toc(drive, &tracks)) return refused;
      const auto found = std::find_if(tracks.begin(), tracks.end(), [&](const CdTrackInfo& info) {
        return info.number >= 0 && static_cast<ULONG>(info.number) == parms->ulValue;
      });
      if (found == tracks.end()) return MCIERR_OUTOFRANGE;
      parms->ulReturn = found->audio ? MCI_CD_TRACK_AUDIO : MCI_CD_TRACK_DATA;
      return MCIERR_SUCCESS;
    }
    default:
      return MCIERR_UNSUPPORTED_FUNCTION;
  }
}

ULONG GetToc(CdDrive& drive, MCI_TOC_PARMS* parms) {
  std::vector<CdTrackInfo> tracks;
  if (const ULONG refused = Toc(drive, &tracks)) return refused;
  const ULONG needed = static_cast<ULONG>(tracks.size() * sizeof(MCI_TOC_REC));
  const ULONG given = parms->ulBufSize;
  parms->ulBufSize = needed;
  if (given < needed) return MCIERR_OUTOFRANGE;
  if (!parms->pBuf) return MCIERR_MISSING_PARAMETER;
  auto* out = static_cast<std::uint8_t*>(parms->pBuf);
  for (const CdTrackInfo& info : tracks) {
    MCI_TOC_REC rec{};
    rec.TrackNum = static_cast<BYTE>(info.number);
    rec.ulStartAddr = static_cast<ULONG>(std::max(info.start, 0)) * MMTIME_PER_FRAME;
    rec.ulEndAddr = static_cast<ULONG>(std::max(info.end, 0)) * MMTIME_PER_FRAME;
    rec.Control = info.audio ? 0x00 : 0x40;  // the data bit of the track's control field
    std::memcpy(out, &rec, sizeof rec);
    out += sizeof rec;
  }
  return MCIERR_SUCCESS;
}

ULONG Set(CdDrive& drive, ULONG flags, MCI_SET_PARMS* parms) {
  if (!(flags & (MCI_SET_TIME_FORMAT | MCI_SET_DOOR_OPEN))) return MCIERR_MISSING_FLAG;
  // Minutes-seconds-frames is the devices' one time format, and so also the
  // one they start in.
  if ((flags & MCI_SET_TIME_FORMAT) && parms->ulTimeFormat != MCI_FORMAT_MSF)
    return MCIERR_UNSUPPORTED_FUNCTION;
  if ((flags & MCI_SET_DOOR_OPEN) && !drive.Eject()) return MCIERR_HARDWARE;
  return MCIERR_SUCCESS;
}

// Packed minutes (low byte), seconds and frames (third byte) into a frame.
bool DecodeMsf(ULONG packed, std::int32_t* frame) {
  const ULONG minutes = packed & 0xFF, seconds = packed >> 8 & 0xFF, frames = packed >> 16 & 0xFF;
  if (packed >> 24 != 0 || seconds >= 60 || frames >= 75) return false;
  *frame = static_cast<std::int32_t>((minutes * 60 + seconds) * 75 + frames);
  return true;
}

ULONG Play(CdDrive& drive, ULONG flags, MCI_PLAY_PARMS* parms) {
  std::vector<CdTrackInfo> tracks;
  if (const ULONG refused = Toc(drive, &tracks)) return refused;
  const CdMode mode = drive.Mode();
  const bool moving = mode == CdMode::kPlaying || mode == CdMode::kPaused;
  const auto first_audio =
      std::find_if(tracks.begin(), tracks.end(), [](const CdTrackInfo& info) { return info.audio; });
  std::int32_t from = moving ? drive.Position() : first_audio != tracks.end() ? first_audio->start : 0;
  std::int32_t to = tracks.back().end;
  if ((flags & MCI_FROM) && !DecodeMsf(parms->ulFrom, &from)) return MCIERR_OUTOFRANGE;
  if ((flags & MCI_TO) && !DecodeMsf(parms->ulTo, &to)) return MCIERR_OUTOFRANGE;
  if (from < tracks.front().start || to > tracks.back().end || from > to) return MCIERR_OUTOFRANGE;
  if (from == to) {
    // An empty range plays nothing; the drive ends up stopped.
    if (moving && !drive.Stop()) return MCIERR_HARDWARE;
    return MCIERR_SUCCESS;
  }
  // A drive cannot start playing audio inside a data track; data tracks the
  // range runs into later play as silence.
  const auto start = std::find_if(tracks.begin(), tracks.end(), [&](const CdTrackInfo& info) {
    return from >= info.start && from < info.end;
  });
  if (start == tracks.end() || !start->audio) return MCIERR_OUTOFRANGE;
  return drive.Play(from, to) ? MCIERR_SUCCESS : MCIERR_HARDWARE;
}

// MCI_PAUSE, MCI_RESUME and MCI_STOP: each acts only in the modes it changes.
ULONG Transport(CdDrive& drive, USHORT message) {
  const CdMode mode = drive.Mode();
  if (mode == CdMode::kNotReady) return MCIERR_DEVICE_NOT_READY;
  bool done = true;
  if (message == MCI_PAUSE && mode == CdMode::kPlaying) done = drive.Pause();
  if (message == MCI_RESUME && mode == CdMode::kPaused) done = drive.Resume();
  if (message == MCI_STOP && mode != CdMode::kStopped) done = drive.Stop();
  return done ? MCIERR_SUCCESS : MCIERR_HARDWARE;
}

// MCI_PLAY with MCI_WAIT: returns once the drive no longer plays (the range
// ended, or another thread paused, stopped or closed it).
void WaitForPlayEnd(CdDevice& device) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::lock_guard hold(device.drive->lock);
    if (device.closed || device.drive->drive->Mode() != CdMode::kPlaying) return;
  }
}

ULONG AllowedFlags(USHORT message) {
  switch (message) {
    case MCI_OPEN:
      return MCI_WAIT | MCI_OPEN_SHAREABLE;
    case MCI_CLOSE:
    case MCI_STOP:
    case MCI_PAUSE:
    case MCI_RESUME:
    case MCI_GETTOC:
      return MCI_WAIT;
    case MCI_PLAY:
      return MCI_WAIT | MCI_FROM | MCI_TO;
    case MCI_STATUS:
      return MCI_WAIT | MCI_STATUS_ITEM | MCI_TRACK;
    case MCI_SET:
      return MCI_WAIT | MCI_SET_TIME_FORMAT | MCI_SET_DOOR_OPEN;
    case MCI_SYSINFO:
      return MCI_WAIT | MCI_SYSINFO_QUANTITY | MCI_SYSINFO_NAME;
    default:
      return 0;
  }
}

ULONG Carry(USHORT id, USHORT message, ULONG flags, PVOID parms) {
  const ULONG allowed = AllowedFlags(message);
  if (allowed == 0) return MCIERR_UNRECOGNIZED_COMMAND;
  if (flags & ~allowed) return MCIERR_INVALID_FLAG;
  const bool generic =
      message == MCI_CLOSE || message == MCI_STOP || message == MCI_PAUSE || message == MCI_RESUME;
  if (!parms && !generic) return MCIERR_MISSING_PARAMETER;
  if (message == MCI_SYSINFO) return SysInfo(flags, static_cast<MCI_SYSINFO_PARMS*>(parms));
  if (message == MCI_OPEN) return Open(static_cast<MCI_OPEN_PARMS*>(parms));

  const auto device = FindDevice(id);
  if (!device) return MCIERR_INVALID_DEVICE_ID;
  if (message == MCI_CLOSE) return Close(*device);
  std::unique_lock hold(device->drive->lock);
  if (device->closed) return MCIERR_INVALID_DEVICE_ID;
  CdDrive& drive = *device->drive->drive;
  switch (message) {
    case MCI_STATUS:
      return Status(drive, flags, static_cast<MCI_STATUS_PARMS*>(parms));
    case MCI_GETTOC:
      return GetToc(drive, static_cast<MCI_TOC_PARMS*>(parms));
    case MCI_SET:
      return Set(drive, flags, static_cast<MCI_SET_PARMS*>(parms));
    case MCI_PLAY: {
      const ULONG result = Play(drive, flags, static_cast<MCI_PLAY_PARMS*>(parms));
      if (result != MCIERR_SUCCESS || !(flags & MCI_WAIT)) return result;
      hold.unlock();
      WaitForPlayEnd(*device);
      return MCIERR_SUCCESS;
    }
    default:
      return Transport(drive, message);
  }
}

}  // namespace

bool IsCdMessage(USHORT message) {
  switch (message) {
    case MCI_PLAY:
    case MCI_PAUSE:
    case MCI_STATUS:
    case MCI_SET:
    case MCI_SYSINFO:
    case MCI_GETTOC:
    case MCI_RESUME:
      return true;
    default:
      return false;
  }
}

bool TakesCommand(USHORT device, USHORT message, ULONG flags) {
  if (message == MCI_SYSINFO) return true;
  if (message == MCI_OPEN) return !(flags & MCI_OPEN_TYPE_ID);
  Table& t = Cd();
  std::lock_guard hold(t.lock);
  return t.devices.count(device) != 0;
}

ULONG SendCommand(USHORT device, USHORT message, ULONG flags, PVOID parms) {
  CdCommandHook hook;
  {
    Table& t = Cd();
    std::lock_guard hold(t.lock);
    hook = t.hook;
  }
  if (hook) {
    if (const auto answer = hook(device, message, flags, parms)) return *answer;
  }
  return Carry(device, message, flags, parms);
}

}  // namespace cdaudio

void SetCdDrivesForTesting(std::optional<std::vector<CdDriveSlot>> drives) {
  cdaudio::Table& t = cdaudio::Cd();
  std::vector<std::shared_ptr<cdaudio::SharedDrive>> dropped;
  std::lock_guard hold(t.lock);
  t.test_drives = std::move(drives);
  dropped = cdaudio::ReadList(t);
}

void SetCdCommandHookForTesting(CdCommandHook hook) {
  cdaudio::Table& t = cdaudio::Cd();
  std::lock_guard hold(t.lock);
  t.hook = std::move(hook);
}

}  // namespace mmpm
