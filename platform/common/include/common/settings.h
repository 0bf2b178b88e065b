// The platform's settings (environment variables): how each is read, and the check that the
// executable makes before main, so that an unusable value ends the run at once with one
// line on standard error naming the setting and the values it takes (status 1) instead of
// being taken silently as the default. An unset or empty variable is the default.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/codec_threads_setting.h"

constexpr int32_t SETTINGS_MAX_SCREEN_SIDE = 16384;
constexpr double SETTINGS_DEFAULT_CODEC_TIMEOUT = 30;
constexpr double SETTINGS_MAX_CODEC_TIMEOUT = 86400;  // a day

// "WxH", each side 1 to SETTINGS_MAX_SCREEN_SIDE.
bool settings_parse_screen_size(const char* text, int32_t* width, int32_t* height);
// 8, 15, 16, 24 or 32.
bool settings_parse_screen_depth(const char* text, int32_t* depth);
// MORAVEL_CODEC_THREADS: settings_parse_codec_threads (codec_threads_setting.h).
// Seconds, written as digits with an optional fraction ("30", "0.5"; no sign, exponent or
// unit, read the same in every locale), more than 0 and at most SETTINGS_MAX_CODEC_TIMEOUT.
bool settings_parse_codec_timeout(const char* text, double* seconds);

// The first unusable setting of the environment, as the text of its stderr line (without
// "moravel: " and line end), or "" when all are usable. `out` holds at least 256 bytes.
void settings_problem(char* out, size_t size);
