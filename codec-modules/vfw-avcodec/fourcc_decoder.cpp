#include "fourcc_decoder.h"

#include "fourcc_table.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Each of the four bytes upper-cased as ASCII, as libavformat compares tags.
uint32_t upper4(uint32_t v) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t c = (v >> (8 * i)) & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    out |= c << (8 * i);
  }
  return out;
}

// libavformat's own lookup rule in one table: the first exact match, else the first
// case-insensitive one.
AVCodecID codec_id_in(const fourcc_table& table, uint32_t fourcc) {
  for (size_t i = 0; i < table.count; ++i)
    if (table.tags[i].fourcc == fourcc) return AVCodecID(table.tags[i].codec_id);
  const uint32_t wanted = upper4(fourcc);
  for (size_t i = 0; i < table.count; ++i)
    if (upper4(table.tags[i].fourcc) == wanted) return AVCodecID(table.tags[i].codec_id);
  return AV_CODEC_ID_NONE;
}

// The AVI reader's: the first table that knows the tag.
AVCodecID codec_id_for(uint32_t fourcc) {
  for (size_t t = 0; t < fourcc_table_count; ++t)
    if (AVCodecID id = codec_id_in(fourcc_tables[t], fourcc); id != AV_CODEC_ID_NONE) return id;
  return AV_CODEC_ID_NONE;
}

}  // namespace

const AVCodec* fourcc_decoder(uint32_t fourcc) {
  AVCodecID id = codec_id_for(fourcc);
  if (id == AV_CODEC_ID_NONE) return nullptr;
  return avcodec_find_decoder(id);
}
