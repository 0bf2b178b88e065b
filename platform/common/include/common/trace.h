// MORAVEL_TRACE=FILE: the platform appends one line per event a user would see or hear
// (window created, beep, frame shown, message dispatched to the client). Off when the
// variable is unset. Any thread; each line is written whole.
#pragma once

bool trace_enabled();
void trace_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
