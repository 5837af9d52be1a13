#pragma once

#include <cstdint>

// A duration split into fields; nothing is normalised.
class TimeVal {
 public:
  TimeVal() = default;
  explicit TimeVal(uint32_t ms) : milliseconds(static_cast<int32_t>(ms)) {}

  // Total milliseconds in wrapping 32-bit arithmetic.
  uint32_t calculate_time() const;

  int32_t milliseconds = 0;
  int32_t seconds = 0;
  int32_t minutes = 0;
  int32_t hours = 0;
  int32_t days = 0;
};
