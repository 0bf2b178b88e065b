// The playback thread: started once by start-up after the window exists. Refuses video
// types the player does not handle, chooses and starts the video codec, logs a summary of
// the video stream, throws the audio away, logs the initial audio/video delay and then
// decodes every video packet in file order, handing each decoded frame to show_frame.
// A codec answering ICERR_DONTDRAW holds that picture back: nothing is drawn or logged, and
// once the video queue runs dry the thread sends one end-of-stream call (win32/vfw.h) per
// such answer and shows every picture that comes back. Nothing paces it unless pacing is on
// (playback/pacing.h). It returns after that; the window stays open.
// A movie whose file could not be read to its end is logged as such at the end and marked
// failed in the display state (the run then ends with status 1 when the window closes; so
// does one that put no picture on the screen, see show_frame.h); one where some pictures
// failed and others were shown is not.
// Fatal conditions (refused type, no codec, codec start failure) end the process with 1.
#pragma once

#include "os2/os2def.h"

void playback_thread(ULONG param);
