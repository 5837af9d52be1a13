/*
 * Copies the reference point's present position, plus a height, into the projectile's target
 * position. The flight step runs its step modifiers before it measures the distance, so the
 * projectile heads for where the point is now.
 */
#include "game_engine/fx_system/projectile_system/go_to_bone_modifier.h"

#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/projectile_system/projectile_element.h"

namespace Effect {

GoToBoneModifier::GoToBoneModifier() : ProjectileModifier(true, true, true, false) {
  initialise();
}

GoToBoneModifier::~GoToBoneModifier() = default;

// A missing height counts as 0, so this read cannot fail.
bool GoToBoneModifier::read_parameters(const DynamicDataStruct& description) {
  const DynamicDataStruct::Var* value = description.lookup("height");
  height = value ? value->to_float() : 0.0f;
  return true;
}

void GoToBoneModifier::apply(float) {
  if (!projectile) return;
  CReferencePoint* target = projectile->get_target_point().get();
  // Without a point the last target position stays in force.
  if (!target) return;
  // Only the vertical axis takes the height.
  projectile->set_target_position(target->get_position(0) + Vector3D(0.0f, height, 0.0f));
}

}  // namespace Effect
