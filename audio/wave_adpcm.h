// The two 4-bit ADPCM decoders of the WAVE loader. The format has been
// checked by the loader (channels 1 or 2, a block that holds its header and
// the codes its samples per block ask for); the block headers are checked
// here, as each block is met.
#pragma once

#include "zan/types.h"

inline constexpr int kMsAdpcmCoefficients = 7;
inline constexpr Uint32 kMsAdpcmHeaderSize = 7;   // per channel: predictor, delta, sample 1, sample 2
inline constexpr Uint32 kImaAdpcmHeaderSize = 4;  // per channel: sample, step index, reserved

// The format chunk's fields as the decoders need them.
struct AdpcmFormat {
  Uint16 tag = 0;
  Uint16 channels = 0;
  Uint32 frequency = 0;
  Uint32 byte_rate = 0;
  Uint16 block_align = 0;
  Uint16 bits_per_sample = 0;
  Uint16 samples_per_block = 0;
  Sint16 coefficients[kMsAdpcmCoefficients][2] = {};
};

// A decoded buffer (malloc'd, for ZAN_FreeWAV) and its length in bytes;
// samples is null with the error set on failure.
struct AdpcmOutput {
  Uint8* samples = nullptr;
  Uint32 length = 0;
};

// Whole blocks of data only; a trailing partial block is dropped.
AdpcmOutput DecodeMsAdpcm(const AdpcmFormat& format, const Uint8* data, Uint32 length);
AdpcmOutput DecodeImaAdpcm(const AdpcmFormat& format, const Uint8* data, Uint32 length);
