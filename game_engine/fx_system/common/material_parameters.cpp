/*
 * Finds a material's parameter by name in two steps: the shader turns the name into an index, and
 * the material returns its entry there.
 */
#include "game_engine/fx_system/common/material_parameters.h"

#include <cstdint>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

namespace Effect {

MaterialParameter* MaterialParameters::find(IMaterial& material, const char* name) {
  CountedPtr<IShader> shader = material.get_shader();
  if (!shader) return nullptr;
  const int32_t index = shader->find_material_parameter(name);
  // The index comes from the shader but the count from the material, so both ends are checked.
  if (index < 0 || index >= material.get_parameter_count()) return nullptr;
  return material.get_parameter(index);
}

}  // namespace Effect
