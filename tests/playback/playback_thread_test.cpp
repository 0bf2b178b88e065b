// The playback thread's conversation with a codec that holds pictures back: ICERR_DONTDRAW
// answers draw and log nothing, and once the file's packets are used up the thread sends
// exactly one end-of-stream call (lpInput null, biSizeImage 0) per such answer; a codec that
// never gave one gets no extra call. The thread runs in this process against the fake codec
// module, on a small file, with the display closed so that frames are decoded but not drawn.
#include "playback/playback_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avi/open_movie.h"
#include "avi_writer.h"
#include "codec_host_fixture.h"
#include "files.h"
#include "playback/display_state.h"

namespace {

constexpr LRESULT DD = ICERR_DONTDRAW;

class PlaybackTest : public codec_host_test {
 protected:
  void TearDown() override {
    codec_host_test::TearDown();
    movie_reset();
    display.closed = 0;
  }

  // Plays a file of these video chunks, the codec answering `answers` call by call (then
  // ICERR_OK). Returns the ICM_DECOMPRESS messages the codec received.
  std::vector<fake_codec_message> play(const std::vector<std::string>& chunks,
                                       const std::vector<LRESULT>& answers) {
    avi_writer::movie m;
    m.audio_tag = -1;
    for (const std::string& payload : chunks) {
      avi_writer::movie_chunk chunk;
      chunk.id = "00dc";
      chunk.payload = payload;
      m.chunks.push_back(chunk);
    }
    std::string path = dir_.file("movie.avi");
    avi_writer::write_file(path, avi_writer::build(m).bytes);
    EXPECT_EQ(open_movie(path.c_str()), 0);
    player.video_codec_dll = "fakevid32.dll";
    codec_->script.decompress_answer_count = int(answers.size());
    for (size_t i = 0; i < answers.size(); ++i) codec_->script.decompress_answers[i] = answers[i];
    display.closed = 1;
    playback_thread(0);
    std::vector<fake_codec_message> calls;
    for (int i = 0; i < codec_->count && i < FAKE_CODEC_MAX_MESSAGES; ++i)
      if (message(i).message == ICM_DECOMPRESS) calls.push_back(message(i));
    return calls;
  }
};

struct drain_case {
  const char* name;
  std::vector<LRESULT> answers;  // to the packets, then to the end-of-stream calls
  int end_of_stream_calls;
  int error_lines;  // "Error decompressing frame" lines
};

TEST_F(PlaybackTest, OneEndOfStreamCallPerPictureHeldBack) {
  const std::vector<std::string> chunks = {"k0", "p1", "p2", "p3", "p4"};
  const drain_case cases[] = {
      {"a codec without delay", {}, 0, 0},
      {"errors are not owed pictures", {ICERR_ERROR, ICERR_OK, ICERR_BADFORMAT}, 0, 2},
      {"one picture held back", {DD}, 1, 0},
      {"two held back, the last call finds none",
       {DD, DD, ICERR_OK, ICERR_OK, ICERR_OK, ICERR_OK, DD},
       2,
       0},
      {"held back in mid-stream", {ICERR_OK, ICERR_OK, DD}, 1, 0},
      {"an end-of-stream call that fails is logged",
       {DD, ICERR_OK, ICERR_OK, ICERR_OK, ICERR_OK, ICERR_ERROR},
       1,
       1},
  };
  for (const drain_case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    movie_reset();
    std::vector<fake_codec_message> calls = play(chunks, c.answers);
    ASSERT_EQ(calls.size(), chunks.size() + size_t(c.end_of_stream_calls));
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(i);
      const fake_codec_message& call = calls[i];
      EXPECT_EQ(call.decompress.lpbiInput, player.codec_input_format);
      EXPECT_EQ(call.decompress.lpbiOutput, &player.output_format);
      EXPECT_EQ(call.decompress.lpOutput, player.frame_buffer);
      EXPECT_EQ(call.decompress.dwFlags, ICDECOMPRESS_NOTKEYFRAME);
      if (i < chunks.size()) {
        EXPECT_NE(call.decompress.lpInput, nullptr);
        EXPECT_EQ(call.input.biSizeImage, chunks[i].size());
      } else {
        EXPECT_EQ(call.decompress.lpInput, nullptr) << "the end-of-stream call";
        EXPECT_EQ(call.input.biSizeImage, 0u);
      }
    }
    std::string log = dir_.log();
    EXPECT_EQ(count_of(log, "Error decompressing frame"), size_t(c.error_lines)) << log;
    EXPECT_EQ(log.find("err=1\n"), std::string::npos) << "ICERR_DONTDRAW is no error";
  }
}

// A chunk of 0 bytes in mid-stream reaches the codec with an address and biSizeImage 0, so
// that it cannot be taken for the end-of-stream call; answered ICERR_DONTDRAW (no picture
// yet) it is owed like any packet.
TEST_F(PlaybackTest, AnEmptyChunkComesWithData) {
  std::vector<fake_codec_message> calls = play({"k0", "", "p2"}, {DD, DD});
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_NE(calls[1].decompress.lpInput, nullptr);
  EXPECT_EQ(calls[1].input.biSizeImage, 0u);
  for (size_t i : {3u, 4u}) EXPECT_EQ(calls[i].decompress.lpInput, nullptr);
}

}  // namespace
