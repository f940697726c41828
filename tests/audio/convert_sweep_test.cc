// Every plan over a spread of formats, channel counts and rates, run over
// buffers sized exactly as the plan asks: the sanitizer build sees any byte
// written or read outside them.
#include <gtest/gtest.h>

#include <vector>

#include "zan/audio.h"

namespace {

// Asks for a plan for all 25600 combinations (8 x 8 formats, 4 x 4 channel counts, 5 x 5 rates)
// and runs each accepted plan at four lengths, each in a fresh buffer of len * len_mult bytes. A
// fatal assertion ends the sweep at the first bad conversion.
TEST(ConvertSweepTest, EveryPlanStaysInsideItsBuffer) {
  // The last two values are none of the named formats, so the filters also meet other sample
  // widths.
  const Uint16 formats[] = {ZAN_AUDIO_U8,     ZAN_AUDIO_S8,     ZAN_AUDIO_U16LSB, ZAN_AUDIO_S16LSB,
                            ZAN_AUDIO_U16MSB, ZAN_AUDIO_S16MSB, 0x0020,           0x0000};
  const Uint8 channels[] = {1, 2, 4, 6};
  const int rates[] = {8000, 11025, 22050, 44100, 96000};
  int plans = 0, refused = 0;
  for (Uint16 sf : formats) {
    for (Uint16 df : formats) {
      for (Uint8 sc : channels) {
        for (Uint8 dc : channels) {
          for (int sr : rates) {
            for (int dr : rates) {
              ZAN_AudioCVT cvt{};
              const int needed = ZAN_BuildAudioCVT(&cvt, sf, sc, sr, df, dc, dr);
              if (needed < 0) {
                ++refused;
                continue;
              }
              ++plans;
              // The odd lengths end in the middle of a 16-bit sample.
              for (int len : {1, 3, 8, 13}) {
                std::vector<Uint8> buf(static_cast<std::size_t>(len) *
                                       static_cast<std::size_t>(cvt.len_mult));
                for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<Uint8>(i * 37);
                cvt.buf = buf.data();
                cvt.len = len;
                ASSERT_EQ(ZAN_ConvertAudio(&cvt), 0);
                // The channel counts are cast because a Uint8 would print as a character.
                ASSERT_LE(cvt.len_cvt, len * cvt.len_mult)
                    << sf << " " << df << " " << int(sc) << " " << int(dc) << " " << sr << " " << dr
                    << " len " << len;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(plans, 0);
  EXPECT_EQ(refused, 0);
}

}  // namespace
