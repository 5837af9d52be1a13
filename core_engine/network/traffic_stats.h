#pragma once

#include <cstdint>

// Traffic figures of one socket, one socket kind or the whole network core,
// handed out by value. Rates are bytes per completed one-second period.
struct TrafficStats {
  uint32_t up_rate = 0;
  uint32_t down_rate = 0;
  // Moved since the last statistics update.
  uint32_t up_pending = 0;
  uint32_t down_pending = 0;
  uint64_t up_total = 0;
  uint64_t down_total = 0;
  // Bytes waiting in the socket's queues (0 in the core's records).
  uint32_t receive_queued = 0;
  uint32_t send_queued = 0;
  // Running averages: (average + rate) / 2 at every update.
  uint32_t up_average = 0;
  uint32_t down_average = 0;
  // Average size of the sends that left bytes in the queue.
  uint32_t partial_send_average = 0;
  uint32_t reserved = 0;
};

static_assert(sizeof(TrafficStats) == 56);
