// The audio front end: choosing a driver, opening the device with a
// conversion from the client's format where the hardware plays another, the
// audio thread that pulls each buffer from the client's callback, pausing,
// locking and closing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "audio/audio_device.h"
#include "core/error.h"
#include "platform/kernel/os2kernel.h"
#include "thread/thread.h"
#include "zan/audio.h"
#include "zan/core.h"
#include "zan/error.h"
#include "zan/mutex.h"
#include "zan/thread.h"
#include "zan/timer.h"

namespace {

constexpr LONG kAudioThreadPriorityDelta = 30;

const AudioDriverEntry* const* driver_list = audio_drivers;

// Read without a lock by ZAN_MixAudio and the lock calls on any thread.
std::atomic<AudioDevice*> current_audio{nullptr};

bool OnAudioThread(const AudioDevice* audio) {
  return audio->thread.load() != nullptr && ZAN_ThreadID() == audio->thread_id.load();
}

// Inside the callback the audio thread holds the lock already.
void DefaultLockAudio(AudioDevice* audio) {
  if (OnAudioThread(audio) || audio->mixer_lock == nullptr) return;
  ZAN_mutexP(audio->mixer_lock);
}

void DefaultUnlockAudio(AudioDevice* audio) {
  if (OnAudioThread(audio) || audio->mixer_lock == nullptr) return;
  ZAN_mutexV(audio->mixer_lock);
}

AudioDevice* CreateChosenDevice(const char* driver_name, const AudioDriverEntry** chosen) {
  for (const AudioDriverEntry* const* entry = driver_list; *entry != nullptr; ++entry) {
    const AudioDriverEntry& driver = **entry;
    if (driver_name != nullptr && std::strncmp(driver_name, driver.name, std::strlen(driver.name)) != 0) {
      continue;
    }
    if (!driver.available()) continue;
    AudioDevice* audio = driver.CreateDevice(0);
    // A driver asked for by name ends the search whatever it answers.
    if (audio != nullptr || driver_name != nullptr) {
      *chosen = &driver;
      return audio;
    }
  }
  return nullptr;
}

void Log(const char* format, Uint32 thread_id) {
  std::printf(format, static_cast<int>(thread_id));
  std::fflush(stdout);
}

// Refuses what would stop the audio thread from pacing itself: it sleeps
// samples / freq seconds a pass, and a pass of no samples never waits.
bool CheckTiming(const ZAN_AudioSpec* desired) {
  if (desired->freq <= 0) {
    ZAN_SetError("Audio frequency must be above 0 (asked for %d)", static_cast<int>(desired->freq));
    return false;
  }
  if (desired->samples == 0) {
    ZAN_SetError("Audio buffer must hold at least one sample frame");
    return false;
  }
  return true;
}

int FailOpen() {
  ZAN_CloseAudio();
  return -1;
}

int OutOfMemory() {
  ZAN_CloseAudio();
  ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
  return -1;
}

}  // namespace

void ZAN_SetAudioDriversForTest(const AudioDriverEntry* const* drivers) {
  driver_list = drivers != nullptr ? drivers : audio_drivers;
}

AudioDevice* ZAN_CurrentAudioDevice() { return current_audio.load(std::memory_order_acquire); }

void ZAN_CalculateAudioSpec(ZAN_AudioSpec* spec) {
  spec->silence = spec->format == ZAN_AUDIO_U8 ? 0x80 : 0x00;
  spec->size = static_cast<Uint32>((spec->format & 0xFF) / 8) * spec->channels * spec->samples;
}

int ZAN_AudioInit(const char* driver_name) {
  if (ZAN_CurrentAudioDevice() != nullptr) ZAN_AudioQuit();

  const AudioDriverEntry* chosen = nullptr;
  AudioDevice* audio = CreateChosenDevice(driver_name, &chosen);
  if (audio == nullptr) {
    ZAN_SetError("No available audio device");
    return 0;
  }
  audio->name = chosen->name;
  if (audio->LockAudio == nullptr && audio->UnlockAudio == nullptr) {
    audio->LockAudio = DefaultLockAudio;
    audio->UnlockAudio = DefaultUnlockAudio;
  }
  current_audio.store(audio, std::memory_order_release);
  return 0;
}

void ZAN_AudioQuit() {
  AudioDevice* audio = ZAN_CurrentAudioDevice();
  if (audio == nullptr) return;
  // The audio thread cannot wait for itself, nor free the record it runs on:
  // a close from inside the callback only ends the thread, and the next close
  // from another thread finishes the work.
  if (OnAudioThread(audio)) {
    audio->enabled.store(0);
    return;
  }

  audio->enabled.store(0);
  // The record is cleared only once the thread has ended: until then the
  // callback's own lock calls must keep seeing that they run on it.
  ZAN_Thread* thread = audio->thread.load();
  if (thread != nullptr) ZAN_WaitThread(thread, nullptr);
  audio->thread.store(nullptr);

  ZAN_DestroyMutex(audio->mixer_lock);
  audio->mixer_lock = nullptr;
  std::free(audio->scratch_buffer);
  audio->scratch_buffer = nullptr;
  if (audio->convert.needed) {
    std::free(audio->convert.buf);
    audio->convert.buf = nullptr;
  }
  if (audio->opened) {
    audio->CloseAudio(audio);
    audio->opened = 0;
  }
  current_audio.store(nullptr, std::memory_order_release);
  audio->DeleteDevice(audio);
}

char* ZAN_AudioDriverName(char* namebuf, int maxlen) {
  const AudioDevice* audio = ZAN_CurrentAudioDevice();
  if (audio == nullptr || namebuf == nullptr || maxlen < 1) return nullptr;
  std::strncpy(namebuf, audio->name, static_cast<std::size_t>(maxlen - 1));
  namebuf[maxlen - 1] = '\0';
  return namebuf;
}

int ZAN_OpenAudio(ZAN_AudioSpec* desired, ZAN_AudioSpec* obtained) {
  if (ZAN_CurrentAudioDevice() == nullptr) {
    if (ZAN_InitSubSystem(ZAN_INIT_AUDIO) < 0) return -1;
    if (ZAN_CurrentAudioDevice() == nullptr) {
      // The start may have happened long before, and its message been replaced.
      ZAN_SetError("No available audio device");
      return -1;
    }
  }
  AudioDevice* audio = ZAN_CurrentAudioDevice();
  if (audio->opened) {
    ZAN_SetError("Audio device is already opened");
    return -1;
  }
  if (desired == nullptr) {
    ZAN_SetError("ZAN_OpenAudio() passed a NULL spec");
    return -1;
  }
  if (desired->callback == nullptr) {
    ZAN_SetError("ZAN_OpenAudio() passed a NULL callback");
    return -1;
  }
  if (desired->channels != 1 && desired->channels != 2) {
    ZAN_SetError("1 (mono) and 2 (stereo) channels supported");
    return -1;
  }
  if (!CheckTiming(desired)) return -1;

  audio->mixer_lock = ZAN_CreateMutex();
  if (audio->mixer_lock == nullptr) {
    ZAN_SetError("Couldn't create mixer lock");
    return FailOpen();
  }

  ZAN_CalculateAudioSpec(desired);
  audio->spec = *desired;
  audio->convert.needed = 0;
  audio->enabled.store(1);
  audio->paused.store(1);

  audio->opened = audio->OpenAudio(audio, &audio->spec) + 1;
  if (audio->opened == 0) return FailOpen();

  if (audio->spec.samples != desired->samples) {
    desired->samples = audio->spec.samples;
    ZAN_CalculateAudioSpec(desired);
  }

  audio->scratch_buffer = static_cast<Uint8*>(std::malloc(audio->spec.size > 0 ? audio->spec.size : 1));
  if (audio->scratch_buffer == nullptr) return OutOfMemory();

  if (obtained != nullptr) {
    *obtained = audio->spec;
  } else if (desired->freq != audio->spec.freq || desired->format != audio->spec.format ||
             desired->channels != audio->spec.channels) {
    if (ZAN_BuildAudioCVT(&audio->convert, desired->format, desired->channels, desired->freq,
                          audio->spec.format, audio->spec.channels, audio->spec.freq) < 0) {
      return FailOpen();
    }
    if (audio->convert.needed) {
      audio->convert.len = static_cast<Sint32>(desired->size);
      const std::size_t bytes =
          static_cast<std::size_t>(audio->convert.len) * static_cast<std::size_t>(audio->convert.len_mult);
      audio->convert.buf = static_cast<Uint8*>(std::malloc(bytes > 0 ? bytes : 1));
      if (audio->convert.buf == nullptr) return OutOfMemory();
    }
  }

  if (audio->opened == 1) {
    ZAN_Thread* thread = ZAN_CreateThread_Core(ZAN_RunAudio, audio, ZAN_BeginThread, ZAN_EndThread);
    if (thread == nullptr) {
      ZAN_CloseAudio();
      ZAN_SetError("Couldn't create audio thread");
      return -1;
    }
    audio->thread.store(thread);
  }
  return 0;
}

int ZAN_GetAudioStatus() {
  const AudioDevice* audio = ZAN_CurrentAudioDevice();
  if (audio == nullptr || !audio->enabled.load()) return ZAN_AUDIO_STOPPED;
  return audio->paused.load() ? ZAN_AUDIO_PAUSED : ZAN_AUDIO_PLAYING;
}

void ZAN_PauseAudio(int pause_on) {
  AudioDevice* audio = ZAN_CurrentAudioDevice();
  if (audio != nullptr) audio->paused.store(pause_on);
}

void ZAN_LockAudio() {
  AudioDevice* audio = ZAN_CurrentAudioDevice();
  if (audio != nullptr && audio->LockAudio != nullptr) audio->LockAudio(audio);
}

void ZAN_UnlockAudio() {
  AudioDevice* audio = ZAN_CurrentAudioDevice();
  if (audio != nullptr && audio->UnlockAudio != nullptr) audio->UnlockAudio(audio);
}

void ZAN_CloseAudio() {
  AudioDevice* audio = ZAN_CurrentAudioDevice();
  // From inside the callback only the thread's loop can end: the subsystem
  // stays counted as running, so that the client's next close or ZAN_Quit
  // finishes the work.
  if (audio != nullptr && OnAudioThread(audio)) {
    ZAN_AudioQuit();
    return;
  }
  ZAN_QuitSubSystem(ZAN_INIT_AUDIO);
  // A device started by a direct ZAN_AudioInit is not counted as a running
  // subsystem.
  audio = ZAN_CurrentAudioDevice();
  if (audio != nullptr) ZAN_AudioQuit();
}

int ZAN_RunAudio(void* device) {
  AudioDevice* audio = static_cast<AudioDevice*>(device);
  ZAN_MarkLibraryThread(LibraryThread::kAudio);
  if (audio->ThreadInit != nullptr) audio->ThreadInit(audio);
  audio->thread_id.store(ZAN_ThreadID());

  const ZAN_AudioCallback fill = audio->spec.callback;
  void* const userdata = audio->spec.userdata;
  ZAN_AudioCVT* const convert = &audio->convert;
  const bool converting = convert->needed != 0;
  const Uint8 silence =
      converting ? (convert->src_format == ZAN_AUDIO_U8 ? 0x80 : 0x00) : audio->spec.silence;
  const int stream_len = converting ? convert->len : static_cast<int>(audio->spec.size);
  const Uint32 freq = audio->spec.freq > 0 ? static_cast<Uint32>(audio->spec.freq) : 1;
  const Uint32 buffer_ms = static_cast<Uint32>(audio->spec.samples) * 1000u / freq;
  Uint8* stream = audio->scratch_buffer;

  Log("[ZAN_RunAudio] : Setting priority to Regular+30! (TID%d)\n", audio->thread_id.load());
  DosSetPriority(PRTYS_THREAD, PRTYC_REGULAR, kAudioThreadPriorityDelta, 0);

  while (audio->enabled.load()) {
    if (stream == audio->scratch_buffer) {
      ZAN_Delay(buffer_ms);
    } else {
      audio->WaitAudio(audio);
    }

    if (converting) {
      if (convert->buf == nullptr) continue;
      stream = convert->buf;
    } else {
      stream = audio->GetAudioBuf(audio);
      if (stream == nullptr) stream = audio->scratch_buffer;
    }

    std::memset(stream, silence, static_cast<std::size_t>(stream_len));
    if (!audio->paused.load()) {
      ZAN_mutexP(audio->mixer_lock);
      fill(userdata, stream, stream_len);
      ZAN_mutexV(audio->mixer_lock);
    }

    if (converting) {
      ZAN_ConvertAudio(convert);
      stream = audio->GetAudioBuf(audio);
      if (stream == nullptr) stream = audio->scratch_buffer;
      // Never more than a hardware buffer, whatever the plan made of the data.
      const Uint32 converted = convert->len_cvt > 0 ? static_cast<Uint32>(convert->len_cvt) : 0;
      std::memcpy(stream, convert->buf, converted < audio->spec.size ? converted : audio->spec.size);
    }

    if (stream != audio->scratch_buffer) audio->PlayAudio(audio);
  }

  if (audio->WaitDone != nullptr) audio->WaitDone(audio);
  Log("[ZAN_RunAudio] : Task exiting. (TID%d)\n", audio->thread_id.load());
  return 0;
}
