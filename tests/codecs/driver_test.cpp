/*
 * Puts the fake codec through the real driver calls and reads back what it recorded: the messages
 * in order of arrival, with the ids, pointers and structures they carried. A test fills
 * codec_->script first, then calls the start or a driver function, then checks the records, the
 * driver globals and the log. Records are found by position: 0 to 2 are load, enable and open, 3
 * to 5 the rest of a full start, and frames begin at 6.
 */
#include "codecs/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec_host_fixture.h"
#include "codecs/video_decoder.h"

namespace {

using DriverTest = codec_host_test;

TEST_F(DriverTest, FullStartThenOneDecompressPerFrameCarriesTheOpenedId) {
  // 4660 differs from the fake's usual id 1 and from both handle values, so a message carrying the
  // wrong number shows up.
  codec_->script.open_result = 4660;
  ASSERT_EQ(video_decoder_start(OUT_RGB16), 0) << dir_.log();
  std::vector<std::vector<uint8_t>> frames = {{1, 2, 3}, {4}, {5, 6}};
  for (auto& frame : frames) {
    // The packet's length goes into the stream's header before the call;
    // video_decoder_input_format() must bring it into the block the codec reads, so the three
    // frames are seen with 3, 1 and 2 bytes.
    player.video_format.biSizeImage = DWORD(frame.size());
    EXPECT_EQ(driver_decompress(ICDECOMPRESS_NOTKEYFRAME, video_decoder_input_format(),
                                frame.data(), &player.output_format, player.frame_buffer),
              ICERR_OK);
  }

  const UINT expected[] = {DRV_LOAD,
                           DRV_ENABLE,
                           DRV_OPEN,
                           ICM_DECOMPRESS_GET_FORMAT,
                           ICM_DECOMPRESS_QUERY,
                           ICM_DECOMPRESS_BEGIN,
                           ICM_DECOMPRESS,
                           ICM_DECOMPRESS,
                           ICM_DECOMPRESS};
  ASSERT_EQ(codec_->count, int(std::size(expected)));
  for (int i = 0; i < codec_->count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(message(i).message, expected[i]);
    // Load and enable carry id 0, the open itself 1, and later messages the 4660 that the open
    // returned. The handle argument turns to 1 one message later, from index 3 on, while the
    // global driver_handle stays 0.
    DWORD_PTR id = i < 2 ? 0 : i == 2 ? 1 : 4660;
    EXPECT_EQ(message(i).driver_id, id);
    EXPECT_EQ(message(i).driver_handle, HDRVR(i < 3 ? 0 : 1));
  }
  EXPECT_EQ(driver_id, 4660);
  EXPECT_EQ(driver_handle, 0);

  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(message(i).lParam1, 0);
    EXPECT_EQ(message(i).lParam2, 0);
  }

  const ICOPEN& open = message(2).open;
  EXPECT_EQ(open.dwSize, sizeof(ICOPEN));
  EXPECT_EQ(open.fccType, mmioFOURCC('v', 'i', 'd', 'c'));
  EXPECT_EQ(open.fccHandler, mmioFOURCC('D', 'I', 'V', '3'));
  EXPECT_EQ(open.dwVersion, 0u);
  EXPECT_EQ(open.dwFlags, 3u);
  EXPECT_EQ(open.dwError, 0);
  EXPECT_EQ(open.pV1Reserved, nullptr);
  EXPECT_EQ(open.pV2Reserved, nullptr);
  EXPECT_EQ(open.dnDevNode, 0u);
  EXPECT_NE(message(2).lParam1, 0);
  EXPECT_TRUE(std::all_of(std::begin(message(2).open_area), std::end(message(2).open_area),
                          [](uint8_t b) { return b == 0; }));

  // GET_FORMAT, QUERY and BEGIN must share the same two blocks, since the start edits the output
  // format in place between them.
  for (int i = 3; i < 6; ++i) {
    EXPECT_EQ(message(i).lParam1, reinterpret_cast<LPARAM>(player.codec_input_format));
    EXPECT_EQ(message(i).lParam2, reinterpret_cast<LPARAM>(&player.output_format));
  }

  for (size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE(f);
    const fake_codec_message& m = message(6 + int(f));
    EXPECT_EQ(m.lParam2, LPARAM(sizeof(ICDECOMPRESS)));
    EXPECT_EQ(m.decompress.dwFlags, ICDECOMPRESS_NOTKEYFRAME);
    EXPECT_EQ(m.decompress.lpbiInput, player.codec_input_format);
    EXPECT_EQ(m.decompress.lpInput, frames[f].data());
    EXPECT_EQ(m.decompress.lpbiOutput, &player.output_format);
    EXPECT_EQ(m.decompress.lpOutput, player.frame_buffer);
    EXPECT_EQ(m.decompress.ckid, 0u);
    EXPECT_EQ(m.input.biSizeImage, frames[f].size());
  }

  EXPECT_EQ(dir_.log(),
            "Successfully loaded codec fakevid32.dll, id 4660\n"
            "ICDecompressGetFormat OK\n" +
                kInputFormatLines +
                "ICDecompressQuery OK\n"
                "biSizeImage=230400\n"
                "VIDEO CODEC Init OK!!! ;-)\n");
}

TEST_F(DriverTest, CodecErrorsComeBackUnchanged) {
  // The start does not send ICM_DECOMPRESS, so it still succeeds and the error first appears with
  // the frame.
  codec_->script.fail_message = ICM_DECOMPRESS;
  codec_->script.fail_result = ICERR_BADFORMAT;
  ASSERT_EQ(video_decoder_start(OUT_RGB24), 0);
  uint8_t data[4] = {};
  EXPECT_EQ(driver_decompress(ICDECOMPRESS_NOTKEYFRAME, &player.video_format, data,
                              &player.output_format, player.frame_buffer),
            ICERR_BADFORMAT);
  EXPECT_EQ(driver_send(0x4321, 7, 8), ICERR_OK);
  const fake_codec_message& m = message(codec_->count - 1);
  EXPECT_EQ(m.message, 0x4321u);
  EXPECT_EQ(m.lParam1, 7);
  EXPECT_EQ(m.lParam2, 8);
}

TEST_F(DriverTest, DrvOpenAnsweringZeroIsARefusal) {
  codec_->script.open_result = 0;
  // Calling driver_open directly skips video_decoder_start, which otherwise copies the codec's
  // name here.
  player.driver_dll = "fakevid32.dll";
  EXPECT_EQ(driver_open(ICTYPE_VIDEO, mmioFOURCC('X', 'V', 'I', 'D'), ICMODE_FASTDECOMPRESS), 1);
  EXPECT_EQ(dir_.log(), "Codec fakevid32.dll refused to open 'XVID' (DRV_OPEN returned 0)\n");
  // Load and enable have already gone out when the open is refused; driver_id keeps its 0.
  ASSERT_EQ(codec_->count, 3);
  EXPECT_EQ(message(2).message, DRV_OPEN);
  EXPECT_EQ(driver_id, 0);
}

}  // namespace
