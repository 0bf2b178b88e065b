// Start-up and the main window: clears the log, opens and analyses the movie, refuses
// video and screen depths the display cannot handle, brings up PM and DIVE, creates the
// centred frame window whose client area is the video's size, starts the playback thread
// and runs the message loop until the user quits. Runs on the main (PM) thread.
//
// moravel_main is the body of the executable's main (kept apart so tests can run it
// in-process with test doubles of the platform). Exit statuses: 0 after a normal quit and
// after the two DIVE failures at start-up; 1 for every other fatal condition.
#pragma once

#include "os2/os2def.h"

int moravel_main(int argc, char** argv);
