#pragma once

#include <cstdint>
#include <string>

#include "game_engine/fx_system/interfaces/i_effect.h"

namespace Effect {

// The process-wide table of effect creators by effect type name ("mesh_fx",
// "trail_fx", ...), through which the manager's factory and its default
// effects make kinds that live in libraries above it. Each kind supplies
// its creator; the program files them all, a kind's tests file their own.
// Main thread only.
class EffectCreatorRegistry {
 public:
  // A new effect of the kind with `parent` and manager id `id`, or null.
  using Creator = CSPEffect (*)(IEffect* parent, int32_t id);

  // Files `creator` under `type`, replacing an earlier one; false for a
  // null creator or an empty name.
  static bool register_creator(const std::string& type, Creator creator);
  static void unregister_creator(const std::string& type);
  static bool has_creator(const std::string& type);
  // Null for a type without creator.
  static CSPEffect create(const std::string& type, IEffect* parent, int32_t id);
};

}  // namespace Effect
