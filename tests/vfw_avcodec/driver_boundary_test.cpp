// No C++ exception leaves the module's DriverProc: with every allocation of the C++ library
// failing (this executable replaces the global operator new, which the loaded module uses
// too), a message answers as failed and the instance stays usable once memory is back.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "avi_reader.h"
#include "avi_writer.h"
#include "codec_session.h"
#include "ffmpeg_tool.h"
#include "temp_dir.h"

namespace {

std::atomic<bool> new_fails{false};

// Every operator new in the process throws while the object lives.
struct failing_new {
  failing_new() { new_fails = true; }
  ~failing_new() { new_fails = false; }
  failing_new(const failing_new&) = delete;
  failing_new& operator=(const failing_new&) = delete;
};

using new_function = void* (*)(std::size_t);

// Throws while new_fails is set; otherwise allocates with the next definition of `symbol`
// (the C++ library's, or a sanitizer's), which matches the operator delete everyone uses.
void* allocate(std::size_t size, const char* symbol, std::atomic<new_function>& next) {
  if (new_fails) throw std::bad_alloc();
  new_function f = next.load();
  if (!f) next = f = reinterpret_cast<new_function>(dlsym(RTLD_NEXT, symbol));
  if (!f) std::abort();
  return f(size);
}

std::atomic<new_function> next_new{nullptr}, next_new_array{nullptr};

}  // namespace

void* operator new(std::size_t size) { return allocate(size, "_Znwm", next_new); }
void* operator new[](std::size_t size) { return allocate(size, "_Znam", next_new_array); }

namespace {

class DriverBoundary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(make_test_avi(path, "mjpeg", 176, 144, 2));
    track = avi_reader::read_video_track(avi_writer::read_file(path));
    ASSERT_EQ(track.packets.size(), 2u);
  }
  scoped_temp_dir dir;
  std::string path = dir.file("movie.avi");
  avi_reader::video_track track;
};

TEST_F(DriverBoundary, OpeningWithoutMemoryAnswersNoInstance) {
  DRIVERPROC proc = load_driver_proc("vfw-avcodec.so");
  ASSERT_NE(proc, nullptr);
  ICOPEN open = player_icopen(ICTYPE_VIDEO, track.format.biCompression);
  LRESULT id = -1;
  {
    failing_new no_memory;
    EXPECT_NO_THROW(id = proc(1, 0, DRV_OPEN, 0, LPARAM(&open)));
  }
  EXPECT_EQ(id, 0);
}

// Starting MJPEG on four threads builds its list of decoders side by side with the C++
// library's containers.
TEST_F(DriverBoundary, StartingWithoutMemoryAnswersMemoryAndLeavesTheInstanceUsable) {
  scoped_codec_threads threads("4");
  codec_session codec("M3JPEG32.dll", track.format, 24);
  ASSERT_NE(codec.id, 0u);
  ASSERT_EQ(codec.start_result, ICERR_OK);
  LRESULT rc = ICERR_OK;
  {
    failing_new no_memory;
    EXPECT_NO_THROW(
        rc = codec.send(ICM_DECOMPRESS_BEGIN, LPARAM(codec.input), LPARAM(&codec.output)));
  }
  EXPECT_EQ(rc, ICERR_MEMORY);
  EXPECT_EQ(codec.send(ICM_DECOMPRESS_BEGIN, LPARAM(codec.input), LPARAM(&codec.output)), ICERR_OK);
  int pictures = 0;
  codec_session::play_result played =
      codec.play(track.packets, [&](const std::string&) { ++pictures; });
  EXPECT_EQ(played.errors, 0);
  EXPECT_EQ(pictures, 2);
}

}  // namespace
