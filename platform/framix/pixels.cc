// Pixel conversion and the scaled rectangle copy.
#include "platform/framix/pixels.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace framix {

namespace {

// The 8-bit value of a channel's raw value of `bits` bits: the bits repeated
// downwards (5 bits 10110 become 10110101).
std::uint32_t Widen(std::uint32_t value, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return value & 0xFF;
  std::uint32_t out = 0;
  // For 5 bits the shifts are 3 and then -2: 10110 gives 10110000, then 101 fills the low bits,
  // making 10110101. The next shift, -7, would add nothing and ends the loop.
  for (int shift = 8 - bits; shift > -bits; shift -= bits) {
    out |= shift >= 0 ? value << shift : value >> -shift;
  }
  return out & 0xFF;
}

// The mask is stored already shifted down, so the pixel is shifted first and masked after. A zero
// mask has no bits and yields 0.
std::uint32_t Extract(std::uint32_t pixel, const FramixChannel& c) {
  return Widen((pixel >> c.position) & c.mask, std::popcount(static_cast<unsigned>(c.mask)));
}

// Drops the low bits without rounding: with loss 3, 0xFF becomes 0x1F and 0x07 becomes 0.
std::uint32_t Insert(std::uint32_t value8, const FramixChannel& c) {
  return ((value8 >> c.loss) & c.mask) << c.position;
}

// Compares bytes, not bpp, so 15 and 16 bits are told apart by their masks. Alpha is left out: a
// same-layout copy carries those bits over unchanged, while a conversion writes them as 0.
bool SameLayout(const FramixMode& a, const FramixMode& b) {
  auto same = [](const FramixChannel& x, const FramixChannel& y) {
    return x.mask == y.mask && (x.mask == 0 || x.position == y.position);
  };
  return BytesPerPixel(a.bpp) == BytesPerPixel(b.bpp) && same(a.red, b.red) && same(a.green, b.green) &&
         same(a.blue, b.blue);
}

// First destination index whose source index (d * from / to) reaches s.
LONG ScaledStart(LONG s, LONG from, LONG to) {
  // Rounds s * to / from up. Going from 320 to 640, s = 1 gives 959 / 320 = 2, and column 2 is
  // indeed the first to read source column 1. The product is 64-bit because two large LONGs could
  // overflow.
  const std::int64_t num = std::int64_t{s} * to;
  return static_cast<LONG>((num + from - 1) / from);
}

}  // namespace

int BytesPerPixel(ULONG bpp) {
  switch (bpp) {
    case 15:
    case 16:
      return 2;
    case 24:
      return 3;
    case 32:
      return 4;
    default:
      return 0;
  }
}

std::uint32_t PixelToRgb(std::uint32_t pixel, const FramixMode& layout) {
  return (Extract(pixel, layout.red) << 16) | (Extract(pixel, layout.green) << 8) |
         Extract(pixel, layout.blue);
}

std::uint32_t RgbToPixel(std::uint32_t rgb, const FramixMode& layout) {
  return Insert((rgb >> 16) & 0xFF, layout.red) | Insert((rgb >> 8) & 0xFF, layout.green) |
         Insert(rgb & 0xFF, layout.blue);
}

std::uint32_t LoadPixel(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  // Puts the lowest byte first whatever the machine's byte order, and touches exactly `bytes`
  // bytes, so the last 3-byte pixel of a buffer is not read past its end.
  for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p[i]} << (8 * i);
  return v;
}

void StorePixel(std::uint8_t* p, int bytes, std::uint32_t value) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool CopyScaled(const void* buffer, const FramixMode& source, LONG top, LONG left, LONG width, LONG height,
                const Canvas& canvas, Area* changed) {
  *changed = Area{};
  const int sbytes = BytesPerPixel(source.bpp);
  const int dbytes = BytesPerPixel(canvas.format.bpp);
  if (buffer == nullptr || sbytes == 0 || dbytes == 0) return false;
  const LONG sw = static_cast<LONG>(source.width), sh = static_cast<LONG>(source.height);
  // A scanline longer than the pixels need is accepted as row padding; a shorter one would make
  // rows read into each other.
  if (sw <= 0 || sh <= 0 || std::int64_t{source.scanline} < std::int64_t{sw} * sbytes) return false;

  // Clip to the source, in 64 bits so that huge widths cannot wrap.
  const LONG x0 = std::clamp<LONG>(left, 0, sw), y0 = std::clamp<LONG>(top, 0, sh);
  // With left -10 and width 30 on a 320-wide source, x0 is 0 and x1 is 20. Using x0 as the lower
  // bound turns a negative width into an empty rectangle.
  const LONG x1 = static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{left} + width, x0, sw));
  const LONG y1 = static_cast<LONG>(std::clamp<std::int64_t>(std::int64_t{top} + height, y0, sh));
  // Nothing to copy counts as success, with *changed left empty.
  if (x0 == x1 || y0 == y1 || canvas.width <= 0 || canvas.height <= 0) return true;

  // The canvas pixels whose nearest source pixel lies inside the rectangle:
  // neighbouring rectangles cover the canvas without gaps or overlaps.
  const LONG dx0 = ScaledStart(x0, sw, canvas.width), dx1 = ScaledStart(x1, sw, canvas.width);
  const LONG dy0 = ScaledStart(y0, sh, canvas.height), dy1 = ScaledStart(y1, sh, canvas.height);
  // The column mapping is the same for every row, so its divisions are done once here.
  std::vector<LONG> column(static_cast<std::size_t>(dx1 - dx0));
  for (LONG dx = dx0; dx < dx1; ++dx) {
    column[dx - dx0] = static_cast<LONG>(std::int64_t{dx} * sw / canvas.width);
  }

  const auto* src = static_cast<const std::uint8_t*>(buffer);
  const bool same = SameLayout(source, canvas.format);
  const bool unscaled = sw == canvas.width;
  for (LONG dy = dy0; dy < dy1; ++dy) {
    const LONG sy = static_cast<LONG>(std::int64_t{dy} * sh / canvas.height);
    const std::uint8_t* srow = src + std::size_t(sy) * source.scanline;
    std::uint8_t* drow = canvas.pixels + std::size_t(dy) * canvas.pitch;
    // Only the widths need to match, since sy already repeats or skips whole rows. With equal
    // widths dx0 equals x0, so both offsets name the same column.
    if (same && unscaled) {
      std::memcpy(drow + std::size_t(dx0) * dbytes, srow + std::size_t(x0) * sbytes,
                  std::size_t(dx1 - dx0) * dbytes);
      continue;
    }
    for (LONG dx = dx0; dx < dx1; ++dx) {
      std::uint32_t pixel = LoadPixel(srow + std::size_t(column[dx - dx0]) * sbytes, sbytes);
      // With equal layouts the raw value is moved as it is; otherwise it passes through 8-bit RGB.
      if (!same) pixel = RgbToPixel(PixelToRgb(pixel, source), canvas.format);
      StorePixel(drow + std::size_t(dx) * dbytes, dbytes, pixel);
    }
  }
  *changed = Area{dx0, dy0, dx1, dy1};
  return true;
}

}  // namespace framix
