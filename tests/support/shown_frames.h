// Test support: what a headless run promises about the frames it put on the screen.
// Every packet reaches the codec and the last picture is drawn once the movie has ended;
// frames that decode before the window's first blitter set-up is done, or while it runs,
// are not drawn. How many of the first frames meet it depends on how busy the machine is,
// so the number of frames shown is a range: at least one (the last), at most one per packet.
#pragma once

#include <gtest/gtest.h>

#include "player_run.h"

inline ::testing::AssertionResult showed_last_of(const player_run& run, int packets) {
  const int shown = run.frames_shown();
  if (shown >= 1 && shown <= packets) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << shown << " frames shown of " << packets
                                       << " packets (expected 1 to " << packets << ")\n"
                                       << run.log;
}
