// MS ADPCM and IMA ADPCM decoding to signed 16-bit little-endian samples.
// The channel count is a template parameter so that the inner loops carry no
// per-sample tests of it.
#include "audio/wave_adpcm.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "zan/error.h"

namespace {

// Indexed by the raw code, in 256ths: 230 shrinks the delta a little, while 768, for code 8 (-8),
// triples it.
constexpr unsigned kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                        768, 614, 512, 409, 307, 230, 230, 230};

// The codes as signed 4-bit numbers.
constexpr int kMsSigned[16] = {0, 1, 2, 3, 4, 5, 6, 7, -8, -7, -6, -5, -4, -3, -2, -1};

// Bit 3 of a code is only its sign, so both halves match: magnitudes 0 to 3 lower the step index
// by one, 4 to 7 raise it by 2 to 8.
constexpr int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int kImaSteps[] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaMaxIndex = 88;
static_assert(sizeof kImaSteps / sizeof kImaSteps[0] == kImaMaxIndex + 1);

Sint16 Le16s(const Uint8* p) { return static_cast<Sint16>(static_cast<Uint16>(p[0] | (p[1] << 8))); }

// One store of the sample on little-endian hosts, where that is its layout.
void Put16(Uint8* p, int sample) {
  // memcpy makes no demand on the alignment of p.
  if constexpr (std::endian::native == std::endian::little) {
    const auto value = static_cast<Sint16>(sample);
    std::memcpy(p, &value, sizeof value);
  } else {
    p[0] = static_cast<Uint8>(sample);
    p[1] = static_cast<Uint8>(static_cast<unsigned>(sample) >> 8);
  }
}

// The output of whole blocks, refused when it would not fit a 32-bit length.
Uint8* AllocateOutput(const AdpcmFormat& format, Uint32 length, Uint32* out_length) {
  // The division drops a partial last block, just as the decode loops stop once less than a block
  // is left. The loader has refused a block size of 0.
  const std::uint64_t blocks = length / format.block_align;
  // Computed in 64 bits so that the check below sees the true size. 2600 bytes of mono in blocks
  // of 256 with 505 samples each give 10 blocks and 10100 bytes.
  const std::uint64_t bytes = blocks * format.samples_per_block * format.channels * 2;
  if (bytes > UINT32_MAX) {
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  // At least one byte is requested, so a null pointer means failure and never merely empty output.
  auto* out = static_cast<Uint8*>(std::malloc(bytes > 0 ? bytes : 1));
  if (out == nullptr) ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
  *out_length = static_cast<Uint32>(bytes);
  return out;
}

// One bad block discards everything decoded so far; the null samples tell the loader that the load
// failed.
AdpcmOutput Refuse(Uint8* out) {
  std::free(out);
  return {};
}

struct MsChannel {
  int c1 = 0, c2 = 0;
  unsigned delta = 0;  // kept to 16 bits after each step
  int sample1 = 0, sample2 = 0;

  // Predicts from the last two samples, then corrects by code times delta. With c1 = 256, c2 = 0,
  // sample1 = 100 and delta = 16, code 15 (-1) gives 84; the delta would fall to 14 and is held at
  // 16.
  int Decode(int code) {
    // C++ division truncates toward zero, as the prediction needs.
    int p = (sample1 * c1 + sample2 * c2) / 256;
    // The cast keeps the product signed; a negative code times an unsigned delta would wrap.
    p += kMsSigned[code] * static_cast<int>(delta);
    p = std::clamp(p, -32768, 32767);
    // The floor comes after the mask, so a delta that wraps to a small value is raised too and can
    // never stick at 0.
    delta = std::max((delta * kMsAdaptation[code] >> 8) & 0xFFFFu, 16u);
    sample2 = sample1;
    sample1 = p;
    return p;
  }
};

template <int kChannels>
AdpcmOutput DecodeMs(const AdpcmFormat& format, const Uint8* data, Uint32 length) {
  AdpcmOutput result;
  Uint8* out = AllocateOutput(format, length, &result.length);
  if (out == nullptr) return result;
  const Uint32 block = format.block_align;
  // Two codes to a byte: 500 samples per block take 249 bytes in mono and 498 in stereo.
  const Uint32 code_bytes = (format.samples_per_block - 2u) * kChannels / 2;
  Uint8* o = out;
  for (Uint32 left = length; left >= block; left -= block, data += block) {
    MsChannel ch[kChannels];
    for (int c = 0; c < kChannels; ++c) {
      const int predictor = data[c];
      // The index comes from the file and selects a coefficient pair, so it must be checked before
      // the lookup.
      if (predictor >= kMsAdpcmCoefficients) {
        ZAN_SetError("Invalid MS ADPCM predictor index %d", predictor);
        return Refuse(out);
      }
      ch[c].c1 = format.coefficients[predictor][0];
      ch[c].c2 = format.coefficients[predictor][1];
      // Back to unsigned 16 bits, so that a delta of 0x8000 or more stays positive.
      ch[c].delta = static_cast<Uint16>(Le16s(data + kChannels + 2 * c));
      ch[c].sample1 = Le16s(data + 3 * kChannels + 2 * c);
      ch[c].sample2 = Le16s(data + 5 * kChannels + 2 * c);
    }
    // sample2 is the older of the two header samples and so is written first.
    for (int c = 0; c < kChannels; ++c, o += 2) Put16(o, ch[c].sample2);
    for (int c = 0; c < kChannels; ++c, o += 2) Put16(o, ch[c].sample1);
    const Uint8* codes = data + kMsAdpcmHeaderSize * kChannels;
    for (Uint32 i = 0; i < code_bytes; ++i, o += 4) {
      Put16(o, ch[0].Decode(codes[i] >> 4));
      // In mono this is the same channel as above, so the high half must be decoded first; in
      // stereo it is the second channel.
      Put16(o + 2, ch[kChannels - 1].Decode(codes[i] & 0x0F));
    }
  }
  result.samples = out;
  return result;
}

struct ImaChannel {
  int sample = 0;
  int index = 0;

  // Adds up fractions of the step chosen by the code's bits. At index 0 the step is 7, so code 5
  // gives 0 + 7 + 1 = 8 and moves the index to 6, where the step is 13; code 13 gives -8 with the
  // same move.
  int Decode(int code) {
    const int step = kImaSteps[index];
    int d = step >> 3;
    if (code & 4) d += step;
    if (code & 2) d += step >> 1;
    if (code & 1) d += step >> 2;
    if (code & 8) d = -d;
    sample += d;
    index += kImaIndex[code];
    // Keeps the next lookup inside the step table.
    index = index < 0 ? 0 : index > kImaMaxIndex ? kImaMaxIndex : index;
    sample = sample < -32768 ? -32768 : sample > 32767 ? 32767 : sample;
    return sample;
  }
};

template <int kChannels>
AdpcmOutput DecodeIma(const AdpcmFormat& format, const Uint8* data, Uint32 length) {
  AdpcmOutput result;
  Uint8* out = AllocateOutput(format, length, &result.length);
  if (out == nullptr) return result;
  const Uint32 block = format.block_align;
  const Uint32 groups = (format.samples_per_block - 1u) / 8;
  constexpr Uint32 kFrame = 2 * kChannels;
  Uint8* o = out;
  for (Uint32 left = length; left >= block; left -= block, data += block) {
    ImaChannel ch[kChannels];
    for (int c = 0; c < kChannels; ++c) {
      const Uint8* head = data + kImaAdpcmHeaderSize * c;
      ch[c].sample = Le16s(head);
      // Read as signed, so bytes from 0x80 up turn negative and are refused below.
      ch[c].index = static_cast<Sint8>(head[2]);
      if (ch[c].index < 0 || ch[c].index > kImaMaxIndex) {
        ZAN_SetError("Invalid IMA ADPCM step index %d", ch[c].index);
        return Refuse(out);
      }
      Put16(o + 2 * c, ch[c].sample);
    }
    o += kFrame;
    const Uint8* codes = data + kImaAdpcmHeaderSize * kChannels;
    // A group is 4 code bytes per channel, one channel after the other, and yields 8 frames.
    for (Uint32 g = 0; g < groups; ++g, o += 8 * kFrame) {
      for (int c = 0; c < kChannels; ++c, codes += 4) {
        Uint8* s = o + 2 * c;
        // Each byte fills this channel's place in two successive frames, stepping over the other
        // channel's samples.
        for (int b = 0; b < 4; ++b, s += 2 * kFrame) {
          // The low half comes first here, the reverse of the MS ADPCM order.
          Put16(s, ch[c].Decode(codes[b] & 0x0F));
          Put16(s + kFrame, ch[c].Decode(codes[b] >> 4));
        }
      }
    }
  }
  result.samples = out;
  return result;
}

}  // namespace

// Any count other than 1 is decoded as stereo, which relies on the loader having refused 0 and
// more than 2.
AdpcmOutput DecodeMsAdpcm(const AdpcmFormat& format, const Uint8* data, Uint32 length) {
  return format.channels == 1 ? DecodeMs<1>(format, data, length) : DecodeMs<2>(format, data, length);
}

AdpcmOutput DecodeImaAdpcm(const AdpcmFormat& format, const Uint8* data, Uint32 length) {
  return format.channels == 1 ? DecodeIma<1>(format, data, length) : DecodeIma<2>(format, data, length);
}
