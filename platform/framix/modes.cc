// Mode descriptors: the usual layouts and mode lists.
#include <bit>
#include <new>
#include <utility>

#include "platform/framix/backend.h"
#include "platform/framix/pixels.h"

namespace framix {

// For 0xF800 the position is 11 and five bits are set, giving mask 0x1F and loss 3. An empty mask
// gets loss 8, so the channel contributes nothing to a pixel. The shifted mask is stored in a
// UCHAR, so a channel may have at most 8 bits.
FramixChannel ChannelFromMask(std::uint32_t mask) {
  if (mask == 0) return FramixChannel{0, 0, 8};
  const int position = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  return FramixChannel{static_cast<UCHAR>(mask >> position), static_cast<UCHAR>(position),
                       static_cast<UCHAR>(bits >= 8 ? 0 : 8 - bits)};
}

FramixMode StandardMode(ULONG width, ULONG height, ULONG bpp) {
  FramixMode mode{};
  mode.width = width;
  mode.height = height;
  mode.bpp = bpp;
  // Rows carry no padding: 640 pixels at 16 bits make 1280 bytes. An unsupported depth gives a
  // scanline of 0.
  mode.scanline = width * static_cast<ULONG>(BytesPerPixel(bpp));
  std::uint32_t r = 0, g = 0, b = 0;
  switch (bpp) {
    case 15:
      r = 0x7C00, g = 0x03E0, b = 0x001F;
      break;
    case 16:
      r = 0xF800, g = 0x07E0, b = 0x001F;
      break;
    default:
      r = 0xFF0000, g = 0x00FF00, b = 0x0000FF;
      break;
  }
  mode.red = ChannelFromMask(r);
  mode.green = ChannelFromMask(g);
  mode.blue = ChannelFromMask(b);
  mode.alpha = ChannelFromMask(0);
  return mode;
}

FramixMode* CopyModeList(const FramixMode* modes, std::size_t count) {
  FramixMode* first = nullptr;
  // Points at the pointer to fill next, which keeps the order of the array without a special case
  // for the first node.
  FramixMode** link = &first;
  for (std::size_t i = 0; i < count; ++i) {
    auto* mode = new (std::nothrow) FramixMode(modes[i]);
    // Out of memory ends the list early: the caller gets the modes copied so far, or null.
    if (mode == nullptr) break;
    mode->next = nullptr;
    *link = mode;
    link = &mode->next;
  }
  return first;
}

void FreeModeList(FramixMode* first) {
  while (first != nullptr) delete std::exchange(first, first->next);
}

}  // namespace framix
