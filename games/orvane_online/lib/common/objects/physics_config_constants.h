#pragma once

#include <cstdint>

#include "games/orvane_online/lib/common/objects/physics_config_set.h"

// Our configuration ids (the script constants PHYSICS_CONFIG_COMMON,
// PHYSICS_CONFIG_SUPER_SPEED and PHYSICS_CONFIG_MOUNT name them) and their
// built-in speeds, in world units and radians per second.
namespace physics_config_constants {

inline constexpr int32_t kCommon = 1;
inline constexpr int32_t kSuperSpeed = 2;
inline constexpr int32_t kMount = 3;

inline constexpr PhysicsConfigSet kCommonSet{5.0, 3.0, 2.0, 8.0, 6.0, 3.0};
inline constexpr PhysicsConfigSet kSuperSpeedSet{15.0, 9.0, 6.0, 24.0, 9.0, 4.5};
inline constexpr PhysicsConfigSet kMountSet{10.0, 4.0, 3.0, 14.0, 7.0, 2.5};

}  // namespace physics_config_constants
