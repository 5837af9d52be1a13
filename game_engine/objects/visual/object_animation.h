#pragma once

#include <cstdint>
#include <set>
#include <string>

// One entry of the process's animation table: how an animation of that name
// is played. A new entry holds these defaults until a record names a field.
struct ObjectAnimation {
  int32_t layer = 0;
  int32_t priority = 0;
  int32_t category = 0;
  // The PLAY_ flags of the animation system.
  int32_t flags = 0;
  bool idle = false;
  bool enqueue = false;
  bool restart = false;
  bool hide_weapons = false;
  float speed = 1.0f;
  // Names the animation overrides.
  std::set<std::string> overrides;
};
