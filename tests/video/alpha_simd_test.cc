// The alpha blitters' vector kernels against their scalar members, byte for
// byte at every level this machine offers: random pixels whose alphas come in
// runs of 0, 255 and 128 and of every value between (so whole vectors take the
// transparent and opaque roads, and mixed ones the blend), every width from 1
// to 70, odd starting bytes and pitches, rows that end at the end of their
// allocation, and a source and destination that share memory. Then every
// 8-bit and 16-bit channel value against the blend worked out by hand, at
// every level.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/formats.h"
#include "tests/support/simd_diff.h"
#include "tests/video/alpha_runs.h"
#include "video/alpha_kernels.h"
#include "video/blend.h"
#include "video/blit_alpha.h"
#include "video/simd.h"

namespace {

using simd_diff::Plane;
using test_formats::FormatDesc;

struct MemberCase {
  const char* name;
  FormatDesc src, dst;
  std::function<void(BlitInfo*)> member;
  bool alpha_runs;  // source alphas in runs; otherwise random bytes
  friend void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.name; }
};

void Half565(BlitInfo* info) { Blit16SurfaceAlphaHalf(info, blend::k565); }
void Half555(BlitInfo* info) { Blit16SurfaceAlphaHalf(info, blend::k555); }

using test_formats::With;
const FormatDesc kXrgb = test_formats::kXrgb8888;
const FormatDesc kArgb = test_formats::kArgb8888;

const MemberCase kMembers[] = {
    {"pixel_alpha_argb_onto_xrgb", kArgb, kXrgb, BlitRGB32PixelAlpha, true},
    {"pixel_alpha_abgr_onto_argb", test_formats::kAbgr8888, test_formats::kAbgr8888, BlitRGB32PixelAlpha,
     true},
    {"surface_alpha_0", With(kXrgb, 0), kXrgb, BlitRGB32SurfaceAlpha, false},
    {"surface_alpha_1", With(kXrgb, 1), kXrgb, BlitRGB32SurfaceAlpha, false},
    {"surface_alpha_100", With(kXrgb, 100), kXrgb, BlitRGB32SurfaceAlpha, false},
    {"surface_alpha_127", With(kXrgb, 127), kXrgb, BlitRGB32SurfaceAlpha, false},
    {"surface_alpha_128", With(kXrgb, 128), kXrgb, BlitRGB32SurfaceAlpha, false},
    {"surface_alpha_254", With(kXrgb, 254), kXrgb, BlitRGB32SurfaceAlpha, false},
    {"surface_alpha_255", With(kXrgb, 255), kXrgb, BlitRGB32SurfaceAlpha, false},
    {"surface_alpha_half", With(kXrgb, 128), kXrgb, BlitRGB32SurfaceAlphaHalf, false},
    {"surface565_alpha_7", With(test_formats::kRgb565, 7), test_formats::kRgb565, Blit565SurfaceAlpha, false},
    {"surface565_alpha_100", With(test_formats::kRgb565, 100), test_formats::kRgb565, Blit565SurfaceAlpha,
     false},
    {"surface565_alpha_128", With(test_formats::kRgb565, 128), test_formats::kRgb565, Blit565SurfaceAlpha,
     false},
    {"surface565_alpha_255", With(test_formats::kRgb565, 255), test_formats::kRgb565, Blit565SurfaceAlpha,
     false},
    {"surface555_alpha_0", With(test_formats::kRgb555, 0), test_formats::kRgb555, Blit555SurfaceAlpha, false},
    {"surface555_alpha_8", With(test_formats::kRgb555, 8), test_formats::kRgb555, Blit555SurfaceAlpha, false},
    {"surface555_alpha_200", With(test_formats::kRgb555, 200), test_formats::kRgb555, Blit555SurfaceAlpha,
     false},
    {"surface555_alpha_128", With(test_formats::kRgb555, 128), test_formats::kRgb555, Blit555SurfaceAlpha,
     false},
    {"half565", test_formats::kRgb565, test_formats::kRgb565, Half565, false},
    {"half555", test_formats::kRgb555, test_formats::kRgb555, Half555, false},
    {"argb_onto_565", kArgb, test_formats::kRgb565, BlitARGBTo565PixelAlpha, true},
    {"abgr_onto_bgr565", test_formats::kAbgr8888, test_formats::kBgr565, BlitARGBTo565PixelAlpha, true},
    {"argb_onto_555", kArgb, test_formats::kRgb555, BlitARGBTo555PixelAlpha, true},
};

int BytesOf(const FormatDesc& f) { return (f.bpp + 7) / 8; }

// A member called on the rectangle of the two planes.
auto OnPlanes(const MemberCase& c) {
  return [&c](Plane& src, Plane& dst) {
    const test_formats::Format sf = test_formats::Make(c.src), df = test_formats::Make(c.dst);
    ASSERT_TRUE(sf && df);
    BlitInfo info = test_formats::RectInfo(src.pixels(), dst.pixels(), src.width(), src.height(), src.gap(),
                                           dst.gap(), sf.get(), df.get());
    c.member(&info);
  };
}

simd_diff::Fillers FillersOf(const MemberCase& c) {
  simd_diff::Fillers f;
  if (c.alpha_runs) f.src = alpha_runs::AlphaRuns;
  return f;
}

class AlphaMemberLevels : public ::testing::TestWithParam<MemberCase> {};

TEST_P(AlphaMemberLevels, MatchScalarAtAnyByteOffset) {
  const MemberCase& c = GetParam();
  simd_diff::ExpectSameAtEveryLevel(BytesOf(c.src), BytesOf(c.dst), OnPlanes(c), FillersOf(c));
}

// Wide rows: many whole vectors per row, and long runs of one alpha.
TEST_P(AlphaMemberLevels, MatchScalarOnWideRows) {
  const MemberCase& c = GetParam();
  for (int width : {255, 640, 1001}) {
    const simd_diff::Geometry g{width, 3, 4, 2, 8, 6};
    if (!simd_diff::SameAtEveryLevel(BytesOf(c.src), BytesOf(c.dst), g, OnPlanes(c), 77u + width,
                                     FillersOf(c))) {
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Members, AlphaMemberLevels, ::testing::ValuesIn(kMembers), test_formats::kCaseName);

// The members whose source and destination pixels have one size.
std::vector<MemberCase> SameSizeMembers() {
  std::vector<MemberCase> cases;
  for (const MemberCase& c : kMembers) {
    if (BytesOf(c.src) == BytesOf(c.dst)) cases.push_back(c);
  }
  return cases;
}

class AlphaSharedMemory : public ::testing::TestWithParam<MemberCase> {};

// One buffer as both source and destination, the destination a few pixels
// to the right of the source or to its left, as a blit of a surface onto
// itself gives: every level must draw what the scalar member draws.
TEST_P(AlphaSharedMemory, MatchesScalar) {
  const MemberCase& c = GetParam();
  const int sb = BytesOf(c.src), db = BytesOf(c.dst);
  for (int shift : {-17, -5, -1, 0, 1, 3, 8, 16, 33}) {
    const simd_diff::Geometry g{200, 3, 0, 0, 0, 0};
    const auto op = [&](Plane& plane, Plane&) {
      const test_formats::Format sf = test_formats::Make(c.src), df = test_formats::Make(c.dst);
      ASSERT_TRUE(sf && df);
      const int width = 100;
      const int from = 40, to = 40 + shift;
      const int skip = plane.pitch() - width * sb;
      BlitInfo info = test_formats::RectInfo(plane.pixels() + from * sb, plane.pixels() + to * db, width,
                                             plane.height(), skip, skip, sf.get(), df.get());
      c.member(&info);
    };
    const simd_diff::Fillers fillers = FillersOf(c);
    if (!simd_diff::SameAtEveryLevel(sb, 0, g, op, 500u + shift, {fillers.src, simd_diff::RandomBytes})) {
      ADD_FAILURE() << "destination " << shift << " pixels from the source";
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Members, AlphaSharedMemory, ::testing::ValuesIn(SameSizeMembers()),
                         test_formats::kCaseName);

// --- Every channel value against the rule ------------------------------------

// d + floor((s - d) * a / unit), worked out with a floor division.
int Rule(int s, int d, int a, int unit) {
  const int product = (s - d) * a;
  const int quotient = product >= 0 ? product / unit : -((-product + unit - 1) / unit);
  return d + quotient;
}

// Runs body once per level, with the level set.
template <class Body>
void AtEveryLevel(Body body) {
  simd_diff::LevelGuard guard;
  for (simd::Level level : simd_diff::Levels()) {
    simd::SetLevelForTesting(level);
    SCOPED_TRACE(simd::LevelName(level));
    body();
  }
}

// Runs of no pixels, or of a negative count, draw nothing at any level.
TEST(AlphaKernels, EmptyRunsDrawNothing) {
  AtEveryLevel([] {
    for (int op = 0; op < static_cast<int>(alpha_kernels::Op::kCount); ++op) {
      const alpha_kernels::Row row = alpha_kernels::Kernel(static_cast<alpha_kernels::Op>(op));
      if (row == nullptr) continue;  // the scalar level has no kernels
      std::vector<Uint8> src(256, 0x80), dst(256, 0x11);
      for (int n : {0, -1, -64, std::numeric_limits<int>::min()}) row(src.data(), dst.data(), n, 100);
      EXPECT_EQ(dst, std::vector<Uint8>(256, 0x11)) << "operation " << op;
    }
  });
}

// Every source and destination byte pair, three to a pixel (one per colour
// channel), with the given top bytes.
struct Pairs32 {
  std::vector<Uint32> src, dst;
  explicit Pairs32(Uint8 src_top) {
    for (int i = 0; i < 65536; i += 3) {
      Uint32 s = Uint32{src_top} << 24, d = 0x5A000000;
      for (int c = 0; c < 3 && i + c < 65536; ++c) {
        s |= Uint32((i + c) >> 8) << (8 * c);
        d |= Uint32((i + c) & 0xFF) << (8 * c);
      }
      src.push_back(s);
      dst.push_back(d);
    }
  }
  void Check(const std::vector<Uint32>& out, int alpha, Uint32 top, const char* what) const {
    for (std::size_t i = 0; i < out.size(); ++i) {
      Uint32 expected = top;
      for (int c = 0; c < 3; ++c) {
        const int s = (src[i] >> (8 * c)) & 0xFF, d = (dst[i] >> (8 * c)) & 0xFF;
        expected |= Uint32(Rule(s, d, alpha, 256)) << (8 * c);
      }
      if (out[i] != expected) {
        ADD_FAILURE() << what << " alpha " << alpha << ": " << std::hex << src[i] << " onto " << dst[i]
                      << " gave " << out[i] << ", expected " << expected;
        return;
      }
    }
  }
};

template <class S, class D>
BlitInfo RowInfo(std::vector<S>& src, std::vector<D>& dst, const ZAN_PixelFormat* sf,
                 const ZAN_PixelFormat* df) {
  return test_formats::RectInfo(reinterpret_cast<Uint8*>(src.data()), reinterpret_cast<Uint8*>(dst.data()),
                                static_cast<int>(src.size()), 1, 0, 0, sf, df);
}

// Alphas 1 to 254 blend by the rule at every level (0 and 255 leave the
// destination and copy the colour), the destination's top byte kept.
TEST(AlphaRule, PixelAlpha32EveryChannelValue) {
  const test_formats::Format f = test_formats::Make(kArgb), df = test_formats::Make(kXrgb);
  AtEveryLevel([&] {
    for (int alpha = 0; alpha < 256; ++alpha) {
      Pairs32 pairs(static_cast<Uint8>(alpha));
      std::vector<Uint32> out = pairs.dst;
      BlitInfo info = RowInfo(pairs.src, out, f.get(), df.get());
      BlitRGB32PixelAlpha(&info);
      if (alpha == 0) {
        EXPECT_EQ(out, pairs.dst);
      } else if (alpha == 255) {
        for (std::size_t i = 0; i < out.size(); ++i) {
          ASSERT_EQ(out[i], (pairs.src[i] & 0x00FFFFFF) | 0x5A000000) << i;
        }
      } else {
        pairs.Check(out, alpha, 0x5A000000, "pixel");
      }
    }
  });
}

// Every surface alpha blends by the rule (128 through the half member, which
// must give the same), top byte 0xFF.
TEST(AlphaRule, SurfaceAlpha32EveryChannelValue) {
  const test_formats::Format df = test_formats::Make(kXrgb);
  AtEveryLevel([&] {
    Pairs32 pairs(0x33);
    for (int alpha = 0; alpha < 256; ++alpha) {
      const test_formats::Format sf = test_formats::Make(With(kXrgb, static_cast<Uint8>(alpha)));
      std::vector<Uint32> out = pairs.dst;
      BlitInfo info = RowInfo(pairs.src, out, sf.get(), df.get());
      BlitRGB32SurfaceAlpha(&info);
      pairs.Check(out, alpha, 0xFF000000, "surface");
    }
  });
}

// Every pair of field values of a 16-bit format (six bits wide for the 565
// middle field, five elsewhere) at every 5-bit alpha.
struct Pairs16 {
  bool is565;
  std::vector<Uint16> src, dst;
  explicit Pairs16(bool is_565) : is565(is_565) {
    const int mid = is565 ? 64 : 32;
    for (int s = 0; s < mid; ++s) {
      for (int d = 0; d < mid; ++d) {
        src.push_back(Pack(s % 32, s, (s * 7) % 32));
        dst.push_back(Pack(d % 32, d, (d * 7) % 32));
      }
    }
  }
  Uint16 Pack(int top, int middle, int low) const {
    return static_cast<Uint16>(top << (is565 ? 11 : 10) | middle << 5 | low);
  }
  Uint16 Expected(Uint16 s, Uint16 d, int a5) const {
    const int shift = is565 ? 11 : 10, mid_mask = is565 ? 0x3F : 0x1F;
    return Pack(Rule(s >> shift & 0x1F, d >> shift & 0x1F, a5, 32),
                Rule(s >> 5 & mid_mask, d >> 5 & mid_mask, a5, 32), Rule(s & 0x1F, d & 0x1F, a5, 32));
  }
};

TEST(AlphaRule, SurfaceAlpha16EveryFieldValue) {
  for (const bool is565 : {true, false}) {
    const FormatDesc desc = is565 ? test_formats::kRgb565 : test_formats::kRgb555;
    const BlitLoop member = is565 ? Blit565SurfaceAlpha : Blit555SurfaceAlpha;
    const Pairs16 pairs(is565);
    AtEveryLevel([&] {
      for (int alpha = 0; alpha < 256; alpha += 8) {
        if (alpha == 128) continue;  // the half member: no 5-bit alpha
        const test_formats::Format sf = test_formats::Make(With(desc, static_cast<Uint8>(alpha)));
        std::vector<Uint16> src = pairs.src, out = pairs.dst;
        BlitInfo info = RowInfo(src, out, sf.get(), sf.get());
        member(&info);
        for (std::size_t i = 0; i < out.size(); ++i) {
          ASSERT_EQ(out[i], pairs.Expected(src[i], pairs.dst[i], alpha >> 3))
              << (is565 ? "565" : "555") << " alpha " << alpha << " pixel " << i;
        }
      }
    });
  }
}

// 0xAARRGGBB onto 565: the same field rule with the top five bits of each
// pixel's alpha, every field pair at every alpha.
TEST(AlphaRule, ArgbTo565EveryFieldValue) {
  const test_formats::Format sf = test_formats::Make(kArgb), df = test_formats::Make(test_formats::kRgb565);
  const Pairs16 pairs(true);
  AtEveryLevel([&] {
    for (int alpha = 0; alpha < 256; ++alpha) {
      std::vector<Uint32> src;
      for (Uint16 p : pairs.src) {
        // The fields widened by shift, with bits below them that the cut drops.
        src.push_back(Uint32(alpha) << 24 | Uint32((p >> 11) << 3 | 5) << 16 |
                      Uint32(((p >> 5) & 0x3F) << 2 | 1) << 8 | Uint32((p & 0x1F) << 3 | 6));
      }
      std::vector<Uint16> out = pairs.dst;
      BlitInfo info = RowInfo(src, out, sf.get(), df.get());
      BlitARGBTo565PixelAlpha(&info);
      const int a5 = alpha >> 3;
      for (std::size_t i = 0; i < out.size(); ++i) {
        const Uint16 expected = a5 == 0    ? pairs.dst[i]
                                : a5 == 31 ? pairs.src[i]
                                           : pairs.Expected(pairs.src[i], pairs.dst[i], a5);
        ASSERT_EQ(out[i], expected) << "alpha " << alpha << " pixel " << i;
      }
    }
  });
}

}  // namespace
