#pragma once

#include <cstdint>
#include <string>

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"

namespace Effect {

// One registered projectile type: its position in the manager's list is
// the index `launch` takes.
struct ProjectileType {
  // Index of the type's visual in the manager's visual list.
  int32_t visual = -1;
  // The visual is a textured quad rather than a mesh.
  bool billboard = false;
  std::string name;
  // Copied into every launch.
  DynamicDataStruct description;
};

}  // namespace Effect
