#include "codec_instance.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "dib_convert.h"
#include "dib_layout.h"
#include "fourcc_decoder.h"
#include "icerr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

struct codec_instance {
  const AVCodec* decoder = nullptr;
  BITMAPINFOHEADER input{};       // the format BEGIN opened the decoder for
  AVCodecContext* ctx = nullptr;  // open between BEGIN and END
  AVPacket* packet = nullptr;
  AVFrame* next = nullptr;   // receives each decoded picture
  AVFrame* shown = nullptr;  // the newest picture, kept to repeat it
  bool has_picture = false;
  AVBufferPool* input_pool = nullptr;  // padded packet copies, reused once the decoder lets go
  size_t input_capacity = 0;           // bytes of each pool buffer, padding included
  dib_converter converter;
};

namespace {

// Bounds the picture size a damaged bitstream can make the decoder allocate, while leaving
// room for streams that change size.
constexpr int64_t MIN_MAX_PIXELS = 4096 * 4096;
constexpr int64_t MAX_PIXELS_PER_DECLARED = 16;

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

void close_decoder(codec_instance& c) {
  avcodec_free_context(&c.ctx);
  av_frame_unref(c.next);
  av_frame_unref(c.shown);
  c.has_picture = false;
}

LRESULT open_decoder(codec_instance& c, const BITMAPINFOHEADER& in) {
  close_decoder(c);
  AVCodecContext* ctx = avcodec_alloc_context3(c.decoder);
  if (!ctx) return ICERR_MEMORY;
  // What a RIFF demuxer hands the decoder from the stream format.
  ctx->width = in.biWidth;
  ctx->height = in.biHeight;
  ctx->codec_tag = in.biCompression;
  ctx->bits_per_coded_sample = in.biBitCount;
  ctx->thread_count = 1;
  int64_t declared = int64_t(in.biWidth) * in.biHeight;
  ctx->max_pixels =
      std::min<int64_t>(INT_MAX, std::max(MIN_MAX_PIXELS, declared * MAX_PIXELS_PER_DECLARED));
  if (in.biCompression == BI_RGB && !mark_bottom_up(ctx)) {
    avcodec_free_context(&ctx);
    return ICERR_MEMORY;
  }
  int ret = avcodec_open2(ctx, c.decoder, nullptr);
  if (ret < 0) {
    avcodec_free_context(&ctx);
    return icerr_from_averror(ret);
  }
  c.ctx = ctx;
  c.input = in;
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

// Takes every picture the decoder has ready, keeping the newest.
LRESULT receive_pictures(codec_instance& c) {
  for (;;) {
    int ret = avcodec_receive_frame(c.ctx, c.next);
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return ICERR_OK;
    if (ret < 0) return icerr_from_averror(ret);
    av_frame_unref(c.shown);
    av_frame_move_ref(c.shown, c.next);
    c.has_picture = true;
  }
}

LRESULT decode_packet(codec_instance& c, const void* data, uint32_t length, bool key) {
  if (length > uint32_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return ICERR_BADSIZE;
  if (LRESULT rc = fill_packet(c, data, length)) return rc;
  if (key) c.packet->flags |= AV_PKT_FLAG_KEY;
  int ret = avcodec_send_packet(c.ctx, c.packet);
  if (ret == AVERROR(EAGAIN)) {  // a picture is waiting: take it, then the packet fits
    LRESULT rc = receive_pictures(c);
    if (rc != ICERR_OK) {
      av_packet_unref(c.packet);
      return rc;
    }
    ret = avcodec_send_packet(c.ctx, c.packet);
  }
  av_packet_unref(c.packet);
  if (ret < 0) return icerr_from_averror(ret);
  return receive_pictures(c);
}

}  // namespace

void codec_instance_deleter::operator()(codec_instance* c) const {
  close_decoder(*c);
  av_packet_free(&c->packet);
  av_frame_free(&c->next);
  av_frame_free(&c->shown);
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
  if (!c->packet || !c->next || !c->shown) return nullptr;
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
  if (length > 0) {
    if (!request.lpInput) return ICERR_BADPARAM;
    bool key = !(request.dwFlags & ICDECOMPRESS_NOTKEYFRAME);
    if (LRESULT rc = decode_packet(c, request.lpInput, length, key)) {
      // Some decoders settle stream properties on their first packet (Cinepak guesses its
      // frame header layout from it); a damaged first packet must not spoil the stream.
      if (!c.has_picture) open_decoder(c, c.input);
      return rc;
    }
  }
  if (!c.has_picture) return ICERR_DONTDRAW;
  return dib_convert(c.converter, c.shown, layout, static_cast<uint8_t*>(request.lpOutput));
}

LRESULT codec_end(codec_instance& c) {
  close_decoder(c);
  return ICERR_OK;
}
