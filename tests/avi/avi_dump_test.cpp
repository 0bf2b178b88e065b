// The header dumps, line by line.
#include "avi/avi_dump.h"

#include <gtest/gtest.h>

#include "avi_writer.h"
#include "base/player_state.h"
#include "temp_dir.h"

namespace {

using avi_writer::fcc;

// The dumps read or write process-wide state, so player is reset after each test to keep an index
// or movie start from leaking into the next one.
class Dumps : public ::testing::Test {
 protected:
  void TearDown() override { player = player_state{}; }
  scoped_temp_dir dir;
};

// Two dumps go into one log and are compared as a whole. The first shows the rate as 1000000 /
// 40000 = 25.000; the second shows that a frame time of 0 prints 0.000 instead of dividing.
TEST_F(Dumps, MainHeader) {
  MainAVIHeader h{};
  h.dwMicroSecPerFrame = 40000;
  h.dwMaxBytesPerSec = 123;
  h.dwPaddingGranularity = 2;
  // 0x910 is 0x800 + 0x100 + 0x10, one bit for each of the three names expected. The second value,
  // 0x30120, brings in three other names and shares only the 0x100 bit.
  h.dwFlags = 0x910;
  h.dwTotalFrames = 50;
  h.dwInitialFrames = 1;
  h.dwStreams = 2;
  h.dwSuggestedBufferSize = 4096;
  h.dwWidth = 320;
  h.dwHeight = 240;
  log_main_header(h);
  h.dwMicroSecPerFrame = 0;
  h.dwFlags = 0x30120;
  log_main_header(h);
  EXPECT_EQ(dir.log(),
            "======= AVI Header =======\n"
            "us/frame: 40000  (fps=25.000)\n"
            "max bytes/sec: 123\n"
            "padding: 2\n"
            "flags: (2320) HAS_INDEX IS_INTERLEAVED TRUST_CKTYPE\n"
            "frames  total: 50   initial: 1\n"
            "streams: 2\n"
            "Suggested BufferSize: 4096\n"
            "Size:  320 x 240\n"
            "======= AVI Header =======\n"
            "us/frame: 0  (fps=0.000)\n"
            "max bytes/sec: 123\n"
            "padding: 2\n"
            "flags: (196896) MUST_USE_INDEX IS_INTERLEAVED WAS_CAPTUREFILE COPYRIGHTED\n"
            "frames  total: 50   initial: 1\n"
            "streams: 2\n"
            "Suggested BufferSize: 4096\n"
            "Size:  320 x 240\n");
}

// The handler is printed as text and as a hexadecimal number with its first character in the low
// byte, so DIV3 becomes 33564944. Quality is printed signed, which turns 0xFFFFFFFF into -1, while
// priority 65535 stays unsigned.
TEST_F(Dumps, StreamHeader) {
  AVIStreamHeader h{};
  h.fccType = fcc("vids");
  h.fccHandler = fcc("DIV3");
  h.dwFlags = 0;
  h.wPriority = 65535;
  h.wLanguage = 9;
  h.dwInitialFrames = 2;
  h.dwScale = 1001;
  h.dwRate = 30000;
  h.dwStart = 0;
  h.dwLength = 300;
  h.dwSuggestedBufferSize = 777;
  h.dwQuality = 0xFFFFFFFF;
  h.dwSampleSize = 0;
  log_stream_header(h);
  // An empty handler has to print as no text at all followed by (0), and a scale of 0 must give a
  // rate of 0.000 rather than a division by zero.
  h.fccHandler = 0;
  h.dwScale = 0;
  log_stream_header(h);
  EXPECT_EQ(dir.log(),
            "======= STREAM Header =======\n"
            "Type: vids   FCC: DIV3 (33564944)\n"
            "Flags: 0\n"
            "Priority: 65535   Language: 9\n"
            "InitialFrames: 2\n"
            "Rate: 30000/1001 = 29.970\n"
            "Start: 0   Len: 300\n"
            "Suggested BufferSize: 777\n"
            "Quality -1\n"
            "Sample size: 0\n"
            "======= STREAM Header =======\n"
            "Type: vids   FCC:  (0)\n"
            "Flags: 0\n"
            "Priority: 65535   Language: 9\n"
            "InitialFrames: 2\n"
            "Rate: 30000/0 = 0.000\n"
            "Start: 0   Len: 300\n"
            "Suggested BufferSize: 777\n"
            "Quality -1\n"
            "Sample size: 0\n");
}

// Each tag is dumped with otherwise equal fields, so only the tag line and the closing format line
// differ. Two pairs of tags share a name, and 0x2000 stands for the tags without one, which are
// reported by number.
TEST_F(Dumps, WaveFormatNamesEveryKnownTag) {
  struct {
    uint16_t tag;
    const char* line;
  } cases[] = {{0x0001, "Audio in PCM format\n"},
               {0x0002, "Audio in MS ADPCM format\n"},
               {0x0011, "Audio in IMA ADPCM format\n"},
               {0x0031, "Audio in MS GSM 6.10 format\n"},
               {0x0032, "Audio in MS GSM 6.10 format\n"},
               {0x0050, "Audio in MPEG Layer 1/2 format\n"},
               {0x0055, "Audio in MPEG Layer-3 format\n"},
               {0x0075, "Audio in VoxWare format\n"},
               {0x0160, "Audio in DivX WMA format\n"},
               {0x0161, "Audio in DivX WMA format\n"},
               {0x2000, "Audio in UNKNOWN (id=0x2000) format\n"}};
  for (const auto& c : cases) {
    // The log is removed before each case because the comparison covers the whole text; otherwise
    // the dumps of earlier tags would still stand in front.
    std::remove("tenvok.log");
    WAVEFORMATEX w{};
    w.wFormatTag = c.tag;
    w.nChannels = 2;
    w.nSamplesPerSec = 44100;
    w.nAvgBytesPerSec = 176400;
    w.nBlockAlign = 4;
    w.wBitsPerSample = 16;
    w.cbSize = 0;
    log_wave_format(w);
    char tag_line[64];
    // The tag appears in decimal and in hexadecimal: 0x0055 is expected as 85 (0x55).
    std::snprintf(tag_line, sizeof tag_line, "Format Tag: %d (0x%X)\n", c.tag, c.tag);
    EXPECT_EQ(dir.log(), std::string("======= WAVE Format =======\n") + tag_line +
                             "Channels: 2\nSamplerate: 44100\navg byte/sec: 176400\n"
                             "Block align: 4\nbits/sample: 16\ncbSize: 0\n" +
                             c.line);
  }
}

// The value in brackets is the entry's offset plus movie_start, in 32 bits: 4 + 0x800 gives 804,
// and 0xFFFFFFF0 + 0x800 wraps around to 7F0.
TEST_F(Dumps, IndexAlwaysAddsMovieStart) {
  AVIINDEXENTRY entries[2] = {{fcc("00dc"), 0x10, 4, 1234}, {fcc("01wb"), 0, 0xFFFFFFF0u, 7}};
  player.index_table = entries;
  player.movie_start = 0x800;
  // With a count of 0 nothing may be logged, even though the table pointer is set.
  player.index_count = 0;
  log_index();
  EXPECT_EQ(dir.log(), "");
  player.index_count = 2;
  log_index();
  EXPECT_EQ(dir.log(),
            "    0:  00dc    10  00000004 (00000804)  1234\n"
            "    1:  01wb     0  FFFFFFF0 (000007F0)  7\n");
  // The table is a local array, so the pointer is dropped before the array goes out of scope and
  // before TearDown replaces the player state.
  player.index_table = nullptr;
}

// The negative height has to keep its sign in the dump. The compression is shown as a decimal
// number and as text: the bytes of MJPG, lowest first, form 0x47504A4D, which is 1196444237.
TEST_F(Dumps, VideoFormat) {
  BITMAPINFOHEADER b{};
  b.biSize = 40;
  b.biWidth = 320;
  b.biHeight = -240;
  b.biPlanes = 1;
  b.biBitCount = 24;
  b.biCompression = fcc("MJPG");
  b.biSizeImage = 230400;
  log_video_format(b);
  EXPECT_EQ(dir.log(),
            "======= VIDEO Format ======\n"
            "  biSize 40\n  biWidth 320\n  biHeight -240\n  biPlanes 1\n  biBitCount 24\n"
            "  biCompression 1196444237='MJPG'\n  biSizeImage 230400\n"
            "===========================\n");
}

}  // namespace
