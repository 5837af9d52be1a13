#pragma once

#include <cstdint>

// Per-thread figures, one record per thread that asked for it
// (get_thread_record). Nothing measures threads on this platform, so the
// usage stays 0.
struct ThreadRecord {
  // Percent of one processor.
  int32_t cpu_usage = 0;
  // Wall-clock milliseconds since the epoch when the record was made.
  int64_t created_ms = 0;
  // CPU times of the last measurement, microseconds.
  int64_t last_user_time_us = 0;
  int64_t last_system_time_us = 0;
  // Not assigned by anything yet.
  int32_t slot = -1;
};
