// The software overlay against a straightforward computation of the colour
// formulas written out here (not the library's tables), for every layout,
// display kind and scale, at odd sizes, with every converter tier the
// processor runs; and the faster converters against the table-driven ones
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "video/yuv.h"
#include "zan/zan.h"

namespace {

struct Format {
  const char* name;
  int depth;
  Uint32 r, g, b;
};

const Format kFormats[] = {
    {"RGB565", 16, 0xF800, 0x07E0, 0x001F},
    {"BGR555", 15, 0x001F, 0x03E0, 0x7C00},
    {"RGB444", 16, 0x0F00, 0x00F0, 0x000F},
    {"RGB24", 24, 0xFF0000, 0x00FF00, 0x0000FF},
    {"BGR24", 24, 0x0000FF, 0x00FF00, 0xFF0000},
    {"XRGB8888", 32, 0x00FF0000, 0x0000FF00, 0x000000FF},
    {"XBGR8888", 32, 0x000000FF, 0x0000FF00, 0x00FF0000},
    {"RGBX8888", 32, 0xFF000000, 0x00FF0000, 0x0000FF00},
    {"R3G3B2in32", 32, 0xE0000000, 0x00700000, 0x00000300},
};

constexpr Uint32 kLayouts[] = {ZAN_FOURCC_YV12, ZAN_FOURCC_IYUV, ZAN_FOURCC_YUY2, ZAN_FOURCC_UYVY,
                               ZAN_FOURCC_YVYU};

// The colour of one sample, from the formulas: each chroma term cut toward
// zero on its own, the sums clamped to 0 ... 255, each channel cut to the
// width of its mask.
Uint32 Expected(const Format& f, int y, int u, int v) {
  auto clamp = [](int c) { return c < 0 ? 0 : c > 255 ? 255 : c; };
  const int r = clamp(y + static_cast<int>((v - 128) * 1.40133779264214));
  const int g = clamp(y + static_cast<int>((v - 128) * -0.7136038186157518) +
                      static_cast<int>((u - 128) * -0.3444108761329305));
  const int b = clamp(y + static_cast<int>((u - 128) * 1.773413897280967));
  auto put = [](Uint32 mask, int c) {
    const int bits = __builtin_popcount(mask), shift = __builtin_ctz(mask);
    return static_cast<Uint32>(c >> (8 - bits)) << shift;
  };
  return put(f.r, r) | put(f.g, g) | put(f.b, b);
}

// Samples biased toward the ends, where clamping happens.
Uint8 RandomSample(std::mt19937& rng) {
  const unsigned pick = rng() % 8;
  return pick == 0 ? 0 : pick == 1 ? 255 : static_cast<Uint8>(rng());
}

struct Picture {
  int w, h;
  std::vector<Uint8> y, u, v;  // full resolution; chroma read at each pair's or block's first pixel
  Uint8 Y(int x, int yy) const { return y[yy * w + x]; }
};

Picture RandomPicture(int w, int h, std::mt19937& rng) {
  Picture p{w, h, {}, {}, {}};
  for (auto* plane : {&p.y, &p.u, &p.v}) {
    plane->resize(static_cast<std::size_t>(w) * h);
    for (Uint8& s : *plane) s = RandomSample(rng);
  }
  return p;
}

// Writes the picture into the overlay's planes through its pitches.
void Load(ZAN_Overlay* o, const Picture& p) {
  const bool planar = o->planes == 3;
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * p.w + x;
      if (planar) {
        const int u_plane = o->format == ZAN_FOURCC_IYUV ? 1 : 2;
        o->pixels[0][y * o->pitches[0] + x] = p.y[at];
        o->pixels[u_plane][y / 2 * o->pitches[u_plane] + x / 2] = p.u[(y & ~1) * p.w + (x & ~1)];
        o->pixels[3 - u_plane][y / 2 * o->pitches[3 - u_plane] + x / 2] = p.v[(y & ~1) * p.w + (x & ~1)];
      } else {
        Uint8* group = o->pixels[0] + y * o->pitches[0] + x / 2 * 4;
        const Uint8 u = p.u[y * p.w + (x & ~1)], v = p.v[y * p.w + (x & ~1)];
        switch (o->format) {
          case ZAN_FOURCC_YUY2:
            group[2 * (x % 2)] = p.y[at], group[1] = u, group[3] = v;
            break;
          case ZAN_FOURCC_UYVY:
            group[1 + 2 * (x % 2)] = p.y[at], group[0] = u, group[2] = v;
            break;
          default:
            group[2 * (x % 2)] = p.y[at], group[3] = u, group[1] = v;
        }
      }
    }
  }
}

Uint32 ExpectedAt(const Format& f, const Picture& p, bool planar, int x, int y) {
  const int cy = planar ? (y & ~1) : y;
  const std::size_t chroma = static_cast<std::size_t>(cy) * p.w + (x & ~1);
  return Expected(f, p.Y(x, y), p.u[chroma], p.v[chroma]);
}

std::vector<YUVTier> Tiers() {
  std::vector<YUVTier> tiers = {YUVTier::kTable};
  if (ProcessorYUVTier() >= YUVTier::kSSE2) tiers.push_back(YUVTier::kSSE2);
  if (ProcessorYUVTier() >= YUVTier::kAVX2) tiers.push_back(YUVTier::kAVX2);
  if (ProcessorYUVTier() >= YUVTier::kAVX512) tiers.push_back(YUVTier::kAVX512);
  return tiers;
}

const char* TierName(YUVTier t) {
  const char* const names[] = {"table", "sse2", "avx2", "avx512"};
  return names[static_cast<int>(t)];
}

class YUVReference : public testing::Test {
 protected:
  void TearDown() override {
    unsetenv("ZAN_YUV_TIER");
    SetYUVTierLimit(YUVTier::kAVX512);
  }
};

TEST_F(YUVReference, DisplayedPixelsFollowTheFormulas) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{1, 1}, {3, 5}, {7, 2}, {33, 9}, {40, 3}, {67, 4}};
  int case_number = 0;
  for (YUVTier tier : Tiers()) {
    SetYUVTierLimit(tier);
    for (const Format& f : kFormats) {
      for (Uint32 layout : kLayouts) {
        for (const Size& size : sizes) {
          for (int scale : {1, 2, 0}) {
            ++case_number;
            std::mt19937 rng(case_number);
            const int dw = scale == 0 ? size.w * 3 / 2 + 1 : size.w * scale;
            const int dh = scale == 0 ? size.h * 5 / 3 + 2 : size.h * scale;
            SCOPED_TRACE(std::string(TierName(tier)) + " " + f.name + " layout " + std::to_string(layout) +
                         " " + std::to_string(size.w) + "x" + std::to_string(size.h) + " onto " +
                         std::to_string(dw) + "x" + std::to_string(dh) + " case " +
                         std::to_string(case_number));
            ZAN_Surface* display =
                ZAN_CreateRGBSurface(ZAN_SWSURFACE, dw + 3, dh + 2, f.depth, f.r, f.g, f.b, 0);
            ASSERT_NE(display, nullptr);
            ZAN_Overlay* o = ZAN_CreateYUVOverlay(size.w, size.h, layout, display);
            ASSERT_NE(o, nullptr) << ZAN_GetError();
            const Picture p = RandomPicture(size.w, size.h, rng);
            Load(o, p);
            ZAN_Rect at{2, 1, static_cast<Uint16>(dw), static_cast<Uint16>(dh)};
            ASSERT_EQ(ZAN_DisplayYUVOverlay(o, &at), 0) << ZAN_GetError();
            const Sint64 step_x = size.w * Sint64{65536} / dw, step_y = size.h * Sint64{65536} / dh;
            const int bytes = display->format->bytes_per_pixel;
            int wrong = 0;
            for (int y = 0; y < display->height; ++y) {
              for (int x = 0; x < display->width; ++x) {
                Uint32 got = 0;
                std::memcpy(&got, static_cast<Uint8*>(display->pixels) + y * display->pitch + x * bytes,
                            bytes);
                const int dx = x - at.x, dy = y - at.y;
                Uint32 want = 0;
                if (dx >= 0 && dy >= 0 && dx < dw && dy < dh) {
                  want = ExpectedAt(f, p, o->planes == 3, static_cast<int>(dx * step_x / 65536),
                                    static_cast<int>(dy * step_y / 65536));
                }
                if (got != want && ++wrong < 4)
                  ADD_FAILURE() << "at " << x << "," << y << ": " << got << " not " << want;
              }
            }
            EXPECT_EQ(wrong, 0);
            ZAN_FreeYUVOverlay(o);
            ZAN_FreeSurface(display);
          }
        }
      }
    }
  }
}

// The pixel format of a display kind, as the converters' tables see it.
struct FormatFree {
  void operator()(ZAN_Surface* s) const { ZAN_FreeSurface(s); }
};

// Each faster converter against the table-driven one on the same random
// samples: widths 1 ... 67, one to five rows, output rows at every alignment
// with gaps after them, every buffer ending exactly where the converter must
// stop reading or writing.
TEST_F(YUVReference, FastConvertersGiveTheTablesBytes) {
  const std::vector<YUVTier> tiers = Tiers();
  const std::vector<YUVTier> fast(tiers.begin() + 1, tiers.end());
  if (fast.empty()) GTEST_SKIP() << "this processor has no tier above the table";
  int case_number = 0;
  std::vector<int> compared(fast.size());
  for (const Format& f : kFormats) {
    std::unique_ptr<ZAN_Surface, FormatFree> display(
        ZAN_CreateRGBSurface(ZAN_SWSURFACE, 1, 1, f.depth, f.r, f.g, f.b, 0));
    ASSERT_NE(display, nullptr);
    const int bytes = display->format->bytes_per_pixel;
    std::vector<Sint32> colour_table(kColourTableSize);
    std::vector<Uint32> pixel_table(kPixelTableSize);
    FillColourTable(colour_table.data());
    FillPixelTable(pixel_table.data(), display->format);
    for (bool planar : {true, false}) {
      const YUVConverters table = TableConverters(planar, bytes);
      for (std::size_t t = 0; t < fast.size(); ++t) {
        const YUVTier tier = fast[t];
        const YUVConverters under_test = FastConverters(tier, planar, display->format);
        // What overlays made at this tier use.
        SetYUVTierLimit(tier);
        const YUVConverters chosen = ChooseYUVConverters(planar, display->format);
        // Packed layouts need the byte shuffles of the wider tiers; below
        // them the table converts them.
        if (tier == YUVTier::kSSE2 && !planar) {
          EXPECT_EQ(under_test.convert_1x, nullptr);
          EXPECT_EQ(chosen.convert_1x, table.convert_1x);
          continue;
        }
        // The 512-bit tier converts packed layouts onto 32-bit XRGB and
        // XBGR only; the rest take the tier below it.
        if (tier == YUVTier::kAVX512 && under_test.convert_1x == nullptr) {
          EXPECT_EQ(chosen.convert_1x, FastConverters(YUVTier::kAVX2, planar, display->format).convert_1x);
          continue;
        }
        ASSERT_NE(under_test.convert_1x, nullptr) << f.name;
        EXPECT_EQ(chosen.convert_1x, under_test.convert_1x);
        EXPECT_EQ(chosen.convert_2x, under_test.convert_2x);
        for (int cols = 1; cols <= 67; ++cols) {
          for (int rows : {1, 2, 5}) {
            for (int scale : {1, 2}) {
              ++case_number;
              std::mt19937 rng(case_number);
              SCOPED_TRACE(std::string(TierName(tier)) + " " + f.name + (planar ? " planar " : " packed ") +
                           std::to_string(cols) + "x" + std::to_string(rows) + " x" + std::to_string(scale) +
                           " case " + std::to_string(case_number));
              const int chroma_w = (cols + 1) / 2, chroma_h = (rows + 1) / 2;
              const int lead = static_cast<int>(rng() % 4);
              const int mod = static_cast<int>(rng() % 6);
              const std::size_t out_row = static_cast<std::size_t>(cols) * scale * bytes;
              const std::size_t out_size = lead + (out_row + mod) * rows * scale - mod;
              // Planar: three planes, each its own allocation; packed: one.
              std::vector<Uint8> lum(planar ? static_cast<std::size_t>(cols) * rows
                                            : 4 * static_cast<std::size_t>(chroma_w) * rows);
              std::vector<Uint8> cr(planar ? static_cast<std::size_t>(chroma_w) * chroma_h : 0);
              std::vector<Uint8> cb(cr.size());
              for (auto* plane : {&lum, &cr, &cb})
                for (Uint8& b : *plane) b = RandomSample(rng);
              // Packed: luma, V and U of one of the three layouts.
              const int layout = static_cast<int>(rng() % 3);
              const int offsets[3][3] = {{0, 3, 1}, {1, 2, 0}, {0, 1, 3}};
              const Uint8* y = planar ? lum.data() : lum.data() + offsets[layout][0];
              const Uint8* v = planar ? cr.data() : lum.data() + offsets[layout][1];
              const Uint8* u = planar ? cb.data() : lum.data() + offsets[layout][2];
              std::vector<Uint8> want(out_size, 0x5A), got(out_size, 0x5A);
              const YUVConverter reference = scale == 1 ? table.convert_1x : table.convert_2x;
              const YUVConverter candidate = scale == 1 ? under_test.convert_1x : under_test.convert_2x;
              reference(colour_table.data(), pixel_table.data(), y, v, u, want.data() + lead, rows, cols,
                        mod);
              candidate(colour_table.data(), pixel_table.data(), y, v, u, got.data() + lead, rows, cols, mod);
              ASSERT_EQ(got, want);
              ++compared[t];
            }
          }
        }
      }
    }
  }
  for (std::size_t t = 0; t < fast.size(); ++t) EXPECT_GT(compared[t], 0) << TierName(fast[t]);
}

// Each value of ZAN_YUV_TIER keeps new overlays at or below its tier; the
// table is always there, the vector tiers only where the processor has them.
TEST_F(YUVReference, TheEnvironmentCapsTheTier) {
  std::unique_ptr<ZAN_Surface, FormatFree> display(
      ZAN_CreateRGBSurface(ZAN_SWSURFACE, 1, 1, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0));
  ASSERT_NE(display, nullptr);
  const struct {
    const char* value;
    YUVTier tier;
  } caps[] = {{"table", YUVTier::kTable}, {"sse2", YUVTier::kSSE2}, {"avx2", YUVTier::kAVX2}};
  for (bool planar : {true, false}) {
    for (const auto& cap : caps) {
      SCOPED_TRACE(std::string(cap.value) + (planar ? " planar" : " packed"));
      setenv("ZAN_YUV_TIER", cap.value, 1);
      // Lifting the program's own cap reads the environment again.
      SetYUVTierLimit(YUVTier::kAVX512);
      const YUVTier tier = std::min(cap.tier, ProcessorYUVTier());
      YUVConverter want = TableConverters(planar, 4).convert_1x;
      for (int t = static_cast<int>(tier); t > 0; --t) {
        const YUVConverter fast = FastConverters(static_cast<YUVTier>(t), planar, display->format).convert_1x;
        if (fast != nullptr) {
          want = fast;
          break;
        }
      }
      EXPECT_EQ(ChooseYUVConverters(planar, display->format).convert_1x, want);
    }
  }
}

}  // namespace
