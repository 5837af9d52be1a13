#include "tools/internal/applets/lag_applet/connection_ping_record.h"

ConnectionPingRecord::ConnectionPingRecord(const char* name, int32_t instance)
    : connection(name, instance) {}

int32_t ConnectionPingRecord::add_sample(std::deque<int32_t>& samples, int32_t value) {
  samples.push_back(value);
  if (samples.size() > kMaxSamples) samples.pop_front();
  // Summed wide: the values come from the connection's answers.
  int64_t sum = 0;
  for (const int32_t sample : samples) sum += sample;
  return static_cast<int32_t>(sum / static_cast<int64_t>(samples.size()));
}
