// Conversion plans: a chain of small in-place filters, each of which calls the
// next with the format of its own output. Filters that grow the data work from
// the end of the buffer backwards so that no byte is overwritten before it is
// read.
#include "audio/convert.h"

#include <algorithm>
#include <cstdint>

#include "core/error.h"
#include "zan/audio.h"
#include "zan/error.h"

namespace {

// Converts audio between sample formats, channel counts and rates inside a single buffer.
// ZAN_BuildAudioCVT compares the two ends and lists the filters to run. When it returns 1 it has
// cleared len and buf, so the caller sets them afterwards, with room for len * len_mult bytes.
// ZAN_ConvertAudio then starts the first filter. Each filter reads len_cvt, rewrites buf and ends
// in PassOn, which stores the new length and calls the next.
constexpr Uint16 kBigEndian = 0x1000;
constexpr Uint16 kSigned = 0x8000;
constexpr int kFilterSlots = 10;

int SampleBits(Uint16 format) { return format & 0xFF; }

bool Is16Bit(Uint16 format) { return SampleBits(format) == 16; }

// Where the most significant byte of a 16-bit sample sits.
int HighByte(Uint16 format) { return (format & kBigEndian) ? 0 : 1; }

// The format passed on describes the data as it now stands, so a filter that changes the layout
// must hand over the changed value. The null after the last filter ends the chain.
void PassOn(ZAN_AudioCVT* cvt, int new_len, Uint16 format) {
  cvt->len_cvt = new_len;
  ++cvt->filter_index;
  if (cvt->filter_index < kFilterSlots && cvt->filters[cvt->filter_index] != nullptr) {
    cvt->filters[cvt->filter_index](cvt, format);
  }
}

// Follows the byte order in format, not the machine's: bytes 34 12 without kBigEndian give 0x1234.
// For unsigned data, a cast to Uint16 restores the value.
Sint16 Read16(const Uint8* p, Uint16 format) {
  const int hi = HighByte(format);
  return static_cast<Sint16>(static_cast<Uint16>(p[hi] << 8 | p[1 - hi]));
}

void Write16(Uint8* p, Uint16 format, Uint16 value) {
  const int hi = HighByte(format);
  p[hi] = static_cast<Uint8>(value >> 8);
  p[1 - hi] = static_cast<Uint8>(value);
}

// Repeats every unit of `width` bytes of the first n bytes, from the end.
void RepeatUnits(Uint8* buf, int n, int width) {
  // With n = 4 and width 2, A B C D becomes A B A B C D C D. Unit 1 must move to bytes 4 to 7
  // before unit 0 fills bytes 0 to 3.
  for (int i = n / width - 1; i >= 0; --i) {
    const Uint8* src = buf + i * width;
    Uint8* dst = buf + i * 2 * width;
    for (int k = width - 1; k >= 0; --k) {
      dst[width + k] = src[k];
      dst[k] = src[k];
    }
  }
}

// Keeps every other unit of `width` bytes, packed to the front.
void KeepEvenUnits(Uint8* buf, int n, int width) {
  // Forwards works here because no unit is written beyond where it is read. With n = 8 and width
  // 2, bytes 0, 1, 4 and 5 remain.
  for (int i = 0; i < n / (2 * width); ++i) {
    for (int k = 0; k < width; ++k) buf[i * width + k] = buf[i * 2 * width + k];
  }
}

}  // namespace

void ZAN_ConvertEndian(ZAN_AudioCVT* cvt, Uint16 format) {
  const int n = cvt->len_cvt;
  for (int i = 0; i + 1 < n; i += 2) std::swap(cvt->buf[i], cvt->buf[i + 1]);
  PassOn(cvt, n, format ^ kBigEndian);
}

void ZAN_ConvertSign(ZAN_AudioCVT* cvt, Uint16 format) {
  const int n = cvt->len_cvt;
  if (Is16Bit(format)) {
    // Only the high byte holds the sign bit. Flipping it shifts the value by half the range, so
    // unsigned 0x8000 becomes signed 0.
    for (int i = HighByte(format); i < (n / 2) * 2; i += 2) cvt->buf[i] ^= 0x80;
  } else {
    for (int i = 0; i < n; ++i) cvt->buf[i] ^= 0x80;
  }
  PassOn(cvt, n, format ^ kSigned);
}

// Keeps the sign bit in the format passed on: the data stays signed or
// unsigned, and a channel halving after it must sum it as such.
void ZAN_Convert8(ZAN_AudioCVT* cvt, Uint16 format) {
  const int n = cvt->len_cvt;
  const int hi = HighByte(format);
  for (int i = 0; i < n / 2; ++i) cvt->buf[i] = cvt->buf[2 * i + hi];
  PassOn(cvt, n / 2, static_cast<Uint16>((format & ~(kBigEndian | 0x0010)) | 0x0008));
}

void ZAN_Convert16LSB(ZAN_AudioCVT* cvt, Uint16 format) {
  const int n = cvt->len_cvt;
  // The copy must come before the clearing, since at i = 0 the byte read is also the byte cleared.
  // The old sample becomes the high byte: 0x40 turns into 0x4000.
  for (int i = n - 1; i >= 0; --i) {
    cvt->buf[2 * i + 1] = cvt->buf[i];
    cvt->buf[2 * i] = 0;
  }
  PassOn(cvt, 2 * n, static_cast<Uint16>((format & ~0x0008) | 0x0010));
}

void ZAN_Convert16MSB(ZAN_AudioCVT* cvt, Uint16 format) {
  const int n = cvt->len_cvt;
  for (int i = n - 1; i >= 0; --i) {
    cvt->buf[2 * i] = cvt->buf[i];
    cvt->buf[2 * i + 1] = 0;
  }
  PassOn(cvt, 2 * n, static_cast<Uint16>((format & ~0x0008) | 0x1010));
}

void ZAN_ConvertStereo(ZAN_AudioCVT* cvt, Uint16 format) {
  const int n = cvt->len_cvt;
  RepeatUnits(cvt->buf, n, Is16Bit(format) ? 2 : 1);
  PassOn(cvt, 2 * n, format);
}

void ZAN_ConvertMono(ZAN_AudioCVT* cvt, Uint16 format) {
  const int n = cvt->len_cvt;
  Uint8* buf = cvt->buf;
  switch (format & 0x8018) {
    case 0x0008:
      for (int i = 0; i < n / 2; ++i) buf[i] = static_cast<Uint8>(std::min(buf[2 * i] + buf[2 * i + 1], 255));
      break;
    case 0x8008:
      for (int i = 0; i < n / 2; ++i) {
        const int sum = static_cast<Sint8>(buf[2 * i]) + static_cast<Sint8>(buf[2 * i + 1]);
        buf[i] = static_cast<Uint8>(std::clamp(sum, -128, 127));
      }
      break;
    case 0x0010:
      for (int i = 0; i < n / 4; ++i) {
        const int a = static_cast<Uint16>(Read16(buf + 4 * i, format));
        const int b = static_cast<Uint16>(Read16(buf + 4 * i + 2, format));
        Write16(buf + 2 * i, format, static_cast<Uint16>(std::min(a + b, 65535)));
      }
      break;
    case 0x8010:
      for (int i = 0; i < n / 4; ++i) {
        // Both samples are read before the write, which at i = 0 lands on the first of them. The
        // sum is clamped as an int, so 30000 + 10000 gives 32767 instead of wrapping negative.
        const int sum = Read16(buf + 4 * i, format) + Read16(buf + 4 * i + 2, format);
        Write16(buf + 2 * i, format, static_cast<Uint16>(std::clamp(sum, -32768, 32767)));
      }
      break;
    default:
      break;
  }
  PassOn(cvt, n / 2, format);
}

void ZAN_RateMUL2(ZAN_AudioCVT* cvt, Uint16 format) {
  const int n = cvt->len_cvt;
  if (SampleBits(format) == 8) RepeatUnits(cvt->buf, n, 1);
  if (SampleBits(format) == 16) RepeatUnits(cvt->buf, n, 2);
  PassOn(cvt, 2 * n, format);
}

void ZAN_RateDIV2(ZAN_AudioCVT* cvt, Uint16 format) {
  const int n = cvt->len_cvt;
  if (SampleBits(format) == 8) KeepEvenUnits(cvt->buf, n, 1);
  if (SampleBits(format) == 16) KeepEvenUnits(cvt->buf, n, 2);
  PassOn(cvt, n / 2, format);
}

namespace {

// Appends filters while the slots last; a plan that needs more is refused
// whole, so nothing is ever written past the end marker's slot.
struct Planner {
  ZAN_AudioCVT* cvt;
  bool overflow = false;

  bool Append(ZAN_AudioFilter filter) {
    // Slots 0 to 8 can hold filters; slot 9 is kept for the closing null.
    if (cvt->filter_index >= kFilterSlots - 1) {
      overflow = true;
      return false;
    }
    cvt->filters[cvt->filter_index++] = filter;
    return true;
  }
};

}  // namespace

int ZAN_BuildAudioCVT(ZAN_AudioCVT* cvt, Uint16 src_format, Uint8 src_channels, int src_rate,
                      Uint16 dst_format, Uint8 dst_channels, int dst_rate) {
  if (cvt == nullptr) {
    ZAN_SetError("Passed a NULL audio conversion");
    return -1;
  }
  cvt->needed = 0;
  cvt->filter_index = 0;
  cvt->filters[0] = nullptr;
  cvt->len_mult = 1;
  cvt->len_ratio = 1.0;
  Planner plan{cvt};

  // Eight-bit data has no byte order to swap; if it is widened, the widening filter chosen below
  // sets the order.
  if (((src_format ^ dst_format) & kBigEndian) && SampleBits(src_format) != 8) plan.Append(ZAN_ConvertEndian);
  if ((src_format ^ dst_format) & kSigned) plan.Append(ZAN_ConvertSign);

  if (SampleBits(src_format) != SampleBits(dst_format)) {
    switch (dst_format & 0x10FF) {
      case 0x0008:
        if (plan.Append(ZAN_Convert8)) cvt->len_ratio /= 2;
        break;
      case 0x0010:
        if (plan.Append(ZAN_Convert16LSB)) {
          cvt->len_mult *= 2;
          cvt->len_ratio *= 2;
        }
        break;
      case 0x1010:
        if (plan.Append(ZAN_Convert16MSB)) {
          cvt->len_mult *= 2;
          cvt->len_ratio *= 2;
        }
        break;
      default:
        break;
    }
  }

  if (src_channels != dst_channels) {
    Uint8 channels = src_channels;
    // len_mult counts growth only, so it covers the largest size along the way, while len_ratio
    // follows the final size. Stereo to mono at twice the rate gives 2 and 1.0.
    while (!plan.overflow && channels * 2 <= dst_channels && plan.Append(ZAN_ConvertStereo)) {
      cvt->len_mult *= 2;
      cvt->len_ratio *= 2;
      channels = static_cast<Uint8>(channels * 2);
    }
    while (!plan.overflow && channels % 2 == 0 && channels / 2 >= dst_channels &&
           plan.Append(ZAN_ConvertMono)) {
      cvt->len_ratio /= 2;
      channels = static_cast<Uint8>(channels / 2);
    }
  }

  if (src_rate / 100 != dst_rate / 100) {
    const bool down = src_rate > dst_rate;
    const ZAN_AudioFilter filter = down ? ZAN_RateDIV2 : ZAN_RateMUL2;
    // Unsigned, and wide enough that doubling never wraps.
    const std::uint64_t hi = static_cast<Uint32>(down ? src_rate : dst_rate);
    std::uint64_t lo = static_cast<Uint32>(down ? dst_rate : src_rate);
    // Dividing by 100 lets nearly equal rates match. From 11025 to 44100 it compares 220, then
    // 441, with 441, appends two doublings and stops at 882. A lower rate of 0 never grows, so the
    // slots run out and the plan is refused.
    while (!plan.overflow && (lo * 2) / 100 <= hi / 100 && plan.Append(filter)) {
      if (!down) cvt->len_mult *= 2;
      cvt->len_ratio *= down ? 0.5 : 2.0;
      lo *= 2;
    }
  }

  if (plan.overflow) {
    cvt->filter_index = 0;
    cvt->filters[0] = nullptr;
    cvt->len_mult = 1;
    cvt->len_ratio = 1.0;
    ZAN_SetError("Audio conversion needs more than %d filters", kFilterSlots - 1);
    return -1;
  }

  if (cvt->filter_index > 0) {
    cvt->needed = 1;
    cvt->src_format = src_format;
    cvt->dst_format = dst_format;
    cvt->len = 0;
    cvt->buf = nullptr;
    cvt->filters[cvt->filter_index] = nullptr;
  }
  return cvt->needed;
}

int ZAN_ConvertAudio(ZAN_AudioCVT* cvt) {
  if (cvt == nullptr) {
    ZAN_SetError("Passed a NULL audio conversion");
    return -1;
  }
  if (cvt->buf == nullptr) {
    ZAN_SetError("No buffer allocated for conversion");
    return -1;
  }
  cvt->len_cvt = cvt->len;
  if (cvt->filters[0] != nullptr) {
    // Building the plan and each earlier run leave the index at the end of the chain, so every
    // buffer must start again from 0.
    cvt->filter_index = 0;
    cvt->filters[0](cvt, cvt->src_format);
  }
  return 0;
}
