// The processor levels the row kernels have, as tests run them: generic, SSE4.1 and AVX2,
// each only where this processor has it. A level_scope limits the kernels to one level for
// its lifetime (the blits of one test), so each level's result can be compared with the
// generic one.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "dive/kernel_cpu.h"

using kernel_level = kernel_cpu_level;

inline void PrintTo(const kernel_level& l, std::ostream* os) { *os << l.name; }

inline std::vector<kernel_level> kernel_levels() {
  const kernel_level all[] = {
      {"generic", 0}, {"sse41", KERNEL_CPU_SSE41}, {"avx2", KERNEL_CPU_SSE41 | KERNEL_CPU_AVX2}};
  std::vector<kernel_level> levels;
  for (const kernel_level& l : all)
    if ((kernel_cpu_detected() & l.mask) == l.mask) levels.push_back(l);
  return levels;
}

struct level_scope {
  explicit level_scope(unsigned mask) { kernel_cpu_set_mask(mask); }
  ~level_scope() { kernel_cpu_set_mask(KERNEL_CPU_ALL); }
  level_scope(const level_scope&) = delete;
  level_scope& operator=(const level_scope&) = delete;
};
