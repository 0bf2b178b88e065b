// Codec tables: which Win32 codec file serves a video FOURCC or an audio format tag.
//
// video_codec_for_fourcc reads video_format's biCompression, sets the player's codec flags
// (codec_yuv, codec_hack, codec_flip; all cleared first), logs the codec's line and returns
// the DLL name; biCompression 0 (uncompressed RGB) has a row of its own; "MP43"/"mp43" are
// rewritten to "div3" in video_format. Called once by the playback thread. audio_codec_for_tag
// reads wf's wFormatTag and returns the file name; called by open_movie on the main thread. Both
// return null for an unlisted code, after three log lines. The names are constant texts: keep the
// pointer, never free it.
//
// video_codec_listed tells whether a row lists the FOURCC; video_codec_file_listed whether a
// row names the file (ignoring case, as the loader does). Neither logs nor changes state.
//
// video_codec_fourccs lists the FOURCCs the player hands a video codec: every one of the
// table, as the playback thread leaves it in video_format (div3 for MP43 and mp43), and 0 for
// uncompressed RGB, each once; for the codec module's fuzzer and tests. It writes up to
// `room` of them and returns how many there are.
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/vfw.h"

const char* video_codec_for_fourcc();
bool video_codec_listed(FOURCC fourcc);
bool video_codec_file_listed(const char* file);
size_t video_codec_fourccs(uint32_t* out, size_t room);
const char* audio_codec_for_tag();
