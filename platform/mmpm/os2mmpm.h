// The multimedia-system stand-in: mciSendCommand for the amplifier-mixer
// device and its DART buffers, played through a Linux sound back end
// (backend.h), and for the CD audio devices, played by the drives of
// cddrive.h; with the system's names, parameter blocks, flags and result
// codes. Only the audio and CD-ROM drivers include this header; it is never
// installed.
//
// Fields the system declares as 32-bit addresses or as a 32-bit user word
// that callers fill with an address (ulUserParm) are native pointer width
// here, since this is a 64-bit build.
#pragma once

#include <cstdint>

#include "platform/kernel/os2kernel.h"

using HWND = ULONG;
using BYTE = std::uint8_t;

// Messages.
inline constexpr USHORT MCI_OPEN = 1;
inline constexpr USHORT MCI_CLOSE = 2;
inline constexpr USHORT MCI_PLAY = 4;  // also the mixer's ulFormatMode for playback
inline constexpr USHORT MCI_STOP = 6;
inline constexpr USHORT MCI_PAUSE = 7;
inline constexpr USHORT MCI_STATUS = 10;
inline constexpr USHORT MCI_SET = 12;
inline constexpr USHORT MCI_SYSINFO = 15;
inline constexpr USHORT MCI_GETTOC = 26;
inline constexpr USHORT MCI_RESUME = 29;
inline constexpr USHORT MCI_BUFFER = 62;
inline constexpr USHORT MCI_MIXSETUP = 63;

// Flags common to every message. Commands always complete before
// mciSendCommand returns; MCI_NOTIFY (a message posted to hwndCallback) is
// not offered and answers MCIERR_INVALID_FLAG.
inline constexpr ULONG MCI_NOTIFY = 0x00000001;
inline constexpr ULONG MCI_WAIT = 0x00000002;

// MCI_OPEN flags.
inline constexpr ULONG MCI_OPEN_TYPE_ID = 0x00001000;
inline constexpr ULONG MCI_OPEN_SHAREABLE = 0x00002000;

// Device types: with MCI_OPEN_TYPE_ID the low word of pszDeviceType holds one
// and the high word the device's index (MciDeviceTypeId below).
inline constexpr USHORT MCI_DEVTYPE_CD_AUDIO = 3;
inline constexpr USHORT MCI_DEVTYPE_WAVEFORM_AUDIO = 7;
inline constexpr USHORT MCI_DEVTYPE_AUDIO_AMPMIX = 9;

// MCI_MIXSETUP flags (one of them with each message).
inline constexpr ULONG MCI_MIXSETUP_INIT = 0x00010000;
inline constexpr ULONG MCI_MIXSETUP_DEINIT = 0x00020000;
inline constexpr ULONG MCI_MIXSETUP_QUERYMODE = 0x00040000;

// MCI_BUFFER flags (one of them with each message). MCI_BUFFER_QUEUED answers
// in ulNumBuffers how many descriptors are queued or playing.
inline constexpr ULONG MCI_BUFFER_QUEUED = 0x00010000;
inline constexpr ULONG MCI_ALLOCATE_MEMORY = 0x00040000;
inline constexpr ULONG MCI_DEALLOCATE_MEMORY = 0x00080000;

// Mixer set-up values.
inline constexpr ULONG MCI_WAVE_FORMAT_PCM = 1;

// CD audio devices. Media positions (MCI_STATUS_POSITION, the addresses of
// MCI_GETTOC) are in MMTIME units of 1/3000 s; MCI_PLAY takes from and to in
// the time format set with MCI_SET_TIME_FORMAT (MCI_FORMAT_MSF: minutes in
// the low byte, seconds in the next, frames of 1/75 s in the third).
inline constexpr ULONG MCI_FROM = 0x00000004;              // MCI_PLAY
inline constexpr ULONG MCI_TO = 0x00000008;                // MCI_PLAY
inline constexpr ULONG MCI_TRACK = 0x00000020;             // MCI_STATUS: ulValue is a track number
inline constexpr ULONG MCI_STATUS_ITEM = 0x00000100;       // MCI_STATUS
inline constexpr ULONG MCI_SYSINFO_QUANTITY = 0x00000100;  // MCI_SYSINFO
inline constexpr ULONG MCI_SYSINFO_NAME = 0x00000400;      // MCI_SYSINFO
inline constexpr ULONG MCI_SET_DOOR_OPEN = 0x00002000;     // MCI_SET
inline constexpr ULONG MCI_SET_TIME_FORMAT = 0x00010000;   // MCI_SET
inline constexpr ULONG MCI_FORMAT_MSF = 5;                 // MCI_SET_PARMS::ulTimeFormat
inline constexpr ULONG MCI_STATUS_MODE = 3;                // MCI_STATUS_PARMS::ulItem
inline constexpr ULONG MCI_STATUS_NUMBER_OF_TRACKS = 4;
inline constexpr ULONG MCI_STATUS_POSITION = 5;
inline constexpr ULONG MCI_CD_STATUS_TRACK_TYPE = 0x00002000;
inline constexpr ULONG MCI_MODE_NOT_READY = 1;  // answers of MCI_STATUS_MODE
inline constexpr ULONG MCI_MODE_PAUSE = 2;
inline constexpr ULONG MCI_MODE_PLAY = 3;
inline constexpr ULONG MCI_MODE_STOP = 4;
inline constexpr ULONG MCI_CD_TRACK_AUDIO = 1;  // answers of MCI_CD_STATUS_TRACK_TYPE
inline constexpr ULONG MCI_CD_TRACK_DATA = 2;
inline constexpr ULONG MMTIME_PER_FRAME = 40;  // 3000 / 75

// Event flags passed to the client's event operation.
inline constexpr ULONG MIX_READ_COMPLETE = 0x00000001;
inline constexpr ULONG MIX_WRITE_COMPLETE = 0x00000002;
inline constexpr ULONG MIX_STREAM_ERROR = 0x00000080;

// Descriptor flag: the last buffer of a stream (accepted, not acted on).
inline constexpr ULONG MIX_BUFFER_EOS = 0x00000001;

// Result codes. mciSendCommand and the mixer write operation answer
// MCIERR_SUCCESS or one of these.
inline constexpr ULONG MCIERR_SUCCESS = 0;
inline constexpr ULONG MCIERR_BASE = 5000;
inline constexpr ULONG MCIERR_INVALID_DEVICE_ID = MCIERR_BASE + 1;     // unknown or closed device
inline constexpr ULONG MCIERR_UNRECOGNIZED_COMMAND = MCIERR_BASE + 5;  // message not offered
inline constexpr ULONG MCIERR_HARDWARE = MCIERR_BASE + 6;              // the sound back end or a drive failed
inline constexpr ULONG MCIERR_INVALID_DEVICE_NAME = MCIERR_BASE + 7;   // unknown device type
inline constexpr ULONG MCIERR_OUT_OF_MEMORY = MCIERR_BASE + 8;
inline constexpr ULONG MCIERR_MISSING_PARAMETER = MCIERR_BASE + 17;     // null parameter block
inline constexpr ULONG MCIERR_UNSUPPORTED_FUNCTION = MCIERR_BASE + 18;  // an item or time format not offered
inline constexpr ULONG MCIERR_DEVICE_NOT_READY = MCIERR_BASE + 20;      // not set up, stopping, or no disc
inline constexpr ULONG MCIERR_OUTOFRANGE = MCIERR_BASE + 26;  // a count, size, number or time out of range
inline constexpr ULONG MCIERR_FLAGS_NOT_COMPATIBLE = MCIERR_BASE + 28;
inline constexpr ULONG MCIERR_DEVICE_LOCKED = MCIERR_BASE + 32;  // busy: buffers still allocated
inline constexpr ULONG MCIERR_MISSING_FLAG = MCIERR_BASE + 35;
inline constexpr ULONG MCIERR_INVALID_FLAG = MCIERR_BASE + 36;
inline constexpr ULONG MCIERR_INVALID_BUFFER = MCIERR_BASE + 57;  // not one of the device's buffers
inline constexpr ULONG MCIERR_UNSUPP_FORMAT_TAG = MCIERR_BASE + 80;
inline constexpr ULONG MCIERR_UNSUPP_SAMPLESPERSEC = MCIERR_BASE + 81;
inline constexpr ULONG MCIERR_UNSUPP_BITSPERSAMPLE = MCIERR_BASE + 82;
inline constexpr ULONG MCIERR_UNSUPP_CHANNELS = MCIERR_BASE + 83;
inline constexpr ULONG MCIERR_UNSUPP_FORMAT_MODE = MCIERR_BASE + 84;

// The formats offered: 8-bit unsigned or 16-bit signed little-endian PCM, one
// or two channels, MCI_MIX_MIN_RATE .. MCI_MIX_MAX_RATE frames per second.
inline constexpr ULONG MCI_MIX_MIN_RATE = 1000;
inline constexpr ULONG MCI_MIX_MAX_RATE = 192000;
// Limits of one MCI_BUFFER allocation.
inline constexpr ULONG MCI_MIX_MAX_BUFFERS = 64;
inline constexpr ULONG MCI_MIX_MAX_BUFFER_SIZE = 1u << 20;

// Parameter blocks.
struct MCI_SYSINFO_PARMS {
  HWND hwndCallback;
  PSZ pszReturn;        // the answer text, NUL-terminated
  ULONG ulRetSize;      // bytes at pszReturn
  ULONG ulNumber;       // MCI_SYSINFO_NAME: the device's number, from 1
  USHORT usDeviceType;  // MCI_DEVTYPE_CD_AUDIO
  USHORT usReserved0;
};

struct MCI_SET_PARMS {
  HWND hwndCallback;
  ULONG ulTimeFormat;
  ULONG ulSpeedFormat;
  ULONG ulAudio;
  ULONG ulLevel;
  ULONG ulOver;
  ULONG ulItem;
  ULONG ulValue;
};

struct MCI_STATUS_PARMS {
  HWND hwndCallback;
  ULONG ulReturn;  // out
  ULONG ulItem;
  ULONG ulValue;  // with MCI_TRACK: the track number
};

struct MCI_TOC_PARMS {
  HWND hwndCallback;
  PVOID pBuf;       // an array of MCI_TOC_REC, one per track
  ULONG ulBufSize;  // bytes at pBuf; out: the bytes the whole table needs
};

#pragma pack(push, 1)
struct MCI_TOC_REC {
  BYTE TrackNum;
  ULONG ulStartAddr;  // MMTIME
  ULONG ulEndAddr;    // MMTIME, just past the track
  BYTE Control;
  USHORT usCountryCode;
  ULONG ulOwnerID;
  ULONG ulSerialNum;
};
#pragma pack(pop)
static_assert(sizeof(MCI_TOC_REC) == 20);

struct MCI_PLAY_PARMS {
  HWND hwndCallback;
  ULONG ulFrom;
  ULONG ulTo;
};

struct MCI_GENERIC_PARMS {
  HWND hwndCallback;
};

struct MCI_OPEN_PARMS {
  HWND hwndCallback;
  USHORT usDeviceID;  // out: the opened device
  USHORT usReserved0;
  PSZ pszDeviceType;  // with MCI_OPEN_TYPE_ID: MciDeviceTypeId(type, index)
  PSZ pszElementName;
  PSZ pszAlias;
};

struct MCI_AMP_OPEN_PARMS {
  HWND hwndCallback;
  USHORT usDeviceID;
  USHORT usReserved0;
  PSZ pszDeviceType;
  PSZ pszElementName;
  PSZ pszAlias;
  PVOID pDevDataPtr;
};

// One playback buffer. The system fills pBuffer and ulBufferLength at
// MCI_ALLOCATE_MEMORY; the client may shorten ulBufferLength (whole frames)
// before each write and keeps what it likes in ulUserParm.
struct MCI_MIX_BUFFER {
  ULONG ulStructLength;
  PVOID pBuffer;
  ULONG ulBufferLength;
  ULONG ulFlags;
  std::uintptr_t ulUserParm;
  ULONG ulTime;  // not used
  ULONG ulReserved1;
  ULONG ulReserved2;
};
using PMCI_MIX_BUFFER = MCI_MIX_BUFFER*;

// The mixer's write operation (pmixWrite after MCI_MIXSETUP_INIT): queues
// ulNumBuffers descriptors from pBuffers for playback, in order, and answers
// MCIERR_SUCCESS or a refusal (nothing queued then). May be called from any
// thread, also from the event operation.
using MIXERPROC = LONG (*)(ULONG ulHandle, PMCI_MIX_BUFFER pBuffers, ULONG ulNumBuffers);
using PMIXERPROC = MIXERPROC;
// The client's event operation: called with MIX_WRITE_COMPLETE for each
// queued buffer, once: on the system's playback thread when the buffer has
// been played (or cut short by a stop), on the thread that sent MCI_STOP,
// MCI_CLOSE or MCI_DEALLOCATE_MEMORY for a buffer handed back unplayed. None
// comes after that message returns. It may call mciSendCommand and the write
// operation (a write is refused while a stop hands buffers back).
using MIXEREVENT = LONG (*)(ULONG ulStatus, PMCI_MIX_BUFFER pBuffer, ULONG ulFlags);
using PMIXEREVENT = MIXEREVENT;

struct MCI_MIXSETUP_PARMS {
  HWND hwndCallback;
  ULONG ulBitsPerSample;  // 8 (unsigned) or 16 (signed little-endian)
  ULONG ulFormatTag;      // MCI_WAVE_FORMAT_PCM
  ULONG ulSamplesPerSec;
  ULONG ulChannels;
  ULONG ulFormatMode;     // MCI_PLAY
  ULONG ulDeviceType;     // MCI_DEVTYPE_WAVEFORM_AUDIO
  ULONG ulMixHandle;      // out (INIT): passed to pmixWrite
  PMIXERPROC pmixWrite;   // out (INIT)
  PMIXERPROC pmixRead;    // out (INIT): null, recording is not offered
  PMIXEREVENT pmixEvent;  // in (INIT): required
  PVOID pExtendedInfo;
  ULONG ulBufferSize;  // out (INIT): a suggested buffer size in bytes
  ULONG ulNumBuffers;  // out (INIT): a suggested buffer count
};

struct MCI_BUFFER_PARMS {
  HWND hwndCallback;
  ULONG ulStructLength;
  ULONG ulNumBuffers;  // in and out: buffers allocated (or queued)
  ULONG ulBufferSize;  // in and out: bytes per buffer
  ULONG ulMinToStart;
  ULONG ulSrcStart;
  ULONG ulTgtStart;
  PVOID pBufList;  // an array of ulNumBuffers MCI_MIX_BUFFER
};

// The value of pszDeviceType for MCI_OPEN_TYPE_ID: the device type in the low
// word, the device's index in the high word.
inline PSZ MciDeviceTypeId(USHORT type, USHORT index) {
  return reinterpret_cast<PSZ>(static_cast<std::uintptr_t>(type) | static_cast<std::uintptr_t>(index) << 16);
}

// Sends a message to a device (usDeviceID 0 for MCI_OPEN). pParam2 is the
// message's parameter block; MCI_STOP and MCI_CLOSE accept a null one. The
// user parameter is not used. Safe from any thread and from the event
// operation, except that closing a device from its own event operation defers
// the end of its playback thread until the operation returns.
ULONG mciSendCommand(USHORT usDeviceID, USHORT usMessage, ULONG ulParam1, PVOID pParam2, USHORT usUserParm);
