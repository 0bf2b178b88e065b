#include "instance_table.h"

#include <array>
#include <mutex>

namespace {

std::mutex table_lock;
// Slot i holds id i + 1. Never destroyed: the player may end the process with exit() on one
// thread while another is inside a call on an instance, or while an instance's decode-ahead
// thread decodes; releasing the instances at exit would free them under those threads.
auto& table = *new std::array<codec_instance_ptr, MAX_INSTANCES>;

bool valid_id(DWORD_PTR id) { return id >= 1 && id <= DWORD_PTR(MAX_INSTANCES); }

}  // namespace

int32_t instance_add(codec_instance_ptr instance) {
  std::lock_guard<std::mutex> hold(table_lock);
  for (int i = 0; i < MAX_INSTANCES; ++i) {
    if (!table[i]) {
      table[i] = std::move(instance);
      return i + 1;
    }
  }
  return 0;
}

codec_instance* instance_find(DWORD_PTR id) {
  if (!valid_id(id)) return nullptr;
  std::lock_guard<std::mutex> hold(table_lock);
  return table[id - 1].get();
}

bool instance_remove(DWORD_PTR id) {
  if (!valid_id(id)) return false;
  codec_instance_ptr gone;  // closed outside the lock
  {
    std::lock_guard<std::mutex> hold(table_lock);
    gone = std::move(table[id - 1]);
  }
  return gone != nullptr;
}

void instance_remove_all() {
  std::array<codec_instance_ptr, MAX_INSTANCES> gone;
  {
    std::lock_guard<std::mutex> hold(table_lock);
    gone.swap(table);
  }
}
