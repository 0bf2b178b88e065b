#include "codec_instance.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "decode_ahead.h"
#include "decoder_set.h"
#include "dib_convert.h"
#include "dib_layout.h"
#include "fourcc_decoder.h"
#include "icerr.h"
#include "packet_flight.h"
#include "picture_queue.h"
#include "thread_counts.h"
#include "thread_recovery.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
}

struct codec_instance {
  const AVCodec* decoder = nullptr;
  BITMAPINFOHEADER input{};       // the format BEGIN opened the decoder for
  uint8_t* codec_data = nullptr;  // av_malloc'ed copy of the bytes after its header
  uint32_t codec_data_size = 0;
  AVCodecContext* ctx = nullptr;  // open between BEGIN and END
  bool frame_threads = false;     // ctx decodes several packets at once
  int threads = 1;                // decoding threads allowed since BEGIN (see open_decoder)
  AVPacket* packet = nullptr;
  AVFrame* next = nullptr;             // receives each decoded picture
  packet_flight flight;                // packets taken whose outcome has not come out yet
  int64_t packet_number = 0;           // of the next packet sent
  picture_queue waiting;               // outcomes come out, not handed out yet
  AVFrame* shown = nullptr;            // the picture handed out last, kept to repeat it
  AVFrame* low_delay_last = nullptr;   // see comes_out_again
  bool has_picture = false;            // shown holds one
  bool produced = false;               // a picture came out since the decoder opened
  bool flushed = false;                // the decoder was told that the stream ended
  AVBufferPool* input_pool = nullptr;  // padded packet copies, reused once the decoder lets go
  size_t input_capacity = 0;           // bytes of each pool buffer, padding included
  dib_converter converter;
  // Decodes one packet ahead for a decoder without frame threads, between BEGIN and END when
  // used. While a packet is on it, its thread alone uses the decoder, the packet, the packets
  // in flight and the queue of answers; the caller waits for it before it touches any of them.
  decode_ahead_ptr ahead;
  thread_recovery recovery;  // from a failure on frame threads (thread_recovery.h)
  decoder_set intra;         // intra-only decoders side by side (decode instead of ctx)
};

namespace {

// Bounds the picture size a damaged bitstream can make the decoder allocate, while leaving
// room for streams that change size.
constexpr int64_t MIN_MAX_PIXELS = 4096 * 4096;
constexpr int64_t MAX_PIXELS_PER_DECLARED = 16;

// Hosts mark every frame ICDECOMPRESS_NOTKEYFRAME, key frames included. libavcodec's PNG
// decoder adds a picture that is not a key picture to the one before it (the inter pictures of
// one capture format, which it assumes for every tag but MPNG), so under "png " or "PNG1"
// every picture after the first would come out wrong. The files PNG writers make hold whole
// pictures only: each PNG packet is decoded as a key picture.
bool whole_pictures_only(const codec_instance& c) { return c.decoder->id == AV_CODEC_ID_PNG; }

bool input_served(const codec_instance& c, const BITMAPINFOHEADER* in) {
  return in && dib_input_ok(*in) && fourcc_decoder(in->biCompression) == c.decoder;
}

// libavcodec's raw video decoder takes rows top row first unless its extradata ends in
// "BottomUp", which is how the RIFF demuxer tells it that a BI_RGB picture is a DIB.
constexpr char BOTTOM_UP_MARK[] = "BottomUp";

bool mark_bottom_up(AVCodecContext* ctx) {
  size_t old_size = size_t(ctx->extradata_size);
  size_t size = old_size + sizeof BOTTOM_UP_MARK;
  auto* data = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!data) return false;
  if (old_size) memcpy(data, ctx->extradata, old_size);
  memcpy(data + old_size, BOTTOM_UP_MARK, sizeof BOTTOM_UP_MARK);
  av_free(ctx->extradata);
  ctx->extradata = data;
  ctx->extradata_size = int(size);
  return true;
}

void ahead_start(codec_instance& c);
void ahead_stop(codec_instance& c);

void close_decoder(codec_instance& c) {
  ahead_stop(c);
  decoder_set_stop(c.intra);
  avcodec_free_context(&c.ctx);
  av_frame_unref(c.next);
  c.flight = packet_flight{};
  c.packet_number = 0;
  picture_queue_clear(c.waiting);
  av_frame_unref(c.shown);
  av_frame_unref(c.low_delay_last);
  c.has_picture = false;
  c.produced = false;
  c.flushed = false;
  recovery_reset(c.recovery);
}

// Keeps the codec data after the header of `in` for every opening of the decoder.
LRESULT keep_codec_data(codec_instance& c, const BITMAPINFOHEADER& in) {
  av_freep(&c.codec_data);
  c.codec_data_size = 0;
  if (in.biSize <= sizeof(BITMAPINFOHEADER)) return ICERR_OK;
  uint32_t size = in.biSize - uint32_t(sizeof(BITMAPINFOHEADER));
  if (size > MAX_CODEC_DATA) return ICERR_OK;
  c.codec_data = static_cast<uint8_t*>(av_malloc(size));
  if (!c.codec_data) return ICERR_MEMORY;
  memcpy(c.codec_data, reinterpret_cast<const uint8_t*>(&in) + sizeof(BITMAPINFOHEADER), size);
  c.codec_data_size = size;
  return ICERR_OK;
}

// Decoders with either kind of threads (thread_counts.h).
constexpr int THREADED = AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_SLICE_THREADS;

// A decoder context for `in` on `threads` decoding threads (frame threads when the decoder
// has them, else slice threads), opened; null with the error in *error when it cannot be.
AVCodecContext* open_context(const codec_instance& c, const BITMAPINFOHEADER& in, int threads,
                             int* error) {
  *error = AVERROR(ENOMEM);
  AVCodecContext* ctx = avcodec_alloc_context3(c.decoder);
  if (!ctx) return nullptr;
  // What a RIFF demuxer hands the decoder from the stream format.
  ctx->width = in.biWidth;
  ctx->height = dib_picture_height(in);
  ctx->codec_tag = in.biCompression;
  ctx->bits_per_coded_sample = in.biBitCount;
  ctx->thread_count = 1;
  if (threads > 1 && (c.decoder->capabilities & THREADED)) {
    ctx->thread_count = threads;
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  }
  int64_t declared = int64_t(in.biWidth) * ctx->height;
  ctx->max_pixels =
      std::min<int64_t>(INT_MAX, std::max(MIN_MAX_PIXELS, declared * MAX_PIXELS_PER_DECLARED));
  if (c.codec_data_size > 0) {
    // Freed with the context; libavcodec's bitstream readers need the padding.
    ctx->extradata =
        static_cast<uint8_t*>(av_mallocz(c.codec_data_size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!ctx->extradata) {
      avcodec_free_context(&ctx);
      return nullptr;
    }
    memcpy(ctx->extradata, c.codec_data, c.codec_data_size);
    ctx->extradata_size = int(c.codec_data_size);
  }
  // A top-down picture (negative biHeight) is left unmarked: its rows come top row first.
  if (in.biCompression == BI_RGB && !dib_top_down(in) && !mark_bottom_up(ctx)) {
    avcodec_free_context(&ctx);
    return nullptr;
  }
  *error = avcodec_open2(ctx, c.decoder, nullptr);
  if (*error < 0) avcodec_free_context(&ctx);
  return ctx;
}

// A codec that codes each picture on its own and that libavcodec decodes on one thread
// (MJPEG, ASV1/ASV2, raw video) decodes on several decoders side by side instead: one more
// than the decoding threads allowed, since one of them always waits for its next packet
// while the caller waits for the oldest picture; without them (a thread or memory missing)
// on one.
void start_intra_decoders(codec_instance& c, const BITMAPINFOHEADER& in, int threads) {
  const AVCodecDescriptor* desc = avcodec_descriptor_get(c.decoder->id);
  if (threads < 2 || !desc || !(desc->props & AV_CODEC_PROP_INTRA_ONLY) ||
      (c.decoder->capabilities & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_DELAY)))
    return;
  std::vector<AVCodecContext*> contexts;
  const int decoders = threads + 1;
  for (int i = 0; i < decoders; ++i) {
    int error = 0;
    AVCodecContext* ctx = open_context(c, in, 1, &error);
    if (!ctx) break;
    contexts.push_back(ctx);
  }
  if (int(contexts.size()) == decoders)
    decoder_set_start(c.intra, std::move(contexts));
  else
    for (AVCodecContext*& ctx : contexts) avcodec_free_context(&ctx);
}

// Opens a fresh decoder in place of the open one; the pictures and answers already come out
// stay. A decoder on frame threads that cannot open (a thread that cannot start, memory for
// the threads' contexts) is tried again on half as many threads, down to one, and the
// instance keeps the count that opened for later openings.
LRESULT open_decoder(codec_instance& c, const BITMAPINFOHEADER& in) {
  decoder_set_stop(c.intra);
  avcodec_free_context(&c.ctx);
  int error = 0;
  AVCodecContext* ctx = open_context(c, in, c.threads, &error);
  bool threaded = (c.decoder->capabilities & THREADED) != 0;
  while (!ctx && threaded && c.threads > 1) {
    c.threads /= 2;
    ctx = open_context(c, in, c.threads, &error);
  }
  if (!ctx) return icerr_from_averror(error);
  c.ctx = ctx;
  c.frame_threads = (ctx->active_thread_type & FF_THREAD_FRAME) != 0;
  c.input = in;
  start_intra_decoders(c, in, c.threads);
  ahead_start(c);
  return ICERR_OK;
}

// Points the packet at a padded copy of the data (libavcodec reads a little past the end).
LRESULT fill_packet(codec_instance& c, const void* data, uint32_t length) {
  size_t need = size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE;
  if (need > c.input_capacity) {
    av_buffer_pool_uninit(&c.input_pool);  // buffers still held are freed when released
    c.input_capacity = std::max(need, c.input_capacity + c.input_capacity / 2);
    c.input_pool = av_buffer_pool_init(c.input_capacity, nullptr);
    if (!c.input_pool) {
      c.input_capacity = 0;
      return ICERR_MEMORY;
    }
  }
  AVBufferRef* buffer = av_buffer_pool_get(c.input_pool);
  if (!buffer) return ICERR_MEMORY;
  memcpy(buffer->data, data, length);
  memset(buffer->data + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  c.packet->buf = buffer;
  c.packet->data = buffer->data;
  c.packet->size = int(length);
  return ICERR_OK;
}

// libswscale reads one pixel past the right edge of a packed picture of odd width: its
// half-width chroma takes the pixel after the last one into the last pixel's colour. In a
// buffer the decoder allocated, with nothing coded past the width, that pixel is whatever the
// decoder left there (HuffYUV's RGB writes it from memory it never set), so the picture's
// edge would change from run to run. It is made a copy of the last pixel, as an edge is
// extended, on pictures the decoder no longer holds; raw frames keep the file's own bytes.
void define_pixel_past_edge(const codec_instance& c, AVFrame* frame) {
  if ((frame->width & 1) == 0 || !(c.decoder->capabilities & AV_CODEC_CAP_DR1) ||
      c.ctx->coded_width > frame->width || !av_frame_is_writable(frame))
    return;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
  constexpr uint64_t NOT_PACKED = AV_PIX_FMT_FLAG_PLANAR | AV_PIX_FMT_FLAG_PAL |
                                  AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL;
  if (!desc || (desc->flags & NOT_PACKED) || desc->log2_chroma_w != 0) return;
  int pixel = av_get_padded_bits_per_pixel(desc) / 8;
  if (pixel <= 0 || frame->linesize[0] < (frame->width + 1) * pixel) return;
  for (int y = 0; y < frame->height; ++y) {
    uint8_t* last = frame->data[0] + int64_t(y) * frame->linesize[0] + (frame->width - 1) * pixel;
    memcpy(last + pixel, last, size_t(pixel));
  }
}

bool is_key_picture(const AVFrame* frame) {
#ifdef AV_FRAME_FLAG_KEY
  return (frame->flags & AV_FRAME_FLAG_KEY) != 0;
#else
  return frame->key_frame != 0;
#endif
}

// The oldest packet in flight has its outcome: `picture` (taken), an error, or neither. A
// packet without a picture owes it when the decoder reorders frames (it lets the picture out
// with a later packet); from any other decoder it never comes, and the last picture is shown
// again. The empty chunks after the packet repeat the picture handed out before them.
void settle_oldest(codec_instance& c, AVFrame* picture = nullptr, LRESULT error = ICERR_OK) {
  flown_packet p = packet_flight_pop(c.flight);
  if (p.number < c.recovery.answered_below) {  // decoded again after a reopening: answered already
    if (picture) av_frame_unref(picture);
    return;
  }
  if (picture)
    picture_queue_push(c.waiting, picture);
  else if (error != ICERR_OK)
    picture_queue_push_error(c.waiting, error);
  else if (c.ctx->has_b_frames == 0)
    picture_queue_push_repeats(c.waiting, 1);
  picture_queue_push_repeats(c.waiting, p.empties_after);
}

void settle_all(codec_instance& c) {
  while (c.flight.count > 0) settle_oldest(c);
}

// An MPEG-4 stream whose header does not declare its B-frames (DivX 5 writes none) decodes
// with no delay until the first B picture; from then on the decoder reorders, and it hands
// the reference picture it gave out last without delay out once more, as the picture before
// the next reference picture, and keeps one picture back until the end of the stream. So the
// picture that comes out again is taken as the packet's lack of a picture: the packet answers
// ICERR_DONTDRAW, and the end-of-stream call it earns drains the picture held back, the last
// one. The picture last given out without delay is kept (by reference, so that its memory
// cannot be another picture's) until the decoder has reordered that picture out again; only
// decoders that can hold pictures back keep it.
bool comes_out_again(codec_instance& c, const AVFrame* frame) {
  if (!(c.decoder->capabilities & AV_CODEC_CAP_DELAY)) return false;
  AVFrame* kept = c.low_delay_last;
  const bool again = kept->buf[0] && frame->buf[0] && c.ctx->has_b_frames > 0 &&
                     kept->buf[0]->buffer == frame->buf[0]->buffer &&
                     kept->data[0] == frame->data[0];
  if (again || c.ctx->has_b_frames == 0) av_frame_unref(kept);
  if (!again && c.ctx->has_b_frames == 0 && av_frame_ref(kept, frame) < 0) av_frame_unref(kept);
  return again;
}

// A picture came out of the decoder. One thread's decoder answers the packet just sent; a
// decoder on several threads answers its packets in the order they went in, and the picture
// carries the number of the packet whose turn it was, so the packets before that one came
// out without a picture. A picture no packet waits for (the decoder's last held ones at the
// end of the stream) joins the queue as it is.
void take_picture(codec_instance& c) {
  c.produced = true;
  if (is_key_picture(c.next)) recovery_key_picture(c.recovery, c.next->pts);
  define_pixel_past_edge(c, c.next);
  int64_t number = c.next->pkt_dts;
  if (number >= 0 && number < c.recovery.answered_below && !packet_flight_holds(c.flight, number)) {
    av_frame_unref(c.next);  // decoded again after a reopening: handed out already
    return;
  }
  AVFrame* picture = comes_out_again(c, c.next) ? nullptr : c.next;
  if (!picture) av_frame_unref(c.next);
  if (c.flight.count == 0 || (c.frame_threads && !packet_flight_holds(c.flight, number))) {
    if (picture) picture_queue_push(c.waiting, picture);
    return;
  }
  if (c.frame_threads)
    while (packet_flight_oldest(c.flight) != number) settle_oldest(c);
  settle_oldest(c, picture);
}

// An error came out of the decoder: the oldest packet in flight is the one it failed on (on
// several threads, a packet before it that had no picture may be settled in its place, which
// hands out the same pictures). An error that may be a thread's failure is not answered: the
// packets are decoded again on fewer threads (thread_recovery.h).
void take_error(codec_instance& c, int averror) {
  const int64_t failing = c.flight.count > 0 ? packet_flight_oldest(c.flight) : -1;
  if (recovery_take_error(c.recovery, averror, failing, c.frame_threads, c.threads)) return;
  LRESULT error = icerr_from_averror(averror);
  if (c.flight.count > 0)
    settle_oldest(c, nullptr, error);
  else
    picture_queue_push_error(c.waiting, error);
}

// Takes what the decoder has ready into the queue: everything, or only until the queue holds
// an answer. Returns false at the end of the stream.
bool receive_pictures(codec_instance& c, bool until_answer = false) {
  for (;;) {
    int ret = avcodec_receive_frame(c.ctx, c.next);
    if (ret == AVERROR(EAGAIN)) return true;
    if (ret == AVERROR_EOF) return false;
    if (ret < 0)
      take_error(c, ret);
    else
      take_picture(c);
    if (c.recovery.thread_failed) return true;
    if (until_answer && !picture_queue_empty(c.waiting)) return true;
  }
}

// The oldest packet on the intra-only decoders has its outcome.
void collect_intra(codec_instance& c) {
  int outcome = decoder_set_collect(c.intra, c.next);
  if (outcome > 0) {
    c.produced = true;
    define_pixel_past_edge(c, c.next);
    settle_oldest(c, c.next);
  } else {
    settle_oldest(c, nullptr, outcome < 0 ? icerr_from_averror(outcome) : ICERR_OK);
  }
}

// Copies the packet into c.packet and counts it in flight; false when it cannot go to the
// decoder (its error answer is queued).
bool prepare_packet(codec_instance& c, const void* data, uint32_t length, bool key) {
  if (c.flushed) {  // data after the end of the stream: decode it as a new stream
    while (decoder_set_pending(c.intra) > 0) collect_intra(c);
    settle_all(c);
    avcodec_flush_buffers(c.ctx);
    c.flushed = false;
  }
  if (c.flight.count == PACKET_FLIGHT_CAPACITY) settle_oldest(c);
  if (LRESULT rc = fill_packet(c, data, length)) {
    picture_queue_push_error(c.waiting, rc);
    return false;
  }
  if (key) c.packet->flags |= AV_PKT_FLAG_KEY;
  c.packet->dts = c.packet_number;
  c.packet->pts = c.packet_number;  // comes back on the picture of this packet, reordered or not
  packet_flight_push(c.flight, c.packet_number++);
  recovery_keep_packet(c.recovery, c.packet,
                       (c.decoder->capabilities & AV_CODEC_CAP_FRAME_THREADS) != 0, c.threads);
  return true;
}

// Decodes c.packet and queues what comes out.
void send_packet(codec_instance& c) {
  int ret = avcodec_send_packet(c.ctx, c.packet);
  if (ret == AVERROR(EAGAIN)) {  // a picture is waiting: take it, then the packet fits
    receive_pictures(c);
    if (!c.recovery.thread_failed) ret = avcodec_send_packet(c.ctx, c.packet);
  }
  av_packet_unref(c.packet);
  if (ret < 0) take_error(c, ret);
  if (!c.recovery.thread_failed) receive_pictures(c);
  if (c.recovery.thread_failed) return;
  if (!c.frame_threads) {
    settle_all(c);  // one thread's decoder has answered every packet it took
    return;
  }
  // libavcodec holds at most one packet per thread back; a packet older than that has come
  // out, without a picture.
  while (c.flight.count > c.ctx->thread_count) settle_oldest(c);
}

// The decode-ahead thread's job: the packet handed over in c.packet.
void send_packet_ahead(void* instance) { send_packet(*static_cast<codec_instance*>(instance)); }

// Waits until the packet on the decode-ahead thread, if any, is decoded.
void ahead_wait(codec_instance& c) {
  if (c.ahead) decode_ahead_wait(*c.ahead);
}

// Hands c.packet to the decode-ahead thread, which must be idle.
void ahead_post(codec_instance& c) { decode_ahead_post(*c.ahead); }

// A packet on the thread is decoded first.
void ahead_stop(codec_instance& c) { c.ahead.reset(); }

// A decoder without frame threads decodes each packet on a thread of its own while the
// caller converts and shows the picture before it, when there is a second core and more
// than one decoding thread is allowed. Without the thread (it cannot start) it decodes on
// the caller's thread.
void ahead_start(codec_instance& c) {
  if (c.ahead || c.frame_threads || decoder_set_running(c.intra) || c.threads < 2) return;
  c.ahead = decode_ahead_start(send_packet_ahead, &c);
}

// What decoding again after a thread's failure asks of the instance.
bool reopen_for_recovery(void* instance, int threads) {
  auto& c = *static_cast<codec_instance*>(instance);
  c.threads = threads;
  recovery_abandon_decoder(&c.ctx);
  return open_decoder(c, c.input) == ICERR_OK;
}

void settle_for_recovery(void* instance, LRESULT error) {
  settle_oldest(*static_cast<codec_instance*>(instance), nullptr, error);
}

bool send_for_recovery(void* instance, const AVPacket* kept) {
  auto& c = *static_cast<codec_instance*>(instance);
  if (av_packet_ref(c.packet, kept) < 0) return false;
  send_packet(c);
  return true;
}

void recover_threads(codec_instance& c) {
  const recovery_host host{&c,
                           &c.flight,
                           &c.threads,
                           &c.packet_number,
                           reopen_for_recovery,
                           settle_for_recovery,
                           send_for_recovery};
  recovery_recover_threads(c.recovery, host);
}

void decode_packet(codec_instance& c, const void* data, uint32_t length, bool key) {
  if (!prepare_packet(c, data, length, key)) return;
  if (!decoder_set_running(c.intra)) {
    send_packet(c);
    recover_threads(c);
    return;
  }
  // The answer is the one of the packet n - 1 before it, so n - 1 decoders work while the
  // caller converts it. That picture is taken before the packet goes out: it replaces the
  // picture handed out last, which the packet's decoder made, so that decoder takes the
  // same memory again instead of another picture's worth.
  if (decoder_set_pending(c.intra) + 1 >= decoder_set_size(c.intra)) {
    collect_intra(c);
    if (picture_queue_picture_next(c.waiting)) av_frame_unref(c.shown);
  }
  decoder_set_send(c.intra, c.packet);
}

// The end-of-stream call: tells the decoder once that no more data comes, then takes what
// it still holds until there is an answer; at its end, the packets still in flight yield no
// picture.
void drain_decoder(codec_instance& c) {
  if (decoder_set_running(c.intra)) {
    if (!picture_queue_empty(c.waiting)) return;
    c.flushed = true;
    while (picture_queue_empty(c.waiting) && decoder_set_pending(c.intra) > 0) collect_intra(c);
    if (picture_queue_empty(c.waiting)) settle_all(c);
    return;
  }
  while (picture_queue_empty(c.waiting) && c.ctx) {
    if (!c.flushed) {
      c.flushed = true;
      int ret = avcodec_send_packet(c.ctx, nullptr);
      if (ret < 0 && ret != AVERROR_EOF) take_error(c, ret);
    }
    bool more = !c.recovery.thread_failed && receive_pictures(c, true);
    if (c.recovery.thread_failed || c.recovery.restore_threads) {
      recover_threads(c);
      c.flushed = false;  // the reopened decoder has not been told of the stream's end yet
      continue;
    }
    if (!more) settle_all(c);
    return;
  }
}

// Hands out the next answer from the queue: ICERR_OK with the picture to show in c.shown,
// ICERR_DONTDRAW when there is none (yet), or an error code.
LRESULT hand_out(codec_instance& c) {
  LRESULT error = ICERR_OK;
  switch (picture_queue_pop(c.waiting, c.shown, &error)) {
    case queued::picture: c.has_picture = true; return ICERR_OK;
    case queued::repeat: return c.has_picture ? ICERR_OK : ICERR_DONTDRAW;
    case queued::error: return error;
    case queued::nothing: break;
  }
  return ICERR_DONTDRAW;
}

}  // namespace

void codec_instance_deleter::operator()(codec_instance* c) const {
  close_decoder(*c);
  av_freep(&c->codec_data);
  av_packet_free(&c->packet);
  av_frame_free(&c->next);
  picture_queue_free(c->waiting);
  av_frame_free(&c->shown);
  av_frame_free(&c->low_delay_last);
  av_buffer_pool_uninit(&c->input_pool);
  dib_converter_free(c->converter);
  delete c;
}

codec_instance_ptr codec_instance_create(const AVCodec* decoder) {
  codec_instance_ptr c(new (std::nothrow) codec_instance);
  if (!c) return nullptr;
  c->decoder = decoder;
  c->packet = av_packet_alloc();
  c->next = av_frame_alloc();
  c->shown = av_frame_alloc();
  c->low_delay_last = av_frame_alloc();
  if (!c->packet || !c->next || !c->shown || !c->low_delay_last || !picture_queue_init(c->waiting))
    return nullptr;
  return c;
}

LRESULT codec_get_format(codec_instance& c, const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) {
  if (!input_served(c, in)) return ICERR_BADFORMAT;
  if (!out) return LRESULT(sizeof(BITMAPINFOHEADER));
  *out = dib_default_output(*in);
  return ICERR_OK;
}

LRESULT codec_query(codec_instance& c, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
  if (!input_served(c, in)) return ICERR_BADFORMAT;
  if (!out) return ICERR_OK;
  dib_layout layout;
  return dib_output_layout(*in, *out, &layout);
}

LRESULT codec_begin(codec_instance& c, const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
  if (!out) return ICERR_BADPARAM;
  if (LRESULT rc = codec_query(c, in, out)) return rc;
  close_decoder(c);  // a failed start leaves no decoder open
  if (LRESULT rc = keep_codec_data(c, *in)) return rc;
  c.threads = thread_count_now(c.decoder, in->biWidth, dib_picture_height(*in));
  return open_decoder(c, *in);
}

LRESULT codec_decompress(codec_instance& c, const ICDECOMPRESS& request) {
  if (!c.ctx) return ICERR_ERROR;  // not begun
  if (!request.lpbiInput || !request.lpbiOutput || !request.lpOutput) return ICERR_BADPARAM;
  const BITMAPINFOHEADER& in = *request.lpbiInput;
  if (in.biWidth != c.input.biWidth || in.biHeight != c.input.biHeight ||
      in.biCompression != c.input.biCompression)
    return ICERR_BADFORMAT;
  dib_layout layout;
  if (LRESULT rc = dib_output_layout(in, *request.lpbiOutput, &layout)) return rc;
  uint32_t length = in.biSizeImage;  // the packet's length
  if (request.lpInput && length > uint32_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
    return ICERR_BADSIZE;
  if (!request.lpInput && length > 0) return ICERR_BADPARAM;
  ahead_wait(c);
  bool key = !(request.dwFlags & ICDECOMPRESS_NOTKEYFRAME) || whole_pictures_only(c);
  bool ahead = c.ahead && request.lpInput && length > 0;
  if (!request.lpInput) {
    drain_decoder(c);
  } else if (length == 0) {
    // An empty chunk: the picture handed out before it again, once the packets in flight
    // have had their answers.
    if (!packet_flight_add_empty(c.flight)) picture_queue_push_repeats(c.waiting, 1);
  } else if (!ahead) {
    decode_packet(c, request.lpInput, length, key);
  }
  // With the decode-ahead thread, the answer is the one of the packets before this one,
  // whose decoding the thread has finished: this packet goes to the thread and decodes
  // while that picture is converted.
  LRESULT rc = hand_out(c);
  if (rc < 0 && c.ctx && !c.produced && !c.frame_threads && !decoder_set_running(c.intra) &&
      c.ctx->has_b_frames == 0) {
    // Some decoders settle stream properties on their first packet (Cinepak guesses its
    // frame header layout from it); a damaged first packet must not spoil the stream. A
    // decoder that reorders frames may already hold the first picture, and one on several
    // threads the packets after the damaged one: theirs are kept.
    open_decoder(c, c.input);
  }
  if (ahead && c.ctx && prepare_packet(c, request.lpInput, length, key)) ahead_post(c);
  if (rc != ICERR_OK) return rc;
  return dib_convert(c.converter, c.shown, layout, static_cast<uint8_t*>(request.lpOutput));
}

LRESULT codec_end(codec_instance& c) {
  close_decoder(c);
  return ICERR_OK;
}
