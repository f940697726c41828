// The display driver's window: what reaches it from the source buffer, and
// how the window thread turns keys, pointer, buttons, focus and close requests
// into events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "events/keyboard.h"
#include "tests/support/capture.h"
#include "tests/support/surfaces.h"
#include "tests/video/os2framix/driver_fixture.h"
#include "zan/active.h"
#include "zan/keyboard.h"
#include "zan/mouse.h"

namespace {

using zan_test::AwaitEvents;
using zan_test::CaptureFd;
using zan_test::DriverTest;
using zan_test::WaitUntil;

// A picture where every pixel differs from its neighbours.
std::uint32_t PatternAt(int x, int y) {
  // Red steps by 7 and green by 5, and each wraps at 256, while blue follows x + y. At (100, 1)
  // red is 700 & 0xFF = 0xBC, green 0x05 and blue 0x65, which gives 0xBC0565. A copy shifted by
  // one pixel therefore shows as wrong colours.
  return (static_cast<std::uint32_t>(x * 7 & 0xFF) << 16) | (static_cast<std::uint32_t>(y * 5 & 0xFF) << 8) |
         static_cast<std::uint32_t>((x + y) & 0xFF);
}

// Rows are found through the pitch, which counts bytes, so the step is made on a byte pointer
// before the cast. The surface must have 32 bits per pixel. A lambda passed as the colour may not
// capture anything, since it has to turn into a plain function pointer.
void Fill(ZAN_Surface* s, std::uint32_t (*colour)(int, int)) {
  for (int y = 0; y < s->height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->width; ++x) row[x] = colour(x, y);
  }
}

// Starts each test from the same state: a 320x240 picture in 32 bits on a 1024x768 desktop, the
// window focused, and the event queue empty.
class WindowTest : public DriverTest {
 protected:
  // The order matters: the mode set needs the started driver, and the queue is emptied last so
  // that events from the start do not count in a test.
  void SetUp() override {
    Start("1024x768x32", "320x240x32,640x480x32");
    ZAN_EnableUNICODE(1);  // after the keyboard's start, which turns it off
    surface_ = SetMode(320, 240, 32);
    ASSERT_NE(surface_, nullptr);
    // The window shows the input focus from the start.
    ASSERT_TRUE(WaitUntil([&] { return hidden()->active.load() != 0; }));
    // Redraws the mode set asked for are done before a test begins.
    Settle();
    // Settle has already taken what came before its key; this drops whatever else is still in the
    // queue.
    TakeAll();
  }
  // Throws the events away. The member hides the function of the same name, so tests that want to
  // look at the events write zan_test::TakeAll in full.
  static void TakeAll() { zan_test::TakeAll(); }

  // A failed ASSERT here returns from this helper and marks the test as failed, but the calling
  // test goes on with its next line.
  void Key(bool down, UCHAR scan, USHORT ch = 0, USHORT vk = 0) {
    ASSERT_TRUE(FramixVirtual_Key(down, scan, ch, vk));
  }

  ZAN_Surface* surface_ = nullptr;
};

TEST_F(WindowTest, UpdatesReachTheWindowPixelForPixel) {
  DrawLocked([&] { Fill(surface_, PatternAt); });
  ZAN_Rect all{0, 0, 320, 240};
  // The snapshot follows without any wait, so UpdateRects must have finished copying by the time
  // it returns.
  device_->UpdateRects(device_, 1, &all);
  LONG w = 0, h = 0;
  std::vector<std::uint32_t> shown = Snapshot(&w, &h);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);
  int wrong = 0;
  for (int y = 0; y < 240; ++y) {
    // Mismatches are counted and checked once, so a bad copy gives one failure instead of up to
    // 76800.
    for (int x = 0; x < 320; ++x) wrong += shown[y * 320 + x] != PatternAt(x, y);
  }
  EXPECT_EQ(wrong, 0);

  // Only the listed rectangles are copied.
  DrawLocked([&] { Fill(surface_, [](int, int) -> std::uint32_t { return 0x00FF00; }); });
  // The second rectangle ends at 320 and 240, exactly at the bottom right corner of the picture,
  // so an error of one at the edge would show.
  ZAN_Rect parts[] = {{10, 20, 5, 3}, {300, 230, 20, 10}};
  device_->UpdateRects(device_, 2, parts);
  shown = Snapshot();
  // The right and bottom edges are exclusive: the first rectangle covers columns 10 to 14 and rows
  // 20 to 22.
  auto inside = [&](int x, int y) {
    for (const ZAN_Rect& r : parts) {
      if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return true;
    }
    return false;
  };
  wrong = 0;
  for (int y = 0; y < 240; ++y) {
    // Everything outside the rectangles must still show the old pattern, although the source
    // buffer is green all over by now.
    for (int x = 0; x < 320; ++x) wrong += shown[y * 320 + x] != (inside(x, y) ? 0x00FF00u : PatternAt(x, y));
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(WindowTest, ResizingRedrawsTheWholeSourceScaled) {
  EXPECT_EQ(Snapshot()[0], 0u) << "a new source buffer is black";
  DrawLocked([&] { Fill(surface_, PatternAt); });
  // UpdateRects is not called after the drawing; the resize alone has to bring the new picture to
  // the window.
  ResizeClient(640, 480);
  // The width changes before the redraw is certain to be done. Waiting for the last pixel as well,
  // which must show the last source pixel (319, 239), makes sure the whole picture has arrived.
  ASSERT_TRUE(WaitUntil([&] {
    LONG w = 0;
    std::vector<std::uint32_t> shown = Snapshot(&w);
    return w == 640 && shown[479 * 640 + 639] == PatternAt(319, 239);
  }));
  const std::vector<std::uint32_t> shown = Snapshot();
  EXPECT_EQ(shown[0], PatternAt(0, 0));
  EXPECT_EQ(shown[1], PatternAt(0, 0));
  // Window pixel (201, 2) comes from the source at half its coordinates, rounded down: (100, 1).
  // Pixel 1 above falls back on source pixel 0 in the same way.
  EXPECT_EQ(shown[2 * 640 + 201], PatternAt(100, 1));
}

TEST_F(WindowTest, ARedrawWaitsAtMostASecondForTheSource) {
  DrawLocked([&] { Fill(surface_, [](int, int) -> std::uint32_t { return 0x112233; }); });
  ZAN_Rect all{0, 0, 320, 240};
  device_->UpdateRects(device_, 1, &all);
  // The new colour goes into the source buffer without an update, so the window keeps the old one
  // until a redraw succeeds. That difference is what tells a skipped redraw from a completed one.
  DrawLocked([&] { Fill(surface_, [](int, int) -> std::uint32_t { return 0x445566; }); });

  // The test's own thread holds the semaphore from here, so the window thread cannot get at the
  // source. It must be released before the second redraw is posted.
  ASSERT_EQ(DosRequestMutexSem(hidden()->hmtxUseSrcBuffer, SEM_INDEFINITE_WAIT), NO_ERROR);
  ASSERT_TRUE(WinPostMsg(client(), WM_FRAMIXNOTIFICATION, MPFROMLONG(FRAMIXN_REDRAW), nullptr));
  // The window thread gives up on the redraw and goes on with its messages.
  Settle();
  // Settle's key was queued behind the redraw message, so once it has come back the redraw is over
  // and will not change the window later.
  EXPECT_EQ(Snapshot()[0], 0x112233u) << "the redraw was skipped";
  DosReleaseMutexSem(hidden()->hmtxUseSrcBuffer);

  ASSERT_TRUE(WinPostMsg(client(), WM_FRAMIXNOTIFICATION, MPFROMLONG(FRAMIXN_REDRAW), nullptr));
  EXPECT_TRUE(WaitUntil([&] { return Snapshot()[0] == 0x445566u; }));
}

// After VideoQuit the device still exists, and each of its calls has to notice that the window
// thread is gone. The fixture's Stop later calls VideoQuit once more on the same device, so a
// second call must do no harm.
TEST_F(WindowTest, NothingIsCopiedOnceTheWindowThreadEnded) {
  DrawLocked([&] { Fill(surface_, [](int, int) -> std::uint32_t { return 0x0000FF; }); });
  ZAN_Rect all{0, 0, 320, 240};
  device_->UpdateRects(device_, 1, &all);
  // The handle is saved before the shutdown, so that the check below asks about the window that
  // was really open.
  const HWND window = client();
  device_->VideoQuit(device_);
  EXPECT_EQ(hidden()->pm_status.load(), PMSTATUS_NOT_RUNNING);
  EXPECT_FALSE(WinIsWindow(0, window));
  device_->UpdateRects(device_, 1, &all);  // must not touch the gone window
  // A null answer makes the fixture's SetMode leave the device's screen and public surface as they
  // were.
  EXPECT_EQ(SetMode(320, 240, 32), nullptr);
  EXPECT_EQ(device_->ToggleFullScreen(device_, 1), 0);
  EXPECT_EQ(device_->IconifyWindow(device_), 0);
  device_->SetCaption(device_, "late", nullptr);
  device_->RefreshMouse(device_);
  EXPECT_EQ(zan_test::TakeAll().size(), 3u) << "only the window thread's three quit requests";
}

// One hardware key message, with the fields in the order in which Key takes them.
struct KeyStep {
  bool down;
  UCHAR scan;
  USHORT ch, vk;
};
// What one resulting event must carry. The modifier state of a shift key's own event is that
// without the key: the press is recorded before shift counts and the release after it has ended,
// so shift_mod is false in both.
struct KeyWant {
  Uint8 type;
  ZANKey sym;
  Uint16 unicode;
  bool shift_mod;
};
struct KeyCase {
  const char* name;
  std::vector<KeyStep> steps;
  std::vector<KeyWant> want;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTranslationTest : public WindowTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTranslationTest, BecomesKeyEvents) {
  const KeyCase& c = GetParam();
  // All steps are posted before any event is read; the window thread works through them in order,
  // so the table's order is also the expected order of events.
  for (const KeyStep& s : c.steps) Key(s.down, s.scan, s.ch, s.vk);
  const std::vector<ZAN_Event> got = AwaitEvents(c.want.size(), ZAN_KEYEVENTMASK);
  ASSERT_EQ(got.size(), c.want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Adds the position in the sequence to each failure message below.
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].type, c.want[i].type);
    EXPECT_EQ(got[i].key.keysym.sym, c.want[i].sym);
    EXPECT_EQ(got[i].key.keysym.unicode, c.want[i].unicode);
    EXPECT_EQ((got[i].key.keysym.mod & ZAN_MOD_SHIFT) != 0, c.want[i].shift_mod);
  }
}

constexpr Uint8 kDown = ZAN_KEYDOWN;
constexpr Uint8 kUp = ZAN_KEYUP;

// The character decides the unicode value of a press; without one, the virtual key code takes its
// place, and releases carry 0. With shift held, scan code 0x02 reports the exclamation mark on
// press and release, then ZANK_1 once shift is up. Shifted signs without a name of their own use
// their character code, as 37 for the percent sign, while a shifted letter keeps its plain symbol
// and differs in the character.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyTranslationTest,
    testing::Values(KeyCase{"LetterWithCharacter",
                            {{true, 0x1E, 'a', 0}, {false, 0x1E, 'a', 0}},
                            {{kDown, ZANK_a, 'a', false}, {kUp, ZANK_a, 0, false}}},
                    KeyCase{"ShiftedDigitAndBackAfterTheRelease",
                            {{true, 0x2A, 0, VK_SHIFT},
                             {true, 0x02, '!', 0},
                             {false, 0x02, '!', 0},
                             {false, 0x2A, 0, VK_SHIFT},
                             {true, 0x02, '1', 0}},
                            {{kDown, ZANK_LEFT_SHIFT, VK_SHIFT, false},
                             {kDown, ZANK_EXCLAMATION_MARK, '!', true},
                             {kUp, ZANK_EXCLAMATION_MARK, 0, true},
                             {kUp, ZANK_LEFT_SHIFT, 0, false},
                             {kDown, ZANK_1, '1', false}}},
                    KeyCase{"ShiftedPunctuationWithoutNames",
                            {{true, 0x36, 0, VK_SHIFT},
                             {true, 0x06, '%', 0},
                             {true, 0x1A, '{', 0},
                             {true, 0x2B, '|', 0},
                             {true, 0x29, '~', 0},
                             {true, 0x28, '"', 0},
                             {true, 0x1E, 'A', 0}},
                            {{kDown, ZANK_RIGHT_SHIFT, VK_SHIFT, false},
                             {kDown, 37, '%', true},
                             {kDown, 123, '{', true},
                             {kDown, 124, '|', true},
                             {kDown, 126, '~', true},
                             {kDown, ZANK_QUOTATION_MARK, '"', true},
                             {kDown, ZANK_a, 'A', true}}},
                    KeyCase{"KeyWithoutCharacterGetsItsVirtualKey",
                            {{true, 0x63, 0, VK_LEFT}, {false, 0x63, 0, VK_LEFT}, {true, 0x3C, 0, VK_F1 + 1}},
                            {{kDown, ZANK_LEFT, VK_LEFT, false},
                             {kUp, ZANK_LEFT, 0, false},
                             {kDown, ZANK_F2, VK_F1 + 1, false}}},
                    KeyCase{"ExtendedAndUnknownScanCodes",
                            {{true, 0x5A, '\r', VK_ENTER},
                             {true, 0x7F, 0, 0},
                             {true, 0x54, 0, 0},
                             {true, 0x56, '<', 0},
                             {true, 0x58, 0, VK_F1 + 11}},
                            {{kDown, ZANK_KEYPAD_ENTER, '\r', false},
                             {kDown, ZANK_RIGHT_SUPER, 0, false},
                             {kDown, ZANK_UNKNOWN, 0, false},
                             {kDown, ZANK_WORLD_1, '<', false},
                             {kDown, ZANK_F12, VK_F1 + 11, false}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Checks the table at the places where its runs start and break, then counts the known codes over
// the whole byte range, so that a stray entry outside the listed runs is noticed too.
TEST(ScanCodeTable, EveryRangeMapsInOrder) {
  // No device is needed: the call is given a null one, and the lookup below takes nothing but the
  // scan code.
  os2framix_InitKeymap(nullptr);
  struct Range {
    int first;
    std::vector<ZANKey> symbols;
  };
  const Range ranges[] = {
      {0x02, {ZANK_1, ZANK_2, ZANK_3, ZANK_4, ZANK_5, ZANK_6, ZANK_7, ZANK_8, ZANK_9, ZANK_0}},
      {0x10, {ZANK_q, ZANK_w, ZANK_e, ZANK_r, ZANK_t, ZANK_y, ZANK_u, ZANK_i, ZANK_o, ZANK_p}},
      {0x1C, {ZANK_RETURN, ZANK_LEFT_CTRL, ZANK_a}},
      {0x26, {ZANK_l, ZANK_SEMICOLON}},
      {0x2C, {ZANK_z}},
      {0x32, {ZANK_m, ZANK_COMMA}},
      {0x37, {ZANK_KEYPAD_ASTERISK, ZANK_LEFT_ALT, ZANK_SPACE, ZANK_CAPS_LOCK, ZANK_F1}},
      {0x44, {ZANK_F10, ZANK_NUMLOCK, ZANK_SCROLL_LOCK, ZANK_KEYPAD_7}},
      {0x4A, {ZANK_KEYPAD_HYPHEN_MINUS, ZANK_KEYPAD_4}},
      {0x4E, {ZANK_KEYPAD_PLUS_SIGN, ZANK_KEYPAD_1}},
      {0x52,
       {ZANK_KEYPAD_0, ZANK_KEYPAD_FULL_STOP, ZANK_UNKNOWN, ZANK_UNKNOWN, ZANK_WORLD_1, ZANK_F11, ZANK_F12,
        ZANK_UNKNOWN}},
      {0x5B,
       {ZANK_RIGHT_CTRL, ZANK_KEYPAD_SOLIDUS, ZANK_PRINT_SCREEN, ZANK_RIGHT_ALT, ZANK_PAUSE, ZANK_HOME}},
      {0x65, {ZANK_END, ZANK_DOWN, ZANK_PAGE_DOWN, ZANK_INSERT, ZANK_DELETE, ZANK_UNKNOWN}},
      {0x7B, {ZANK_UNKNOWN, ZANK_MENU, ZANK_UNKNOWN, ZANK_LEFT_SUPER, ZANK_RIGHT_SUPER, ZANK_UNKNOWN}},
  };
  for (const Range& r : ranges) {
    for (std::size_t i = 0; i < r.symbols.size(); ++i) {
      // The list index is added to the first code: in the run from 0x1C, index 2 is 0x1E, the code
      // the letter tests use for ZANK_a.
      EXPECT_EQ(os2framix_ScanCodeSymbol(static_cast<UCHAR>(r.first + i)), r.symbols[i])
          << std::hex << r.first + i;
    }
  }
  int known = 0;
  for (int sc = 0; sc < 256; ++sc) known += os2framix_ScanCodeSymbol(static_cast<UCHAR>(sc)) != ZANK_UNKNOWN;
  // That is 83 + 3 + 16 + 3 = 105 codes.
  EXPECT_EQ(known, 0x53 + 3 + 16 + 3) << "01-53, 56-58, 5A-69, 7C, 7E, 7F";
  // A letter has no shifted symbol of its own and comes back unchanged.
  EXPECT_EQ(os2framix_ShiftedSymbol(ZANK_a), ZANK_a);
  EXPECT_EQ(os2framix_ShiftedSymbol(ZANK_PLUS_SIGN), ZANK_EQUALS_SIGN);
  EXPECT_EQ(os2framix_ShiftedSymbol(ZANK_HYPHEN_MINUS), ZANK_LOW_LINE);
}

TEST_F(WindowTest, AltHomeSwitchesFullScreenWithoutAKeyEvent) {
  std::vector<ZAN_Event> keys;
  // Settle runs inside the capture, because the window thread writes its line when it gets to the
  // key and not when the key is posted.
  std::string out = CaptureFd(1, [&] {
    Key(true, 0x38, 0, VK_ALT);
    Key(true, 0x60, 0, VK_HOME);
    Key(false, 0x60, 0, VK_HOME);
    Key(false, 0x38, 0, VK_ALT);
    keys = Settle();
  });
  EXPECT_NE(out.find(" Pressed ALT+HOME!\n"), std::string::npos) << out;
  EXPECT_TRUE(Framix_QueryFullScreen(client()));
  std::vector<std::pair<int, ZANKey>> seen;
  // The switch to full screen can put other kinds of events in the queue, so just the key events
  // are compared.
  for (const ZAN_Event& e : keys) {
    if (e.type == ZAN_KEYDOWN || e.type == ZAN_KEYUP) seen.emplace_back(e.type, e.key.keysym.sym);
  }
  // The HOME release has no reported press to pair with, so the keyboard
  // drops it.
  EXPECT_EQ(seen,
            (std::vector<std::pair<int, ZANKey>>{{ZAN_KEYDOWN, ZANK_LEFT_ALT}, {ZAN_KEYUP, ZANK_LEFT_ALT}}));
  EXPECT_EQ(device_->CreateDriverCursor(device_, nullptr, nullptr, 16, 16, 0, 0), nullptr)
      << "the cursor slots stay those of the desktop";

  // The same keys switch back again, which shows that the combination toggles rather than setting
  // full screen.
  Key(true, 0x38, 0, VK_ALT);
  Key(true, 0x60, 0, VK_HOME);
  Key(false, 0x38, 0, VK_ALT);
  Settle();
  EXPECT_FALSE(Framix_QueryFullScreen(client()));
}

TEST_F(WindowTest, AltEndClosesTheWindowAndPostsQuit) {
  std::string out = CaptureFd(1, [&] {
    Key(true, 0x38, 0, VK_ALT);
    Key(true, 0x65, 0, VK_END);
    // The wait stays inside the capture so that the lines written while the window closes are part
    // of the text.
    ASSERT_TRUE(WaitUntil([&] { return hidden()->pm_status.load() == PMSTATUS_NOT_RUNNING; }));
  });
  EXPECT_NE(out.find(" Pressed ALT+END!\nWM_CLOSE\n"), std::string::npos) << out;
  const std::vector<ZAN_Event> events = AwaitEvents(2);
  // More than two may have come, since the ending window thread posts quit requests of its own.
  // The check keeps the two index accesses below within the vector.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].type, ZAN_KEYDOWN);
  EXPECT_EQ(events[0].key.keysym.sym, ZANK_LEFT_ALT);
  EXPECT_EQ(events[1].type, ZAN_QUIT) << "and no key event for END";
}

TEST_F(WindowTest, CloseRequestPostsQuitAndEndsTheLoop) {
  ASSERT_TRUE(FramixVirtual_Close());
  // The close's own request, then three as the window thread ends.
  EXPECT_EQ(AwaitEvents(4, ZAN_QUITMASK).size(), 4u);
  EXPECT_TRUE(WaitUntil([&] { return hidden()->pm_status.load() == PMSTATUS_NOT_RUNNING; }));
  EXPECT_EQ(FramixVirtual_InputWindow(), 0u) << "the window is gone";
}

// A filter answers 0 to drop an event and nonzero to let it into the queue. The fixture's Stop
// takes the filter off again, so it does not reach the next test.
int DropQuits(const ZAN_Event* event) { return event->type != ZAN_QUIT; }

TEST_F(WindowTest, CloseWhileTheFilterDropsQuitsLeavesTheWindowOpen) {
  ZAN_SetEventFilter(DropQuits);
  const std::string out = CaptureFd(1, [&] {
    ASSERT_TRUE(FramixVirtual_Close());
    // The key posted here can come back only if the window thread is still handling messages,
    // which is the proof that the close request did not end its loop.
    Settle();
  });
  EXPECT_NE(out.find("WM_CLOSE\n"), std::string::npos);
  EXPECT_EQ(hidden()->pm_status.load(), PMSTATUS_RUNNING);
  EXPECT_EQ(FramixVirtual_InputWindow(), client());
  EXPECT_EQ(zan_test::TakeAll(ZAN_QUITMASK).size(), 0u);
}

TEST_F(WindowTest, PointerOnTheDesktopIsScaledToTheSource) {
  ResizeClient(640, 480);  // twice as large as the picture
  // These positions count from the top left of the window, unlike the desktop coordinates that
  // FramixVirtual_PointerPos gives, which count from the bottom.
  ASSERT_TRUE(FramixVirtual_MovePointer(100, 0));
  ASSERT_TRUE(FramixVirtual_MovePointer(639, 479));
  ASSERT_TRUE(FramixVirtual_Button(2, true));
  ASSERT_TRUE(FramixVirtual_Button(2, false));
  ASSERT_TRUE(FramixVirtual_Button(3, true));
  ASSERT_TRUE(FramixVirtual_MovePointer(201, 301));
  ASSERT_TRUE(FramixVirtual_Button(1, true));
  // Three moves and four button changes make the seven events.
  const std::vector<ZAN_Event> got = AwaitEvents(7, ZAN_MOUSEEVENTMASK);
  ASSERT_EQ(got.size(), 7u);
  struct Want {
    Uint8 type;
    int x, y, button;
  };
  // Window positions are halved and rounded down: 639 becomes 319, 201 becomes 100 and 301 becomes
  // 150. Window system button 2 is the right one and 3 the middle one, and each button event
  // repeats the place of the last move.
  const Want want[] = {
      {ZAN_MOUSEMOTION, 50, 0, 0},
      {ZAN_MOUSEMOTION, 319, 239, 0},  // the bottom row of the window is row H - 1
      {ZAN_MOUSEBUTTONDOWN, 319, 239, ZAN_BUTTON_RIGHT},
      {ZAN_MOUSEBUTTONUP, 319, 239, ZAN_BUTTON_RIGHT},
      {ZAN_MOUSEBUTTONDOWN, 319, 239, ZAN_BUTTON_MIDDLE},
      {ZAN_MOUSEMOTION, 100, 150, 0},
      {ZAN_MOUSEBUTTONDOWN, 100, 150, ZAN_BUTTON_LEFT},
  };
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].type, want[i].type);
    // Motion and button events keep their position in different members of the event, so the type
    // decides which one may be read.
    if (want[i].type == ZAN_MOUSEMOTION) {
      EXPECT_EQ(got[i].motion.x, want[i].x);
      EXPECT_EQ(got[i].motion.y, want[i].y);
    } else {
      EXPECT_EQ(got[i].button.x, want[i].x);
      EXPECT_EQ(got[i].button.y, want[i].y);
      EXPECT_EQ(got[i].button.button, want[i].button);
    }
  }
}

TEST_F(WindowTest, FullScreenHoldsThePointerInsideAndSkipsTheMoveThatCauses) {
  // The driver is started anew on a desktop as large as the mode, so that positions are not scaled
  // and the clamping is seen alone. The surface from SetUp is freed by Stop, so surface_ must not
  // be used after this line.
  Stop();
  Start("640x480x32", "640x480x32");
  ASSERT_NE(SetMode(640, 480, 32, ZAN_FULLSCREEN), nullptr);
  ASSERT_TRUE(Framix_QueryFullScreen(client()));
  ASSERT_TRUE(WaitUntil([&] {
    SWP inside{};
    WinQueryWindowPos(client(), &inside);
    return inside.cx == 640 && inside.cy == 480;
  }));
  zan_test::TakeAll();

  ASSERT_TRUE(FramixVirtual_MovePointer(700, 100));  // beyond the right edge
  // Waits for the pointer to be put back before the next move is made; otherwise the two moves
  // could mix.
  ASSERT_TRUE(WaitUntil([&] { return FramixVirtual_PointerPos().x == 639; }));
  ASSERT_TRUE(FramixVirtual_MovePointer(10, 20));
  ASSERT_TRUE(FramixVirtual_MovePointer(-3, 500));  // beyond the left and bottom edges
  const std::vector<ZAN_Event> got = AwaitEvents(3, ZAN_MOUSEMOTIONMASK);
  // Everything the window thread still had to handle is done after this, so an extra motion event
  // from the pointer's return would turn up here.
  const std::vector<ZAN_Event> late = Settle();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].motion.x, 639);
  EXPECT_EQ(got[0].motion.y, 100);
  EXPECT_EQ(got[1].motion.x, 10) << "the pointer's own move back was not reported";
  EXPECT_EQ(got[1].motion.y, 20);
  EXPECT_EQ(got[2].motion.x, 0);
  EXPECT_EQ(got[2].motion.y, 479);
  EXPECT_EQ(late.size(), 0u);
  const POINTL p = FramixVirtual_PointerPos();
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(p.y, 0) << "desktop coordinates from the bottom";
  // Each move the driver caused itself has been matched by one skipped message. A count left over
  // would swallow a real move by the user.
  EXPECT_EQ(hidden()->skip_moves.load(), 0);
}

// Framix shows a smaller mode scaled over the whole screen: positions are
// reported in the picture's pixels there too.
TEST_F(WindowTest, FullScreenOverALargerDesktopIsScaledToThePicture) {
  ASSERT_NE(SetMode(320, 240, 32, ZAN_FULLSCREEN), nullptr);
  // The window takes the size of the desktop, not of the mode; the moves below make sense once
  // that has happened.
  ASSERT_TRUE(WaitUntil([&] {
    SWP inside{};
    WinQueryWindowPos(client(), &inside);
    return inside.cx == 1024 && inside.cy == 768;
  }));
  Settle();
  zan_test::TakeAll();
  ASSERT_TRUE(FramixVirtual_MovePointer(512, 384));
  ASSERT_TRUE(FramixVirtual_MovePointer(1100, 800));  // beyond the right and bottom edges
  const std::vector<ZAN_Event> got = AwaitEvents(2, ZAN_MOUSEMOTIONMASK);
  ASSERT_EQ(got.size(), 2u);
  // 512 of 1024 columns falls on 160 of 320, and 384 of 768 rows on 120 of 240. The second move is
  // first held at 1023 and 767, which scale down to 319 and 239.
  EXPECT_EQ(got[0].motion.x, 160);
  EXPECT_EQ(got[0].motion.y, 120);
  EXPECT_EQ(got[1].motion.x, 319);
  EXPECT_EQ(got[1].motion.y, 239);
  EXPECT_TRUE(Settle().empty()) << "the pointer's move back was not reported";
  const POINTL p = FramixVirtual_PointerPos();
  EXPECT_EQ(p.x, 1023);
  EXPECT_EQ(p.y, 0);
}

TEST_F(WindowTest, FocusChangesReachTheQueueThroughRefreshMouse) {
  ResizeClient(640, 480);
  ASSERT_TRUE(FramixVirtual_MovePointer(60, 40));
  // Waiting for the motion also takes it off the queue, so it is not counted among the events
  // checked later.
  ASSERT_EQ(AwaitEvents(1, ZAN_MOUSEMOTIONMASK).size(), 1u);
  ASSERT_TRUE(FramixVirtual_Focus(false));
  ASSERT_TRUE(WaitUntil([&] { return hidden()->active.load() == 0; }));
  EXPECT_EQ(zan_test::TakeAll(ZAN_ACTIVEEVENTMASK).size(), 0u) << "activation alone posts nothing";

  // The window thread just notes the change of focus; this call on the client's side turns it into
  // events, before it returns.
  device_->RefreshMouse(device_);
  std::vector<ZAN_Event> got = zan_test::TakeAll();
  ASSERT_EQ(got.size(), 4u);
  // The order is part of the check: mouse focus, input focus, then the active state, with the same
  // order for losing and for gaining.
  const Uint8 states[] = {ZAN_APPMOUSEFOCUS, ZAN_APPINPUTFOCUS, ZAN_APPACTIVE};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].type, ZAN_ACTIVEEVENT);
    EXPECT_EQ(got[i].active.gain, 0);
    EXPECT_EQ(got[i].active.state, states[i]);
  }
  EXPECT_EQ(got[3].type, ZAN_MOUSEMOTION);
  EXPECT_EQ(got[3].motion.x, 0) << "(-1, -1) held inside the screen";
  EXPECT_EQ(got[3].motion.y, 0);

  ASSERT_TRUE(FramixVirtual_Focus(true));
  ASSERT_TRUE(WaitUntil([&] { return hidden()->active.load() != 0; }));
  device_->RefreshMouse(device_);
  got = zan_test::TakeAll();
  ASSERT_EQ(got.size(), 4u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].active.gain, 1);
    EXPECT_EQ(got[i].active.state, states[i]);
  }
  // The pointer was left at (60, 40) in a window twice the size of the picture, which gives (30,
  // 20).
  EXPECT_EQ(got[3].motion.x, 30) << "the pointer's place, scaled";
  EXPECT_EQ(got[3].motion.y, 20);
}

TEST_F(WindowTest, CursorSlotsFollowTheFullScreenState) {
  // Asks for a cursor anew each time, because whether the driver supplies one depends on the state
  // at the moment of the call.
  auto driver_cursor = [&] { return device_->CreateDriverCursor(device_, nullptr, nullptr, 16, 16, 0, 0); };
  EXPECT_EQ(driver_cursor(), nullptr) << "on the desktop the front end draws the cursor";
  EXPECT_EQ(device_->ToggleFullScreen(device_, 1), 1);
  EXPECT_TRUE(Framix_QueryFullScreen(client()));
  EXPECT_NE(driver_cursor(), nullptr);
  EXPECT_EQ(device_->IconifyWindow(device_), 0) << "no iconifying in full screen";
  EXPECT_EQ(device_->ToggleFullScreen(device_, 0), 1);
  EXPECT_EQ(driver_cursor(), nullptr);

  ASSERT_NE(SetMode(320, 240, 32, ZAN_FULLSCREEN), nullptr);
  EXPECT_NE(driver_cursor(), nullptr);
  // Back on the desktop the window has the new mode's size, not the one it
  // had before it went full screen.
  ASSERT_NE(SetMode(640, 480, 32), nullptr);
  EXPECT_FALSE(Framix_QueryFullScreen(client()));
  EXPECT_EQ(driver_cursor(), nullptr);
  SWP inside{};
  ASSERT_TRUE(WinQueryWindowPos(client(), &inside));
  EXPECT_EQ(inside.cx, 640);
  EXPECT_EQ(inside.cy, 480);

  EXPECT_EQ(device_->ShowDriverCursor(device_, nullptr), 1);
  EXPECT_FALSE(FramixVirtual_PointerVisible());
  EXPECT_EQ(hidden()->pointer_visible.load(), 0u);
  // The window is on the desktop here, so driver_cursor gives null and this is another request to
  // hide the pointer.
  EXPECT_EQ(device_->ShowDriverCursor(device_, driver_cursor()), 1);
  EXPECT_FALSE(FramixVirtual_PointerVisible()) << "a null cursor hides the pointer";
  ZAN_Surface* s = SetMode(640, 480, 32, ZAN_FULLSCREEN);
  ASSERT_NE(s, nullptr);
  // In full screen the same expression gives a real cursor, and that brings the pointer back.
  EXPECT_EQ(device_->ShowDriverCursor(device_, driver_cursor()), 1);
  EXPECT_TRUE(FramixVirtual_PointerVisible());
  EXPECT_EQ(hidden()->pointer_visible.load(), 1u);
}

TEST_F(WindowTest, WarpPlacesThePointerAndReportsTheMove) {
  device_->WarpDriverCursor(device_, 100, 50);
  // Two events are due: one from the warp itself and one from the pointer's arrival at its new
  // place.
  std::vector<ZAN_Event> got = AwaitEvents(2, ZAN_MOUSEMOTIONMASK);
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0].motion.x, 100);
  EXPECT_EQ(got[0].motion.y, 50);
  // The pointer now lies on that pixel, which its own move reports again.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].motion.x, 100);
  EXPECT_EQ(got[1].motion.y, 50);
  POINTL origin{0, 0};
  // Turns the bottom left corner of the client area into desktop coordinates.
  WinMapWindowPoints(client(), HWND_DESKTOP, &origin, 1);
  const POINTL p = FramixVirtual_PointerPos();
  EXPECT_EQ(p.x, origin.x + 100);
  // Rows are counted from the top in the picture and from the bottom on the desktop: row 50 of 240
  // lies 240 - 50 - 1 = 189 above the lower edge.
  EXPECT_EQ(p.y, origin.y + 240 - 50 - 1);
}

TEST_F(WindowTest, CaptionIconAndColours) {
  device_->SetCaption(device_, "Caption", "icon");
  FramixVirtualFrame shown;
  ASSERT_TRUE(FramixVirtual_QueryFrame(frame(), &shown));
  EXPECT_EQ(shown.title, "Caption");
  char text[32];
  // The answer is the length of the text without its closing null: seven letters.
  EXPECT_EQ(WinQueryWindowText(frame(), sizeof text, text), 7);

  ZAN_Color colours[2] = {};
  std::string out = CaptureFd(1, [&] {
    EXPECT_EQ(device_->SetColors(device_, 0, 2, colours), 1);
    device_->SetIcon(device_, nullptr, nullptr);
  });
  EXPECT_EQ(out, "[os2framix_SetColors] : TODO!\n[os2framix_SetIcon] : TODO!\n");

  EXPECT_EQ(device_->IconifyWindow(device_), 1);
  ASSERT_TRUE(FramixVirtual_QueryFrame(frame(), &shown));
  EXPECT_TRUE(shown.minimized);
}

// One call of ClampWindowPos and the place the frame must have afterwards. Values that the flags
// do not select are ignored, as the 0 sizes in MoveUsesTheCurrentSize show.
struct ClampCase {
  const char* name;
  ULONG flags;
  LONG x, y, cx, cy;
  LONG want_x, want_y, want_cx, want_cy;
};

void PrintTo(const ClampCase& c, std::ostream* os) { *os << c.name; }

class ClampWindowPosTest : public WindowTest, public testing::WithParamInterface<ClampCase> {};

TEST_P(ClampWindowPosTest, KeepsTheWindowOnTheDesktop) {
  const ClampCase& c = GetParam();
  // Gives the frame a known place and size, which the cases fall back on when they move without
  // sizing or size without moving.
  ASSERT_TRUE(WinSetWindowPos(frame(), HWND_TOP, 100, 100, 200, 150, SWP_MOVE | SWP_SIZE));
  ASSERT_TRUE(ClampWindowPos(frame(), HWND_TOP, c.x, c.y, c.cx, c.cy, c.flags));
  SWP place{};
  ASSERT_TRUE(WinQueryWindowPos(frame(), &place));
  // A window wholly past the right edge is brought back to 1024 - 300 = 724, and one wholly past
  // the left edge to 0. At 900 part of it is still in view, so it stays.
  EXPECT_EQ(place.x, c.want_x);
  // The top must not pass the upper edge of the desktop: 700 + 200 is more than 768, so y becomes
  // 568. A frame 800 high gets 768 - 800 = -32, which keeps its title bar in view and lets the
  // bottom hang over. Sizing alone can move it too: 700 high at y 100 goes down to 68.
  EXPECT_EQ(place.y, c.want_y);
  EXPECT_EQ(place.cx, c.want_cx);
  EXPECT_EQ(place.cy, c.want_cy);
}

// The desktop is 1024 x 768; the frame starts at (100, 100), 200 x 150.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClampWindowPosTest,
    testing::Values(
        ClampCase{"Inside", SWP_MOVE | SWP_SIZE, 10, 20, 300, 200, 10, 20, 300, 200},
        ClampCase{"BeyondTheRightEdge", SWP_MOVE | SWP_SIZE, 1100, 20, 300, 200, 724, 20, 300, 200},
        ClampCase{"PartlyRightStays", SWP_MOVE | SWP_SIZE, 900, 20, 300, 200, 900, 20, 300, 200},
        ClampCase{"WhollyLeft", SWP_MOVE | SWP_SIZE, -400, 20, 300, 200, 0, 20, 300, 200},
        ClampCase{"BelowTheBottom", SWP_MOVE | SWP_SIZE, 10, -5, 300, 200, 10, 0, 300, 200},
        ClampCase{"AboveTheTop", SWP_MOVE | SWP_SIZE, 10, 700, 300, 200, 10, 568, 300, 200},
        ClampCase{"TallerThanTheDesktop", SWP_MOVE | SWP_SIZE, 10, -5, 300, 800, 10, -32, 300, 800},
        ClampCase{"MoveUsesTheCurrentSize", SWP_MOVE, 10, 700, 0, 0, 10, 618, 200, 150},
        ClampCase{"SizeKeepsThePlace", SWP_SIZE, 0, 0, 300, 700, 100, 68, 300, 700},
        ClampCase{"NeitherChangesNothing", SWP_SHOW, 500, 500, 1, 1, 100, 100, 200, 150}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
