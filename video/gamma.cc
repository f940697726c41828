// The display's gamma table: three 256-entry ramps kept with the driver
// record and handed to the display through its palette or the driver.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "video/video_device.h"
#include "zan/error.h"
#include "zan/video.h"

namespace {

constexpr int kRampSize = 256;

// Fills one 256-entry ramp. Outside the two special cases each entry is (i / 256) to the power 1 /
// gamma, scaled to 16 bits and rounded: with gamma 2, entry 64 is the root of 0.25, so 0.5 * 65535
// + 0.5 gives 32768.
void CalculateGammaRamp(float gamma, Uint16* ramp) {
  // Taken before the division below, so a gamma of zero never reaches 1 / gamma; the channel goes
  // black instead.
  if (gamma <= 0.0f) {
    std::memset(ramp, 0, kRampSize * sizeof(Uint16));
    return;
  }
  if (gamma == 1.0f) {
    // Repeating the byte spans the full 16-bit range: 128 becomes 0x8080 and 255 becomes 0xFFFF.
    for (int i = 0; i < kRampSize; ++i) ramp[i] = static_cast<Uint16>((i << 8) | i);
    return;
  }
  // The base is i / 256, so the top entry stays just below full intensity.
  const float exponent = 1.0f / gamma;
  for (int i = 0; i < kRampSize; ++i) {
    int value = static_cast<int>(std::pow(static_cast<double>(i) / 256.0, exponent) * 65535.0 + 0.5);
    if (value > 65535) value = 65535;
    ramp[i] = static_cast<Uint16>(value);
  }
}

}  // namespace

// Creates the table on first use, then copies out the channels whose pointer is not null. Three
// null pointers therefore just make sure the table exists, which is how ZAN_SetGammaRamp calls it.
int ZAN_GetGammaRamp(Uint16* red, Uint16* green, Uint16* blue) {
  VideoDevice* video = CurrentVideoDevice();
  if (video == nullptr) {
    ZAN_SetError("Video subsystem has not been initialized");
    return -1;
  }
  if (video->gamma == nullptr) {
    // One block holds the three ramps in a row: red from entry 0, green from 256, blue from 512.
    video->gamma = static_cast<Uint16*>(std::malloc(3 * kRampSize * sizeof(Uint16)));
    if (video->gamma == nullptr) {
      ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
      return -1;
    }
    if (video->GetGammaRamp != nullptr) {
      video->GetGammaRamp(video, video->gamma);
    } else {
      for (int i = 0; i < kRampSize; ++i) {
        const Uint16 identity = static_cast<Uint16>((i << 8) | i);
        video->gamma[i] = video->gamma[kRampSize + i] = video->gamma[2 * kRampSize + i] = identity;
      }
    }
  }
  Uint16* const out[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    if (out[c] != nullptr) std::memcpy(out[c], video->gamma + c * kRampSize, kRampSize * sizeof(Uint16));
  }
  return 0;
}

int ZAN_SetGammaRamp(const Uint16* red, const Uint16* green, const Uint16* blue) {
  VideoDevice* video = CurrentVideoDevice();
  ZAN_Surface* screen = video != nullptr ? video->public_surface.load() : nullptr;
  if (screen == nullptr) {
    ZAN_SetError("No video mode has been set");
    return -1;
  }
  // The table must hold valid ramps before the copy below, because a channel passed as null keeps
  // its present values.
  if (video->gamma == nullptr && ZAN_GetGammaRamp(nullptr, nullptr, nullptr) < 0) return -1;

  const Uint16* const in[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    if (in[c] != nullptr) std::memcpy(video->gamma + c * kRampSize, in[c], kRampSize * sizeof(Uint16));
  }

  ZAN_Palette* palette =
      video->physical_palette != nullptr ? video->physical_palette : screen->format->palette;
  if ((screen->flags & ZAN_HWPALETTE) != 0 && palette != nullptr) {
    // Reloading the physical colours passes them through the new table.
    ZAN_SetPalette(screen, ZAN_PHYSPAL, palette->colors, 0, palette->ncolors);
    return 0;
  }
  if (video->SetGammaRamp != nullptr) return video->SetGammaRamp(video, video->gamma);
  ZAN_SetError("Gamma ramp manipulation not supported");
  return -1;
}

int ZAN_SetGamma(float red, float green, float blue) {
  Uint16 ramps[3][kRampSize];
  CalculateGammaRamp(red, ramps[0]);
  CalculateGammaRamp(green, ramps[1]);
  CalculateGammaRamp(blue, ramps[2]);
  int result = ZAN_SetGammaRamp(ramps[0], ramps[1], ramps[2]);
  VideoDevice* video = CurrentVideoDevice();
  // The driver's own gamma call is the second choice, tried when the ramps were refused. The
  // earlier error is cleared first, so it does not outlive a success here.
  if (result < 0 && video != nullptr && video->SetGamma != nullptr) {
    ZAN_ClearError();
    result = video->SetGamma(video, red, green, blue);
  }
  return result;
}
