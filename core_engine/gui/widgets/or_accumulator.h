#pragma once

// A libsigc++ accumulator for boolean signals: handlers run in connection
// order until one returns true; false when none does or none is connected.
struct OrAccumulator {
  using result_type = bool;
  template <typename Iterator>
  result_type operator()(Iterator first, Iterator last) const {
    for (; first != last; ++first) {
      if (*first) return true;
    }
    return false;
  }
};
