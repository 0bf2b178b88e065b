// The processor features the row kernels may use. kernel_for picks the fastest kernel among
// those the processor runs and the mask allows; the mask allows everything unless a test or
// a benchmark lowers it, to run the generic or SSE4.1 kernels on a processor that also has
// AVX2 and compare them. Internal to the DIVE library.
#pragma once

// Feature bits. The AVX2 kernels finish rows with SSE4.1 steps, so they need both bits.
enum : unsigned {
  KERNEL_CPU_SSE41 = 1u << 0,
  KERNEL_CPU_AVX2 = 1u << 1,
};
constexpr unsigned KERNEL_CPU_ALL = KERNEL_CPU_SSE41 | KERNEL_CPU_AVX2;

// The levels the kernels are built for, lowest first, by the names tests and benchmarks use.
struct kernel_cpu_level {
  const char* name;
  unsigned mask;
};
constexpr kernel_cpu_level KERNEL_CPU_LEVELS[] = {
    {"generic", 0}, {"sse41", KERNEL_CPU_SSE41}, {"avx2", KERNEL_CPU_SSE41 | KERNEL_CPU_AVX2}};

// The features this processor has (0 on a processor other than x86-64).
unsigned kernel_cpu_detected();
inline bool kernel_cpu_has(const kernel_cpu_level& level) {
  return (kernel_cpu_detected() & level.mask) == level.mask;
}
// Kernels looked up from now on use only the detected features within mask.
void kernel_cpu_set_mask(unsigned mask);
// The features kernels use now: the detected ones within the mask.
unsigned kernel_cpu_features();
