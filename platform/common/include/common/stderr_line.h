// The player's lines on standard error: "moravel: ", the text and a line end, written
// with one write so that lines of several threads never mix. Control bytes, backslashes
// and bytes that are not UTF-8 are escaped (\n, \t, \\, \xHH), so that a file name or a
// movie's FOURCC can neither fake a second line nor reach the terminal raw; the log keeps
// the bytes as they are.
//
// A reason is the line that says why a run fails. When MORAVEL_REASON_FD names an open
// descriptor (a number; anything else is ignored), the reason is also written there alone,
// escaped, without the prefix, as one line: a launcher reads it without parsing stderr.
//
// stderr_end_run is the one end of a run that fails below the player (a setting, the
// display, before the log exists); the player itself ends through player_exit (base/fatal.h),
// which comes here with the log's reason.
#pragma once

#include <string>
#include <string_view>

// A line that is not the end of the run (the log cannot be written, for example).
void stderr_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The reason of a run that fails: on stderr and, when asked for, on the reason descriptor.
void stderr_reason(const char* format, ...) __attribute__((format(printf, 1, 2)));

// stderr_reason, then stdio flushed and the process ended with status 1 at once.
[[noreturn]] void stderr_end_run(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same with `after` written on stderr as it is after the reason's line (a usage text).
[[noreturn]] void stderr_end_run_then(const char* after, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// `text` as the lines above write it: escaped, one trailing line end dropped.
std::string stderr_escaped(std::string_view text);

// The reason descriptor: the one MORAVEL_REASON_FD names, or -1 when it is unset, not a
// number, standard error itself or not open. For a writer that cannot come here when the
// run ends (a signal handler): it looks the descriptor up once, beforehand.
int stderr_reason_fd();
