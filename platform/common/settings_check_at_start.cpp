// Linked into the executable only: refuses an unusable platform setting before main runs,
// before the log or any window exists.
#include <cstdio>
#include <cstdlib>

#include "common/settings.h"

namespace {

bool check_settings() {
  char problem[512];
  settings_problem(problem, sizeof problem);
  if (!*problem) return true;
  std::fprintf(stderr, "moravel: %s\n", problem);
  std::fflush(nullptr);
  std::_Exit(1);
}

[[maybe_unused]] const bool settings_usable = check_settings();

}  // namespace
