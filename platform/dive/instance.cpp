/*
 * Maps handles to shared instances and manages what an instance keeps between calls: image memory,
 * stretch maps, the inverse colour map and one screen job. The registry functions take
 * registry_lock themselves; the rest rely on the caller holding the instance's lock. Memory the
 * job still reads when its buffer is freed waits in job_freed_memory until instance_reap_job finds
 * the job ended.
 */
#include "instance.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

constexpr size_t MAX_INSTANCES = 64;

std::mutex registry_lock;
// Never destroyed: a thread may still use an instance while another ends the process with
// exit().
auto& registry = *new std::map<HDIVE, std::shared_ptr<dive_instance>>;
HDIVE next_handle = 1;  // handles are never reused, so a closed one stays unknown

}  // namespace

dive_instance::~dive_instance() {
  // The job may still be reading memory released below, so this has to come first.
  blitter.reset();  // waits for a job in flight
  if (job_freed_memory.pointer) std::free(job_freed_memory.pointer);
  for (image_buffer& b : buffers)
    if (b.capacity) std::free(b.pixels);
  for (memory_block& m : free_memory) std::free(m.pointer);
}

ULONG instance_open(bool screen, HDIVE* handle) {
  auto in = std::make_shared<dive_instance>();
  in->screen = screen;
  in->buffers.reserve(8);
  in->free_memory.reserve(MEMORY_CACHE_SIZE + 1);
  in->rects.reserve(64);
  std::lock_guard<std::mutex> guard(registry_lock);
  // The counter reaches 0 only by wrapping round; from then on every open fails, so no handle is
  // given out twice.
  if (registry.size() >= MAX_INSTANCES || next_handle == 0) return DIVE_ERR_TOO_MANY_INSTANCES;
  *handle = next_handle++;
  registry.emplace(*handle, std::move(in));
  return DIVE_SUCCESS;
}

std::shared_ptr<dive_instance> instance_find(HDIVE handle) {
  std::lock_guard<std::mutex> guard(registry_lock);
  auto it = registry.find(handle);
  return it == registry.end() ? nullptr : it->second;
}

std::shared_ptr<dive_instance> instance_remove(HDIVE handle) {
  std::lock_guard<std::mutex> guard(registry_lock);
  auto it = registry.find(handle);
  if (it == registry.end()) return nullptr;
  // Moving the owner out lets the instance die after registry_lock is released; its destructor may
  // wait for a job, which would block every lookup.
  std::shared_ptr<dive_instance> in = std::move(it->second);
  registry.erase(it);
  return in;
}

image_buffer* instance_buffer(dive_instance& in, ULONG number) {
  if (number == DIVE_BUFFER_SCREEN) return nullptr;
  for (image_buffer& b : in.buffers)
    if (b.number == number) return &b;
  return nullptr;
}

// With cached blocks of 100, 400 and 250 bytes, a size of 200 takes the 250. A recycled block
// keeps its old contents; only a new one is zeroed.
uint8_t* instance_take_memory(dive_instance& in, size_t size, size_t* capacity) {
  // The smallest cached block that fits.
  size_t best = in.free_memory.size();
  for (size_t i = 0; i < in.free_memory.size(); ++i) {
    size_t c = in.free_memory[i].capacity;
    if (c >= size && (best == in.free_memory.size() || c < in.free_memory[best].capacity)) best = i;
  }
  if (best < in.free_memory.size()) {
    memory_block m = in.free_memory[best];
    in.free_memory.erase(in.free_memory.begin() + std::ptrdiff_t(best));
    *capacity = m.capacity;
    return m.pointer;
  }
  // Size 0 still gets one byte, as a capacity of 0 marks the caller's memory.
  uint8_t* p = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
  *capacity = size ? size : 1;
  return p;
}

void instance_return_memory(dive_instance& in, uint8_t* pointer, size_t capacity) {
  in.free_memory.push_back({pointer, capacity});  // capacity reserved for one more
  if (in.free_memory.size() <= MEMORY_CACHE_SIZE) return;
  size_t smallest = 0;
  for (size_t i = 1; i < in.free_memory.size(); ++i)
    if (in.free_memory[i].capacity < in.free_memory[smallest].capacity) smallest = i;
  std::free(in.free_memory[smallest].pointer);
  in.free_memory.erase(in.free_memory.begin() + std::ptrdiff_t(smallest));
}

int instance_axis_map(dive_instance& in, uint64_t pos, uint64_t src_len, uint64_t dst_len,
                      bool invert) {
  int victim = 0;
  for (int i = 0; i < MAP_CACHE_SIZE; ++i) {
    axis_map& m = in.maps[i];
    if (m.valid && m.pos == pos && m.src_len == src_len && m.dst_len == dst_len &&
        m.invert == invert) {
      m.last_use = ++in.map_clock;
      return i;
    }
    // An empty slot wins, otherwise the least recently used one. The slot returned last carries
    // the newest stamp, so fetching a second map cannot evict the first.
    if (!m.valid || (in.maps[victim].valid && m.last_use < in.maps[victim].last_use)) victim = i;
  }
  axis_map& m = in.maps[victim];
  m.map.resize(src_len ? dst_len : 0);
  for (uint64_t i = 0; i < m.map.size(); ++i) {
    // Samples at pixel centres: 4 source pixels onto 2 give 1 and 3, or 12 and 10 with pos 10 and
    // invert. If either length is 0 the map is empty and this division is never reached.
    uint64_t s = (2 * i + 1) * src_len / (2 * dst_len);
    m.map[i] = int32_t(pos + (invert ? src_len - 1 - s : s));
  }
  m.pos = pos;
  m.src_len = src_len;
  m.dst_len = dst_len;
  m.invert = invert;
  m.valid = true;
  m.last_use = ++in.map_clock;
  return victim;
}

const uint8_t* instance_inverse(dive_instance& in) {
  // A palette change must clear inverse_valid, and must wait for the job first: the rebuild
  // overwrites the same array the job may be reading.
  if (!in.inverse_valid) {
    in.inverse.resize(INVERSE_MAP_SIZE);
    palette_build_inverse(in.palette, in.inverse.data());
    in.inverse_valid = true;
  }
  return in.inverse.data();
}

bool instance_job_reads(const dive_instance& in, ULONG number) {
  return in.job_pending && !in.job_source_freed && in.job.src.number == number;
}

void instance_reap_job(dive_instance& in) {
  if (!in.job_pending || in.blitter->busy()) return;
  in.job_pending = false;
  in.job_source_freed = false;
  if (in.job_freed_memory.pointer)
    instance_return_memory(in, in.job_freed_memory.pointer, in.job_freed_memory.capacity);
  in.job_freed_memory = {nullptr, 0};
}

void instance_wait_job(dive_instance& in) {
  if (!in.job_pending) return;
  in.blitter->wait();
  // Only start sets busy again, and the instance's lock keeps other callers from it, so this reap
  // always completes.
  instance_reap_job(in);
}
