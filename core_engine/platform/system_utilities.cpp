/*
 * Asks the system for its processor count, remembering the answer, and reads the processor's cycle
 * counter on x86.
 */
#include "core_engine/platform/system_utilities.h"

#include <unistd.h>

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {
std::atomic<int32_t> processor_count{-1};
}

int32_t get_processor_count() {
  int32_t n = processor_count.load();
  if (n == -1) {
    long v = sysconf(_SC_NPROCESSORS_CONF);
    // sysconf returns -1 on failure; 1 keeps the count usable.
    n = v > 0 ? static_cast<int32_t>(v) : 1;
    processor_count.store(n);
  }
  return n;
}

uint64_t read_cycle_counter() {
#if defined(__x86_64__) || defined(__i386__)
  // Keeping 32 bits means the value wraps after 4294967296 cycles.
  return static_cast<uint32_t>(__rdtsc());
#else
  return 0;
#endif
}
