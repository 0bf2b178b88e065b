// The OpenDML index: after the header walk has found the "RIFF AVIX" parts and the "indx"
// super indexes, opendml_read_index reads the "ix##" standard index chunks they point at
// for the demux's video and audio streams into the demux's OpenDML record (demux/opendml_parts.h)
// and logs what the file holds: its parts, the total frame count of "dmlh" and the chunks
// of each stream's index. A file without "AVIX" parts is left alone and logs nothing here.
//
// A stream's index is used only when all of it is sound: every standard index where its
// super index entry says, every chunk it names inside one part's movie data and in the
// file, in file order. Otherwise a warning names the first fault and the stream has no
// OpenDML index (the fill strategies then read the parts in file order). Reads a few
// pages per part and takes time linear in the parts and entries; allocates no more entries
// than the index chunks hold. Main thread, inside open_movie. A damaged index is never
// fatal; memory running out for the records of the parts or indexes is: open_movie catches
// it, logs "OpenDML: out of memory" and player_exit(1) ends the process.
#pragma once

#include <cstdint>

void opendml_read_index(int32_t ignore_index);
