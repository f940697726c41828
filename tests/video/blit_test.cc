/*
 * Checks how a blit plan is chosen, cached and dropped, and which pixels the chosen loop then
 * draws. The tests make small surfaces, run ZAN_UpperBlit or ZAN_LowerBlit, and read the plan left
 * in src->map (dst, format_version, identity, table, loop) beside the destination's bytes. Some
 * fixtures put recording functions into the table behind ZAN_BlitFamilies(), so a test can see
 * which family was asked for a loop and for which kind. That table and the MMX query are global
 * state, so TearDown resets them. Palette mapping and the plan's own allocation are tested
 * directly, without a blit.
 */
#include "video/blit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/init.h"
#include "tests/support/surfaces.h"
#include "video/blit_direct.h"
#include "video/pixels.h"
#include "zan/error.h"
#include "zan/video.h"

namespace {

using zan_test::Create;
using zan_test::Error;
using zan_test::Pixel16;
using zan_test::Pixel32;
using zan_test::Row;
using zan_test::SetPixel16;
using zan_test::SetPixel32;

// Distinct colours, so that every colour's nearest match is itself.
void FillDistinctPalette(ZAN_Surface* s) {
  // Green runs against red, so no two entries are equal; entry 200 is (200, 55, 100). Both
  // palettes filled this way are identical entry by entry, which is what the unchanged copy
  // depends on.
  for (int i = 0; i < 256; ++i) {
    s->format->palette->colors[i] =
        ZAN_Color{static_cast<Uint8>(i), static_cast<Uint8>(255 - i), static_cast<Uint8>(i / 2), 0};
  }
}

// The loop belongs to the source's cached plan, so this is meaningful after a blit from `s` has
// succeeded and before anything invalidates the plan.
BlitLoop LoopOf(ZAN_Surface* s) { return s->map->soft_data->loop; }

// Stand-ins for the encoded-surface blits.
int KeyedRun(ZAN_Surface*, ZAN_Rect*, ZAN_Surface*, ZAN_Rect*) { return 0; }
// Returning 0 lets ZAN_UpperBlit report success without drawing. The tests compare the function's
// address in the plan and do not look at pixels.
int AlphaRun(ZAN_Surface*, ZAN_Rect*, ZAN_Surface*, ZAN_Rect*) { return 0; }

class BlitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test must free every surface it makes, as the count is compared again in TearDown. A
    // test stopped early by a failed ASSERT can therefore report a second failure here for the
    // surfaces it left behind.
    allocated_at_start_ = surfaces_allocated;
    // Without this, a message from an earlier test could satisfy a check on Error().
    ZAN_ClearError();
  }
  void TearDown() override { EXPECT_EQ(surfaces_allocated, allocated_at_start_); }

  Sint32 allocated_at_start_ = 0;
};

// Families of the test's own in place of those not built in yet: they record
// what they were asked for and translate bytes through the plan's table.
class FamilyTest : public BlitTest {
 protected:
  struct Call {
    ZAN_Surface* surface;
    int kind;
  };
  // The families are plain function pointers with no context argument, so the static functions
  // reach the running test's vectors and flags through this pointer. SetUp must set it before the
  // first blit.
  static FamilyTest* self;

  // Handles one byte per pixel on both sides. After dst_width pixels each pointer stands at the
  // end of its row, and the skip carries it to the start of the next. A null table means the
  // indices pass through unchanged.
  static void TranslateBytes(BlitInfo* info) {
    Uint8* src = info->src_pixels;
    Uint8* dst = info->dst_pixels;
    for (int y = 0; y < info->dst_height; ++y) {
      for (int x = 0; x < info->dst_width; ++x) {
        *dst++ = info->table != nullptr ? info->table[*src] : *src;
        ++src;
      }
      src += info->src_skip;
      dst += info->dst_skip;
    }
  }
  // Used where a test looks at the chosen plan alone: the blit succeeds and the destination keeps
  // its bytes.
  static void DrawNothing(BlitInfo*) {}
  static BlitLoop Record(std::vector<Call>& calls, ZAN_Surface* surface, int kind, BlitLoop loop) {
    // The call is stored before the refusal is decided, so refused requests are counted too. A
    // null loop is how a family says that it cannot do the combination.
    calls.push_back({surface, kind});
    return self->refuse_ ? nullptr : loop;
  }
  static BlitLoop Bitmap(ZAN_Surface* s, int kind) {
    return Record(self->bitmap_calls_, s, kind, DrawNothing);
  }
  static BlitLoop Index8(ZAN_Surface* s, int kind) {
    return Record(self->index8_calls_, s, kind, TranslateBytes);
  }
  static BlitLoop Alpha(ZAN_Surface* s, int kind) { return Record(self->alpha_calls_, s, kind, DrawNothing); }
  static int Encode(ZAN_Surface*) {
    ++self->encodes_;
    return 0;
  }

  void SetUp() override {
    BlitTest::SetUp();
    self = this;
    // The whole struct is copied before the first overwrite, so TearDown also restores the
    // run-length entries that UseRunLengthEncoding may change later.
    saved_ = ZAN_BlitFamilies();
    ZAN_BlitFamilies().bitmap = Bitmap;
    ZAN_BlitFamilies().index8 = Index8;
    ZAN_BlitFamilies().alpha = Alpha;
  }
  void TearDown() override {
    ZAN_BlitFamilies() = saved_;
    BlitTest::TearDown();
  }
  // Kept apart from SetUp so that tests which do not call it plan their blits without these
  // encoders.
  void UseRunLengthEncoding() {
    ZAN_BlitFamilies().rle_encode = Encode;
    ZAN_BlitFamilies().rle_colorkey_blit = KeyedRun;
    ZAN_BlitFamilies().rle_alpha_blit = AlphaRun;
  }

  BlitFamilies saved_{};
  // While true, every recording family returns a null loop. It can be switched between two blits
  // of one test.
  bool refuse_ = false;
  int encodes_ = 0;
  std::vector<Call> bitmap_calls_, index8_calls_, alpha_calls_;
};
FamilyTest* FamilyTest::self = nullptr;

// Takes one source through both outcomes for 8-bit pairs: equal palettes give a byte copy with no
// table, and one differing colour gives a table and a request to the index8 family.
TEST_F(FamilyTest, IdenticalPalettesCopyAndOneChangedColourBuildsATable) {
  ZAN_Surface* src = Create(4, 1, 8);
  ZAN_Surface* dst = Create(4, 1, 8);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  FillDistinctPalette(src);
  FillDistinctPalette(dst);
  const Uint8 indices[4] = {5, 9, 200, 0};
  std::memcpy(src->pixels, indices, 4);

  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(src->map->identity, 1);
  EXPECT_EQ(src->map->table, nullptr);
  EXPECT_EQ(LoopOf(src), BlitCopy);
  EXPECT_EQ(std::memcmp(dst->pixels, indices, 4), 0);
  // An identity plan takes BlitCopy itself, without asking the family.
  EXPECT_TRUE(index8_calls_.empty());

  // What the palette code does after changing a colour: colour 5 now matches
  // destination colour 9.
  src->format->palette->colors[5] = dst->format->palette->colors[9];
  // Writing into the colour array changes neither the plan's destination nor a format version, so
  // the cached identity plan would still look current. Without this call the second blit would
  // copy index 5 unchanged.
  InvalidateBlitMap(src->map);
  // Three of the four expected bytes equal those of the first blit, so the old result has to be
  // wiped for the comparison to prove anything.
  std::memset(dst->pixels, 0, 4);
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(src->map->identity, 0);
  ASSERT_NE(src->map->table, nullptr);
  // Source colour 5 is now (9, 246, 4), which is exactly destination entry 9. Source entry 9 still
  // has that colour too, so two indices share one target.
  EXPECT_EQ(src->map->table[5], 9);
  EXPECT_EQ(src->map->table[9], 9);
  EXPECT_EQ(src->map->table[200], 200);
  ASSERT_EQ(index8_calls_.size(), 1u);
  EXPECT_EQ(index8_calls_[0].kind, kBlitPlain);
  const Uint8 translated[4] = {9, 9, 200, 0};
  EXPECT_EQ(std::memcmp(dst->pixels, translated, 4), 0);

  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

TEST_F(FamilyTest, SubBytePixelsAreNeverCopiedAsBytes) {
  // A 100-pixel bitmap row is 13 bytes; a byte copy of "100 pixels" would run
  // 87 bytes past each row.
  for (int depth : {1, 4}) {
    ZAN_Surface* src = Create(100, 3, depth);
    ZAN_Surface* dst = Create(100, 3, depth);
    ASSERT_NE(src, nullptr);
    ASSERT_NE(dst, nullptr);
    // A refusal shows that there is no fallback: if the planner took equal depths and palettes as
    // a reason for a byte copy, the blit would return 0 here.
    refuse_ = true;
    // Both depths run in one fixture, so the calls of the first round must go for the count of one
    // to hold in the second.
    bitmap_calls_.clear();
    EXPECT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), -1) << depth;
    EXPECT_EQ(Error(), "Blit combination not supported");
    ASSERT_EQ(bitmap_calls_.size(), 1u) << depth;
    EXPECT_EQ(bitmap_calls_[0].kind, kBlitPlain);
    EXPECT_EQ(src->map->dst, nullptr);
    ZAN_FreeSurface(src);
    ZAN_FreeSurface(dst);
  }
}

TEST_F(FamilyTest, RefusedCombinationLeavesThePlanInvalidAndIsTriedAgain) {
  ZAN_Surface* src = Create(4, 1, 8);
  ZAN_Surface* dst = Create(4, 1, 8);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  // Filling one side alone makes the palettes differ. With equal palettes the identity copy would
  // be chosen and the refusing family would not be asked.
  FillDistinctPalette(dst);
  refuse_ = true;
  EXPECT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), -1);
  EXPECT_EQ(Error(), "Blit combination not supported");
  EXPECT_EQ(src->map->dst, nullptr);
  EXPECT_EQ(src->map->table, nullptr);
  // A failed plan must look like no plan: no destination, no table, and the same version value
  // that InvalidateBlitMap sets. Otherwise the next blit could take the half-made plan for a
  // current one.
  EXPECT_EQ(src->map->format_version, 0xFFFFFFFFu);

  refuse_ = false;
  EXPECT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(src->map->dst, dst);
  // One request was refused and one granted, which shows that the refusal itself is not cached.
  EXPECT_EQ(index8_calls_.size(), 2u);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

TEST_F(FamilyTest, OneByteDepthWithoutAPaletteIsRefused) {
  // 7 bits per pixel: one byte per pixel, but packed channels, no palette.
  ZAN_Surface* index8 = Create(4, 4, 8);
  ZAN_Surface* seven = Create(4, 4, 7);
  ASSERT_NE(index8, nullptr);
  ASSERT_NE(seven, nullptr);
  ASSERT_EQ(seven->format->palette, nullptr);
  EXPECT_EQ(ZAN_UpperBlit(index8, nullptr, seven, nullptr), -1);
  EXPECT_EQ(Error(), "Blit combination not supported");
  EXPECT_EQ(ZAN_UpperBlit(seven, nullptr, index8, nullptr), -1);
  EXPECT_EQ(Error(), "Blit combination not supported");
  // The refusal has to come before a family is asked. The recording index8 family would have
  // granted a loop, and the blit would then have returned 0.
  EXPECT_TRUE(index8_calls_.empty());
  ZAN_FreeSurface(index8);
  ZAN_FreeSurface(seven);
}

struct KindCase {
  const char* name;
  Uint32 a_mask;
  Uint32 alpha_flag;
  Uint8 alpha;
  bool key;
  int kind;  // -1: a plain identity copy, no family asked
  friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

// Built on FamilyTest so that alpha kinds reach the recording function, where the requested kind
// can be read.
class BlitKindChoice : public FamilyTest, public ::testing::WithParamInterface<KindCase> {};

// 32-bit sources onto their own format; the direct family hands alpha kinds
// to the (recording) alpha family and keyed kinds to its own key loops.
TEST_P(BlitKindChoice, FollowsColourKeyAndEffectiveAlpha) {
  const KindCase& c = GetParam();
  ZAN_Surface* src = Create(2, 2, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, c.a_mask);
  ZAN_Surface* dst = Create(2, 2, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, c.a_mask);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  // Called for every row, also with a flag of 0, so that the flag comes from the row and not from
  // whatever Create left on a surface with an alpha channel.
  ZAN_SetAlpha(src, c.alpha_flag, c.alpha);
  if (c.key) {
    ZAN_SetColorKey(src, ZAN_SRCCOLORKEY, 0);
  }
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  if (c.kind < 0) {
    EXPECT_EQ(LoopOf(src), BlitCopy);
    EXPECT_TRUE(alpha_calls_.empty());
  } else if ((c.kind & kBlitAlpha) != 0) {
    ASSERT_EQ(alpha_calls_.size(), 1u);
    EXPECT_EQ(alpha_calls_[0].kind, c.kind);
    EXPECT_EQ(alpha_calls_[0].surface, src);
  } else {
    EXPECT_TRUE(alpha_calls_.empty());
    // A keyed kind without alpha leaves no record in alpha_calls_, so all that is checked is that
    // the plan does not fall back to a copy that would ignore the key.
    EXPECT_NE(LoopOf(src), BlitCopy);
  }
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

// Surface alpha 255 without an alpha channel changes nothing, so it plans as a copy, while 128
// needs blending. With an alpha channel and the flag set, 255 still needs blending because each
// pixel brings its own alpha; with the flag clear the channel is copied like any other bits.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BlitKindChoice,
    ::testing::Values(KindCase{"opaque_surface_alpha_is_a_copy", 0, ZAN_SRCALPHA, 255, false, -1},
                      KindCase{"no_alpha_flag_is_a_copy", 0, 0, 0, false, -1},
                      KindCase{"translucent_surface_alpha", 0, ZAN_SRCALPHA, 128, false, kBlitAlpha},
                      KindCase{"alpha_channel_at_opaque", 0xFF000000, ZAN_SRCALPHA, 255, false, kBlitAlpha},
                      KindCase{"alpha_channel_without_flag", 0xFF000000, 0, 0, false, -1},
                      KindCase{"colour_key", 0, 0, 0, true, kBlitColorKey},
                      KindCase{"colour_key_and_alpha", 0, ZAN_SRCALPHA, 10, true, kBlitColorKeyAlpha}),
    [](const auto& info) { return std::string(info.param.name); });

struct RleCase {
  const char* name;
  Uint32 a_mask;
  bool key;
  Uint32 alpha_flag;
  Uint8 alpha;
  bool same_format;
  BlitOp want;  // null: SoftBlit without encoding
  friend void PrintTo(const RleCase& c, std::ostream* os) { *os << c.name; }
};

class RunLengthChoice : public FamilyTest, public ::testing::WithParamInterface<RleCase> {};

TEST_P(RunLengthChoice, EncodesOnlyWhereTheEncodedBlitApplies) {
  const RleCase& c = GetParam();
  UseRunLengthEncoding();
  ZAN_Surface* src = Create(2, 2, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, c.a_mask);
  ZAN_Surface* dst = c.same_format ? Create(2, 2, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, c.a_mask)
                                   : Create(2, 2, 16, 0xF800, 0x07E0, 0x001F, 0);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  if (c.key) {
    ZAN_SetColorKey(src, ZAN_SRCCOLORKEY | ZAN_RLEACCEL, 0);
  }
  // Acceleration is requested here as well as with the key, so rows without a key also ask for it,
  // and a result of SoftBlit means that the pair did not qualify.
  ZAN_SetAlpha(src, c.alpha_flag | ZAN_RLEACCEL, c.alpha);
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  if (c.want != nullptr) {
    // Exactly one encoding per plan, done before the encoded blit is put in place.
    EXPECT_EQ(encodes_, 1);
    EXPECT_EQ(src->map->blit, c.want);
  } else {
    EXPECT_EQ(encodes_, 0);
    EXPECT_EQ(src->map->blit, SoftBlit);
  }
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

// The rows show the rule: a key is encoded when both formats match, also together with surface
// alpha, but not with a blended alpha channel. An alpha channel without a key is encoded even for
// a 16-bit destination. Surface alpha alone stays with SoftBlit.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RunLengthChoice,
    ::testing::Values(RleCase{"key_same_format", 0, true, 0, 0, true, KeyedRun},
                      RleCase{"key_other_format", 0, true, 0, 0, false, nullptr},
                      RleCase{"key_and_surface_alpha", 0, true, ZAN_SRCALPHA, 100, true, KeyedRun},
                      RleCase{"key_and_alpha_channel", 0xFF000000, true, ZAN_SRCALPHA, 100, true, nullptr},
                      RleCase{"alpha_channel", 0xFF000000, false, ZAN_SRCALPHA, 255, false, AlphaRun},
                      RleCase{"surface_alpha_only", 0, false, ZAN_SRCALPHA, 100, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// One source has one plan, so alternating between destinations replaces it each time. The plan is
// current when both the destination pointer and its format version match.
TEST_F(BlitTest, PlanFollowsTheDestination) {
  ZAN_Surface* src = Create(2, 1, 8);
  ZAN_Surface* a = Create(2, 1, 8);
  ZAN_Surface* b = Create(2, 1, 8);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  Row(src, 0)[0] = 3;
  Row(src, 0)[1] = 4;

  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, a, nullptr), 0) << Error();
  EXPECT_EQ(src->map->dst, a);
  EXPECT_EQ(src->map->format_version, a->format_version);
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, b, nullptr), 0) << Error();
  EXPECT_EQ(src->map->dst, b);
  EXPECT_EQ(src->map->format_version, b->format_version);
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, a, nullptr), 0) << Error();
  EXPECT_EQ(src->map->dst, a);

  // A new format version of the destination also means a new plan.
  MarkFormatChanged(a);
  // Marking the destination does not touch the source's plan; the mismatch is found at the next
  // blit.
  EXPECT_NE(src->map->format_version, a->format_version);
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, a, nullptr), 0) << Error();
  EXPECT_EQ(src->map->format_version, a->format_version);

  EXPECT_EQ(Row(a, 0)[0], 3);
  EXPECT_EQ(Row(b, 0)[1], 4);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(a);
  ZAN_FreeSurface(b);
}

TEST_F(BlitTest, ColourKeyChangeRebuildsThePlanWithAKeyLoop) {
  ZAN_Surface* src = Create(3, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
  ZAN_Surface* dst = Create(3, 1, 16, 0xF800, 0x07E0, 0x001F, 0);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  // The middle pixel, 0xF81F, later becomes the key. It is first copied like the others to show
  // that the key alone changes its treatment.
  SetPixel16(src, 0, 0, 0x1111);
  SetPixel16(src, 1, 0, 0xF81F);
  SetPixel16(src, 2, 0, 0x2222);

  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(LoopOf(src), BlitCopy);
  EXPECT_EQ(Pixel16(dst, 1, 0), 0xF81F);

  ZAN_SetColorKey(src, ZAN_SRCCOLORKEY, 0xF81F);
  // Setting the key drops the plan at once. Destination and version are unchanged, so without that
  // the next blit would keep BlitCopy and draw the keyed pixel.
  EXPECT_EQ(src->map->dst, nullptr);
  // The fill differs from all three source pixels, so a skipped pixel can be told from a drawn
  // one.
  ZAN_FillRect(dst, nullptr, 0x0707);
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(src->map->dst, dst);
  EXPECT_NE(LoopOf(src), BlitCopy);
  EXPECT_EQ(Pixel16(dst, 0, 0), 0x1111);
  EXPECT_EQ(Pixel16(dst, 1, 0), 0x0707) << "the keyed pixel is skipped";
  EXPECT_EQ(Pixel16(dst, 2, 0), 0x2222);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

// 32-bit pixel 0x00123456 (red 0x12, green 0x34, blue 0x56) onto 32-bit
// layouts; only the same four masks allow an unchanged copy.
struct LayoutCase {
  const char* name;
  Uint32 r, g, b, a;
  bool identity;
  Uint32 want;
  friend void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class DirectLayouts : public BlitTest, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  // Answers the MMX query with yes, so loop selection does not depend on the processor the test
  // runs on.
  static int Yes() { return 1; }
  void SetUp() override {
    BlitTest::SetUp();
    SetDirectBlitMmxQuery(Yes);
  }
  void TearDown() override {
    // The query outlives the fixture, so the forced answer has to be removed for the tests that
    // follow.
    SetDirectBlitMmxQuery(nullptr);
    BlitTest::TearDown();
  }
};

TEST_P(DirectLayouts, CopyOnlyBetweenEqualMasks) {
  const LayoutCase& c = GetParam();
  ZAN_Surface* src = Create(1, 1, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
  ZAN_Surface* dst = Create(1, 1, 32, c.r, c.g, c.b, c.a);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  SetPixel32(src, 0, 0, 0x00123456);
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(src->map->identity, c.identity ? 1 : 0);
  EXPECT_EQ(Pixel32(dst, 0, 0), c.want);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

// Each result is the three source bytes moved to the destination's masks. With red and green at
// the top, 0x12 goes to bits 24-31, 0x34 to bits 16-23 and 0x56 stays at the bottom: 0x12340056.
INSTANTIATE_TEST_SUITE_P(
    Masks, DirectLayouts,
    ::testing::Values(
        LayoutCase{"same_masks", 0x00FF0000, 0x0000FF00, 0x000000FF, 0, true, 0x00123456},
        LayoutCase{"red_and_blue_swapped", 0x000000FF, 0x0000FF00, 0x00FF0000, 0, false, 0x00563412},
        LayoutCase{"green_and_blue_swapped", 0x00FF0000, 0x000000FF, 0x0000FF00, 0, false, 0x00125634},
        LayoutCase{"red_and_green_at_the_top", 0xFF000000, 0x00FF0000, 0x000000FF, 0, false, 0x12340056},
        // The destination's alpha comes from the opaque surface alpha.
        LayoutCase{"destination_alpha", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, false, 0xFF123456}),
    [](const auto& info) { return std::string(info.param.name); });

// Each pixel is first cut to a 3-3-2 index, and the table turns that index into the nearest
// palette entry. Red 0xFF0000 gives 7 << 5 = 0xE0, and table[0xE0] is 1.
TEST_F(BlitTest, DirectColourOntoPaletteGoesThroughTheCube) {
  ZAN_Surface* src = Create(4, 1, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
  ZAN_Surface* dst = Create(4, 1, 8);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  const Uint32 in[4] = {0x00FF0000, 0x00FFFFFF, 0x00000000, 0x000000FF};
  for (int x = 0; x < 4; ++x) {
    SetPixel32(src, x, 0, in[x]);
  }

  // Black, red and white; every other colour black as well.
  dst->format->palette->colors[1] = ZAN_Color{255, 0, 0, 0};
  dst->format->palette->colors[2] = ZAN_Color{255, 255, 255, 0};
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(src->map->identity, 0);
  ASSERT_NE(src->map->table, nullptr);
  EXPECT_EQ(src->map->table[0xE0], 1) << "3-3-2 red";
  EXPECT_EQ(src->map->table[0xFF], 2) << "3-3-2 white";
  // Blue is 255 away from black in one channel, but differs from red and from white in two. Many
  // entries are black, and the first of them, 0, must win.
  EXPECT_EQ(src->map->table[0x03], 0) << "pure blue is nearest to black";
  const Uint8 mapped[4] = {1, 2, 0, 0};
  EXPECT_EQ(std::memcmp(dst->pixels, mapped, 4), 0);

  // A destination holding the cube itself needs no table, and the pixels are
  // the cube's indices; still no unchanged copy.
  FillDitherPalette(dst->format->palette->colors, 8);
  // The palette was edited in place, so a new version is needed to retire the cached plan.
  // Otherwise the old table would still give {1, 2, 0, 0}.
  MarkFormatChanged(dst);
  ASSERT_EQ(ZAN_UpperBlit(src, nullptr, dst, nullptr), 0) << Error();
  EXPECT_EQ(src->map->identity, 0);
  EXPECT_EQ(src->map->table, nullptr);
  const Uint8 cube[4] = {0xE0, 0xFF, 0x00, 0x03};
  EXPECT_EQ(std::memcmp(dst->pixels, cube, 4), 0);
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

// Colours (0x11, 0x22, 0x33) and (0xAA, 0xBB, 0xCC) as destination pixels.
struct SlotCase {
  const char* name;
  int depth;
  Uint32 r, g, b, a;
  // Expected bytes in memory order, lowest byte first, for both colours one after the other. Its
  // size also sets how many bytes of the result are compared.
  std::vector<Uint8> table;
  friend void PrintTo(const SlotCase& c, std::ostream* os) { *os << c.name; }
};

class PaletteToPixels : public BlitTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(PaletteToPixels, FillsOneSlotPerColour) {
  const SlotCase& c = GetParam();
  ZAN_Color colors[2] = {{0x11, 0x22, 0x33, 0}, {0xAA, 0xBB, 0xCC, 0}};
  const ZAN_Palette palette{2, colors};
  ZAN_PixelFormat* format = CreatePixelFormat(c.depth, c.r, c.g, c.b, c.a);
  ASSERT_NE(format, nullptr);
  Uint8* table = MapPaletteToPixels(&palette, format);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(std::vector<Uint8>(table, table + c.table.size()), c.table);
  // The mapping functions hand the table to the caller, who releases it with free.
  std::free(table);
  FreePixelFormat(format);
}

// For argb1555 the first colour is 0x8000 | 2 << 10 | 4 << 5 | 6 = 0x8886, stored as 0x86, 0x88.
// Formats with an alpha mask get full alpha, as palette colours are taken as opaque.
INSTANTIATE_TEST_SUITE_P(
    Formats, PaletteToPixels,
    ::testing::Values(
        // Three-byte pixels in four-byte slots, channel bytes by shift / 8.
        SlotCase{"rgb24_red_high",
                 24,
                 0xFF0000,
                 0x00FF00,
                 0x0000FF,
                 0,
                 {0x33, 0x22, 0x11, 0, 0xCC, 0xBB, 0xAA, 0}},
        SlotCase{
            "rgb24_red_low", 24, 0x0000FF, 0x00FF00, 0xFF0000, 0, {0x11, 0x22, 0x33, 0, 0xAA, 0xBB, 0xCC, 0}},
        // (2 << 11 | 8 << 5 | 6) and (21 << 11 | 46 << 5 | 25).
        SlotCase{"rgb565", 16, 0xF800, 0x07E0, 0x001F, 0, {0x06, 0x11, 0xD9, 0xAD}},
        SlotCase{"xrgb8888",
                 32,
                 0xFF0000,
                 0x00FF00,
                 0x0000FF,
                 0,
                 {0x33, 0x22, 0x11, 0x00, 0xCC, 0xBB, 0xAA, 0x00}},
        SlotCase{"argb8888_opaque",
                 32,
                 0xFF0000,
                 0x00FF00,
                 0x0000FF,
                 0xFF000000,
                 {0x33, 0x22, 0x11, 0xFF, 0xCC, 0xBB, 0xAA, 0xFF}},
        SlotCase{"argb1555_opaque", 16, 0x7C00, 0x03E0, 0x001F, 0x8000, {0x86, 0x88, 0xF9, 0xD6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PaletteToPalette, IdenticalPrefixNeedsNoTable) {
  // The shorter palette's memory goes on with the longer one's third colour,
  // which must not make the two look identical.
  ZAN_Color small[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  ZAN_Color large[3] = {{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}};
  const ZAN_Palette two{2, small};
  const ZAN_Palette three{3, large};
  // Starts as neither 0 nor 1, so the check fails if the function does not write it.
  int identical = -1;
  EXPECT_EQ(MapPaletteToPalette(&two, &three, &identical), nullptr);
  EXPECT_EQ(identical, 1);

  // More source colours than the destination holds always need a table.
  Uint8* table = MapPaletteToPalette(&three, &two, &identical);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(identical, 0);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], 1);
  // The third colour (7, 8, 9) has no equal among the two, and (4, 5, 6) is nearer than (1, 2, 3).
  EXPECT_EQ(table[2], 1);
  std::free(table);
}

// Overlapping copies within one surface match a copy made through a
// temporary buffer.
struct OverlapCase {
  const char* name;
  int depth;
  ZAN_Rect src;
  Sint16 dst_x, dst_y;
  friend void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }
};

class OverlapBlit : public BlitTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlapBlit, MatchesACopyThroughABuffer) {
  const OverlapCase& c = GetParam();
  ZAN_Surface* s = Create(16, 16, c.depth);
  ASSERT_NE(s, nullptr);
  const int bpp = s->format->bytes_per_pixel;
  auto* bytes = static_cast<Uint8*>(s->pixels);
  // Multiplying by 7 gives 256 different values in each block of 256 bytes, and i / 256 shifts the
  // next block. Without that term, bytes 256 apart would be equal, and a copy from a wrong row of
  // a 32-bit surface could pass.
  for (int i = 0; i < s->pitch * 16; ++i) {
    bytes[i] = static_cast<Uint8>(i * 7 + i / 256);
  }
  // The expected image starts as the whole surface before the blit, so the comparison also catches
  // bytes written outside the target rectangle.
  std::vector<Uint8> want(bytes, bytes + s->pitch * 16);
  std::vector<Uint8> buffer;
  for (int y = 0; y < c.src.h; ++y) {
    const Uint8* from = bytes + (c.src.y + y) * s->pitch + c.src.x * bpp;
    buffer.insert(buffer.end(), from, from + c.src.w * bpp);
  }
  for (int y = 0; y < c.src.h; ++y) {
    std::memcpy(want.data() + (c.dst_y + y) * s->pitch + c.dst_x * bpp, buffer.data() + y * c.src.w * bpp,
                c.src.w * bpp);
  }

  ZAN_Rect srcrect = c.src;
  // Width and height are left at 0: the blit takes the size from the source rectangle and writes
  // it back, which is checked below.
  ZAN_Rect dstrect{c.dst_x, c.dst_y, 0, 0};
  ASSERT_EQ(ZAN_UpperBlit(s, &srcrect, s, &dstrect), 0) << Error();
  EXPECT_EQ(LoopOf(s), BlitCopyOverlap);
  EXPECT_EQ(dstrect.w, c.src.w);
  EXPECT_EQ(dstrect.h, c.src.h);
  EXPECT_EQ(std::vector<Uint8>(bytes, bytes + s->pitch * 16), want);
  ZAN_FreeSurface(s);
}

// The directions matter because a wrong order reads data already overwritten. In down_right, rows
// 0-9 go to rows 4-13, so a copy from the top down would replace row 4 before reading it. On the
// same rows the order within a row decides.
INSTANTIATE_TEST_SUITE_P(Rects, OverlapBlit,
                         ::testing::Values(OverlapCase{"down_right", 8, {0, 0, 10, 10}, 3, 4},
                                           OverlapCase{"up_left", 8, {3, 4, 10, 10}, 0, 0},
                                           OverlapCase{"one_row_down", 8, {2, 0, 8, 10}, 2, 1},
                                           OverlapCase{"one_row_up", 8, {2, 1, 8, 10}, 2, 0},
                                           OverlapCase{"right_on_the_same_rows", 8, {0, 2, 12, 5}, 3, 2},
                                           OverlapCase{"left_on_the_same_rows", 8, {3, 2, 12, 5}, 0, 2},
                                           OverlapCase{"up_right", 8, {0, 3, 10, 10}, 4, 0},
                                           OverlapCase{"down_left", 8, {4, 0, 10, 10}, 0, 3},
                                           OverlapCase{"rgb32_right_by_one_pixel", 32, {0, 0, 15, 16}, 1, 0},
                                           OverlapCase{"rgb32_left_by_one_pixel", 32, {1, 0, 15, 16}, 0, 0},
                                           OverlapCase{"rgb32_down_right", 32, {0, 0, 12, 12}, 2, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlitTest, EmptySourceRectDrawsNothing) {
  ZAN_Surface* src = Create(4, 4, 8);
  ZAN_Surface* dst = Create(4, 4, 8);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  // Source pixels are 1 and the destination starts at 0, so any pixel drawn by mistake shows up.
  std::memset(src->pixels, 1, src->pitch * 4);
  // One rectangle has no width and the other no height, while the destination rectangle stays 4 by
  // 4. A loop that tests its count after the first step would draw here.
  for (ZAN_Rect srcrect : {ZAN_Rect{0, 0, 0, 4}, ZAN_Rect{0, 0, 4, 0}}) {
    ZAN_Rect dstrect{0, 0, 4, 4};
    EXPECT_EQ(ZAN_LowerBlit(src, &srcrect, dst, &dstrect), 0) << Error();
  }
  EXPECT_EQ(std::vector<Uint8>(Row(dst, 0), Row(dst, 0) + dst->pitch * 4),
            std::vector<Uint8>(dst->pitch * 4, 0));
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

TEST_F(BlitTest, SourceThatMustBeLockedIsReadAtItsOffset) {
  ZAN_Surface* src = Create(2, 3, 8);
  ZAN_Surface* dst = Create(2, 2, 8);
  ASSERT_NE(src, nullptr);
  ASSERT_NE(dst, nullptr);
  for (int y = 0; y < 3; ++y) {
    std::memset(Row(src, y), 10 + y, 2);
  }
  Uint8* base = static_cast<Uint8*>(src->pixels);
  // Moves the start of the pixels down one row, so the blit reads the rows holding 11 and 12. The
  // third row is there so that this shifted read stays inside the buffer.
  src->offset = src->pitch;
  ZAN_Rect srcrect{0, 0, 2, 2};
  ZAN_Rect dstrect{0, 0, 2, 2};
  ASSERT_EQ(ZAN_LowerBlit(src, &srcrect, dst, &dstrect), 0) << Error();
  EXPECT_EQ(Row(dst, 0)[0], 11);
  EXPECT_EQ(Row(dst, 1)[1], 12);
  // The offset may be applied for the duration of the blit alone: the pointer and the lock count
  // must both be back afterwards.
  EXPECT_EQ(src->pixels, base);
  EXPECT_EQ(src->locked, 0u);
  src->offset = 0;
  ZAN_FreeSurface(src);
  ZAN_FreeSurface(dst);
}

TEST(BlitMapTest, InvalidateDropsTheTable) {
  BlitMap* map = AllocBlitMap();
  ASSERT_NE(map, nullptr);
  ASSERT_NE(map->soft_data, nullptr);
  map->table = static_cast<Uint8*>(std::malloc(16));
  // Any non-null value will do, since the test looks only at its being cleared. It points to no
  // real surface and must not be followed.
  map->dst = reinterpret_cast<ZAN_Surface*>(map);
  map->format_version = 7;
  InvalidateBlitMap(map);
  EXPECT_EQ(map->table, nullptr);
  EXPECT_EQ(map->dst, nullptr);
  EXPECT_EQ(map->format_version, 0xFFFFFFFFu);
  // Both functions must accept null, so callers need no check of their own.
  InvalidateBlitMap(nullptr);
  FreeBlitMap(map);
  FreeBlitMap(nullptr);
}

}  // namespace
