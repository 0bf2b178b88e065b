/*
 * Gives the player object shared across the program its static storage.
 */
#include "app/player_state.h"

player_state player;
