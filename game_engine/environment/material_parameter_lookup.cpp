/*
 * Asks the material's shader for the index of the name and returns the material's own parameter
 * there, or null when the index is negative or past the material's parameter count.
 */
#include "game_engine/environment/material_parameter_lookup.h"

#include <cstdint>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"

MaterialParameter* find_material_parameter(IMaterial& material, const char* name) {
  CountedPtr<IShader> shader = material.get_shader();
  if (!shader) return nullptr;
  const int32_t index = shader->find_material_parameter(name);
  if (index < 0 || index >= material.get_parameter_count()) return nullptr;
  return material.get_parameter(index);
}
