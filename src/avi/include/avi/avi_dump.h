// Header dumps: write the AVI records to the log in readable form, one message per line.
// The header parser calls the first four behind its own verbosity tests; inside a dump
// every line is written. log_video_format is available but unused by the player.
// Rates whose divisor is 0 print as 0.000. Any thread; no state.
#pragma once

#include "base/avi_records.h"

void log_main_header(const MainAVIHeader& h);
void log_stream_header(const AVIStreamHeader& h);
void log_wave_format(const WAVEFORMATEX& w);
void log_index();  // index_table, index_count and movie_start of the player state
void log_video_format(const BITMAPINFOHEADER& b);
