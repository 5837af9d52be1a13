#pragma once

#include <vector>

#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

// The drawables of one instanced batch and the state they share, whose
// instancing buffer receives the batch's matrices.
class InstanceBatch : public IManagedObject {
 public:
  // Not owned: the batch's creator keeps them.
  std::vector<CustomRenderInstance*> instances;
  CountedPtr<InstanceRenderState> state;
};
