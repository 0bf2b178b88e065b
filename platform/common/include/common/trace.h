// MORAVEL_TRACE=FILE: the platform appends one line per event a user would see or hear
// (window created, beep, frame shown, message dispatched to the client). Off when the
// variable is unset. Any thread; each line is written whole. MORAVEL_TRACE_TIMES=1 starts
// each line with "t=SECONDS " (a monotonic clock, microseconds), for timing tests.
#pragma once

bool trace_enabled();
void trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
