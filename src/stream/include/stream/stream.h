// The buffered file stream: the only way the player reads the movie file.
// It holds one block of at most 4096 bytes of the file, hands out bytes, integers and
// ranges from it and refills it with one read call at a time. Seeks inside the block only
// move the read index; any other seek reads the 4096-aligned page holding the target.
// Skips of more than 8192 bytes become seeks. Reaching the end of the file sets a sticky
// end flag that reads and seeks respect until stream_clear_end. A read that fails (an I/O
// error, not the end) ends the file in the same way, and is also logged once with its
// offset and the system's reason and kept in read_error, so that the run can tell a movie
// cut short by a failing disk from one that ended.
//
// Offsets are signed 64-bit, so every byte of a file of any size can be reached; the
// counts of a single read stay 32-bit. One thread at a time; no locking. The stream never
// closes its file and is never freed. Missing bytes and failed reads read as 0 and are not
// fatal; memory running out is: stream_create logs "stream_create: out of memory" and
// player_exit(1) ends the process.
#pragma once

#include <cstdint>

constexpr int32_t STREAM_BLOCK_SIZE = 4096;
constexpr int32_t STREAM_SKIP_SEEK_LIMIT = 8192;

struct stream {
  int32_t handle;      // file handle from the standard library's open
  int64_t pos;         // file offset just past the block; where the next refill reads
  int32_t at_end;      // sticky end flag
  int32_t kind;        // 0: reads through handle; otherwise no file behind it
  int32_t buf_index;   // next byte to hand out
  int32_t buflen;      // valid bytes in data
  int32_t read_error;  // errno of the first read that failed; 0: none. Never cleared
  uint8_t data[STREAM_BLOCK_SIZE];
};

stream* stream_create(int32_t handle, int32_t kind);
int32_t stream_refill(stream* s);  // bytes now in the block, 0 at the end
int32_t stream_get_byte(stream* s);
int32_t stream_get_le16(stream* s);
int32_t stream_get_le32(stream* s);
int32_t stream_get_be16(stream* s);
int32_t stream_get_be32(stream* s);
void stream_get_bytes(stream* s, void* destination, int32_t count);
void stream_skip_bytes(stream* s, int64_t count);
// Advances by count bytes block by block, as a copy of them would, never seeking; stops
// early (with the end flag set) at the end of the file. A count of 0 or less does nothing.
void stream_read_through(stream* s, int32_t count);
int64_t stream_position(const stream* s);
int32_t stream_at_end(const stream* s);
int32_t stream_read_failed(const stream* s);  // 1 once a read has failed
void stream_clear_end(stream* s);
int32_t stream_seek(stream* s, int64_t newpos);  // 1 when newpos is the next byte

// Size of the file behind the stream, for bounding lengths read from the file before
// anything is allocated: the current size of the file behind handle (fstat); 0 for a
// stream of another kind or when the size cannot be learned. Touches neither the block
// nor the file offset.
int64_t stream_file_size(const stream* s);
// Bytes the file still holds from the read position on (0 at or past the end).
int64_t stream_bytes_left(const stream* s);

// Advances past whole units of `unit` zero bytes (unit 1 to STREAM_BLOCK_SIZE) from the read
// position, a block at a time, for walking long runs of zeros at memory speed. Stops before
// the first unit that holds a byte other than 0, that straddles two blocks or that the
// file does not hold whole; at the end of the file it leaves the end flag set, as reading
// the bytes would. Returns the bytes skipped.
int64_t stream_skip_zero_units(stream* s, int32_t unit);

// The two file calls the stream makes, replaceable so tests can watch every read and
// reposition. Defaults are the C library's read and lseek (a read interrupted by a
// signal is retried; any other failure returns -1 with errno set).
struct stream_file_calls {
  long (*read)(int32_t handle, void* buffer, long count);
  long long (*reposition)(int32_t handle, long long offset);  // from the start; < 0 fails
};
extern stream_file_calls stream_file;
