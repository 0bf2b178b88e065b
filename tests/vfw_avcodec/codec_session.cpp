#include "codec_session.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>

DRIVERPROC load_driver_proc(const std::string& file_name) {
  std::string path = std::string(MORAVEL_CODEC_DIR) + "/" + file_name;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // stays loaded, as in the player
  if (!module) {
    ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    return nullptr;
  }
  auto proc = reinterpret_cast<DRIVERPROC>(dlsym(module, "DriverProc"));
  if (!proc) ADD_FAILURE() << path << " has no DriverProc";
  return proc;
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
                             int bit_count, DWORD compression)
    : input(std::make_unique<BITMAPINFOHEADER>(in)) {
  proc = load_driver_proc(file_name);
  if (!proc) return;
  proc(0, 0, DRV_LOAD, 0, 0);
  proc(0, 0, DRV_ENABLE, 0, 0);
  ICOPEN open = player_icopen(ICTYPE_VIDEO, input->biCompression);
  uint8_t zero_area[44] = {};
  id = DWORD_PTR(proc(1, 0, DRV_OPEN, LPARAM(zero_area), LPARAM(&open)));
  if (id == 0) return;
  output.biSize = sizeof output;
  if ((start_result = send(ICM_DECOMPRESS_GET_FORMAT, LPARAM(input.get()), LPARAM(&output))))
    return;
  output.biBitCount = int16_t(bit_count);
  output.biCompression = compression;
  output.biSizeImage = uint32_t(stride() * output.biHeight);
  if ((start_result = send(ICM_DECOMPRESS_QUERY, LPARAM(input.get()), LPARAM(&output)))) return;
  if ((start_result = send(ICM_DECOMPRESS_BEGIN, LPARAM(input.get()), LPARAM(&output)))) return;
  buffer.assign(output.biSizeImage, 0);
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

LRESULT codec_session::decompress(const std::string& packet) {
  // An exact-size heap copy, so that the sanitizers see any read past the packet. An empty
  // packet still comes with an address, as from the player: only the end of stream has none.
  std::vector<char> data(packet.begin(), packet.end());
  char none = 0;
  return decompress_data(data.empty() ? &none : data.data(), uint32_t(packet.size()));
}

LRESULT codec_session::end_of_stream() { return decompress_data(nullptr, 0); }


LRESULT codec_session::decompress_data(void* data, uint32_t length) {
  input->biSizeImage = length;
  ICDECOMPRESS request{};
  request.dwFlags = ICDECOMPRESS_NOTKEYFRAME;
  request.lpbiInput = input.get();
  request.lpInput = data;
  request.lpbiOutput = &output;
  request.lpOutput = buffer.data();
  LRESULT rc = send(ICM_DECOMPRESS, LPARAM(&request), sizeof request);
  EXPECT_TRUE(guard_intact()) << "the codec wrote past biSizeImage";
  return rc;
}

int codec_session::stride() const { return (output.biWidth * output.biBitCount + 31) / 32 * 4; }

bool codec_session::guard_intact() const {
  return std::all_of(buffer.begin() + output.biSizeImage, buffer.end(),
                     [](uint8_t b) { return b == GUARD_VALUE; });
}
