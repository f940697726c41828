// The DART driver: two system-allocated playback buffers handed to the
// amplifier-mixer alternately; the mixer reports each played buffer through
// DART_MixEvent, which frees it and wakes the audio thread.
#pragma once

#include <atomic>

#include "audio/audio_device.h"
#include "platform/kernel/os2kernel.h"
#include "platform/mmpm/os2mmpm.h"

// One per buffer, reached from the descriptor's user parameter.
struct DartBufferState {
  // 1 from the moment the buffer is queued until the mixer reports it played;
  // written by the audio thread and by the mixer's playback thread.
  std::atomic<ULONG> in_use;
  AudioDevice* owner;
};

struct PrivateAudioData {
  ULONG device_id;
  ULONG frequency;
  ULONG bits_per_sample;
  ULONG channels;
  LONG buffer_count;
  ULONG buffer_size;
  LONG last_queued;  // -1 until the first buffer is handed over
  LONG next;         // the buffer to fill next
  MCI_BUFFER_PARMS buffer_parms;
  MCI_MIX_BUFFER* descriptors;
  MCI_MIXSETUP_PARMS mixer_setup;
  HEV event_sem;
};

extern const AudioDriverEntry DART_bootstrap;

int DART_Available();
AudioDevice* DART_CreateDevice(int device_index);
int DART_OpenAudio(AudioDevice* _this, ZAN_AudioSpec* spec);
void DART_ThreadInit(AudioDevice* _this);
void DART_WaitAudio(AudioDevice* _this);
Uint8* DART_GetAudioBuf(AudioDevice* _this);
void DART_PlayAudio(AudioDevice* _this);
void DART_WaitDone(AudioDevice* _this);
void DART_CloseAudio(AudioDevice* _this);
void DART_DeleteDevice(AudioDevice* _this);
LONG DART_MixEvent(ULONG status, PMCI_MIX_BUFFER buffer, ULONG flags);

// For tests: the next open fails at this step as though the system had run
// short; the fault is used up by that failure.
enum class DartFault { kNone, kDescriptors, kFirstState, kSecondState, kEventSemaphore };
void DART_SetFaultForTest(DartFault fault);
