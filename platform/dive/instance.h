// DIVE instances: the per-instance record, the registry of open handles, image memory
// recycling and the cache of stretch maps. Internal to the DIVE library.
//
// Every field of a dive_instance is touched only with its `lock` held. The registry hands
// out shared owners, so an instance closed while another thread is inside a call on it
// lives until that call returns (which then finds `open` false only on its next call).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "dive/formats.h"
#include "os2/dive.h"
#include "palette.h"
#include "screen_blitter.h"

struct image_buffer {
  ULONG number;
  dive_format format;
  int32_t width;
  int32_t height;
  int64_t line;     // bytes per line
  uint8_t* pixels;  // height lines, first line the top
  size_t capacity;  // size of DIVE's memory; 0 when the memory is the caller's
  bool accessed;
};

// Nearest-neighbour map of one axis: destination index -> source index.
struct axis_map {
  uint64_t pos = 0;
  uint64_t src_len = 0;
  uint64_t dst_len = 0;
  bool invert = false;
  bool valid = false;
  uint64_t last_use = 0;
  std::vector<int32_t> map;
};

struct memory_block {
  uint8_t* pointer;
  size_t capacity;
};

constexpr int MAP_CACHE_SIZE = 6;        // two set-ups alternating need four
constexpr size_t MEMORY_CACHE_SIZE = 4;  // recycled image memory blocks
constexpr size_t MAX_IMAGE_BYTES = size_t(512) << 20;

// A blit kept to be drawn later: copies of the set-up it runs on, so that the caller may set
// the blitter up again meanwhile.
struct saved_blit {
  image_buffer src;
  SETUP_BLITTER setup;
  std::vector<RECTL> rects;
  std::vector<int32_t> cols, rows;
  dive_format src_format;
  const uint32_t* palette;  // the instance's; palette changes wait for the job
  const uint8_t* inverse;
};

// A blit to the screen that the blitter thread draws after its call has returned. The
// source is always DIVE's memory, which the caller reaches only through calls that wait.
struct screen_job : saved_blit {
  int64_t origin_x, origin_y;
  bool held;  // counted as work of a running thread (threads_hold)
};

// A blit that fills the whole of an image of DIVE's memory, not drawn yet: the frame output
// converts each frame into such an image only to blit that image to the screen next, so a
// blit of the image to the screen draws from this blit's source instead (one pass instead
// of two). It is drawn into the image when a call needs the image's pixels, or the source
// is about to change while the image has not been shown.
struct deferred_blit : saved_blit {
  ULONG image = 0;     // the buffer it fills
  bool shown = false;  // a blit of the image to the screen has drawn from the source
};

struct dive_instance {
  std::mutex lock;
  bool open = true;
  bool screen = true;  // may blit to DIVE_BUFFER_SCREEN

  std::vector<image_buffer> buffers;
  ULONG next_buffer = 1;
  std::vector<memory_block> free_memory;

  bool blitter_on = false;
  SETUP_BLITTER setup{};  // the copy in force; setup.pVisDstRects is rects.data()
  std::vector<RECTL> rects;
  dive_format src_format = FMT_NONE;
  dive_format dst_format = FMT_NONE;
  int col_map = -1;  // indices into maps
  int row_map = -1;
  axis_map maps[MAP_CACHE_SIZE];
  uint64_t map_clock = 0;

  uint32_t palette[256];  // 0x00RRGGBB
  std::vector<uint8_t> inverse;
  bool inverse_valid = false;

  std::unique_ptr<screen_blitter> blitter;  // made with the first job
  screen_job job{};
  bool job_pending = false;       // started and not yet reaped
  bool job_source_freed = false;  // DiveFreeImageBuffer of the job's source came meanwhile
  memory_block job_freed_memory{nullptr, 0};  // returned once the job is done

  deferred_blit deferred{};
  bool deferred_pending = false;

  ~dive_instance();
};

// Registry. open: DIVE_SUCCESS or DIVE_ERR_TOO_MANY_INSTANCES.
ULONG instance_open(bool screen, HDIVE* handle);
std::shared_ptr<dive_instance> instance_find(HDIVE handle);  // null when unknown or closed
std::shared_ptr<dive_instance> instance_remove(HDIVE handle);

image_buffer* instance_buffer(dive_instance& in, ULONG number);  // null when unknown
// Image memory of at least size bytes (a recycled block when one fits), or null.
uint8_t* instance_take_memory(dive_instance& in, size_t size, size_t* capacity);
void instance_return_memory(dive_instance& in, uint8_t* pointer, size_t capacity);
// Index into in.maps of the map for these parameters, computed if not cached.
int instance_axis_map(dive_instance& in, uint64_t pos, uint64_t src_len, uint64_t dst_len,
                      bool invert);
// The inverse colour map of the instance's palette, built when first needed.
const uint8_t* instance_inverse(dive_instance& in);

// The screen job: whether it reads buffer `number`; waiting for it to end; tidying up after
// it when it has ended (every call does this first). Then job_pending is false.
bool instance_job_reads(const dive_instance& in, ULONG number);
void instance_wait_job(dive_instance& in);
void instance_reap_job(dive_instance& in);
