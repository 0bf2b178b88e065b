// Test support: writes OpenDML AVI files of any size as sparse files, so that movie data
// beyond 2 GiB, 4 GiB or near 64 GiB costs no disk. The first part is a "RIFF AVI " with the
// headers (an "indx" super index per stream, "odml"/"dmlh") and its "movi" list; each further
// part is a "RIFF AVIX" with a "movi" list. Each part's movie data starts with `gap` bytes of
// "JUNK" chunks (holes in the file; behind its first `lead` frames) and then holds its frames:
// 16x16 24-bit BI_RGB video chunks ("00db"), each filled with frame_byte(n), audio chunks ("01wb")
// after each frame or after all of the part's frames and 2 MiB of JUNK (so that the file is
// non-interleaved), and, with the OpenDML index, one "ix00" (and "ix01") standard index per part at
// its end. With idx1 the first part is followed by an idx1 of its chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace opendml_writer {

enum class audio_mode { none, interleaved, apart };

struct part {
  int64_t gap = 0;  // bytes of JUNK before the part's chunks (behind the first lead ones)
  int frames = 3;
  int lead = 0;  // frames placed before the gap
};

struct movie {
  std::vector<part> parts;  // parts[0] is the "RIFF AVI " part
  bool idx1 = true;
  bool opendml_index = true;
  audio_mode audio = audio_mode::none;
};

struct built {
  int64_t size = 0;
  std::vector<int64_t> video_chunks;  // offset of each video chunk's id, in file order
  std::vector<int64_t> movi_length;   // offset of each part's "movi" list length field
  std::vector<int64_t> video_ix;      // offset of each part's "ix00" chunk id
  int64_t video_super_entries = -1;   // offset of the video super index's first entry
  std::vector<int64_t> holes;         // an offset inside each part's gap (-1 without one)
};

constexpr int WIDTH = 16;
constexpr int HEIGHT = 16;
constexpr int FRAME_BYTES = WIDTH * HEIGHT * 3;
// The byte every pixel channel of frame n holds: a grey that a 5-6-5 screen tells apart.
inline uint8_t frame_byte(int n) { return uint8_t(8 * (n % 30) + 8); }

// Writes the file (replacing it); throws std::runtime_error when it cannot.
built write_movie(const std::string& path, const movie& m);
// Overwrites bytes in place.
void patch(const std::string& path, int64_t at, const std::string& bytes);

}  // namespace opendml_writer
