#include "pm/pm_resource.h"

// The default for programs without resources; the executable's own definition wins.
extern __attribute__((weak)) const pm_resource_table pm_executable_resources = {nullptr, 0};

const void* pm_find_resource(ULONG type, ULONG id) {
  const pm_resource_table& table = pm_executable_resources;
  for (size_t i = 0; i < table.count; ++i) {
    if (table.entries[i].type == type && table.entries[i].id == id) return table.entries[i].data;
  }
  return nullptr;
}
