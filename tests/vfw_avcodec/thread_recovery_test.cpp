// The packets kept for decoding again after a thread's failure: bounded, and never kept
// when they cannot reach back to a key picture.
#include "thread_recovery.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

struct kept_packets : ::testing::Test {
  thread_recovery r;
  AVPacket* packet = av_packet_alloc();
  int64_t number = 0;

  // Keeps one packet of `size` bytes, sent to a decoder on 4 frame threads.
  void keep(int size, bool key = false) {
    ASSERT_EQ(av_new_packet(packet, size), 0);
    packet->pts = number++;
    if (key) packet->flags |= AV_PKT_FLAG_KEY;
    recovery_keep_packet(r, packet, true, 4);
    av_packet_unref(packet);
  }
  ~kept_packets() override {
    recovery_reset(r);
    av_packet_free(&packet);
  }
};

TEST_F(kept_packets, AKeyPictureDropsThePacketsBeforeIt) {
  for (int i = 0; i < 5; ++i) keep(100, i == 0 || i == 3);
  recovery_key_picture(r, 3);
  EXPECT_EQ(r.since_key.size(), 2u);
  EXPECT_EQ(r.since_key_bytes, 200u);
  EXPECT_TRUE(r.since_key_complete);
}

// A run without a key picture longer than a re-decode can use is not kept at all, until the
// next packet flagged as a key picture's, which becomes complete once its picture comes out.
TEST_F(kept_packets, ARunPastTheBoundsIsDroppedUntilTheNextKeyPacket) {
  struct {
    const char* what;
    int packets, size;
  } runs[] = {{"many small packets", 400, 100}, {"a few large ones", 20, 1 << 20}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    keep(run.size, true);
    for (int i = 1; i < run.packets; ++i) keep(run.size);
    EXPECT_FALSE(r.since_key_complete);
    EXPECT_LE(r.since_key.size(), 250u);
    EXPECT_LE(r.since_key_bytes, size_t(16) << 20);
    keep(run.size);
    keep(run.size);
    EXPECT_TRUE(r.since_key.empty()) << "packets that reach back to no key picture were kept";
    const int64_t key = number;
    keep(100, true);
    keep(100);
    EXPECT_EQ(r.since_key.size(), 2u);
    recovery_key_picture(r, key);
    EXPECT_TRUE(r.since_key_complete);
    recovery_reset(r);
  }
}

// The instance sends packets from pool buffers as big as the biggest packet so far. A small
// packet in a big buffer is kept as a copy of its own size, so that the pool buffer goes back
// to be used again; a packet that fills its buffer is kept by reference, sharing the memory
// the decoder holds while it is in flight.
TEST_F(kept_packets, APacketIsKeptInMemoryOfAboutItsOwnSize) {
  struct {
    const char* what;
    int buffer_size, packet_size;
    bool shared;
  } cases[] = {{"a small packet in a big buffer", 1 << 20, 100, false},
               {"a packet that fills its buffer", 1 << 20, (1 << 20) - 64, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AVBufferRef* pool_buffer = av_buffer_alloc(size_t(c.buffer_size));
    ASSERT_NE(pool_buffer, nullptr);
    packet->buf = pool_buffer;
    packet->data = pool_buffer->data;
    packet->size = c.packet_size;
    for (int i = 0; i < packet->size; ++i) packet->data[i] = uint8_t(i * 7);
    packet->flags |= AV_PKT_FLAG_KEY;
    recovery_keep_packet(r, packet, true, 4);
    ASSERT_EQ(r.since_key.size(), 1u);
    const AVPacket* kept = r.since_key.front();
    ASSERT_NE(kept->buf, nullptr);
    EXPECT_EQ(av_buffer_get_ref_count(pool_buffer), c.shared ? 2 : 1);
    if (!c.shared) {
      EXPECT_LE(kept->buf->size, size_t(100 + AV_INPUT_BUFFER_PADDING_SIZE));
    }
    ASSERT_EQ(kept->size, c.packet_size);
    for (int i = 0; i < kept->size; ++i) {
      ASSERT_EQ(kept->data[i], uint8_t(i * 7)) << "byte " << i;
    }
    EXPECT_EQ(kept->flags & AV_PKT_FLAG_KEY, AV_PKT_FLAG_KEY);
    av_packet_unref(packet);
    recovery_reset(r);
  }
}

TEST_F(kept_packets, NothingIsKeptForADecoderOnOneThread) {
  recovery_keep_packet(r, packet, true, 1);
  recovery_keep_packet(r, packet, false, 4);
  EXPECT_TRUE(r.since_key.empty());
}

}  // namespace
