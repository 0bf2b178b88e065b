// Each launcher run keeps a log of its own in the state folder ($XDG_STATE_HOME/moravel,
// default ~/.local/state/moravel), so that runs at the same time never share one:
//   logs/YYYYMMDD-HHMMSS-PID.log   one per run (local start time, the launcher's id); the
//                                  newest 20 are kept
//   tenvok.log                     a link to the log of the run that ended last
// The player writes tenvok.log in its current folder, so each run plays in a folder of its
// own, logs/YYYYMMDD-HHMMSS-PID.running, and its log is moved into place once the player has
// ended. A run folder whose launcher was killed is settled the same way by a later run.
#pragma once

#include <string>

struct run_log {
  std::string state;  // the state folder; "" when it cannot be used
  std::string name;   // YYYYMMDD-HHMMSS-PID, unique in logs/
};

// Makes the state and log folders (missing parents private to the user, as the XDG base
// folders are) and the run's folder, and makes that the current folder. On failure says so
// on stderr and stays in the current folder, where the player says itself if it cannot log.
run_log run_log_start();

// Where the run's log is while the player runs.
std::string run_log_running_path(const run_log& run);

// Moves the run's log into place, links tenvok.log to it and keeps the newest 20. Returns
// the log's path, or "" when the player left none.
std::string run_log_finish(const run_log& run);
