// The platform's settings (environment variables): how each is read, and the check that the
// executable makes before main, so that an unusable value ends the run at once with one
// line on standard error naming the setting and the values it takes (status 1) instead of
// being taken silently as the default. An unset or empty variable is the default.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/codec_threads_setting.h"

constexpr int32_t SETTINGS_MAX_SCREEN_SIDE = 16384;

// "WxH", each side 1 to SETTINGS_MAX_SCREEN_SIDE.
bool settings_parse_screen_size(const char* text, int32_t* width, int32_t* height);
// 8, 15, 16, 24 or 32.
bool settings_parse_screen_depth(const char* text, int32_t* depth);
// MORAVEL_CODEC_THREADS: settings_parse_codec_threads (codec_threads_setting.h).

// The first unusable setting of the environment, as the text of its stderr line (without
// "moravel: " and line end), or "" when all are usable. `out` holds at least 256 bytes.
void settings_problem(char* out, size_t size);
