// How many CPUs this process may keep busy at once, for sizing its pools of threads: the
// CPUs of its affinity mask (taskset, a container's cpuset), fewer when a cgroup v2 CPU
// quota (cpu.max of its cgroup or of any group above it) allows less. The machine's core
// count says nothing about either.
#pragma once

// At least 1. Read anew on each call (a few system calls and small files).
int cpus_usable();

// The CPUs a cpu.max line ("QUOTA PERIOD", or "max PERIOD" for none) allows: the quota over
// the period, rounded up, at least 1; 0 when it sets no limit or is not such a line.
int cpus_of_cpu_max(const char* text);

// The decoding threads MORAVEL_CODEC_THREADS asks the codec module for, read by the rule
// the player's settings check applies (common/codec_threads_setting.h); 0 when it is unset,
// empty or unusable. Read anew on each call.
int cpus_codec_threads_setting();
