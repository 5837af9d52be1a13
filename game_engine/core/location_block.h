#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "game_engine/core/location_info.h"

// Walks a server block of position records (kind byte, then the body) and
// hands every complete record to `visitor`, in order. Kind 0 and unknown
// kinds end the block; a record cut short by the end of the block is dropped
// with a warning, and no byte past `size` is read. Returns the number of
// records handed over.
size_t walk_location_block(const uint8_t* data, size_t size,
                           const std::function<void(const LocationInfo&)>& visitor);
