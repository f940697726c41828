/*
 * Checks streams over memory, files and a caller's own kind, all driven through the function slots
 * of a ZAN_RW record. Memory streams clamp every valid seek to their block and move whole objects
 * only, while file streams report a bad seek as an error. The memory tests fill a block with its
 * own indexes, so a byte's value tells its position; the file tests work on a temporary file whose
 * content is read back after the stream is closed. Closing ends a stream's life, so each test does
 * it last or checks what it leaves behind.
 */
#include "zan/rwops.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "zan/error.h"

namespace {

// A seek by nothing from the current position returns that position without moving it.
Sint32 Tell(ZAN_RW* rw) { return rw->seek(rw, 0, ZAN_SEEK_CUR); }

// A ten-byte block holding 0, 1, ..., 9, so every byte shows where it came from.
class MemStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::iota(block.begin(), block.end(), Uint8{0});
    ZAN_ClearError();
  }
  std::array<Uint8, 10> block{};
};

// Moves to from first, then seeks by offset; expected is both the return value and the position
// that must be found afterwards.
struct SeekCase {
  const char* name;
  Sint32 from;  // position before the seek
  Sint32 offset;
  Sint32 whence;
  Sint32 expected;
  friend void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.name; }
};

class MemSeekTest : public MemStreamTest, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(MemSeekTest, ClampsToTheBlockAndReadsFromTheNewPosition) {
  const SeekCase& c = GetParam();
  ZAN_RW* rw = ZAN_RWFromMem(block.data(), static_cast<Sint32>(block.size()));
  ASSERT_NE(rw, nullptr);
  // The starting point has to lie within 0 to 10, otherwise this seek would be clamped as well and
  // the case would start elsewhere.
  ASSERT_EQ(rw->seek(rw, c.from, ZAN_SEEK_SET), c.from);

  EXPECT_EQ(rw->seek(rw, c.offset, c.whence), c.expected);
  EXPECT_EQ(Tell(rw), c.expected);
  // Clamping is a normal result, so no message may be stored.
  EXPECT_STREQ(ZAN_GetError(), "");
  Uint8 byte = 0xEE;
  // Below 10 one byte can be read and equals the position. At 10 nothing is read, and the 0xEE put
  // there beforehand has to survive. EndBack goes to 10 - 3 = 7 and reads a 7.
  EXPECT_EQ(rw->read(rw, &byte, 1, 1), c.expected < 10 ? 1 : 0);
  EXPECT_EQ(byte, c.expected < 10 ? c.expected : 0xEE);
  EXPECT_EQ(rw->close(rw), 0);
}

// The huge offsets guard the addition: 9 + 0x7FFFFFFF does not fit in 32 signed bits, and a
// wrapped, negative sum would be clamped to 0 where 10 is right. CurBackPastStart shows the plain
// case, 4 - 5 = -1, which becomes 0.
INSTANTIATE_TEST_SUITE_P(Cases, MemSeekTest,
                         ::testing::Values(SeekCase{"SetInside", 0, 3, ZAN_SEEK_SET, 3},
                                           SeekCase{"SetBeforeStart", 5, -100, ZAN_SEEK_SET, 0},
                                           SeekCase{"SetPastEnd", 0, 100, ZAN_SEEK_SET, 10},
                                           SeekCase{"CurForward", 4, 3, ZAN_SEEK_CUR, 7},
                                           SeekCase{"CurBackPastStart", 4, -5, ZAN_SEEK_CUR, 0},
                                           SeekCase{"CurPastEnd", 4, 7, ZAN_SEEK_CUR, 10},
                                           SeekCase{"EndBack", 2, -3, ZAN_SEEK_END, 7},
                                           SeekCase{"EndForward", 2, 5, ZAN_SEEK_END, 10},
                                           SeekCase{"EndBeforeStart", 2, -11, ZAN_SEEK_END, 0},
                                           SeekCase{"HugeOffsetsDoNotWrap", 9, 0x7FFFFFFF, ZAN_SEEK_CUR, 10},
                                           SeekCase{"HugeNegativeOffset", 1, INT32_MIN, ZAN_SEEK_END, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemStreamTest, UnknownWhenceFailsAndKeepsThePosition) {
  ZAN_RW* rw = ZAN_RWFromMem(block.data(), static_cast<Sint32>(block.size()));
  ASSERT_NE(rw, nullptr);
  ASSERT_EQ(rw->seek(rw, 4, ZAN_SEEK_SET), 4);
  // Neither value names an origin. Had one been accepted, the offset of 2 would have moved the
  // stream away from 4.
  for (Sint32 whence : {3, -1}) {
    ZAN_ClearError();
    EXPECT_EQ(rw->seek(rw, 2, whence), -1);
    EXPECT_STREQ(ZAN_GetError(), "Unknown value for 'whence'");
    EXPECT_EQ(Tell(rw), 4);
  }
  rw->close(rw);
}

struct TransferCase {
  const char* name;
  Sint32 from;
  Sint32 size;
  Sint32 count;
  Sint32 expected;  // objects moved; expected * size bytes move
  friend void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }
};

// Reads and writes share this table, so both must count alike. From position 0, objects of 4 bytes
// fit twice into 10, and the 2 bytes left over are not touched. From position 3, 100 single bytes
// shrink to 7. In the wrapping case a product of 2 would suggest that not even one object is
// wanted, whereas 10 / 3 gives the right answer, 3.
const auto kTransferCases = ::testing::Values(
    TransferCase{"AllFit", 0, 2, 3, 3}, TransferCase{"ExactlyToTheEnd", 0, 5, 2, 2},
    TransferCase{"WholeObjectsOnly", 0, 4, 3, 2}, TransferCase{"OneOfFourWithSixLeft", 4, 4, 1, 1},
    TransferCase{"PartialObjectAtEnd", 8, 4, 1, 0}, TransferCase{"AtTheEnd", 10, 1, 5, 0},
    TransferCase{"ByteCountClamped", 3, 1, 100, 7}, TransferCase{"ZeroCount", 0, 4, 0, 0},
    TransferCase{"ObjectLargerThanBlock", 0, 11, 1, 0},
    // 3 * 0x55555556 is 2 in 32-bit arithmetic.
    TransferCase{"ProductThatWraps", 0, 3, 0x55555556, 3}, TransferCase{"NegativeCount", 0, 2, -1, 0},
    TransferCase{"NegativeSize", 0, -2, 3, 0});

class MemReadTest : public MemStreamTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(MemReadTest, ReadsWholeObjectsBeforeTheEnd) {
  const TransferCase& c = GetParam();
  // Reading uses the read-only constructor and writing the other one, so the table covers both
  // kinds of memory stream.
  ZAN_RW* rw = ZAN_RWFromConstMem(block.data(), static_cast<Sint32>(block.size()));
  ASSERT_NE(rw, nullptr);
  ASSERT_EQ(rw->seek(rw, c.from, ZAN_SEEK_SET), c.from);
  // Larger than the block and filled with a marker, so bytes delivered beyond the expected amount
  // would show.
  std::array<Uint8, 16> out;
  out.fill(0xEE);

  EXPECT_EQ(rw->read(rw, out.data(), c.size, c.count), c.expected);
  const Sint32 bytes = c.expected * c.size;
  EXPECT_EQ(Tell(rw), c.from + bytes);
  for (Sint32 i = 0; i < static_cast<Sint32>(out.size()); ++i) {
    // With 2 objects of 4 bytes from position 0, out[0] to out[7] hold 0 to 7 and the other eight
    // bytes stay 0xEE.
    EXPECT_EQ(out[i], i < bytes ? c.from + i : 0xEE) << "byte " << i;
  }
  EXPECT_STREQ(ZAN_GetError(), "");
  rw->close(rw);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemReadTest, kTransferCases,
                         [](const auto& info) { return std::string(info.param.name); });

class MemWriteTest : public MemStreamTest, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(MemWriteTest, WritesWholeObjectsBeforeTheEndAndNeverGrows) {
  const TransferCase& c = GetParam();
  ZAN_RW* rw = ZAN_RWFromMem(block.data(), static_cast<Sint32>(block.size()));
  ASSERT_NE(rw, nullptr);
  ASSERT_EQ(rw->seek(rw, c.from, ZAN_SEEK_SET), c.from);
  std::array<Uint8, 16> source;
  // Starts at 0xA0, so no source byte can be mistaken for one of the block's own values 0 to 9.
  std::iota(source.begin(), source.end(), Uint8{0xA0});

  EXPECT_EQ(rw->write(rw, source.data(), c.size, c.count), c.expected);
  const Sint32 bytes = c.expected * c.size;
  EXPECT_EQ(Tell(rw), c.from + bytes);
  for (Sint32 i = 0; i < static_cast<Sint32>(block.size()); ++i) {
    // Marks the range that should have changed. Writing 7 bytes from position 3 puts 0xA0 to 0xA6
    // into block[3] to block[9], while block[0] to block[2] keep their indexes.
    const bool written = i >= c.from && i < c.from + bytes;
    EXPECT_EQ(block[i], written ? 0xA0 + (i - c.from) : i) << "byte " << i;
  }
  rw->close(rw);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemWriteTest, kTransferCases,
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MemStreamTest, ReadingPastTheEndIsNotAnError) {
  ZAN_RW* rw = ZAN_RWFromMem(block.data(), static_cast<Sint32>(block.size()));
  ASSERT_NE(rw, nullptr);
  ASSERT_EQ(rw->seek(rw, 4, ZAN_SEEK_SET), 4);
  Uint8 out[4];
  EXPECT_EQ(rw->read(rw, out, 4, 1), 1);
  // The first read ends at 8, which leaves 2 bytes, less than one object. The call returns 0, and
  // the position stays at 8 instead of moving to the end.
  EXPECT_EQ(rw->read(rw, out, 4, 1), 0);
  EXPECT_EQ(Tell(rw), 8);
  EXPECT_STREQ(ZAN_GetError(), "");
  rw->close(rw);
}

TEST_F(MemStreamTest, ReadOnlyStreamRefusesEveryWrite) {
  ZAN_RW* rw = ZAN_RWFromConstMem(block.data(), static_cast<Sint32>(block.size()));
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(rw->type, static_cast<Uint32>(ZAN_RW_TYPE_CONST_MEMORY));
  ASSERT_EQ(rw->seek(rw, 2, ZAN_SEEK_SET), 2);
  const Uint8 source[4] = {0xA0, 0xA1, 0xA2, 0xA3};

  // A refusal is -1 with a message, unlike the plain 0 that a writable stream returns when its
  // block is full.
  EXPECT_EQ(rw->write(rw, source, 1, 4), -1);
  EXPECT_STREQ(ZAN_GetError(), "Can't write to read-only memory");
  EXPECT_EQ(Tell(rw), 2);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(block[i], i);
  Uint8 out[2] = {};
  // The refused write leaves the stream usable, and reading goes on from position 2.
  EXPECT_EQ(rw->read(rw, out, 2, 1), 1);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[1], 3);
  EXPECT_EQ(rw->close(rw), 0);
}

TEST_F(MemStreamTest, EmptyBlockMovesNothing) {
  // A null block is accepted as long as its size is 0; with a size of 10 it is refused in the next
  // test.
  for (void* mem : {static_cast<void*>(block.data()), static_cast<void*>(nullptr)}) {
    ZAN_RW* rw = ZAN_RWFromMem(mem, 0);
    ASSERT_NE(rw, nullptr);
    Uint8 byte = 0xEE;
    EXPECT_EQ(rw->read(rw, &byte, 1, 1), 0);
    EXPECT_EQ(rw->write(rw, &byte, 1, 1), 0);
    // Start and end coincide, so a seek in either direction is clamped to 0.
    EXPECT_EQ(rw->seek(rw, 5, ZAN_SEEK_SET), 0);
    EXPECT_EQ(rw->seek(rw, -5, ZAN_SEEK_END), 0);
    EXPECT_EQ(byte, 0xEE);
    rw->close(rw);
  }
  EXPECT_EQ(block[0], 0);
}

TEST_F(MemStreamTest, BlocksThatCannotBeStreamedAreRefused) {
  EXPECT_EQ(ZAN_RWFromMem(block.data(), -1), nullptr);
  // Only the presence of a message is required here; its wording is left open.
  EXPECT_NE(std::string(ZAN_GetError()), "");
  ZAN_ClearError();
  EXPECT_EQ(ZAN_RWFromConstMem(nullptr, 10), nullptr);
  EXPECT_NE(std::string(ZAN_GetError()), "");
}

// A stream over the middle of a larger block counts from its own start and
// never touches the bytes on either side.
TEST(MemStreamWindowTest, PositionsCountFromTheStreamsOwnStart) {
  std::vector<Uint8> big(200);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<Uint8>(i);
  // Covers indexes 100 to 149 of the vector. Each element holds its own index, so the first byte
  // read at position 0 is 100.
  ZAN_RW* rw = ZAN_RWFromMem(big.data() + 100, 50);
  ASSERT_NE(rw, nullptr);

  EXPECT_EQ(Tell(rw), 0);
  EXPECT_EQ(rw->seek(rw, 0, ZAN_SEEK_END), 50);
  EXPECT_EQ(rw->seek(rw, -100, ZAN_SEEK_SET), 0);
  Uint8 out[4] = {};
  EXPECT_EQ(rw->read(rw, out, 4, 1), 1);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[3], 103);

  EXPECT_EQ(rw->seek(rw, -2, ZAN_SEEK_END), 48);
  const Uint8 source[4] = {0xF0, 0xF1, 0xF2, 0xF3};
  // From position 48 only 2 of the 4 single bytes fit before the end at 50. They land in big[148]
  // and big[149], and big[150], just outside, must keep its value.
  EXPECT_EQ(rw->write(rw, source, 1, 4), 2);
  EXPECT_EQ(big[148], 0xF0);
  EXPECT_EQ(big[149], 0xF1);
  EXPECT_EQ(big[150], 150);
  EXPECT_EQ(rw->seek(rw, 1000, ZAN_SEEK_CUR), 50);
  EXPECT_EQ(rw->read(rw, out, 1, 1), 0);
  EXPECT_EQ(big[99], 99);
  rw->close(rw);
}

// A file of our own under the temporary directory, removed afterwards.
class FileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp.
    std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/zan_rwops_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp writes the chosen name over the X characters, so it needs a modifiable, terminated
    // buffer and not the constant text of a string.
    int fd = mkstemp(name.data());
    ASSERT_GE(fd, 0);
    // Only the name is wanted. The empty file stays on disk, and each test opens it again in the
    // mode it needs.
    close(fd);
    path = name.data();
    ZAN_ClearError();
  }
  void TearDown() override {
    // The path is still empty if SetUp gave up before a file was made.
    if (!path.empty()) std::remove(path.c_str());
  }
  // Opens the file separately, so a test has to close its stream first, or bytes still buffered
  // there would be missing.
  std::string Contents() const {
    FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return "<cannot open>";
    std::string text;
    for (int ch; (ch = std::fgetc(fp)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(fp);
    return text;
  }
  std::string path;
};

TEST_F(FileStreamTest, WriteSeekTellReadRoundTrip) {
  ZAN_RW* rw = ZAN_RWFromFile(path.c_str(), "w+b");
  ASSERT_NE(rw, nullptr) << ZAN_GetError();
  EXPECT_EQ(rw->type, static_cast<Uint32>(ZAN_RW_TYPE_FILE));
  EXPECT_EQ(rw->write(rw, "abcdefghijkl", 4, 3), 3);
  EXPECT_EQ(Tell(rw), 12);

  // The C library requires a reposition between writing to and reading from the same open file.
  EXPECT_EQ(rw->seek(rw, 0, ZAN_SEEK_SET), 0);
  // Zero-filled and longer than the 12 bytes expected, so the result is a terminated text.
  char out[20] = {};
  // Five objects are asked for and 12 / 4 = 3 exist. Neither this short read nor the empty one
  // after it counts as an error.
  EXPECT_EQ(rw->read(rw, out, 4, 5), 3);
  EXPECT_STREQ(out, "abcdefghijkl");
  EXPECT_EQ(rw->read(rw, out, 4, 1), 0);
  EXPECT_STREQ(ZAN_GetError(), "");

  // 12 - 4 = 8, then 8 - 3 = 5, where the two bytes read are "fg".
  EXPECT_EQ(rw->seek(rw, -4, ZAN_SEEK_END), 8);
  EXPECT_EQ(rw->seek(rw, -3, ZAN_SEEK_CUR), 5);
  char two[3] = {};
  EXPECT_EQ(rw->read(rw, two, 2, 1), 1);
  EXPECT_STREQ(two, "fg");
  EXPECT_EQ(rw->close(rw), 0);
  EXPECT_EQ(Contents(), "abcdefghijkl");
}

TEST_F(FileStreamTest, FailedSeekReportsItAndReturnsMinusOne) {
  ZAN_RW* rw = ZAN_RWFromFile(path.c_str(), "rb");
  ASSERT_NE(rw, nullptr);
  // A file stream does not clamp: going before the start, which a memory stream turns into 0,
  // fails here.
  EXPECT_EQ(rw->seek(rw, -1, ZAN_SEEK_SET), -1);
  EXPECT_STREQ(ZAN_GetError(), "Error seeking in datastream");
  ZAN_ClearError();
  // An unknown origin gets the same text as other failed seeks, not the message about 'whence'
  // that memory streams give.
  EXPECT_EQ(rw->seek(rw, 0, 7), -1);
  EXPECT_STREQ(ZAN_GetError(), "Error seeking in datastream");
  rw->close(rw);
}

// Reading a file opened only for writing, and the other way round, sets the
// file's error indicator.
TEST_F(FileStreamTest, ReadAndWriteErrorsAreReported) {
  ZAN_RW* rw = ZAN_RWFromFile(path.c_str(), "wb");
  ASSERT_NE(rw, nullptr);
  char out[4];
  // The return value 0 looks the same as at the end of a file; the stored message tells the two
  // apart.
  EXPECT_EQ(rw->read(rw, out, 1, 4), 0);
  EXPECT_STREQ(ZAN_GetError(), "Error reading from datastream");
  rw->close(rw);

  ZAN_ClearError();
  rw = ZAN_RWFromFile(path.c_str(), "rb");
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(rw->write(rw, "abcd", 1, 4), 0);
  EXPECT_STREQ(ZAN_GetError(), "Error writing to datastream");
  rw->close(rw);
}

// /dev/full takes buffered bytes and fails when they are flushed, so the
// loss shows only when the stream closes the file.
TEST(FileStreamFullDeviceTest, LostWritesAreNotReportedAsSuccess) {
  ZAN_RW* rw = ZAN_RWFromFile("/dev/full", "wb");
  if (rw == nullptr) GTEST_SKIP() << "no /dev/full here";
  // 65536 bytes are more than the C library usually buffers for a file, so the failure already
  // shows in the write. The single byte written further down stays in the buffer and counts as
  // written until the close.
  std::vector<char> big(1 << 16, 'x');
  ZAN_ClearError();
  EXPECT_EQ(rw->write(rw, big.data(), static_cast<Sint32>(big.size()), 1), 0);
  EXPECT_STREQ(ZAN_GetError(), "Error writing to datastream");
  rw->close(rw);

  rw = ZAN_RWFromFile("/dev/full", "wb");
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(rw->write(rw, "a", 1, 1), 1);
  // Cleared between write and close, so the message checked below must come from the close.
  ZAN_ClearError();
  EXPECT_EQ(rw->close(rw), -1);
  EXPECT_STREQ(ZAN_GetError(), "Error writing to datastream");
}

TEST_F(FileStreamTest, FilesThatCannotBeOpenedAreNamed) {
  // The directory in this path does not exist, so the open fails whatever the rights of the user
  // running the test.
  const std::string missing = path + ".missing/icon.bmp";
  EXPECT_EQ(ZAN_RWFromFile(missing.c_str(), "rb"), nullptr);
  EXPECT_EQ(std::string(ZAN_GetError()), "Couldn't open " + missing);

  ZAN_ClearError();
  EXPECT_EQ(ZAN_RWFromFile(nullptr, "rb"), nullptr);
  EXPECT_NE(std::string(ZAN_GetError()), "");
  ZAN_ClearError();
  EXPECT_EQ(ZAN_RWFromFile(path.c_str(), nullptr), nullptr);
  EXPECT_NE(std::string(ZAN_GetError()), "");
  ZAN_ClearError();
  EXPECT_EQ(ZAN_RWFromFP(nullptr, 1), nullptr);
  EXPECT_NE(std::string(ZAN_GetError()), "");
}

TEST_F(FileStreamTest, FileNotOwnedStaysOpenAfterClose) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  // The 0 leaves the file with the caller: closing the stream frees only the stream, and fp must
  // be closed separately.
  ZAN_RW* rw = ZAN_RWFromFP(fp, 0);
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(rw->write(rw, "abc", 1, 3), 3);
  EXPECT_EQ(rw->close(rw), 0);

  // Writing through fp after the stream is gone works only if the file was left open, and the text
  // then follows "abc".
  EXPECT_GE(std::fputs("def", fp), 0);
  EXPECT_EQ(std::fclose(fp), 0);
  EXPECT_EQ(Contents(), "abcdef");
}

TEST_F(FileStreamTest, OwnedFileIsClosedWithTheStream) {
  FILE* fp = std::fopen(path.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  // Noted while the file is open, because fp may not be used once the stream has closed it.
  const int fd = fileno(fp);
  ZAN_RW* rw = ZAN_RWFromFP(fp, 1);
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(rw->write(rw, "xyz", 1, 3), 3);
  EXPECT_EQ(rw->close(rw), 0);

  errno = 0;
  // Asking for the flags of a descriptor that is no longer open fails with EBADF, which proves the
  // close without touching fp.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(Contents(), "xyz");
}

TEST_F(FileStreamTest, CloseOfNullStreamDoesNothing) {
  ZAN_RW* rw = ZAN_RWFromFile(path.c_str(), "rb");
  ASSERT_NE(rw, nullptr);
  // The slot is borrowed from a live stream but given null, which must succeed and leave that
  // stream open for the real close below.
  EXPECT_EQ(rw->close(nullptr), 0);
  EXPECT_EQ(rw->close(rw), 0);
}

// A stream of the caller's own kind: its close frees the record itself.
struct Counter {
  int closes = 0;
};

TEST(UserStreamTest, ClientFillsTheSlotsAndFreesFromItsClose) {
  ZAN_RW* rw = ZAN_AllocRW();
  ASSERT_NE(rw, nullptr);
  EXPECT_EQ(rw->type, static_cast<Uint32>(ZAN_RW_TYPE_UNKNOWN));
  Counter counter;
  rw->state.user.data1 = &counter;
  // The lambda captures nothing and finds its counter through state.user.data1. It must read that
  // field before ZAN_FreeRW, which ends the record's life; the caller may not use rw after this
  // close either.
  rw->close = [](ZAN_RW* self) -> Sint32 {
    static_cast<Counter*>(self->state.user.data1)->closes++;
    ZAN_FreeRW(self);
    return 0;
  };
  EXPECT_EQ(rw->close(rw), 0);
  EXPECT_EQ(counter.closes, 1);
  // Freeing null has to be accepted.
  ZAN_FreeRW(nullptr);
}

}  // namespace
