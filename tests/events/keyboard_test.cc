// The keyboard: key names, key state and modifiers, the lock keys, key repeat
// on a clock the test drives, and the reset.
#include "events/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_fixture.h"
#include "events/queue.h"
#include "zan/error.h"
#include "zan/events.h"
#include "zan/keyboard.h"

namespace {

using zan_test::TakeAll;
using zan_test::Types;

// The time that FakeTicks answers. It stands still until a test assigns it or calls RepeatsAt, so
// delays and intervals can be checked to the exact tick.
Uint32 fake_now = 0;
Uint32 FakeTicks() { return fake_now; }

class KeyboardTest : public zan_test::EventLoopTest {
 protected:
  // Time starts at 1000 in each test, so a key pressed before the clock is moved is stamped 1000
  // and the repeat times in the tests count from there.
  void SetUp() override {
    zan_test::EventLoopTest::SetUp();
    fake_now = 1000;
    ZAN_SetKeyRepeatClock(FakeTicks);
  }

  // Posts a press or release of sym; answers what PostKeyboard answered and
  // keeps the mod it set.
  int Post(Uint8 state, int sym, ZANMod* mod = nullptr) {
    // Starting from an empty keysym means that mod reads back as ZAN_MOD_NONE unless PostKeyboard
    // fills it in. The scancode and the unicode value are fixed, so a test can look for them in
    // the queued event.
    ZAN_keysym keysym = {};
    keysym.scancode = 0x1E;
    keysym.sym = static_cast<ZANKey>(sym);
    keysym.unicode = 'x';
    const int result = ZAN_PostKeyboard(state, &keysym);
    // PostKeyboard writes the modifiers into the caller's keysym, so mod can be read only after
    // the call.
    if (mod != nullptr) *mod = keysym.mod;
    return result;
  }
  int Press(int sym, ZANMod* mod = nullptr) { return Post(ZAN_PRESSED, sym, mod); }
  int Release(int sym, ZANMod* mod = nullptr) { return Post(ZAN_RELEASED, sym, mod); }

  // Runs the repeat check at the given time and answers the key-downs it queued.
  static std::vector<int> RepeatsAt(Uint32 now) {
    // The clock has to move before the check. TakeAll then empties the whole queue, so an event
    // left over from an earlier Press would be counted as a repeat; tests drain the queue before
    // they call this.
    fake_now = now;
    ZAN_CheckKeyRepeat();
    std::vector<int> syms;
    for (const ZAN_Event& e : TakeAll()) {
      EXPECT_EQ(e.type, ZAN_KEYDOWN);
      syms.push_back(e.key.keysym.sym);
    }
    return syms;
  }

  // The symbol indexes the key table directly, so it must lie from 0 to ZANK_COUNT - 1.
  static Uint8 KeyState(int sym) { return ZAN_GetKeyState(nullptr)[sym]; }
};

const std::vector<int> kNone;
const std::vector<int> kA = {ZANK_a};

// Builds the full list of names, spreads it over a table with one entry for each symbol and
// compares every symbol with it, so a name that turns up in a gap fails as surely as a missing
// one.
TEST(KeyNameTest, EveryNamedSymbolHasItsNameAndNoOtherSymbolHasOne) {
  std::vector<std::pair<int, std::string>> expected = {
      {8, "backspace"},
      {9, "tab"},
      {12, "clear"},
      {13, "return"},
      {19, "pause"},
      {27, "escape"},
      {32, "space"},
      {33, "!"},
      {34, "\""},
      {35, "#"},
      {36, "$"},
      {38, "&"},
      {39, "'"},
      {40, "("},
      {41, ")"},
      {42, "*"},
      {43, "+"},
      {44, ","},
      {45, "-"},
      {46, "."},
      {47, "/"},
      {58, ":"},
      {59, ";"},
      {60, "<"},
      {61, "="},
      {62, ">"},
      {63, "?"},
      {64, "@"},
      {91, "["},
      {92, "\\"},
      {93, "]"},
      {94, "^"},
      {95, "_"},
      {96, "`"},
      {127, "delete"},
      {266, "[.]"},
      {267, "[/]"},
      {268, "[*]"},
      {269, "[-]"},
      {270, "[+]"},
      {271, "enter"},
      {272, "equals"},
      {273, "up"},
      {274, "down"},
      {275, "right"},
      {276, "left"},
      {277, "insert"},
      {278, "home"},
      {279, "end"},
      {280, "page up"},
      {281, "page down"},
      {300, "numlock"},
      {301, "caps lock"},
      {302, "scroll lock"},
      {303, "right shift"},
      {304, "left shift"},
      {305, "right ctrl"},
      {306, "left ctrl"},
      {307, "right alt"},
      {308, "left alt"},
      {309, "right meta"},
      {310, "left meta"},
      {311, "left super"},
      {312, "right super"},
      {313, "alt gr"},
      {314, "compose"},
      {315, "help"},
      {316, "print screen"},
      {317, "sys req"},
      {318, "break"},
      {319, "menu"},
      {320, "power"},
      {321, "euro"},
      {322, "undo"},
  };
  const char* digits = "0123456789";
  const char* letters = "abcdefghijklmnopqrstuvwxyz";
  for (int i = 0; i < 10; ++i) expected.emplace_back(48 + i, std::string(1, digits[i]));
  for (int i = 0; i < 26; ++i) expected.emplace_back(97 + i, std::string(1, letters[i]));
  // The last of these is 160 + 95 = 255, "world 95"; the keypad digits follow directly from 256.
  for (int i = 0; i < 96; ++i) expected.emplace_back(160 + i, "world " + std::to_string(i));
  for (int i = 0; i < 10; ++i) expected.emplace_back(256 + i, "[" + std::string(1, digits[i]) + "]");
  for (int i = 0; i < 15; ++i) expected.emplace_back(282 + i, "f" + std::to_string(i + 1));
  // The list above has 74 entries and the loops add 10 + 26 + 96 + 10 + 15 = 157, which gives 231.
  // A dropped line would otherwise turn into an expected "unknown key".
  ASSERT_EQ(expected.size(), 231u);

  // Gaps keep this default, for example 37, which lies between "$" and "&".
  std::vector<std::string> want(ZANK_COUNT, "unknown key");
  for (const auto& [sym, name] : expected) want[sym] = name;
  for (int sym = 0; sym < ZANK_COUNT; ++sym) {
    // The expected side is a std::string, so this compares the text and not the pointers.
    EXPECT_EQ(ZAN_GetKeyName(static_cast<ZANKey>(sym)), want[sym]) << "symbol " << sym;
  }
  // Names do not wait for the display to start.
  EXPECT_STREQ(ZAN_GetKeyName(ZANK_KEYPAD_7), "[7]");
  EXPECT_STREQ(ZAN_GetKeyName(ZANK_WORLD_95), "world 95");
  EXPECT_STREQ(ZAN_GetKeyName(ZANK_F15), "f15");
}

TEST(KeyNameTest, SymbolsOutsideTheTableAreUnknownKeys) {
  // The values cover both ends of int and the first symbol past the table. The smallest int is
  // written as a subtraction because its digits alone do not fit an int.
  for (const int sym : {-1, -2147483647 - 1, int{ZANK_COUNT}, 324, 1000, 2147483647}) {
    EXPECT_STREQ(ZAN_GetKeyName(static_cast<ZANKey>(sym)), "unknown key") << sym;
  }
}

// Shift goes down, a goes down and up, then Shift goes up. The press of Shift carries no modifier,
// since its own bit is added afterwards, while both events of a carry it.
TEST_F(KeyboardTest, AKeyEventCarriesTheKeysymAndTheModifiersBeforeIt) {
  ZANMod mod = ZAN_MOD_NONE;
  EXPECT_EQ(Press(ZANK_LEFT_SHIFT, &mod), 1);
  EXPECT_EQ(mod, ZAN_MOD_NONE);
  EXPECT_EQ(ZAN_GetModState(), ZAN_MOD_LEFT_SHIFT);
  EXPECT_EQ(Press(ZANK_a, &mod), 1);
  EXPECT_EQ(mod, ZAN_MOD_LEFT_SHIFT);
  EXPECT_EQ(Release(ZANK_a), 1);
  // A release works the other way round from a press: the bit is already gone from the mod that
  // the key-up carries.
  EXPECT_EQ(Release(ZANK_LEFT_SHIFT, &mod), 1);
  EXPECT_EQ(mod, ZAN_MOD_NONE);
  EXPECT_EQ(ZAN_GetModState(), ZAN_MOD_NONE);

  const std::vector<ZAN_Event> events = TakeAll();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(Types(events), (std::vector<int>{ZAN_KEYDOWN, ZAN_KEYDOWN, ZAN_KEYUP, ZAN_KEYUP}));
  const ZAN_KeyboardEvent& a = events[1].key;
  EXPECT_EQ(a.which, 0);
  EXPECT_EQ(a.state, ZAN_PRESSED);
  EXPECT_EQ(a.keysym.sym, ZANK_a);
  EXPECT_EQ(a.keysym.mod, ZAN_MOD_LEFT_SHIFT);
  EXPECT_EQ(a.keysym.scancode, 0x1E);
  EXPECT_EQ(a.keysym.unicode, 'x');
  EXPECT_EQ(events[2].key.state, ZAN_RELEASED);
  EXPECT_EQ(events[2].key.keysym.mod, ZAN_MOD_LEFT_SHIFT);
  EXPECT_EQ(events[3].key.keysym.mod, ZAN_MOD_NONE);
}

// Presses the modifiers one after another without letting go, then releases them in the same
// order. held mirrors the expected set, so a key that touched a neighbour's bit would show at
// once.
TEST_F(KeyboardTest, EachModifierKeyHoldsItsOwnBit) {
  const struct {
    int sym;
    Uint32 bit;
  } kModifiers[] = {
      {ZANK_LEFT_SHIFT, ZAN_MOD_LEFT_SHIFT}, {ZANK_RIGHT_SHIFT, ZAN_MOD_RIGHT_SHIFT},
      {ZANK_LEFT_CTRL, ZAN_MOD_LEFT_CTRL},   {ZANK_RIGHT_CTRL, ZAN_MOD_RIGHT_CTRL},
      {ZANK_LEFT_ALT, ZAN_MOD_LEFT_ALT},     {ZANK_RIGHT_ALT, ZAN_MOD_RIGHT_ALT},
      {ZANK_LEFT_META, ZAN_MOD_LEFT_META},   {ZANK_RIGHT_META, ZAN_MOD_RIGHT_META},
      {ZANK_ALT_GR, ZAN_MOD_ALT_GR},
  };
  Uint32 held = 0;
  for (const auto& m : kModifiers) {
    ASSERT_EQ(Press(m.sym), 1) << ZAN_GetKeyName(static_cast<ZANKey>(m.sym));
    held |= m.bit;
    EXPECT_EQ(static_cast<Uint32>(ZAN_GetModState()), held) << ZAN_GetKeyName(static_cast<ZANKey>(m.sym));
  }
  for (const auto& m : kModifiers) {
    ASSERT_EQ(Release(m.sym), 1);
    held &= ~m.bit;
    EXPECT_EQ(static_cast<Uint32>(ZAN_GetModState()), held) << ZAN_GetKeyName(static_cast<ZANKey>(m.sym));
  }
  // Keys that look like modifiers but are not.
  for (const int sym : {ZANK_LEFT_SUPER, ZANK_RIGHT_SUPER, ZANK_COMPOSE, ZANK_SCROLL_LOCK}) {
    // The modifiers above are released by now, so ZAN_MOD_NONE is the right baseline. These keys
    // stay down, and the set must still be empty after the last of them.
    Press(sym);
    EXPECT_EQ(ZAN_GetModState(), ZAN_MOD_NONE) << ZAN_GetKeyName(static_cast<ZANKey>(sym));
  }
}

// Each parameter pairs the symbol of a lock key with the modifier bit it toggles.
class LockKeyTest : public KeyboardTest, public testing::WithParamInterface<std::pair<int, Uint32>> {};

// Two full strokes of a lock key make four reports but two events. The first press turns the lock
// on and is a key-down, the second turns it off and is a key-up; the physical releases answer 0
// and change nothing.
TEST_P(LockKeyTest, EachPressTogglesAndReleasesAreNotReported) {
  const auto [sym, bit] = GetParam();
  ZANMod mod = ZAN_MOD_NONE;
  EXPECT_EQ(Press(sym, &mod), 1);
  EXPECT_EQ(static_cast<Uint32>(mod), bit) << "the key-down carries the new state";
  EXPECT_EQ(static_cast<Uint32>(ZAN_GetModState()), bit);
  EXPECT_EQ(KeyState(sym), ZAN_PRESSED);
  EXPECT_EQ(Release(sym), 0);
  EXPECT_EQ(KeyState(sym), ZAN_PRESSED) << "the lock stays on";

  // The lock is on, so this press is handled as a release: the bit goes, the key table reads
  // released and a key-up is queued.
  EXPECT_EQ(Press(sym, &mod), 1);
  EXPECT_EQ(mod, ZAN_MOD_NONE);
  EXPECT_EQ(ZAN_GetModState(), ZAN_MOD_NONE);
  EXPECT_EQ(KeyState(sym), ZAN_RELEASED);
  EXPECT_EQ(Release(sym), 0);

  const std::vector<ZAN_Event> events = TakeAll();
  EXPECT_EQ(Types(events), (std::vector<int>{ZAN_KEYDOWN, ZAN_KEYUP}));
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].key.state, ZAN_RELEASED);
}

INSTANTIATE_TEST_SUITE_P(Locks, LockKeyTest,
                         testing::Values(std::pair<int, Uint32>{ZANK_CAPS_LOCK, ZAN_MOD_CAPS_LOCK},
                                         std::pair<int, Uint32>{ZANK_NUMLOCK, ZAN_MOD_NUMLOCK}),
                         [](const testing::TestParamInfo<std::pair<int, Uint32>>& info) {
                           // The test framework accepts only letters, digits and underscores in
                           // these suffixes.
                           return info.param.first == ZANK_CAPS_LOCK ? "caps_lock" : "numlock";
                         });

TEST_F(KeyboardTest, AReportThatChangesNothingIsDropped) {
  EXPECT_EQ(Press(ZANK_a), 1);
  EXPECT_EQ(Press(ZANK_a), 0);
  EXPECT_EQ(Release(ZANK_b), 0);
  // The modifier set does not move for a repeated report either.
  EXPECT_EQ(Press(ZANK_LEFT_CTRL), 1);
  // Clears the set by hand while left ctrl is still down. If the repeated press got as far as the
  // modifier code, it would put the bit back and the check below would see it.
  ZAN_SetModState(ZAN_MOD_NONE);
  EXPECT_EQ(Press(ZANK_LEFT_CTRL), 0);
  EXPECT_EQ(ZAN_GetModState(), ZAN_MOD_NONE);
  // The two events are the first press of a and the first press of left ctrl.
  EXPECT_EQ(TakeAll().size(), 2u);
}

TEST_F(KeyboardTest, SymbolsAndStatesOutsideTheTableChangeNothing) {
  int numkeys = 0;
  // The table is read through this one pointer both before and after the bad reports.
  const Uint8* state = ZAN_GetKeyState(&numkeys);
  EXPECT_EQ(numkeys, ZANK_COUNT);
  // A held key gives the bad reports something to damage: a state of 255 taken for a release would
  // lift Shift.
  Press(ZANK_LEFT_SHIFT);
  const std::vector<Uint8> before(state, state + ZANK_COUNT);
  for (const int sym : {-1, int{ZANK_COUNT}, 4096, -2147483647 - 1}) {
    EXPECT_EQ(Press(sym), 0) << sym;
    EXPECT_EQ(Release(sym), 0) << sym;
  }
  EXPECT_EQ(Post(2, ZANK_b), 0);
  EXPECT_EQ(Post(255, ZANK_LEFT_SHIFT), 0);
  EXPECT_EQ(ZAN_PostKeyboard(ZAN_PRESSED, nullptr), 0);
  EXPECT_EQ(std::vector<Uint8>(state, state + ZANK_COUNT), before);
  EXPECT_EQ(ZAN_GetModState(), ZAN_MOD_LEFT_SHIFT);
  EXPECT_EQ(TakeAll().size(), 1u);
}

// An ignored key-down answers 0 because nothing was posted, yet the table records the press. That
// is why the later release counts as a change and answers 1.
TEST_F(KeyboardTest, IgnoredKeyEventsStillTrackTheKeys) {
  ZAN_EventState(ZAN_KEYDOWN, ZAN_IGNORE);
  ZAN_EnableKeyRepeat(10, 10);
  EXPECT_EQ(Press(ZANK_a), 0);
  EXPECT_EQ(KeyState(ZANK_a), ZAN_PRESSED);
  // Two checks are needed. Even with repeating armed, the first one past the delay would queue
  // nothing, and the second would give the repeat.
  EXPECT_EQ(RepeatsAt(2000), kNone);
  EXPECT_EQ(RepeatsAt(3000), kNone) << "an ignored key-down does not arm repeating";
  EXPECT_EQ(Release(ZANK_a), 1);
}

// Two phases run from the press at 1000. The delay ends at the first check more than 500 later,
// and that check restarts the count without a repeat. From then on each check more than 30 after
// the last restart gives one repeat and restarts the count.
TEST_F(KeyboardTest, AHeldKeyRepeatsAfterTheDelayAndThenEveryInterval) {
  ASSERT_EQ(ZAN_EnableKeyRepeat(500, 30), 0);
  ASSERT_EQ(Press(ZANK_a), 1);
  TakeAll();
  EXPECT_EQ(RepeatsAt(1500), kNone);  // exactly the delay is not more than it
  EXPECT_EQ(RepeatsAt(1501), kNone);  // the delay has passed; the interval starts here
  EXPECT_EQ(RepeatsAt(1531), kNone);
  // 1532 - 1501 is 31, more than the interval of 30; one tick earlier it was exactly 30 and did
  // not count.
  EXPECT_EQ(RepeatsAt(1532), kA);
  EXPECT_EQ(RepeatsAt(1550), kNone);
  // The count runs from the last repeat: 1563 - 1532 is 31.
  EXPECT_EQ(RepeatsAt(1563), kA);
  EXPECT_EQ(RepeatsAt(5000), kA) << "a late check gives one repeat, not a burst";
  EXPECT_EQ(RepeatsAt(5020), kNone);
}

// The key let go here is Shift, not the repeating a. The repeat stops all the same, although a is
// still down in the key table.
TEST_F(KeyboardTest, ReleasingAnyKeyStopsTheRepeat) {
  ZAN_EnableKeyRepeat(100, 10);
  Press(ZANK_LEFT_SHIFT);
  Press(ZANK_a);
  // 101 ticks after the press the delay of 100 is over and the interval starts, so 1112, which is
  // 11 later, gives the first repeat.
  RepeatsAt(1101);
  TakeAll();
  EXPECT_EQ(RepeatsAt(1112), kA);
  Release(ZANK_LEFT_SHIFT);
  TakeAll();
  // The second check, at 9000, rules out that this one merely ended a new delay.
  EXPECT_EQ(RepeatsAt(1200), kNone);
  EXPECT_EQ(RepeatsAt(9000), kNone);
  EXPECT_EQ(KeyState(ZANK_a), ZAN_PRESSED);
}

TEST_F(KeyboardTest, TheLastPressedKeyRepeatsButModifiersAndLocksNever) {
  ZAN_EnableKeyRepeat(100, 10);
  for (const int sym : {ZANK_LEFT_SHIFT, ZANK_RIGHT_CTRL, ZANK_ALT_GR, ZANK_CAPS_LOCK, ZANK_NUMLOCK}) {
    Press(sym);
  }
  TakeAll();
  EXPECT_EQ(RepeatsAt(1200), kNone);
  EXPECT_EQ(RepeatsAt(2000), kNone);
  Press(ZANK_a);
  // The press of b takes over from a and starts its own delay: 2601 - 2500 is 101 and ends it,
  // then 2612 - 2601 is 11 and gives the repeat.
  fake_now = 2500;
  Press(ZANK_b);
  TakeAll();
  EXPECT_EQ(RepeatsAt(2601), kNone);
  // Does the work of RepeatsAt inline, because that answers symbols alone and the modifiers are
  // needed here too.
  const std::vector<ZAN_Event> repeat = (fake_now = 2612, ZAN_CheckKeyRepeat(), TakeAll());
  ASSERT_EQ(repeat.size(), 1u);
  EXPECT_EQ(repeat[0].key.keysym.sym, ZANK_b);
  // The repeat carries the modifiers of its press.
  EXPECT_EQ(repeat[0].key.keysym.mod,
            ZAN_MOD_LEFT_SHIFT | ZAN_MOD_RIGHT_CTRL | ZAN_MOD_ALT_GR | ZAN_MOD_CAPS_LOCK | ZAN_MOD_NUMLOCK);
}

TEST_F(KeyboardTest, RepeatSettings) {
  // Off at the start.
  Press(ZANK_a);
  TakeAll();
  EXPECT_EQ(RepeatsAt(2000), kNone);
  EXPECT_EQ(RepeatsAt(100000), kNone);
  Release(ZANK_a);

  ASSERT_EQ(ZAN_EnableKeyRepeat(100, 10), 0);
  Press(ZANK_a);
  TakeAll();
  RepeatsAt(1101);
  for (const auto& [delay, interval] : {std::pair{-1, 10}, std::pair{10, -1}}) {
    // Each pair has one negative value. Clearing the error first shows that the message comes from
    // this very call.
    ZAN_ClearError();
    EXPECT_EQ(ZAN_EnableKeyRepeat(delay, interval), -1);
    EXPECT_STREQ(ZAN_GetError(), "keyboard repeat value less than zero");
  }
  EXPECT_EQ(RepeatsAt(1112), kA) << "a refused setting keeps the repeat going";

  // A new setting stops the repeat in progress.
  ASSERT_EQ(ZAN_EnableKeyRepeat(100, 10), 0);
  // a is still held, so with the old repeat alive these two times would each give an event.
  EXPECT_EQ(RepeatsAt(5000), kNone);
  EXPECT_EQ(RepeatsAt(9000), kNone);
}

// A filter keeps an event by answering nonzero, so this one drops key-downs and lets every other
// type through.
int drop_key_downs(const ZAN_Event* event) { return event->type != ZAN_KEYDOWN; }

TEST_F(KeyboardTest, RepeatsPassTheFilterAndArriveThroughThePump) {
  ZAN_EnableKeyRepeat(50, 10);
  Press(ZANK_a);
  TakeAll();
  // 51 ticks after the press the delay of 50 is over, so this pump starts the interval; at 1062,
  // 11 ticks later, the poll finds a repeat.
  fake_now = 1051;
  ZAN_PumpEvents();
  fake_now = 1062;
  ZAN_Event event;
  ASSERT_EQ(ZAN_PollEvent(&event), 1) << "the pump checks key repeat";
  EXPECT_EQ(event.key.keysym.sym, ZANK_a);

  ZAN_SetEventFilter(drop_key_downs);
  // A repeat is due here, but the filter vetoes it. The veto does not end the repeating, as the
  // next check shows once the filter is gone.
  EXPECT_EQ(RepeatsAt(1100), kNone);
  ZAN_SetEventFilter(nullptr);
  EXPECT_EQ(RepeatsAt(1111), kA);
}

// The key-ups come in order of symbol value, not of pressing: a is 97, z is 122 and left shift is
// 304. Caps lock is on and gets none.
TEST_F(KeyboardTest, ResetReleasesEveryHeldKeyButLeavesTheLocksOn) {
  ZAN_EnableKeyRepeat(10, 10);
  Press(ZANK_CAPS_LOCK);
  Press(ZANK_LEFT_SHIFT);
  Press(ZANK_z);
  Press(ZANK_a);
  TakeAll();
  ZAN_ResetKeyboard();
  const std::vector<ZAN_Event> ups = TakeAll();
  ASSERT_EQ(Types(ups), (std::vector<int>{ZAN_KEYUP, ZAN_KEYUP, ZAN_KEYUP}));
  EXPECT_EQ(ups[0].key.keysym.sym, ZANK_a);
  EXPECT_EQ(ups[1].key.keysym.sym, ZANK_z);
  EXPECT_EQ(ups[2].key.keysym.sym, ZANK_LEFT_SHIFT);
  // The reset makes up these releases itself, so the scancode that Post gave is not there. The mod
  // has already lost the Shift bit and keeps caps lock.
  EXPECT_EQ(ups[2].key.keysym.scancode, 0);
  EXPECT_EQ(ups[2].key.keysym.mod, ZAN_MOD_CAPS_LOCK);
  EXPECT_EQ(ZAN_GetModState(), ZAN_MOD_CAPS_LOCK);
  EXPECT_EQ(KeyState(ZANK_CAPS_LOCK), ZAN_PRESSED);
  EXPECT_EQ(RepeatsAt(5000), kNone);

  Press(ZANK_b);
  // Changing an event state also empties the queue, so the key-down of b is gone and the count
  // below speaks for the reset alone.
  ZAN_EventState(ZAN_KEYUP, ZAN_IGNORE);
  ZAN_ResetKeyboard();
  EXPECT_EQ(TakeAll().size(), 0u);
  EXPECT_EQ(KeyState(ZANK_b), ZAN_RELEASED);
}

// The call answers the setting from before it. A negative value is a query: -5 answers 1 and
// leaves it at 1, as the next call shows.
TEST_F(KeyboardTest, TranslationSwitch) {
  EXPECT_EQ(ZAN_EnableUNICODE(-1), 0);
  EXPECT_EQ(ZAN_EnableUNICODE(1), 0);
  EXPECT_EQ(ZAN_EnableUNICODE(-5), 1);
  EXPECT_EQ(ZAN_EnableUNICODE(0), 1);
  EXPECT_EQ(ZAN_EnableUNICODE(-1), 0);
}

int keymap_builds = 0;

TEST_F(KeyboardTest, EveryStartBeginsWithAFreshKeyboard) {
  ZAN_EnableUNICODE(1);
  ZAN_EnableKeyRepeat(10, 10);
  Press(ZANK_a);
  Press(ZANK_NUMLOCK);
  // The hooks are static because the library is given their address. A lambda used as a plain
  // function pointer cannot capture, so the counter lives outside the test.
  static const EventDriverHooks hooks = {nullptr, [] { ++keymap_builds; }, nullptr};
  ZAN_SetEventDriverHooks(&hooks);
  // Everything set above has to go with the restart: the Unicode switch, the repeat setting, the
  // held key, the lock and the modifier bit.
  ZAN_StopEventLoop();
  ASSERT_EQ(ZAN_StartEventLoop(0), 0);
  EXPECT_EQ(keymap_builds, 1);
  EXPECT_EQ(KeyState(ZANK_a), ZAN_RELEASED);
  EXPECT_EQ(KeyState(ZANK_NUMLOCK), ZAN_RELEASED);
  EXPECT_EQ(ZAN_GetModState(), ZAN_MOD_NONE);
  EXPECT_EQ(ZAN_EnableUNICODE(-1), 0);
  Press(ZANK_a);
  TakeAll();
  // With the repeat setting of 10 and 10 still in force, the second of these checks would give a
  // repeat.
  EXPECT_EQ(RepeatsAt(2000), kNone);
  EXPECT_EQ(RepeatsAt(100000), kNone);
}

}  // namespace
