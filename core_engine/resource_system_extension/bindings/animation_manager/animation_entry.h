#pragma once

#include <cstdint>
#include <string>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

// One id of the animation manager. The animation object is made with the
// entry and keeps its identity: arrivals replace its contents in place.
struct AnimationEntry {
  // get_animation calls for the id; never decreases.
  int32_t use_count = 0;
  // The resource's name once loaded, "error animation" after a failure.
  std::string name;
  CountedPtr<Animation> animation;
};
