// The module maps FOURCCs by a copy of the tables of libavformat's AVI reader made at build
// time; it must answer exactly as the reader itself does, case rules and the order of the
// tables included.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "avi_reader_probe.h"
#include "fourcc_decoder.h"
#include "fourcc_table.h"
#include "win32/vfw.h"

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

// The decoder of the codec libavformat's AVI reader gives a video stream of this FOURCC.
const AVCodec* libavformat_decoder(uint32_t fourcc) {
  AVCodecID id = avi_reader_codec_id(fourcc);
  return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
}

// Probes: the first tag of every codec id in the RIFF and the QuickTime tables, in three
// cases, and a few values that are in neither (HEVC only the reader's own table knows).
TEST(FourccTable, AnswersAsTheAviReaderInEveryCase) {
  std::vector<uint32_t> probes = {0,
                                  0x58585858 /* XXXX */,
                                  0xFFFFFFFF,
                                  0x33564944 /* DIV3 */,
                                  0x33766964 /* div3 */,
                                  0x64697678 /* xvid reversed */,
                                  0x43564548 /* HEVC */,
                                  0x63766568 /* hevc */};
  size_t tags = 0;
  for (const AVCodecTag* table : {avformat_get_riff_video_tags(), avformat_get_mov_video_tags()}) {
    const AVCodecTag* const tables[] = {table, nullptr};
    for (const AVCodecDescriptor* d = avcodec_descriptor_next(nullptr); d;
         d = avcodec_descriptor_next(d)) {
      unsigned int tag = 0;
      if (!av_codec_get_tag2(tables, d->id, &tag)) continue;
      probes.push_back(tag);
      probes.push_back(map_bytes(tag, ascii_lower));
      probes.push_back(map_bytes(tag, ascii_upper));
      ++tags;
    }
  }
  ASSERT_GT(tags, 100u);
  size_t found = 0;
  for (uint32_t fourcc : probes) {
    // The reader takes AVRn without the codec data that says "1:1" as MJPEG; libavcodec's
    // AVRn decoder, which the module picks, decides the same from the codec data itself.
    if (fourcc == mmioFOURCC('A', 'V', 'R', 'n')) continue;
    const AVCodec* want = libavformat_decoder(fourcc);
    EXPECT_EQ(fourcc_decoder(fourcc), want) << std::hex << "fourcc 0x" << fourcc;
    found += want != nullptr;
  }
  EXPECT_GT(found, tags);  // the comparison covered real decoders, not only misses
}

// A host looking for a codec opens the module for the stream's FOURCC and asks with
// ICM_DECOMPRESS_QUERY: it accepts every FOURCC of the AVI reader's tables (the module's copy)
// whose codec libavcodec can decode, and refuses the rest (DRV_OPEN gives no instance).
TEST(FourccTable, TheModuleAcceptsExactlyTheTagsWithADecoder) {
  void* module = dlopen(MORAVEL_CODEC_DIR "/vfw-avcodec.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto proc = reinterpret_cast<DRIVERPROC>(dlsym(module, "DriverProc"));
  ASSERT_NE(proc, nullptr);
  size_t accepted = 0;
  std::vector<uint32_t> fourccs;
  for (size_t t = 0; t < fourcc_table_count; ++t)
    for (size_t i = 0; i < fourcc_tables[t].count; ++i)
      fourccs.push_back(fourcc_tables[t].tags[i].fourcc);
  for (uint32_t fourcc : fourccs) {
    ICOPEN open{};
    open.dwSize = sizeof open;
    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = fourcc;
    open.dwFlags = ICMODE_FASTDECOMPRESS;
    uint8_t area[44] = {};
    const LRESULT id = proc(1, 0, DRV_OPEN, LPARAM(area), LPARAM(&open));
    BITMAPINFOHEADER in{40, 64, 48, 1, 24, fourcc, 0, 0, 0, 0, 0};
    const bool decodes = libavformat_decoder(fourcc) != nullptr;
    if (decodes) {
      ASSERT_NE(id, 0) << std::hex << "fourcc 0x" << fourcc;
      EXPECT_EQ(proc(DWORD_PTR(id), 1, ICM_DECOMPRESS_QUERY, LPARAM(&in), 0), ICERR_OK)
          << std::hex << "fourcc 0x" << fourcc;
      EXPECT_EQ(proc(DWORD_PTR(id), 1, DRV_CLOSE, 0, 0), 1);
    } else {
      EXPECT_EQ(id, 0) << std::hex << "fourcc 0x" << fourcc;
    }
    accepted += decodes;
  }
  EXPECT_GT(accepted, 200u);
}

}  // namespace
