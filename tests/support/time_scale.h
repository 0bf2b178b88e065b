// Test support: deadlines are multiplied by MORAVEL_TEST_TIME_SCALE (a whole number, default
// 1), which a slow build sets: the thread sanitizer's runs take several times as long. A
// deadline only bounds a wait for an event; it is never a measure of speed.
#pragma once

#include <cstdlib>

inline int time_scale() {
  const char* text = std::getenv("MORAVEL_TEST_TIME_SCALE");
  int scale = text ? std::atoi(text) : 1;
  return scale >= 1 ? scale : 1;
}
