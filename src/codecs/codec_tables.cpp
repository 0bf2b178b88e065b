#include "codecs/codec_tables.h"

#include <cstdint>

#include "base/log.h"
#include "base/player_state.h"

namespace {

constexpr FOURCC fcc(const char (&s)[5]) { return mmioFOURCC(s[0], s[1], s[2], s[3]); }

struct video_codec {
  FOURCC fourccs[6];    // 0 ends the list
  const char* message;  // null: the row writes no line
  const char* dll;
  uint8_t yuv, hack, flip;
  bool rewrite_to_div3;
  // Uncompressed RGB is biCompression 0 (BI_RGB), which the list cannot hold.
  bool bi_rgb = false;
};

constexpr FOURCC BI_RGB = 0;

const video_codec video_codecs[] = {
    {{fcc("MPG4"), fcc("mpg4"), fcc("MP42"), fcc("mp42")},
     "Video in Microsoft MPEG-4 format\n",
     "mpg4c32.dll",
     1,
     1,
     0,
     false},
    {{fcc("MP43"), fcc("mp43")},
     "Video in MPEG-4 v3 (really DivX) format\n",
     "divxc32.dll",
     1,
     1,
     0,
     true},
    {{fcc("DIVX"), fcc("divx")}, nullptr, "DivX.dll", 0, 0, 0, false},
    {{fcc("DIV3"), fcc("div3"), fcc("DIV4"), fcc("div4"), fcc("MP41"), fcc("mp41")},
     "Video in DivX ;-) format\n",
     "divxc32.dll",
     1,
     1,
     0,
     false},
    {{fcc("IV50"), fcc("iv50")}, "Video in Indeo Video 5 format\n", "ir50_32.dll", 1, 0, 0, false},
    {{fcc("IV41"), fcc("iv41")},
     "Video in Indeo Video 4.1 format\n",
     "ir41_32.dll",
     0,
     0,
     1,
     false},
    {{fcc("IV32"), fcc("iv32")},
     "Video in Indeo Video 3.2 format\n",
     "ir32_32.dll",
     0,
     0,
     1,
     false},
    {{fcc("cvid")}, "Video in Cinepak format\n", "iccvid.dll", 1, 0, 0, false},
    {{fcc("VCR2")}, "Video in ATI VCR2 format\n", "ativcr2.dll", 1, 0, 0, false},
    {{fcc("ASV1")}, "Asus ASV-1 format\n", "asusasvd.dll", 0, 0, 0, false},
    {{fcc("ASV2")}, "Asus ASV-2 format\n", "asusasv2.dll", 0, 0, 1, false},
    {{fcc("I263"), fcc("i263")}, "Video in I263 format\n", "i263_32.drv", 0, 0, 0, false},
    {{fcc("MJPG")}, "Video in MJPEG format\n", "M3JPEG32.dll", 1, 0, 0, false},
    {{fcc("XVID"), fcc("xvid")}, "Video in XviD MPEG-4 format\n", "xvidvfw.dll", 1, 0, 0, false},
    {{fcc("DX50"), fcc("dx50")}, "Video in DivX 5 format\n", "DivX.dll", 1, 0, 0, false},
    {{fcc("FMP4"), fcc("fmp4")}, "Video in FFmpeg MPEG-4 format\n", "ff_vfw.dll", 1, 0, 0, false},
    {{fcc("3IV2"), fcc("3iv2")}, "Video in 3ivx MPEG-4 format\n", "3ivxvfw.dll", 1, 0, 0, false},
    {{fcc("H264"), fcc("h264"), fcc("X264"), fcc("x264"), fcc("AVC1"), fcc("avc1")},
     "Video in H.264 format\n",
     "x264vfw.dll",
     1,
     0,
     0,
     false},
    {{fcc("CRAM"), fcc("cram"), fcc("MSVC"), fcc("msvc"), fcc("WHAM"), fcc("wham")},
     "Video in Microsoft Video 1 format\n",
     "msvidc32.dll",
     0,
     0,
     0,
     false},
    {{fcc("HFYU")}, "Video in HuffYUV format\n", "huffyuv.dll", 1, 0, 0, false},
    {{fcc("FFV1")}, "Video in FFV1 format\n", "ff_vfw.dll", 1, 0, 0, false},
    {{fcc("dvsd"), fcc("DVSD")}, "Video in DV format\n", "dvsd_32.dll", 1, 0, 0, false},
    {{fcc("ZMBV")}, "Video in DOSBox ZMBV format\n", "zmbv.dll", 0, 0, 0, false},
    {{}, "Video in uncompressed RGB format\n", "rgbvid32.dll", 0, 0, 0, false, true},
    {{fcc("YUY2"), fcc("UYVY")},
     "Video in uncompressed YUV 4:2:2 format\n",
     "msyuv.dll",
     1,
     0,
     0,
     false},
    {{fcc("YV12"), fcc("I420")},
     "Video in uncompressed YUV 4:2:0 format\n",
     "iyuv_32.dll",
     1,
     0,
     0,
     false},
};

struct audio_codec {
  uint16_t tag;
  const char* file;
};

const audio_codec audio_codecs[] = {
    {0x0002, "msadp32.acm"}, {0x0011, "imaadp32.acm"}, {0x0031, "msgsm32.acm"},
    {0x0032, "msgsm32.acm"}, {0x0055, "l3codeca.acm"}, {0x0075, "voxmsdec.ax"},
    {0x0160, "divxa32.acm"}, {0x0161, "divxa32.acm"},
};

const video_codec* find_video_codec(FOURCC f) {
  for (const video_codec& row : video_codecs) {
    if (f == BI_RGB) {
      if (row.bi_rgb) return &row;
      continue;
    }
    for (FOURCC listed : row.fourccs)
      if (listed != 0 && listed == f) return &row;
  }
  return nullptr;
}

}  // namespace

const char* video_codec_for_fourcc() {
  FOURCC f = player.video_format.biCompression;
  player.codec_yuv = player.codec_hack = player.codec_flip = 0;
  const video_codec* row = find_video_codec(f);
  if (!row) {
    log_printf("UNKNOWN video codec: %.4s (0x%0X)\n", fourcc_text(f), f);
    log_printf("If you know this video format and codec, you can edit codecs in the source!\n");
    log_printf("Please contact the author, send this movie to be supported by future version.\n");
    return nullptr;
  }
  if (row->message) log_printf("%s", row->message);
  player.codec_yuv = row->yuv;
  player.codec_hack = row->hack;
  player.codec_flip = row->flip;
  if (row->rewrite_to_div3) player.video_format.biCompression = fcc("div3");
  return row->dll;
}

const char* audio_codec_for_tag() {
  uint16_t tag = player.wf.wFormatTag;
  for (const audio_codec& row : audio_codecs)
    if (row.tag == tag) return row.file;
  log_printf("UNKNOWN audio codec: 0x%0X\n", uint32_t(tag));
  log_printf("If you know this audio format and codec, you can edit codecs in the source!\n");
  log_printf("Please contact the author, send this movie to be supported by future version.\n");
  return nullptr;
}
