/*
 * Builds draw ranges and duplicates them; a duplicate shares the material and bone palette through
 * counted pointers but keeps surface, skeleton and owner as plain pointers, so those must outlive
 * its use.
 */
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"

#include <utility>

RenderOperation::RenderOperation(std::string surface_name, uint32_t a, uint32_t b, uint32_t c,
                                 uint32_t d, uint32_t e)
    : RenderOperation(a, b, c, d, e) {
  name = std::move(surface_name);
}

// Argument order differs from field order: (10, 30, 0, 24, 5) gives 10 primitives, 30 indices,
// start index 0, 24 vertices and base vertex 5.
RenderOperation::RenderOperation(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e)
    : primitive_count(a), index_count(b), vertex_count(d), start_index(c), base_vertex_index(e) {}

std::unique_ptr<IManagedObject> RenderOperation::clone() const {
  auto copy = std::make_unique<RenderOperation>();
  copy->mode = mode;
  copy->primitive_count = primitive_count;
  copy->index_count = index_count;
  copy->vertex_count = vertex_count;
  copy->start_index = start_index;
  copy->base_vertex_index = base_vertex_index;
  copy->material = material;
  copy->name = name;
  copy->surface = surface;
  copy->skeleton = skeleton;
  copy->bone_palette = bone_palette;
  copy->owner_list = owner_list;
  return copy;
}
