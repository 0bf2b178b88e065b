#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>

void player_exit(int32_t status) {
#ifdef MORAVEL_FUZZ
  throw player_exit_called{status};
#else
  std::fflush(nullptr);
  std::_Exit(status);
#endif
}
