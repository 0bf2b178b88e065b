// What every run of the real player in a fault test must show, whatever else it checks: the
// player ended by itself, with no sanitizer report and, where one is given, with that exit
// status. A failure prints the run's log and standard error.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "player_run.h"

inline void expect_clean_end(const player_run& run, std::optional<int> status = std::nullopt) {
  std::string context = "log:\n" + run.log + "stderr:\n" + run.stderr_text;
  EXPECT_FALSE(run.timed_out) << context;
  EXPECT_FALSE(has_sanitizer_report(run.stderr_text)) << context;
  if (status) {
    EXPECT_EQ(run.status, *status) << context;
  }
}
