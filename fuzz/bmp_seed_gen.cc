// Writes the seed corpus of the BMP fuzz target: well-formed files of every
// depth and header form the loader reads, and files that sit just past one of
// its checks. The files are built byte by byte here, not through the library's
// own writer, so that a fault shared by the loader and the saver cannot hide.
// The output is the same on every run.
//
// Usage: bmp_seed_gen OUTPUT_DIR
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/seed_files.h"

namespace {

struct Seed {
  std::string name;
  std::uint32_t header_size = 40;  // 12 selects the core form
  std::int32_t width = 4;
  std::int32_t height = 4;
  std::uint16_t bpp = 8;
  std::uint16_t planes = 1;
  std::uint32_t compression = 0;
  bool write_masks = false;
  std::uint32_t masks[3] = {0, 0, 0};
  std::uint32_t colours_used = 0;  // the header field
  int palette_entries = -1;        // entries actually written; -1: what the depth needs
  std::int64_t pixel_offset = -1;  // -1: directly after header, masks and palette
  std::int64_t rows = -1;          // rows of pixel data written; -1: all of them
  std::size_t truncate_to = 0;     // 0: keep the whole file
  std::uint32_t filler_bytes = 0;  // bytes between the palette and the pixels
  const char* magic = "BM";
};

class Bytes {
 public:
  void U8(std::uint32_t v) { data_.push_back(static_cast<std::uint8_t>(v)); }
  void U16(std::uint32_t v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v);
    U16(v >> 16);
  }
  void PatchU32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
      data_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
  }
  std::size_t size() const { return data_.size(); }
  std::vector<std::uint8_t>& data() { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

// A fixed generator, so that the pixel bytes vary but never between runs.
class Pattern {
 public:
  explicit Pattern(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint8_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(state_ >> 16);
  }

 private:
  std::uint32_t state_;
};

std::uint32_t NameHash(const std::string& name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) {
    h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  }
  return h;
}

std::vector<std::uint8_t> Build(const Seed& seed) {
  Bytes out;
  const bool core = seed.header_size == 12;
  out.U8(static_cast<std::uint8_t>(seed.magic[0]));
  out.U8(static_cast<std::uint8_t>(seed.magic[1]));
  out.U32(0);  // file size, patched below
  out.U16(0);
  out.U16(0);
  const std::size_t offset_field = out.size();
  out.U32(0);  // pixel-data offset, patched below

  out.U32(seed.header_size);
  if (core) {
    out.U16(static_cast<std::uint32_t>(seed.width));
    out.U16(static_cast<std::uint32_t>(seed.height));
    out.U16(seed.planes);
    out.U16(seed.bpp);
  } else {
    out.U32(static_cast<std::uint32_t>(seed.width));
    out.U32(static_cast<std::uint32_t>(seed.height));
    out.U16(seed.planes);
    out.U16(seed.bpp);
    out.U32(seed.compression);
    out.U32(0);  // image size, ignored by readers
    out.U32(2835);
    out.U32(2835);
    out.U32(seed.colours_used);
    out.U32(0);
    // Longer header forms carry more fields; zeros keep the offsets right.
    for (std::uint32_t i = 40; i < seed.header_size && i < 256; ++i) {
      out.U8(0);
    }
  }
  if (seed.write_masks) {
    for (std::uint32_t mask : seed.masks) {
      out.U32(mask);
    }
  }

  int entries = seed.palette_entries;
  if (entries < 0) {
    entries =
        seed.bpp <= 8 ? (seed.colours_used != 0 ? static_cast<int>(seed.colours_used) : 1 << seed.bpp) : 0;
  }
  for (int i = 0; i < entries; ++i) {
    // A ramp that differs per channel, so that swapped channels show.
    out.U8(static_cast<std::uint32_t>(i * 7));
    out.U8(static_cast<std::uint32_t>(255 - i));
    out.U8(static_cast<std::uint32_t>(i * 3 + 1));
    if (!core) {
      out.U8(0);
    }
  }
  for (std::uint32_t i = 0; i < seed.filler_bytes; ++i) {
    out.U8(0xA5);
  }

  const std::size_t natural_offset = out.size();
  const std::int64_t offset =
      seed.pixel_offset >= 0 ? seed.pixel_offset : static_cast<std::int64_t>(natural_offset);
  out.PatchU32(offset_field, static_cast<std::uint32_t>(offset));
  // An offset far past the header stays a bare field: the file would not fit a
  // fuzz input if the gap were filled.
  if (offset - static_cast<std::int64_t>(natural_offset) <= 4096) {
    while (static_cast<std::int64_t>(out.size()) < offset) {
      out.U8(0);
    }
  }

  const std::int64_t width = seed.width < 0 ? -static_cast<std::int64_t>(seed.width) : seed.width;
  const std::int64_t height = seed.height < 0 ? -static_cast<std::int64_t>(seed.height) : seed.height;
  // 15-bit pixels are stored in two bytes each.
  const std::int64_t stored_bits = seed.bpp == 15 ? 16 : seed.bpp;
  const std::int64_t row_bytes = (width * stored_bits + 31) / 32 * 4;
  const std::int64_t rows = seed.rows >= 0 ? seed.rows : height;
  Pattern pattern(NameHash(seed.name));
  for (std::int64_t y = 0; y < rows; ++y) {
    for (std::int64_t x = 0; x < row_bytes; ++x) {
      out.U8(pattern.Next());
    }
  }

  out.PatchU32(2, static_cast<std::uint32_t>(out.size()));
  std::vector<std::uint8_t> bytes = std::move(out.data());
  if (seed.truncate_to != 0 && seed.truncate_to < bytes.size()) {
    bytes.resize(seed.truncate_to);
  }
  return bytes;
}

Seed Info(std::string name, std::uint16_t bpp, std::int32_t width, std::int32_t height) {
  Seed s;
  s.name = std::move(name);
  s.bpp = bpp;
  s.width = width;
  s.height = height;
  return s;
}

Seed Core(std::string name, std::uint16_t bpp, std::int32_t width, std::int32_t height) {
  Seed s = Info(std::move(name), bpp, width, height);
  s.header_size = 12;
  return s;
}

Seed WithMasks(Seed s, std::uint32_t compression, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  s.compression = compression;
  s.write_masks = true;
  s.masks[0] = r;
  s.masks[1] = g;
  s.masks[2] = b;
  return s;
}

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  auto add = [&seeds](Seed s) { seeds.push_back(std::move(s)); };

  // Every depth in both header forms, at a width that needs row padding.
  for (std::uint16_t bpp : {1, 4, 8, 15, 16, 24, 32}) {
    add(Info("info-" + std::to_string(bpp) + "bpp-5x3", bpp, 5, 3));
    add(Core("core-" + std::to_string(bpp) + "bpp-5x3", bpp, 5, 3));
    add(Info("info-" + std::to_string(bpp) + "bpp-1x1", bpp, 1, 1));
  }

  // Widths around the byte and 4-byte boundaries of the packed depths.
  for (std::int32_t width : {1, 7, 8, 9, 31, 32, 33}) {
    add(Info("info-1bpp-w" + std::to_string(width), 1, width, 3));
  }
  for (std::int32_t width : {1, 2, 3, 7, 8, 9}) {
    add(Info("info-4bpp-w" + std::to_string(width), 4, width, 3));
  }
  for (std::int32_t width : {1, 2, 3, 5}) {
    add(Info("info-24bpp-w" + std::to_string(width), 24, width, 2));
    add(Info("info-8bpp-w" + std::to_string(width), 8, width, 2));
    add(Info("info-16bpp-w" + std::to_string(width), 16, width, 2));
  }
  add(Info("info-8bpp-64x64", 8, 64, 64));
  add(Info("info-24bpp-40x30", 24, 40, 30));

  // Palettes: fewer entries than the depth allows, and the 4-bit file whose
  // zero count makes the reader take 256 entries from what follows.
  Seed few = Info("info-8bpp-colours16", 8, 6, 4);
  few.colours_used = 16;
  add(few);
  Seed two = Info("info-1bpp-colours2", 1, 12, 3);
  two.colours_used = 2;
  add(two);
  Seed four_zero = Info("info-4bpp-colours0-16-written", 4, 9, 4);
  four_zero.palette_entries = 16;
  four_zero.filler_bytes = 4 * 240;
  add(four_zero);
  Seed many = Info("info-8bpp-colours300", 8, 4, 2);
  many.colours_used = 300;
  add(many);
  Seed huge_count = Info("info-1bpp-colours-max", 1, 8, 2);
  huge_count.colours_used = 0xFFFFFFFFu;
  huge_count.palette_entries = 2;
  add(huge_count);
  Seed core_pal = Core("core-8bpp-colours-default", 8, 3, 3);
  add(core_pal);

  // Bit-field masks: declared by compression 3, implied by a pixel-data
  // offset past the header, and ignored at depths that do not read them.
  add(WithMasks(Info("bitfields-16bpp-565", 16, 5, 3), 3, 0xF800, 0x07E0, 0x001F));
  add(WithMasks(Info("bitfields-16bpp-555", 16, 5, 3), 3, 0x7C00, 0x03E0, 0x001F));
  add(WithMasks(Info("bitfields-15bpp", 15, 3, 3), 3, 0x7C00, 0x03E0, 0x001F));
  add(WithMasks(Info("bitfields-32bpp-bgr", 32, 3, 3), 3, 0x000000FF, 0x0000FF00, 0x00FF0000));
  add(WithMasks(Info("bitfields-32bpp-rgb", 32, 3, 3), 3, 0x00FF0000, 0x0000FF00, 0x000000FF));
  add(WithMasks(Info("bitfields-32bpp-overlapping", 32, 2, 2), 3, 0xFFFFFFFF, 0x0000FFFF, 0x0));
  add(WithMasks(Info("bitfields-16bpp-zero", 16, 2, 2), 3, 0, 0, 0));
  add(WithMasks(Info("masks-implied-16bpp", 16, 5, 3), 0, 0xF800, 0x07E0, 0x001F));
  add(WithMasks(Info("masks-implied-32bpp", 32, 3, 2), 0, 0xFF000000, 0x00FF0000, 0x0000FF00));
  Seed masks_24 = Info("bitfields-24bpp", 24, 3, 2);
  masks_24.compression = 3;
  add(masks_24);

  // Pixel data away from the header, and a header of a longer form.
  Seed gap = Info("offset-gap-8bpp", 8, 5, 2);
  gap.pixel_offset = 14 + 40 + 256 * 4 + 100;
  add(gap);
  Seed gap24 = Info("offset-gap-24bpp", 24, 3, 2);
  gap24.pixel_offset = 14 + 40 + 32;
  add(gap24);
  Seed past_end = Info("offset-past-end", 24, 2, 2);
  past_end.pixel_offset = 0x7FFFFFF0;
  add(past_end);
  Seed negative_offset = Info("offset-negative", 8, 2, 2);
  negative_offset.pixel_offset = 0xFFFFFFF0u;
  add(negative_offset);
  add(Info("header108-24bpp", 24, 3, 3));
  seeds.back().header_size = 108;
  add(Info("header124-32bpp", 32, 2, 2));
  seeds.back().header_size = 124;
  add(Info("header-size-0", 24, 2, 2));
  seeds.back().header_size = 0;

  // Orientation and degenerate sizes.
  add(Info("topdown-24bpp-4x-3", 24, 4, -3));
  add(Info("topdown-8bpp-3x-2", 8, 3, -2));
  add(Info("negative-width-8bpp", 8, -3, 2));
  add(Info("zero-by-zero-24bpp", 24, 0, 0));
  add(Info("zero-width-8bpp", 8, 0, 5));
  add(Info("zero-height-1bpp", 1, 5, 0));
  add(Core("core-zero-by-zero-8bpp", 8, 0, 0));

  // Dimensions whose storage a small file cannot back, or a pitch cannot describe.
  Seed wide = Info("huge-wide-32bpp", 32, 0x7FFFFFFF, 1);
  wide.rows = 0;
  add(wide);
  Seed tall = Info("huge-tall-8bpp", 8, 4, 0x7FFFFFFF);
  tall.rows = 2;
  add(tall);
  Seed square = Info("huge-square-24bpp", 24, 16000, 16000);
  square.rows = 0;
  add(square);
  Seed core_big = Core("core-huge-1bpp", 1, 65535, 65535);
  core_big.rows = 1;
  add(core_big);
  Seed pitch_edge = Info("pitch-limit-8bpp", 8, 65532, 1);
  pitch_edge.rows = 0;
  add(pitch_edge);
  Seed pitch_over = Info("pitch-over-8bpp", 8, 65533, 1);
  pitch_over.rows = 0;
  add(pitch_over);

  // Depths, planes and compressions outside what is read.
  for (std::uint16_t bpp : {0, 2, 7, 12, 48, 64}) {
    add(Info("odd-depth-" + std::to_string(bpp) + "bpp", bpp, 3, 2));
  }
  Seed planes = Info("planes-0-8bpp", 8, 3, 2);
  planes.planes = 0;
  add(planes);
  for (std::uint32_t compression : {1u, 2u, 4u, 5u, 6u, 0x80000000u}) {
    Seed rle = Info("compression-" + std::to_string(compression), 8, 4, 2);
    rle.compression = compression;
    add(rle);
  }

  // Files that end early, at each part of the layout.
  add(Info("truncated-magic-only", 24, 2, 2));
  seeds.back().truncate_to = 2;
  add(Info("truncated-file-header", 24, 2, 2));
  seeds.back().truncate_to = 12;
  add(Info("truncated-info-header", 24, 2, 2));
  seeds.back().truncate_to = 30;
  add(WithMasks(Info("truncated-masks", 16, 2, 2), 3, 0xF800, 0x07E0, 0x001F));
  seeds.back().truncate_to = 14 + 40 + 6;
  add(Info("truncated-palette", 8, 2, 2));
  seeds.back().truncate_to = 14 + 40 + 100;
  add(Info("truncated-rows-24bpp", 24, 5, 4));
  seeds.back().rows = 2;
  add(Info("truncated-mid-row-24bpp", 24, 5, 4));
  seeds.back().truncate_to = 14 + 40 + 16 * 3 + 5;
  add(Info("truncated-rows-1bpp", 1, 20, 6));
  seeds.back().rows = 3;
  add(Info("truncated-rows-4bpp", 4, 9, 6));
  seeds.back().rows = 1;
  add(Info("truncated-last-byte-32bpp", 32, 3, 3));
  seeds.back().truncate_to = 14 + 40 + 3 * 12 - 1;

  Seed wrong_magic = Info("magic-BA", 24, 2, 2);
  wrong_magic.magic = "BA";
  add(wrong_magic);
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<zan_fuzz::SeedFile> files;
  for (const Seed& seed : Seeds()) files.emplace_back(seed.name + ".bmp", Build(seed));
  return zan_fuzz::WriteSeedFiles("bmp_seed_gen", argc, argv, files);
}
