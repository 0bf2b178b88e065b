// Test support for the codec module: loads it from the build's codec folder with dlopen and
// drives its DriverProc the way the player does (DRV_LOAD, DRV_ENABLE, DRV_OPEN, GET_FORMAT,
// depth forced, QUERY, BEGIN, then ICM_DECOMPRESS per packet with ICDECOMPRESS_NOTKEYFRAME and
// the packet length in the input's biSizeImage, and the end-of-stream calls). The output
// buffer has guard bytes after biSizeImage; every decompress checks them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "win32/vfw.h"

// DriverProc of the module installed as `file_name` in the codec folder; fails the test
// (and returns null) when the file cannot be loaded or has no such export.
DRIVERPROC load_driver_proc(const std::string& file_name);

// ICOPEN the way the player fills it.
ICOPEN player_icopen(DWORD fcc_type, DWORD fcc_handler);

// Sets MORAVEL_CODEC_THREADS (the module's decoding threads, read when a decoder starts) for
// the life of the object; the earlier value comes back afterwards.
class scoped_codec_threads {
 public:
  explicit scoped_codec_threads(const std::string& threads);
  ~scoped_codec_threads();
  scoped_codec_threads(const scoped_codec_threads&) = delete;
  scoped_codec_threads& operator=(const scoped_codec_threads&) = delete;

 private:
  bool had_value_ = false;
  std::string old_value_;
};

// The settings the tables run with: decoding on the caller's thread, and on four threads
// (whatever the machine's cores) for the decoders that can decode several frames at once.
constexpr int THREADED = 4;
inline const char* const THREAD_SETTINGS[] = {"1", "4"};

// The packets a decoder of this format answers late on THREADED threads, beyond what it holds
// back on one: a decoder that decodes several frames at once (MPEG-4 Part 2, H.264, HuffYUV,
// DV), THREADED - 1; an intra-only one (MJPEG, ASV1/ASV2), which decodes on THREADED + 1
// decoders side by side, THREADED; any other decodes one packet ahead on a thread of its
// own, so 1.
int threaded_delay(DWORD fourcc);

constexpr size_t GUARD_BYTES = 64;
constexpr uint8_t GUARD_VALUE = 0xA5;

struct codec_session {
  DRIVERPROC proc = nullptr;
  DWORD_PTR id = 0;
  // The whole input format, the header and the codec data after it, alone in a heap block
  // of exactly that size, so that the sanitizers see a read past it whatever biSize says.
  std::unique_ptr<uint8_t[]> input_block;
  BITMAPINFOHEADER* input = nullptr;
  BITMAPINFOHEADER output{};
  std::vector<uint8_t> buffer;         // output.biSizeImage bytes, then GUARD_BYTES guard bytes
  LRESULT start_result = ICERR_ERROR;  // the first non-zero answer of the start-up, or 0

  // Opens and starts the codec for `input` followed by `codec_data` (biSize is taken as
  // given) with `bit_count` bits per pixel and the given output label (0 for BI_RGB).
  // start_result tells how it went.
  codec_session(const std::string& file_name, const BITMAPINFOHEADER& input, int bit_count,
                DWORD compression = 0, const std::string& codec_data = "");
  ~codec_session();
  codec_session(const codec_session&) = delete;
  codec_session& operator=(const codec_session&) = delete;

  // One ICM_DECOMPRESS of a packet (data never null, also for an empty packet); adds a test
  // failure when a guard byte changed.
  LRESULT decompress(const std::string& packet);
  // The end-of-stream call: lpInput null, biSizeImage 0.
  LRESULT end_of_stream();
  // Decodes the packets as the player plays them: one decompress each, then one
  // end-of-stream call per ICERR_DONTDRAW answer. Calls `on_picture` after each ICERR_OK
  // with the call that delivered it ("packet 3", "end-of-stream call 0").
  struct play_result {
    int held = 0;    // ICERR_DONTDRAW answers to packets
    int errors = 0;  // answers other than ICERR_OK and ICERR_DONTDRAW, end-of-stream included
  };
  play_result play(const std::vector<std::string>& packets,
                   const std::function<void(const std::string& call)>& on_picture);
  LRESULT send(UINT message, LPARAM lParam1, LPARAM lParam2);

  int stride() const;
  const uint8_t* picture() const { return buffer.data(); }
  bool guard_intact() const;

 private:
  LRESULT decompress_data(void* data, uint32_t length);
};
