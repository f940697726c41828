/*
 * Writes the sound the demonstration plays, chime.wav, into the directory
 * given (the current one by default): a two-note chime, E6 then C6, each note
 * three partials (the note, its octave and its twelfth) dying away at their
 * own rates. 22050 frames per second, one channel, signed 16 bits, 1.2 s.
 *
 * Each partial is a "magic circle" oscillator and each decay a fixed-point
 * multiplier, integers only, so every run writes the same bytes.
 */
#include <stdint.h>
#include <stdio.h>

enum { kRate = 22050, kFrames = kRate * 6 / 5 };

typedef struct Partial {
  int64_t step;  /* 2 sin(pi f / rate), 16 fractional bits */
  int64_t decay; /* per-frame factor of the envelope, 16 fractional bits */
  int64_t level; /* starting amplitude */
} Partial;

typedef struct Note {
  int start; /* first frame */
  Partial partials[3];
} Note;

static const Note kNotes[] = {
    {0, {{24478, 65524, 9000}, {48095, 65511, 3600}, {70019, 65494, 1500}}},              /* E6, 1318.5 Hz */
    {kRate * 7 / 20, {{19471, 65524, 9000}, {38509, 65511, 3600}, {56693, 65494, 1500}}}, /* C6, 1046.5 Hz */
};

static void PutLe(FILE* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) fputc((int)(value >> (8 * i)) & 0xFF, out);
}

int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : ".";
  char path[4096];
  if (snprintf(path, sizeof path, "%s/chime.wav", dir) >= (int)sizeof path) {
    fprintf(stderr, "chime: path too long: %s/chime.wav\n", dir);
    return 1;
  }
  FILE* out = fopen(path, "wb");
  if (out == NULL) {
    perror(path);
    return 1;
  }
  const uint32_t data_bytes = kFrames * 2;
  fputs("RIFF", out);
  PutLe(out, 36 + data_bytes, 4);
  fputs("WAVEfmt ", out);
  PutLe(out, 16, 4);
  PutLe(out, 1, 2); /* PCM */
  PutLe(out, 1, 2);
  PutLe(out, kRate, 4);
  PutLe(out, kRate * 2, 4);
  PutLe(out, 2, 2);
  PutLe(out, 16, 2);
  fputs("data", out);
  PutLe(out, data_bytes, 4);

  /* Oscillator state (x, y) and envelope (30 fractional bits) per partial. */
  int64_t x[2][3], y[2][3], envelope[2][3];
  for (int n = 0; n < 2; ++n) {
    for (int p = 0; p < 3; ++p) {
      x[n][p] = 0;
      y[n][p] = kNotes[n].partials[p].level;
      envelope[n][p] = (int64_t)1 << 30;
    }
  }
  for (int frame = 0; frame < kFrames; ++frame) {
    int64_t sum = 0;
    for (int n = 0; n < 2; ++n) {
      if (frame < kNotes[n].start) continue;
      for (int p = 0; p < 3; ++p) {
        const Partial* partial = &kNotes[n].partials[p];
        x[n][p] += (partial->step * y[n][p]) >> 16;
        y[n][p] -= (partial->step * x[n][p]) >> 16;
        envelope[n][p] = (envelope[n][p] * partial->decay) >> 16;
        sum += (x[n][p] * envelope[n][p]) >> 30;
      }
    }
    /* A short fade at the very end leaves no click. */
    const int left = kFrames - frame;
    if (left < 256) sum = sum * left / 256;
    if (sum > 32767) sum = 32767;
    if (sum < -32768) sum = -32768;
    PutLe(out, (uint32_t)(int32_t)sum, 2);
  }
  if (fclose(out) != 0) {
    perror(path);
    return 1;
  }
  return 0;
}
