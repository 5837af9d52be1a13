#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/animation/animation_constants.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// A play request that waits in a channel's queue of the animation system.
struct PendingRequest {
  uint8_t pending = 0;
  std::string name;
  std::string generic_name;
  CountedPtr<Animation> animation;
  int32_t flags = PLAY_DEFAULT_FLAGS;
  // When the request may start: 0 once the base clip stops playing, 1 also
  // when an overlay fade ends, 2 only when an overlay fade-out ends.
  int32_t trigger = 1;
  int32_t priority = 50;
};
