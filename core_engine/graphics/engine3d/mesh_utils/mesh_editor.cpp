/*
 * Smooths normals in two passes over the current level of each surface. The first adds every
 * triangle's face normal to a sum keyed by corner position, and the second scales each sum to
 * about unit length and writes it to the normals at that position. No normal is written until the
 * first pass has accepted all surfaces, so its early return leaves the mesh as it was.
 */
#include "core_engine/graphics/engine3d/mesh_utils/mesh_editor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/position_normal_map.h"
#include "core_engine/misc/logging/logger.h"

namespace {

// Keeps the division finite when face normals cancel out: a zero sum is multiplied by 1e6 and
// stays zero, while a sum of length 2 comes out just under 1.
constexpr float kEpsilon = 1e-6f;

PolyArray* current_level(const Mesh& mesh, uint32_t s) {
  const Surface* surface = mesh.get_surface(s);
  return surface ? surface->get_polyarray(-1) : nullptr;
}

}  // namespace

void MeshEditor::compute_smooth_normals(Mesh& mesh) {
  PositionNormalMap sums;
  const uint32_t surfaces = mesh.get_surface_count();
  for (uint32_t s = 0; s < surfaces; ++s) {
    PolyArray* poly = current_level(mesh, s);
    if (!poly) continue;
    if (poly->primitive_type != PolyArray::PRIM_TRIANGLES) {
      log_message("Only triangles!\n", "MeshEditor", Logger::WARNING, __FILE__, __LINE__);
      return;
    }
    PolyArrayAccessor<Vector3Stream> positions = poly->positions();
    PolyArrayAccessor<IndexStream> indices = poly->indices();
    const size_t position_count = positions->size();
    const size_t triangles = indices->size() / 3;
    for (size_t t = 0; t < triangles; ++t) {
      const uint16_t a = (*indices)[3 * t];
      const uint16_t b = (*indices)[3 * t + 1];
      const uint16_t c = (*indices)[3 * t + 2];
      if (a >= position_count || b >= position_count || c >= position_count) continue;
      Vector3D face;
      face.set_as_normal_of((*positions)[a], (*positions)[b], (*positions)[c]);
      sums.at((*positions)[a]).add(face);
      sums.at((*positions)[b]).add(face);
      sums.at((*positions)[c]).add(face);
    }
  }
  for (uint32_t s = 0; s < surfaces; ++s) {
    PolyArray* poly = current_level(mesh, s);
    if (!poly) continue;
    // Must come before the accessors are taken: streams can be shared with polyarray copies, and
    // the writes below are meant for this mesh alone.
    poly->make_unique();
    PolyArrayAccessor<Vector3Stream> positions = poly->positions();
    PolyArrayAccessor<Vector3Stream> normals = poly->normals();
    const size_t n = std::min(positions->size(), normals->size());
    for (size_t i = 0; i < n; ++i) {
      const Vector3D sum = sums.at((*positions)[i]);
      (*normals)[i] = sum * (1.0f / (sum.length() + kEpsilon));
    }
  }
}
