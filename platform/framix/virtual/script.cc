// Parsing the virtual display's input script.
#include "platform/framix/virtual/script.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace framix::script {

namespace {

// Turns the text of an input script into a list of commands, stopping at the first line it cannot
// read. Parse splits each line into words, ParseLine matches the first word to a command and
// checks the rest through the number and button helpers, and the filled command is appended in
// file order. Nothing is kept between calls, and a fault is handed back as text, not printed.
bool Number(const std::string& word, long max, long* out) {
  if (word.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(word.c_str(), &end, 0);
  // The whole word must be used up, so "12ms" fails at the m; errno catches values too large for a
  // long.
  if (errno != 0 || *end != '\0' || v < 0 || v > max) return false;
  *out = v;
  return true;
}

bool SignedNumber(const std::string& word, long* out) {
  // The sign is taken off first because Number refuses negatives: "-5" is read as 5 and negated,
  // while "--5" fails on its second minus.
  if (!word.empty() && word[0] == '-') {
    long v = 0;
    if (!Number(word.substr(1), 32767, &v)) return false;
    *out = -v;
    return true;
  }
  return Number(word, 32767, out);
}

// 0 means no such button; ParseLine tests for it before it fills in the command.
int ButtonNumber(const std::string& word) {
  if (word == "left") return 1;
  if (word == "right") return 2;
  if (word == "middle") return 3;
  return 0;
}

// One line's command; an empty answer on success, else what is wrong.
std::string ParseLine(const std::vector<std::string>& w, Command* c) {
  const std::string& verb = w[0];
  const std::size_t args = w.size() - 1;
  long x = 0, y = 0;
  if (verb == "wait") {
    if (args != 1 || !Number(w[1], 24L * 3600 * 1000, &x)) return "wait takes a number of milliseconds";
    c->kind = Command::kWait;
    c->a = x;
  } else if (verb == "move") {
    if (args != 2 || !SignedNumber(w[1], &x) || !SignedNumber(w[2], &y)) return "move takes X and Y";
    c->kind = Command::kMove;
    c->a = x;
    c->b = y;
  } else if (verb == "press" || verb == "release" || verb == "click") {
    if (args != 1 || ButtonNumber(w[1]) == 0) return verb + " takes left, right or middle";
    c->kind = Command::kButton;
    c->a = ButtonNumber(w[1]);
    // press sets down alone, release sets up alone, and click sets both, which the player runs as
    // down, then up.
    c->down = verb != "release";
    c->up = verb != "press";
  } else if (verb == "key" || verb == "keydown" || verb == "keyup") {
    long scan = 0, ch = 0, vk = 0;
    if (args < 1 || args > 3 || !Number(w[1], 255, &scan)) return verb + " takes a scan code of 0 to 255";
    if (args >= 2) {
      const std::string& chw = w[2];
      // A single character stands for itself, digits included: "5" gives 53, and "0x35" goes
      // through Number to the same 53.
      if (chw.size() == 1) {
        ch = static_cast<unsigned char>(chw[0]);
      } else if (!Number(chw, 0xFFFF, &ch)) {
        return "the character is one character or a number below 65536";
      }
    }
    if (args == 3 && !Number(w[3], 0xFFFF, &vk)) return "the virtual key is a number below 65536";
    c->kind = Command::kKey;
    c->scan = static_cast<UCHAR>(scan);
    c->ch = static_cast<USHORT>(ch);
    c->vk = static_cast<USHORT>(vk);
    c->down = verb != "keyup";
    c->up = verb != "keydown";
  } else if (verb == "focus") {
    if (args != 1 || (w[1] != "in" && w[1] != "out")) return "focus takes in or out";
    c->kind = Command::kFocus;
    c->down = w[1] == "in";
  } else if (verb == "close") {
    if (args != 0) return "close takes nothing";
    c->kind = Command::kClose;
  } else if (verb == "capture") {
    if (args != 1) return "capture takes one file name";
    c->kind = Command::kCapture;
    c->path = w[1];
  } else {
    return "unknown command \"" + verb + "\"";
  }
  return {};
}

}  // namespace

bool Parse(const std::string& text, std::vector<Command>* out, std::string* error) {
  out->clear();
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty() || w[0][0] == '#') continue;
    Command c;
    c.line = number;
    // After a fault the commands of earlier lines are still in *out, so callers must go by the
    // return value.
    const std::string fault = ParseLine(w, &c);
    if (!fault.empty()) {
      *error = "line " + std::to_string(number) + ": " + fault;
      return false;
    }
    out->push_back(c);
  }
  return true;
}

}  // namespace framix::script
