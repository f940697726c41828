/* playwave: plays a WAVE file through the audio device, once or over and
 * over, with a progress line when standard output is a terminal.
 *
 *   playwave FILE.wav [-loop]
 *
 * Exit status: 0 when played (or stopped by an interrupt), 1 for a bad
 * command line or a file that cannot be loaded, 2 when the audio device
 * cannot play it. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "zan/zan.h"

/* The device's own limits on the rate; a file outside them is played at the
 * nearest rate a power of two away, the one change of rate the converter
 * makes. */
#define DEVICE_MIN_RATE 1000
#define DEVICE_MAX_RATE 192000

typedef struct Player {
  Uint8* samples;
  Uint32 length;
  Uint32 position; /* bytes handed to the device so far; guarded by the audio lock */
  int loop;
  int finished; /* set by the callback once the last byte went out */
  Uint8 silence;
} Player;

static volatile sig_atomic_t interrupted = 0;

static void OnInterrupt(int signal_number) {
  (void)signal_number;
  interrupted = 1;
}

static void Fill(void* userdata, Uint8* stream, int len) {
  Player* p = (Player*)userdata;
  while (len > 0) {
    if (p->position >= p->length) {
      if (!p->loop || p->length == 0) {
        memset(stream, p->silence, (size_t)len);
        p->finished = 1;
        return;
      }
      p->position = 0;
    }
    Uint32 n = p->length - p->position;
    if (n > (Uint32)len) n = (Uint32)len;
    memcpy(stream, p->samples + p->position, n);
    p->position += n;
    stream += n;
    len -= (int)n;
  }
}

static int BytesPerSecond(const ZAN_AudioSpec* spec) {
  return spec->freq * spec->channels * ((spec->format & 0xFF) / 8);
}

/* Opens the device for the file's own format, else for signed 16-bit samples
 * at a rate it plays; answers 0 and the format the callback must deliver. */
static int OpenDevice(const ZAN_AudioSpec* file, Player* player, ZAN_AudioSpec* obtained) {
  ZAN_AudioSpec desired = *file;
  /* Buffers of about 50 ms keep the progress line and the end of play close
   * to what is heard. */
  desired.samples = 64;
  while (desired.samples < 4096 && desired.samples * 2 <= file->freq / 20) desired.samples *= 2;
  desired.callback = Fill;
  desired.userdata = player;
  if (ZAN_OpenAudio(&desired, obtained) == 0) return 0;
  desired.format = ZAN_AUDIO_S16LSB;
  if (desired.channels > 2) desired.channels = 2;
  while (desired.freq > 0 && desired.freq < DEVICE_MIN_RATE) desired.freq *= 2;
  while (desired.freq > DEVICE_MAX_RATE) desired.freq /= 2;
  if (desired.freq <= 0) desired.freq = 22050;
  return ZAN_OpenAudio(&desired, obtained);
}

/* Converts the whole sound to the device's format up front; answers 0. */
static int ConvertForDevice(const ZAN_AudioSpec* file, const ZAN_AudioSpec* device, Player* player) {
  ZAN_AudioCVT cvt;
  int needed = ZAN_BuildAudioCVT(&cvt, file->format, file->channels, file->freq, device->format,
                                 device->channels, device->freq);
  if (needed < 0) return -1;
  if (needed == 0) return 0;
  if (cvt.len_mult <= 0 || player->length > 0x7FFFFFFFu / (Uint32)cvt.len_mult) {
    ZAN_SetError("Out of memory");
    return -1;
  }
  Uint8* buf = (Uint8*)malloc((size_t)player->length * (size_t)cvt.len_mult + 1);
  if (buf == NULL) {
    ZAN_SetError("Out of memory");
    return -1;
  }
  memcpy(buf, player->samples, player->length);
  cvt.buf = buf;
  cvt.len = (Sint32)player->length;
  if (ZAN_ConvertAudio(&cvt) != 0) {
    free(buf);
    return -1;
  }
  ZAN_FreeWAV(player->samples);
  player->samples = buf;
  player->length = (Uint32)cvt.len_cvt;
  return 0;
}

static void ShowProgress(Uint32 position, Uint32 length, int bytes_per_second) {
  printf("\r%.1f / %.1f s", (double)position / bytes_per_second, (double)length / bytes_per_second);
  fflush(stdout);
}

int main(int argc, char** argv) {
  const char* file = NULL;
  int loop = 0;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-loop") == 0) {
      loop = 1;
    } else if (file == NULL && argv[i][0] != '-') {
      file = argv[i];
    } else {
      file = NULL;
      break;
    }
  }
  if (file == NULL) {
    fprintf(stderr, "usage: playwave FILE.wav [-loop]\n");
    return 1;
  }

  if (ZAN_Init(ZAN_INIT_AUDIO) != 0) {
    fprintf(stderr, "playwave: %s\n", ZAN_GetError());
    return 2;
  }
  Player player = {0};
  player.loop = loop;
  ZAN_AudioSpec spec;
  if (ZAN_LoadWAV(file, &spec, &player.samples, &player.length) == NULL) {
    fprintf(stderr, "playwave: %s: %s\n", file, ZAN_GetError());
    ZAN_Quit();
    return 1;
  }

  ZAN_AudioSpec device;
  if (OpenDevice(&spec, &player, &device) != 0) {
    fprintf(stderr, "playwave: %s: cannot play it: %s\n", file, ZAN_GetError());
    ZAN_FreeWAV(player.samples);
    ZAN_Quit();
    return 2;
  }
  if (ConvertForDevice(&spec, &device, &player) != 0) {
    fprintf(stderr, "playwave: %s: cannot convert it for the device: %s\n", file, ZAN_GetError());
    ZAN_CloseAudio();
    ZAN_FreeWAV(player.samples);
    ZAN_Quit();
    return 2;
  }
  player.silence = device.silence;

  signal(SIGINT, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
  const int progress = isatty(STDOUT_FILENO);
  const int bytes_per_second = BytesPerSecond(&device) > 0 ? BytesPerSecond(&device) : 1;
  ZAN_PauseAudio(0);
  for (;;) {
    ZAN_LockAudio();
    const Uint32 position = player.position;
    const int finished = player.finished;
    ZAN_UnlockAudio();
    if (progress) ShowProgress(position, player.length, bytes_per_second);
    if (finished || interrupted) break;
    ZAN_Delay(100);
  }
  /* The last buffers the callback filled are still on their way out. */
  if (!interrupted)
    ZAN_Delay((Uint32)(2000u * device.samples / (Uint32)(device.freq > 0 ? device.freq : 1)) + 100);
  if (progress) printf("\n");
  ZAN_CloseAudio();
  ZAN_FreeWAV(player.samples);
  ZAN_Quit();
  return 0;
}
