// Test support: a GoogleTest fixture for the player's file-reading parts. Each test gets a
// fresh current directory (so its own tenvok.log), writes its fixture files there, and
// leaves the player state as it found it (movie_reset). Links against moravel_core.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avi/open_movie.h"
#include "avi_writer.h"
#include "base/player_state.h"
#include "demux/demux.h"
#include "files.h"
#include "stream/stream.h"
#include "temp_dir.h"

class player_fixture : public ::testing::Test {
 protected:
  void SetUp() override { movie_reset(); }
  void TearDown() override { movie_reset(); }

  std::string write(const std::string& bytes, const std::string& name = "movie.avi") {
    avi_writer::write_file(dir.file(name), bytes);
    return dir.file(name);
  }
  int32_t open(const std::string& bytes) { return open_movie(write(bytes).c_str()); }

  // Sets up the stream and demux over the file as open_movie would, positioned at
  // offset `at`, for calling the parser or the packet reader directly.
  stream* prepare(const std::string& bytes, int32_t at = 12) {
    int fd = ::open(write(bytes).c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    player.stream = stream_create(fd, 0);
    player.demux = demux_create(player.stream, LAYOUT_INTERLEAVED, player.audio_stream_no,
                                player.video_stream_no);
    player.d_audio = player.demux->audio;
    player.d_video = player.demux->video;
    stream_seek(player.stream, at);
    return player.stream;
  }

  // Takes every packet left on a queue, as the playback thread does; their sizes.
  static std::vector<int32_t> drain_sizes(dstream* ds) {
    std::vector<int32_t> sizes;
    uint8_t* data = nullptr;
    for (int32_t n; (n = ds_take_packet(ds, &data)) >= 0;) sizes.push_back(n);
    return sizes;
  }

  std::string log() const { return dir.log(); }

  scoped_temp_dir dir;
};
