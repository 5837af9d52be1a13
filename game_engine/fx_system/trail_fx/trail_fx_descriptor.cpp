/*
 * Forces a descriptor's step count into range, so 0 becomes 2.
 */
#include "game_engine/fx_system/trail_fx/trail_fx_descriptor.h"

#include <algorithm>

namespace Effect {

void TrailFXDescriptor::clamp_counts() {
  max_step_count = std::clamp(max_step_count, kMinStepCount, kMaxStepCount);
}

}  // namespace Effect
