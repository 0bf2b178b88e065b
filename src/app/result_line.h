// The run's result, one line on stdout once the window has closed after a movie that put
// pictures on the screen (nothing otherwise; the log gets nothing of it):
//   movie.avi: 250 of 250 frames in 0.118 s (2110 frames/s)
// frames shown of the packets read, seconds from the first picture shown to the last, the
// rate of the pictures between them; then, when there are any, decode errors, the packets
// whose picture was not shown, pictures shown late (paced) and that the run stopped before
// the end of the movie. A paced run gives the file's rate beside its own, and the time it
// was paused, which its rate leaves out.
#pragma once

#include <string>

#include "playback/run_counts.h"

// The line without its line end; `paced_rate` is the file's rate when paced, else 0.
struct paced_run {
  double file_rate = 0.0;  // 0: not paced
  unsigned late = 0;
  double paused_seconds = 0.0;
};

std::string result_line_text(const std::string& name, const run_counts& counts,
                             const paced_run& paced);

// Prints the run's line for the movie `name` on stdout, when it showed anything.
void result_line_print(const std::string& name);
