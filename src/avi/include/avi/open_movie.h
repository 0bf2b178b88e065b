// File open and layout detection: turns a path into an analysed movie. open_movie opens the
// file, creates the stream and the demux with its two queues, checks the RIFF "AVI "
// signature, runs the header parser, decides the index base and the layout (interleaved,
// non-interleaved with index, or without index), makes the first video packet current,
// classifies the audio format and sets fps. Everything lands in the player state.
//
// Called once by start-up on the main thread, before the playback thread exists.
// Result 0: open and analysed; 1: the file cannot be opened. A RIFF file of another form,
// an index without video entries and a file without video packets are fatal: the message
// is logged and player_exit(1) ends the process. The stream, the demux and the index live
// until the process ends.
#pragma once

#include <cstdint>

int32_t open_movie(const char* path);

// Test and fuzz support, never called by the player: frees what open_movie made (queues
// and packets, demux, stream, index, the video format's extra bytes and the codec's input
// format), closes the file, and puts the player state and the
// packet reader's timing state back to their start values, so that another run can follow
// in the same process. Safe after a fatal end that player_exit turned into an exception.
void movie_reset();
