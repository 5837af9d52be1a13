#pragma once

// A libsigc++ accumulator for boolean signals: handlers run in connection
// order until one returns false; true when none does or none is connected.
struct AndAccumulator {
  using result_type = bool;
  template <typename Iterator>
  result_type operator()(Iterator first, Iterator last) const {
    for (; first != last; ++first) {
      if (!*first) return false;
    }
    return true;
  }
};
