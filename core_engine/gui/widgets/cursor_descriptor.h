#pragma once

#include <cstdint>

// Where a cursor image's hot spot lies, when the flag says it is set.
struct CursorDescriptor {
  bool flag = false;
  int32_t x = 0;
  int32_t y = 0;
};
