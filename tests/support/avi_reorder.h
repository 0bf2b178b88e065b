// Test support: derives non-interleaved AVI files from a real (for example ffmpeg-made)
// one, and files whose index comes before the movie data.
//
// avi_regroup_streams: the movie chunks are regrouped: every video chunk first, then a JUNK
// chunk of `gap` bytes, then every audio chunk, so that the first audio chunk lies more
// than `gap` bytes behind the first video chunk. Other chunks of the movie data (OpenDML
// ix## indexes, lists) are dropped, and OpenDML "indx" super indexes in the headers are
// turned into JUNK so that readers fall back to idx1. With with_index a fresh idx1 (offsets
// from the "movi" list type, file order) is written; without it the file has no index.
#pragma once

#include <cstdint>
#include <string>

std::string avi_regroup_streams(const std::string& avi, bool with_index, int32_t gap);

// The same file with its idx1 chunk moved in front of the "movi" list (offsets counted from
// the start of the file are moved with it), so that a file cut inside its movie data keeps
// its index. Throws std::runtime_error when the file has no movi list or no idx1.
std::string avi_index_before_movie(const std::string& avi);
