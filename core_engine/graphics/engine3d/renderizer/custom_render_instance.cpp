/*
 * Builds and copies drawables, while two atomic counters shared by all instances track how many
 * were created and how many are alive.
 */
#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"

std::atomic<uint32_t> CustomRenderInstance::created_count{0};
std::atomic<uint32_t> CustomRenderInstance::alive_count{0};

CustomRenderInstance::CustomRenderInstance(uint32_t kind, uint32_t param)
    : state(CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState())),
      draw_kind(kind),
      draw_param(param) {
  ++created_count;
  ++alive_count;
}

CustomRenderInstance::~CustomRenderInstance() {
  --alive_count;
}

CountedPtr<CustomRenderInstance> CustomRenderInstance::clone() {
  auto copy =
      CountedPtr<CustomRenderInstance>::adopt(new CustomRenderInstance(draw_kind, draw_param));
  copy->key = key;
  copy->operation = operation;
  copy->chunk = chunk;
  copy->surface = surface;
  // Replaces the fresh state the constructor made; without a state here, the copy keeps that fresh
  // one.
  if (state) copy->state = state->clone();
  return copy;
}
