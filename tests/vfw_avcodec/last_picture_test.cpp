// MPEG-4 Part 2 streams whose decoder holds a picture after the last packet: the pictures the
// module hands out, the end-of-stream calls included (one per ICERR_DONTDRAW, as the player
// asks), end on ffmpeg's last decoded picture. Packed B-frames (libxvid's packed mode: a P and
// a B picture in one chunk, a placeholder chunk after it) and unpacked ones (ffmpeg's mpeg4
// with two B-frames, ending on a P picture or on B pictures), each as written and with a
// stream header that does not declare its B-frames (no VOL control parameters, as DivX 5
// writes it), which libavcodec takes as low delay until the first B picture turns up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avi_reader.h"
#include "avi_writer.h"
#include "codec_session.h"
#include "dib_compare.h"
#include "ffmpeg_tool.h"
#include "temp_dir.h"

namespace {

// The bits of a byte string, most significant first, and back (padded with the MPEG-4
// stuffing: a 0 and then 1s to the byte's end).
std::string bits_of(const std::string& bytes) {
  std::string bits;
  for (unsigned char c : bytes)
    for (int i = 7; i >= 0; --i) bits += char('0' + ((c >> i) & 1));
  return bits;
}
std::string bytes_of_bits(std::string bits) {
  bits += '0';
  while (bits.size() % 8) bits += '1';
  std::string bytes;
  for (size_t i = 0; i < bits.size(); i += 8)
    bytes += char(std::stoi(bits.substr(i, 8), nullptr, 2));
  return bytes;
}

// Drops vol_control_parameters (chroma format, low_delay, VBV) from the video object layer
// header in `packet`; "" when there is no such header or it has none.
std::string without_vol_control(const std::string& packet) {
  size_t at = 0;
  for (;; at += 3) {
    at = packet.find(std::string("\0\0\1", 3), at);
    if (at == std::string::npos || at + 4 > packet.size()) return "";
    if ((uint8_t(packet[at + 3]) & 0xF0) == 0x20) break;
  }
  const size_t start = at + 4;
  size_t end = packet.find(std::string("\0\0\1", 3), start);
  if (end == std::string::npos) end = packet.size();
  const std::string bits = bits_of(packet.substr(start, end - start));
  size_t p = 0;
  auto take = [&](size_t n) {
    unsigned v = unsigned(std::stoul(bits.substr(p, n), nullptr, 2));
    p += n;
    return v;
  };
  take(1 + 8);                     // random_accessible_vol, video_object_type_indication
  if (take(1)) take(4 + 3);        // is_object_layer_identifier: verid, priority
  if (take(4) == 15) take(8 + 8);  // aspect_ratio_info: extended PAR
  const size_t control_at = p;
  if (!take(1)) return "";  // vol_control_parameters
  take(2 + 1);              // chroma_format, low_delay
  if (take(1)) take(79);    // vbv_parameters
  std::string rest = bits.substr(p);
  while (!rest.empty() && rest.back() == '1') rest.pop_back();  // the stuffing
  if (rest.empty()) return "";
  rest.pop_back();
  return packet.substr(0, start) + bytes_of_bits(bits.substr(0, control_at) + "0" + rest) +
         packet.substr(end);
}

// The file again, from the packets of `track` (every chunk a key frame in the index, which
// neither decoder reads).
std::string movie_of(const avi_reader::video_track& track) {
  avi_writer::movie m;
  m.width = track.format.biWidth;
  m.height = track.format.biHeight;
  m.bit_count = track.format.biBitCount;
  m.compression = m.handler = track.format.biCompression;
  m.audio_tag = -1;
  for (const std::string& packet : track.packets) {
    avi_writer::movie_chunk chunk;
    chunk.id = "00dc";
    chunk.payload = packet;
    m.chunks.push_back(chunk);
  }
  return avi_writer::build(m).bytes;
}

struct stream_case {
  const char* name;
  const char* options;  // ffmpeg's video output options
  int frames;           // input pictures
  bool undeclared;      // the header does not declare the B-frames
};
void PrintTo(const stream_case& c, std::ostream* os) { *os << c.name; }

constexpr const char* PACKED = "-c:v libxvid -bf 2 -q:v 4 -vtag DX50";
constexpr const char* UNPACKED = "-c:v mpeg4 -bf 2 -vtag DX50";

// ffmpeg's mpeg4 at 25 and 24 pictures of -bf 2 ends on a P picture and on two B pictures;
// libxvid's stream on a placeholder after a P and a B picture, or on the P and B chunk.
const stream_case cases[] = {
    {"packed_ends_on_placeholder", PACKED, 24, false},
    {"packed_ends_on_packed_chunk", PACKED, 25, false},
    {"packed_undeclared_ends_on_placeholder", PACKED, 24, true},
    {"packed_undeclared_ends_on_packed_chunk", PACKED, 25, true},
    {"unpacked_ends_on_p", UNPACKED, 22, false},
    {"unpacked_ends_on_b", UNPACKED, 21, false},
    {"unpacked_undeclared_ends_on_p", UNPACKED, 22, true},
    {"unpacked_undeclared_ends_on_b", UNPACKED, 21, true},
};

constexpr int WIDTH = 176, HEIGHT = 144;

class LastPicture : public ::testing::TestWithParam<stream_case> {
 protected:
  scoped_temp_dir dir;
  std::string path = dir.file("movie.avi");
};

TEST_P(LastPicture, IsFfmpegsLastDecodedPicture) {
  const stream_case& c = GetParam();
  ASSERT_TRUE(make_changing_avi(path, WIDTH, HEIGHT, c.frames, c.options));
  avi_reader::video_track track = avi_reader::read_video_track(avi_writer::read_file(path));
  ASSERT_GT(track.packets.size(), 10u);
  if (c.undeclared) {
    std::string changed = without_vol_control(track.packets[0]);
    ASSERT_NE(changed, "") << "no VOL header with control parameters in the first packet";
    track.packets[0] = changed;
  }
  avi_writer::write_file(path, movie_of(track));
  std::vector<std::string> reference = ffmpeg_reference_frames(path, "rgb565le", WIDTH, HEIGHT, 2);
  ASSERT_FALSE(reference.empty());

  for (const char* threads : THREAD_SETTINGS) {
    SCOPED_TRACE(std::string("decoding threads ") + threads);
    scoped_codec_threads thread_setting(threads);
    codec_session codec("DivX.dll", track.format, 16);
    ASSERT_NE(codec.id, 0u);
    ASSERT_EQ(codec.start_result, ICERR_OK);
    std::vector<std::string> pictures;
    codec_session::play_result played = codec.play(track.packets, [&](const std::string&) {
      pictures.emplace_back(reinterpret_cast<const char*>(codec.picture()),
                            size_t(codec.stride()) * HEIGHT);
    });
    EXPECT_EQ(played.errors, 0);
    ASSERT_FALSE(pictures.empty());
    EXPECT_EQ(dib_difference(reinterpret_cast<const uint8_t*>(pictures.back().data()),
                             codec.stride(), reference.back(), WIDTH, HEIGHT, 2),
              "")
        << pictures.size() << " pictures of " << reference.size() << " in ffmpeg's decode";
  }
}

INSTANTIATE_TEST_SUITE_P(DivX5, LastPicture, ::testing::ValuesIn(cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
