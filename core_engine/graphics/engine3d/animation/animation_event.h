#pragma once

#include <cstdint>
#include <string>

// A named event at a whole clip time.
struct AnimationEvent {
  int32_t frame = 0;
  std::string name;
};
