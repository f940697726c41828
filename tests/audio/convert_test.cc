// Conversion plans and every filter, against bytes worked out by hand.
#include "audio/convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zan/audio.h"
#include "zan/error.h"

namespace {

using Bytes = std::vector<Uint8>;
using Filters = std::vector<ZAN_AudioFilter>;

// Checks the converter in three layers: what ZAN_BuildAudioCVT plans, what one filter does to a
// few bytes, and what a whole plan does from source to destination. The tables of cases feed
// parameterized tests, and Build turns a Request into a planning call. A plan is a null-terminated
// list of filters in the record, which this helper copies out, stopping after ten slots if no null
// is found. The filter tests skip planning: they put the filter in slot 0 and Record in slot 1,
// then let ZAN_ConvertAudio start the chain.
Filters Planned(const ZAN_AudioCVT& cvt) {
  Filters out;
  for (int i = 0; i < 10 && cvt.filters[i] != nullptr; ++i) out.push_back(cvt.filters[i]);
  return out;
}

// A conversion request: source format, channels and rate, then the destination's.
struct Request {
  // The members stand in the order in which a table row lists them. The rows write no inner braces
  // for the request, so the six values after the name fill it one after another; a reordered
  // member would silently shift them.
  Uint16 sf;
  Uint8 sc;
  int sr;
  Uint16 df;
  Uint8 dc;
  int dr;
};

// Passes the planner's answer through: 1 when filters were planned, 0 when the data can stay as it
// is, -1 when the request is refused.
int Build(ZAN_AudioCVT* cvt, const Request& r) {
  return ZAN_BuildAudioCVT(cvt, r.sf, r.sc, r.sr, r.df, r.dc, r.dr);
}

struct PlanCase {
  const char* name;
  Request request;
  Filters filters;
  // How many times the source length the buffer must hold while the plan runs. Filters that shrink
  // the data do not lower it, so halving a stereo stream to mono still expects 1.
  int len_mult;
  // The final length over the source length, with shrinking counted. For S16MSB mono 11025 to U8
  // stereo 44100, the step to one byte gives 0.5, and stereo and two doublings give 8, so the
  // ratio is 4.0 while len_mult is 8.
  double len_ratio;
};

// GoogleTest finds this overload by the argument's type and prints the case by name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

// The instantiation below names its suite Plans/PlanTest, so the plain TEST cases that use the
// suite name PlanTest do not collide with this fixture.
class PlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, PlansTheFiltersInOrder) {
  const PlanCase& c = GetParam();
  ZAN_AudioCVT cvt{};
  const int needed = Build(&cvt, c.request);
  // The answer is a flag and not a count: nine planned filters still return 1.
  EXPECT_EQ(needed, c.filters.empty() ? 0 : 1);
  EXPECT_EQ(cvt.needed, needed);
  EXPECT_EQ(Planned(cvt), c.filters);
  // Planning leaves filter_index at the number of filters. During a conversion the same member is
  // the position in the chain, which the filters advance.
  EXPECT_EQ(cvt.filter_index, static_cast<int>(c.filters.size()));
  EXPECT_EQ(cvt.len_mult, c.len_mult);
  EXPECT_DOUBLE_EQ(cvt.len_ratio, c.len_ratio);
  // These members are compared only for a real plan, because a request that needs nothing leaves
  // them as the caller had them. The slot after the last filter must be null, even for nine
  // filters, where that is the tenth and last slot.
  if (needed) {
    EXPECT_EQ(cvt.src_format, c.request.sf);
    EXPECT_EQ(cvt.dst_format, c.request.df);
    EXPECT_EQ(cvt.filters[c.filters.size()], nullptr);
  }
}

// Rates change by whole doublings or halvings that do not pass the target. From 22050 to 48000 one
// doubling gives 44100 and a second would give 88200, so one is planned; from 8000 the first
// doubling, 16000, already passes 11025, so none is. 44100 and 44199 fall in the same hundred and
// count as equal. In the nine-filter row 1378 doubles five times to 44096, after four filters for
// byte order, sign, width and stereo.
INSTANTIATE_TEST_SUITE_P(
    Plans, PlanTest,
    testing::Values(
        PlanCase{"Same", ZAN_AUDIO_S16LSB, 2, 22050, ZAN_AUDIO_S16LSB, 2, 22050, {}, 1, 1.0},
        PlanCase{"S8ToU8", ZAN_AUDIO_S8, 1, 22050, ZAN_AUDIO_U8, 1, 22050, {ZAN_ConvertSign}, 1, 1.0},
        PlanCase{"U8ToS16LSB",
                 ZAN_AUDIO_U8,
                 1,
                 8000,
                 ZAN_AUDIO_S16LSB,
                 1,
                 8000,
                 {ZAN_ConvertSign, ZAN_Convert16LSB},
                 2,
                 2.0},
        PlanCase{
            "S16MSBMono11025ToU8Stereo44100",
            ZAN_AUDIO_S16MSB,
            1,
            11025,
            ZAN_AUDIO_U8,
            2,
            44100,
            {ZAN_ConvertEndian, ZAN_ConvertSign, ZAN_Convert8, ZAN_ConvertStereo, ZAN_RateMUL2, ZAN_RateMUL2},
            8,
            4.0},
        // An 8-bit source has no byte order to change.
        PlanCase{"U8ToU16MSB", ZAN_AUDIO_U8, 1, 8000, ZAN_AUDIO_U16MSB, 1, 8000, {ZAN_Convert16MSB}, 2, 2.0},
        PlanCase{"StereoToMono",
                 ZAN_AUDIO_S16LSB,
                 2,
                 44100,
                 ZAN_AUDIO_S16LSB,
                 1,
                 44100,
                 {ZAN_ConvertMono},
                 1,
                 0.5},
        PlanCase{"Halving", ZAN_AUDIO_S16LSB, 2, 44100, ZAN_AUDIO_S16LSB, 2, 22050, {ZAN_RateDIV2}, 1, 0.5},
        PlanCase{
            "NotAPowerOfTwo", ZAN_AUDIO_S16LSB, 2, 22050, ZAN_AUDIO_S16LSB, 2, 48000, {ZAN_RateMUL2}, 2, 2.0},
        PlanCase{"TooCloseToDouble", ZAN_AUDIO_U8, 1, 8000, ZAN_AUDIO_U8, 1, 11025, {}, 1, 1.0},
        PlanCase{"SameHundred", ZAN_AUDIO_U8, 1, 44100, ZAN_AUDIO_U8, 1, 44199, {}, 1, 1.0},
        // Four channels cannot become three: halving stops at two.
        PlanCase{"FourToThree", ZAN_AUDIO_U8, 4, 8000, ZAN_AUDIO_U8, 3, 8000, {}, 1, 1.0},
        PlanCase{"OneToFour",
                 ZAN_AUDIO_U8,
                 1,
                 8000,
                 ZAN_AUDIO_U8,
                 4,
                 8000,
                 {ZAN_ConvertStereo, ZAN_ConvertStereo},
                 4,
                 4.0},
        // Nine filters fill the record exactly.
        PlanCase{"NineFilters",
                 ZAN_AUDIO_S16MSB,
                 1,
                 1378,
                 ZAN_AUDIO_U8,
                 2,
                 44100,
                 {ZAN_ConvertEndian, ZAN_ConvertSign, ZAN_Convert8, ZAN_ConvertStereo, ZAN_RateMUL2,
                  ZAN_RateMUL2, ZAN_RateMUL2, ZAN_RateMUL2, ZAN_RateMUL2},
                 64,
                 32.0}),
    [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.name); });

// A caller may fill in its buffer before planning. The odd source format is a sentinel that would
// show a write to the member.
TEST(PlanTest, NothingNeededLeavesTheDataFieldsAlone) {
  Uint8 data[4] = {};
  ZAN_AudioCVT cvt{};
  cvt.buf = data;
  cvt.len = 4;
  cvt.src_format = 0x1234;
  EXPECT_EQ(ZAN_BuildAudioCVT(&cvt, ZAN_AUDIO_U8, 1, 8000, ZAN_AUDIO_U8, 1, 8000), 0);
  EXPECT_EQ(cvt.buf, data);
  EXPECT_EQ(cvt.len, 4);
  EXPECT_EQ(cvt.src_format, 0x1234);
}

// Serves through its address alone: a non-null filter that no plan would contain, so a slot that
// still holds it was not written.
void Marker(ZAN_AudioCVT*, Uint16) {}

// There is no expected result here, since each of these requests must fail with the same answer
// and message.
struct RefusedCase {
  const char* name;
  Request request;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedPlanTest : public testing::TestWithParam<RefusedCase> {};

// Plans longer than nine filters, and requests whose doubling never ends
// (a rate or a channel count of 0).
TEST_P(RefusedPlanTest, RefusesWithoutWritingPastTheSlots) {
  const RefusedCase& c = GetParam();
  // The bytes placed behind the record catch a planner that runs off its end while adding filters.
  struct {
    ZAN_AudioCVT cvt;
    Uint8 after[16];
  } guarded{};
  // With each slot marked beforehand, the test can tell a slot that was cleared from one that was
  // never touched.
  for (auto& slot : guarded.cvt.filters) slot = Marker;
  for (auto& b : guarded.after) b = 0xA5;

  ZAN_ClearError();
  EXPECT_EQ(Build(&guarded.cvt, c.request), -1);
  EXPECT_STREQ(ZAN_GetError(), "Audio conversion needs more than 9 filters");
  // The tenth slot is kept for the terminating null, so a filter written there would already be
  // one too many.
  EXPECT_EQ(guarded.cvt.filters[9], Marker);
  for (Uint8 b : guarded.after) EXPECT_EQ(b, 0xA5);
  // A refusal leaves an empty plan behind, with no filter in the first slot. That is what lets the
  // conversion below return 0 and report the source length.
  EXPECT_EQ(guarded.cvt.needed, 0);
  EXPECT_EQ(guarded.cvt.filters[0], nullptr);

  // A caller that converts anyway gets its data back unchanged.
  Uint8 data[4] = {1, 2, 3, 4};
  guarded.cvt.buf = data;
  guarded.cvt.len = 4;
  EXPECT_EQ(ZAN_ConvertAudio(&guarded.cvt), 0);
  EXPECT_EQ(guarded.cvt.len_cvt, 4);
  EXPECT_EQ(data[3], 4);
}

// The first row is one doubling longer than the nine-filter plan: 689 needs six to reach 44096,
// which makes ten filters. The zero rows never get nearer to their target, as twice 0 is 0, so the
// filter limit has to stop them. For 255 channels, going from 1 to 128 takes seven stereo steps,
// and with byte order, sign and width that is ten again.
INSTANTIATE_TEST_SUITE_P(
    Refused, RefusedPlanTest,
    testing::Values(RefusedCase{"TenFilters", ZAN_AUDIO_S16MSB, 1, 689, ZAN_AUDIO_U8, 2, 44100},
                    RefusedCase{"RateOfZero", ZAN_AUDIO_U8, 1, 0, ZAN_AUDIO_U8, 1, 44100},
                    RefusedCase{"DownToZero", ZAN_AUDIO_U8, 1, 44100, ZAN_AUDIO_U8, 1, 0},
                    RefusedCase{"NoChannels", ZAN_AUDIO_U8, 0, 8000, ZAN_AUDIO_U8, 2, 8000},
                    RefusedCase{"ManyChannels", ZAN_AUDIO_S16MSB, 1, 8000, ZAN_AUDIO_U8, 255, 8000}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Both calls must test the record before they use it, and both answer -1.
TEST(PlanTest, NullRecordIsRefused) {
  EXPECT_EQ(ZAN_BuildAudioCVT(nullptr, ZAN_AUDIO_U8, 1, 8000, ZAN_AUDIO_S8, 1, 8000), -1);
  EXPECT_EQ(ZAN_ConvertAudio(nullptr), -1);
}

// What the filter after the one under test was handed.
Uint16 passed_format = 0;
// Set to -1 before each run, a length no filter reports, so a filter that fails to call its
// successor is noticed.
int passed_len = 0;
// Stands in the slot after the filter under test. A filter calls the next one itself and hands it
// the format it has produced, and the length travels in len_cvt. Advancing the index as a real
// filter does makes it end at 2.
void Record(ZAN_AudioCVT* cvt, Uint16 format) {
  passed_format = format;
  passed_len = cvt->len_cvt;
  ++cvt->filter_index;
}

// The input and output are raw bytes in memory order, so a row for a big-endian format looks
// different from its little-endian twin. The output's size is also the expected len_cvt.
struct FilterCase {
  const char* name;
  ZAN_AudioFilter filter;
  Uint16 format;
  Bytes in;
  Bytes out;
  Uint16 format_out;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class FilterTest : public testing::TestWithParam<FilterCase> {};

// One buffer, as a plan converts in place: a growing filter that ran forwards
// would overwrite bytes it has still to read.
TEST_P(FilterTest, ConvertsInPlace) {
  const FilterCase& c = GetParam();
  Bytes buf = c.in;
  // A single filter at most doubles the data, so twice the input is enough room. The two bytes on
  // top and the 0xEE filling show what was left unwritten: the doubling row with an unknown width
  // expects its length to grow but finds 0xEE in the new half.
  buf.resize(c.in.size() * 2 + 2, 0xEE);
  ZAN_AudioCVT cvt{};
  cvt.filters[0] = c.filter;
  cvt.filters[1] = Record;
  cvt.src_format = c.format;
  cvt.buf = buf.data();
  cvt.len = static_cast<int>(c.in.size());
  passed_format = 0;
  passed_len = -1;
  ASSERT_EQ(ZAN_ConvertAudio(&cvt), 0);
  EXPECT_EQ(cvt.len_cvt, static_cast<int>(c.out.size()));
  EXPECT_EQ(passed_len, static_cast<int>(c.out.size()));
  EXPECT_EQ(passed_format, c.format_out);
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(c.out.size())), c.out);
  EXPECT_EQ(cvt.filter_index, 2);
}

// Sign conversion flips the top bit of a sample: 0x8000 becomes 0x0000 and 0x7FFF becomes 0xFFFF.
// Mono adds the two channels and clips instead of wrapping: 128 + 128 gives 255 unsigned, 0x7F +
// 0x01 gives 0x7F signed, and 0x80 + 0xFF, which is -129, gives 0x80. Halving keeps the first of
// each pair of samples and drops an odd one at the end, so five bytes become two. For an unknown
// width the bytes stay put and just the length changes.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterTest,
    testing::Values(
        FilterCase{"SwapOddTail",
                   ZAN_ConvertEndian,
                   ZAN_AUDIO_S16LSB,
                   {1, 2, 3, 4, 5},
                   {2, 1, 4, 3, 5},
                   ZAN_AUDIO_S16MSB},
        FilterCase{"SignU16LSB",
                   ZAN_ConvertSign,
                   ZAN_AUDIO_U16LSB,
                   {0x00, 0x80, 0xFF, 0x7F},
                   {0x00, 0x00, 0xFF, 0xFF},
                   ZAN_AUDIO_S16LSB},
        FilterCase{"SignS16MSB",
                   ZAN_ConvertSign,
                   ZAN_AUDIO_S16MSB,
                   {0x80, 0x00, 0x7F, 0xFF},
                   {0x00, 0x00, 0xFF, 0xFF},
                   ZAN_AUDIO_U16MSB},
        FilterCase{"SignS8",
                   ZAN_ConvertSign,
                   ZAN_AUDIO_S8,
                   {0x00, 0x7F, 0x80, 0xFF},
                   {0x80, 0xFF, 0x00, 0x7F},
                   ZAN_AUDIO_U8},
        FilterCase{"To8FromLSB",
                   ZAN_Convert8,
                   ZAN_AUDIO_U16LSB,
                   {0x34, 0x12, 0x78, 0x56, 0x9A},
                   {0x12, 0x56},
                   ZAN_AUDIO_U8},
        FilterCase{"To8FromMSB",
                   ZAN_Convert8,
                   ZAN_AUDIO_U16MSB,
                   {0x12, 0x34, 0x56, 0x78},
                   {0x12, 0x56},
                   ZAN_AUDIO_U8},
        // Signed data stays marked signed.
        FilterCase{"To8Signed",
                   ZAN_Convert8,
                   ZAN_AUDIO_S16LSB,
                   {0x00, 0xFF, 0x00, 0x01},
                   {0xFF, 0x01},
                   ZAN_AUDIO_S8},
        FilterCase{
            "To16LSB", ZAN_Convert16LSB, ZAN_AUDIO_U8, {1, 2, 3}, {0, 1, 0, 2, 0, 3}, ZAN_AUDIO_U16LSB},
        FilterCase{"To16LSBSigned", ZAN_Convert16LSB, ZAN_AUDIO_S8, {0xFF}, {0, 0xFF}, ZAN_AUDIO_S16LSB},
        FilterCase{
            "To16MSB", ZAN_Convert16MSB, ZAN_AUDIO_U8, {1, 2, 3}, {1, 0, 2, 0, 3, 0}, ZAN_AUDIO_U16MSB},
        FilterCase{"Stereo8", ZAN_ConvertStereo, ZAN_AUDIO_U8, {1, 2, 3}, {1, 1, 2, 2, 3, 3}, ZAN_AUDIO_U8},
        FilterCase{"Stereo16",
                   ZAN_ConvertStereo,
                   ZAN_AUDIO_S16LSB,
                   {1, 2, 3, 4},
                   {1, 2, 1, 2, 3, 4, 3, 4},
                   ZAN_AUDIO_S16LSB},
        FilterCase{"MonoU8", ZAN_ConvertMono, ZAN_AUDIO_U8, {128, 128, 10, 20}, {255, 30}, ZAN_AUDIO_U8},
        FilterCase{"MonoS8",
                   ZAN_ConvertMono,
                   ZAN_AUDIO_S8,
                   {0x7F, 0x01, 0x80, 0xFF, 0x05, 0xFB},
                   {0x7F, 0x80, 0x00},
                   ZAN_AUDIO_S8},
        FilterCase{"MonoU16",
                   ZAN_ConvertMono,
                   ZAN_AUDIO_U16LSB,
                   {0xFF, 0xFF, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00},
                   {0xFF, 0xFF, 0x01, 0x01},
                   ZAN_AUDIO_U16LSB},
        // 30000 + 10000 and -30000 + -10000.
        FilterCase{"MonoS16LSB",
                   ZAN_ConvertMono,
                   ZAN_AUDIO_S16LSB,
                   {0x30, 0x75, 0x10, 0x27, 0xD0, 0x8A, 0xF0, 0xD8},
                   {0xFF, 0x7F, 0x00, 0x80},
                   ZAN_AUDIO_S16LSB},
        // 30000 + -5000 read and written big-endian.
        FilterCase{"MonoS16MSB",
                   ZAN_ConvertMono,
                   ZAN_AUDIO_S16MSB,
                   {0x75, 0x30, 0xEC, 0x78},
                   {0x61, 0xA8},
                   ZAN_AUDIO_S16MSB},
        FilterCase{"MonoOtherSize", ZAN_ConvertMono, 0x0020, {1, 2, 3, 4}, {1, 2}, 0x0020},
        FilterCase{"Double8", ZAN_RateMUL2, ZAN_AUDIO_U8, {1, 2, 3}, {1, 1, 2, 2, 3, 3}, ZAN_AUDIO_U8},
        FilterCase{"Double16",
                   ZAN_RateMUL2,
                   ZAN_AUDIO_S16MSB,
                   {1, 2, 3, 4},
                   {1, 2, 1, 2, 3, 4, 3, 4},
                   ZAN_AUDIO_S16MSB},
        FilterCase{"DoubleOtherSize", ZAN_RateMUL2, 0x0020, {1, 2}, {1, 2, 0xEE, 0xEE}, 0x0020},
        FilterCase{"Halve8", ZAN_RateDIV2, ZAN_AUDIO_U8, {1, 2, 3, 4, 5}, {1, 3}, ZAN_AUDIO_U8},
        FilterCase{"Halve16",
                   ZAN_RateDIV2,
                   ZAN_AUDIO_S16LSB,
                   {1, 2, 3, 4, 5, 6, 7, 8},
                   {1, 2, 5, 6},
                   ZAN_AUDIO_S16LSB}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// The expected filters are not listed here, because PlanTest covers them; these rows check that
// the filters agree with each other on format and length.
struct ChainCase {
  const char* name;
  Request request;
  Bytes in;
  Bytes out;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class ChainTest : public testing::TestWithParam<ChainCase> {};

TEST_P(ChainTest, ConvertsThroughTheWholePlan) {
  const ChainCase& c = GetParam();
  ZAN_AudioCVT cvt{};
  ASSERT_EQ(Build(&cvt, c.request), 1);
  Bytes buf = c.in;
  // Sized by len_mult and not by the output, since the data may be longer midway than at the end.
  buf.resize(c.in.size() * static_cast<std::size_t>(cvt.len_mult));
  cvt.buf = buf.data();
  cvt.len = static_cast<int>(c.in.size());
  ASSERT_EQ(ZAN_ConvertAudio(&cvt), 0);
  ASSERT_EQ(cvt.len_cvt, static_cast<int>(c.out.size()));
  // The ratio promised by the plan must match what the filters did, for example 6 * 4.0 = 24 bytes
  // in the second row.
  EXPECT_EQ(cvt.len_cvt, static_cast<int>(cvt.len * cvt.len_ratio));
  EXPECT_EQ(Bytes(buf.begin(), buf.begin() + cvt.len_cvt), c.out);
}

// In the first row 0xFF has its sign flipped to 0x7F and then becomes the high byte of 0x7F00,
// stored low byte first. In the last row the plan narrows before it mixes, so the pair 0xFF00 and
// 0x0100 is summed as -1 + 1.
INSTANTIATE_TEST_SUITE_P(
    Chains, ChainTest,
    testing::Values(
        // Silence stays silence.
        ChainCase{"U8ToS16LSB",
                  ZAN_AUDIO_U8,
                  1,
                  8000,
                  ZAN_AUDIO_S16LSB,
                  1,
                  8000,
                  {0x80, 0xFF, 0x00},
                  {0x00, 0x00, 0x00, 0x7F, 0x00, 0x80}},
        // 0, 32767, -32768: each becomes one byte, then two channels, then four times the rate.
        ChainCase{"S16MSBMono11025ToU8Stereo44100",
                  ZAN_AUDIO_S16MSB,
                  1,
                  11025,
                  ZAN_AUDIO_U8,
                  2,
                  44100,
                  {0x00, 0x00, 0x7F, 0xFF, 0x80, 0x00},
                  {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xFF, 0xFF, 0xFF, 0xFF,
                   0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        // -256 and 256 cancel, 127 * 256 twice clips to 127: summed as signed bytes.
        ChainCase{"S16StereoToS8Mono",
                  ZAN_AUDIO_S16LSB,
                  2,
                  8000,
                  ZAN_AUDIO_S8,
                  1,
                  8000,
                  {0x00, 0xFF, 0x00, 0x01, 0x00, 0x7F, 0x00, 0x7F},
                  {0x00, 0x7F}}),
    [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// Planning works without a buffer, as the caller needs len_mult to size one. The buffer is
// demanded when a plan with filters is run.
TEST(ConvertTest, NeedsABuffer) {
  ZAN_AudioCVT cvt{};
  ASSERT_EQ(ZAN_BuildAudioCVT(&cvt, ZAN_AUDIO_S8, 1, 8000, ZAN_AUDIO_U8, 1, 8000), 1);
  cvt.len = 4;
  EXPECT_EQ(ZAN_ConvertAudio(&cvt), -1);
  EXPECT_STREQ(ZAN_GetError(), "No buffer allocated for conversion");
}

// The stale 99 must be replaced, so that a caller can read len_cvt after a conversion whether or
// not filters ran.
TEST(ConvertTest, EmptyPlanCopiesTheLength) {
  Uint8 data[3] = {1, 2, 3};
  ZAN_AudioCVT cvt{};
  ASSERT_EQ(ZAN_BuildAudioCVT(&cvt, ZAN_AUDIO_U8, 1, 8000, ZAN_AUDIO_U8, 1, 8000), 0);
  cvt.buf = data;
  cvt.len = 3;
  cvt.len_cvt = 99;
  EXPECT_EQ(ZAN_ConvertAudio(&cvt), 0);
  EXPECT_EQ(cvt.len_cvt, 3);
  EXPECT_EQ(data[0], 1);
}

// A negative length converts nothing.
TEST(ConvertTest, NegativeLengthTouchesNothing) {
  // The plan grows the data three times, by width, stereo and rate, yet the array has only these
  // four bytes. A filter that took -5 for a large unsigned count would run far outside it.
  Uint8 data[4] = {1, 2, 3, 4};
  ZAN_AudioCVT cvt{};
  ASSERT_EQ(ZAN_BuildAudioCVT(&cvt, ZAN_AUDIO_S8, 1, 8000, ZAN_AUDIO_S16LSB, 2, 16000), 1);
  cvt.buf = data;
  cvt.len = -5;
  EXPECT_EQ(ZAN_ConvertAudio(&cvt), 0);
  EXPECT_EQ(data[0], 1);
  EXPECT_EQ(data[3], 4);
}

}  // namespace
