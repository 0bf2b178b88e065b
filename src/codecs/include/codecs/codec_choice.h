// Choosing the video codec module for the stream. A FOURCC the codec table lists goes to
// the table's row (video_codec_for_fourcc: its file, flags, line and rewrite), and no other
// module is loaded. For any other FOURCC the installed codec modules are asked, one by
// one, whether they decode the stream's format (driver_query: DRV_OPEN with the FOURCC as
// handler, then ICM_DECOMPRESS_QUERY with the stream's input format); the first that
// accepts is chosen, with all three codec flags 0 and the line
//   "Video in %.4s format (codec found by asking the modules)\n".
// The order of asking: the modules of installed_codec_modules() (win32/codec_modules.h:
// folder by folder, by name within a folder) whose names the table does not list, then
// those it lists, each group in that order. When none accepts, the table's three lines for
// an unknown FOURCC follow and the result is null, as from the table alone.
//
// Called once by the playback thread; the name returned lives as long as the process.
#pragma once

const char* video_codec_choose();
