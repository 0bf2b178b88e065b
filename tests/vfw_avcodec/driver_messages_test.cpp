// The codec module's driver protocol: the files it is installed as, which instances it opens,
// which formats it accepts, and how it answers messages it does not serve.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "codec_session.h"

namespace {

// Letter case counts: "IV50" and "iv50" give different codes, which is why the table below lists
// both spellings for some files. The string must hold at least four characters.
DWORD fourcc_of(const char* four) { return mmioFOURCC(four[0], four[1], four[2], four[3]); }

// Every video codec file name the player looks up, with the FOURCCs it looks it up for.
struct table_row {
  const char* file;
  std::vector<const char*> fourccs;
};
const table_row codec_table[] = {
    {"mpg4c32.dll", {"MPG4", "mpg4", "MP42", "mp42"}},
    {"divxc32.dll", {"MP43", "mp43", "div3", "DIV3", "DIV4", "div4", "MP41", "mp41"}},
    {"DivX.dll", {"DIVX", "divx"}},
    {"ir50_32.dll", {"IV50", "iv50"}},
    {"ir41_32.dll", {"IV41", "iv41"}},
    {"ir32_32.dll", {"IV32", "iv32"}},
    {"iccvid.dll", {"cvid"}},
    {"ativcr2.dll", {"VCR2"}},
    {"asusasvd.dll", {"ASV1"}},
    {"asusasv2.dll", {"ASV2"}},
    {"i263_32.drv", {"I263", "i263"}},
    {"M3JPEG32.dll", {"MJPG"}},
};

// Loads and enables the driver, then opens an instance, and returns the answer to DRV_OPEN: a
// positive id, or 0 when the module refuses. A caller that gets an id has to send DRV_CLOSE
// itself.
LRESULT open_codec(DRIVERPROC proc, DWORD type, DWORD handler) {
  proc(0, 0, DRV_LOAD, 0, 0);
  proc(0, 0, DRV_ENABLE, 0, 0);
  ICOPEN open = player_icopen(type, handler);
  uint8_t zero_area[44] = {};
  return proc(1, 0, DRV_OPEN, LPARAM(zero_area), LPARAM(&open));
}

// An instance is closed before the next one is opened, so the loop holds one at a time however
// long the table grows. DRV_CLOSE answers 1 for an id that was open.
TEST(CodecTable, EveryFileOpensAnInstanceForEachOfItsFourccs) {
  for (const table_row& row : codec_table) {
    DRIVERPROC proc = load_driver_proc(row.file);
    ASSERT_NE(proc, nullptr) << row.file;
    for (const char* fourcc : row.fourccs) {
      LRESULT id = open_codec(proc, ICTYPE_VIDEO, fourcc_of(fourcc));
      EXPECT_GT(id, 0) << row.file << " " << fourcc;
      EXPECT_LE(id, INT32_MAX) << "the host keeps the id in 32 bits";
      EXPECT_EQ(proc(DWORD_PTR(id), 1, DRV_CLOSE, 0, 0), 1) << fourcc;
    }
  }
}

TEST(DriverOpen, RefusesWhatItCannotDecode) {
  DRIVERPROC proc = load_driver_proc("divxc32.dll");
  ASSERT_NE(proc, nullptr);
  // One thing is wrong in each row: first an unknown handler under the video type, then twice the
  // handler "div3", which this file does open, under a type other than ICTYPE_VIDEO.
  struct refused {
    const char* type;
    const char* handler;
  } cases[] = {{"vidc", "XXXX"}, {"vids", "div3"}, {"audc", "div3"}};
  for (const refused& c : cases)
    EXPECT_EQ(open_codec(proc, fourcc_of(c.type), fourcc_of(c.handler)), 0)
        << c.type << " " << c.handler;
  EXPECT_EQ(proc(1, 0, DRV_OPEN, 0, 0), 0) << "no ICOPEN record";
}

TEST(DriverOpen, InstanceIdsAreSmallDistinctAndReused) {
  DRIVERPROC proc = load_driver_proc("M3JPEG32.dll");
  ASSERT_NE(proc, nullptr);
  std::set<LRESULT> ids;
  // The three instances are open together, and a set drops duplicates, so its size is 3 only if no
  // id was handed out twice.
  for (int i = 0; i < 3; ++i) ids.insert(open_codec(proc, ICTYPE_VIDEO, fourcc_of("MJPG")));
  EXPECT_EQ(ids.size(), 3u);
  for (LRESULT id : ids) {
    EXPECT_GE(id, 1);
    EXPECT_LE(id, 64);
    EXPECT_EQ(proc(DWORD_PTR(id), 1, DRV_CLOSE, 0, 0), 1);
  }
  // By now all three ids are closed. Any of them is accepted here, so the test does not fix which
  // free id the module picks.
  LRESULT again = open_codec(proc, ICTYPE_VIDEO, fourcc_of("MJPG"));
  EXPECT_TRUE(ids.count(again)) << "a closed id is given out again";
  EXPECT_EQ(proc(DWORD_PTR(again), 1, DRV_CLOSE, 0, 0), 1);
}

// An open "div3" instance.
class DriverMessages : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the tests can rely on id being open.
  // There is no TearDown: a test has to close the instance itself, as both below do.
  void SetUp() override {
    proc = load_driver_proc("divxc32.dll");
    ASSERT_NE(proc, nullptr);
    id = open_codec(proc, ICTYPE_VIDEO, fourcc_of("div3"));
    ASSERT_GT(id, 0);
  }
  DRIVERPROC proc = nullptr;
  LRESULT id = 0;
};

TEST_F(DriverMessages, UnservedMessagesAnswerUnsupported) {
  const UINT unserved[] = {
      7,                // DRV_CONFIGURE
      8,                // DRV_QUERYCONFIGURE
      ICM_USER + 2,     // ICM_GETINFO
      ICM_USER + 6,     // ICM_COMPRESS_QUERY
      ICM_USER + 8,     // ICM_COMPRESS
      ICM_USER + 15,    // ICM_DRAW_BEGIN
      ICM_USER + 0x99,  // no such message
      0x1234,
  };
  // Sent once to the open instance and once with id 0: the answer has to be the same, unlike the
  // codec messages, which give ICERR_BADHANDLE for id 0. The close afterwards shows that the
  // instance is still open.
  for (UINT message : unserved) {
    EXPECT_EQ(proc(DWORD_PTR(id), 1, message, 0, 0), ICERR_UNSUPPORTED) << message;
    EXPECT_EQ(proc(0, 0, message, 0, 0), ICERR_UNSUPPORTED) << message;
  }
  EXPECT_EQ(proc(DWORD_PTR(id), 1, DRV_CLOSE, 0, 0), 1);
}

TEST_F(DriverMessages, CodecMessagesNeedAnOpenInstance) {
  ASSERT_EQ(proc(DWORD_PTR(id), 1, DRV_CLOSE, 0, 0), 1);
  // A well-formed header for "div3", so that the id is the only reason left for a refusal.
  BITMAPINFOHEADER in{40, 32, 16, 1, 24, fourcc_of("div3"), 0, 0, 0, 0, 0};
  BITMAPINFOHEADER out{};
  // The id just closed; 0, which DRV_OPEN uses for a refusal; 65, one past the highest id of 64;
  // and the largest positive 32-bit value.
  for (DWORD_PTR stale : {DWORD_PTR(id), DWORD_PTR(0), DWORD_PTR(65), DWORD_PTR(0x7fffffff)}) {
    EXPECT_EQ(proc(stale, 1, ICM_DECOMPRESS_GET_FORMAT, LPARAM(&in), LPARAM(&out)),
              ICERR_BADHANDLE);
    EXPECT_EQ(proc(stale, 1, ICM_DECOMPRESS_QUERY, LPARAM(&in), LPARAM(&out)), ICERR_BADHANDLE);
    EXPECT_EQ(proc(stale, 1, DRV_CLOSE, 0, 0), 0);
  }
}

// A started session without ffmpeg: enough to check what GET_FORMAT, QUERY and ICM_DECOMPRESS
// accept before any decoding happens.
BITMAPINFOHEADER mjpeg_input(int32_t width, int32_t height) {
  return {40, width, height, 1, 24, fourcc_of("MJPG"), 0, 0, 0, 0, 0};
}

TEST(GetFormat, ProposesTheInputSizeAt24BitsWithPaddedRows) {
  codec_session codec("M3JPEG32.dll", mjpeg_input(175, 97), 24);
  ASSERT_NE(codec.id, 0u);
  BITMAPINFOHEADER out{};
  ASSERT_EQ(codec.send(ICM_DECOMPRESS_GET_FORMAT, LPARAM(codec.input), LPARAM(&out)), ICERR_OK);
  EXPECT_EQ(out.biSize, 40u);
  EXPECT_EQ(out.biWidth, 175);
  EXPECT_EQ(out.biHeight, 97);
  EXPECT_EQ(out.biPlanes, 1);
  EXPECT_EQ(out.biBitCount, 24);
  EXPECT_EQ(out.biCompression, 0u);
  EXPECT_EQ(out.biSizeImage, 528u * 97);  // 525 bytes of pixels, padded to 528
  EXPECT_EQ(codec.send(ICM_DECOMPRESS_GET_FORMAT, LPARAM(codec.input), 0), 40)
      << "without an output record it answers the record's size";
}

TEST(Query, AcceptsTheFourOutputLayoutsOfTheInputSizeOnly) {
  codec_session codec("M3JPEG32.dll", mjpeg_input(175, 97), 24);
  ASSERT_EQ(codec.start_result, ICERR_OK);
  const DWORD YUY2 = fourcc_of("YUY2");
  struct query_case {
    const char* name;
    int16_t bits;
    DWORD compression;
    int32_t width;
    int32_t height;
    uint32_t size_image;  // UINT32_MAX: the padded size
    LRESULT expected;
  } cases[] = {
      {"5-6-5", 16, 0, 175, 97, UINT32_MAX, ICERR_OK},
      {"BGR", 24, 0, 175, 97, UINT32_MAX, ICERR_OK},
      {"BGRA", 32, 0, 175, 97, UINT32_MAX, ICERR_OK},
      {"YUY2", 16, YUY2, 175, 97, UINT32_MAX, ICERR_OK},
      {"biSizeImage 0", 24, 0, 175, 97, 0, ICERR_OK},
      {"8 bits", 8, 0, 175, 97, UINT32_MAX, ICERR_BADFORMAT},
      {"15 bits", 15, 0, 175, 97, UINT32_MAX, ICERR_BADFORMAT},
      {"YUY2 at 24 bits", 24, YUY2, 175, 97, UINT32_MAX, ICERR_BADFORMAT},
      {"bit fields", 16, 3, 175, 97, UINT32_MAX, ICERR_BADFORMAT},
      {"wider", 24, 0, 176, 97, UINT32_MAX, ICERR_BADFORMAT},
      {"shorter", 24, 0, 175, 96, UINT32_MAX, ICERR_BADFORMAT},
      {"top-down", 24, 0, 175, -97, UINT32_MAX, ICERR_BADFORMAT},
      {"rows not padded", 16, 0, 175, 97, 2 * 175 * 97, ICERR_BADSIZE},
  };
  for (const query_case& c : cases) {
    BITMAPINFOHEADER out = codec.output;
    out.biBitCount = c.bits;
    out.biCompression = c.compression;
    out.biWidth = c.width;
    out.biHeight = c.height;
    // Rows are rounded up to 4 bytes: 175 pixels at 16 bits are 350 bytes, and (2800 + 31) / 32 *
    // 4 gives 352. The "rows not padded" case offers 350 * 97 = 33950 bytes where 352 * 97 = 34144
    // are needed. The factor 97 is fixed, so the "shorter" and "top-down" cases still carry a full
    // biSizeImage and differ only in height.
    out.biSizeImage =
        c.size_image != UINT32_MAX ? c.size_image : uint32_t((c.width * c.bits + 31) / 32 * 4 * 97);
    EXPECT_EQ(codec.send(ICM_DECOMPRESS_QUERY, LPARAM(codec.input), LPARAM(&out)), c.expected)
        << c.name;
  }
}

TEST(Query, RefusesInputsItCannotServe) {
  codec_session codec("M3JPEG32.dll", mjpeg_input(64, 48), 24);
  ASSERT_EQ(codec.start_result, ICERR_OK);
  // The module serves "cvid" under iccvid.dll, but an instance opened for MJPG has to refuse it.
  // 100000 x 100000 is ten thousand million pixels, more than 32 bits can count. A biSize of 39 is
  // one byte short of the header itself.
  struct input_case {
    const char* name;
    BITMAPINFOHEADER in;
  } cases[] = {
      {"another decoder's FOURCC", {40, 64, 48, 1, 24, fourcc_of("cvid"), 0, 0, 0, 0, 0}},
      {"unknown FOURCC", {40, 64, 48, 1, 24, fourcc_of("XXXX"), 0, 0, 0, 0, 0}},
      {"width 0", mjpeg_input(0, 48)},
      {"negative height", mjpeg_input(64, -48)},
      {"absurd size", mjpeg_input(100000, 100000)},
      {"short header", {39, 64, 48, 1, 24, fourcc_of("MJPG"), 0, 0, 0, 0, 0}},
  };
  for (const input_case& c : cases) {
    EXPECT_EQ(codec.send(ICM_DECOMPRESS_QUERY, LPARAM(&c.in), 0), ICERR_BADFORMAT) << c.name;
    // GET_FORMAT has to turn down the same inputs as QUERY, even without an output record, when a
    // good input would get the answer 40.
    EXPECT_EQ(codec.send(ICM_DECOMPRESS_GET_FORMAT, LPARAM(&c.in), 0), ICERR_BADFORMAT) << c.name;
  }
  EXPECT_EQ(codec.send(ICM_DECOMPRESS_QUERY, LPARAM(codec.input), 0), ICERR_OK)
      << "without an output record only the input is checked";
}

// Uncompressed RGB stored top row first (a negative biHeight) is served; the module proposes
// and accepts only the bottom-up picture of its height, and hands the rows over bottom-up.
TEST(TopDownRgb, IsServedAndHandedOverBottomUp) {
  const BITMAPINFOHEADER in{40, 2, -2, 1, 24, 0, 16, 0, 0, 0, 0};
  scoped_codec_threads one("1");  // the picture comes out of the call that decodes it
  codec_session codec("rgbvid32.dll", in, 24);
  ASSERT_EQ(codec.start_result, ICERR_OK);
  EXPECT_EQ(codec.output.biHeight, 2);
  BITMAPINFOHEADER top_down_out = codec.output;
  top_down_out.biHeight = -2;
  EXPECT_EQ(codec.send(ICM_DECOMPRESS_QUERY, LPARAM(codec.input), LPARAM(&top_down_out)),
            ICERR_BADFORMAT);
  // Two rows of two pixels, padded to 8 bytes: the top row 1 2 3 4 5 6, the bottom row 7 ... 12.
  const std::string rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  ASSERT_EQ(codec.decompress(rows), ICERR_OK);
  const std::vector<uint8_t> bottom_up = {7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
  ASSERT_GE(codec.buffer.size(), bottom_up.size());
  for (size_t i = 0; i < bottom_up.size(); ++i) {
    // Bytes 6 and 7 of each 8-byte row are padding, whose content is left open, so only the six
    // pixel bytes are compared.
    if (i % 8 < 6) {
      EXPECT_EQ(codec.buffer[i], bottom_up[i]) << "byte " << i;
    }
  }
}

TEST(Decompress, RefusesMalformedRequests) {
  codec_session codec("M3JPEG32.dll", mjpeg_input(64, 48), 16);
  ASSERT_EQ(codec.start_result, ICERR_OK);
  // Sixteen zero bytes are no JPEG picture, which does not matter here: the requests are expected
  // to be turned down before any decoding.
  std::vector<uint8_t> packet(16, 0);
  auto request = [&](BITMAPINFOHEADER* in, BITMAPINFOHEADER* out, void* data, void* buffer) {
    ICDECOMPRESS r{ICDECOMPRESS_NOTKEYFRAME, in, data, out, buffer, 0};
    return r;
  };
  BITMAPINFOHEADER in = *codec.input;
  in.biSizeImage = uint32_t(packet.size());
  // The malformed requests below differ from this one in a single argument, so a refusal can be
  // put down to it. This one is sent whole only at the end, after ICM_DECOMPRESS_END.
  ICDECOMPRESS good = request(&in, &codec.output, packet.data(), codec.buffer.data());
  EXPECT_EQ(codec.send(ICM_DECOMPRESS, 0, sizeof good), ICERR_BADPARAM) << "no record";
  // With 8-byte pointers ICDECOMPRESS takes 48 bytes, so a stated size of 24 ends in the middle of
  // the record.
  EXPECT_EQ(codec.send(ICM_DECOMPRESS, LPARAM(&good), 24), ICERR_BADPARAM)
      << "record size too small";
  ICDECOMPRESS no_buffer = request(&in, &codec.output, packet.data(), nullptr);
  EXPECT_EQ(codec.send(ICM_DECOMPRESS, LPARAM(&no_buffer), sizeof no_buffer), ICERR_BADPARAM);
  ICDECOMPRESS no_data = request(&in, &codec.output, nullptr, codec.buffer.data());
  EXPECT_EQ(codec.send(ICM_DECOMPRESS, LPARAM(&no_data), sizeof no_data), ICERR_BADPARAM);
  // The session began at 64 x 48, so a frame header 32 wide no longer matches it. That counts as a
  // wrong format, not as a bad parameter like the missing pointers above.
  BITMAPINFOHEADER other_size = in;
  other_size.biWidth = 32;
  ICDECOMPRESS resized = request(&other_size, &codec.output, packet.data(), codec.buffer.data());
  EXPECT_EQ(codec.send(ICM_DECOMPRESS, LPARAM(&resized), sizeof resized), ICERR_BADFORMAT);
  BITMAPINFOHEADER palette = codec.output;
  palette.biBitCount = 8;
  ICDECOMPRESS eight_bits = request(&in, &palette, packet.data(), codec.buffer.data());
  EXPECT_EQ(codec.send(ICM_DECOMPRESS, LPARAM(&eight_bits), sizeof eight_bits), ICERR_BADFORMAT);
  EXPECT_TRUE(codec.guard_intact());

  EXPECT_EQ(codec.send(ICM_DECOMPRESS_END, 0, 0), ICERR_OK);
  // The request is complete this time, so the ended session is the only reason left for the error.
  EXPECT_EQ(codec.send(ICM_DECOMPRESS, LPARAM(&good), sizeof good), ICERR_ERROR) << "not begun";
}

// BEGIN reads the codec data after the header only up to 1 MiB, which is more than any
// decoder writes there; a larger biSize (a damaged field, or a host that counts more than it
// holds) is left unread and the decoder starts from the header alone. The format here is
// the 40-byte header only, so the sanitizer build sees any read past it.
TEST(Begin, CodecDataBeyondTheCapIsLeftUnread) {
  // The first value makes the codec data 1 MiB + 1 byte, one over the cap. The second is negative
  // if taken as a signed 32-bit number, and the third is the largest value, so adding even 1 to it
  // in 32 bits wraps to 0.
  for (uint32_t bi_size : {40u + (1u << 20) + 1, 0x80000000u, 0xFFFFFFFFu}) {
    BITMAPINFOHEADER in = mjpeg_input(64, 48);
    in.biSize = bi_size;
    codec_session codec("M3JPEG32.dll", in, 24);
    EXPECT_EQ(codec.start_result, ICERR_OK) << bi_size;
  }
}

}  // namespace
