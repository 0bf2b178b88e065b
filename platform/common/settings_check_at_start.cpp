// Linked into the executable only: refuses an unusable platform setting before main runs,
// before the log or any window exists.
#include "common/settings.h"
#include "common/stderr_line.h"

namespace {

bool check_settings() {
  char problem[512];
  settings_problem(problem, sizeof problem);
  if (!*problem) return true;
  stderr_end_run("%s", problem);
}

[[maybe_unused]] const bool settings_usable = check_settings();

}  // namespace
