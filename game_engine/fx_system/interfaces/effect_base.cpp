/*
 * Forwards construction to IEffect for the effect kinds; material assignment writes into the state
 * object already held, so whoever shares that object sees the change.
 */
#include "game_engine/fx_system/interfaces/effect_base.h"

namespace Effect {

EffectBase::EffectBase(IEffect* parent, int32_t id) : IEffect(parent, id) {}

EffectBase::EffectBase(const EffectBase& source, IEffect* parent, int32_t id)
    : IEffect(source, parent, id) {}

EffectBase::~EffectBase() = default;

void EffectBase::assign_material_state(const MaterialState& source) {
  if (material_state) material_state->assign(source);
}

}  // namespace Effect
