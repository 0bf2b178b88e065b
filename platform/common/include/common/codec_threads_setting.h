// How MORAVEL_CODEC_THREADS reads: a whole decimal number from 1 to
// SETTINGS_MAX_CODEC_THREADS, nothing before or after it. Header only: the settings check
// before main (settings.h) refuses any other value, and the codec module reads the same
// rule through the worker pool's library (cpus.h), which it links without the rest of
// this library.
#pragma once

#include <cstdint>
#include <cstdlib>

constexpr int32_t SETTINGS_MAX_CODEC_THREADS = 16;

// A whole decimal number within [low, high], nothing before or after it.
inline bool settings_parse_number(const char* text, long low, long high, long* value) {
  if (!text || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  long n = std::strtol(text, &end, 10);
  if (*end != '\0' || n < low || n > high) return false;
  *value = n;
  return true;
}

// 1 to SETTINGS_MAX_CODEC_THREADS.
inline bool settings_parse_codec_threads(const char* text, int32_t* threads) {
  long n = 0;
  if (!settings_parse_number(text, 1, SETTINGS_MAX_CODEC_THREADS, &n)) return false;
  *threads = int32_t(n);
  return true;
}
