// Test support: writes RIFF/AVI files from a description, for fixtures that break one rule
// at a time (odd sizes, wrong lengths, damaged index entries, missing chunks).
//
// Low level: chunk(), list() and riff() build byte strings; a declared length can be
// given apart from the payload to describe damaged files. High level: movie describes a
// whole AVI file (headers, movie chunks, index) and build() lays it out, reporting where
// each piece landed so tests can state expected offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/avi_records.h"
#include "files.h"

namespace avi_writer {

uint32_t fcc(const char (&four)[5]);

std::string le16(uint16_t v);
std::string le32(uint32_t v);
template <typename T>
std::string bytes_of(const T& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// A chunk: id, length (the payload's unless declared_length says otherwise), payload,
// and a pad byte when the payload length is odd (unless pad is false).
std::string chunk(const char (&id)[5], const std::string& payload,
                  std::optional<uint32_t> declared_length = {}, bool pad = true);
// A list: "LIST", length (4 + contents unless declared), type, contents.
std::string list(const char (&type)[5], const std::string& contents,
                 std::optional<uint32_t> declared_length = {});
// The file header: "RIFF", length, form type, contents.
std::string riff(const char (&form)[5], const std::string& contents,
                 std::optional<uint32_t> declared_length = {});

std::string idx1(const std::vector<AVIINDEXENTRY>& entries);

struct movie_chunk {
  std::string id;  // four characters, such as "00dc" or "01wb"
  std::string payload;
  std::optional<uint32_t> declared_length;
  uint32_t index_flags = 0x10;  // AVIIF_KEYFRAME
  bool indexed = true;
};

enum class index_mode { none, from_movi, from_file };

struct movie {
  // Video stream (stream 0 unless audio_first).
  int32_t width = 32;
  int32_t height = 16;
  int16_t bit_count = 24;
  uint32_t compression = 0x33564944;  // "DIV3"
  uint32_t handler = 0x33564944;
  uint32_t scale = 1;
  uint32_t rate = 25;
  uint32_t video_initial_frames = 0;
  uint32_t video_length = 0;  // 0: the number of video chunks
  // Audio stream (absent when audio_tag is negative).
  int32_t audio_tag = 1;
  uint16_t channels = 1;
  uint32_t sample_rate = 8000;
  uint16_t bits_per_sample = 16;
  uint32_t audio_initial_frames = 0;
  uint32_t audio_length = 0;
  bool audio_first = false;

  std::vector<movie_chunk> chunks;
  index_mode index = index_mode::from_movi;
  std::string junk_before_movi;  // extra top-level chunks placed before the movi list
  std::string after_index;       // bytes appended at the very end
};

struct built {
  std::string bytes;
  int32_t movie_start = 0;             // offset just after the "movi" list type
  int32_t movie_end = 0;               // movie_start + list size - 4
  std::vector<int32_t> chunk_offsets;  // file offset of each movie chunk's id
  int32_t index_offset = -1;           // offset of the "idx1" chunk id, -1 without one
};

// Lays out a movie. Index offsets point at each chunk's id, counted from the start of the
// file or from the "movi" list type (that is, movie_start - 4) as index says.
built build(const movie& m);

// Standard records for a movie, for tests that assemble files by hand.
MainAVIHeader main_header_for(const movie& m);
AVIStreamHeader video_header_for(const movie& m);
AVIStreamHeader audio_header_for(const movie& m);
BITMAPINFOHEADER video_format_for(const movie& m);
WAVEFORMATEX audio_format_for(const movie& m);  // 18 bytes are meaningful

// Fixtures are written and read back with the shared whole-file helpers.
using ::read_file;
using ::write_file;

}  // namespace avi_writer
