#pragma once

#include <cstdint>

// Number of configured processors, asked once and cached.
int32_t get_processor_count();
// Low 32 bits of the time-stamp counter.
uint64_t read_cycle_counter();
