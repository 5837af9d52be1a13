#pragma once

#include "core_engine/misc/basic_types/managed_object.h"

// A named setting a component keeps in its description registry (weather,
// sky, terrain settings); counted, one reference per holder.
class IDescription : public IManagedObject {
 public:
  ~IDescription() override = default;
};
