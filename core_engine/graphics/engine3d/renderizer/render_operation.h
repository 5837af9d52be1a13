#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/managed_object.h"

class RenderList;
class Surface;
class Skeleton;

// One draw of part of a chunk.
class RenderOperation : public IManagedObject {
 public:
  // Opens a new secondary group.
  static constexpr uint32_t MODE_SECONDARY_GROUP = 1;
  // The surface's first option flag.
  static constexpr uint32_t MODE_SURFACE_OPTION = 2;

  RenderOperation() = default;
  // The third and fourth arguments land in vertex_count and start_index.
  RenderOperation(std::string surface_name, uint32_t a, uint32_t b, uint32_t c, uint32_t d,
                  uint32_t e);
  RenderOperation(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);

  // A new operation with the same fields.
  std::unique_ptr<IManagedObject> clone() const override;

  uint32_t mode = 0;
  uint32_t primitive_count = 0;
  uint32_t index_count = 0;
  uint32_t vertex_count = 0;
  uint32_t start_index = 0;
  uint32_t base_vertex_index = 0;
  CountedPtr<IMaterial> material;
  std::string name;
  Surface* surface = nullptr;
  Skeleton* skeleton = nullptr;
  // Maps the vertices' bone indices to skeleton bones.
  CountedPtr<IManagedObject> bone_palette;
  RenderList* owner_list = nullptr;
};
