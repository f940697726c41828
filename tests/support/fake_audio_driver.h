// An audio driver for the front end's tests: it plays what the hardware of a
// test asks for (by default, like the system's mixer, unsigned 8-bit or signed
// 16-bit little-endian), keeps every buffer handed to it, and paces the audio
// thread by a short sleep per buffer. Install it with FakeAudioTest.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "audio/audio_device.h"
#include "zan/audio.h"
#include "zan/core.h"
#include "zan/error.h"
#include "zan/timer.h"

namespace zan_test {

struct FakeAudioConfig {
  bool available = true;
  bool open_fails = false;
  bool keep_format = false;  // play the requested format as it is
  Uint16 samples = 0;        // nonzero: the driver changes samples to this
  // Nonzero: the driver plays this instead of what was asked.
  Uint16 format = 0;
  Uint8 channels = 0;
  int freq = 0;
  bool own_lock = false;  // fill LockAudio/UnlockAudio
  Uint32 wait_ms = 1;
};

struct FakeAudioLog {
  std::mutex lock;
  std::vector<Uint8> played;  // every byte handed to PlayAudio, in order
  int buffers_played = 0;
  ZAN_AudioSpec opened{};  // the format OpenAudio was asked for
  std::atomic<int> opens{0}, closes{0}, deletes{0}, thread_inits{0}, waits_done{0};
  std::atomic<int> own_locks{0};

  std::vector<Uint8> Played() {
    std::lock_guard<std::mutex> hold(lock);
    return played;
  }
  int BuffersPlayed() {
    std::lock_guard<std::mutex> hold(lock);
    return buffers_played;
  }
};

inline FakeAudioConfig fake_audio_config;
inline FakeAudioLog* fake_audio_log = nullptr;

namespace fake_audio {

struct Hidden {
  std::vector<Uint8> buffer;
};

inline Hidden* Of(AudioDevice* self) { return reinterpret_cast<Hidden*>(self->hidden); }

inline int OpenAudio(AudioDevice* self, ZAN_AudioSpec* spec) {
  fake_audio_log->opened = *spec;
  ++fake_audio_log->opens;
  if (fake_audio_config.open_fails) {
    ZAN_SetError("fake audio refused to open");
    return -1;
  }
  if (!fake_audio_config.keep_format) {
    spec->format = (spec->format & 0xFF) == 8 ? ZAN_AUDIO_U8 : ZAN_AUDIO_S16LSB;
  }
  if (fake_audio_config.format != 0) spec->format = fake_audio_config.format;
  if (fake_audio_config.channels != 0) spec->channels = fake_audio_config.channels;
  if (fake_audio_config.freq != 0) spec->freq = fake_audio_config.freq;
  if (fake_audio_config.samples != 0) spec->samples = fake_audio_config.samples;
  ZAN_CalculateAudioSpec(spec);
  Of(self)->buffer.assign(spec->size, spec->silence);
  return 0;
}

inline void ThreadInit(AudioDevice*) { ++fake_audio_log->thread_inits; }
inline void WaitAudio(AudioDevice*) { ZAN_Delay(fake_audio_config.wait_ms); }
inline Uint8* GetAudioBuf(AudioDevice* self) { return Of(self)->buffer.data(); }

inline void PlayAudio(AudioDevice* self) {
  const std::vector<Uint8>& buffer = Of(self)->buffer;
  std::lock_guard<std::mutex> hold(fake_audio_log->lock);
  fake_audio_log->played.insert(fake_audio_log->played.end(), buffer.begin(), buffer.end());
  ++fake_audio_log->buffers_played;
}

inline void WaitDone(AudioDevice*) { ++fake_audio_log->waits_done; }
inline void CloseAudio(AudioDevice*) { ++fake_audio_log->closes; }
inline void OwnLock(AudioDevice*) { ++fake_audio_log->own_locks; }

inline void DeleteDevice(AudioDevice* self) {
  ++fake_audio_log->deletes;
  delete Of(self);
  delete self;
}

inline int Available() { return fake_audio_config.available ? 1 : 0; }

inline AudioDevice* CreateDevice(int) {
  auto* self = new AudioDevice{};
  self->hidden = reinterpret_cast<PrivateAudioData*>(new Hidden);
  self->OpenAudio = OpenAudio;
  self->ThreadInit = ThreadInit;
  self->WaitAudio = WaitAudio;
  self->PlayAudio = PlayAudio;
  self->GetAudioBuf = GetAudioBuf;
  self->WaitDone = WaitDone;
  self->CloseAudio = CloseAudio;
  self->DeleteDevice = DeleteDevice;
  if (fake_audio_config.own_lock) {
    self->LockAudio = OwnLock;
    self->UnlockAudio = OwnLock;
  }
  return self;
}

inline const AudioDriverEntry kEntry = {"fake", "A test driver", Available, CreateDevice};
inline const AudioDriverEntry* const kDrivers[] = {&kEntry, nullptr};

}  // namespace fake_audio

// Puts the fake driver in place of the built-in ones and takes the audio
// subsystem down after each test.
class FakeAudioTest : public testing::Test {
 protected:
  void SetUp() override {
    fake_audio_config = FakeAudioConfig{};
    fake_audio_log = &log_;
    unsetenv("ZAN_AUDIODRIVER");
    ZAN_SetAudioDriversForTest(fake_audio::kDrivers);
  }
  void TearDown() override {
    ZAN_CloseAudio();
    ZAN_SetAudioDriversForTest(nullptr);
    unsetenv("ZAN_AUDIODRIVER");
    fake_audio_log = nullptr;
  }

  // Waits (at most a generous while) until the driver was handed n buffers.
  bool WaitForBuffers(int n) {
    for (int i = 0; i < 10000 && log_.BuffersPlayed() < n; ++i) ZAN_Delay(1);
    return log_.BuffersPlayed() >= n;
  }

  FakeAudioLog log_;
};

}  // namespace zan_test
