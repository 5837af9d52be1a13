/*
 * Keeps one map from type name to a plain creator function, which create looks up and calls with
 * the parent and id.
 */
#include "game_engine/fx_system/interfaces/effect_creator_registry.h"

#include <unordered_map>

namespace Effect {

namespace {

// Built on first use, so a registration made during static initialisation finds a constructed
// table whatever the order.
std::unordered_map<std::string, EffectCreatorRegistry::Creator>& creators() {
  static std::unordered_map<std::string, EffectCreatorRegistry::Creator> table;
  return table;
}

}  // namespace

bool EffectCreatorRegistry::register_creator(const std::string& type, Creator creator) {
  if (!creator || type.empty()) return false;
  creators()[type] = creator;
  return true;
}

void EffectCreatorRegistry::unregister_creator(const std::string& type) {
  creators().erase(type);
}

bool EffectCreatorRegistry::has_creator(const std::string& type) {
  return creators().count(type) != 0;
}

CSPEffect EffectCreatorRegistry::create(const std::string& type, IEffect* parent, int32_t id) {
  // find, unlike operator[], leaves no null creator behind for an unknown type.
  auto found = creators().find(type);
  return found == creators().end() ? CSPEffect() : found->second(parent, id);
}

}  // namespace Effect
