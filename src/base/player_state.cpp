/*
 * Gives the process-wide player record its storage; the header's initialisers fill it.
 */
#include "base/player_state.h"

player_state player;
