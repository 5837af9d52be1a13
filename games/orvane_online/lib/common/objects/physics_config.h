#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "games/orvane_online/lib/common/objects/physics_config_set.h"

// The game's movement-speed sets by configuration id. Sets stay where they
// are while their entry exists, so scripts may hold the one get_config
// hands out and change the table through it. Main thread only.
class PhysicsConfig {
 public:
  PhysicsConfig();

  // Writes the built-in sets of the common, mounted and faster
  // configurations; other ids stay as they are.
  void initialize();
  // The stored set; an unknown id is logged and gets the common set (made
  // all zero when that is missing too).
  PhysicsConfigSet& get_config(int32_t id);
  // Stores a copy under the id.
  void set_config(int32_t id, const PhysicsConfigSet& set);

  size_t size() const { return configs.size(); }

 private:
  std::unordered_map<int32_t, PhysicsConfigSet> configs;
};
