// Mixing one buffer into another at a volume, with clipping, in the format the
// open device expects from the client's callback.
#include <algorithm>
#include <array>
#include <cstdint>

#include "audio/audio_device.h"
#include "zan/audio.h"
#include "zan/error.h"

namespace {

// Entry i is i - 128 held to 0 ... 254: the sum of a destination byte and a
// scaled source byte, both offset by 128.
constexpr std::array<Uint8, 512> kMixTable = [] {
  std::array<Uint8, 512> table{};
  for (int i = 0; i < 512; ++i) table[i] = static_cast<Uint8>(std::clamp(i - 128, 0, 254));
  return table;
}();

// Wide enough that no volume overflows before the scaled sample wraps to its
// own width; the division truncates toward zero.
std::int64_t Scale(int sample, int volume) {
  return static_cast<std::int64_t>(sample) * volume / ZAN_MIX_MAXVOLUME;
}

void Mix16(Uint8* dst, const Uint8* src, Uint32 len, int volume, bool big_endian) {
  const int hi = big_endian ? 0 : 1;
  for (Uint32 i = 0; i + 1 < len; i += 2) {
    const auto s =
        static_cast<Sint16>(Scale(static_cast<Sint16>(src[i + hi] << 8 | src[i + 1 - hi]), volume));
    const int d = static_cast<Sint16>(dst[i + hi] << 8 | dst[i + 1 - hi]);
    const auto sum = static_cast<Uint16>(std::clamp(d + s, -32768, 32767));
    dst[i + hi] = static_cast<Uint8>(sum >> 8);
    dst[i + 1 - hi] = static_cast<Uint8>(sum);
  }
}

Uint16 MixFormat() {
  const AudioDevice* audio = ZAN_CurrentAudioDevice();
  if (audio == nullptr) return ZAN_AUDIO_S16LSB;
  return audio->convert.needed ? audio->convert.src_format : audio->spec.format;
}

}  // namespace

void ZAN_MixAudio(Uint8* dst, const Uint8* src, Uint32 len, int volume) {
  if (volume == 0 || dst == nullptr || src == nullptr) return;
  switch (MixFormat()) {
    case ZAN_AUDIO_U8:
      for (Uint32 i = 0; i < len; ++i) {
        const auto s = static_cast<Uint8>(Scale(src[i] - 128, volume) + 128);
        dst[i] = kMixTable[dst[i] + s];
      }
      break;
    case ZAN_AUDIO_S8:
      for (Uint32 i = 0; i < len; ++i) {
        const auto s = static_cast<Sint8>(Scale(static_cast<Sint8>(src[i]), volume));
        dst[i] = static_cast<Uint8>(std::clamp(static_cast<Sint8>(dst[i]) + s, -128, 127));
      }
      break;
    case ZAN_AUDIO_S16LSB:
      Mix16(dst, src, len, volume, false);
      break;
    case ZAN_AUDIO_S16MSB:
      Mix16(dst, src, len, volume, true);
      break;
    default:
      ZAN_SetError("ZAN_MixAudio(): unknown audio format");
      break;
  }
}
