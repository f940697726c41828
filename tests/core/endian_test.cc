/*
 * Checks the functions that read and write 16, 32 and 64 bit integers in a fixed byte order on a
 * stream. Tables of cases run over memory streams and compare values, bytes and the final
 * position. Further tests cover values cut short, in memory and in a temporary file, where the two
 * kinds of stream differ. The last group uses a stream with its own slots, which logs the calls
 * and so shows how the functions treat a slot's arguments and result.
 */
#include "zan/endian.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "zan/error.h"
#include "zan/rwops.h"

namespace {

using Bytes = std::array<Uint8, 8>;

// Each byte equals its place counted from 1, so a wrong order is readable from the failing value:
// the first two bytes give 0x0201 in little endian and 0x0102 in big endian.
const Bytes kAscending = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
// High bits set in every byte, so a sign extension anywhere shows.
const Bytes kHighBits = {0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12};

// The callable returns Uint64 so that all widths fit one table. Narrower unsigned results widen
// with zeros; a sign-extended one would arrive with its upper bits set and fail the comparison.
struct ReadCase {
  const char* name;
  std::function<Uint64(ZAN_RW*)> read;
  Sint32 width;
  Bytes bytes;
  Uint64 expected;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

// The stream holds eight bytes whatever the width, so a function that reads too much still
// succeeds and is caught by the position.
TEST_P(ReadTest, KnownBytesGiveKnownValue) {
  const ReadCase& c = GetParam();
  ZAN_RW* rw = ZAN_RWFromConstMem(c.bytes.data(), static_cast<Sint32>(c.bytes.size()));
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(c.read(rw), c.expected);
  // Seeking by 0 from the current place changes nothing and returns the position.
  EXPECT_EQ(rw->seek(rw, 0, ZAN_SEEK_CUR), c.width);
  rw->close(rw);
}

// The closing lambda names each test after its case. GoogleTest requires these names to be unique
// in the suite and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTest,
    ::testing::Values(ReadCase{"LE16", ZAN_ReadLE16, 2, kAscending, 0x0201},
                      ReadCase{"BE16", ZAN_ReadBE16, 2, kAscending, 0x0102},
                      ReadCase{"LE32", ZAN_ReadLE32, 4, kAscending, 0x04030201},
                      ReadCase{"BE32", ZAN_ReadBE32, 4, kAscending, 0x01020304},
                      ReadCase{"LE64", ZAN_ReadLE64, 8, kAscending, 0x0807060504030201},
                      ReadCase{"BE64", ZAN_ReadBE64, 8, kAscending, 0x0102030405060708},
                      ReadCase{"LE16HighBits", ZAN_ReadLE16, 2, kHighBits, 0xDEF0},
                      ReadCase{"BE16HighBits", ZAN_ReadBE16, 2, kHighBits, 0xF0DE},
                      ReadCase{"LE32HighBits", ZAN_ReadLE32, 4, kHighBits, 0x9ABCDEF0},
                      ReadCase{"BE32HighBits", ZAN_ReadBE32, 4, kHighBits, 0xF0DEBC9A},
                      ReadCase{"LE64HighBits", ZAN_ReadLE64, 8, kHighBits, 0x123456789ABCDEF0},
                      ReadCase{"BE64HighBits", ZAN_ReadBE64, 8, kHighBits, 0xF0DEBC9A78563412}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
  const char* name;
  std::function<Sint32(ZAN_RW*)> write;
  Sint32 width;
  Bytes expected;  // the first width bytes are the ones written
  friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

class WriteTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(WriteTest, ValueBecomesKnownBytes) {
  const WriteCase& c = GetParam();
  // Two bytes longer than the widest value and filled with 0xEE, so that a write past its width
  // changes a byte that the loop checks.
  std::array<Uint8, 10> block;
  block.fill(0xEE);
  ZAN_RW* rw = ZAN_RWFromMem(block.data(), static_cast<Sint32>(block.size()));
  ASSERT_NE(rw, nullptr);
  // The result counts objects, not bytes: one whole value is 1 at every width.
  EXPECT_EQ(c.write(rw), 1);
  EXPECT_EQ(rw->seek(rw, 0, ZAN_SEEK_CUR), c.width);
  for (Sint32 i = 0; i < static_cast<Sint32>(block.size()); ++i) {
    EXPECT_EQ(block[i], i < c.width ? c.expected[i] : 0xEE) << "byte " << i;
  }
  rw->close(rw);
}

// Each pair of orders writes mirrored values that must produce the same bytes: 0x04030201 in
// little endian and 0x01020304 in big endian both become 01 02 03 04.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteTest,
    ::testing::Values(
        WriteCase{"LE16", [](ZAN_RW* rw) { return ZAN_WriteLE16(rw, 0x0201); }, 2, kAscending},
        WriteCase{"BE16", [](ZAN_RW* rw) { return ZAN_WriteBE16(rw, 0x0102); }, 2, kAscending},
        WriteCase{"LE32", [](ZAN_RW* rw) { return ZAN_WriteLE32(rw, 0x04030201); }, 4, kAscending},
        WriteCase{"BE32", [](ZAN_RW* rw) { return ZAN_WriteBE32(rw, 0x01020304); }, 4, kAscending},
        WriteCase{"LE64", [](ZAN_RW* rw) { return ZAN_WriteLE64(rw, 0x0807060504030201); }, 8, kAscending},
        WriteCase{"BE64", [](ZAN_RW* rw) { return ZAN_WriteBE64(rw, 0x0102030405060708); }, 8, kAscending},
        WriteCase{"BE16HighBits", [](ZAN_RW* rw) { return ZAN_WriteBE16(rw, 0xF0DE); }, 2, kHighBits},
        WriteCase{"BE32HighBits", [](ZAN_RW* rw) { return ZAN_WriteBE32(rw, 0xF0DEBC9A); }, 4, kHighBits},
        WriteCase{"LE64HighBits", [](ZAN_RW* rw) { return ZAN_WriteLE64(rw, 0x123456789ABCDEF0); }, 8,
                  kHighBits},
        WriteCase{"BE64HighBits", [](ZAN_RW* rw) { return ZAN_WriteBE64(rw, 0xF0DEBC9A78563412); }, 8,
                  kHighBits}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteResultTest, IsTheWriteSlotsResult) {
  Uint8 block[8] = {};
  ZAN_RW* rw = ZAN_RWFromConstMem(block, sizeof block);
  ASSERT_NE(rw, nullptr);
  ZAN_ClearError();
  EXPECT_EQ(ZAN_WriteBE32(rw, 0x01020304), -1);
  EXPECT_STREQ(ZAN_GetError(), "Can't write to read-only memory");
  rw->close(rw);

  // Only three bytes of the block belong to the stream, so a 32 bit value does not fit. It must
  // write nothing, not even the part that has room.
  rw = ZAN_RWFromMem(block, 3);
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(ZAN_WriteLE32(rw, 0x04030201), 0);
  EXPECT_EQ(block[0], 0);
  // This fits only if the refused write left the position alone. It takes bytes 0 and 1, so the
  // next value finds one byte of room and leaves block[2] at 0.
  EXPECT_EQ(ZAN_WriteLE16(rw, 0x0201), 1);
  EXPECT_EQ(ZAN_WriteLE16(rw, 0x0403), 0);
  EXPECT_EQ(block[2], 0);
  rw->close(rw);
}

// A memory stream reads whole objects only, so a value cut short there reads
// nothing at all and leaves the position where it was.
TEST(CutShortTest, MemoryStreamGivesZeroAndStays) {
  const Uint8 bytes[3] = {0xAA, 0xBB, 0xCC};
  ZAN_RW* rw = ZAN_RWFromConstMem(bytes, sizeof bytes);
  ASSERT_NE(rw, nullptr);
  // Four bytes are wanted and three are there, so the result is 0 and the 16 bit read below still
  // starts at 0xAA.
  EXPECT_EQ(ZAN_ReadBE32(rw), 0u);
  EXPECT_EQ(rw->seek(rw, 0, ZAN_SEEK_CUR), 0);
  EXPECT_EQ(ZAN_ReadBE16(rw), 0xAABB);
  // Only 0xCC is left, too little for either width.
  EXPECT_EQ(ZAN_ReadLE16(rw), 0u);
  EXPECT_EQ(ZAN_ReadLE64(rw), 0u);
  rw->close(rw);
}

// A buffered file hands over the bytes it has even when the object is not
// complete: they come back in their places, the rest zero.
TEST(CutShortTest, FileStreamKeepsTheBytesThatArrived) {
  // An empty TMPDIR counts as unset; otherwise the file would be placed in the root directory.
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zan_endian_XXXXXX";
  // mkstemp replaces the X characters in place, so it needs a writable array with a terminating
  // zero.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  ASSERT_GE(fd, 0);
  // Two bytes for a complete first value and three for the one that is cut short.
  const Uint8 bytes[5] = {0x01, 0x02, 0xAA, 0xBB, 0xCC};
  ASSERT_EQ(write(fd, bytes, sizeof bytes), static_cast<ssize_t>(sizeof bytes));
  close(fd);

  struct Case {
    const char* name;
    std::function<Uint64(ZAN_RW*)> read;
    Uint64 expected;
  };
  // The bytes AA BB CC keep the places they have in the file. In little endian they are the lowest
  // three bytes of the value, in big endian the highest three.
  const Case cases[] = {
      {"LE32", ZAN_ReadLE32, 0x00CCBBAA},
      {"BE32", ZAN_ReadBE32, 0xAABBCC00},
      {"LE64", ZAN_ReadLE64, 0x0000000000CCBBAA},
      {"BE64", ZAN_ReadBE64, 0xAABBCC0000000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new stream for each case starts again at the first byte; the 16 bit read then leaves
    // exactly three bytes.
    ZAN_RW* rw = ZAN_RWFromFile(name.data(), "rb");
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(ZAN_ReadBE16(rw), 0x0102);
    EXPECT_EQ(c.read(rw), c.expected);
    EXPECT_EQ(ZAN_ReadLE16(rw), 0u);
    rw->close(rw);
  }
  std::remove(name.data());
}

// Every call the byte-order functions make on a stream of our own, which
// serves and takes fixed bytes.
struct CallLog {
  std::vector<std::string> calls;
  // Eight bytes, the widest value any of the functions asks for.
  Bytes served = kHighBits;
  Sint32 write_result = 1;
};

// The slots are plain function pointers, so the lambdas cannot capture and find the log through
// user.data1. The log must therefore outlive the stream.
ZAN_RW* NewLoggingStream(CallLog* log) {
  ZAN_RW* rw = ZAN_AllocRW();
  if (rw == nullptr) return nullptr;
  rw->state.user.data1 = log;
  // Logged although no case expects it: a stray seek would make the list of calls differ.
  rw->seek = [](ZAN_RW* self, Sint32 offset, Sint32 whence) -> Sint32 {
    static_cast<CallLog*>(self->state.user.data1)
        ->calls.push_back("seek " + std::to_string(offset) + " " + std::to_string(whence));
    return -1;
  };
  rw->read = [](ZAN_RW* self, void* ptr, Sint32 size, Sint32 maxnum) -> Sint32 {
    auto* log = static_cast<CallLog*>(self->state.user.data1);
    log->calls.push_back("read " + std::to_string(size) + " " + std::to_string(maxnum));
    // The size check keeps the copy within the eight served bytes.
    if (size > 0 && size <= 8) std::memcpy(ptr, log->served.data(), static_cast<std::size_t>(size));
    return 1;
  };
  rw->write = [](ZAN_RW* self, const void*, Sint32 size, Sint32 num) -> Sint32 {
    auto* log = static_cast<CallLog*>(self->state.user.data1);
    log->calls.push_back("write " + std::to_string(size) + " " + std::to_string(num));
    return log->write_result;
  };
  // Frees the stream but not the log, which belongs to the test and is still readable afterwards.
  rw->close = [](ZAN_RW* self) -> Sint32 {
    ZAN_FreeRW(self);
    return 0;
  };
  return rw;
}

struct CallCase {
  const char* name;
  std::function<Uint64(ZAN_RW*)> call;
  const char* expected_call;
  friend void PrintTo(const CallCase& c, std::ostream* os) { *os << c.name; }
};

class OneCallTest : public ::testing::TestWithParam<CallCase> {};

TEST_P(OneCallTest, MakesExactlyOneCallForTheWholeValue) {
  const CallCase& c = GetParam();
  CallLog log;
  // One written object would normally answer 1, so 7 shows that the result comes from the slot and
  // is not made up by the function.
  log.write_result = 7;
  ZAN_RW* rw = NewLoggingStream(&log);
  ASSERT_NE(rw, nullptr);
  const Uint64 result = c.call(rw);
  // The whole list is compared, so reading byte by byte or in two halves fails even when the value
  // is right.
  EXPECT_EQ(log.calls, std::vector<std::string>{c.expected_call});
  // Writes pass the slot's answer through unchanged.
  if (std::string(c.expected_call).starts_with("write")) {
    EXPECT_EQ(result, 7u);
  }
  rw->close(rw);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OneCallTest,
    ::testing::Values(
        CallCase{"ReadLE16", ZAN_ReadLE16, "read 2 1"}, CallCase{"ReadBE16", ZAN_ReadBE16, "read 2 1"},
        CallCase{"ReadLE32", ZAN_ReadLE32, "read 4 1"}, CallCase{"ReadBE32", ZAN_ReadBE32, "read 4 1"},
        CallCase{"ReadLE64", ZAN_ReadLE64, "read 8 1"}, CallCase{"ReadBE64", ZAN_ReadBE64, "read 8 1"},
        CallCase{"WriteLE16", [](ZAN_RW* rw) { return ZAN_WriteLE16(rw, 1); }, "write 2 1"},
        CallCase{"WriteBE16", [](ZAN_RW* rw) { return ZAN_WriteBE16(rw, 1); }, "write 2 1"},
        CallCase{"WriteLE32", [](ZAN_RW* rw) { return ZAN_WriteLE32(rw, 1); }, "write 4 1"},
        CallCase{"WriteBE32", [](ZAN_RW* rw) { return ZAN_WriteBE32(rw, 1); }, "write 4 1"},
        CallCase{"WriteLE64", [](ZAN_RW* rw) { return ZAN_WriteLE64(rw, 1); }, "write 8 1"},
        CallCase{"WriteBE64", [](ZAN_RW* rw) { return ZAN_WriteBE64(rw, 1); }, "write 8 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The read functions do not look at the count: a stream that answers 0 but
// delivered bytes still gives them back.
TEST(ReadCountTest, IsNotLookedAt) {
  CallLog log;
  ZAN_RW* rw = NewLoggingStream(&log);
  ASSERT_NE(rw, nullptr);
  // Replaces the logging slot with one that delivers a single byte and reports 0 objects.
  rw->read = [](ZAN_RW*, void* ptr, Sint32, Sint32) -> Sint32 {
    std::memset(ptr, 0x5A, 1);
    return 0;
  };
  // The other three bytes must be zero, so the value has to be cleared before the read. The one
  // byte that arrived is the lowest in little endian and the highest in big endian.
  EXPECT_EQ(ZAN_ReadLE32(rw), 0x0000005Au);
  EXPECT_EQ(ZAN_ReadBE32(rw), 0x5A000000u);
  rw->close(rw);
}

}  // namespace
