/*
 * Finds libavcodec's decoder for a FOURCC through libavformat's RIFF video tags; null when either
 * lookup finds nothing.
 */
#include "fourcc_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

const AVCodec* fourcc_decoder(uint32_t fourcc) {
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  AVCodecID id = av_codec_get_id(tables, fourcc);
  if (id == AV_CODEC_ID_NONE) return nullptr;
  return avcodec_find_decoder(id);
}
