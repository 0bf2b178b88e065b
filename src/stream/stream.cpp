/*
 * Serves reads from one block of the file held in memory. The readers move buf_index up to buflen
 * and call stream_refill when the two meet; that function alone reads the file, through the
 * replaceable stream_file calls. pos names the offset behind the block, so refills and seeks have
 * to change it together with buflen and buf_index. Once at_end is set, refills deliver nothing
 * until stream_clear_end, which has to be followed by a seek.
 */
#include "stream/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/fatal.h"
#include "base/log.h"
#include "base/player_state.h"
#include "base/riff_math.h"

namespace {

long posix_read(int32_t handle, void* buffer, long count) {
  for (;;) {
    ssize_t n = ::read(handle, buffer, static_cast<size_t>(count));
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

// A failed read ends the file as the end would; the first one is logged and kept.
void note_read_error(stream* s, int error) {
  if (s->read_error) return;
  // read_error doubles as the failure flag, so it must not stay 0: a read that fails without
  // setting errno is kept as EIO.
  s->read_error = error ? error : EIO;
  log_printf("Read error at offset 0x%llX: %s\n", log_offset(s->pos), std::strerror(s->read_error));
}

long long posix_reposition(int32_t handle, long long offset) {
  return static_cast<long long>(::lseek(handle, static_cast<off_t>(offset), SEEK_SET));
}

}  // namespace

stream_file_calls stream_file = {posix_read, posix_reposition};

// The zeroed block is empty, so the first read refills it. pos starts at 0 without a reposition,
// so positions are right only if the handle stands at the start of the file.
stream* stream_create(int32_t handle, int32_t kind) {
  stream* s = static_cast<stream*>(std::calloc(1, sizeof(stream)));
  if (!s) {
    log_printf("stream_create: out of memory\n");
    player_exit(1);
  }
  s->handle = handle;
  s->kind = kind;
  return s;
}

// Overwrites the block, so unread bytes in it are lost; the readers call it only once the block is
// used up. A short read is no end: 100 bytes give a buflen of 100, and only a result of 0 or less
// sets at_end.
int32_t stream_refill(stream* s) {
  if (s->at_end) {
    s->buflen = 0;
    s->buf_index = 0;
    return 0;
  }
  long result = 0;
  if (s->kind == 0) {
    errno = 0;
    result = stream_file.read(s->handle, s->data, STREAM_BLOCK_SIZE);
    if (result < 0) note_read_error(s, errno);
  }
  if (result > 0) {
    s->buf_index = 0;
    s->buflen = static_cast<int32_t>(result);
    s->pos += s->buflen;
    return s->buflen;
  }
  s->at_end = 1;
  s->buflen = 0;
  s->buf_index = 0;
  return 0;
}

// Past the end this returns 0, the same as a real zero byte; stream_at_end tells them apart.
int32_t stream_get_byte(stream* s) {
  if (s->buf_index < s->buflen) return s->data[s->buf_index++];
  if (stream_refill(s) == 0) return 0;
  s->buf_index = 1;
  return s->data[0];
}

int32_t stream_get_le16(stream* s) {
  uint32_t v = uint32_t(stream_get_byte(s));
  // A separate statement fixes the order of the two reads, which operands of one expression would
  // not. The result is not sign-extended: 0x34 0x12 gives 0x1234.
  v |= uint32_t(stream_get_byte(s)) << 8;
  return static_cast<int32_t>(v);
}

int32_t stream_get_le32(stream* s) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= uint32_t(stream_get_byte(s)) << (8 * k);
  return static_cast<int32_t>(v);
}

int32_t stream_get_be16(stream* s) {
  uint32_t v = uint32_t(stream_get_byte(s)) << 8;
  v |= uint32_t(stream_get_byte(s));
  return static_cast<int32_t>(v);
}

int32_t stream_get_be32(stream* s) {
  uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v = (v << 8) | uint32_t(stream_get_byte(s));
  return static_cast<int32_t>(v);
}

// Copies across block borders: 5000 bytes from a full unread block are 4096, then 904 after a
// refill. If the file ends first, the rest of destination keeps its old contents.
void stream_get_bytes(stream* s, void* destination, int32_t count) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  while (count > 0) {
    int32_t available = s->buflen - s->buf_index;
    if (available == 0) {
      if (stream_refill(s) == 0) return;
      available = s->buflen - s->buf_index;
    }
    int32_t n = available < count ? available : count;
    std::memcpy(out, s->data + s->buf_index, size_t(n));
    s->buf_index += n;
    out += n;
    count -= n;
  }
}

void stream_skip_bytes(stream* s, int64_t count) {
  if (count > STREAM_SKIP_SEEK_LIMIT) {
    stream_seek(s, stream_position(s) + count);
    return;
  }
  stream_read_through(s, static_cast<int32_t>(count));  // at most the limit; <= 0 does nothing
}

void stream_read_through(stream* s, int32_t count) {
  while (count > 0) {
    int32_t available = s->buflen - s->buf_index;
    if (available == 0) {
      if (stream_refill(s) == 0) return;
      available = s->buflen - s->buf_index;
    }
    int32_t n = available < count ? available : count;
    s->buf_index += n;
    count -= n;
  }
}

// With pos 8192, buflen 4096 and buf_index 10 the next byte is at 4106.
int64_t stream_position(const stream* s) { return s->pos - s->buflen + s->buf_index; }

int32_t stream_at_end(const stream* s) { return s->at_end; }

int32_t stream_read_failed(const stream* s) { return s->read_error != 0; }

void stream_clear_end(stream* s) {
  if (s->at_end) {
    s->pos = 0;
    s->at_end = 0;
  }
}

int32_t stream_seek(stream* s, int64_t newpos) {
  if (player.verbosity >= 3) log_printf("seek to 0x%llX\n", log_offset(newpos));

  // Inside the block: only the read index moves.
  int64_t in_block = int64_t(s->buflen) + newpos - s->pos;
  // With pos 8192 and a full block, target 5000 gives index 904. Target 8192 is just behind the
  // block and needs the next page.
  if (newpos < s->pos && in_block >= 0) {
    s->buf_index = static_cast<int32_t>(in_block);
    return 1;
  }

  // A negative target (a damaged length) gets a negative page, which the reposition refuses.
  int64_t new_bufpos = newpos & ~int64_t(0xFFF);
  int32_t in_page = static_cast<int32_t>(newpos - new_bufpos);
  if (player.verbosity >= 3)
    log_printf("s->pos=%llX  newpos=%llX  new_bufpos=%llX  buflen=%X  \n", log_offset(s->pos),
               log_offset(newpos), log_offset(new_bufpos), s->buflen);

  s->buflen = 0;
  s->buf_index = 0;
  // Page 0 is always repositioned: stream_clear_end sets pos to 0 without moving the file.
  if (new_bufpos == 0 || new_bufpos != s->pos) {
    s->pos = new_bufpos;
    // With at_end set, the refill below reads nothing, so a block from the wrong offset is never
    // taken for the target page.
    if (s->kind == 0 && stream_file.reposition(s->handle, new_bufpos) < 0) s->at_end = 1;
  }
  stream_refill(s);
  // In a file of 4500 bytes, target 5000 loads page 4096 with 404 bytes, and index 904 is outside
  // it. The position then stays at 4096 and at_end may be clear, so callers have to look at the
  // result.
  if (in_page < s->buflen) {
    s->buf_index = in_page;
    return 1;
  }
  log_printf("stream_seek: WARNING! Can't seek to 0x%llX !\n", log_offset(newpos));
  return 0;
}

int64_t stream_file_size(const stream* s) {
  if (s->kind != 0) return 0;
  struct stat st;
  if (::fstat(s->handle, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

int64_t stream_bytes_left(const stream* s) {
  int64_t left = stream_file_size(s) - stream_position(s);
  return left > 0 ? left : 0;
}

int64_t stream_skip_zero_units(stream* s, int32_t unit) {
  // A unit of 0 would divide by zero below, and one larger than a block could never be held whole.
  if (unit <= 0 || unit > STREAM_BLOCK_SIZE) return 0;
  int64_t skipped = 0;
  for (;;) {
    const int32_t whole = (s->buflen - s->buf_index) / unit * unit;
    const uint8_t* p = s->data + s->buf_index;
    int32_t zeros = 0;  // leading zero bytes among the whole units, 8 at a time
    while (zeros + 8 <= whole) {
      uint64_t eight;
      std::memcpy(&eight, p + zeros, 8);
      if (eight) break;
      zeros += 8;
    }
    while (zeros < whole && p[zeros] == 0) ++zeros;
    // Rounds down to whole units: 20 zeros with a unit of 16 skip 16, which leaves the position at
    // the start of the unit that stopped the run.
    const int32_t units = zeros / unit * unit;
    s->buf_index += units;
    skipped += units;
    // A unit holding a non-zero byte, or one that the next block would complete.
    if (units < whole || s->buf_index < s->buflen) return skipped;
    if (stream_refill(s) == 0) return skipped;
  }
}
