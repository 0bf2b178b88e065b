// 32-bit arithmetic on lengths and offsets read from a RIFF file. The file's numbers are
// signed or unsigned 32-bit values whose sums may wrap around; these helpers wrap as a
// 32-bit machine does, in unsigned arithmetic, so no signed overflow ever happens.
#pragma once

#include <cstdint>

inline int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrap_sub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// A chunk length rounded up to even, so that the pad byte of an odd chunk is included.
inline int32_t round_even(int32_t length) {
  return static_cast<int32_t>((static_cast<uint32_t>(length) + 1u) & ~1u);
}

// A file offset as the log shows it with "0x%llX": an offset that a 32-bit reader would
// hold as a negative number (a damaged length) keeps its 32 bits, so that a small file's
// log reads as it always did; a true offset of any size is shown in full.
inline unsigned long long log_offset(int64_t offset) {
  if (offset < 0 && offset >= INT32_MIN) return static_cast<uint32_t>(offset);
  return static_cast<unsigned long long>(offset);
}

// What is left to skip of a chunk whose rest (its rounded length less what was read of it)
// is `rest`, standing at `pos` in a file of `file_size` bytes. A 32-bit reader takes a rest
// of 2^31 or more as negative and skips nothing; in a file of more than 2 GiB such a rest
// that the file holds is a chunk of 2 to 4 GiB (a JUNK chunk that reserves room), skipped
// in full. Any other rest is returned as it is.
inline int64_t rest_to_skip(int32_t rest, int64_t pos, int64_t file_size) {
  const int64_t whole = static_cast<uint32_t>(rest);
  if (rest < 0 && file_size > INT32_MAX && pos + whole <= file_size) return whole;
  return rest;
}
