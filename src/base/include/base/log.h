// The log: every diagnostic of the player goes to "tenvok.log" in the current directory.
// The file is made the safe way (platform/common's log_file.h: an old file or link is
// removed, never followed or written through) and kept open; each message is formatted
// whole and written with one write, so everything logged before an abrupt end is on disk.
// A log that cannot be made or written loses the message, and the first such loss of the
// process is told on standard error (the folder and the reason); the player plays on.
// Callers test the verbosity themselves; log_printf writes whatever it is given, with no
// prefix and no added line end.
//
// The log remembers the last line it was given (whether or not the file took it): a fatal
// end names it as its reason (base/fatal.h). Any thread may log; messages do not interleave.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* LOG_FILE_NAME = "tenvok.log";
// Longest reason kept, with its terminator; the log itself takes lines of any length.
constexpr size_t LOG_REASON_MAX = 1024;

// printf-style; a null "%s" argument is written as "(null)".
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The four characters of a FOURCC (no terminator), for "%.4s".
inline const char* fourcc_text(const uint32_t& fcc) { return reinterpret_cast<const char*>(&fcc); }

// Removes the log file, as start-up does before the first message, and forgets the lines of
// an earlier run. Only a file or a symbolic link is removed (a folder of that name stays); a
// file that cannot be removed is emptied by the next message, if it is safe to write. A
// missing file is fine.
void log_delete_file();

// Keeps the line logged last as the reason of a fatal end that follows, whatever is logged
// after it (for a failure whose explanation goes on for some lines before the end).
void log_hold_reason();

// Appends `text` (n bytes) to the log with one write through the log's own descriptor and
// lets no message land after it, waiting at most 200 ms for one being written: for the line
// a fault handler or the watchdog ends the process on (a codec's crash line). Async-signal-
// safe: it calls only atomic operations, clock_gettime, nanosleep and write.
void log_write_last(const char* text, size_t n);

// The reason a fatal end names: the held line, else the line logged last (an unfinished one
// included), without trailing blanks; "" when nothing was logged. Cut to fit `size`.
void log_reason_text(char* out, size_t size);

// Debugging aid: writes length bytes to "debug" in the current directory and ends the
// process with status 0 (status 1 when the file cannot be written).
[[noreturn]] void dump_buffer_to_file(const void* buffer, size_t length);
