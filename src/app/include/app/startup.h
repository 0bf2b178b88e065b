// Start-up and the main window: clears the log, opens and analyses the movie, refuses
// video and screen depths the display cannot handle, brings up PM and DIVE, creates the
// centred frame window whose client area is the video's size, starts the playback thread
// and runs the message loop until the user quits. Runs on the main (PM) thread.
//
// moravel_main is the body of the executable's main (kept apart so tests can run it
// in-process with test doubles of the platform). It returns after the user quit: 0, or 1
// when the movie failed (it showed nothing, or a read error cut it short); every other
// failure ends the process through player_exit where it is met, as the playback
// thread's do: status 0 after the two DIVE failures at start-up (with a beep), 1 for every
// other fatal condition.
#pragma once

#include "os2/os2def.h"

int moravel_main(int argc, char** argv);
