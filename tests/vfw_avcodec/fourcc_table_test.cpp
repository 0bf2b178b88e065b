// The module maps FOURCCs by a copy of libavformat's RIFF table made at build time; it must
// answer exactly as libavformat's own lookup does, case rules included.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fourcc_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

uint32_t map_bytes(uint32_t v, int (*f)(int)) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) out |= uint32_t(uint8_t(f(int((v >> (8 * i)) & 0xFF)))) << (8 * i);
  return out;
}

int ascii_lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
int ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

const AVCodec* libavformat_decoder(uint32_t fourcc) {
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  AVCodecID id = av_codec_get_id(tables, fourcc);
  return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
}

// Probes: the first tag libavformat gives for every codec id, in three cases, and a few
// values that are not in the table.
TEST(FourccTable, AnswersAsLibavformatInEveryCase) {
  const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
  std::vector<uint32_t> probes = {
      0,         0x58585858 /* XXXX */, 0xFFFFFFFF, 0x33564944 /* DIV3 */, 0x33766964 /* div3 */,
      0x64697678 /* xvid reversed */};
  size_t tags = 0;
  for (const AVCodecDescriptor* d = avcodec_descriptor_next(nullptr); d;
       d = avcodec_descriptor_next(d)) {
    unsigned int tag = 0;
    if (!av_codec_get_tag2(tables, d->id, &tag)) continue;
    probes.push_back(tag);
    probes.push_back(map_bytes(tag, ascii_lower));
    probes.push_back(map_bytes(tag, ascii_upper));
    ++tags;
  }
  ASSERT_GT(tags, 50u);
  size_t found = 0;
  for (uint32_t fourcc : probes) {
    const AVCodec* want = libavformat_decoder(fourcc);
    EXPECT_EQ(fourcc_decoder(fourcc), want) << std::hex << "fourcc 0x" << fourcc;
    found += want != nullptr;
  }
  EXPECT_GT(found, tags);  // the comparison covered real decoders, not only misses
}

}  // namespace
