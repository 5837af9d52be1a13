#pragma once

#include <cstdint>

namespace Scene {

// How a move treats what it hit: five bytes, filled by
// PhysicsProcessor::default_move_options.
struct MoveOptions {
  uint8_t reserved0 = 0;
  // Keep the record as the processor's last collision.
  uint8_t store_record = 0;
  // Emit the node's collision signal.
  uint8_t emit_signal = 1;
  uint8_t reserved3 = 0;
  // Pass through passable volumes.
  uint8_t pass_through = 0;
};

}  // namespace Scene
