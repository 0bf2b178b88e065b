// The beep's samples: a sine of hz at TONE_RATE samples per second, 16-bit mono, with 2 ms
// ramps at both ends against clicks. Internal to the DOSCALLS library (and its tests).
#pragma once

#include <cstdint>

constexpr uint32_t TONE_RATE = 48000;

// Samples in a tone of ms milliseconds.
inline uint64_t tone_length(uint32_t ms) { return uint64_t(ms) * TONE_RATE / 1000; }

// Writes samples first .. first+count-1 of a tone of total samples into out. At or above
// half the sample rate the tone is silent.
void tone_fill(uint32_t hz, uint64_t first, uint64_t total, int16_t* out, uint32_t count);
