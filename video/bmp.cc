// BMP images: decoding a file into a new surface and writing a surface out as
// an uncompressed file of 8 (with palette) or 24 bits per pixel.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "video/pixels.h"
#include "zan/endian.h"
#include "zan/error.h"
#include "zan/rwops.h"
#include "zan/video.h"

namespace {

constexpr Sint64 kFileHeaderSize = 14;
constexpr Uint32 kCoreHeaderSize = 12;
constexpr Uint32 kInfoHeaderSize = 40;
constexpr Uint32 kCompressionNone = 0;
constexpr Uint32 kCompressionBitFields = 3;
constexpr int kPaletteSize = 256;

constexpr Uint32 kMask24Red = 0x00FF0000;
constexpr Uint32 kMask24Green = 0x0000FF00;
constexpr Uint32 kMask24Blue = 0x000000FF;

// Every size or position computed from header fields goes through here:
// a * b + c, refused when any term is negative or the answer is beyond what a
// stream position (32-bit signed) can hold.
bool MulAdd(Sint64 a, Sint64 b, Sint64 c, Sint32* out) {
  Sint64 product = 0;
  Sint64 sum = 0;
  if (a < 0 || b < 0 || c < 0 || __builtin_mul_overflow(a, b, &product) ||
      __builtin_add_overflow(product, c, &sum) || sum > INT32_MAX) {
    return false;
  }
  *out = static_cast<Sint32>(sum);
  return true;
}

Uint16 Le16(const Uint8* p) { return static_cast<Uint16>(p[0] | (p[1] << 8)); }
Uint32 Le32(const Uint8* p) {
  return static_cast<Uint32>(p[0]) | (static_cast<Uint32>(p[1]) << 8) | (static_cast<Uint32>(p[2]) << 16) |
         (static_cast<Uint32>(p[3]) << 24);
}
void PutLe16(Uint8* p, Uint32 v) {
  p[0] = static_cast<Uint8>(v);
  p[1] = static_cast<Uint8>(v >> 8);
}
void PutLe32(Uint8* p, Uint32 v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}

bool SupportedDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

// Bytes one row of pixels takes in the file, padding included. Rows of 8 bits
// and more are read straight into the surface, whose pitch is the same length.
Sint64 FileRowBytes(Sint64 width, int bits) {
  if (bits >= 8) return PitchFor(static_cast<int>(width), bits);
  return ((width * bits + 7) / 8 + 3) / 4 * 4;
}

// A field that is one unbroken run of bits.
bool Contiguous(Uint32 mask) {
  const Uint32 low_cleared = mask >> __builtin_ctz(mask);
  return (low_cleared & (low_cleared + 1)) == 0;
}

// Masks read from a gap before the pixels: old writers put real ones there,
// others leave zeros or unrelated bytes, which would make no sense as channels.
bool UsableMasks(Uint32 r, Uint32 g, Uint32 b, int bits) {
  const Uint32 limit = bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
  for (Uint32 mask : {r, g, b}) {
    if (mask == 0 || (mask & ~limit) != 0 || !Contiguous(mask)) return false;
  }
  return (r & g) == 0 && (r & b) == 0 && (g & b) == 0;
}

// One load in progress: everything a failure has to release.
class Load {
 public:
  Load(ZAN_RW* src, int freesrc) : src_(src), freesrc_(freesrc) {}

  // Reads exactly n bytes. A memory stream that runs out sets no message, so
  // a short read gets the stream's message only when it left one.
  bool Read(void* dst, Sint32 n) {
    if (n == 0) return true;
    if (src_->read(src_, dst, 1, n) == n) return true;
    if (ZAN_GetError()[0] == '\0') ZAN_SetErrorCode(ZAN_ERR_READ);
    return false;
  }

  // Moves to an absolute position; a memory stream clamps instead of failing,
  // so landing anywhere else counts as a failure too.
  bool SeekTo(Sint32 position) {
    if (src_->seek(src_, position, ZAN_SEEK_SET) == position) return true;
    ZAN_SetErrorCode(ZAN_ERR_SEEK);
    return false;
  }

  // The message is already set.
  ZAN_Surface* Fail() {
    ZAN_FreeSurface(surface_);
    surface_ = nullptr;
    return Finish(nullptr);
  }
  ZAN_Surface* Fail(const char* message) {
    ZAN_SetError("%s", message);
    return Fail();
  }
  ZAN_Surface* Fail(ZAN_errorcode code) {
    ZAN_SetErrorCode(code);
    return Fail();
  }

  ZAN_Surface* Finish(ZAN_Surface* result) {
    if (freesrc_ != 0) src_->close(src_);
    return result;
  }

  ZAN_Surface* Run();

 private:
  bool PixelsFit(Sint32 start, Uint32 pixel_offset, Sint64 width, Sint64 height, int bits);
  bool ReadRows(int file_bits, bool top_down);

  ZAN_RW* src_;
  int freesrc_;
  ZAN_Surface* surface_ = nullptr;
};

ZAN_Surface* Load::Run() {
  const Sint32 start = src_->seek(src_, 0, ZAN_SEEK_CUR);
  if (start < 0) return Fail(ZAN_ERR_SEEK);
  ZAN_ClearError();

  Uint8 magic[2];
  if (src_->read(src_, magic, 1, 2) != 2) return Fail(ZAN_ERR_READ);
  if (magic[0] != 'B' || magic[1] != 'M') return Fail("File is not a Windows BMP file");

  // The rest of the file header and the information header's size.
  Uint8 head[16];
  if (!Read(head, sizeof head)) return Fail();
  const Uint32 pixel_offset = Le32(head + 8);
  const Uint32 header_size = Le32(head + 12);

  Sint64 width = 0;
  Sint64 height = 0;
  int bits = 0;
  Uint32 compression = kCompressionNone;
  Uint32 colours_used = 0;
  if (header_size == kCoreHeaderSize) {
    Uint8 core[8];
    if (!Read(core, sizeof core)) return Fail();
    width = Le16(core);
    height = Le16(core + 2);
    bits = Le16(core + 6);
  } else if (header_size >= kInfoHeaderSize) {
    Uint8 info[36];
    if (!Read(info, sizeof info)) return Fail();
    width = static_cast<Sint32>(Le32(info));
    height = static_cast<Sint32>(Le32(info + 4));
    bits = Le16(info + 10);
    compression = Le32(info + 12);
    colours_used = Le32(info + 28);
  } else {
    return Fail("Unsupported BMP header size");
  }

  if (!SupportedDepth(bits)) {
    ZAN_SetError("%d bpp BMP files not supported", bits);
    return Fail();
  }
  if (compression != kCompressionNone && compression != kCompressionBitFields) {
    return Fail("Compressed BMP files not supported");
  }
  // A negative height marks rows stored top row first.
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (width > INT_MAX || height > INT_MAX || width < 0) return Fail("Invalid BMP image size");

  Sint32 header_end = 0;
  if (!MulAdd(1, header_size, kFileHeaderSize, &header_end)) return Fail("Unsupported BMP header size");
  Uint32 r_mask = 0;
  Uint32 g_mask = 0;
  Uint32 b_mask = 0;
  bool default_masks = compression == kCompressionNone && pixel_offset == static_cast<Uint32>(header_end);
  if (!default_masks && (bits == 15 || bits == 16 || bits == 32)) {
    Uint8 masks[12];
    if (!Read(masks, sizeof masks)) return Fail();
    r_mask = Le32(masks);
    g_mask = Le32(masks + 4);
    b_mask = Le32(masks + 8);
    // Uncompressed data has one layout per depth whatever the gap holds, and
    // the surface's own defaults (5-6-5 at 16 bits) are not it.
    default_masks = compression == kCompressionNone && !UsableMasks(r_mask, g_mask, b_mask, bits);
  }
  if (default_masks) {
    if (bits == 15 || bits == 16) {
      r_mask = 0x7C00;
      g_mask = 0x03E0;
      b_mask = 0x001F;
    } else if (bits == 24 || bits == 32) {
      r_mask = kMask24Red;
      g_mask = kMask24Green;
      b_mask = kMask24Blue;
    }
  }

  // A header may announce gigabytes of pixels in a file of a few bytes; where
  // the stream knows its length, such a file is refused before the surface's
  // storage is asked for.
  if (!PixelsFit(start, pixel_offset, width, height, bits)) return Fail();

  // Files of 1 and 4 bits become one byte per pixel.
  const int surface_bits = bits < 8 ? 8 : bits;
  surface_ = ZAN_CreateRGBSurface(ZAN_SWSURFACE, static_cast<int>(width), static_cast<int>(height),
                                  surface_bits, r_mask, g_mask, b_mask, 0);
  if (surface_ == nullptr) return Fail();

  ZAN_Palette* palette = surface_->format->palette;
  if (palette != nullptr) {
    // The default count is what the file's own depth can index; entries the
    // surface palette cannot hold are never needed, as the pixel data is
    // found through its offset.
    Sint64 count = colours_used == 0 ? (Sint64{1} << bits) : Sint64{colours_used};
    if (count > kPaletteSize) count = kPaletteSize;
    // A longer information header carries more fields before the palette.
    Sint32 palette_at = 0;
    if (header_size > kInfoHeaderSize &&
        (!MulAdd(1, start, header_end, &palette_at) || !SeekTo(palette_at))) {
      return Fail();
    }
    const int entry = header_size == kCoreHeaderSize ? 3 : 4;
    Uint8 entries[kPaletteSize * 4];
    if (!Read(entries, static_cast<Sint32>(count) * entry)) return Fail();
    for (int i = 0; i < count; ++i) {
      const Uint8* e = entries + i * entry;
      palette->colors[i] = ZAN_Color{e[2], e[1], e[0], entry == 4 ? e[3] : Uint8{0}};
    }
    palette->ncolors = static_cast<int>(count);
  }

  Sint32 pixels_at = 0;
  if (!MulAdd(1, start, pixel_offset, &pixels_at)) return Fail(ZAN_ERR_SEEK);
  if (!SeekTo(pixels_at)) return Fail();
  if (!ReadRows(bits, top_down)) return Fail();
  return Finish(surface_);
}

// False with the message that reading the rows would have left when the
// stream ends before the last row does. A stream that cannot seek to its end
// tells nothing, and the reads decide.
bool Load::PixelsFit(Sint32 start, Uint32 pixel_offset, Sint64 width, Sint64 height, int bits) {
  if (width == 0 || height == 0) return true;
  const Sint32 here = src_->seek(src_, 0, ZAN_SEEK_CUR);
  if (here < 0) {
    ZAN_ClearError();
    return true;
  }
  const Sint32 end = src_->seek(src_, 0, ZAN_SEEK_END);
  if (end < 0) ZAN_ClearError();
  if (!SeekTo(here)) return false;
  if (end < 0) return true;

  Sint64 pixel_bytes = 0;
  Sint64 last = 0;
  if (__builtin_mul_overflow(FileRowBytes(width, bits), height, &pixel_bytes) ||
      __builtin_add_overflow(Sint64{start} + pixel_offset, pixel_bytes, &last) || last > end) {
    if (Sint64{start} + pixel_offset > end) {
      // A memory stream clamps the seek there, which the loader takes as a
      // failed seek.
      ZAN_SetErrorCode(ZAN_ERR_SEEK);
    } else if (bits < 8) {
      ZAN_SetError("Error reading from BMP");
    } else {
      ZAN_SetErrorCode(ZAN_ERR_READ);
    }
    return false;
  }
  return true;
}

bool Load::ReadRows(int file_bits, bool top_down) {
  const int width = surface_->width;
  const int height = surface_->height;
  if (width == 0 || height == 0) return true;
  Uint8* pixels = static_cast<Uint8*>(surface_->pixels);
  const int pitch = surface_->pitch;

  if (file_bits >= 8) {
    // The surface pitch is the file's padded row length for these depths.
    for (int i = 0; i < height; ++i) {
      const int y = top_down ? i : height - 1 - i;
      if (src_->read(src_, pixels + static_cast<std::ptrdiff_t>(y) * pitch, 1, pitch) != pitch) {
        ZAN_SetErrorCode(ZAN_ERR_READ);
        return false;
      }
    }
    return true;
  }

  // The surface holds the width, so a row of its file is far below 2 GiB.
  const Sint32 row_bytes = static_cast<Sint32>(FileRowBytes(width, file_bits));
  std::vector<Uint8> row(static_cast<std::size_t>(row_bytes));
  const int per_byte = 8 / file_bits;
  const unsigned value_mask = (1u << file_bits) - 1;
  for (int i = 0; i < height; ++i) {
    const int y = top_down ? i : height - 1 - i;
    if (src_->read(src_, row.data(), 1, row_bytes) != row_bytes) {
      ZAN_SetError("Error reading from BMP");
      return false;
    }
    Uint8* out = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    // The leftmost pixel sits in the most significant bits.
    for (int x = 0; x < width; ++x) {
      const int shift = 8 - file_bits * (x % per_byte + 1);
      out[x] = static_cast<Uint8>((row[x / per_byte] >> shift) & value_mask);
    }
  }
  return true;
}

// Writes the headers, palette and rows of a surface that is already in a
// format the file can hold, and locked. The outcome is in the error message.
void WriteImage(ZAN_Surface* surface, ZAN_RW* dst) {
  const Sint32 start = dst->seek(dst, 0, ZAN_SEEK_CUR);
  if (start < 0) {
    ZAN_SetErrorCode(ZAN_ERR_SEEK);
    return;
  }
  ZAN_ClearError();

  const ZAN_Palette* palette = surface->format->palette;
  const int ncolors = palette != nullptr ? palette->ncolors : 0;
  std::vector<Uint8> head(54 + static_cast<std::size_t>(ncolors) * 4, 0);
  head[0] = 'B';
  head[1] = 'M';
  // File size and pixel-data offset are patched in once they are known.
  PutLe32(&head[14], kInfoHeaderSize);
  PutLe32(&head[18], static_cast<Uint32>(surface->width));
  PutLe32(&head[22], static_cast<Uint32>(surface->height));
  PutLe16(&head[26], 1);
  PutLe16(&head[28], surface->format->bits_per_pixel);
  // A surface over a client's pixels may have any pitch; the file's rows are
  // padded to a multiple of 4 bytes whatever it is.
  const Sint32 file_row = static_cast<Sint32>(FileRowBytes(surface->width, surface->format->bits_per_pixel));
  PutLe32(&head[34], static_cast<Uint32>(surface->height) * static_cast<Uint32>(file_row));
  PutLe32(&head[46], static_cast<Uint32>(ncolors));
  for (int i = 0; i < ncolors; ++i) {
    const ZAN_Color& c = palette->colors[i];
    Uint8* e = &head[54 + 4 * static_cast<std::size_t>(i)];
    e[0] = c.b;
    e[1] = c.g;
    e[2] = c.r;
    e[3] = c.unused;
  }
  const Sint32 head_size = static_cast<Sint32>(head.size());
  if (dst->write(dst, head.data(), 1, head_size) != head_size) {
    ZAN_SetErrorCode(ZAN_ERR_WRITE);
    return;
  }

  // Writes a 32-bit field at start + at and returns to start + back.
  auto patch = [&](Sint32 at, Sint32 value, Sint32 back) {
    Sint32 target = 0;
    if (!MulAdd(1, start, at, &target) || dst->seek(dst, target, ZAN_SEEK_SET) < 0) {
      ZAN_SetErrorCode(ZAN_ERR_SEEK);
    } else if (ZAN_WriteLE32(dst, static_cast<Uint32>(value)) != 1) {
      ZAN_SetErrorCode(ZAN_ERR_WRITE);
    }
    if (!MulAdd(1, start, back, &target) || dst->seek(dst, target, ZAN_SEEK_SET) < 0) {
      ZAN_SetErrorCode(ZAN_ERR_SEEK);
    }
  };

  Sint32 here = dst->seek(dst, 0, ZAN_SEEK_CUR);
  if (here < 0) {
    ZAN_SetErrorCode(ZAN_ERR_SEEK);
    return;
  }
  const Sint32 offset = here - start;
  patch(10, offset, offset);

  const auto* pixels = static_cast<const Uint8*>(surface->pixels);
  const int pitch = surface->pitch;
  // The pitch is at least a row of pixels, so at most 3 bytes of padding are
  // missing.
  const Sint32 from_surface = std::min<Sint32>(pitch, file_row);
  const Sint32 padding = file_row - from_surface;
  static constexpr Uint8 kZeros[4] = {};
  if (pixels != nullptr) {
    for (int y = surface->height - 1; y >= 0; --y) {
      if (dst->write(dst, pixels + static_cast<std::ptrdiff_t>(y) * pitch, 1, from_surface) != from_surface ||
          (padding > 0 && dst->write(dst, kZeros, 1, padding) != padding)) {
        ZAN_SetErrorCode(ZAN_ERR_WRITE);
        break;
      }
    }
  }

  here = dst->seek(dst, 0, ZAN_SEEK_CUR);
  if (here < 0) {
    ZAN_SetErrorCode(ZAN_ERR_SEEK);
    return;
  }
  const Sint32 file_size = here - start;
  patch(2, file_size, file_size);
}

// The surface as the file will hold it: the surface itself when it already
// fits, else a 24-bit copy in *converted for the caller to free. Null with
// the message set when there is none.
ZAN_Surface* SurfaceToWrite(ZAN_Surface* surface, ZAN_Surface** converted) {
  const ZAN_PixelFormat* format = surface->format;
  if (format->palette != nullptr) {
    if (format->bits_per_pixel == 8) return surface;
    ZAN_SetError("%d bpp BMP files not supported", format->bits_per_pixel);
    return nullptr;
  }
  if (format->bits_per_pixel == 24 && format->r_mask == kMask24Red && format->g_mask == kMask24Green &&
      format->b_mask == kMask24Blue) {
    return surface;
  }
  ZAN_Surface* copy = ZAN_CreateRGBSurface(ZAN_SWSURFACE, surface->width, surface->height, 24, kMask24Red,
                                           kMask24Green, kMask24Blue, 0);
  if (copy == nullptr) return nullptr;
  if (surface->width != 0 && surface->height != 0) {
    ZAN_Rect src_rect{0, 0, static_cast<Uint16>(surface->width), static_cast<Uint16>(surface->height)};
    ZAN_Rect dst_rect = src_rect;
    if (ZAN_LowerBlit(surface, &src_rect, copy, &dst_rect) < 0) {
      ZAN_FreeSurface(copy);
      ZAN_SetError("Couldn't convert image to 24 bpp");
      return nullptr;
    }
  }
  *converted = copy;
  return copy;
}

}  // namespace

ZAN_Surface* ZAN_LoadBMP_RW(ZAN_RW* src, int freesrc) {
  // The message left by the stream's constructor stays readable.
  if (src == nullptr) return nullptr;
  return Load(src, freesrc).Run();
}

int ZAN_SaveBMP_RW(ZAN_Surface* saveme, ZAN_RW* dst, int freedst) {
  // Nothing can be written: a failure, whatever message the stream's
  // constructor left.
  if (dst == nullptr) return -1;

  bool written = false;
  ZAN_Surface* converted = nullptr;
  ZAN_Surface* surface = SurfaceToWrite(saveme, &converted);
  if (surface != nullptr && ZAN_LockSurface(surface) == 0) {
    WriteImage(surface, dst);
    written = true;
    ZAN_UnlockSurface(surface);
  }
  ZAN_FreeSurface(converted);
  if (freedst != 0) dst->close(dst);
  return written && ZAN_GetError()[0] == '\0' ? 0 : -1;
}
