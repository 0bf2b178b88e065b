// The demux's record of a file written in the OpenDML form: a first "RIFF AVI "
// part followed by "RIFF AVIX" parts, each with a "movi" list, and the OpenDML index (an
// "indx" super index per stream pointing at "ix##" standard index chunks whose entries
// count from a 64-bit base offset). The header parser notes the parts and super indexes,
// open_movie reads the standard indexes, and the fill strategies walk on from one part's
// movie data into the next. A file without "AVIX" parts (opendml false) is read as it
// always was: only its first part is noted here. The parts are in file order (the header
// walk never goes back), and each call below finds its part by a binary search.
//
// Owned by the demux (made by demux_create, freed by demux_free); one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/vfw.h"  // FOURCC

struct demux;

// The movie data of one part: the payload of its "movi" list.
struct avi_part {
  int64_t riff_pos;     // offset of the part's "RIFF" id (0 for the first part)
  int64_t movie_start;  // just after the "movi" list type
  int64_t movie_end;    // movie_start + list size - 4
};

// One entry of an "indx" super index: where a stream's standard index chunk lies.
struct odml_super_entry {
  int32_t stream_no;  // the stream whose "strl" holds the super index
  int64_t offset;     // file offset of the "ix##" chunk's id
  uint32_t size;      // the chunk's size as the super index states it
  uint32_t duration;  // what the chunk indexes, in the stream's units, as the super index says
};

// A super index that cannot be used, and why (a fixed text), for the index's warning.
struct odml_super_fault {
  int32_t stream_no;
  const char* what;
  int64_t offset;  // file offset of the "indx" chunk's id
};

// One chunk found through a standard index.
struct odml_entry {
  int64_t pos;    // file offset of the chunk's id (the entry points 8 bytes behind it)
  FOURCC ckid;    // the chunk id the standard index names
  uint32_t size;  // payload length; bit 31 set marks a chunk that is not a key frame
};

struct opendml_parts {
  std::vector<avi_part> parts;  // every "movi" list in file order; [0] is the first part's
  bool opendml = false;         // at least one "RIFF AVIX" part was found
  int64_t first_part_end = -1;  // where the first "RIFF" chunk ends by its length; -1: unknown
  std::vector<odml_super_entry> super_index;  // an "indx" holding chunks names itself
  std::vector<odml_super_fault> super_faults;
  uint32_t dmlh_frames = 0;  // total frames from "dmlh"; 0 without one
  bool has_dmlh = false;
  // OpenDML standard index entries of the demux's two streams, in file order; empty when
  // the file has none or when it was damaged and is not used.
  std::vector<odml_entry> video_index;
  std::vector<odml_entry> audio_index;
  bool video_had_index = false;  // the video stream had a super index, sound or not
  // A non-interleaved file whose video has only idx1: once idx1 is used up, the video reads
  // the further parts in file order from rest_cursor on.
  bool video_rest_in_file_order = false;
  int64_t rest_cursor = 0;
};

// Sets the demux's data_end to the end of the movie data of the part holding pos; leaves
// it alone for a file without "AVIX" parts.
void opendml_enter_part_at(demux* d, int64_t pos);
// The walk stands at or past data_end: moves the stream to the start of the next part's
// movie data that lies at or behind the walk's position (the walk never goes back) and
// sets data_end to that part's end. False when there is no such part.
bool opendml_next_part(demux* d);
