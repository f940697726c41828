// Frame and client geometry with PM's bottom-left origin, system values and
// the pointer, on the virtual display.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/framix/framix.h"
#include "platform/framix/virtual/framix_virtual.h"
#include "platform/pm/os2pm.h"
#include "tests/platform/pm/recorder.h"

namespace {

using pm_test::Message;
using pm_test::Recorder;

// Title bar and sizing border are the parts whose sizes the tests add and subtract. No shell
// position is asked for, so the frame starts without a size, which the sizing test relies on when
// it expects an old size of 0 x 0.
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                              FCF_TASKLIST | FCF_NOBYTEALIGN;

// Gives each test a fresh virtual display, a message queue and a hidden standard window whose
// client procedure is Recorder::Proc, so that the messages reaching the client can be checked.
class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables are set ahead of Framix_Initialize, so that the display comes up as the
    // virtual one with the 800 x 600 desktop the tests expect.
    setenv("FRAMIX_BACKEND", "virtual", 1);
    setenv("FRAMIX_VIRTUAL_DESKTOP", "800x600x32", 1);
    ASSERT_NE(Framix_Initialize(), 0u);
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_TRUE(WinRegisterClass(hab_, "Test.Client", Recorder::Proc, 0, 0));
    ULONG flags = kFrameFlags;
    frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "Test.Client", "Geometry", 0, 0, 0, &client_);
    ASSERT_NE(frame_, 0u);
    ASSERT_NE(client_, 0u);
  }
  void TearDown() override {
    // Takes things down in reverse: the window goes while its queue still exists, and the display
    // goes last.
    WinDestroyWindow(frame_);
    WinDestroyMsgQueue(hmq_);
    Framix_Uninitialize();
  }
  void Drain() {
    // Peeking does not block, so the loop ends once nothing is waiting. Posted messages and paints
    // reach the recorder only through this dispatch, so call it before looking at the log for
    // them.
    QMSG q;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
  }
  SWP Pos(HWND hwnd) {
    // Zeroed first, so a failed query is noted as a test failure and yields zeros rather than
    // stray values.
    SWP swp{};
    EXPECT_TRUE(WinQueryWindowPos(hwnd, &swp));
    return swp;
  }

  // Built along with the fixture, and so already there when SetUp creates the client and its first
  // messages arrive.
  Recorder recorder_;
  HAB hab_ = 0;
  HMQ hmq_ = 0;
  HWND frame_ = 0, client_ = 0;
};

TEST_F(GeometryTest, DesktopSizeComesFromTheDisplay) {
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 800);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 600);
  const SWP desktop = Pos(HWND_DESKTOP);
  EXPECT_EQ(desktop.cx, 800);
  EXPECT_EQ(desktop.cy, 600);
  // Zero is also a possible value, so the error code is what tells an unknown index apart.
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, 9999), 0);
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab_)), PMERR_PARAMETER_OUT_OF_RANGE);
  EXPECT_EQ(WinQuerySysValue(frame_, SV_CXSCREEN), 0);
}

TEST_F(GeometryTest, FrameRectangleAddsBorderAndTitleBarAndBack) {
  const LONG border = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  const LONG title = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  ASSERT_GT(border, 0);
  ASSERT_GT(title, 0);
  // A client rectangle turned into its frame. With a border of 4 and a title bar of 20 it would
  // become (-4, -4) to (644, 504): y grows upwards, so the title bar adds to the top alone.
  RECTL r{0, 0, 640, 480};
  ASSERT_TRUE(WinCalcFrameRect(frame_, &r, TRUE));
  EXPECT_EQ(r.xLeft, -border);
  EXPECT_EQ(r.yBottom, -border);
  EXPECT_EQ(r.xRight, 640 + border);
  EXPECT_EQ(r.yTop, 480 + border + title);
  // Works on the result of the first call, so the two conversions must undo each other exactly.
  ASSERT_TRUE(WinCalcFrameRect(frame_, &r, FALSE));
  EXPECT_EQ((std::vector<LONG>{r.xLeft, r.yBottom, r.xRight, r.yTop}), (std::vector<LONG>{0, 0, 640, 480}));
}

TEST_F(GeometryTest, SizingTheFrameLaysOutTheClientAndPostsSizeThenPaint) {
  const LONG border = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  const LONG title = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  recorder_.Clear();
  // The size given is the outer one. Adding both borders and the title bar leaves a client of
  // exactly 640 x 480.
  ASSERT_TRUE(WinSetWindowPos(frame_, HWND_TOP, 10, 20, 640 + 2 * border, 480 + 2 * border + title,
                              SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE));
  const SWP client = Pos(client_);
  EXPECT_EQ(client.x, border);
  // Just the border lies below the client, because the title bar sits above it and y is measured
  // from the bottom.
  EXPECT_EQ(client.y, border);
  EXPECT_EQ(client.cx, 640);
  EXPECT_EQ(client.cy, 480);
  EXPECT_TRUE(Pos(frame_).fl & SWP_SHOW);

  Drain();
  const std::vector<Message> log = recorder_.Only({WM_SIZE, WM_PAINT});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].msg, WM_SIZE);
  EXPECT_EQ(log[0].mp1, 0u) << "old size 0 x 0";
  // The new width is in the low 16 bits and the height in the high 16: 640 is 0x280 and 480 is
  // 0x1E0, giving 0x01E00280.
  EXPECT_EQ(log[0].mp2, 640u | (480u << 16));
  EXPECT_EQ(log[1].msg, WM_PAINT);

  // Moving alone changes no size: no WM_SIZE.
  recorder_.Clear();
  // Without SWP_SIZE the zero width and height are ignored, as the client's unchanged width shows
  // below.
  ASSERT_TRUE(WinSetWindowPos(frame_, HWND_TOP, 30, 40, 0, 0, SWP_MOVE));
  Drain();
  EXPECT_TRUE(recorder_.Only({WM_SIZE}).empty());
  EXPECT_EQ(Pos(client_).cx, 640);

  FramixVirtualFrame state;
  ASSERT_TRUE(FramixVirtual_QueryFrame(frame_, &state));
  EXPECT_TRUE(state.visible);
  EXPECT_FALSE(state.minimized);
  ASSERT_TRUE(WinSetWindowPos(frame_, HWND_TOP, 0, 0, 0, 0, SWP_MINIMIZE));
  ASSERT_TRUE(FramixVirtual_QueryFrame(frame_, &state));
  EXPECT_TRUE(state.minimized);
  EXPECT_TRUE(Pos(frame_).fl & SWP_MINIMIZE);
  // A bit that is no known flag makes the whole call fail instead of being skipped.
  EXPECT_FALSE(WinSetWindowPos(frame_, HWND_TOP, 0, 0, 0, 0, 0x80000000u));
  EXPECT_EQ(ERRORIDERROR(WinGetLastError(hab_)), PMERR_INVALID_FLAG);
}

TEST_F(GeometryTest, PointsMapBetweenClientFrameAndDesktop) {
  const LONG border = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  ASSERT_TRUE(WinSetWindowPos(frame_, HWND_TOP, 100, 50, 300, 200, SWP_SIZE | SWP_MOVE));
  POINTL pts[2] = {{0, 0}, {5, 7}};
  ASSERT_TRUE(WinMapWindowPoints(client_, HWND_DESKTOP, pts, 2));
  // The client's origin is one border in from the frame's corner on both axes. With a border of 4,
  // (0, 0) lands on (104, 54) and (5, 7) on (109, 61).
  EXPECT_EQ(pts[0].x, 100 + border);
  EXPECT_EQ(pts[0].y, 50 + border);
  EXPECT_EQ(pts[1].x, 105 + border);
  EXPECT_EQ(pts[1].y, 57 + border);
  // The points are converted in place, and a count of 1 takes just the first one back. Subtracting
  // the frame's corner (100, 50) leaves the border.
  ASSERT_TRUE(WinMapWindowPoints(HWND_DESKTOP, frame_, pts, 1));
  EXPECT_EQ(pts[0].x, border);
  EXPECT_EQ(pts[0].y, border);
  EXPECT_FALSE(WinMapWindowPoints(0x5555, HWND_DESKTOP, pts, 1));
}

TEST_F(GeometryTest, PointerPositionAndVisibility) {
  ASSERT_TRUE(WinSetPointerPos(HWND_DESKTOP, 123, 456));
  POINTL p{};
  ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &p));
  EXPECT_EQ(p.x, 123);
  EXPECT_EQ(p.y, 456);

  EXPECT_TRUE(FramixVirtual_PointerVisible());
  WinShowPointer(HWND_DESKTOP, FALSE);
  EXPECT_FALSE(FramixVirtual_PointerVisible());
  // Hidden twice and then shown once: a counter would still be at one hide.
  WinShowPointer(HWND_DESKTOP, FALSE);
  WinShowPointer(HWND_DESKTOP, TRUE);
  EXPECT_TRUE(FramixVirtual_PointerVisible()) << "a state, not a count";
  // Setting a null pointer hides it as well, and setting a real one brings it back.
  WinSetPointer(HWND_DESKTOP, NULLHANDLE);
  EXPECT_FALSE(FramixVirtual_PointerVisible());
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
  EXPECT_TRUE(FramixVirtual_PointerVisible());
  EXPECT_FALSE(WinShowPointer(frame_, TRUE)) << "the pointer belongs to the desktop";
}

TEST_F(GeometryTest, FrameTextIsTheDisplayedTitle) {
  FramixVirtualFrame state;
  ASSERT_TRUE(FramixVirtual_QueryFrame(frame_, &state));
  EXPECT_EQ(state.title, "Geometry");
  ASSERT_TRUE(WinSetWindowText(frame_, "Renamed"));
  ASSERT_TRUE(FramixVirtual_QueryFrame(frame_, &state));
  EXPECT_EQ(state.title, "Renamed");
}

}  // namespace
