// Blitters from bitmaps: the translating and keyed members onto every
// destination width, the blending members, the blit operation that places the
// rectangle's first bit, and the selector.
#include "video/blit_bitmap.h"

#include <cstddef>
#include <cstdint>

#include "video/blit_palette.h"

namespace {

unsigned FirstColumn(const BlitInfo& info) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(info.aux));
}

// Runs op(bit, destination pixel address) over the rectangle, left to right and
// top to bottom. Column c of a row is bit 7 - c % 8 of the row's byte c / 8.
struct BitWalk {
  const BlitInfo& info;
  template <int DstBytes, class Op>
  void operator()(Op op) const {
    const int width = info.dst_width;
    const unsigned first = FirstColumn(info);
    // src_skip is reckoned as if every pixel were a byte, so a whole source
    // row is src_skip + width bytes, whatever the rectangle reads of it.
    const std::ptrdiff_t src_pitch = std::ptrdiff_t{info.src_skip} + width;
    const Uint8* row = info.src_pixels + first / 8;
    Uint8* dst = info.dst_pixels;
    for (int y = 0; y < info.dst_height; ++y) {
      const Uint8* src = row;
      unsigned bits = unsigned{*src++} << (first % 8);
      unsigned left = 8 - first % 8;
      for (int x = 0; x < width; ++x) {
        if (left == 0) {
          bits = *src++;
          left = 8;
        }
        op((bits >> 7) & 1, dst);
        bits <<= 1;
        --left;
        dst += DstBytes;
      }
      row += src_pitch;
      dst += info.dst_skip;
    }
  }
};

template <int Bytes, bool Key>
void Translate(BlitInfo* info) {
  palette_blit::Translate<Bytes, Key>(*info, BitWalk{*info});
}

}  // namespace

void BlitBitmapTo1(BlitInfo* info) { Translate<1, false>(info); }
void BlitBitmapTo2(BlitInfo* info) { Translate<2, false>(info); }
void BlitBitmapTo3(BlitInfo* info) { Translate<3, false>(info); }
void BlitBitmapTo4(BlitInfo* info) { Translate<4, false>(info); }
void BlitBitmapTo1Key(BlitInfo* info) { Translate<1, true>(info); }
void BlitBitmapTo2Key(BlitInfo* info) { Translate<2, true>(info); }
void BlitBitmapTo3Key(BlitInfo* info) { Translate<3, true>(info); }
void BlitBitmapTo4Key(BlitInfo* info) { Translate<4, true>(info); }
void BlitBitmapAlpha(BlitInfo* info) { palette_blit::Blend<false>(*info, BitWalk{*info}); }
void BlitBitmapAlphaKey(BlitInfo* info) { palette_blit::Blend<true>(*info, BitWalk{*info}); }

int BitmapSoftBlit(ZAN_Surface* src, ZAN_Rect* srcrect, ZAN_Surface* dst, ZAN_Rect* dstrect) {
  // The generic blit would place the source x bytes into the row, as for byte
  // pixels: for a bitmap the wrong bit, and from column pitch on a byte outside
  // the row. It gets the row start instead and the column travels in aux, so a
  // clipped blit draws what the unclipped one draws there.
  ZAN_Rect row_start = *srcrect;
  row_start.x = 0;
  src->map->soft_data->aux = reinterpret_cast<void*>(std::uintptr_t{static_cast<Uint16>(srcrect->x)});
  return SoftBlit(src, &row_start, dst, dstrect);
}

BlitLoop ChooseBitmapBlitter(ZAN_Surface* surface, int kind) {
  static constexpr palette_blit::Members kMembers{
      {BlitBitmapTo1, BlitBitmapTo2, BlitBitmapTo3, BlitBitmapTo4},
      {BlitBitmapTo1Key, BlitBitmapTo2Key, BlitBitmapTo3Key, BlitBitmapTo4Key},
      BlitBitmapAlpha,
      BlitBitmapAlphaKey,
  };
  const BlitLoop loop = palette_blit::Choose(surface, kind, kMembers);
  if (loop != nullptr) {
    // The plan keeps a blit operation chosen here; bitmap plans are never
    // run-length encoded or accelerated, which need identical formats.
    surface->map->soft_data->aux = nullptr;
    surface->map->blit = BitmapSoftBlit;
  }
  return loop;
}
