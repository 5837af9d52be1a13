/*
 * Steps through the packed records by each kind's body size, so a kind without one ends the walk:
 * the next record's start cannot be known.
 */
#include "game_engine/core/location_block.h"

#include <string>

#include "core_engine/misc/logging/logger.h"

size_t walk_location_block(const uint8_t* data, size_t size,
                           const std::function<void(const LocationInfo&)>& visitor) {
  if (data == nullptr) return 0;
  size_t records = 0;
  size_t i = 0;
  while (i < size) {
    const uint8_t kind = data[i];
    const uint32_t body = LocationInfo::size_of_kind(kind);
    if (body == 0) break;
    // Cannot wrap, as i is below size. With size 20 and i = 12, 7 bytes remain: a 7-byte body
    // fits, an 8-byte one is dropped.
    const size_t available = size - i - 1;
    if (body > available) {
      log_message("Position block ends inside a record of kind " + std::to_string(kind) +
                      " at offset " + std::to_string(i) + ": record dropped",
                  "Location Info", Logger::WARNING, "game_engine/core/location_block", __LINE__);
      break;
    }
    const LocationInfo info(kind, data + i + 1, available);
    if (visitor) visitor(info);
    ++records;
    i += 1 + body;
  }
  return records;
}
