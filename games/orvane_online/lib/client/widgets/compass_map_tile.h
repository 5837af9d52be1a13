#pragma once

#include <cstdint>

#include "core_engine/graphics/types/bitmap.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// One tile of the world map image the compass shows (a JPEG image resource).
struct CompassMapTile {
  // Top-left corner and size in map pixels.
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t image = 0;
  // A load was asked for and has not completed.
  bool requested = false;
  // Decoded at the current zoom, kept only until it is composed.
  CountedPtr<BitMap> bitmap;
};
