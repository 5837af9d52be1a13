#pragma once

#include <cstdint>

// One state category of an object: its current state and the value that
// came with it.
struct StateCategory {
  // kNoState while the category has no current state.
  static constexpr int32_t kNoState = -1;

  int32_t state = kNoState;
  double value = 0;
};
