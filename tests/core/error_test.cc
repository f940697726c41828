#include "core/error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

// Read while the test program's globals are built, before any test can have
// stored an error.
const std::string kMessageAtStart = ZAN_GetError();

// Calls through a pointer escape the compiler's printf checks, which would
// otherwise reject the formats whose conversions take no argument here.
void (*const set_error)(const char*, ...) = ZAN_SetError;

// What the double nearest 1e308 prints as with "%f" (316 characters); worked out
// with Python's own formatting, not this C library's.
const std::string kE308 =
    "100000000000000001097906362944045541740492309677311846336810682903157585404911491537163328978494688"
    "899061249669721172515611590283743140088328307009198146046031271664502933027185697489699588559043338"
    "384466165001178426897626212945177628091195786707458122783970171784415105291802893207873272974885715"
    "430223118336.000000";

class ErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("ZAN_DEBUG");
    ZAN_ClearError();
  }
  void TearDown() override {
    unsetenv("ZAN_DEBUG");
    ZAN_ClearError();
  }
};

TEST_F(ErrorTest, NoMessageIsAnEmptyTextNeverNull) {
  EXPECT_EQ(kMessageAtStart, "");

  ZAN_SetError("Couldn't open %s", "icon.bmp");
  ASSERT_STREQ(ZAN_GetError(), "Couldn't open icon.bmp");
  ZAN_ClearError();
  const char* cleared = ZAN_GetError();
  ASSERT_NE(cleared, nullptr);
  EXPECT_STREQ(cleared, "");

  ZAN_SetError("again");
  EXPECT_STREQ(ZAN_GetError(), "again");
}

struct FormatCase {
  const char* name;
  std::function<void()> set;
  std::string expected;
  friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }
};

class StoredMessageTest : public ErrorTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(StoredMessageTest, ReadsBackAsFormatted) {
  GetParam().set();
  EXPECT_EQ(ZAN_GetError(), GetParam().expected);
}

const std::string kLong300(300, 'a');

INSTANTIATE_TEST_SUITE_P(
    Formats, StoredMessageTest,
    ::testing::Values(
        FormatCase{"PlainText", [] { ZAN_SetError("Invalid bits per pixel (range is {8...32})"); },
                   "Invalid bits per pixel (range is {8...32})"},
        FormatCase{"AllFourKinds",
                   [] { ZAN_SetError("%d/%s/%f/%p", -42, "text", 0.5, reinterpret_cast<void*>(0x1234)); },
                   "-42/text/0.500000/0x1234"},
        FormatCase{"ExtremeIntegers", [] { ZAN_SetError("%d %d", INT_MIN, INT_MAX); },
                   "-2147483648 2147483647"},
        FormatCase{"SixDecimalsRounded", [] { ZAN_SetError("%f|%f", -0.1234567, 2.0); },
                   "-0.123457|2.000000"},
        FormatCase{"SixConversionsKeepFive", [] { ZAN_SetError("%d,%d,%d,%d,%d,%d.", 1, 2, 3, 4, 5, 6); },
                   "1,2,3,4,5,."},
        FormatCase{"TextArgumentCutTo127", [] { ZAN_SetError("%s", kLong300.c_str()); },
                   std::string(127, 'a')},
        FormatCase{"FormatCutTo127", [] { set_error((std::string(120, 'f') + "%s0123456789").c_str(), "x"); },
                   std::string(120, 'f') + "x01234"},
        FormatCase{"LoneTrailingPercent", [] { set_error("Done 100%"); }, "Done 100"},
        FormatCase{"DoublePercent", [] { set_error("100%% of %d, %%d", 7); }, "100% of 7, %d"},
        // These conversions take no argument, so the 7 goes to the %d.
        FormatCase{"UnstoredConversions", [] { set_error("[%x|%c|%u|%i|%d]", 7); }, "[||||7]"},
        FormatCase{"NullText",
                   [] {
                     const char* volatile none = nullptr;  // unknown to the compiler's checks
                     ZAN_SetError("<%s>", none);
                   },
                   "<(null)>"},
        FormatCase{"ReportsItsOwnEarlierMessage",
                   [] {
                     ZAN_SetError("Symbol not found");
                     ZAN_SetError("Failed loading %s: %s", "x", ZAN_GetError());
                   },
                   "Failed loading x: Symbol not found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ErrorTest, StoresAtMostFiveArguments) {
  ZAN_SetError("%s %d %f %p %d %d", "a", 1, 1.0, static_cast<void*>(nullptr), 4, 5);
  EXPECT_EQ(ZAN_GetErrorBuffer()->arg_count, 5);
  set_error("%d %%d %x", 1);
  EXPECT_EQ(ZAN_GetErrorBuffer()->arg_count, 1);
}

// The output stops at 1023 characters: a number is written whole or not at
// all, a text is cut where the room ends, and the walk goes on after a number
// that did not fit.
TEST_F(ErrorTest, OutputLimitOf1023Characters) {
  const std::string three = kE308 + kE308 + kE308;  // 948 characters
  ASSERT_EQ(three.size(), 948u);

  set_error(("%f%f%f" + std::string(70, '.') + "%d").c_str(), 1e308, 1e308, 1e308, 12345);
  EXPECT_EQ(ZAN_GetError(), three + std::string(70, '.') + "12345") << "a number that just fits is written";

  set_error(("%f%f%f" + std::string(71, '.') + "%dabcdef").c_str(), 1e308, 1e308, 1e308, 12345);
  EXPECT_EQ(ZAN_GetError(), three + std::string(71, '.') + "abcd") << "a number one short of room is dropped";

  set_error("%f%f%f%f%d", 1e308, 1e308, 1e308, 1e308, 12345);
  EXPECT_EQ(ZAN_GetError(), three + "12345");

  set_error(("%f%f%f" + std::string(70, '.') + "%s!").c_str(), 1e308, 1e308, 1e308, "abcdefgh");
  EXPECT_EQ(ZAN_GetError(), three + std::string(70, '.') + "abcde");
}

// Records built by hand reach what a stored format alone cannot: cells the
// store did not fill and formats that end in the middle of a conversion.
TEST(FormatErrorTest, HandBuiltRecords) {
  struct Case {
    const char* format;  // may hold an early terminator
    std::size_t format_size;
    const char* expected;
  };
  const Case cases[] = {
      {"%d%S2%d", 8, "14"},        // skips cells 1 and 2
      {"%S9%d|%s|%f", 12, "||"},   // past the five cells: nothing, and no read
      {"%S4%d%d", 8, "5"},         // cell 4 is the last one
      {"%Sx%d", 6, "x1"},          // %S without a digit is an unknown pair
      {"abc%S", 6, "abc"},         // ... even at the very end
      {"abc%\0%dXYZ", 10, "abc"},  // a lone % must not step over the terminator
  };
  for (const Case& c : cases) {
    ErrorRecord record{};
    record.set = 1;
    std::memcpy(record.format, c.format, c.format_size);
    for (int i = 0; i < kErrorMaxArgs; ++i) record.args[i].value_l = i + 1;
    record.arg_count = kErrorMaxArgs;
    char out[kErrorMessageLimit + 1];
    std::memset(out, '#', sizeof out);
    EXPECT_STREQ(ZAN_FormatError(&record, out), c.expected) << "format " << c.format;
  }
}

TEST(FormatErrorTest, ClearedRecordShowsNothing) {
  ErrorRecord record{};
  std::strcpy(record.format, "stale %d");
  record.arg_count = 1;
  record.args[0].value_l = 3;
  char out[kErrorMessageLimit + 1] = "left over";
  EXPECT_STREQ(ZAN_FormatError(&record, out), "");
}

TEST_F(ErrorTest, FixedMessagesByCode) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {ZAN_ERR_OUT_OF_MEMORY, "Out of memory"},
      {ZAN_ERR_READ, "Error reading from datastream"},
      {ZAN_ERR_WRITE, "Error writing to datastream"},
      {ZAN_ERR_SEEK, "Error seeking in datastream"},
      {4, "Unknown ZAN error"},
      {-1, "Unknown ZAN error"},
  };
  for (const auto& c : cases) {
    ZAN_ClearError();
    ZAN_SetErrorCode(static_cast<ZAN_errorcode>(c.code));
    EXPECT_STREQ(ZAN_GetError(), c.text) << "code " << c.code;
  }
}

// Two threads that read their messages at once each keep their own text.
TEST_F(ErrorTest, EachThreadFormatsIntoItsOwnBuffer) {
  ZAN_SetError("first %d", 1);
  const char* mine = ZAN_GetError();
  std::string other;
  const char* theirs = nullptr;
  std::thread reader([&] {
    ZAN_SetError("second %d", 2);
    theirs = ZAN_GetError();
    other = theirs;
  });
  reader.join();
  EXPECT_EQ(other, "second 2");
  EXPECT_NE(mine, theirs);
  EXPECT_STREQ(mine, "first 1");
}

// Redirects the standard error stream into a temporary file.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = dup(STDERR_FILENO);
    dup2(fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    if (saved_ >= 0) Finish();
  }
  std::string Finish() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    std::string text;
    std::rewind(file_);
    char chunk[256];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, n);
    std::fclose(file_);
    return text;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

TEST_F(ErrorTest, DebugEchoesEachStoredMessageOnce) {
  const struct {
    const char* value;  // null: ZAN_DEBUG not defined
    const char* expected;
  } cases[] = {
      {nullptr, ""},
      {"1", "ZAN_SetError: Couldn't open icon.bmp\nZAN_SetError: Out of memory\n"},
      {"", "ZAN_SetError: Couldn't open icon.bmp\nZAN_SetError: Out of memory\n"},
  };
  for (const auto& c : cases) {
    if (c.value) {
      setenv("ZAN_DEBUG", c.value, 1);
    } else {
      unsetenv("ZAN_DEBUG");
    }
    StderrCapture capture;
    ZAN_SetError("Couldn't open %s", "icon.bmp");
    ZAN_GetError();
    ZAN_SetErrorCode(ZAN_ERR_OUT_OF_MEMORY);
    ZAN_ClearError();
    EXPECT_EQ(capture.Finish(), c.expected) << "ZAN_DEBUG=" << (c.value ? c.value : "(undefined)");
  }
}

// The echo formats on its own; a message read before it stays readable.
TEST_F(ErrorTest, DebugEchoLeavesTheReadMessageAlone) {
  ZAN_SetError("earlier");
  const char* earlier = ZAN_GetError();
  setenv("ZAN_DEBUG", "1", 1);
  StderrCapture capture;
  ZAN_SetError("later");
  EXPECT_EQ(capture.Finish(), "ZAN_SetError: later\n");
  EXPECT_STREQ(earlier, "earlier");
}

}  // namespace
