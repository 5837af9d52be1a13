/*
 * Limits a beam effect's counts and derives its geometry sizes from them.
 */
#include "game_engine/fx_system/beam_fx/beam_descriptor.h"

#include <algorithm>

namespace Effect {

void BeamDescriptor::clamp_counts() {
  if (beam_count > kMaxBeams) beam_count = kMaxBeams;
  // Eight beams need 32 vertices a step, so at most 2048 steps; max avoids dividing by zero.
  const uint32_t per_step = kVerticesPerStep * std::max(beam_count, 1u);
  step_count = std::min(step_count, kMaxVertices / per_step);
}

uint32_t BeamDescriptor::vertex_count() const {
  return beam_count * kVerticesPerStep * step_count;
}

uint32_t BeamDescriptor::index_count() const {
  // Zero steps would wrap in the subtraction.
  return step_count < 2 ? 0 : beam_count * 12 * (step_count - 1);
}

}  // namespace Effect
