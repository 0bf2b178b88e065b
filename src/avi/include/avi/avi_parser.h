// The AVI header parser: walks the RIFF chunks from the demux's stream position (just after
// the 12-byte RIFF header) to the end of the file and fills the player state with the main
// header, the video and audio stream headers and formats, the bounds of the "movi" data and
// the idx1 index; gives the demux's queues their stream numbers when still -1. Lists other
// than "movi" are entered, "movi" is skipped. Header dumps go to the log by verbosity.
//
// Called once by open_movie on the main thread. A damaged file is fatal only where the walk
// would come back to chunks it has already walked (a part cut inside its header): it logs
// "AVI: damaged file: the chunk walk came back to 0xAT from 0xREACHED" and player_exit(1)
// ends the process. Any other damage is not: its lengths are clamped or logged. Memory
// running out is: when the index or the video format's bytes
// after its header cannot be allocated, the parser logs it ("Reading INDEX block: out of
// memory", "Reading video format: out of memory") and player_exit(1) ends the process.
// Nothing is allocated beyond what the file holds: the index keeps at most the entries the
// chunk and the rest of the file contain. A skip that the end of the file cuts short ends
// the walk. In an OpenDML file a movie list that runs into the next "RIFF AVIX" part ends
// with its part, and a walk that a damaged length led past the next part's header goes on
// from it, each with a warning. Owns index_table (replaced if the file has several idx1 chunks) and
// video_format_extra, the video format chunk's bytes after its 40-byte header (replaced
// with video_format by a later video stream).
#pragma once

#include <cstdint>

void parse_avi_chunks(int32_t ignore_index);
