/*
 * Drives a codec module in-process through the one entry point it exports. The codec_session
 * constructor opens the driver and settles the output format; packets and end-of-stream calls then
 * share one request helper, which reuses the session's headers and buffer. Check start_result
 * before decoding, because the constructor returns early on failure and leaves the buffer empty.
 * The thread setting is a process-wide environment variable, so scoped_codec_threads must be
 * created before the session it is meant for.
 */
#include "codec_session.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

DRIVERPROC load_driver_proc(const std::string& file_name) {
  std::string path = std::string(MORAVEL_CODEC_DIR) + "/" + file_name;
  // RTLD_NOW makes an unresolved symbol fail here, with a dlerror text, and not in the middle of a
  // decode.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // stays loaded, as in the player
  if (!module) {
    ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return nullptr;
  }
  auto proc = reinterpret_cast<DRIVERPROC>(dlsym(module, "DriverProc"));
  if (!proc) ADD_FAILURE() << path << " has no DriverProc";
  return proc;
}

scoped_codec_threads::scoped_codec_threads(const std::string& threads) {
  // The old value is copied before setenv, which may invalidate getenv's pointer; had_value_ tells
  // an unset variable from an empty one.
  if (const char* old = std::getenv("MORAVEL_CODEC_THREADS")) {
    had_value_ = true;
    old_value_ = old;
  }
  setenv("MORAVEL_CODEC_THREADS", threads.c_str(), 1);
}

scoped_codec_threads::~scoped_codec_threads() {
  if (had_value_)
    setenv("MORAVEL_CODEC_THREADS", old_value_.c_str(), 1);
  else
    unsetenv("MORAVEL_CODEC_THREADS");
}

int threaded_delay(DWORD fourcc) {
  const char* frame_threaded[] = {"DIVX", "divx", "XVID", "xvid", "DX50", "dx50", "FMP4",
                                  "fmp4", "3IV2", "3iv2", "H264", "h264", "X264", "x264",
                                  "AVC1", "avc1", "HFYU", "dvsd", "DVSD"};
  const char* intra_only[] = {"MJPG", "mjpg", "ASV1", "ASV2"};
  // Compares all four bytes, case included, so a spelling missing from both lists falls through to
  // 1.
  auto is = [&](const char* t) { return fourcc == mmioFOURCC(t[0], t[1], t[2], t[3]); };
  for (const char* t : frame_threaded)
    if (is(t)) return THREADED - 1;
  for (const char* t : intra_only)
    if (is(t)) return THREADED;
  return 1;
}

ICOPEN player_icopen(DWORD fcc_type, DWORD fcc_handler) {
  ICOPEN open{};
  open.dwSize = sizeof(ICOPEN);
  open.fccType = fcc_type;
  open.fccHandler = fcc_handler;
  open.dwFlags = ICMODE_FASTDECOMPRESS;
  return open;
}

codec_session::codec_session(const std::string& file_name, const BITMAPINFOHEADER& in,
                             int bit_count, DWORD compression, const std::string& codec_data)
    : input_block(new uint8_t[sizeof in + codec_data.size()]) {
  std::memcpy(input_block.get(), &in, sizeof in);
  std::memcpy(input_block.get() + sizeof in, codec_data.data(), codec_data.size());
  input = reinterpret_cast<BITMAPINFOHEADER*>(input_block.get());
  proc = load_driver_proc(file_name);
  if (!proc) return;
  proc(0, 0, DRV_LOAD, 0, 0);
  proc(0, 0, DRV_ENABLE, 0, 0);
  ICOPEN open = player_icopen(ICTYPE_VIDEO, input->biCompression);
  uint8_t zero_area[44] = {};
  id = DWORD_PTR(proc(1, 0, DRV_OPEN, LPARAM(zero_area), LPARAM(&open)));
  // start_result still holds its initial ICERR_ERROR here, so a failed open is visible to the
  // caller.
  if (id == 0) return;
  output.biSize = sizeof output;
  if ((start_result = send(ICM_DECOMPRESS_GET_FORMAT, LPARAM(input), LPARAM(&output)))) return;
  output.biBitCount = int16_t(bit_count);
  output.biCompression = compression;
  // Must follow the biBitCount assignment, which stride() reads: 175x96 at 24 bits gives 528 * 96
  // = 50688 bytes.
  output.biSizeImage = uint32_t(stride() * output.biHeight);
  if ((start_result = send(ICM_DECOMPRESS_QUERY, LPARAM(input), LPARAM(&output)))) return;
  if ((start_result = send(ICM_DECOMPRESS_BEGIN, LPARAM(input), LPARAM(&output)))) return;
  buffer.assign(output.biSizeImage, 0);
  // resize fills only the bytes it adds, so the picture area stays zero and just the tail gets the
  // guard value.
  buffer.resize(output.biSizeImage + GUARD_BYTES, GUARD_VALUE);
}

codec_session::~codec_session() {
  if (!proc || !id) return;
  send(ICM_DECOMPRESS_END, 0, 0);
  proc(id, 1, DRV_CLOSE, 0, 0);
}

LRESULT codec_session::send(UINT message, LPARAM lParam1, LPARAM lParam2) {
  return proc(id, 1, message, lParam1, lParam2);
}

namespace {

LRESULT decompress_request(codec_session& codec, void* data, uint32_t size) {
  codec.input->biSizeImage = size;
  ICDECOMPRESS request{};
  request.dwFlags = ICDECOMPRESS_NOTKEYFRAME;
  request.lpbiInput = codec.input;
  request.lpInput = data;
  request.lpbiOutput = &codec.output;
  // Every call writes to the same buffer, so a picture must be compared or copied before the next
  // call.
  request.lpOutput = codec.buffer.data();
  LRESULT rc = codec.send(ICM_DECOMPRESS, LPARAM(&request), sizeof request);
  EXPECT_TRUE(codec.guard_intact()) << "the codec wrote past biSizeImage";
  return rc;
}

}  // namespace

LRESULT codec_session::decompress(const std::string& packet) {
  // An exact-size heap copy, so that the sanitizers see any read past the packet; an empty
  // packet still has an address, as the player gives it.
  std::unique_ptr<char[]> data(new char[std::max<size_t>(packet.size(), 1)]);
  std::memcpy(data.get(), packet.data(), packet.size());
  return decompress_request(*this, data.get(), uint32_t(packet.size()));
}

LRESULT codec_session::end_of_stream() { return decompress_request(*this, nullptr, 0); }

codec_session::play_result codec_session::play(
    const std::vector<std::string>& packets,
    const std::function<void(const std::string& call)>& on_picture) {
  play_result result;
  auto answer = [&](LRESULT rc, const std::string& call) {
    if (rc == ICERR_OK)
      on_picture(call);
    else if (rc != ICERR_DONTDRAW)
      ++result.errors;
    return rc;
  };
  for (size_t i = 0; i < packets.size(); ++i)
    if (answer(decompress(packets[i]), "packet " + std::to_string(i)) == ICERR_DONTDRAW)
      ++result.held;
  // The count is fixed by now: an ICERR_DONTDRAW from these calls is no error and adds no further
  // call. With one picture held back, 8 packets give 7 pictures and the single call here gives the
  // eighth.
  for (int i = 0; i < result.held; ++i)
    answer(end_of_stream(), "end-of-stream call " + std::to_string(i));
  return result;
}

// Rounds a row up to whole 4-byte units: 175 pixels at 24 bits take 525 bytes, so 528.
int codec_session::stride() const { return (output.biWidth * output.biBitCount + 31) / 32 * 4; }

bool codec_session::guard_intact() const {
  // Relies on biSizeImage still being the value the buffer was sized with.
  return std::all_of(buffer.begin() + output.biSizeImage, buffer.end(),
                     [](uint8_t b) { return b == GUARD_VALUE; });
}
