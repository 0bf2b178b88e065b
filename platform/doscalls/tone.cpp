/*
 * Computes each sample from its absolute index in the tone and keeps no state, so consecutive
 * chunks join without a phase jump.
 */
#include "doscalls/tone.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double AMPLITUDE = 0.25 * 32767;
constexpr double FADE_SAMPLES = TONE_RATE / 500.0;  // 2 ms
}  // namespace

void tone_fill(uint32_t hz, uint64_t first, uint64_t total, int16_t* out, uint32_t count) {
  const double step = hz < TONE_RATE / 2 ? 2 * std::numbers::pi * hz / TONE_RATE : 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t k = first + i;
    // The ramp is 96 samples long: k = 48 gives 0.5, and the first and last samples are 0.
    double ramp = std::min({1.0, double(k) / FADE_SAMPLES, double(total - 1 - k) / FADE_SAMPLES});
    out[i] = int16_t(step != 0.0 ? AMPLITUDE * ramp * std::sin(step * double(k)) : 0);
  }
}
