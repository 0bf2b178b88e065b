// The log's printf formatter (log.cpp is its one caller). It walks the format itself and
// formats one conversion at a time with snprintf, so that a null "%s" argument is written
// as "(null)" whatever the C library does, "%n" never writes through a caller's pointer, an
// unknown or absurdly long conversion is written as it stands, and a text of any length
// reaches the message.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

// Where the formatted text goes: the message to be written to the log file (null when there
// is no file) and the log's memory of lines, which is given every piece of text, except that
// of a conversion longer than 511 characters only the first 511 (the message gets it whole).
struct log_sink {
  std::string* text;
  void (*remember)(const char* text, size_t n);
};

void log_format(log_sink* s, const char* format, va_list* ap);
