/*
 * Files each light by type into one of two lists, a null light among the others.
 */
#include "core_engine/graphics/engine3d/renderizer/light_set.h"

#include "core_engine/graphics/engine3d/types/light.h"

uint32_t LightSet::add(const Light* light, const Matrix4D& matrix, uint8_t flag) {
  if (light && light->get_type() == 1) {
    primary_lights.push_back({matrix, light, flag});
    return static_cast<uint32_t>(primary_lights.size() - 1);
  }
  other_lights.push_back({matrix, light, flag});
  // The size already counts the new entry: the first answers 1 + 1 = 2.
  return static_cast<uint32_t>(other_lights.size() + 1);
}
