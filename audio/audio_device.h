// The audio driver record: the operations a driver fills in and the front
// end's state beside them, and the table entry by which a driver is found.
// There is at most one device per process, from the audio start to the audio
// stop.
#pragma once

#include <atomic>

#include "zan/audio.h"
#include "zan/mutex.h"
#include "zan/thread.h"
#include "zan/types.h"

struct AudioDevice;
struct PrivateAudioData;  // each driver's own state, reached through `hidden`

struct AudioDevice {
  const char* name;

  // Opens the hardware for the asked format, adjusting the record's format,
  // samples and size to what it will play; 0, or -1 with the error set.
  int (*OpenAudio)(AudioDevice* _this, ZAN_AudioSpec* spec);
  void (*ThreadInit)(AudioDevice* _this);  // may be null
  // Blocks until the buffer to fill next may be written.
  void (*WaitAudio)(AudioDevice* _this);
  // Hands the buffer just filled to the hardware and moves on to the next.
  void (*PlayAudio)(AudioDevice* _this);
  // The buffer to fill next, or null when none is free.
  Uint8* (*GetAudioBuf)(AudioDevice* _this);
  void (*WaitDone)(AudioDevice* _this);  // may be null
  void (*CloseAudio)(AudioDevice* _this);
  void (*LockAudio)(AudioDevice* _this);    // may be null
  void (*UnlockAudio)(AudioDevice* _this);  // may be null

  ZAN_AudioSpec spec;    // what the hardware plays
  ZAN_AudioCVT convert;  // from the client's format to the hardware's
  // Written by client threads, read by the audio thread once per pass.
  std::atomic<Sint32> enabled;
  std::atomic<Sint32> paused;
  Sint32 opened;  // OpenAudio's result + 1
  Uint8* scratch_buffer;
  ZAN_mutex* mixer_lock;
  std::atomic<ZAN_Thread*> thread;
  std::atomic<Uint32> thread_id;  // written by the audio thread itself

  PrivateAudioData* hidden;
  void (*DeleteDevice)(AudioDevice* _this);
};

struct AudioDriverEntry {
  const char* name;
  const char* description;
  int (*available)();
  AudioDevice* (*CreateDevice)(int device_index);
};

// The drivers this library has, in the order the audio start tries them,
// ending with null (audio/drivers.cc).
extern const AudioDriverEntry* const audio_drivers[];

// The driver list the audio start walks; null puts the built-in one back. For tests.
void ZAN_SetAudioDriversForTest(const AudioDriverEntry* const* drivers);

// The current device, or null while the audio subsystem is down.
AudioDevice* ZAN_CurrentAudioDevice();

// Sets silence and size from format, channels and samples.
void ZAN_CalculateAudioSpec(ZAN_AudioSpec* spec);

// The audio thread.
int ZAN_RunAudio(void* device);
