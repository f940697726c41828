// Blitters from sources of one palette index per byte: the translating and
// keyed members onto every destination width, the blending members and their
// selector.
#include "video/blit_index8.h"

#include "video/blit_palette.h"

namespace {

// Runs op(index, destination pixel address) over the rectangle, left to right
// and top to bottom.
struct ByteWalk {
  const BlitInfo& info;
  template <int DstBytes, class Op>
  void operator()(Op op) const {
    const Uint8* src = info.src_pixels;
    Uint8* dst = info.dst_pixels;
    for (int y = 0; y < info.dst_height; ++y) {
      for (int x = 0; x < info.dst_width; ++x) {
        op(Uint32{*src}, dst);
        ++src;
        dst += DstBytes;
      }
      src += info.src_skip;
      dst += info.dst_skip;
    }
  }
};

template <int Bytes, bool Key>
void Translate(BlitInfo* info) {
  palette_blit::Translate<Bytes, Key>(*info, ByteWalk{*info});
}

}  // namespace

void BlitIndex8To1(BlitInfo* info) { Translate<1, false>(info); }
void BlitIndex8To2(BlitInfo* info) { Translate<2, false>(info); }
void BlitIndex8To3(BlitInfo* info) { Translate<3, false>(info); }
void BlitIndex8To4(BlitInfo* info) { Translate<4, false>(info); }
void BlitIndex8To1Key(BlitInfo* info) { Translate<1, true>(info); }
void BlitIndex8To2Key(BlitInfo* info) { Translate<2, true>(info); }
void BlitIndex8To3Key(BlitInfo* info) { Translate<3, true>(info); }
void BlitIndex8To4Key(BlitInfo* info) { Translate<4, true>(info); }
void BlitIndex8Alpha(BlitInfo* info) { palette_blit::Blend<false>(*info, ByteWalk{*info}); }
void BlitIndex8AlphaKey(BlitInfo* info) { palette_blit::Blend<true>(*info, ByteWalk{*info}); }

BlitLoop ChooseIndex8Blitter(ZAN_Surface* surface, int kind) {
  static constexpr palette_blit::Members kMembers{
      {BlitIndex8To1, BlitIndex8To2, BlitIndex8To3, BlitIndex8To4},
      {BlitIndex8To1Key, BlitIndex8To2Key, BlitIndex8To3Key, BlitIndex8To4Key},
      BlitIndex8Alpha,
      BlitIndex8AlphaKey,
  };
  return palette_blit::Choose(surface, kind, kMembers);
}
