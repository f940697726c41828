// The ALSA sound output: the PCM named by MMPM_ALSA_DEVICE ("default" when
// unset), interleaved U8 or S16_LE at the client's rate and channels, one
// period per client buffer and a device buffer of two periods (three where the
// device insists), so that the latency stays near the two buffers the client
// keeps. A write returns once the device has taken every frame; it waits for
// room in short slices so that a stop never waits on a stalled device.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/mmpm/backend.h"

namespace mmpm {
namespace {

// Each back end's own stream record, behind the opaque Stream of the table.
struct AlsaOutput {
  snd_pcm_t* pcm = nullptr;
  std::string name;
  PcmFormat format;
  snd_pcm_uframes_t period = 0;
  snd_pcm_uframes_t buffer = 0;
  std::atomic<bool> interrupted{false};
  bool lost = false;
  std::uint64_t underruns = 0;
};

AlsaOutput* Of(Stream* handle) { return reinterpret_cast<AlsaOutput*>(handle); }

using Clock = std::chrono::steady_clock;

// alsa-lib explains every failed probe on standard error; the choice of back
// end must stay silent, and a named one gets our own single line instead.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

snd_pcm_format_t AlsaFormat(const PcmFormat& format) {
  return format.bits_per_sample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

std::chrono::milliseconds Duration(snd_pcm_uframes_t frames, ULONG rate) {
  return std::chrono::milliseconds(frames * 1000 / std::max<ULONG>(rate, 1));
}

Stream* Open(bool asked) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(Quiet); });
  const char* env = std::getenv("MMPM_ALSA_DEVICE");
  auto stream = new AlsaOutput;
  stream->name = env && *env ? env : "default";
  // A busy hardware device would hold a blocking open until it is free, so
  // the open does not block; the writes do.
  int err = snd_pcm_open(&stream->pcm, stream->name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err >= 0 && (err = snd_pcm_nonblock(stream->pcm, 0)) < 0) snd_pcm_close(stream->pcm);
  if (err < 0) {
    if (asked) {
      std::fprintf(stderr, "mmpm: cannot open the ALSA PCM \"%s\": %s\n", stream->name.c_str(),
                   snd_strerror(err));
    }
    delete stream;
    return nullptr;
  }
  return reinterpret_cast<Stream*>(stream);
}

// Narrows hw to the access, sample format, channels and rate of the format.
ULONG Restrict(AlsaOutput* stream, snd_pcm_hw_params_t* hw, const PcmFormat& format) {
  snd_pcm_t* pcm = stream->pcm;
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return MCIERR_HARDWARE;
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
    return MCIERR_UNSUPP_FORMAT_MODE;
  if (snd_pcm_hw_params_set_format(pcm, hw, AlsaFormat(format)) < 0) return MCIERR_UNSUPP_BITSPERSAMPLE;
  if (snd_pcm_hw_params_set_channels(pcm, hw, format.channels) < 0) return MCIERR_UNSUPP_CHANNELS;
  if (snd_pcm_hw_params_set_rate(pcm, hw, format.samples_per_sec, 0) < 0) return MCIERR_UNSUPP_SAMPLESPERSEC;
  return MCIERR_SUCCESS;
}

ULONG QueryFormat(Stream* handle, const PcmFormat& format) {
  auto* stream = Of(handle);
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  return Restrict(stream, hw, format);
}

ULONG Setup(Stream* handle, const PcmFormat& format) {
  auto* stream = Of(handle);
  stream->format = format;
  return MCIERR_SUCCESS;
}

ULONG Start(Stream* handle, ULONG period_bytes) {
  auto* stream = Of(handle);
  snd_pcm_t* pcm = stream->pcm;
  const PcmFormat& format = stream->format;
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  if (const ULONG refused = Restrict(stream, hw, format)) return refused;
  snd_pcm_uframes_t period = std::max<ULONG>(period_bytes / format.FrameBytes(), 1);
  int dir = 0;
  unsigned periods = 2;
  int err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir);
  if (err >= 0) err = snd_pcm_hw_params_set_periods_near(pcm, hw, &periods, &dir);
  if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
  if (err < 0) {
    std::fprintf(stderr, "mmpm: the ALSA PCM \"%s\" cannot play %lu-frame periods: %s\n",
                 stream->name.c_str(), static_cast<unsigned long>(period), snd_strerror(err));
    return MCIERR_HARDWARE;
  }
  snd_pcm_hw_params_get_period_size(hw, &stream->period, &dir);
  snd_pcm_hw_params_get_buffer_size(hw, &stream->buffer);

  // Start as soon as one period is in, as the client's first buffer plays at
  // once; wake the writer when a period's room is free.
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  err = snd_pcm_sw_params_current(pcm, sw);
  if (err >= 0)
    err = snd_pcm_sw_params_set_start_threshold(pcm, sw, std::min(stream->period, stream->buffer));
  if (err >= 0) err = snd_pcm_sw_params_set_avail_min(pcm, sw, stream->period);
  if (err >= 0) err = snd_pcm_sw_params(pcm, sw);
  if (err >= 0) err = snd_pcm_prepare(pcm);
  if (err < 0) {
    std::fprintf(stderr, "mmpm: the ALSA PCM \"%s\" cannot be set up: %s\n", stream->name.c_str(),
                 snd_strerror(err));
    return MCIERR_HARDWARE;
  }
  stream->lost = false;
  return MCIERR_SUCCESS;
}

// Under-runs and suspends are recovered (and counted); anything else loses
// the device for the rest of the stream.
bool Recover(AlsaOutput* stream, int err) {
  if (err == -EPIPE) ++stream->underruns;
  if ((err == -EPIPE || err == -ESTRPIPE || err == -EINTR) && snd_pcm_recover(stream->pcm, err, 1) >= 0) {
    return true;
  }
  stream->lost = true;
  std::fprintf(stderr, "mmpm: the ALSA PCM \"%s\" failed: %s; playing on in silence\n", stream->name.c_str(),
               snd_strerror(err));
  return false;
}

bool Write(Stream* handle, const void* data, ULONG bytes) {
  auto* stream = Of(handle);
  snd_pcm_t* pcm = stream->pcm;
  const ULONG frame = stream->format.FrameBytes();
  const auto* next = static_cast<const std::uint8_t*>(data);
  snd_pcm_uframes_t left = bytes / frame;
  // A device that takes nothing for this long is gone.
  const auto stall = std::max<Clock::duration>(std::chrono::seconds(2),
                                               4 * Duration(stream->buffer, stream->format.samples_per_sec));
  auto progress = Clock::now();
  while (left > 0) {
    if (stream->interrupted.load(std::memory_order_relaxed) || stream->lost) return false;
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm);
    if (avail < 0) {
      if (!Recover(stream, static_cast<int>(avail))) return false;
      continue;
    }
    if (static_cast<snd_pcm_uframes_t>(avail) < std::min(left, stream->period)) {
      const int ready = snd_pcm_wait(pcm, 20);
      if (ready < 0 && !Recover(stream, ready)) return false;
      if (ready == 0 && Clock::now() - progress > stall) return Recover(stream, -EIO);
      continue;
    }
    const auto count = std::min(left, static_cast<snd_pcm_uframes_t>(avail));
    const snd_pcm_sframes_t written = snd_pcm_writei(pcm, next, count);
    if (written == -EAGAIN) continue;
    if (written < 0) {
      if (!Recover(stream, static_cast<int>(written))) return false;
      continue;
    }
    next += static_cast<std::size_t>(written) * frame;
    left -= static_cast<snd_pcm_uframes_t>(written);
    progress = Clock::now();
  }
  return true;
}

void Interrupt(Stream* handle) {
  auto* stream = Of(handle);
  stream->interrupted.store(true, std::memory_order_relaxed);
}

// Plays out what the device holds, never waiting past its length and a
// second: a stalled device is dropped instead.
void Stop(Stream* handle) {
  auto* stream = Of(handle);
  snd_pcm_t* pcm = stream->pcm;
  stream->interrupted.store(false, std::memory_order_relaxed);
  const snd_pcm_state_t state = snd_pcm_state(pcm);
  if (state == SND_PCM_STATE_RUNNING || state == SND_PCM_STATE_PREPARED) {
    const auto deadline =
        Clock::now() + std::chrono::seconds(1) + Duration(stream->buffer, stream->format.samples_per_sec);
    snd_pcm_nonblock(pcm, 1);
    while (snd_pcm_drain(pcm) == -EAGAIN && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    snd_pcm_nonblock(pcm, 0);
    if (snd_pcm_state(pcm) == SND_PCM_STATE_DRAINING) snd_pcm_drop(pcm);
  } else if (state != SND_PCM_STATE_SETUP && state != SND_PCM_STATE_OPEN) {
    snd_pcm_drop(pcm);
  }
  if (state != SND_PCM_STATE_OPEN) snd_pcm_prepare(pcm);
}

void Close(Stream* handle) {
  auto* stream = Of(handle);
  snd_pcm_close(stream->pcm);
  delete stream;
}

}  // namespace

const Backend& AlsaBackend() {
  static const Backend backend = {"alsa", Open,      QueryFormat, Setup, Start,
                                  Write,  Interrupt, Stop,        Close, nullptr};
  return backend;
}

}  // namespace mmpm
