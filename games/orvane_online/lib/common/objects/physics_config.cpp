/*
 * Keeps one changeable speed set per id, filled on construction and handed out by reference. A
 * write through that reference changes the stored set for later callers, and after a lookup of an
 * unknown id it changes the common set.
 */
#include "games/orvane_online/lib/common/objects/physics_config.h"

#include <string>

#include "core_engine/misc/logging/logger.h"
#include "games/orvane_online/lib/common/objects/physics_config_constants.h"

namespace pc = physics_config_constants;

namespace {

const char* const kModule = "Physics Config";
const char* const kSource = "games/orvane_online/lib/common/objects/physics_config";
// The line the game's logs have always named for this warning.
constexpr int kNotFoundLine = 15;

}  // namespace

PhysicsConfig::PhysicsConfig() {
  configs.max_load_factor(1.0f);
  initialize();
}

// Assigns over existing entries, so a later call undoes changes to these three sets, and
// references already handed out see the built-in speeds again.
void PhysicsConfig::initialize() {
  configs[pc::kCommon] = pc::kCommonSet;
  configs[pc::kMount] = pc::kMountSet;
  configs[pc::kSuperSpeed] = pc::kSuperSpeedSet;
}

PhysicsConfigSet& PhysicsConfig::get_config(int32_t id) {
  if (const auto found = configs.find(id); found != configs.end()) return found->second;
  log_message("Physics config not found with id: " + std::to_string(id) + "\n", kModule,
              Logger::WARNING, kSource, kNotFoundLine);
  return configs[pc::kCommon];
}

void PhysicsConfig::set_config(int32_t id, const PhysicsConfigSet& set) {
  configs[id] = set;
}
