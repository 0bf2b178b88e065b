// Linked into the executable only: catches the closing signals before main runs, so that
// no moment of the player's life is left to the signals' default action (see pm_signals).
#include "pm/pm_core.h"

namespace {

[[maybe_unused]] const bool catching = (pm_signals_catch(), true);

}  // namespace
