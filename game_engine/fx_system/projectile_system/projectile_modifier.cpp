/*
 * Holds what projectile modifiers share: two flags and a serial set at construction, plus the
 * element they act on. A type string becomes a modifier through create, and init then binds it.
 */
#include "game_engine/fx_system/projectile_system/projectile_modifier.h"

#include "game_engine/fx_system/projectile_system/go_to_bone_modifier.h"

namespace Effect {

int32_t ProjectileModifier::serial_counter = 0;

ProjectileModifier::ProjectileModifier(bool enabled_now, bool step, bool is_transforming,
                                       bool is_replacing)
    : EffectEvent(kEventName, enabled_now, step),
      transforming(is_transforming),
      replacing(is_replacing),
      serial(++serial_counter) {}

ProjectileModifier::~ProjectileModifier() = default;

CountedPtr<ProjectileModifier> ProjectileModifier::create(const std::string& type) {
  if (type == GoToBoneModifier::kType) {
    return CountedPtr<ProjectileModifier>::adopt(new GoToBoneModifier());
  }
  return {};
}

// The element is stored before load runs, so an overriding load can already reach it; a null
// element fails without loading.
bool ProjectileModifier::init(ProjectileElement* element, const DynamicDataStruct& description) {
  projectile = element;
  return element != nullptr && load(description);
}

void ProjectileModifier::apply(float) {}

}  // namespace Effect
