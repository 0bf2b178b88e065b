// The buffered stream against a real file, with every read and reposition recorded.
#include "stream/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "avi_writer.h"
#include "base/log.h"
#include "base/player_state.h"
#include "files.h"
#include "temp_dir.h"

namespace {

// Checks the buffered stream by comparing what it delivers with a file of known bytes, and how it
// touched the file with a list of calls. The fixture puts two recording functions into the global
// stream_file table; each notes its call in the shared list and passes it on to the saved real
// function. Tests open a file, often clear the list once a block is in memory, and then count the
// reads and repositions that one step caused. TearDown puts the real table back, so later tests
// are not recorded.
struct file_call {
  char what;         // 'r' read, 'p' reposition
  long long offset;  // file offset at the read, or the reposition target
};
std::vector<file_call> calls;
stream_file_calls real_calls = stream_file;

long recording_read(int32_t h, void* buf, long n) {
  // Asks for the offset before the read, because the read itself moves it; a seek by 0 from the
  // current place moves nothing.
  calls.push_back({'r', (long long)lseek(h, 0, SEEK_CUR)});
  return real_calls.read(h, buf, n);
}
long long recording_reposition(int32_t h, long long off) {
  calls.push_back({'p', off});
  return real_calls.reposition(h, off);
}

// The i / 251 term makes pages differ: without it the bytes would repeat every 256, and one page
// could pass for another. With it, pattern(0) is 0, pattern(4096) is 16 and pattern(8192) is 32.
uint8_t pattern(long long i) { return uint8_t((i * 7 + i / 251) & 0xFF); }

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    stream_file = {recording_read, recording_reposition};
    player.verbosity = 1;
  }
  void TearDown() override {
    stream_file = real_calls;
    player.verbosity = 1;
    if (fd >= 0) close(fd);
  }
  // Keeps only the latest descriptor in fd for TearDown to close. A test that opens several files
  // closes each one itself and then sets fd to -1, so that none is closed twice.
  stream* open(long long size) {
    std::string bytes(size_t(size), '\0');
    for (long long i = 0; i < size; ++i) bytes[size_t(i)] = char(pattern(i));
    avi_writer::write_file(dir.file("movie"), bytes);
    fd = ::open(dir.file("movie").c_str(), O_RDONLY);
    return stream_create(fd, 0);
  }
  std::vector<long long> reads() const {
    std::vector<long long> r;
    for (const file_call& c : calls)
      if (c.what == 'r') r.push_back(c.offset);
    return r;
  }
  int repositions() const {
    int n = 0;
    for (const file_call& c : calls) n += c.what == 'p';
    return n;
  }
  scoped_temp_dir dir;
  int fd = -1;
};

TEST_F(StreamTest, ReadsWholePagesFromPageBoundaries) {
  stream* s = open(3 * 4096 + 100);
  ASSERT_EQ(stream_seek(s, 5000), 1);
  EXPECT_EQ(stream_position(s), 5000);
  std::vector<uint8_t> got(6000);
  stream_get_bytes(s, got.data(), 6000);
  for (int i = 0; i < 6000; ++i) ASSERT_EQ(got[size_t(i)], pattern(5000 + i)) << i;
  // The seek to 5000 reads the page that holds it, from 4096. The copy ends with byte 10999,
  // inside the page at 8192, so one more read is enough.
  EXPECT_EQ(reads(), (std::vector<long long>{4096, 8192}));
  EXPECT_EQ(stream_position(s), 11000);
  EXPECT_EQ(stream_at_end(s), 0);
}

TEST_F(StreamTest, SeeksInsideTheBlockReadNothing) {
  stream* s = open(3 * 4096);
  ASSERT_EQ(stream_seek(s, 5000), 1);
  calls.clear();
  // The targets include the first and last byte of the block 4096..8191. Reading byte 8191 leaves
  // the position at the block's end, and the seek back to 5000 must still find the block in
  // memory.
  for (int32_t target : {4096, 4200, 8191, 5000}) {
    EXPECT_EQ(stream_seek(s, target), 1) << target;
    EXPECT_EQ(stream_position(s), target);
    EXPECT_EQ(stream_get_byte(s), pattern(target));
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(StreamTest, SeekToPosReadsOnWithoutMovingTheFile) {
  stream* s = open(3 * 4096);
  ASSERT_EQ(stream_seek(s, 4096), 1);  // block 4096..8191, pos 8192
  calls.clear();
  EXPECT_EQ(stream_seek(s, 8192), 1);
  EXPECT_EQ(repositions(), 0);
  EXPECT_EQ(reads(), (std::vector<long long>{8192}));
  EXPECT_EQ(stream_get_byte(s), pattern(8192));
}

TEST_F(StreamTest, SeekToFileSizeWarns) {
  struct row {
    long long size;
    int at_end;
    int32_t position_after;
  };
  // At 8192 the read gets no bytes, which sets the end. At 8292 the page at 8192 still gives 100
  // bytes, so the end stays clear although the seek fails, and the position is that page's start.
  for (row r : {row{8192, 1, 8192}, row{8192 + 100, 0, 8192}}) {
    SCOPED_TRACE(r.size);
    stream* s = open(r.size);
    EXPECT_EQ(stream_seek(s, int32_t(r.size)), 0);
    EXPECT_EQ(stream_at_end(s), r.at_end);
    EXPECT_EQ(stream_position(s), r.position_after);
    char expected[80];
    snprintf(expected, sizeof expected, "stream_seek: WARNING! Can't seek to 0x%X !\n",
             int(r.size));
    EXPECT_EQ(dir.log(), expected);
    // The next row compares the whole log, so this row's warning must not remain in it.
    log_delete_file();
    close(fd);
  }
  fd = -1;
}

TEST_F(StreamTest, EmptyFileFailsFirstSeek) {
  stream* s = open(0);
  EXPECT_EQ(stream_seek(s, 0), 0);
  EXPECT_EQ(stream_at_end(s), 1);
  EXPECT_EQ(dir.log(), "stream_seek: WARNING! Can't seek to 0x0 !\n");
}

TEST_F(StreamTest, SkipsUpTo8192ReadThroughAndLongerOnesSeek) {
  struct row {
    int32_t count;
    int reads;
    int repositions;
    bool traced;
  };
  // From position 1, skipping 8192 leads to 8193 by reading the pages at 4096 and 8192 in turn.
  // Skipping 8193 leads to 8194 by one reposition and a read of the page at 8192 alone.
  for (row r : {row{8192, 2, 0, false}, row{8193, 1, 1, true}}) {
    SCOPED_TRACE(r.count);
    stream* s = open(5 * 4096);
    player.verbosity = 3;
    stream_get_byte(s);  // block 0 in memory, read position 1
    calls.clear();
    log_delete_file();
    stream_skip_bytes(s, r.count);
    EXPECT_EQ(stream_position(s), 1 + r.count);
    EXPECT_EQ(int(reads().size()), r.reads);
    EXPECT_EQ(repositions(), r.repositions);
    EXPECT_EQ(dir.log().find("seek to 0x") != std::string::npos, r.traced) << dir.log();
    EXPECT_EQ(stream_get_byte(s), pattern(1 + r.count));
    close(fd);
  }
  fd = -1;
}

TEST_F(StreamTest, ReadsAcrossTheEnd) {
  stream* s = open(4096 + 2);
  ASSERT_EQ(stream_seek(s, 4096), 1);
  // Only two of the four bytes exist; the missing upper ones count as 0. With 16 and 23 in the
  // file the value is 16 + 23 * 256 = 5904.
  EXPECT_EQ(stream_get_le32(s), int32_t(pattern(4096) | pattern(4097) << 8));
  EXPECT_EQ(stream_at_end(s), 1);
  int64_t before = stream_position(s);
  EXPECT_EQ(stream_get_byte(s), 0);
  EXPECT_EQ(stream_position(s), before);

  // A copy across the end fills what the file has and leaves the rest alone.
  stream_clear_end(s);
  // Starts on the last byte of the first page, so the copy crosses a page boundary before it meets
  // the end: three bytes arrive out of eight.
  ASSERT_EQ(stream_seek(s, 4095), 1);
  std::string out(8, 'x');
  stream_get_bytes(s, out.data(), 8);
  EXPECT_EQ(out.substr(0, 3),
            std::string({char(pattern(4095)), char(pattern(4096)), char(pattern(4097))}));
  EXPECT_EQ(out.substr(3), "xxxxx");
}

TEST_F(StreamTest, IntegerByteOrders) {
  stream* s = open(16);
  uint8_t b0 = pattern(0), b1 = pattern(1), b2 = pattern(2), b3 = pattern(3);
  EXPECT_EQ(stream_get_be32(s), int32_t(uint32_t(b0) << 24 | b1 << 16 | b2 << 8 | b3));
  stream_seek(s, 0);
  EXPECT_EQ(stream_get_le16(s), b0 | b1 << 8);
  // Reads on from where the 16-bit read before it stopped, hence bytes 2 and 3.
  EXPECT_EQ(stream_get_be16(s), b2 << 8 | b3);
}

TEST_F(StreamTest, EndIsStickyUntilCleared) {
  stream* s = open(100);
  stream_skip_bytes(s, 200);
  ASSERT_EQ(stream_at_end(s), 1);
  // Offset 10 exists in the file, yet the seek fails as long as the end is set.
  EXPECT_EQ(stream_seek(s, 10), 0);
  EXPECT_EQ(stream_seek(s, 0), 0);
  stream_clear_end(s);
  EXPECT_EQ(stream_position(s), 0);
  calls.clear();
  EXPECT_EQ(stream_seek(s, 0), 1);
  EXPECT_EQ(repositions(), 1);  // page 0 is always repositioned
  EXPECT_EQ(stream_get_byte(s), pattern(0));
}

TEST_F(StreamTest, EndSetByAUserKeepsTheBlock) {
  stream* s = open(4096 * 2);
  ASSERT_EQ(stream_seek(s, 4094), 1);
  s->at_end = 1;
  // The end flag stops refills, not delivery: the last two bytes of the block still come out, and
  // only the read after them gives 0.
  EXPECT_EQ(stream_get_byte(s), pattern(4094));
  EXPECT_EQ(stream_get_byte(s), pattern(4095));
  EXPECT_EQ(stream_get_byte(s), 0);
  EXPECT_EQ(stream_seek(s, 10), 0);  // block emptied by the failed refill
  s->at_end = 0;
  ASSERT_EQ(stream_seek(s, 100), 1);
  s->at_end = 1;
  // Succeeds with the end set because offset 50 lies in the block loaded by the seek to 100.
  EXPECT_EQ(stream_seek(s, 50), 1);
}

TEST_F(StreamTest, NegativeCountsDoNothing) {
  stream* s = open(100);
  stream_get_byte(s);
  std::string out(4, 'x');
  stream_get_bytes(s, out.data(), -5);
  stream_skip_bytes(s, -5);
  // INT32_MIN has no positive counterpart in 32 bits, so code that negated the count would go
  // wrong here.
  stream_skip_bytes(s, INT32_MIN);
  EXPECT_EQ(out, "xxxx");
  EXPECT_EQ(stream_position(s), 1);
}

TEST_F(StreamTest, EveryByteOfASparse64GiBFileIsReachable) {
  // Markers straddle 2^31 and 2^32 and sit near 64 GiB; the holes cost no disk.
  const int64_t size = (int64_t(1) << 36) + 4096;
  // The last mark fills the final four bytes of the file, so reading it must not yet set the end.
  const int64_t marks[] = {(int64_t(1) << 31) - 2, (int64_t(1) << 32) - 1, size - 4};
  avi_writer::write_file(dir.file("big"), "");
  int wfd = ::open(dir.file("big").c_str(), O_WRONLY);
  ASSERT_GE(wfd, 0);
  ASSERT_EQ(ftruncate(wfd, size), 0);
  for (int64_t at : marks) ASSERT_EQ(pwrite(wfd, "\x11\x22\x33\x44", 4, at), 4);
  ::close(wfd);
  fd = ::open(dir.file("big").c_str(), O_RDONLY);
  stream* s = stream_create(fd, 0);
  EXPECT_EQ(stream_file_size(s), size);

  for (int64_t at : marks) {
    SCOPED_TRACE(at);
    ASSERT_EQ(stream_seek(s, at), 1);
    EXPECT_EQ(stream_position(s), at);
    EXPECT_EQ(stream_get_le32(s), 0x44332211);
    EXPECT_EQ(stream_position(s), at + 4);
    EXPECT_EQ(stream_bytes_left(s), size - at - 4);
  }
  EXPECT_EQ(stream_at_end(s), 0);

  // A skip of more than 4 GiB lands on the byte it counts to, from below 2^31 to past 2^32.
  ASSERT_EQ(stream_seek(s, 100), 1);
  stream_skip_bytes(s, marks[1] - 100);
  EXPECT_EQ(stream_position(s), marks[1]);
  EXPECT_EQ(stream_get_le32(s), 0x44332211);
  // The position is already 4 past the second mark after the read, so those 4 bytes come off the
  // distance.
  stream_skip_bytes(s, marks[2] - marks[1] - 4);
  EXPECT_EQ(stream_get_le32(s), 0x44332211);
  EXPECT_EQ(stream_get_byte(s), 0);
  EXPECT_EQ(stream_at_end(s), 1);

  // Past the end the warning shows the whole offset.
  stream_clear_end(s);
  // The file size is 0x1000001000; adding 0x10000 gives the offset in the expected warning, which
  // needs more than 32 bits.
  EXPECT_EQ(stream_seek(s, size + 0x10000), 0);
  EXPECT_NE(dir.log().find("Can't seek to 0x1000011000 !"), std::string::npos) << dir.log();
}

// The walk's way over a run of empty chunks: the fast skip after each unit read one by one
// ends where reading every unit one by one ends, whatever the run's length, where it starts
// in its block and whether a byte other than 0 or the end of the file stops it.
TEST_F(StreamTest, SkippingZeroUnitsEndsWhereReadingThemDoes) {
  struct zero_run {
    long long start, length, file_size;  // zeros from start for length bytes, then 0x11s
  };
  // The rows cover units aligned to the page, units shifted by 4, a first unit that straddles a
  // page boundary (4092..4099), and a length that is no multiple of 8 (8195 leaves 3 zeros before
  // the first 0x11). In the last two rows the zeros run to the end of the file.
  const zero_run runs[] = {{0, 4096 * 3, 4096 * 4},  {4, 4096 * 3, 4096 * 4},
                           {4092, 20000, 40000},     {100, 4096 * 2 + 3, 9000},
                           {12, 4096 * 5, 4096 * 5}, {12, 4096 * 5 - 3, 4096 * 5}};
  for (const zero_run& run : runs) {
    SCOPED_TRACE(std::to_string(run.start) + "+" + std::to_string(run.length));
    std::string bytes(size_t(run.file_size), '\x11');
    for (long long i = run.start; i < run.start + run.length && i < run.file_size; ++i)
      bytes[size_t(i)] = '\0';
    avi_writer::write_file(dir.file("zeros"), bytes);
    auto walk = [&](bool fast) {
      int file = ::open(dir.file("zeros").c_str(), O_RDONLY);
      stream* s = stream_create(file, 0);
      stream_seek(s, int32_t(run.start));
      for (;;) {
        int32_t id = stream_get_le32(s), length = stream_get_le32(s);
        // The end has to be tested as well as the values: reads past it return 0, which would look
        // like one more empty unit and keep the loop going for ever.
        if (stream_at_end(s) || id != 0 || length != 0) break;
        if (fast) stream_skip_zero_units(s, 8);
      }
      std::pair<int32_t, int32_t> end{stream_position(s), stream_at_end(s)};
      ::close(file);
      std::free(s);
      return end;
    };
    EXPECT_EQ(walk(true), walk(false));
  }
}

TEST_F(StreamTest, AFailedReadEndsTheFileAndIsLoggedOnce) {
  stream* s = open(3 * 4096);
  // Reads that start below offset 4096 work; later ones fail. The lambda captures nothing, so it
  // fits the table's plain function pointer.
  stream_file.read = [](int32_t h, void* buf, long n) -> long {
    if (lseek(h, 0, SEEK_CUR) < 4096) return real_calls.read(h, buf, n);
    errno = EIO;
    return -1;
  };
  std::vector<uint8_t> got(6000, 0xFF);
  stream_get_bytes(s, got.data(), 6000);
  EXPECT_EQ(got[4095], pattern(4095));
  EXPECT_EQ(got[4096], 0xFF);  // nothing delivered from the failed read
  EXPECT_EQ(stream_at_end(s), 1);
  // The failure is kept apart from the end flag: it is still reported after stream_clear_end
  // below.
  EXPECT_EQ(stream_read_failed(s), 1);
  stream_clear_end(s);
  stream_seek(s, 8192);  // fails again, silently
  EXPECT_EQ(stream_read_failed(s), 1);
  EXPECT_EQ(count_of(dir.log(), "Read error at offset 0x1000: Input/output error\n"), 1u)
      << dir.log();
  // Counts the message at any offset, so the failed retry at 8192 is shown to have added no second
  // line.
  EXPECT_EQ(count_of(dir.log(), "Read error"), 1u);
}

}  // namespace
