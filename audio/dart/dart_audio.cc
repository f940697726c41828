// The DART output driver over the multimedia system's amplifier-mixer.
#include "audio/dart/dart_audio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/error.h"
#include "zan/audio.h"
#include "zan/error.h"

namespace {

// Plays audio through two mixer buffers used in turn. Opening the device gives each buffer a
// DartBufferState, whose in_use flag is shared by the audio thread and the mixer's callback. On
// each pass the audio thread waits, takes the buffer at next, fills it and queues it with
// DART_PlayAudio, which sets the flag. DART_MixEvent clears the flag and posts the semaphore when
// the buffer is done. DART_WaitDone runs as the audio thread ends, and the front end joins that
// thread before it calls DART_CloseAudio.
constexpr LONG kBufferCount = 2;
// Limits each single wait, so that a mixer that stops reporting cannot hold the audio thread for
// good.
constexpr ULONG kWaitMs = 1000;

std::atomic<DartFault> test_fault{DartFault::kNone};

// The exchange succeeds only for the step that was set, and puts kNone back, so a fault fires
// once.
bool Faulted(DartFault step) {
  DartFault expected = step;
  return test_fault.compare_exchange_strong(expected, DartFault::kNone);
}

void SendGeneric(ULONG device_id, USHORT message) {
  MCI_GENERIC_PARMS generic = {};
  mciSendCommand(static_cast<USHORT>(device_id), message, MCI_WAIT, &generic, 0);
}

void CloseDevice(ULONG device_id) { SendGeneric(device_id, MCI_CLOSE); }

// The parameter block's pBufList points at the descriptors, so they must still exist here:
// FreeDescriptors comes afterwards.
void FreeBuffers(PrivateAudioData* hidden) {
  mciSendCommand(static_cast<USHORT>(hidden->device_id), MCI_BUFFER, MCI_WAIT | MCI_DEALLOCATE_MEMORY,
                 &hidden->buffer_parms, 0);
}

DartBufferState* StateOf(const MCI_MIX_BUFFER& descriptor) {
  return reinterpret_cast<DartBufferState*>(descriptor.ulUserParm);
}

// Forgets each state before freeing it, so that a late report of the mixer
// finds none.
void FreeStates(PrivateAudioData* hidden, int count) {
  for (int i = 0; i < count; ++i) {
    DartBufferState* state = StateOf(hidden->descriptors[i]);
    hidden->descriptors[i].ulUserParm = 0;
    delete state;
  }
}

void FreeDescriptors(PrivateAudioData* hidden) {
  std::free(hidden->descriptors);
  hidden->descriptors = nullptr;
}

// Closes first so that the message is set last. Only the device is released; the caller frees its
// buffers, states and descriptors beforehand.
int Fail(ULONG device_id, const char* message) {
  CloseDevice(device_id);
  ZAN_SetError("%s", message);
  return -1;
}

}  // namespace

void DART_SetFaultForTest(DartFault fault) { test_fault.store(fault); }

int DART_Available() { return 1; }

// A failure must be cleaned up in here: on -1 the front end's opened becomes 0, and ZAN_AudioQuit
// then skips CloseAudio.
int DART_OpenAudio(AudioDevice* _this, ZAN_AudioSpec* spec) {
  PrivateAudioData* hidden = _this->hidden;

  MCI_AMP_OPEN_PARMS open = {};
  open.pszDeviceType = MciDeviceTypeId(MCI_DEVTYPE_AUDIO_AMPMIX, 0);
  const ULONG opened =
      mciSendCommand(0, MCI_OPEN, MCI_WAIT | MCI_OPEN_TYPE_ID | MCI_OPEN_SHAREABLE, &open, 0);
  if (opened != MCIERR_SUCCESS) {
    // A stale message would pass for the reason.
    ZAN_SetError("Audio device could not be opened (error %d)", static_cast<int>(opened));
    return -1;
  }
  const ULONG device_id = open.usDeviceID;

  Uint8 fill;
  ULONG bits;
  switch (spec->format & 0xFF) {
    case 8:
      // Signed 8-bit requests become unsigned, and 16-bit ones signed little-endian. ZAN_OpenAudio
      // compares the changed spec with the request and plans a conversion, or hands the spec back
      // through obtained.
      spec->format = ZAN_AUDIO_U8;
      fill = 0x80;
      bits = 8;
      break;
    case 16:
      spec->format = ZAN_AUDIO_S16LSB;
      fill = 0x00;
      bits = 16;
      break;
    default:
      return Fail(device_id, "Unsupported audio format");
  }

  // Repeated because the format may have changed: a signed 8-bit request arrives with silence 0x00
  // and must leave with 0x80.
  ZAN_CalculateAudioSpec(spec);
  const ULONG buffer_size = spec->size;

  // Kept in hidden because DART_PlayAudio later uses the pmixWrite and ulMixHandle found in it.
  MCI_MIXSETUP_PARMS& setup = hidden->mixer_setup;
  setup = {};
  setup.ulBitsPerSample = bits;
  setup.ulFormatTag = MCI_WAVE_FORMAT_PCM;
  setup.ulSamplesPerSec = static_cast<ULONG>(spec->freq);
  setup.ulChannels = spec->channels;
  setup.ulFormatMode = MCI_PLAY;
  setup.ulDeviceType = MCI_DEVTYPE_WAVEFORM_AUDIO;
  setup.pmixEvent = DART_MixEvent;

  if (mciSendCommand(static_cast<USHORT>(device_id), MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_QUERYMODE, &setup,
                     0) != MCIERR_SUCCESS) {
    return Fail(device_id, "Audio device doesn't support requested audio format");
  }
  if (mciSendCommand(static_cast<USHORT>(device_id), MCI_MIXSETUP, MCI_WAIT | MCI_MIXSETUP_INIT, &setup, 0) !=
      MCIERR_SUCCESS) {
    return Fail(device_id, "Audio device could not be set up");
  }

  hidden->descriptors = Faulted(DartFault::kDescriptors)
                            ? nullptr
                            : static_cast<MCI_MIX_BUFFER*>(std::calloc(kBufferCount, sizeof(MCI_MIX_BUFFER)));
  if (hidden->descriptors == nullptr)
    return Fail(device_id, "Not enough memory for audio buffer descriptors");

  hidden->device_id = device_id;
  MCI_BUFFER_PARMS& parms = hidden->buffer_parms;
  parms = {};
  parms.ulStructLength = sizeof(MCI_BUFFER_PARMS);
  parms.ulNumBuffers = kBufferCount;
  parms.ulBufferSize = buffer_size;
  parms.pBufList = hidden->descriptors;
  const ULONG allocated =
      mciSendCommand(static_cast<USHORT>(device_id), MCI_BUFFER, MCI_WAIT | MCI_ALLOCATE_MEMORY, &parms, 0);
  // Buffers smaller than asked would be overrun by every fill.
  if (allocated != MCIERR_SUCCESS || parms.ulNumBuffers != kBufferCount || parms.ulBufferSize == 0 ||
      parms.ulBufferSize < buffer_size) {
    FreeDescriptors(hidden);
    return Fail(device_id, "DART could not allocate buffers");
  }

  for (int i = 0; i < kBufferCount; ++i) {
    MCI_MIX_BUFFER& descriptor = hidden->descriptors[i];
    const DartFault fault = i == 0 ? DartFault::kFirstState : DartFault::kSecondState;
    DartBufferState* state = Faulted(fault) ? nullptr : new (std::nothrow) DartBufferState{};
    if (descriptor.pBuffer == nullptr || state == nullptr) {
      delete state;
      // Only states 0 to i - 1 are stored in descriptors; the current one is not yet, so it is
      // deleted separately above.
      FreeStates(hidden, i);
      FreeBuffers(hidden);
      FreeDescriptors(hidden);
      return Fail(device_id, "Error at internal buffer check");
    }
    state->in_use.store(0);
    state->owner = _this;
    // The buffer as filled: what the system gave beyond it would play as
    // silence after every pass.
    descriptor.ulBufferLength = buffer_size;
    descriptor.ulUserParm = reinterpret_cast<std::uintptr_t>(state);
    descriptor.ulFlags = 0;
    std::memset(descriptor.pBuffer, fill, buffer_size);
  }

  hidden->next = 0;
  hidden->last_queued = -1;

  if (Faulted(DartFault::kEventSemaphore) ||
      DosCreateEventSem(nullptr, &hidden->event_sem, 0, 0) != NO_ERROR) {
    hidden->event_sem = 0;
    FreeStates(hidden, kBufferCount);
    FreeBuffers(hidden);
    FreeDescriptors(hidden);
    return Fail(device_id, "Could not create event semaphore");
  }

  hidden->frequency = static_cast<ULONG>(spec->freq);
  hidden->bits_per_sample = bits;
  hidden->channels = spec->channels;
  hidden->buffer_count = kBufferCount;
  hidden->buffer_size = buffer_size;
  return 0;
}

void DART_ThreadInit(AudioDevice*) {}

void DART_WaitAudio(AudioDevice* _this) {
  PrivateAudioData* hidden = _this->hidden;
  // Reset before the scan: a buffer that finishes after it still ends the wait.
  ULONG posts = 0;
  DosResetEventSem(hidden->event_sem, &posts);
  // Buffers are queued in turn, so the one at next is the oldest and should come free first.
  for (int i = 0; i < hidden->buffer_count; ++i) {
    if (StateOf(hidden->descriptors[i])->in_use.load() == 0) return;
  }
  // A timeout is not reported. DART_GetAudioBuf then finds the buffer still in use and returns
  // null, and ZAN_RunAudio falls back on its scratch buffer.
  DosWaitEventSem(hidden->event_sem, kWaitMs);
}

Uint8* DART_GetAudioBuf(AudioDevice* _this) {
  if (_this == nullptr) {
    std::printf("[DART_GetAudioBuf] : ERROR! _this = %p\n", static_cast<void*>(_this));
    std::fflush(stdout);
    return nullptr;
  }
  PrivateAudioData* hidden = _this->hidden;
  if (hidden == nullptr) {
    std::printf("[DART_GetAudioBuf] : ERROR! _this->hidden = %p\n", static_cast<void*>(hidden));
    std::fflush(stdout);
    return nullptr;
  }
  DartBufferState* state =
      hidden->descriptors != nullptr ? StateOf(hidden->descriptors[hidden->next]) : nullptr;
  if (state == nullptr) {
    std::printf("[DART_GetAudioBuf] : ERROR! pBufDesc = %p\n", static_cast<void*>(state));
    std::fflush(stdout);
    return nullptr;
  }
  // A busy buffer is a normal answer, so it is not logged. Nothing is claimed here: until
  // DART_PlayAudio runs, another call returns the same buffer.
  if (state->in_use.load() != 0) return nullptr;
  return static_cast<Uint8*>(hidden->descriptors[hidden->next].pBuffer);
}

void DART_PlayAudio(AudioDevice* _this) {
  PrivateAudioData* hidden = _this->hidden;
  const LONG i = hidden->next;
  // Set before the write, since the mixer may report completion before pmixWrite returns. Setting
  // it afterwards could overwrite that report and leave the buffer marked busy.
  StateOf(hidden->descriptors[i])->in_use.store(1);
  hidden->mixer_setup.pmixWrite(hidden->mixer_setup.ulMixHandle, &hidden->descriptors[i], 1);
  hidden->last_queued = i;
  hidden->next = (i + 1) % hidden->buffer_count;
}

LONG DART_MixEvent(ULONG, PMCI_MIX_BUFFER buffer, ULONG flags) {
  if ((flags & MIX_WRITE_COMPLETE) == 0 || buffer == nullptr) return 1;
  DartBufferState* state = StateOf(*buffer);
  if (state == nullptr) return 1;
  // Cleared before the post, so that a thread woken by the semaphore finds the buffer free.
  state->in_use.store(0);
  if (state->owner != nullptr) DosPostEventSem(state->owner->hidden->event_sem);
  return 1;
}

void DART_WaitDone(AudioDevice* _this) {
  PrivateAudioData* hidden = _this->hidden;
  // Nothing queued yet: nothing to wait for.
  if (hidden->last_queued < 0 || hidden->descriptors == nullptr) return;
  DartBufferState* state = StateOf(hidden->descriptors[hidden->last_queued]);
  ULONG posts = 0;
  // The buffer queued last should finish last, so waiting for it covers the other. A post may
  // belong to the earlier buffer, hence the loop; a failed or timed-out wait gives up so that
  // closing can go on.
  while (state->in_use.load() == 1) {
    DosResetEventSem(hidden->event_sem, &posts);
    // The report may have come between the test and the reset.
    if (state->in_use.load() == 0) break;
    if (DosWaitEventSem(hidden->event_sem, kWaitMs) != NO_ERROR) break;
  }
}

void DART_CloseAudio(AudioDevice* _this) {
  PrivateAudioData* hidden = _this->hidden;
  // Stops playback before the buffers go away. The device is closed last because freeing the
  // buffers still needs its id.
  SendGeneric(hidden->device_id, MCI_STOP);
  DosCloseEventSem(hidden->event_sem);
  hidden->event_sem = 0;
  FreeStates(hidden, hidden->buffer_count);
  FreeBuffers(hidden);
  FreeDescriptors(hidden);
  CloseDevice(hidden->device_id);
}

void DART_DeleteDevice(AudioDevice* _this) {
  // The hidden part came from calloc and the record from new, so each is released in its own way.
  std::free(_this->hidden);
  delete _this;
}

AudioDevice* DART_CreateDevice(int) {
  auto* device = new (std::nothrow) AudioDevice{};
  auto* hidden = static_cast<PrivateAudioData*>(std::calloc(1, sizeof(PrivateAudioData)));
  if (device == nullptr || hidden == nullptr) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    delete device;
    std::free(hidden);
    return nullptr;
  }
  // LockAudio and UnlockAudio stay null, which makes ZAN_AudioInit install its default mutex pair.
  device->hidden = hidden;
  device->OpenAudio = DART_OpenAudio;
  device->ThreadInit = DART_ThreadInit;
  device->WaitAudio = DART_WaitAudio;
  device->PlayAudio = DART_PlayAudio;
  device->GetAudioBuf = DART_GetAudioBuf;
  device->WaitDone = DART_WaitDone;
  device->CloseAudio = DART_CloseAudio;
  device->DeleteDevice = DART_DeleteDevice;
  return device;
}

const AudioDriverEntry DART_bootstrap = {"dart", "OS/2 Direct Audio RouTines (DART)", DART_Available,
                                         DART_CreateDevice};
