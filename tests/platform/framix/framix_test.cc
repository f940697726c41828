// Framix on the virtual display: back-end choice, modes, the window, the user
// parameter, full screen, source changes and the converting, scaling copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/framix/framix.h"
#include "platform/framix/virtual/framix_virtual.h"
#include "platform/pm/os2pm.h"
#include "tests/platform/pm/recorder.h"
#include "tests/support/capture.h"
#include "zan/rwops.h"
#include "zan/video.h"

namespace {

using pm_test::Recorder;
using pm_test::Source;
using pm_test::WindowThread;

struct ModeText {
  ULONG w, h, bpp;
  bool operator==(const ModeText&) const = default;
};

// Copies the linked list into values and frees it at once, so the tests have no list to release. A
// null list gives an empty vector.
std::vector<ModeText> Modes() {
  std::vector<ModeText> out;
  FramixMode* list = Framix_QueryModes();
  for (FramixMode* m = list; m != nullptr; m = m->next) out.push_back({m->width, m->height, m->bpp});
  Framix_FreeModeList(list);
  return out;
}

// Call this before Framix_Initialize, which picks its back end and modes from these variables.
// Existing values are overwritten and the script is removed, so settings of an earlier test do not
// leak into the next.
void UseVirtual(const char* desktop = "", const char* modes = "") {
  setenv("FRAMIX_BACKEND", "virtual", 1);
  setenv("FRAMIX_VIRTUAL_DESKTOP", desktop, 1);
  setenv("FRAMIX_VIRTUAL_MODES", modes, 1);
  unsetenv("FRAMIX_VIRTUAL_SCRIPT");
}

TEST(FramixStartTest, UnknownBackEndIsRefusedWithItsName) {
  setenv("FRAMIX_BACKEND", "wayland", 1);
  // Starts at 1 so that the 0 expected below must come from the call itself.
  ULONG ok = 1;
  const std::string err = zan_test::CaptureFd(2, [&] { ok = Framix_Initialize(); });
  EXPECT_EQ(ok, 0u);
  EXPECT_NE(err.find("FRAMIX_BACKEND=wayland"), std::string::npos) << err;
  EXPECT_NE(err.find("virtual"), std::string::npos) << err;
  EXPECT_EQ(Framix_QueryDesktopMode(), nullptr);
  EXPECT_EQ(Framix_QueryModes(), nullptr);
}

TEST(FramixStartTest, CallsNestAndTheLastShutdownCloses) {
  UseVirtual();
  ASSERT_NE(Framix_Initialize(), 0u);
  ASSERT_NE(Framix_Initialize(), 0u);
  Framix_Uninitialize();
  // Two starts less one shutdown leave one user, so the desktop mode can still be queried. It
  // turns null only after the second shutdown.
  EXPECT_NE(Framix_QueryDesktopMode(), nullptr);
  Framix_Uninitialize();
  EXPECT_EQ(Framix_QueryDesktopMode(), nullptr);
  Framix_Uninitialize();  // one too many does no harm
}

// What a 1024 x 768 desktop offers when FRAMIX_VIRTUAL_MODES says nothing
// usable.
const std::vector<ModeText> kDefaultModes = {{640, 480, 16}, {640, 480, 32},  {800, 600, 16},
                                             {800, 600, 32}, {1024, 768, 16}, {1024, 768, 32}};

struct ModeCase {
  const char* name;
  const char* desktop;
  const char* modes;
  std::vector<ModeText> expected;
  // Whether the start must write something to stderr. A complaint is not a failure: the start
  // still succeeds, with the default modes.
  bool complaint;
};

class FramixModeTest : public ::testing::TestWithParam<ModeCase> {};

// One bad entry discards the whole list: "640x480x32,big" gives all six default modes, not just
// the valid first one. The default list is also cut to the desktop, so 800x600x16 loses both
// 1024x768 modes.
TEST_P(FramixModeTest, ListFollowsTheEnvironment) {
  const ModeCase& c = GetParam();
  UseVirtual(c.desktop, c.modes);
  ULONG ok = 0;
  const std::string err = zan_test::CaptureFd(2, [&] { ok = Framix_Initialize(); });
  ASSERT_NE(ok, 0u);
  EXPECT_EQ(Modes(), c.expected);
  EXPECT_EQ(!err.empty(), c.complaint) << err;
  Framix_Uninitialize();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramixModeTest,
    ::testing::Values(
        ModeCase{"Defaults", "", "", kDefaultModes, false},
        ModeCase{"DefaultsFitTheDesktop",
                 "800x600x16",
                 "",
                 {{640, 480, 16}, {640, 480, 32}, {800, 600, 16}, {800, 600, 32}},
                 false},
        ModeCase{"Given",
                 "",
                 "640x480x16,640x480x32,800x600x32",
                 {{640, 480, 16}, {640, 480, 32}, {800, 600, 32}},
                 false},
        ModeCase{
            "FifteenAndTwentyFour", "", "320x200x15,320x200x24", {{320, 200, 15}, {320, 200, 24}}, false},
        ModeCase{"EightBitsRefused", "", "640x480x8", kDefaultModes, true},
        ModeCase{"Garbage", "", "640x480x32,big", kDefaultModes, true},
        ModeCase{"TinyDesktopListsItself", "320x240x16", "", {{320, 240, 16}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FramixDesktopTest, SixteenBitDesktopDescribesItsLayout) {
  UseVirtual("800x600x16");
  ASSERT_NE(Framix_Initialize(), 0u);
  const FramixMode* d = Framix_QueryDesktopMode();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->width, 800u);
  EXPECT_EQ(d->height, 600u);
  EXPECT_EQ(d->bpp, 16u);
  // Bytes per row: 800 pixels of 2 bytes each make 1600.
  EXPECT_EQ(d->scanline, 1600u);
  // The mask is given before shifting: 0x1F at position 11 is 0xF800 in the pixel. The loss is the
  // number of bits missing from eight, 8 - 5 = 3 for red and 8 - 6 = 2 for green.
  EXPECT_EQ((std::vector<int>{d->red.mask, d->red.position, d->red.loss}), (std::vector<int>{0x1F, 11, 3}));
  EXPECT_EQ((std::vector<int>{d->green.mask, d->green.position, d->green.loss}),
            (std::vector<int>{0x3F, 5, 2}));
  EXPECT_EQ((std::vector<int>{d->blue.mask, d->blue.position, d->blue.loss}), (std::vector<int>{0x1F, 0, 3}));
  EXPECT_EQ(d->alpha.mask, 0);
  // The desktop mode is a single record, not the head of a mode list.
  EXPECT_EQ(d->next, nullptr);
  Framix_Uninitialize();
}

// A Framix window on a window thread of its own, on a 1024x768x32 desktop.
class FramixWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseVirtual("1024x768x32");
    ASSERT_NE(Framix_Initialize(), 0u);
  }
  // The window goes first, while Framix is still up; its thread must not outlive the shutdown.
  void TearDown() override {
    window_.reset();
    Framix_Uninitialize();
  }
  // The ASSERT here returns only from this helper, so a failed open is recorded but the calling
  // test carries on.
  void Open(const FramixMode& source, const char* title = "Framix Test") {
    window_ = std::make_unique<WindowThread>(source, title);
    ASSERT_NE(window_->client(), 0u);
  }
  // Gives the client's pixels as 0xRRGGBB, row by row from the top, so pixel (x, y) is at y *
  // width + x. Rectangles passed to Framix_CopyRect count from the top as well.
  std::vector<std::uint32_t> Shown(LONG* w = nullptr, LONG* h = nullptr) {
    std::vector<std::uint32_t> rgb;
    LONG width = 0, height = 0;
    EXPECT_TRUE(FramixVirtual_Snapshot(window_->client(), &rgb, &width, &height));
    if (w != nullptr) *w = width;
    if (h != nullptr) *h = height;
    return rgb;
  }
  // Gives the client window the size cw x ch.
  void SizeClient(LONG cw, LONG ch) {
    RECTL r{0, 0, cw, ch};
    WinCalcFrameRect(frame(), &r, TRUE);
    // The y axis of PM points up, so the height is yTop - yBottom. With SWP_SIZE alone the
    // position and the HWND_TOP order are ignored, and the frame stays where it is.
    ASSERT_TRUE(WinSetWindowPos(frame(), HWND_TOP, 0, 0, r.xRight - r.xLeft, r.yTop - r.yBottom, SWP_SIZE));
  }
  HWND client() const { return window_->client(); }
  HWND frame() const { return window_->frame(); }

  // Declared before window_, so it is destroyed after it and is still there while the window
  // thread delivers its last messages.
  Recorder recorder_;
  std::unique_ptr<WindowThread> window_;
};

TEST_F(FramixWindowTest, WindowHasTheTitleAndAClientTheSizeOfTheSource) {
  Open(Source(320, 240, 16), "ZAN Application");
  FramixVirtualFrame state;
  ASSERT_TRUE(FramixVirtual_QueryFrame(frame(), &state));
  EXPECT_EQ(state.title, "ZAN Application");
  EXPECT_TRUE(state.visible);
  RECTL r;
  ASSERT_TRUE(WinQueryWindowRect(client(), &r));
  EXPECT_EQ(r.xRight, 320);
  EXPECT_EQ(r.yTop, 240);
  EXPECT_EQ(WinQueryWindow(client(), QW_PARENT), frame());
  EXPECT_EQ(FramixVirtual_InputWindow(), client());
}

// The first call has good arguments and fails for want of a message queue. Once the queue exists,
// each later call has exactly one bad argument, so its refusal cannot be blamed on the queue.
TEST_F(FramixWindowTest, CreateRefusesBadArguments) {
  const FramixMode src = Source(64, 64, 32);
  HWND c = 0, f = 0;
  ULONG flags = 0;
  EXPECT_FALSE(Framix_CreateWindow(HWND_DESKTOP, 0, &flags, "x", 0, 0, &src, Recorder::Proc, &c, &f))
      << "this thread has no message queue";
  const HAB hab = WinInitialize(0);
  const HMQ hmq = WinCreateMsgQueue(hab, 0);
  EXPECT_FALSE(Framix_CreateWindow(HWND_OBJECT, 0, &flags, "x", 0, 0, &src, Recorder::Proc, &c, &f));
  EXPECT_FALSE(Framix_CreateWindow(HWND_DESKTOP, 0, &flags, "x", 0, 0, nullptr, Recorder::Proc, &c, &f));
  EXPECT_FALSE(Framix_CreateWindow(HWND_DESKTOP, 0, &flags, "x", 0, 0, &src, nullptr, &c, &f));
  WinDestroyMsgQueue(hmq);
}

TEST_F(FramixWindowTest, UserParameterLivesInTheFirstWindowWordUntilTheWindowGoes) {
  Open(Source(64, 64, 32));
  EXPECT_EQ(Framix_GetUserParm(client()), nullptr);
  // Only the address of this variable is used, as a value that can be recognised when it comes
  // back.
  int device = 0;
  ASSERT_TRUE(Framix_AddUserParm(client(), &device));
  EXPECT_EQ(Framix_GetUserParm(client()), &device);
  EXPECT_EQ(WinQueryWindowPtr(client(), QWL_USER), &device);
  EXPECT_EQ(Framix_GetUserParm(frame()), nullptr) << "only client windows have one";
  EXPECT_FALSE(Framix_AddUserParm(frame(), &device));

  // The handle is saved before the stop so that the calls below can be made with a window that no
  // longer exists. They must report failure instead of using it.
  const HWND gone = client();
  window_->Stop();
  EXPECT_EQ(Framix_GetUserParm(gone), nullptr);
  EXPECT_FALSE(Framix_CopyRect(gone, &device, 0, 0, 1, 1));
  EXPECT_FALSE(WinIsWindow(0, gone));
}

// 16-bit values and the colours they stand for (5 and 6-bit channels widened
// by repeating their bits: 10000 becomes 10000100).
constexpr std::uint16_t kSrc16[] = {0xF800, 0x07E0, 0x001F, 0xFFFF, 0x8410, 0x0000};
// Entry i is the colour of kSrc16[i], so both tables must keep the same order. In 0x8410 the green
// bits 100000 widen to 10000010, or 0x82, while red and blue become 0x84.
constexpr std::uint32_t kRgb16[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x848284, 0x000000};

TEST_F(FramixWindowTest, SixteenBitSourceDoublesEveryPixelIntoTheClient) {
  constexpr ULONG kW = 320, kH = 240;
  Open(Source(kW, kH, 16));
  SizeClient(640, 480);

  std::vector<std::uint16_t> src(kW * kH);
  for (ULONG y = 0; y < kH; ++y) {
    // As 7 leaves 1 when divided by 6, each column moves one colour on and each row three. A copy
    // that is off by one source column or row therefore shows the wrong colour.
    for (ULONG x = 0; x < kW; ++x) src[y * kW + x] = kSrc16[(x * 7 + y * 3) % 6];
  }
  ASSERT_TRUE(Framix_CopyRect(client(), src.data(), 0, 0, kW, kH));
  LONG w = 0, h = 0;
  const std::vector<std::uint32_t> shown = Shown(&w, &h);
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  // Stops after five wrong pixels, so that a broken copy does not report all 307200 of them.
  int wrong = 0;
  for (LONG y = 0; y < h && wrong < 5; ++y) {
    for (LONG x = 0; x < w && wrong < 5; ++x) {
      // Halving undoes the scale: client (5, 3) shows source (2, 1), whose colour index is (14 +
      // 3) % 6 = 5, black.
      const std::uint32_t want = kRgb16[((x / 2) * 7 + (y / 2) * 3) % 6];
      if (shown[y * w + x] != want) {
        ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << shown[y * w + x] << " != " << want;
        ++wrong;
      }
    }
  }
}

TEST_F(FramixWindowTest, RectangleCopyTouchesOnlyItsScaledArea) {
  Open(Source(100, 50, 32));
  SizeClient(200, 100);
  std::vector<std::uint32_t> src(100 * 50, 0x00123456);
  ASSERT_TRUE(Framix_CopyRect(client(), src.data(), 10, 20, 5, 7));  // top, left, width, height
  LONG w = 0, h = 0;
  const std::vector<std::uint32_t> shown = Shown(&w, &h);
  for (LONG y = 0; y < h; ++y) {
    for (LONG x = 0; x < w; ++x) {
      // At scale 2, left 20 and width 5 become columns 40 to 49, and top 10 and height 7 become
      // rows 20 to 33. The rest of the client must still be black. Swapping top and left would
      // move the area, so the test also pins the argument order.
      const bool inside = x >= 40 && x < 50 && y >= 20 && y < 34;
      ASSERT_EQ(shown[y * w + x], inside ? 0x123456u : 0u) << x << "," << y;
    }
  }
}

TEST_F(FramixWindowTest, PiecewiseCopiesAtAnOddScaleMatchOneWholeCopy) {
  // 3 source columns over 2, 5 rows over 7: neighbouring rectangles must
  // cover the client without gaps and agree with a whole copy.
  constexpr ULONG kW = 30, kH = 50;
  Open(Source(kW, kH, 32));
  SizeClient(20, 70);
  std::vector<std::uint32_t> src(kW * kH);
  // The multiplier is odd, so the low 24 bits differ for all 1500 pixels and any misplaced pixel
  // is noticed.
  for (ULONG i = 0; i < src.size(); ++i) src[i] = (i * 2654435761u) & 0xFFFFFF;
  ASSERT_TRUE(Framix_CopyRect(client(), src.data(), 0, 0, kW, kH));
  const std::vector<std::uint32_t> whole = Shown();
  const std::vector<std::uint32_t> zeros(kW * kH, 0);
  // Blanks the client, so the match at the end has to come from the pieces and not from the first
  // copy.
  ASSERT_TRUE(Framix_CopyRect(client(), zeros.data(), 0, 0, kW, kH));
  ASSERT_NE(Shown(), whole);
  // Each piece comes from a buffer that holds the right pixels only inside the
  // piece: a piece that wrote beyond its own area would leave garbage behind.
  for (LONG top = 0; top < LONG(kH); top += 7) {
    // Steps of 4 and 7 do not divide the source evenly: the last piece starts at column 28 and row
    // 49 and reaches past both edges, so it relies on clipping. Four source columns cover 2 2/3
    // client columns, which puts many piece borders inside a client pixel.
    for (LONG left = 0; left < LONG(kW); left += 4) {
      std::vector<std::uint32_t> piece(kW * kH, 0xEEEEEE);
      for (LONG y = top; y < std::min<LONG>(top + 7, kH); ++y) {
        for (LONG x = left; x < std::min<LONG>(left + 4, kW); ++x) piece[y * kW + x] = src[y * kW + x];
      }
      ASSERT_TRUE(Framix_CopyRect(client(), piece.data(), top, left, 4, 7));
    }
  }
  EXPECT_EQ(Shown(), whole);
  // The nearest source pixel of client (x, y) is (x * 30 / 20, y * 50 / 70).
  EXPECT_EQ(whole[69 * 20 + 19], src[(69 * 50 / 70) * kW + 19 * 30 / 20]);
  // Both divisions round down: column 1 * 30 / 20 = 1 and row 1 * 50 / 70 = 0. Rounding to the
  // nearest would pick row 1.
  EXPECT_EQ(whole[1 * 20 + 1], src[0 * kW + 1]);
}

TEST_F(FramixWindowTest, CopiesAreClippedAndUnconvertibleSourcesRefused) {
  Open(Source(16, 16, 32));
  std::vector<std::uint32_t> src(16 * 16, 0xABCDEF);
  // The arguments are top, left, width and height. What remains after clipping is rows 0 to 15 and
  // columns 10 to 15, so column 9 stays black and column 10 is filled.
  EXPECT_TRUE(Framix_CopyRect(client(), src.data(), -5, 10, 1000000, 0x7FFFFFFF));
  const std::vector<std::uint32_t> shown = Shown();
  EXPECT_EQ(shown[0 * 16 + 9], 0u);
  EXPECT_EQ(shown[15 * 16 + 10], 0xABCDEFu);
  EXPECT_EQ(shown[15 * 16 + 15], 0xABCDEFu);
  EXPECT_TRUE(Framix_CopyRect(client(), src.data(), 16, 0, 16, 16)) << "an empty rectangle copies nothing";
  EXPECT_FALSE(Framix_CopyRect(client(), nullptr, 0, 0, 16, 16));

  FramixMode eight = Source(16, 16, 32);
  eight.bpp = 8;
  // The change itself succeeds even with a depth that cannot be converted. The refusal comes from
  // the copy.
  ASSERT_TRUE(Framix_ChangeSource(client(), &eight));
  EXPECT_FALSE(Framix_CopyRect(client(), src.data(), 0, 0, 16, 16));
  FramixMode short_rows = Source(16, 16, 32);
  // 63 bytes, one short of the 64 that a row of 16 four-byte pixels needs.
  short_rows.scanline = 16 * 4 - 1;
  ASSERT_TRUE(Framix_ChangeSource(client(), &short_rows));
  EXPECT_FALSE(Framix_CopyRect(client(), src.data(), 0, 0, 16, 16));
}

TEST_F(FramixWindowTest, SourceChangeTakesTheNewLayoutAndAsksForARedraw) {
  Open(Source(4, 4, 32));
  // Drops what opening the window recorded, so the notification waited for below belongs to the
  // source change.
  recorder_.Clear();
  FramixMode padded = Source(4, 4, 16);
  padded.scanline = 12;  // rows padded to 6 pixels
  ASSERT_TRUE(Framix_ChangeSource(client(), &padded));
  // The notification arrives on the window thread, so the test waits before it reads the record.
  ASSERT_TRUE(recorder_.WaitFor(WM_FRAMIXNOTIFICATION));
  EXPECT_EQ(recorder_.Only({WM_FRAMIXNOTIFICATION})[0].mp1, FRAMIXN_REDRAW);

  std::vector<std::uint16_t> src(6 * 4, 0xFFFF);
  // Marks the first pixel of each padded row red. If the copy stepped 4 pixels per row instead of
  // 6, row 1 would begin at src[4], which is white.
  for (int y = 0; y < 4; ++y) src[y * 6] = 0xF800;
  ASSERT_TRUE(Framix_CopyRect(client(), src.data(), 0, 0, 4, 4));
  const std::vector<std::uint32_t> shown = Shown();
  for (int y = 0; y < 4; ++y) {
    EXPECT_EQ(shown[y * 4 + 0], 0xFF0000u) << y;
    EXPECT_EQ(shown[y * 4 + 3], 0xFFFFFFu) << y;
  }
}

TEST_F(FramixWindowTest, FullScreenCoversTheDesktopAndGoesBackWhereItWas) {
  Open(Source(320, 200, 32));
  // The position is kept to compare with the one after full screen, as both place and size must be
  // restored.
  SWP before;
  ASSERT_TRUE(WinQueryWindowPos(frame(), &before));
  EXPECT_FALSE(Framix_QueryFullScreen(client()));
  recorder_.Clear();

  ASSERT_TRUE(Framix_SetFullScreen(client(), TRUE));
  EXPECT_TRUE(Framix_QueryFullScreen(client()));
  SWP full;
  ASSERT_TRUE(WinQueryWindowPos(frame(), &full));
  EXPECT_EQ((std::vector<LONG>{full.x, full.y, full.cx, full.cy}), (std::vector<LONG>{0, 0, 1024, 768}));
  RECTL r;
  ASSERT_TRUE(WinQueryWindowRect(client(), &r));
  EXPECT_EQ(r.xRight, 1024) << "no border in full screen";
  EXPECT_EQ(r.yTop, 768);
  FramixVirtualFrame state;
  ASSERT_TRUE(FramixVirtual_QueryFrame(frame(), &state));
  EXPECT_TRUE(state.full_screen);
  ASSERT_TRUE(recorder_.WaitFor(WM_FRAMIXNOTIFICATION));
  ASSERT_TRUE(recorder_.WaitFor(WM_SIZE));
  // The second parameter packs the new size, width in the low 16 bits and height in the high 16.
  // The last WM_SIZE is taken because the final size is what counts.
  EXPECT_EQ(recorder_.Only({WM_SIZE}).back().mp2, 1024u | (768u << 16));

  ASSERT_TRUE(Framix_SetFullScreen(client(), FALSE));
  EXPECT_FALSE(Framix_QueryFullScreen(client()));
  SWP after;
  ASSERT_TRUE(WinQueryWindowPos(frame(), &after));
  EXPECT_EQ((std::vector<LONG>{after.x, after.y, after.cx, after.cy}),
            (std::vector<LONG>{before.x, before.y, before.cx, before.cy}));
  ASSERT_TRUE(WinQueryWindowRect(client(), &r));
  EXPECT_EQ(r.xRight, 320);
  // A handle that belongs to no window is refused.
  EXPECT_FALSE(Framix_SetFullScreen(0x1234, TRUE));
}

TEST_F(FramixWindowTest, CaptureIsWhatWasCopied) {
  constexpr ULONG kW = 37, kH = 21;  // odd width: BMP rows are padded
  Open(Source(kW, kH, 16));
  std::vector<std::uint16_t> src(kW * kH);
  // A row of 37 pixels shifts the six-colour cycle by one, so row y starts with colour y % 6. Row
  // padding handled wrongly would break that pattern.
  for (ULONG i = 0; i < src.size(); ++i) src[i] = kSrc16[i % 6];
  ASSERT_TRUE(Framix_CopyRect(client(), src.data(), 0, 0, kW, kH));
  const std::string path = zan_test::TempPath("framix-capture-") + ".bmp";
  ASSERT_TRUE(FramixVirtual_Capture(path.c_str()));

  ZAN_Surface* bmp = ZAN_LoadBMP_RW(ZAN_RWFromFile(path.c_str(), "rb"), 1);
  ASSERT_NE(bmp, nullptr);
  ASSERT_EQ(bmp->width, int(kW));
  ASSERT_EQ(bmp->height, int(kH));
  for (ULONG y = 0; y < kH; ++y) {
    for (ULONG x = 0; x < kW; ++x) {
      // Rows are stepped by the pitch and not by width times pixel size, since the loaded surface
      // may pad its rows.
      const Uint8* p =
          static_cast<const Uint8*>(bmp->pixels) + y * bmp->pitch + x * bmp->format->bytes_per_pixel;
      Uint32 value = 0;
      // Copies just the bytes of one pixel into a zeroed value. Reading a whole Uint32 could run
      // past the last pixel when pixels are smaller than four bytes.
      std::memcpy(&value, p, bmp->format->bytes_per_pixel);
      Uint8 cr, cg, cb;
      ZAN_GetRGB(value, bmp->format, &cr, &cg, &cb);
      ASSERT_EQ((Uint32{cr} << 16) | (Uint32{cg} << 8) | cb, kRgb16[(y * kW + x) % 6]) << x << "," << y;
    }
  }
  ZAN_FreeSurface(bmp);
  std::remove(path.c_str());
  // A file that cannot be created makes the capture return false.
  EXPECT_FALSE(FramixVirtual_Capture("/nonexistent-dir/x.bmp"));
}

}  // namespace
