#pragma once

#include <cstdint>
#include <deque>

#include "core_engine/entity_system/entity_info.h"
#include "core_engine/misc/timers/chronometer.h"

// One watched connection of the Lag applet: its address (the name cut to
// 59 characters), the last reported state, the time since the last ping
// answer and the newest samples of each readout with their averages.
class ConnectionPingRecord {
 public:
  static constexpr size_t kMaxSamples = 10;
  // A connection that answered no ping for longer than this is marked.
  static constexpr int64_t kSilenceMs = 15001;

  ConnectionPingRecord(const char* name, int32_t instance);

  // Appends a sample, dropping the oldest beyond ten; answers the new
  // average (the integer mean).
  static int32_t add_sample(std::deque<int32_t>& samples, int32_t value);

  EntityInfo connection;
  int32_t average_ping = 0;
  int32_t average_icmp_ping = 0;
  int32_t average_gameplay_ping = 0;
  bool connected = false;
  Chronometer since_last_ping{true};
  std::deque<int32_t> ping_samples;
  std::deque<int32_t> icmp_samples;
  std::deque<int32_t> gameplay_samples;
};
