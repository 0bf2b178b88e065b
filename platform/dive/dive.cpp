// The DIVE operations: argument checks, the instance lock, and the work of each call.
#include "os2/dive.h"

#include <cstring>

#include "blit.h"
#include "common/screen.h"
#include "common/thread_registry.h"
#include "fault_hook.h"
#include "instance.h"
#include "workers/workers.h"

namespace {

constexpr size_t MAX_BUFFERS = 1024;  // per instance

// Runs work(instance) with the instance's lock held, after tidying up a finished screen
// job; refuses unknown and closed handles.
template <class Work>
ULONG with_instance(HDIVE handle, Work&& work) {
  // The shared pointer keeps the instance alive for the whole call, even if DiveClose takes it out
  // of the table meanwhile. It is declared before the guard, so the mutex inside the instance is
  // unlocked before this reference goes.
  std::shared_ptr<dive_instance> in = instance_find(handle);
  if (!in) return DIVE_ERR_INVALID_INSTANCE;
  std::lock_guard<std::mutex> guard(in->lock);
  // Checked again under the lock: a close may have run between the lookup and here, or while this
  // call waited.
  if (!in->open) return DIVE_ERR_INVALID_INSTANCE;
  instance_reap_job(*in);
  return work(*in);
}

// Called with the instance's lock held, so the screen lock is taken inside it. The inverse table
// that LUT8 writes go through belongs to the old palette, hence the cleared flag.
void copy_screen_palette(dive_instance& in) {
  virtual_screen* s = screen_get();
  screen_lock();
  std::memcpy(in.palette, s->palette, sizeof in.palette);
  screen_unlock();
  in.inverse_valid = false;
}

// A capacity of 0 marks memory that is not this buffer's to return: the caller's own, or a block
// already handed over to the screen job. Setting it to 0 afterwards makes a second release do
// nothing.
void release_buffer_memory(dive_instance& in, image_buffer& b) {
  if (b.capacity) instance_return_memory(in, b.pixels, b.capacity);
  b.capacity = 0;
}

}  // namespace

ULONG DiveQueryCaps(PDIVE_CAPS caps, ULONG plane) {
  if (ULONG rc = dive_fault_take(DIVE_OP_QUERY_CAPS)) return rc;
  if (!caps) return DIVE_ERR_INVALID_ARGUMENT;
  if (caps->ulStructLen < sizeof(DIVE_CAPS)) return DIVE_ERR_INSUFFICIENT_LENGTH;
  if (plane != DIVE_BUFFER_SCREEN) return DIVE_ERR_INVALID_BUFFER_NUMBER;
  static constexpr FOURCC inputs[] = {FOURCC_R565, FOURCC_R555, FOURCC_BGR3,
                                      FOURCC_BGR4, FOURCC_LUT8, FOURCC_YUY2};
  static constexpr FOURCC outputs[] = {FOURCC_R565, FOURCC_R555, FOURCC_BGR3, FOURCC_BGR4,
                                       FOURCC_LUT8};
  const virtual_screen* s = screen_get();
  caps->ulPlaneCount = 1;
  caps->fScreenDirect = FALSE;
  caps->fBankSwitched = FALSE;
  caps->ulDepth = ULONG(s->depth);
  caps->ulHorizontalResolution = ULONG(s->width);
  caps->ulVerticalResolution = ULONG(s->height);
  caps->ulScanLineBytes = ULONG(s->stride);
  caps->fccColorEncoding = s->fourcc;
  caps->ulApertureSize = ULONG(s->stride) * ULONG(s->height);
  caps->ulInputFormats = sizeof inputs / sizeof inputs[0];
  caps->ulOutputFormats = sizeof outputs / sizeof outputs[0];
  if (caps->pFormatData) {
    uint8_t* out = static_cast<uint8_t*>(caps->pFormatData);
    // Room is counted in whole FOURCCs, so 10 bytes hold two and the full list of 6 + 5 needs 44.
    // Both loops share n, which puts the outputs straight after the inputs; a short buffer cuts
    // the list without an error.
    size_t room = caps->ulFormatLength / sizeof(FOURCC), n = 0;
    for (FOURCC f : inputs)
      if (n < room) std::memcpy(out + sizeof(FOURCC) * n++, &f, sizeof f);
    for (FOURCC f : outputs)
      if (n < room) std::memcpy(out + sizeof(FOURCC) * n++, &f, sizeof f);
  }
  return DIVE_SUCCESS;
}

ULONG DiveOpen(HDIVE* handle, BOOL non_screen, PVOID frame_buffer) {
  if (ULONG rc = dive_fault_take(DIVE_OP_OPEN)) return rc;
  if (!handle) return DIVE_ERR_INVALID_ARGUMENT;
  workers_set_thread_start(thread_registry_add_self);  // before the pool's first use
  // Cleared before the open, so the caller reads NULL here even when the open is refused.
  if (frame_buffer) *static_cast<void**>(frame_buffer) = nullptr;
  HDIVE h = 0;
  if (ULONG rc = instance_open(!non_screen, &h)) return rc;
  // The new instance can already be found by its handle, so its palette is filled in under its
  // lock. The caller's handle is written only after that and stays untouched when the open fails.
  with_instance(h, [](dive_instance& in) {
    copy_screen_palette(in);
    return DIVE_SUCCESS;
  });
  *handle = h;
  return DIVE_SUCCESS;
}

ULONG DiveClose(HDIVE handle) {
  if (ULONG rc = dive_fault_take(DIVE_OP_CLOSE)) return rc;
  // Leaving the table comes first, so new calls no longer find the instance. A call that found it
  // earlier and is waiting for the lock then sees open false and is refused.
  std::shared_ptr<dive_instance> in = instance_remove(handle);
  if (!in) return DIVE_ERR_INVALID_INSTANCE;
  std::lock_guard<std::mutex> guard(in->lock);  // waits for a call in progress
  instance_wait_job(*in);                       // and for a blit still being drawn
  in->open = false;
  return DIVE_SUCCESS;  // memory goes with the last owner
}

ULONG DiveSetupBlitter(HDIVE handle, PSETUP_BLITTER setup) {
  if (ULONG rc = dive_fault_take(DIVE_OP_SETUP_BLITTER)) return rc;
  return with_instance(handle, [&](dive_instance& in) { return blit_setup(in, setup); });
}

ULONG DiveAllocImageBuffer(HDIVE handle, PULONG number, FOURCC fourcc, ULONG width, ULONG height,
                           ULONG line_bytes, BYTE* memory) {
  if (ULONG rc = dive_fault_take(DIVE_OP_ALLOC_IMAGE_BUFFER)) return rc;
  return with_instance(handle, [&](dive_instance& in) -> ULONG {
    if (!number) return DIVE_ERR_INVALID_ARGUMENT;
    dive_format f = format_of(fourcc);
    if (f == FMT_NONE) return DIVE_ERR_INVALID_FORMAT;
    if (!width || !height || width > DIVE_MAX_DIMENSION || height > DIVE_MAX_DIMENSION)
      return DIVE_ERR_INVALID_SIZE;
    uint64_t min_line = format_min_line(f, width);
    // Five BGR3 pixels need 15 bytes, so a line size of 0 becomes 16. A size given by the caller
    // is kept unrounded: 15 is accepted, 14 refused.
    uint64_t line = line_bytes ? line_bytes : (min_line + 3) & ~uint64_t(3);
    if (line < min_line) return DIVE_ERR_INVALID_LINESIZE;
    if (in.buffers.size() >= MAX_BUFFERS) return DIVE_ERR_ALLOCATION_ERROR;
    image_buffer b{0, f, int32_t(width), int32_t(height), int64_t(line), memory, 0, false};
    if (!memory) {
      // The product is formed in 64 bits and checked before it is narrowed to size_t. Memory from
      // the caller skips this limit and keeps capacity 0.
      uint64_t size = line * height;
      if (size > MAX_IMAGE_BYTES) return DIVE_ERR_ALLOCATION_ERROR;
      b.pixels = instance_take_memory(in, size_t(size), &b.capacity);
      if (!b.pixels) return DIVE_ERR_ALLOCATION_ERROR;
    }
    // The counter may wrap round, so the loop passes over 0, which means the screen, and numbers
    // still in use. It ends because an instance holds at most MAX_BUFFERS buffers.
    do b.number = in.next_buffer++;
    while (b.number == DIVE_BUFFER_SCREEN || instance_buffer(in, b.number));
    in.buffers.push_back(b);
    *number = b.number;
    return DIVE_SUCCESS;
  });
}

ULONG DiveFreeImageBuffer(HDIVE handle, ULONG number) {
  if (ULONG rc = dive_fault_take(DIVE_OP_FREE_IMAGE_BUFFER)) return rc;
  return with_instance(handle, [&](dive_instance& in) -> ULONG {
    if (!instance_buffer(in, number)) return DIVE_ERR_INVALID_BUFFER_NUMBER;
    // Must run while the buffer is still listed and owns its memory, because a pending blit may
    // have to read it as its source.
    blit_before_change(in, number, true);
    image_buffer* b = instance_buffer(in, number);
    if (instance_job_reads(in, number)) {
      // The screen job still reads the memory: it returns to the instance once drawn.
      in.job_source_freed = true;
      // Ownership moves to the job's record; with capacity 0 the release below leaves the block
      // alone.
      in.job_freed_memory = {b->pixels, b->capacity};
      b->capacity = 0;
    }
    release_buffer_memory(in, *b);
    *b = in.buffers.back();
    // The last buffer has just been copied into the freed slot, so the list keeps no order and
    // pointers into it go stale. Buffers are therefore looked up by number in each call.
    in.buffers.pop_back();
    return DIVE_SUCCESS;
  });
}

ULONG DiveBeginImageBufferAccess(HDIVE handle, ULONG number, BYTE** address, PULONG line_bytes,
                                 PULONG lines) {
  if (ULONG rc = dive_fault_take(DIVE_OP_BEGIN_ACCESS)) return rc;
  return with_instance(handle, [&](dive_instance& in) -> ULONG {
    image_buffer* b = instance_buffer(in, number);
    if (!b) return DIVE_ERR_INVALID_BUFFER_NUMBER;
    if (b->accessed) return DIVE_ERR_BUFFER_ALREADY_ACCESSED;
    blit_before_change(in, number, false);  // the caller may read or write it now
    // Once it has the address the caller may overwrite the pixels, so a screen job still reading
    // them has to finish first.
    if (instance_job_reads(in, number)) instance_wait_job(in);
    b->accessed = true;
    if (address) *address = b->pixels;
    if (line_bytes) *line_bytes = ULONG(b->line);
    if (lines) *lines = ULONG(b->height);
    return DIVE_SUCCESS;
  });
}

ULONG DiveEndImageBufferAccess(HDIVE handle, ULONG number) {
  if (ULONG rc = dive_fault_take(DIVE_OP_END_ACCESS)) return rc;
  return with_instance(handle, [&](dive_instance& in) -> ULONG {
    image_buffer* b = instance_buffer(in, number);
    if (!b) return DIVE_ERR_INVALID_BUFFER_NUMBER;
    if (!b->accessed) return DIVE_ERR_BUFFER_NOT_ACCESSED;
    b->accessed = false;
    return DIVE_SUCCESS;
  });
}

ULONG DiveBlitImage(HDIVE handle, ULONG src_number, ULONG dst_number) {
  if (ULONG rc = dive_fault_take(DIVE_OP_BLIT_IMAGE)) return rc;
  return with_instance(handle,
                       [&](dive_instance& in) { return blit_image(in, src_number, dst_number); });
}

ULONG DiveSetDestinationPalette(HDIVE handle, ULONG start, ULONG count, BYTE* entries) {
  if (ULONG rc = dive_fault_take(DIVE_OP_SET_DESTINATION_PALETTE)) return rc;
  return with_instance(handle, [&](dive_instance& in) -> ULONG {
    instance_wait_job(in);  // the job in flight reads the palette
    if (!count || !entries) {
      copy_screen_palette(in);
      return DIVE_SUCCESS;
    }
    // Subtracting keeps start + count from overflowing: start 250 allows at most 6 entries. A
    // refused range leaves the palette as it was.
    if (start >= 256 || count > 256 - start) return DIVE_ERR_INVALID_PALETTE;
    for (ULONG i = 0; i < count; ++i) {
      const BYTE* e = entries + 4 * i;  // blue, green, red, unused
      // Packed as red, green, blue from the top: bytes 0x10, 0x20, 0x30 become 0x302010.
      in.palette[start + i] = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
    in.inverse_valid = false;
    return DIVE_SUCCESS;
  });
}
