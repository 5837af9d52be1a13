#pragma once

#include <cstdint>

#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "game_engine/fx_system/interfaces/i_effect.h"

namespace Effect {

// The class every effect kind derives from: IEffect with the material
// state the kind draws with (none until the kind sets one). Kinds provide
// draw and process.
class EffectBase : public IEffect {
 public:
  ~EffectBase() override;

  // Copies `source` into the effect's material state; nothing while the
  // effect has none.
  void assign_material_state(const MaterialState& source);
  MaterialState* get_material_state() const { return material_state.get(); }
  void set_material_state(const CountedPtr<MaterialState>& state) { material_state = state; }

 protected:
  EffectBase(IEffect* parent, int32_t id);
  // The clone path: the IEffect part as IEffect's clone constructor makes
  // it, and no material state.
  EffectBase(const EffectBase& source, IEffect* parent, int32_t id);

  CountedPtr<MaterialState> material_state;
};

}  // namespace Effect
