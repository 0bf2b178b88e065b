// The log's debugging aid (declared in base/log.h): it ends the process, so it sits apart
// from the log file's code.
#include <cstdio>
#include <cstdlib>

#include "base/log.h"

void dump_buffer_to_file(const void* buffer, size_t length) {
  FILE* f = std::fopen("debug", "wb");
  if (!f) std::exit(1);
  std::fwrite(buffer, 1, length, f);
  std::fclose(f);
  std::exit(0);
}
