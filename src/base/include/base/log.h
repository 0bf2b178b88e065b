// The log: every diagnostic of the player goes to "tenvok.log" in the current directory.
// Each message opens the file for appending, is formatted straight into it and closes it,
// so everything logged before an abrupt end is on disk. A file that cannot be opened drops
// the message silently. Callers test the verbosity themselves; log_printf writes whatever
// it is given, with no prefix and no added line end. No state is kept between calls.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* LOG_FILE_NAME = "tenvok.log";

// printf-style; a null "%s" argument is written as "(null)".
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The four characters of a FOURCC (no terminator), for "%.4s".
inline const char* fourcc_text(const uint32_t& fcc) { return reinterpret_cast<const char*>(&fcc); }

// Removes the log file, as start-up does before the first message; a missing file is fine.
void log_delete_file();

// Debugging aid: writes length bytes to "debug" in the current directory and ends the
// process with status 0 (status 1 when the file cannot be written).
[[noreturn]] void dump_buffer_to_file(const void* buffer, size_t length);
