// The packet reader and the three fill strategies, on AVI files written by the test's own
// writer: each fixture breaks or exercises one rule, and the result is read the way the
// playback thread reads it (packet sizes and index positions from d_video) and in the log.
#include "demux/demux_avi.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "avi_writer.h"
#include "base/player_state.h"
#include "demux/demux.h"
#include "player_fixture.h"

namespace {

using avi_writer::fcc;
using avi_writer::movie;
using avi_writer::movie_chunk;

// The id's two digits are the stream number and the letters are the chunk type, so this is a chunk
// of stream 0 and audio() below makes one of stream 1. The payload length n is what the tests
// later compare as the packet size.
movie_chunk video(size_t n) { return {"00dc", std::string(n, 'v'), {}}; }
movie_chunk audio(size_t n) { return {"01wb", std::string(n, 'a'), {}}; }
movie_chunk junk() { return {"JUNK", std::string(), {}, 0x10, false}; }

class DemuxAvi : public player_fixture {
 protected:
  // Takes every video packet: sizes with the index position each came through.
  std::vector<std::pair<int32_t, int32_t>> video_packets() {
    std::vector<std::pair<int32_t, int32_t>> out;
    uint8_t* data = nullptr;
    // The loop ends only on a negative return, so a packet of length 0 is still recorded. cur_pos
    // is read after the take because it then belongs to the packet just handed out.
    for (int32_t n; (n = ds_take_packet(player.d_video, &data)) >= 0;)
      out.push_back({n, player.d_video->cur_pos});
    return out;
  }
};

TEST(ChunkStreamNumber, ReadsTwoDecimalDigits) {
  // 100 is one above the largest number two digits can give, so it can't match a real stream. The
  // characters '/' and ':' sit directly below '0' and above '9' in ASCII, so a range test that is
  // off by one on either side fails here. The bad character is tried in the first place and, with
  // "0xdc", in the second.
  struct {
    const char* id;
    int32_t n;
  } cases[] = {{"12dc", 12},  {"00wb", 0},   {"99db", 99},  {"0xdc", 100}, {"x0dc", 100},
               {"/0dc", 100}, {":0dc", 100}, {"JUNK", 100}, {"LIST", 100}};
  for (const auto& c : cases) {
    uint32_t id;
    // Copying the four characters keeps them in file order, the way an id read from disk lies in
    // memory, and doesn't depend on the string's alignment.
    std::memcpy(&id, c.id, 4);
    EXPECT_EQ(chunk_stream_number(id), c.n) << c.id;
  }
}

TEST_F(DemuxAvi, UnknownChunksAreNamedAtVerbosityTwoExceptJunk) {
  prepare(std::string(16, '\0'));
  // The queues are matched by these numbers, so they are set by hand for a stream that holds only
  // zero bytes.
  player.d_audio->stream_no = 1;
  player.d_video->stream_no = 0;
  player.verbosity = 2;
  EXPECT_EQ(demux_avi_stream_for_chunk(player.demux, fcc("01wb")), player.d_audio);
  EXPECT_EQ(demux_avi_stream_for_chunk(player.demux, fcc("00dc")), player.d_video);
  EXPECT_EQ(demux_avi_stream_for_chunk(player.demux, fcc("02wb")), nullptr);
  EXPECT_EQ(demux_avi_stream_for_chunk(player.demux, fcc("JUNK")), nullptr);
  // At verbosity 1 another unknown id must add nothing, so the exact comparison of the whole log
  // below covers both this chunk and JUNK. The hex value is the id read as a little-endian number:
  // "02wb" is the bytes 30 32 77 62, printed as 62773230.
  player.verbosity = 1;
  EXPECT_EQ(demux_avi_stream_for_chunk(player.demux, fcc("03wb")), nullptr);
  EXPECT_EQ(log(), "Unknown chunk: 02wb (62773230)\n");
}

TEST_F(DemuxAvi, ReadPacketQueuesOrSkipsAndStepsOverThePad) {
  using namespace avi_writer;
  // Offsets used below: the first chunk has its header at 12, data at 20 to 24 and a pad byte at
  // 25. The second has its header at 26, data at 34 to 40 and its pad at 41. The third has its
  // header at 42 and data at 50, with a size field that is -4 as a signed number.
  std::string bytes = std::string(12, '\0') + chunk("00dc", "12345") + chunk("02wb", "abcdefg") +
                      chunk("00dc", "xy", 0xFFFFFFFCu, false) + chunk("00dc", "zz");
  // Reading starts at 20, the first data byte, because read_packet is given the id and length and
  // expects the header to have been passed already.
  stream* s = prepare(bytes, 20);
  player.d_audio->stream_no = 1;
  player.d_video->stream_no = 0;
  player.video_stream_header.dwScale = 1;
  // Scale over rate is the duration of a frame, here 1 / 25 = 0.04 seconds, which is the step
  // expected in next_video_pts.
  player.video_stream_header.dwRate = 25;
  player.verbosity = 2;

  // The result is 1 because the packet was queued. The position becomes 20 + 5 + 1 = 26, since an
  // odd length is followed by a pad byte that is not part of the packet. The last argument, 3, is
  // stored with the packet as its index position.
  EXPECT_EQ(read_packet(player.demux, fcc("00dc"), 5, 3), 1);
  EXPECT_EQ(stream_position(s), 26);
  EXPECT_EQ(player.d_video->queued_packets, 1);
  EXPECT_EQ(player.d_video->head->index_pos, 3);
  EXPECT_EQ(std::memcmp(player.d_video->head->data, "12345", 5), 0);

  stream_seek(s, 34);
  // A chunk of no queue returns 0, yet its data and pad must still be passed: 34 + 7 + 1 = 42, the
  // next header. Otherwise the following read would take payload for an id.
  EXPECT_EQ(read_packet(player.demux, fcc("02wb"), 7, 4), 0);
  EXPECT_EQ(stream_position(s), 42);
  EXPECT_FLOAT_EQ(next_video_pts, 0.04f);  // a chunk of no queue leaves the timing alone

  // A size field that reads negative is damage: logged, nothing queued or allocated.
  stream_seek(s, 50);
  EXPECT_EQ(read_packet(player.demux, fcc("00dc"), -4, 5), 0);
  EXPECT_EQ(player.d_video->queued_packets, 1);
  // The id names the video stream, but a chunk that delivers no frame must not move the clock, or
  // each later frame would be shown 0.04 seconds late.
  EXPECT_FLOAT_EQ(next_video_pts, 0.04f);

  // One search string fixes the order of the messages as well as their text. The appended packet
  // shows pts=0.000 although next_video_pts is 0.04 afterwards: a frame takes the current time and
  // only then moves it on.
  EXPECT_NE(
      log().find("DEMUX_AVI: Read 5 data bytes from packet 63643030\n"
                 "DEMUX: Append packet to d_video, len=5  pts=0.000  pos=3  [packs: A=0 V=1]\n"
                 "DEMUX_AVI: Skipping 1 bytes from packet 63643030\n"
                 "Unknown chunk: 02wb (62773230)\n"
                 "DEMUX_AVI: Skipping 8 bytes from packet 62773230\n"
                 "WARNING!!! chunksize=-4  (id=00dc)\n"),
      std::string::npos)
      << log();
}

TEST_F(DemuxAvi, TimestampsFollowTheVideoFrames) {
  movie m;
  // Opening already fills both queues' current slots, so the checks right after it see the first
  // video and the first audio chunk. The first video frame moves the clock from 0 to 0.04, and
  // that is the time the audio chunk behind it receives.
  m.chunks = {video(4), audio(6), audio(8), video(4), video(4)};
  ASSERT_EQ(open(avi_writer::build(m).bytes), 0);
  EXPECT_FLOAT_EQ(player.d_video->pts, 0.0f);
  EXPECT_FLOAT_EQ(player.d_audio->pts, 0.04f);  // the first audio chunk after a video one
  ASSERT_EQ(ds_fill_buffer(player.d_audio), 1);
  EXPECT_FLOAT_EQ(player.d_audio->pts, 0.0f);  // the second gets nothing
  uint8_t* data;
  std::vector<float> pts;
  while (ds_take_packet(player.d_video, &data) >= 0) pts.push_back(player.d_video->pts);
  // The packet made current during opening is counted too, so all three frames are collected. The
  // assertion also protects the indexing below.
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_FLOAT_EQ(pts[1], 0.04f);
  EXPECT_FLOAT_EQ(pts[2], 0.08f);
}

TEST_F(DemuxAvi, ZeroRateGivesZeroFrameDurations) {
  movie m;
  // With a rate of 0 the frame duration can't be found by division. Both the frame rate and the
  // duration must come out as 0, so that no infinity or NaN gets into the timestamps.
  m.rate = 0;
  m.chunks = {video(4), video(4)};
  ASSERT_EQ(open(avi_writer::build(m).bytes), 0);
  EXPECT_EQ(player.fps, 0.0f);
  // Both frames have to pass through the reader before the clock is checked, because it is stepped
  // once for each.
  drain_sizes(player.d_video);
  EXPECT_EQ(next_video_pts, 0.0f);
}

// Layout 3 with an index: entry 1 of three video chunks (10, 11 and 12 bytes) is changed.
struct index_case {
  const char* name;
  // A plain function pointer is enough because the lambdas capture nothing. The built movie is
  // passed along for cases that compute an offset from its layout.
  void (*change)(AVIINDEXENTRY& e, const avi_writer::built& b);
  std::vector<int32_t> sizes;
  const char* message;  // "" for none; %X stands for the values given by expected()
};
void PrintTo(const index_case& c, std::ostream* os) { *os << c.name; }

class IndexEntries : public DemuxAvi, public ::testing::WithParamInterface<index_case> {};

TEST_P(IndexEntries, AreTestedBeforeTheirChunkIsRead) {
  movie m;
  m.audio_tag = -1;
  m.chunks = {video(10), video(11), video(12)};
  avi_writer::built b = avi_writer::build(m);
  // The index chunk begins with an 8-byte header and its entries are 16 bytes each, so entry 1 is
  // at 8 + 16. The pointer aims into b.bytes, which means the change is in the file image before
  // it is opened.
  AVIINDEXENTRY* e1 = reinterpret_cast<AVIINDEXENTRY*>(&b.bytes[size_t(b.index_offset) + 8 + 16]);
  GetParam().change(*e1, b);
  ASSERT_EQ(open(b.bytes), 0);
  // A rejected entry costs only its own chunk: the packets before and after it must still arrive.
  EXPECT_EQ(drain_sizes(player.d_video), GetParam().sizes);
  std::string message = GetParam().message;
  if (message.empty()) {
    EXPECT_EQ(count_of(log(), "mismatch"), 0u);
    EXPECT_EQ(count_of(log(), "out of range"), 0u);
  } else {
    char text[160];
    // The position printed as current is the start of chunk 1, where the stream stands once chunk
    // 0 and its pad have been read. The values are used only by the one message with %X in it.
    std::snprintf(text, sizeof text, message.c_str(), b.chunk_offsets[1], b.movie_end);
    EXPECT_NE(log().find(text), std::string::npos) << text << "\n" << log();
  }
}

// The second chunk is 11 bytes, so a length of 12, which includes the pad, passes, while 10 does
// not. The accepted case still yields a packet of 11, so the size comes from the chunk's own
// header. The 4 GiB case needs a wide sum: in 32 bits, adding 0xFFFFFFF0 equals subtracting 16 and
// would give a small, wrong position.
INSTANTIATE_TEST_SUITE_P(
    Layout3, IndexEntries,
    ::testing::Values(
        index_case{"list_flag_passed_silently",
                   [](AVIINDEXENTRY& e, const avi_writer::built&) { e.dwFlags |= AVIIF_LIST; },
                   {10, 12},
                   ""},
        index_case{"length_counting_the_pad_accepted",
                   [](AVIINDEXENTRY& e, const avi_writer::built&) { e.dwChunkLength = 12; },
                   {10, 11, 12},
                   ""},
        index_case{"length_one_short_rejected",
                   [](AVIINDEXENTRY& e, const avi_writer::built&) { e.dwChunkLength = 10; },
                   {10, 12},
                   "ChunkSize mismatch! raw=11 idx=10  \n"},
        index_case{"id_of_another_chunk_type_rejected",
                   [](AVIINDEXENTRY& e, const avi_writer::built&) { e.ckid = fcc("00db"); },
                   {10, 12},
                   "ChunkID mismatch! raw=00dc idx=00db  \n"},
        index_case{"offset_at_movie_end_rejected",
                   [](AVIINDEXENTRY& e, const avi_writer::built& b) {
                     // Index offsets count from four bytes before the first chunk. This value
                     // therefore resolves to movie_end itself, the first position that is out of
                     // range.
                     e.dwChunkOffset = uint32_t(b.movie_end - (b.movie_start - 4));
                   },
                   {10, 12},
                   "ChunkOffset out of range!  current=0x%X  idx=0x%X  \n"},
        index_case{"offset_at_movie_start_accepted",
                   [](AVIINDEXENTRY& e, const avi_writer::built&) {
                     // Offset 4 resolves to movie_start, the lowest valid position, where chunk 0
                     // lies. The length is changed to that chunk's 10 bytes so that only the
                     // offset is under test, and chunk 0 is delivered twice.
                     e.dwChunkOffset = 4;
                     e.dwChunkLength = 10;
                   },
                   {10, 10, 12},
                   ""},
        index_case{
            "offset_wrapping_past_4_GiB_rejected",
            [](AVIINDEXENTRY& e, const avi_writer::built&) { e.dwChunkOffset = 0xFFFFFFF0u; },
            {10, 12},
            "ChunkOffset out of range!"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DemuxAvi, InterleavedReadingStopsAtTheEndOfTheMovieData) {
  movie m;
  m.audio_tag = -1;
  m.index = avi_writer::index_mode::none;
  m.chunks = {video(10), video(20)};
  avi_writer::built b = avi_writer::build(m);
  // An index that names the first chunk again after the last one.
  std::vector<AVIINDEXENTRY> entries(3);
  // i % 2 gives chunks 0, 1, 0, with 10, 20 and 10 bytes. A reader that followed the entries would
  // deliver a third packet of 10, while one that walks the file stops after 20.
  for (int i = 0; i < 3; ++i) {
    entries[size_t(i)] = {fcc("00dc"), 0x10,
                          uint32_t(b.chunk_offsets[size_t(i % 2)] - b.movie_start + 4),
                          i % 2 ? 20u : 10u};
  }
  ASSERT_EQ(open(b.bytes + avi_writer::idx1(entries)), 0);
  EXPECT_EQ(drain_sizes(player.d_video), (std::vector<int32_t>{10, 20}));
  EXPECT_EQ(player.stream->at_end, 1);
}

struct budget_case {
  int foreign_chunks;
  std::vector<int32_t> sizes;
  size_t give_up_messages;
};
std::string name_of(const budget_case& c) {
  return std::to_string(c.foreign_chunks) + "_foreign_chunks";
}
void PrintTo(const budget_case& c, std::ostream* os) { *os << name_of(c); }

class InterleavedBudget : public DemuxAvi, public ::testing::WithParamInterface<budget_case> {};

// The first fill delivers the 10-byte chunk, and the next one starts with a fresh count. After 127
// foreign chunks the 20-byte chunk is attempt 128 and is still found. With 128 of them the
// attempts are used up just before it, and the message is logged once.
TEST_P(InterleavedBudget, GivesUpAfter128ChunksOfNoQueue) {
  movie m;
  m.audio_tag = -1;
  m.index = avi_writer::index_mode::none;
  m.chunks = {video(10)};
  for (int i = 0; i < GetParam().foreign_chunks; ++i) m.chunks.push_back(junk());
  m.chunks.push_back({"LIST", "rec ", {}});  // list headers use no attempt
  m.chunks.push_back(video(20));
  ASSERT_EQ(open(avi_writer::build(m).bytes), 0);
  EXPECT_EQ(drain_sizes(player.d_video), GetParam().sizes);
  EXPECT_EQ(count_of(log(), "demux: file doesn't contain the selected audio or video stream\n"),
            GetParam().give_up_messages);
}

INSTANTIATE_TEST_SUITE_P(Layout3, InterleavedBudget,
                         ::testing::Values(budget_case{127, {10, 20}, 0},
                                           budget_case{128, {10}, 1}),
                         [](const auto& param_info) { return name_of(param_info.param); });

TEST_F(DemuxAvi, IndexedLayoutGivesEachQueueItsOwnCursor) {
  movie m;
  m.chunks = {video(10), audio(6), video(12), audio(8)};
  player.force_non_interleaved = 1;
  ASSERT_EQ(open(avi_writer::build(m).bytes), 0);
  EXPECT_EQ(player.demux->layout, LAYOUT_NON_INTERLEAVED);
  EXPECT_EQ(player.file_layout, LAYOUT_NON_INTERLEAVED);
  EXPECT_EQ(player.d_audio->cur_len, 6);
  // The second number is the entry's place in the whole index, not a count per stream: the video
  // chunks are entries 0 and 2, the audio chunks 1 and 3.
  EXPECT_EQ(video_packets(), (std::vector<std::pair<int32_t, int32_t>>{{10, 0}, {12, 2}}));
  EXPECT_EQ(player.stream->at_end, 0);  // the video's end does not end the file
  ASSERT_EQ(ds_fill_buffer(player.d_audio), 1);
  EXPECT_EQ(player.d_audio->cur_len, 8);
  EXPECT_EQ(player.d_audio->cur_pos, 3);
  EXPECT_EQ(count_of(log(), "Detected NON-INTERLEAVED AVI file-format!\n"), 1u);
}

TEST_F(DemuxAvi, SequentialLayoutWalksTheFileOncePerQueue) {
  movie m;
  m.index = avi_writer::index_mode::none;
  m.chunks = {video(10), audio(6), audio(7), video(12)};
  player.force_non_interleaved = 1;
  ASSERT_EQ(open(avi_writer::build(m).bytes), 0);
  EXPECT_EQ(player.demux->layout, LAYOUT_NO_INDEX);
  EXPECT_EQ(player.file_layout, LAYOUT_INTERLEAVED);
  // Without an index there is no entry to name, so the position is -1.
  EXPECT_EQ(video_packets(), (std::vector<std::pair<int32_t, int32_t>>{{10, -1}, {12, -1}}));
  // The audio chunks the video fills skipped are still there for the audio queue, until
  // the end of the movie data, which ends every fill.
  EXPECT_EQ(player.d_audio->cur_len, 6);
  EXPECT_EQ(ds_fill_buffer(player.d_audio), 0);
  EXPECT_EQ(player.stream->at_end, 1);
}

TEST_F(DemuxAvi, SequentialLayoutQueuesAudioSkippedByVideo) {
  movie m;
  m.index = avi_writer::index_mode::none;
  m.chunks = {video(10), audio(6), audio(7), video(12)};
  player.force_non_interleaved = 1;
  ASSERT_EQ(open(avi_writer::build(m).bytes), 0);
  // The chunks are those of the test before, but audio is asked for before video has run into the
  // end of the movie data. The end flag is still clear, so the 7-byte chunk is delivered, and the
  // video queue then still gets both of its own.
  ASSERT_EQ(ds_fill_buffer(player.d_audio), 1);
  EXPECT_EQ(player.d_audio->cur_len, 7);
  EXPECT_EQ(drain_sizes(player.d_video), (std::vector<int32_t>{10, 12}));
}

TEST_F(DemuxAvi, PacketsHoldNoMoreThanTheFileHasLeft) {
  movie m;
  m.audio_tag = -1;
  m.index = avi_writer::index_mode::none;
  // 0x7FFFFFF0 is positive as a signed 32-bit number, so the check for negative sizes doesn't
  // catch it. The packet must be limited to the 100 bytes that are there.
  m.chunks = {video(10), {"00dc", std::string(100, 'v'), 0x7FFFFFF0u}};
  ASSERT_EQ(open(avi_writer::build(m).bytes), 0);
  EXPECT_EQ(drain_sizes(player.d_video), (std::vector<int32_t>{10, 100}));
}

TEST_F(DemuxAvi, NegativeChunkSizesAreSkippedWithAWarning) {
  movie m;
  m.audio_tag = -1;
  m.index = avi_writer::index_mode::none;
  // 0xFFFFFFF8 reads as -8. The payload is empty, so the next header follows at once and the
  // reader finds the 12-byte chunk without having to skip anything.
  m.chunks = {video(10), {"00dc", "", 0xFFFFFFF8u}, video(12)};
  ASSERT_EQ(open(avi_writer::build(m).bytes), 0);
  EXPECT_EQ(drain_sizes(player.d_video), (std::vector<int32_t>{10, 12}));
  EXPECT_EQ(count_of(log(), "WARNING!!! chunksize=-8  (id=00dc)\n"), 1u);
}

}  // namespace
