// The CD audio commands as a client sends them, one call each, for the CD
// suites: counts and names, open and close, status items, the table of
// contents and plays given in frames (packed into minutes-seconds-frames here).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mmpm/os2mmpm.h"

namespace cd_test {

inline ULONG PackMsf(std::int32_t frame) {
  return static_cast<ULONG>(frame / 4500) | static_cast<ULONG>(frame / 75 % 60) << 8 |
         static_cast<ULONG>(frame % 75) << 16;
}

inline ULONG PackMsf(ULONG minutes, ULONG seconds, ULONG frames) {
  return minutes | seconds << 8 | frames << 16;
}

// MCI_SYSINFO into a 128-byte text, as the CD-ROM driver asks.
inline ULONG SysInfo(ULONG flags, ULONG number, std::string* text) {
  char answer[128] = "untouched";
  MCI_SYSINFO_PARMS parms{};
  parms.pszReturn = answer;
  parms.ulRetSize = sizeof answer;
  parms.ulNumber = number;
  parms.usDeviceType = MCI_DEVTYPE_CD_AUDIO;
  const ULONG result = mciSendCommand(0, MCI_SYSINFO, MCI_WAIT | flags, &parms, 0);
  *text = answer;
  return result;
}

// The number of CD audio devices, -1 on a refusal.
inline int Count() {
  std::string text;
  if (SysInfo(MCI_SYSINFO_QUANTITY, 0, &text) != MCIERR_SUCCESS) return -1;
  return std::stoi(text);
}

inline std::string Name(ULONG number) {
  std::string text;
  return SysInfo(MCI_SYSINFO_NAME, number, &text) == MCIERR_SUCCESS ? text : "(refused)";
}

inline ULONG Open(const std::string& name, USHORT* id) {
  MCI_OPEN_PARMS parms{};
  parms.pszDeviceType = const_cast<PSZ>(name.c_str());
  const ULONG result = mciSendCommand(0, MCI_OPEN, MCI_WAIT, &parms, 0);
  *id = parms.usDeviceID;
  return result;
}

// A message whose record holds only the callback window.
inline ULONG Generic(USHORT id, USHORT message, ULONG flags = MCI_WAIT) {
  MCI_GENERIC_PARMS parms{};
  return mciSendCommand(id, message, flags, &parms, 0);
}

inline ULONG Close(USHORT id) { return Generic(id, MCI_CLOSE); }

inline ULONG Status(USHORT id, ULONG item, ULONG* answer, ULONG track = 0) {
  MCI_STATUS_PARMS parms{};
  parms.ulItem = item;
  parms.ulValue = track;
  parms.ulReturn = 0xDEADBEEF;
  const ULONG flags = MCI_WAIT | MCI_STATUS_ITEM | (item == MCI_CD_STATUS_TRACK_TYPE ? MCI_TRACK : 0);
  const ULONG result = mciSendCommand(id, MCI_STATUS, flags, &parms, 0);
  *answer = parms.ulReturn;
  return result;
}

// The mode (MCI_MODE_*), 0 on a refusal.
inline ULONG Mode(USHORT id) {
  ULONG mode = 0;
  return Status(id, MCI_STATUS_MODE, &mode) == MCIERR_SUCCESS ? mode : 0;
}

// The position in frames, -1 on a refusal.
inline std::int64_t Position(USHORT id) {
  ULONG mmtime = 0;
  if (Status(id, MCI_STATUS_POSITION, &mmtime) != MCIERR_SUCCESS) return -1;
  return mmtime / MMTIME_PER_FRAME;
}

inline ULONG SetTimeFormat(USHORT id, ULONG format) {
  MCI_SET_PARMS parms{};
  parms.ulTimeFormat = format;
  return mciSendCommand(id, MCI_SET, MCI_WAIT | MCI_SET_TIME_FORMAT, &parms, 0);
}

inline ULONG OpenDoor(USHORT id) {
  MCI_SET_PARMS parms{};
  return mciSendCommand(id, MCI_SET, MCI_WAIT | MCI_SET_DOOR_OPEN, &parms, 0);
}

// MCI_PLAY from `from` to `to` (frames), without waiting.
inline ULONG Play(USHORT id, std::int32_t from, std::int32_t to, ULONG flags = MCI_FROM | MCI_TO) {
  MCI_PLAY_PARMS parms{};
  parms.ulFrom = PackMsf(from);
  parms.ulTo = PackMsf(to);
  return mciSendCommand(id, MCI_PLAY, flags, &parms, 0);
}

// The whole table of contents; an empty one on a refusal.
// The entries are packed: copy a field (ULONG{entry.ulStartAddr}) before
// binding it to a reference, as EXPECT_EQ does.
inline std::vector<MCI_TOC_REC> Toc(USHORT id, ULONG* result = nullptr) {
  std::vector<MCI_TOC_REC> entries(100);
  MCI_TOC_PARMS parms{};
  parms.pBuf = entries.data();
  parms.ulBufSize = static_cast<ULONG>(entries.size() * sizeof(MCI_TOC_REC));
  const ULONG answer = mciSendCommand(id, MCI_GETTOC, MCI_WAIT, &parms, 0);
  if (result) *result = answer;
  entries.resize(answer == MCIERR_SUCCESS ? parms.ulBufSize / sizeof(MCI_TOC_REC) : 0);
  return entries;
}

}  // namespace cd_test
