// The packet queues on their own: packets appended by hand, refills that reach the fill
// strategies through a demux whose stream has no file behind it. A fill of layout 3 on such
// a stream sets the stream's end flag, which tells whether demux_fill was called at all.
#include <gtest/gtest.h>

#include <cstring>

#include "base/player_state.h"
#include "demux/demux.h"
#include "player_fixture.h"
#include "stream/stream.h"

namespace {

class DemuxQueue : public player_fixture {
 protected:
  void SetUp() override {
    player_fixture::SetUp();
    // The descriptor -1 means there is nothing to read, so a refill can only deliver what a test
    // has queued by hand.
    no_file = stream_create(-1, 1);
    d = demux_create(no_file, LAYOUT_INTERLEAVED, 1, 0);
  }
  void TearDown() override {
    // The demux goes before the stream it was created on, and the base fixture is taken down last,
    // the reverse of SetUp.
    demux_free(d);
    std::free(no_file);
    player_fixture::TearDown();
  }
  void add(dstream* ds, int32_t size, uint8_t fill = 0xAB, float pts = 0.0f, int32_t pos = 0) {
    packet* p = packet_create(size);
    std::memset(p->data, fill, size_t(size));
    p->pts = pts;
    p->index_pos = pos;
    // The queue holds the packet from here on, and the tests never free one themselves.
    ds_append(ds, p);
  }
  bool fill_was_called() const { return no_file->at_end != 0; }

  stream* no_file = nullptr;
  demux* d = nullptr;
};

// A length of 0 is a valid packet and must differ from the end, which is -1 with a null data
// pointer. The fill check between the takes shows that queued packets, even an empty one, are
// handed out without asking for more data.
TEST_F(DemuxQueue, TakesWholePacketsAnEmptyOneAndThenTheEnd) {
  add(d->video, 10);
  add(d->video, 0);
  uint8_t* data = nullptr;
  EXPECT_EQ(ds_take_packet(d->video, &data), 10);
  EXPECT_EQ(data[0], 0xAB);
  EXPECT_EQ(ds_take_packet(d->video, &data), 0);
  EXPECT_FALSE(fill_was_called());
  EXPECT_EQ(ds_take_packet(d->video, &data), -1);
  EXPECT_EQ(data, nullptr);
  EXPECT_TRUE(fill_was_called());
  EXPECT_EQ(d->video->at_end, 1);
  EXPECT_EQ(log(), "ds_fill_buffer: EOF reached (stream: video)  \n");
}

TEST_F(DemuxQueue, EndOfDataIsSilentAtVerbosityZero) {
  player.verbosity = 0;
  uint8_t* data = nullptr;
  EXPECT_EQ(ds_take_packet(d->audio, &data), -1);
  EXPECT_EQ(log(), "");
}

TEST_F(DemuxQueue, RefillMovesHeadIntoTheCurrentSlot) {
  player.verbosity = 3;
  add(d->video, 3, 1, 0.04f, 7);
  EXPECT_EQ(log(), "DEMUX: Append packet to d_video, len=3  pts=0.040  pos=7  [packs: A=0 V=1]\n");
  add(d->audio, 5, 2, 0.0f, 2);
  ASSERT_EQ(ds_fill_buffer(d->video), 1);
  EXPECT_EQ(d->video->cur_len, 3);
  EXPECT_EQ(d->video->cur_pos, 7);
  EXPECT_FLOAT_EQ(d->video->pts, 0.04f);
  EXPECT_EQ(d->video->queued_packets, 0);
  EXPECT_EQ(d->video->head, nullptr);
  EXPECT_EQ(d->video->tail, nullptr);
  // The whole packet counts as consumed when it moves into the current slot, before a byte of it
  // has been read.
  EXPECT_EQ(d->video->consumed, 3);
  EXPECT_NE(
      log().find("DEMUX: Append packet to d_audio, len=5  pts=0.000  pos=2  [packs: A=1 V=1]\n"
                 "ds_fill_buffer(d_video) called\n"),
      std::string::npos);
}

// The guard is tested on both queues before every fill; the queue being refilled is empty,
// so only the other one can trip it.
struct guard_case {
  const char* name;
  bool refill_video;  // refill d_video while d_audio is full, or the other way round
  int32_t packets;
  int32_t bytes_each;
  // True when the full queue has reached a limit, so the refill must stop before demux_fill.
  bool trips;
};
void PrintTo(const guard_case& c, std::ostream* os) { *os << c.name; }

class OverflowGuard : public DemuxQueue, public ::testing::WithParamInterface<guard_case> {};

TEST_P(OverflowGuard, StopsTheRefillOnlyAtTheLimit) {
  const guard_case& c = GetParam();
  dstream* full = c.refill_video ? d->audio : d->video;
  dstream* empty = c.refill_video ? d->video : d->audio;
  for (int32_t i = 0; i < c.packets; ++i) add(full, c.bytes_each);
  // The return value is 0 in every case, because even a fill that is allowed finds no data. What
  // separates the cases is whether the fill was called and whether the message was logged.
  EXPECT_EQ(ds_fill_buffer(empty), 0);
  EXPECT_EQ(fill_was_called(), !c.trips);
  EXPECT_EQ(full->queued_packets, c.packets);  // nothing is discarded
  const char* kind = c.refill_video ? "audio" : "video";
  std::string expected =
      "\nDEMUXER: Too many (" + std::to_string(c.packets) + " in " +
      std::to_string(c.packets * c.bytes_each) + " bytes) " + kind +
      " packets in the buffer!\n(maybe you play a non-interleaved stream/file or " + kind +
      " codec failed)\n";
  EXPECT_EQ(log().find(expected) != std::string::npos, c.trips) << log();
}

// Either limit is enough: 2048 packets, or 4194304 bytes, which is 4 x 1048576. Just below them,
// 2047 packets and 3 x 1398101 = 4194303 bytes must pass. The packet cases use tiny packets and
// the byte cases few packets, so that only one limit is involved at a time.
INSTANTIATE_TEST_SUITE_P(
    Limits, OverflowGuard,
    ::testing::Values(guard_case{"audio_2048_packets", true, 2048, 1, true},
                      guard_case{"audio_2047_packets", true, 2047, 1, false},
                      guard_case{"audio_4194304_bytes", true, 4, 1048576, true},
                      guard_case{"audio_4194303_bytes", true, 3, 1398101, false},
                      guard_case{"video_2048_packets", false, 2048, 2, true},
                      guard_case{"video_4194304_bytes", false, 1, 4194304, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(DemuxQueue, DiscardAllEmptiesTheQueueButKeepsTheTotals) {
  add(d->audio, 4, 1, 0.5f);
  add(d->audio, 6);
  add(d->audio, 8);
  // The refill makes the 4-byte packet current and leaves those of 6 and 8 bytes queued, so the
  // discard has to clear both the slot and the list. consumed stays at 4: discarded packets that
  // never became current are not added.
  ASSERT_EQ(ds_fill_buffer(d->audio), 1);
  ds_discard_all(d->audio);
  EXPECT_EQ(d->audio->queued_packets, 0);
  EXPECT_EQ(d->audio->queued_bytes, 0);
  EXPECT_EQ(d->audio->head, nullptr);
  EXPECT_EQ(d->audio->tail, nullptr);
  EXPECT_EQ(d->audio->cur_data, nullptr);
  EXPECT_EQ(d->audio->pts, 0.0f);
  EXPECT_EQ(d->audio->consumed, 4);
  uint8_t* data = nullptr;
  EXPECT_EQ(ds_take_packet(d->audio, &data), -1);  // the take refills, and nothing is left
  EXPECT_TRUE(fill_was_called());
}

TEST_F(DemuxQueue, CopyDataCrossesPacketsAndTakeHandsOutTheRest) {
  add(d->video, 4, 1);
  add(d->video, 6, 2);
  uint8_t out[16] = {};
  // The copy takes all 4 bytes of the first packet and 3 of the second, refilling in between. The
  // position counts the 7 bytes handed out, not the 10 made current, and the next take returns the
  // remaining 3.
  EXPECT_EQ(ds_copy_data(d->video, out, 7), 7);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7), std::string("\1\1\1\1\2\2\2"));
  EXPECT_EQ(ds_position(d->video), 7);
  uint8_t* data = nullptr;
  EXPECT_EQ(ds_take_packet(d->video, &data), 3);
  EXPECT_EQ(data[0], 2);
  EXPECT_EQ(ds_copy_data(d->video, nullptr, 5), 0);  // only a refill that finds nothing
}

TEST_F(DemuxQueue, AnyOtherLayoutReadsNothing) {
  // 0 selects none of the fill strategies, so the take reports the end while the stream's own end
  // flag stays clear.
  d->layout = 0;
  uint8_t* data = nullptr;
  EXPECT_EQ(ds_take_packet(d->video, &data), -1);
  EXPECT_FALSE(fill_was_called());
}

}  // namespace
