// The printable name of every key symbol.
#include <cstdio>

#include "zan/keyboard.h"

namespace {

// Gives each key symbol a printable name from a table indexed by the symbol. The first valid
// lookup builds the table, with patterned names written into the object's own storage and the
// others taken from a fixed list; later lookups only read it. The returned text belongs to the
// table and stays valid while the program runs.
struct NamedKey {
  int sym;
  const char* name;
};

// The order is free, as each entry carries its symbol. That symbol must lie below ZANK_COUNT,
// because the constructor uses it as an index unchecked.
constexpr NamedKey kNamedKeys[] = {
    {ZANK_BACKSPACE, "backspace"},
    {ZANK_TAB, "tab"},
    {ZANK_CLEAR, "clear"},
    {ZANK_RETURN, "return"},
    {ZANK_PAUSE, "pause"},
    {ZANK_ESCAPE, "escape"},
    {ZANK_SPACE, "space"},
    {ZANK_EXCLAMATION_MARK, "!"},
    {ZANK_QUOTATION_MARK, "\""},
    {ZANK_NUMBER_SIGN, "#"},
    {ZANK_DOLLAR_SIGN, "$"},
    {ZANK_AMPERSAND, "&"},
    {ZANK_APOSTROPHE, "'"},
    {ZANK_LEFT_PARENTHESIS, "("},
    {ZANK_RIGHT_PARENTHESIS, ")"},
    {ZANK_ASTERISK, "*"},
    {ZANK_PLUS_SIGN, "+"},
    {ZANK_COMMA, ","},
    {ZANK_HYPHEN_MINUS, "-"},
    {ZANK_FULL_STOP, "."},
    {ZANK_SOLIDUS, "/"},
    {ZANK_COLON, ":"},
    {ZANK_SEMICOLON, ";"},
    {ZANK_LESS_THAN_SIGN, "<"},
    {ZANK_EQUALS_SIGN, "="},
    {ZANK_GREATER_THAN_SIGN, ">"},
    {ZANK_QUESTION_MARK, "?"},
    {ZANK_COMMERCIAL_AT, "@"},
    {ZANK_LEFT_SQUARE_BRACKET, "["},
    {ZANK_REVERSE_SOLIDUS, "\\"},
    {ZANK_RIGHT_SQUARE_BRACKET, "]"},
    {ZANK_CIRCUMFLEX_ACCENT, "^"},
    {ZANK_LOW_LINE, "_"},
    {ZANK_GRAVE_ACCENT, "`"},
    {ZANK_DELETE, "delete"},
    {ZANK_KEYPAD_FULL_STOP, "[.]"},
    {ZANK_KEYPAD_SOLIDUS, "[/]"},
    {ZANK_KEYPAD_ASTERISK, "[*]"},
    {ZANK_KEYPAD_HYPHEN_MINUS, "[-]"},
    {ZANK_KEYPAD_PLUS_SIGN, "[+]"},
    {ZANK_KEYPAD_ENTER, "enter"},
    {ZANK_KEYPAD_EQUALS, "equals"},
    {ZANK_UP, "up"},
    {ZANK_DOWN, "down"},
    {ZANK_RIGHT, "right"},
    {ZANK_LEFT, "left"},
    {ZANK_INSERT, "insert"},
    {ZANK_HOME, "home"},
    {ZANK_END, "end"},
    {ZANK_PAGE_UP, "page up"},
    {ZANK_PAGE_DOWN, "page down"},
    {ZANK_NUMLOCK, "numlock"},
    {ZANK_CAPS_LOCK, "caps lock"},
    {ZANK_SCROLL_LOCK, "scroll lock"},
    {ZANK_RIGHT_SHIFT, "right shift"},
    {ZANK_LEFT_SHIFT, "left shift"},
    {ZANK_RIGHT_CTRL, "right ctrl"},
    {ZANK_LEFT_CTRL, "left ctrl"},
    {ZANK_RIGHT_ALT, "right alt"},
    {ZANK_LEFT_ALT, "left alt"},
    {ZANK_RIGHT_META, "right meta"},
    {ZANK_LEFT_META, "left meta"},
    {ZANK_LEFT_SUPER, "left super"},
    {ZANK_RIGHT_SUPER, "right super"},
    {ZANK_ALT_GR, "alt gr"},
    {ZANK_COMPOSE, "compose"},
    {ZANK_HELP, "help"},
    {ZANK_PRINT_SCREEN, "print screen"},
    {ZANK_SYS_REQ, "sys req"},
    {ZANK_BREAK, "break"},
    {ZANK_MENU, "menu"},
    {ZANK_POWER, "power"},
    {ZANK_EURO, "euro"},
    {ZANK_UNDO, "undo"},
};

// The names that follow a pattern are made once, into storage of their own:
// digits and letters name themselves, "world n", "[n]" for the keypad digits
// and "fn" for the function keys.
class KeyNames {
 public:
  // Each loop counts on its symbols having consecutive values. The fixed list comes last, so its
  // name would win over a patterned one for the same symbol.
  KeyNames() {
    for (int d = 0; d <= 9; ++d) Make(ZANK_0 + d, "%c", '0' + d);
    // A letter's symbol is its lower-case character code.
    for (int c = 'a'; c <= 'z'; ++c) Make(c, "%c", c);
    for (int n = 0; n <= ZANK_WORLD_95 - ZANK_WORLD_0; ++n) Make(ZANK_WORLD_0 + n, "world %d", n);
    for (int d = 0; d <= 9; ++d) Make(ZANK_KEYPAD_0 + d, "[%d]", d);
    // The names start at 1 but the offsets at 0: n = 1 fills ZANK_F1 with "f1", and n = 15 fills
    // the symbol 14 places on.
    for (int n = 1; n <= 15; ++n) Make(ZANK_F1 + n - 1, "f%d", n);
    for (const NamedKey& key : kNamedKeys) names_[key.sym] = key.name;
  }

  // Does no range check; ZAN_GetKeyName has to do it first.
  const char* Name(int sym) const { return names_[sym]; }

 private:
  // The size counts the closing null, which makes 9. A longer patterned name would be cut short by
  // snprintf.
  static constexpr int kLongest = sizeof "world 95";

  // The format must take exactly one int, which suits both %c and %d.
  void Make(int sym, const char* format, int value) {
    std::snprintf(made_[sym], sizeof made_[sym], format, value);
    names_[sym] = made_[sym];
  }

  // Null marks a symbol without a name. Patterned entries point into made_, so a copy of the
  // object would still point into the first one's storage.
  const char* names_[ZANK_COUNT] = {};
  char made_[ZANK_COUNT][kLongest] = {};
};

// A local static is built once, even when several threads ask at the same time.
const KeyNames& Names() {
  static const KeyNames names;
  return names;
}

}  // namespace

// Never answers null: a symbol outside the table and one without a name give the same text.
const char* ZAN_GetKeyName(ZANKey key) {
  const int sym = key;
  if (sym < 0 || sym >= ZANK_COUNT) return "unknown key";
  const char* name = Names().Name(sym);
  return name != nullptr ? name : "unknown key";
}
