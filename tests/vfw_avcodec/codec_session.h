// Test support for the codec module: loads it from the build's codec folder with dlopen and
// drives its DriverProc the way the player does (DRV_LOAD, DRV_ENABLE, DRV_OPEN, GET_FORMAT,
// depth forced, QUERY, BEGIN, then ICM_DECOMPRESS per packet with ICDECOMPRESS_NOTKEYFRAME and
// the packet length in the input's biSizeImage). The output buffer has guard bytes after
// biSizeImage; every decompress checks them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "win32/vfw.h"

// DriverProc of the module installed as `file_name` in the codec folder; fails the test
// (and returns null) when the file cannot be loaded or has no such export.
DRIVERPROC load_driver_proc(const std::string& file_name);

// ICOPEN the way the player fills it.
ICOPEN player_icopen(DWORD fcc_type, DWORD fcc_handler);

// Published codec result: the call succeeded and there is no picture to draw.
constexpr LRESULT ICERR_DONTDRAW = 1;

constexpr size_t GUARD_BYTES = 64;
constexpr uint8_t GUARD_VALUE = 0xA5;

struct codec_session {
  DRIVERPROC proc = nullptr;
  DWORD_PTR id = 0;
  // The input format sits alone in a 40-byte heap block, as in the player, so that the
  // sanitizers see a read past the header even when biSize counts codec data after it.
  std::unique_ptr<BITMAPINFOHEADER> input;
  BITMAPINFOHEADER output{};
  std::vector<uint8_t> buffer;         // output.biSizeImage bytes, then GUARD_BYTES guard bytes
  LRESULT start_result = ICERR_ERROR;  // the first non-zero answer of the start-up, or 0

  // Opens and starts the codec for `input` with `bit_count` bits per pixel and the given
  // output label (0 for BI_RGB). start_result tells how it went.
  codec_session(const std::string& file_name, const BITMAPINFOHEADER& input, int bit_count,
                DWORD compression = 0);
  ~codec_session();
  codec_session(const codec_session&) = delete;
  codec_session& operator=(const codec_session&) = delete;

  // One ICM_DECOMPRESS; adds a test failure when a guard byte changed.
  LRESULT decompress(const std::string& packet);
  // The end-of-stream ICM_DECOMPRESS (no data, biSizeImage 0), which asks for a picture the
  // codec still holds; adds a test failure when a guard byte changed.
  LRESULT end_of_stream();
  LRESULT send(UINT message, LPARAM lParam1, LPARAM lParam2);

  int stride() const;
  const uint8_t* picture() const { return buffer.data(); }
  bool guard_intact() const;

 private:
  LRESULT decompress_data(void* data, uint32_t length);
};
