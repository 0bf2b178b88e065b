// What a file that is not an AVI file is, from its first bytes, for the words of the
// failure that follows: the log keeps its own lines.
#pragma once

#include <cstddef>
#include <cstdint>

// The kind of file the first `n` bytes of a file of `size` bytes begin, as words that follow
// "it is ": "an MP4/QuickTime file", "a PNG picture", "a text file", "empty" and so on;
// nullptr for a RIFF AVI file, "" when the bytes do not tell.
const char* file_kind_words(const uint8_t* head, size_t n, int64_t size);
