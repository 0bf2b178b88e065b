/*
 * Maps a video FOURCC or an audio format tag to the codec file that handles it, from two fixed
 * tables. Most video lookups go through find_video_codec, which only reads the table;
 * video_codec_for_fourcc also logs the choice and writes the codec flags, and sometimes a new
 * FOURCC, into the player record. The format must therefore be in the player record before that
 * call, and code that needs the FOURCC as the file had it must read it earlier.
 */
#include "codecs/codec_tables.h"

#include <cstdint>

#include "base/log.h"
#include "base/player_state.h"

namespace {

// Takes literals of exactly four characters. The first one lands in the lowest byte, as in the
// file: "MPG4" becomes 0x3447504D.
constexpr FOURCC fcc(const char (&s)[5]) { return mmioFOURCC(s[0], s[1], s[2], s[3]); }

struct video_codec {
  // A row may fill all six places, as the H.264 one does, and then has no closing 0. The loops
  // therefore visit every place and skip zeros.
  FOURCC fourccs[6]{};            // 0 ends the list
  const char* message = nullptr;  // null: the row writes no line
  const char* dll = nullptr;
  // Copied unchanged into the player's codec_yuv, codec_hack and codec_flip when the row is
  // chosen.
  uint8_t yuv = 0, hack = 0, flip = 0;
  // The codec is to be given "div3" in place of the file's own FOURCC.
  bool rewrite_to_div3 = false;
  // Uncompressed RGB is biCompression 0 (BI_RGB), which the list cannot hold.
  bool bi_rgb = false;
};

constexpr FOURCC BI_RGB = 0;

// The first matching row wins, so a FOURCC entered twice takes the earlier one. Case counts:
// "cvid" is found, "CVID" is not. Every row needs a dll, because video_codec_file_listed compares
// it without a null test.
const video_codec video_codecs[] = {
    {.fourccs = {fcc("MPG4"), fcc("mpg4"), fcc("MP42"), fcc("mp42")},
     .message = "Video in Microsoft MPEG-4 format\n",
     .dll = "mpg4c32.dll",
     .yuv = 1,
     .hack = 1},
    {.fourccs = {fcc("MP43"), fcc("mp43")},
     .message = "Video in MPEG-4 v3 (really DivX) format\n",
     .dll = "divxc32.dll",
     .yuv = 1,
     .hack = 1,
     .rewrite_to_div3 = true},
    {.fourccs = {fcc("DIVX"), fcc("divx")}, .dll = "DivX.dll"},
    {.fourccs = {fcc("DIV3"), fcc("div3"), fcc("DIV4"), fcc("div4"), fcc("MP41"), fcc("mp41")},
     .message = "Video in DivX ;-) format\n",
     .dll = "divxc32.dll",
     .yuv = 1,
     .hack = 1},
    {.fourccs = {fcc("IV50"), fcc("iv50")},
     .message = "Video in Indeo Video 5 format\n",
     .dll = "ir50_32.dll",
     .yuv = 1},
    {.fourccs = {fcc("IV41"), fcc("iv41")},
     .message = "Video in Indeo Video 4.1 format\n",
     .dll = "ir41_32.dll",
     .flip = 1},
    {.fourccs = {fcc("IV32"), fcc("iv32")},
     .message = "Video in Indeo Video 3.2 format\n",
     .dll = "ir32_32.dll",
     .flip = 1},
    {.fourccs = {fcc("cvid")},
     .message = "Video in Cinepak format\n",
     .dll = "iccvid.dll",
     .yuv = 1},
    {.fourccs = {fcc("VCR2")},
     .message = "Video in ATI VCR2 format\n",
     .dll = "ativcr2.dll",
     .yuv = 1},
    {.fourccs = {fcc("ASV1")}, .message = "Asus ASV-1 format\n", .dll = "asusasvd.dll"},
    {.fourccs = {fcc("ASV2")}, .message = "Asus ASV-2 format\n", .dll = "asusasv2.dll", .flip = 1},
    {.fourccs = {fcc("I263"), fcc("i263")},
     .message = "Video in I263 format\n",
     .dll = "i263_32.drv"},
    {.fourccs = {fcc("MJPG")},
     .message = "Video in MJPEG format\n",
     .dll = "M3JPEG32.dll",
     .yuv = 1},
    {.fourccs = {fcc("XVID"), fcc("xvid")},
     .message = "Video in XviD MPEG-4 format\n",
     .dll = "xvidvfw.dll",
     .yuv = 1},
    {.fourccs = {fcc("DX50"), fcc("dx50")},
     .message = "Video in DivX 5 format\n",
     .dll = "DivX.dll",
     .yuv = 1},
    {.fourccs = {fcc("FMP4"), fcc("fmp4")},
     .message = "Video in FFmpeg MPEG-4 format\n",
     .dll = "ff_vfw.dll",
     .yuv = 1},
    {.fourccs = {fcc("3IV2"), fcc("3iv2")},
     .message = "Video in 3ivx MPEG-4 format\n",
     .dll = "3ivxvfw.dll",
     .yuv = 1},
    {.fourccs = {fcc("H264"), fcc("h264"), fcc("X264"), fcc("x264"), fcc("AVC1"), fcc("avc1")},
     .message = "Video in H.264 format\n",
     .dll = "x264vfw.dll",
     .yuv = 1},
    {.fourccs = {fcc("CRAM"), fcc("cram"), fcc("MSVC"), fcc("msvc"), fcc("WHAM"), fcc("wham")},
     .message = "Video in Microsoft Video 1 format\n",
     .dll = "msvidc32.dll"},
    {.fourccs = {fcc("HFYU")},
     .message = "Video in HuffYUV format\n",
     .dll = "huffyuv.dll",
     .yuv = 1},
    {.fourccs = {fcc("FFV1")}, .message = "Video in FFV1 format\n", .dll = "ff_vfw.dll", .yuv = 1},
    {.fourccs = {fcc("dvsd"), fcc("DVSD")},
     .message = "Video in DV format\n",
     .dll = "dvsd_32.dll",
     .yuv = 1},
    {.fourccs = {fcc("ZMBV")}, .message = "Video in DOSBox ZMBV format\n", .dll = "zmbv.dll"},
    {.message = "Video in uncompressed RGB format\n", .dll = "rgbvid32.dll", .bi_rgb = true},
    {.fourccs = {fcc("YUY2"), fcc("UYVY")},
     .message = "Video in uncompressed YUV 4:2:2 format\n",
     .dll = "msyuv.dll",
     .yuv = 1},
    {.fourccs = {fcc("YV12"), fcc("I420")},
     .message = "Video in uncompressed YUV 4:2:0 format\n",
     .dll = "iyuv_32.dll",
     .yuv = 1},
};

struct audio_codec {
  uint16_t tag = 0;
  const char* file = nullptr;
};

const audio_codec audio_codecs[] = {
    {.tag = 0x0002, .file = "msadp32.acm"},  {.tag = 0x0011, .file = "imaadp32.acm"},
    {.tag = 0x0031, .file = "msgsm32.acm"},  {.tag = 0x0032, .file = "msgsm32.acm"},
    {.tag = 0x0055, .file = "l3codeca.acm"}, {.tag = 0x0075, .file = "voxmsdec.ax"},
    {.tag = 0x0160, .file = "divxa32.acm"},  {.tag = 0x0161, .file = "divxa32.acm"},
};

const video_codec* find_video_codec(FOURCC f) {
  for (const video_codec& row : video_codecs) {
    // 0 also fills the unused places of the lists, so uncompressed RGB is found by its flag alone.
    if (f == BI_RGB) {
      if (row.bi_rgb) return &row;
      continue;
    }
    for (FOURCC listed : row.fourccs)
      if (listed != 0 && listed == f) return &row;
  }
  return nullptr;
}

// File names compare as the loader matches them: ASCII letters folded.
bool same_file_name(const char* a, const char* b) {
  // Folded by hand rather than with tolower, whose result depends on the locale.
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (; *a && *b; ++a, ++b)
    if (fold(*a) != fold(*b)) return false;
  // At least one name has ended here, and they are equal only if both have: "ZMBV.DLL" matches
  // "zmbv.dll", but "zmbv.dl" leaves an 'l' over.
  return *a == *b;
}

}  // namespace

bool video_codec_listed(FOURCC fourcc) { return find_video_codec(fourcc) != nullptr; }

bool video_codec_file_listed(const char* file) {
  for (const video_codec& row : video_codecs)
    if (same_file_name(row.dll, file)) return true;
  return false;
}

const char* video_codec_for_fourcc() {
  FOURCC f = player.video_format.biCompression;
  // Cleared before the lookup, so that an unknown FOURCC does not leave the flags of an earlier
  // choice behind.
  player.codec_yuv = player.codec_hack = player.codec_flip = 0;
  const video_codec* row = find_video_codec(f);
  if (!row) {
    log_printf("UNKNOWN video codec: %.4s (0x%0X)\n", fourcc_text(f), f);
    log_hold_reason();  // the run ends on this, not on the advice that follows
    log_printf("If you know this video format and codec, you can edit codecs in the source!\n");
    log_printf("Please contact the author, send this movie to be supported by future version.\n");
    return nullptr;
  }
  if (row->message) log_printf("%s", row->message);
  player.codec_yuv = row->yuv;
  player.codec_hack = row->hack;
  player.codec_flip = row->flip;
  // Changes the player's own record, so an input format built from it afterwards carries "div3".
  // Calling again is harmless to the choice: "div3" has a row with the same dll and flags, and
  // only the logged message differs.
  if (row->rewrite_to_div3) player.video_format.biCompression = fcc("div3");
  return row->dll;
}

// Returns the full number of distinct codes even when `room` is smaller: with 10 places and 60
// codes it writes ten and returns 60, which tells the caller that the list was cut.
size_t video_codec_fourccs(uint32_t* out, size_t room) {
  // Every FOURCC as the codec gets it, in table order; a repeat of an earlier one is skipped.
  FOURCC handed[sizeof video_codecs / sizeof video_codecs[0] * 7];
  size_t count = 0;
  for (const video_codec& row : video_codecs) {
    // Seven places hold the six listed codes and BI_RGB; `handed` has seven for each row, so
    // neither array can overflow.
    FOURCC row_fourccs[7] = {};
    size_t n = 0;
    if (row.bi_rgb) row_fourccs[n++] = BI_RGB;
    for (FOURCC listed : row.fourccs)
      if (listed != 0) row_fourccs[n++] = row.rewrite_to_div3 ? fcc("div3") : listed;
    // "MP43" and "mp43" both arrive here as "div3". The first is kept, the second is a repeat, and
    // so is the "div3" of the later DivX ;-) row.
    for (size_t i = 0; i < n; ++i) {
      bool seen = false;
      for (size_t j = 0; j < count && !seen; ++j) seen = handed[j] == row_fourccs[i];
      if (!seen) handed[count++] = row_fourccs[i];
    }
  }
  for (size_t i = 0; i < count && i < room; ++i) out[i] = handed[i];
  return count;
}

// The tag has to match exactly, and several tags may share a file: 0x0160 and 0x0161 both give
// divxa32.acm. An unlisted tag is logged and gives null.
const char* audio_codec_for_tag() {
  uint16_t tag = player.wf.wFormatTag;
  for (const audio_codec& row : audio_codecs)
    if (row.tag == tag) return row.file;
  log_printf("UNKNOWN audio codec: 0x%0X\n", uint32_t(tag));
  log_printf("If you know this audio format and codec, you can edit codecs in the source!\n");
  log_printf("Please contact the author, send this movie to be supported by future version.\n");
  return nullptr;
}
