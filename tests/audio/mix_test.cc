// Mixing at a volume with clipping, in each format the device may expect.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_device.h"
#include "tests/support/fake_audio_driver.h"
#include "zan/audio.h"
#include "zan/error.h"

namespace {

using Bytes = std::vector<Uint8>;

struct MixCase {
  const char* name;
  Uint16 format;
  int volume;
  Bytes dst;
  Bytes src;
  Bytes out;
};

void PrintTo(const MixCase& c, std::ostream* os) { *os << c.name; }

class MixTest : public zan_test::FakeAudioTest, public testing::WithParamInterface<MixCase> {};

TEST_P(MixTest, AddsWithClipping) {
  const MixCase& c = GetParam();
  ASSERT_EQ(ZAN_AudioInit(nullptr), 0);
  ZAN_CurrentAudioDevice()->spec.format = c.format;
  Bytes dst = c.dst;
  ZAN_MixAudio(dst.data(), c.src.data(), static_cast<Uint32>(c.src.size()), c.volume);
  EXPECT_EQ(dst, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, MixTest,
    testing::Values(
        // 255 + 255 clips to 254, 0 + 0 stays 0, 0x80 is silence.
        MixCase{"U8Clips", ZAN_AUDIO_U8, 128, {255, 0, 0x40}, {255, 0, 0x80}, {254, 0, 0x40}},
        // +1 and -1 at half volume are 0 (toward zero, not down); -3 is -1.
        MixCase{"U8TruncatesTowardZero", ZAN_AUDIO_U8, 64, {100, 100, 100}, {129, 127, 125}, {100, 100, 99}},
        // 127 at twice the volume is 254, which wraps to -2 before it is added.
        MixCase{"U8LoudWraps", ZAN_AUDIO_U8, 256, {128}, {255}, {126}},
        MixCase{"S8Clips", ZAN_AUDIO_S8, 128, {100, 0x9C, 5}, {100, 0x9C, 0xFB}, {127, 0x80, 0}},
        MixCase{"S8TruncatesTowardZero", ZAN_AUDIO_S8, 64, {10, 10, 10}, {0xFD, 3, 0xFF}, {9, 11, 10}},
        MixCase{"S8LoudWraps", ZAN_AUDIO_S8, 256, {0}, {100}, {0xC8}},
        // 30000 + 30000, -30000 + -30000, 0 + -3 at half volume.
        MixCase{"S16LSBClips",
                ZAN_AUDIO_S16LSB,
                128,
                {0x30, 0x75, 0xD0, 0x8A},
                {0x30, 0x75, 0xD0, 0x8A},
                {0xFF, 0x7F, 0x00, 0x80}},
        MixCase{"S16LSBTruncatesTowardZero",
                ZAN_AUDIO_S16LSB,
                64,
                {0, 0, 0, 0},
                {0xFD, 0xFF, 3, 0},
                {0xFF, 0xFF, 1, 0}},
        // 32767 + 16 read big-endian clips; little-endian it would give 0x0F7F.
        MixCase{"S16MSBClips", ZAN_AUDIO_S16MSB, 128, {0x00, 0x10}, {0x7F, 0xFF}, {0x7F, 0xFF}},
        MixCase{"S16MSBTruncatesTowardZero",
                ZAN_AUDIO_S16MSB,
                64,
                {0, 0, 0, 0},
                {0xFF, 0xFD, 0, 3},
                {0xFF, 0xFF, 0, 1}},
        // A last odd byte is not half a sample.
        MixCase{"S16OddLength", ZAN_AUDIO_S16LSB, 128, {1, 0, 7}, {1, 0, 7}, {2, 0, 7}},
        MixCase{"VolumeZero", ZAN_AUDIO_S16LSB, 0, {1, 2}, {3, 4}, {1, 2}},
        // A huge volume scales without overflowing before the wrap.
        MixCase{"HugeVolume", ZAN_AUDIO_S16LSB, 0x7FFFFFFF, {0, 0}, {1, 0}, {0xFF, 0xFF}}),
    [](const testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

using MixFormatTest = zan_test::FakeAudioTest;

// The callback delivers the client's format, so that is what is mixed.
TEST_F(MixFormatTest, MixesTheClientsFormatWhenConverting) {
  ASSERT_EQ(ZAN_AudioInit(nullptr), 0);
  AudioDevice* audio = ZAN_CurrentAudioDevice();
  audio->spec.format = ZAN_AUDIO_S16LSB;
  audio->convert.needed = 1;
  audio->convert.src_format = ZAN_AUDIO_U8;
  Bytes dst = {255};
  const Bytes src = {255};
  ZAN_MixAudio(dst.data(), src.data(), 1, 128);
  EXPECT_EQ(dst, Bytes{254});
  audio->convert.needed = 0;
}

TEST_F(MixFormatTest, WithoutADeviceMixesSigned16LittleEndian) {
  Bytes dst = {0x00, 0x10};
  const Bytes src = {0xFF, 0x7F};
  ZAN_MixAudio(dst.data(), src.data(), 2, 128);
  EXPECT_EQ(dst, (Bytes{0xFF, 0x7F}));
}

TEST_F(MixFormatTest, UnsignedSixteenBitIsRefused) {
  ASSERT_EQ(ZAN_AudioInit(nullptr), 0);
  for (Uint16 format : {ZAN_AUDIO_U16LSB, ZAN_AUDIO_U16MSB}) {
    ZAN_CurrentAudioDevice()->spec.format = format;
    ZAN_ClearError();
    Bytes dst = {1, 2};
    const Bytes src = {3, 4};
    ZAN_MixAudio(dst.data(), src.data(), 2, 128);
    EXPECT_STREQ(ZAN_GetError(), "ZAN_MixAudio(): unknown audio format");
    EXPECT_EQ(dst, (Bytes{1, 2}));
  }
}

TEST_F(MixFormatTest, NullBuffersAreIgnored) {
  Bytes dst = {1, 2};
  ZAN_MixAudio(nullptr, dst.data(), 2, 128);
  ZAN_MixAudio(dst.data(), nullptr, 2, 128);
  EXPECT_EQ(dst, (Bytes{1, 2}));
}

}  // namespace
