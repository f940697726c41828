// Writes the seed corpus of the surface-ops fuzz target: short programs in
// the encoding of fuzz/surface_ops.h, one per way clients use surfaces, so
// that the fuzzer starts from every blitter family, run-length encoding,
// conversion and stretching rather than having to find them. The output is
// the same on every run.
//
// Usage: surface_ops_seed_gen OUTPUT_DIR
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/seed_files.h"
#include "fuzz/surface_ops.h"

namespace {

using zan_fuzz::ProgramWriter;

// Indexes into the tables of fuzz/surface_ops.h.
enum Depth { k1, k4, k8, k15, k16, k24, k32 };
enum Masks { kDefault, k565, k555, k4444, kRgb, kBgr, kArgb, kRgba, kAbgr };
enum KeyFlag { kNoKey, kKey, kKeyRle };
enum AlphaFlag { kOpaque, kBlend, kBlendRle };
constexpr std::uint8_t kRleOk = 1 << 7;  // ZAN_RLEACCELOK among the surface flags

std::vector<zan_fuzz::SeedFile> Seeds() {
  std::vector<zan_fuzz::SeedFile> seeds;
  auto add = [&seeds](std::string name, const ProgramWriter& p) {
    seeds.emplace_back(std::move(name) + ".ops", p.data());
  };

  // A sprite of each depth onto screens of each depth, plain and keyed.
  const std::pair<int, int> formats[] = {{k8, kDefault}, {k15, k555}, {k16, k565},  {k24, kRgb},
                                         {k24, kBgr},    {k32, kRgb}, {k32, kArgb}, {k32, kAbgr}};
  for (const auto& [sd, sm] : formats) {
    for (const auto& [dd, dm] : formats) {
      ProgramWriter p;
      p.Create(0, 13, 7, sd, sm).Create(1, 20, 11, dd, dm);
      p.SetColours(0, 0, 0, 19, 3).SetColours(1, 0, 0, 16, 9);
      p.FillSmall(0, 2, 1, 5, 4, 0x12345678).Lock(0).Draw(0, 5, {1, 2, 3, 250, 5, 6, 7, 8, 9}).Unlock(0);
      p.BlitAt(0, 1, -3, 4).ColourKey(0, kKey, 0).BlitAt(0, 1, 9, -2);
      add("blit-" + std::to_string(sd) + "-" + std::to_string(sm) + "-onto-" + std::to_string(dd) + "-" +
              std::to_string(dm),
          p);
    }
  }

  // Bitmaps and 4-bit sources.
  for (int depth : {k1, k4}) {
    for (int dst : {k8, k16, k24, k32}) {
      ProgramWriter p;
      p.Create(0, 17, 5, depth, kDefault).Create(1, 30, 9, dst, kRgb).SetColours(0, 0, 0, 16, 5);
      p.Lock(0).Draw(0, 0, {0xFF, 0x0F, 0xA5, 0x3C, 0x81}).Unlock(0);
      p.Blit(0, 1).ColourKey(0, kKey, 1).BlitAt(0, 1, 4, 3).Alpha(0, kBlend, 100).Blit(0, 1);
      add("bitmap-" + std::to_string(depth) + "-onto-" + std::to_string(dst), p);
    }
  }

  // Run-length encoding: keyed, per-surface alpha and per-pixel alpha, with
  // the client drawing between blits.
  for (int dst : {k16, k24, k32}) {
    ProgramWriter keyed;
    keyed.Create(0, 40, 12, k16, k565).Create(1, 32, 32, dst, kRgb).Fill(0, 0xF800);
    keyed.FillSmall(0, 4, 2, 9, 6, 0x001F).ColourKey(0, kKeyRle, 0xF800).Blit(0, 1);
    keyed.Lock(0).Draw(0, 30, {0x00, 0xF8, 0x1F, 0x00}).Unlock(0).BlitAt(0, 1, -5, 20);
    add("rle-keyed-onto-" + std::to_string(dst), keyed);

    ProgramWriter alpha;
    alpha.Create(0, 33, 9, k32, kArgb).Create(1, 40, 40, dst, k565).Fill(0, 0x80FF8040);
    alpha.FillSmall(0, 3, 3, 5, 5, 0x00000000).FillSmall(0, 10, 1, 4, 4, 0xFF00FF00);
    alpha.Alpha(0, kBlendRle, 255).Blit(0, 1).Lock(0).Unlock(0).BlitAt(0, 1, 30, 30);
    add("rle-pixel-alpha-onto-" + std::to_string(dst), alpha);

    ProgramWriter surface_alpha;
    surface_alpha.Create(0, 21, 13, k24, kRgb).Create(1, 25, 25, dst, kBgr).Fill(0, 0x102030);
    surface_alpha.ColourKey(0, kKeyRle, 0x102030).Alpha(0, kBlendRle, 77).Blit(0, 1);
    add("rle-surface-alpha-onto-" + std::to_string(dst), surface_alpha);

    // The encoding's destination freed while the sprite lives on.
    ProgramWriter freed;
    freed.Create(0, 16, 16, k32, kArgb).Create(1, 16, 16, dst, kRgb).Fill(0, 0x80402010);
    freed.Alpha(0, kBlendRle, 255).Blit(0, 1).Free(1).Lock(0).Unlock(0).Create(1, 8, 8, k32, kRgb).Blit(0, 1);
    add("rle-destination-freed-" + std::to_string(dst), freed);
  }

  // Conversions, with keys and alpha carried over.
  for (const auto& [dd, dm] : formats) {
    ProgramWriter p;
    p.Create(0, 11, 6, k32, kArgb)
        .Create(1, 1, 1, dd, dm)
        .SetColours(1, 0, 0, ProgramWriter::RangeEdge(8), 1);
    p.Fill(0, 0x7F102030).ColourKey(0, kKey, 0x7F102030).Alpha(0, kBlend, 99);
    p.Convert(2, 0, 1, kRleOk).Blit(2, 1).Convert(3, 2, 0).SaveLoad(3).SaveLoad(2);
    add("convert-to-" + std::to_string(dd) + "-" + std::to_string(dm), p);
  }

  // Stretching at each depth, up and down.
  for (int depth : {k8, k16, k24, k32}) {
    ProgramWriter p;
    p.Create(0, 9, 7, depth, kDefault).Create(1, 31, 23, depth, kDefault).Fill(0, 0x01020304);
    p.FillSmall(0, 1, 1, 3, 3, 0xFFFFFFFF).Stretch(0, 1, 2, 3, 25, 17).Stretch(1, 0, 0, 0, 9, 7);
    add("stretch-" + std::to_string(depth), p);
  }

  // A client's own pixel storage, with pitches around the row length.
  for (int extra : {-1, 0, 3}) {
    ProgramWriter p;
    p.CreateFrom(0, 10, 4, k24, kRgb, extra).Create(1, 12, 12, k16, k565).Fill(0, 0x00FF00);
    p.Blit(0, 1).Blit(1, 0).Exercise(0, 0x00FF00, 128);
    add("client-pixels-extra-" + std::to_string(extra), p);
  }

  // Clip rectangles, fills and colour queries.
  {
    ProgramWriter p;
    p.Create(0, 30, 30, k16, k555).Clip(0, 5, 5, 10, 10).Fill(0, 0x7FFF).FillSmall(0, -4, -4, 12, 12, 0x1F);
    p.Create(1, 8, 8, k8, kDefault).BlitAt(1, 0, 3, 3).Colour(0, 0xFFFF).Colour(1, 0xFF);
    add("clip-and-fill", p);
  }

  // The edges: sizes and depths a surface cannot have, and palette ranges
  // reaching outside the palette.
  {
    ProgramWriter p;
    p.Create(0, ProgramWriter::SizeEdge(13), 4, k8, kDefault)
        .Create(1, 4, ProgramWriter::SizeEdge(13), k32, kRgb);
    p.Create(2, 5, 5, ProgramWriter::DepthEdge(0), kDefault)
        .Create(3, 5, 5, ProgramWriter::DepthEdge(12), kDefault);
    p.Blit(0, 1).Blit(2, 3).Fill(1, 0xFFFFFFFF);
    add("edge-sizes-and-depths", p);
  }
  {
    ProgramWriter p;
    p.Create(0, 6, 6, k8, kDefault).SetColours(0, 0, ProgramWriter::RangeEdge(12), 20, 1);
    p.SetColours(0, 1, ProgramWriter::RangeEdge(14), ProgramWriter::RangeEdge(10), 2);
    p.SetColours(0, 3, 250, ProgramWriter::RangeEdge(16), 3).Create(1, 6, 6, k32, kRgb).Blit(0, 1);
    add("edge-palette-ranges", p);
  }
  {
    // A paletted sprite with pixel values past its colour count.
    ProgramWriter p;
    p.Create(0, 8, 2, k8, kDefault).Create(1, 8, 8, k32, kRgb).Create(2, 8, 8, k16, k565);
    p.Lock(0).Draw(0, 0, {0, 1, 2, 3, 200, 201, 255, 254}).Unlock(0).Blit(0, 1).Convert(3, 0, 2);
    add("palette-values-past-colours", p);
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  return zan_fuzz::WriteSeedFiles("surface_ops_seed_gen", argc, argv, Seeds());
}
