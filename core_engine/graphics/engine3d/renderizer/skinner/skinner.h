#pragma once

#include "core_engine/graphics/engine3d/renderizer/skinner/skinning_interface.h"
#include "core_engine/misc/basic_types/managed_object.h"

// A counted skinner; back ends create their own.
class Skinner : public IManagedObject, public SkinningInterface {
 public:
  Skinner() = default;
  Skinner(const Skinner&) = delete;
  Skinner& operator=(const Skinner&) = delete;
};
