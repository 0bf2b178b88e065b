/*
 * Checks video_decoder_start from the codec's proposed format to the frame buffer, using the fake
 * codec's records as evidence of what was sent and when. Each test sets the stream's format in
 * player and the codec's answers in codec_->script, starts the decoder, and then looks at the
 * result, the log and often one decompressed frame. Tests with a table of cases call reset_state()
 * before setting anything, since it clears both the script and the player. In a full start,
 * message 3 is GET_FORMAT, 4 QUERY, 5 BEGIN, and 6 the first frame.
 */
#include "codecs/video_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec_host_fixture.h"

namespace {

using VideoDecoderTest = codec_host_test;

// Id 1 is what the fake answers to DRV_OPEN unless a script says otherwise; the log of each start
// that gets past the open begins with this line.
const std::string kOpened = "Successfully loaded codec fakevid32.dll, id 1\n";
const std::string& kFormatLines = kInputFormatLines;

// One output format to ask for, the size the codec is scripted to propose, and the depth and image
// size that must result.
struct format_case {
  uint32_t out_fourcc;
  LONG width;
  LONG height;
  int16_t bit_count;
  DWORD size_image;
};

TEST_F(VideoDecoderTest, OutputFormatTakesTheWantedDepthAndPaddedRows) {
  const DWORD codec_compression = mmioFOURCC('R', 'A', 'W', ' ');
  // Rows are padded to a multiple of 4 bytes before they are multiplied by the height: 33 pixels
  // at 24 bits take 99 bytes, padded to 100, and 10 rows make 1000. At 320 pixels and 16 bits a
  // row is 640 bytes and needs no padding, so 240 rows make 153600.
  const format_case cases[] = {
      {OUT_RGB16, 320, 240, 16, 153600},
      {OUT_RGB24, 352, 288, 24, 304128},
      {OUT_RGB24, 33, 10, 24, 1000},  // 99-byte rows padded to 100
      {OUT_RGB16, 3, 2, 16, 16},      // 6-byte rows padded to 8
  };
  for (const format_case& c : cases) {
    SCOPED_TRACE(c.width);
    reset_state();
    codec_->script.width = c.width;
    codec_->script.height = c.height;
    codec_->script.compression = codec_compression;
    ASSERT_EQ(video_decoder_start(c.out_fourcc), 0) << dir_.log();
    EXPECT_EQ(player.output_format.biBitCount, c.bit_count);
    EXPECT_EQ(player.output_format.biSizeImage, c.size_image);
    // For RGB output the codec's own compression value is kept; just the depth and the size are
    // set.
    EXPECT_EQ(player.output_format.biCompression, codec_compression);
    EXPECT_EQ(message(4).output.biSizeImage, c.size_image);  // QUERY sees the final size
    ASSERT_NE(player.frame_buffer, nullptr);
    // The fake writes every padded row; under the sanitizer a short buffer fails here.
    uint8_t data[1] = {};
    EXPECT_EQ(driver_decompress(ICDECOMPRESS_NOTKEYFRAME, &player.video_format, data,
                                &player.output_format, player.frame_buffer),
              ICERR_OK);
    // The fake fills what it writes with 0x5A, so finding it in the last byte shows that the frame
    // reaches exactly to the computed size.
    EXPECT_EQ(player.frame_buffer[c.size_image - 1], 0x5A);
  }
}

TEST_F(VideoDecoderTest, OnlyTheHeaderIsClearedBeforeGetFormat) {
  // Leftovers from before the start: the width lies within the header and must be gone when
  // GET_FORMAT arrives, while the byte in room lies behind it and must survive.
  player.output_format.biWidth = 77;
  player.output_format.room[0] = 0xEE;
  ASSERT_EQ(video_decoder_start(OUT_RGB24), 0);
  // The record holds the output header as it was when the message arrived, before the fake filled
  // in its proposal.
  const BITMAPINFOHEADER& seen = message(3).output;
  EXPECT_EQ(seen.biSize, 40u);
  EXPECT_EQ(seen.biWidth, 0);
  EXPECT_EQ(seen.biCompression, 0u);
  EXPECT_EQ(player.output_format.room[0], 0xEE);
  // The start hands the codec's name on to the driver, which loads the module from driver_dll.
  EXPECT_EQ(player.driver_dll, player.video_codec_dll);
}

// With codec_hack at 0, the codec's own compression value is replaced by OUT_YUY2 before QUERY, so
// the codec is asked about, and begins with, the format its frames will use.
TEST_F(VideoDecoderTest, Yuy2WithoutHackIsLabelledBeforeQuery) {
  codec_->script.compression = mmioFOURCC('C', 'O', 'D', 'C');
  ASSERT_EQ(video_decoder_start(OUT_YUY2), 0);
  for (int i : {4, 5}) {
    EXPECT_EQ(message(i).output.biCompression, OUT_YUY2);
    EXPECT_EQ(message(i).output.biBitCount, 16);
  }
  EXPECT_EQ(player.output_format.biCompression, OUT_YUY2);
  EXPECT_EQ(player.output_format.biSizeImage, 320u * 240 * 2);
}

// With codec_hack set, QUERY and BEGIN still see the codec's own compression value, though the
// depth is already 16. The YUY2 label is written after BEGIN, so the frames are the first messages
// to carry it. Labelling earlier would show the codec a format this flag is there to keep from it.
TEST_F(VideoDecoderTest, Yuy2WithHackIsLabelledOnlyForTheFrames) {
  const DWORD codec_compression = mmioFOURCC('C', 'O', 'D', 'C');
  codec_->script.compression = codec_compression;
  player.codec_hack = 1;
  ASSERT_EQ(video_decoder_start(OUT_YUY2), 0);
  for (int i : {4, 5}) {
    EXPECT_EQ(message(i).output.biCompression, codec_compression);
    EXPECT_EQ(message(i).output.biBitCount, 16);
  }
  EXPECT_EQ(player.output_format.biCompression, OUT_YUY2);
  uint8_t data[1] = {};
  driver_decompress(ICDECOMPRESS_NOTKEYFRAME, &player.video_format, data, &player.output_format,
                    player.frame_buffer);
  EXPECT_EQ(message(6).output.biCompression, OUT_YUY2);
}

TEST_F(VideoDecoderTest, FormatLinesAndSizeLineShowTheInputStream) {
  player.video_format.biCompression = mmioFOURCC('d', 'i', 'v', '3');
  // This size belongs to the stream; the 16-bit output takes 153600 bytes. The "biSizeImage=" line
  // after the query must therefore show 12345, which tells the two formats apart.
  player.video_format.biSizeImage = 12345;
  player.video_format.biBitCount = 16;
  ASSERT_EQ(video_decoder_start(OUT_RGB16), 0);
  EXPECT_EQ(dir_.log(), kOpened +
                            "ICDecompressGetFormat OK\n"
                            "Starting decompression, format:\n"
                            "  biSize 40\n"
                            "  biWidth 320\n"
                            "  biHeight 240\n"
                            "  biPlanes 1\n"
                            "  biBitCount 16\n"
                            "  biCompression 863398244='div3'\n"
                            "  biSizeImage 12345\n"
                            "ICDecompressQuery OK\n"
                            "biSizeImage=12345\n"
                            "VIDEO CODEC Init OK!!! ;-)\n");
  // The handler code reaches the codec with its case unchanged, here in small letters.
  EXPECT_EQ(message(2).open.fccHandler, mmioFOURCC('d', 'i', 'v', '3'));
}

// One start step made to fail, with the complete log and the message count that prove nothing
// further was attempted.
struct failure_case {
  const char* name;
  UINT fail_message;
  LRESULT fail_result;
  std::string log;
  int messages;  // messages the codec receives in all
};

// The counts follow from the order of the start: three messages up to the open, then GET_FORMAT as
// the fourth, QUERY as the fifth and BEGIN as the sixth. The failing message is itself counted,
// and nothing comes after it.
TEST_F(VideoDecoderTest, EachFailingStepStopsWithItsLines) {
  const failure_case cases[] = {
      {"get format", ICM_DECOMPRESS_GET_FORMAT, ICERR_BADFORMAT,
       kOpened + "ICDecompressGetFormat failed: Error -2\n", 4},
      {"query", ICM_DECOMPRESS_QUERY, ICERR_UNSUPPORTED,
       kOpened + "ICDecompressGetFormat OK\n" + kFormatLines +
           "ICDecompressQuery failed: Error -1\n",
       5},
      {"begin", ICM_DECOMPRESS_BEGIN, ICERR_ERROR,
       kOpened + "ICDecompressGetFormat OK\n" + kFormatLines + "ICDecompressQuery OK\n" +
           "ICDecompressBegin failed: Error -100\n",
       6},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    codec_->script.fail_message = c.fail_message;
    codec_->script.fail_result = c.fail_result;
    EXPECT_EQ(video_decoder_start(OUT_RGB24), 1);
    EXPECT_EQ(dir_.log(), c.log);
    EXPECT_EQ(codec_->count, c.messages);
    // A failed start leaves no frame buffer behind, even when it got as far as BEGIN.
    EXPECT_EQ(player.frame_buffer, nullptr);
  }
}

// The codec gets the stream's format as one BITMAPINFO: the header, then the bytes the file
// had behind it. Its biSize never claims more than that block holds (the fake reads all
// biSize bytes, so under the sanitizer a longer claim fails here); the log keeps showing the
// file's own header.
TEST_F(VideoDecoderTest, CodecGetsTheBytesBehindTheHeaderAndNoMoreThanThat) {
  const std::string codec_data = "\x11\x22\x33\x44\x55\x66\x77\x88";
  // The size the codec sees is the smaller of the file's claim and 40 plus the bytes present. With
  // 8 bytes behind the header, a claim of 0x80000000 becomes 48; with none, 1000 becomes 40. A
  // claim that is too small is not raised: 12 stays 12, and 40 stays 40 even with a 1024-byte
  // palette behind it.
  const struct {
    const char* name;
    DWORD file_bi_size;
    std::string extra;  // what the file had behind the header
    DWORD seen_bi_size;
  } cases[] = {
      {"codec data", 48, codec_data, 48},
      {"claims 2^31", 0x80000000u, codec_data, 48},
      {"claims more than the chunk held", 1000, "", 40},
      {"header and palette", 40, std::string(1024, 'P'), 40},
      {"smaller than a header", 12, "", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset_state();
    player.video_format.biSize = c.file_bi_size;
    std::string extra = c.extra;  // the parser's malloc'd copy
    // With nothing behind the header, the pointer and the size keep the empty state reset_state()
    // gave them.
    if (!extra.empty()) {
      player.video_format_extra = static_cast<uint8_t*>(std::malloc(extra.size()));
      std::memcpy(player.video_format_extra, extra.data(), extra.size());
      player.video_format_extra_size = int32_t(extra.size());
    }
    ASSERT_EQ(video_decoder_start(OUT_RGB24), 0) << dir_.log();
    // Set after the start, when the codec's block has already been built, so it arrives only if
    // video_decoder_input_format() refreshes that block.
    player.video_format.biSizeImage = 3;
    uint8_t data[3] = {};
    ASSERT_EQ(driver_decompress(ICDECOMPRESS_NOTKEYFRAME, video_decoder_input_format(), data,
                                &player.output_format, player.frame_buffer),
              ICERR_OK);
    // Both operands are unsigned, so for the claim of 12 a plain subtraction would wrap to a huge
    // length instead of giving 0.
    size_t seen_extra = c.seen_bi_size > 40 ? c.seen_bi_size - 40 : 0;
    for (int i = 3; i <= 6; ++i) {  // GET_FORMAT, QUERY, BEGIN, DECOMPRESS
      SCOPED_TRACE(i);
      const fake_codec_message& m = message(i);
      EXPECT_EQ(m.input.biSize, c.seen_bi_size);
      EXPECT_EQ(m.input.biWidth, 320);
      ASSERT_EQ(size_t(m.input_extra_size), seen_extra);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.input_extra), seen_extra),
                extra.substr(0, seen_extra));
    }
    EXPECT_EQ(message(6).input.biSizeImage, 3u);  // the packet's length reaches the copy
    // The bytes start right after the 40-byte header whatever biSize says, so the palette is there
    // although a size of 40 does not count it.
    const char* behind = reinterpret_cast<const char*>(player.codec_input_format) + 40;
    EXPECT_EQ(std::string(behind, extra.size()), extra);  // a palette follows, too
    EXPECT_EQ(player.video_format.biSize, c.file_bi_size);
    // The log prints the size as a signed number: 0x80000000 appears as -2147483648.
    EXPECT_NE(dir_.log().find("  biSize " + std::to_string(int32_t(c.file_bi_size)) + "\n"),
              std::string::npos)
        << dir_.log();
    // This copy is the test's to free; reset_state() deletes codec_input_format but not this
    // block.
    std::free(player.video_format_extra);
  }
}

TEST_F(VideoDecoderTest, MissingOrBrokenModuleStopsBeforeAnyMessage) {
  // The first two cases fail while loading and share one line. The third file loads but exports no
  // DriverProc, which gets its own line.
  const std::pair<const char*, std::string> cases[] = {
      {"absent32.dll", "Error load codec 0!\n"},
      {"broken32.dll", "Error load codec 0!\n"},  // a file, but no shared object
      {"nodrv32.dll", "Illegal or corrupt DLL!\n"},
  };
  for (const auto& [dll, log] : cases) {
    SCOPED_TRACE(dll);
    reset_state();
    player.video_codec_dll = dll;
    EXPECT_EQ(video_decoder_start(OUT_RGB16), 1);
    EXPECT_EQ(dir_.log(), log);
    EXPECT_EQ(codec_->count, 0);
    // No entry point may remain after a failure, or a later driver call could go to a module that
    // was never opened.
    EXPECT_EQ(driver_entry, nullptr);
    EXPECT_EQ(player.frame_buffer, nullptr);
  }
}

// The display reads the frame buffer with the stream's width and height, whatever the codec
// proposed: the buffer holds both pictures, and what the codec does not write reads as 0.
// Reading every byte the display reads makes a short buffer a sanitizer report.
TEST_F(VideoDecoderTest, FrameBufferHoldsTheStreamsPictureWhateverTheCodecProposes) {
  // The proposals are smaller than the stream in both directions, in one, or larger in both.
  // 640x60 is wider but shorter: its rows of 1920 bytes make 115200, half of what the display
  // reads.
  const struct {
    LONG width, height;
  } proposals[] = {{1, 1}, {320, 1}, {1, 480}, {640, 60}, {321, 241}};
  for (const auto& p : proposals) {
    SCOPED_TRACE(std::to_string(p.width) + "x" + std::to_string(p.height));
    reset_state();  // a 320x240 stream at 24 bits
    codec_->script.width = p.width;
    codec_->script.height = p.height;
    ASSERT_EQ(video_decoder_start(OUT_RGB24), 0) << dir_.log();
    // Padding counts as written, since the fake fills whole rows: 1x1 gives 4 bytes, and 321x241
    // gives 964 times 241, or 232324.
    const int64_t codec_bytes = video_decoder_row_bytes(p.width, 24) * p.height;
    EXPECT_EQ(player.output_format.biWidth, p.width);  // the codec's picture is unchanged
    EXPECT_EQ(player.output_format.biSizeImage, uint32_t(codec_bytes));
    uint8_t data[1] = {};
    ASSERT_EQ(driver_decompress(ICDECOMPRESS_NOTKEYFRAME, video_decoder_input_format(), data,
                                &player.output_format, player.frame_buffer),
              ICERR_OK);
    // 320 pixels at 3 bytes make 960, already a multiple of 4, so the display reads 230400 bytes
    // without padding.
    const int64_t display_bytes = 320 * 3 * 240;
    int64_t written = 0, zero = 0;
    for (int64_t i = 0; i < std::max(display_bytes, codec_bytes); ++i) {
      written += player.frame_buffer[i] == 0x5A;
      zero += player.frame_buffer[i] == 0;
    }
    EXPECT_EQ(written, codec_bytes);
    // For 1x1 this leaves 230396 zero bytes. For 321x241 the codec's picture is the larger one and
    // the difference is negative, hence the floor of 0.
    EXPECT_EQ(zero, std::max<int64_t>(display_bytes - codec_bytes, 0));
  }
}

TEST_F(VideoDecoderTest, StreamPicturesBeyond2GiBFailTheStart) {
  // Rows of 120000 bytes times 40000 come to 4800000000. Cut to 32 bits that would be 505032704, a
  // believable size, so the product has to be formed in a wider type.
  player.video_format.biWidth = 40000;
  player.video_format.biHeight = 40000;  // 4.8 GB of rows at 24 bits
  // The tiny proposal passes its own check, so the failure can only come from the stream's size.
  codec_->script.width = 1;
  codec_->script.height = 1;
  EXPECT_EQ(video_decoder_start(OUT_RGB24), 1);
  EXPECT_EQ(dir_.log(), kOpened + "ICDecompressGetFormat OK\n" +
                            "The stream's 40000x40000 picture at 24 bits per pixel is too large "
                            "to show\n");
  // The start ends after GET_FORMAT; the codec is not asked about a picture that cannot be shown.
  EXPECT_EQ(codec_->count, 4);
  EXPECT_EQ(player.frame_buffer, nullptr);
}

// A negative height, which in a bitmap header means rows stored from the top down, is refused like
// a zero or negative width. INT_MAX at 16 bits needs 4294967294 bytes, padded to 4294967296, which
// is 0 in 32 bits, so this case too depends on a wide product.
TEST_F(VideoDecoderTest, UnusableProposedSizesFailTheStart) {
  const struct {
    LONG width, height;
    uint32_t out_fourcc;
    const char* line;
  } cases[] = {
      {0, 240, OUT_RGB16, "0x240, 16 bits per pixel"},
      {-1, 240, OUT_RGB24, "-1x240, 24 bits per pixel"},
      {320, -240, OUT_RGB24, "320x-240, 24 bits per pixel"},
      {40000, 40000, OUT_RGB24, "40000x40000, 24 bits per pixel"},  // 4.8 GB of rows
      {INT_MAX, 1, OUT_YUY2, "2147483647x1, 16 bits per pixel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    reset_state();
    codec_->script.width = c.width;
    codec_->script.height = c.height;
    // A scripted width of 0 makes the fake fall back on the input's width, so the stream's must be
    // 0 as well for the proposal to be 0.
    if (c.width == 0) player.video_format.biWidth = 0;  // the fake proposes the input's width
    EXPECT_EQ(video_decoder_start(c.out_fourcc), 1);
    EXPECT_EQ(dir_.log(), kOpened + "ICDecompressGetFormat OK\n" +
                              "Codec proposed an unusable output format: " + c.line + "\n");
    EXPECT_EQ(codec_->count, 4);
    EXPECT_EQ(player.frame_buffer, nullptr);
  }
}

}  // namespace
