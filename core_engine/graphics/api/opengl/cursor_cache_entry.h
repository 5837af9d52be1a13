#pragma once

#include <cstdint>
#include <vector>

#include "core_engine/platform/desktop/platform_cursor.h"

// A cursor made from a texture and the values it was made with.
struct CursorCacheEntry {
  // The platform cursor points into these: keep them while it lives.
  std::vector<uint8_t> pixels;
  PlatformCursor cursor;
  bool monochrome = false;
  int32_t hot_x = 0;
  int32_t hot_y = 0;
};
