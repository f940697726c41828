// The table of operations behind the multimedia system's sound output, one per
// back end (alsa/, virtual/). Each MCI_OPEN of the amplifier-mixer picks one
// and opens a stream of it; the device's playback thread and the MCI messages
// call it through that table.
//
// Rules for a back end: it keeps its state in its own stream record; it
// reports only through its return values (and, when it was asked for by name,
// one line on standard error for a failed open or set-up); write is called
// only from the device's playback thread, interrupt from any thread while a
// write may be running, and the other operations never while a write runs.
#pragma once

#include "platform/mmpm/os2mmpm.h"

namespace mmpm {

// 8-bit unsigned or 16-bit signed little-endian PCM, channels interleaved.
struct PcmFormat {
  ULONG bits_per_sample = 16;
  ULONG samples_per_sec = 44100;
  ULONG channels = 2;

  ULONG FrameBytes() const { return bits_per_sample / 8 * channels; }
};

struct Stream;  // a back end's own record of one open output

struct Backend {
  const char* name;
  // Opens the output (MCI_OPEN). `asked` is true when the back end was named
  // in MMPM_BACKEND or installed by a test: only then is a failure explained.
  // Null on failure.
  Stream* (*open)(bool asked);
  // MCIERR_SUCCESS when the output can play the format, else an
  // MCIERR_UNSUPP_* code (MCI_MIXSETUP_QUERYMODE).
  ULONG (*query_format)(Stream* stream, const PcmFormat& format);
  // Takes the format for the following writes (MCI_MIXSETUP_INIT): an MCIERR
  // code on failure.
  ULONG (*setup)(Stream* stream, const PcmFormat& format);
  // Readies the output for writes of up to period_bytes (a whole number of
  // frames, the client's buffer size) at MCI_ALLOCATE_MEMORY: an MCIERR code on
  // failure.
  ULONG (*start)(Stream* stream, ULONG period_bytes);
  // Plays `bytes` (whole frames) and returns once the output has consumed them:
  // taken by the device (alsa) or played out in real time (virtual). False
  // when it returned early, after interrupt or because the output failed.
  bool (*write)(Stream* stream, const void* data, ULONG bytes);
  // Makes a running write, and any before the next stop, return soon.
  void (*interrupt)(Stream* stream);
  // After the playback thread has ended (MCI_STOP, MCI_CLOSE): lets what the
  // device still holds play out, bounded in time, and readies the output for
  // new writes.
  void (*stop)(Stream* stream);
  void (*close)(Stream* stream);
  // Optional, for tests: sees (and may spoil) every MCI_ALLOCATE_MEMORY
  // result before it goes back to the client, as a short-of-memory system
  // would hand back fewer buffers or none. The device frees what it allocated
  // whatever the block says afterwards.
  void (*after_allocate)(Stream* stream, MCI_BUFFER_PARMS* parms);
};

const Backend& VirtualBackend();
#ifdef ZAN_HAVE_ALSA
const Backend& AlsaBackend();
#endif

// While set, every MCI_OPEN uses this back end (as if asked for by name)
// whatever MMPM_BACKEND says; null restores the usual choice. The table must
// outlive every device opened with it.
void SetBackendForTesting(const Backend* backend);

// The name of the back end an open device plays through, null for a device
// that is not open.
const char* DeviceBackendName(USHORT device_id);

}  // namespace mmpm
