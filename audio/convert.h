// The conversion filters, one per step a plan can hold; the tests run them
// one at a time.
#pragma once

#include "zan/audio.h"
#include "zan/types.h"

void ZAN_ConvertEndian(ZAN_AudioCVT* cvt, Uint16 format);  // byte swap
void ZAN_ConvertSign(ZAN_AudioCVT* cvt, Uint16 format);
void ZAN_Convert8(ZAN_AudioCVT* cvt, Uint16 format);
void ZAN_Convert16LSB(ZAN_AudioCVT* cvt, Uint16 format);
void ZAN_Convert16MSB(ZAN_AudioCVT* cvt, Uint16 format);
void ZAN_ConvertStereo(ZAN_AudioCVT* cvt, Uint16 format);  // channel doubling
void ZAN_ConvertMono(ZAN_AudioCVT* cvt, Uint16 format);    // channel halving
void ZAN_RateMUL2(ZAN_AudioCVT* cvt, Uint16 format);
void ZAN_RateDIV2(ZAN_AudioCVT* cvt, Uint16 format);
