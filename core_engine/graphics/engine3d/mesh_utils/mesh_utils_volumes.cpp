/*
 * Converts between collision volumes and meshes, in both directions. Going to a mesh,
 * mesh_from_polygon_volume picks a builder by volume type, and the builder adds one surface to
 * whatever the mesh already holds. Going back, gather collects vertices and indices from the first
 * detail level of a surface, and fill_volume hands them to a polygon volume, either one for the
 * whole mesh or one per surface. Indices are 16-bit throughout, so the vertex limit is checked
 * where sizes depend on the input. The remaining functions look up a mesh's influence volumes by
 * name and log a warning.
 */
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_editor.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/misc/logging/logger.h"

namespace {

// Keeps the divisions by a vector's length finite when that length is zero.
constexpr float kEpsilon = 1e-6f;
constexpr const char* kModule = "Mesh Utils";

// The ten directions around the sphere's axis, 36 degrees apart, as
// (sine, cosine); the axis-aligned ones are exact so the rings close.
constexpr float kAzimuth[10][2] = {
    {0.0f, 1.0f},
    {0.58778525f, 0.80901699f},
    {0.95105652f, 0.30901699f},
    {0.95105652f, -0.30901699f},
    {0.58778525f, -0.80901699f},
    {0.0f, -1.0f},
    {-0.58778525f, -0.80901699f},
    {-0.95105652f, -0.30901699f},
    {-0.95105652f, 0.30901699f},
    {-0.58778525f, 0.80901699f},
};
// Together with the ten directions this fixes the sphere at 1 + 9 * 10 + 1 = 92 vertices. The
// literals 10, 11 and 81 in mesh_from_sphere follow from these two counts and must change with
// them.
constexpr uint32_t kSphereRings = 9;
constexpr uint32_t kSphereDirections = 10;
// Nine rings evenly between the poles.
constexpr float kPolarStep = 3.14159265358979323846f / 10.0f;

// The settings mesh_from_sphere copies field by field onto its new polyarray.
struct PolyArrayRecord {
  float float_attribute;
  uint32_t primitive_type;
  uint32_t color_mode;
  RGBA_Color color;
};
const PolyArrayRecord kSphereRecord = {1.0f, PolyArray::PRIM_TRIANGLES, 0, RGBA_Color()};

CountedPtr<IMaterial> flat_material() {
  Renderizer* renderer = Renderizer::get_instance();
  return renderer ? renderer->create_material("material.flat") : CountedPtr<IMaterial>();
}

// The vertices and indices (offset by `base`) of a polyarray; false, adding
// nothing, when an offset index would not fit in 16 bits.
bool gather(PolyArray& poly, uint32_t base, std::vector<Vector3D>& vertices,
            std::vector<uint16_t>& indices) {
  PolyArrayAccessor<Vector3Stream> positions = poly.positions();
  PolyArrayAccessor<IndexStream> index_stream = poly.indices();
  // Tested before anything is written, so a refused polyarray leaves both vectors as they were.
  if (base + positions->size() > PolyArray::MAX_INDEXED_VERTICES) return false;
  // Indices count from the polyarray's own first vertex, so they move by the number of vertices
  // gathered before: with base 24, index 5 becomes 29.
  for (uint16_t i : *index_stream) indices.push_back(static_cast<uint16_t>(base + i));
  vertices.insert(vertices.end(), positions->begin(), positions->end());
  return true;
}

// Indices first: the volume takes one normal per face, so it computes them
// once the faces are known.
void fill_volume(PolygonVolume& volume, const std::vector<Vector3D>& vertices,
                 const std::vector<uint16_t>& indices) {
  volume.set_stride(3);
  volume.set_vertices(vertices);
  volume.set_indices(indices);
  volume.compute_normals();
}

}  // namespace

// The casts rely on get_type naming the real class of the volume. True means that the type is
// supported; for other types the mesh is left untouched.
bool MeshUtils::mesh_from_polygon_volume(const Volume& volume, Mesh& mesh) {
  switch (volume.get_type()) {
    case Volume::BOX: {
      // A box has no builder of its own: it becomes a temporary polygon volume, whose data is
      // copied into the mesh before it goes out of scope.
      PolygonVolume polygon;
      polygon.set_from_box(static_cast<const BoxVolume&>(volume));
      mesh_from_polygon(polygon, mesh);
      return true;
    }
    case Volume::POLYGON:
      mesh_from_polygon(static_cast<const PolygonVolume&>(volume), mesh);
      return true;
    case Volume::SPHERE:
      mesh_from_sphere(static_cast<const SphereVolume&>(volume), mesh);
      return true;
    case Volume::HEIGHT_MAP:
      mesh_from_height_map(static_cast<const HeightMapVolume&>(volume), mesh);
      return true;
    default:
      return false;
  }
}

void MeshUtils::mesh_from_polygon(const PolygonVolume& volume, Mesh& mesh) {
  // Throws while the store is locked, before the mesh is touched.
  const std::vector<uint16_t>& indices = volume.get_indices();
  const std::vector<Vector3D>& vertices = volume.get_vertices();
  const std::vector<Vector3D>& face_normals = volume.get_normals();

  Surface* surface = mesh.add_surface();
  surface->set_material(flat_material());
  surface->flag_two = true;
  PolyArray* poly = surface->new_polyarray();
  PolyArrayAccessor<Vector3Stream> positions = poly->positions();
  PolyArrayAccessor<Vector3Stream> normals = poly->normals();
  PolyArrayAccessor<IndexStream> out = poly->indices();

  const uint16_t stride = volume.get_stride();
  // Just triangles and quads can be converted. Any other stride is logged, and the surface added
  // above stays in the mesh with an empty polyarray.
  if (stride != 3 && stride != 4) {
    log_message("Cannot convert polygon volume to mesh\n", kModule, Logger::ERROR_SEVERE, __FILE__,
                __LINE__);
    return;
  }
  poly->primitive_type = PolyArray::PRIM_TRIANGLES;
  positions->append(vertices.data(), vertices.size());
  if (stride == 4) {
    // A trailing group of fewer than four indices is no quad.
    for (size_t q = 0; q + 3 < indices.size(); q += 4) {
      // The quad is cut along the diagonal from b to d, and both halves keep its winding: 0 1 2 3
      // becomes 0 1 3 and 1 2 3.
      const uint16_t a = indices[q], b = indices[q + 1], c = indices[q + 2], d = indices[q + 3];
      for (uint16_t i : {a, b, d, b, c, d}) out->push_back(i);
    }
  } else {
    out->append(indices.data(), indices.size());
  }
  // The volume has one normal per face, the mesh one per vertex, so each is repeated for the
  // corners of its face. A quad's normal goes in four times, not six, because the corners are
  // counted before the split. This pairs up with the positions when each face has its own
  // vertices, stored in face order.
  for (const Vector3D& n : face_normals) {
    for (uint16_t k = 0; k < stride; ++k) normals->push_back(n);
  }
}

void MeshUtils::mesh_from_sphere(const SphereVolume& volume, Mesh& mesh) {
  Surface* surface = mesh.add_surface();
  PolyArray* poly = surface->new_polyarray();
  poly->float_attribute = kSphereRecord.float_attribute;
  poly->primitive_type = kSphereRecord.primitive_type;
  poly->color_mode = kSphereRecord.color_mode;
  poly->color = kSphereRecord.color;
  surface->flag_two = false;
  PolyArrayAccessor<Vector3Stream> positions = poly->positions();
  PolyArrayAccessor<IndexStream> indices = poly->indices();
  PolyArrayAccessor<Vector3Stream> normals = poly->normals();

  const Vector3D& c = volume.get_center();
  const float r = volume.get_radius();
  // The index arithmetic below depends on this order: the top pole is vertex 0, the rings follow
  // from top to bottom as 1 to 90, and the bottom pole is 91.
  positions->push_back(c + Vector3D(0.0f, r, 0.0f));
  for (uint32_t i = 1; i <= kSphereRings; ++i) {
    // The angle from the top pole, in steps of 18 degrees. Ring 5 is at 90 degrees, the equator,
    // where s is 1 and the ring has the full radius.
    const float phi = static_cast<float>(i) * kPolarStep;
    const float s = std::sin(phi);
    const float k = std::cos(phi);
    for (const auto& ab : kAzimuth) {
      positions->push_back(c + Vector3D(r * s * ab[0], r * k, r * s * ab[1]));
    }
  }
  positions->push_back(c - Vector3D(0.0f, r, 0.0f));

  // Wraps from direction 9 back to 0, which closes each ring without a doubled seam vertex.
  auto next = [](uint32_t j) { return (j + 1) % kSphereDirections; };
  auto add = [&](uint32_t a, uint32_t b, uint32_t d) {
    indices->push_back(static_cast<uint16_t>(a));
    indices->push_back(static_cast<uint16_t>(b));
    indices->push_back(static_cast<uint16_t>(d));
  };
  // The top cap, a fan around vertex 0. The last triangle wraps round to the first ring vertex: k
  // = 10 gives 0, 10, 1.
  for (uint32_t k = 1; k <= kSphereDirections; ++k) add(0, k, (k % kSphereDirections) + 1);
  // Eight bands join the nine rings, with two triangles per direction, counter-clockwise seen from
  // outside. In band 0 with j = 9, a is 10, b is 1, cc is 20 and d is 11, giving 10 20 1 and 1 20
  // 11.
  for (uint32_t band = 0; band + 1 < kSphereRings; ++band) {
    for (uint32_t j = 0; j < kSphereDirections; ++j) {
      const uint32_t a = 10 * band + 1 + j, b = 10 * band + 1 + next(j);
      const uint32_t cc = 10 * band + 11 + j, d = 10 * band + 11 + next(j);
      add(a, cc, b);
      add(b, cc, d);
    }
  }
  const uint32_t last = static_cast<uint32_t>(positions->size()) - 1;
  // The bottom cap: 81 is the first vertex of the ninth ring, and the pole comes second to keep
  // the winding outward.
  for (uint32_t j = 0; j < kSphereDirections; ++j) add(81 + j, last, 81 + next(j));

  // From the centre: a sphere away from the origin is lit like one at it.
  for (const Vector3D& p : *positions) {
    const Vector3D d = p - c;
    normals->push_back(d * (1.0f / (d.length() + kEpsilon)));
  }
}

void MeshUtils::mesh_from_height_map(const HeightMapVolume& volume, Mesh& mesh) {
  PolyArray* poly = mesh.add_surface_with_polyarray();
  poly->primitive_type = PolyArray::PRIM_TRIANGLES;
  const int32_t width = volume.get_width();
  const int32_t depth = volume.get_depth();
  // Multiplied in 64 bits, since two large 32-bit sizes could overflow: 70000 x 70000 is
  // 4900000000. A map over the limit leaves the new surface without vertices.
  if (int64_t{width} * depth > PolyArray::MAX_INDEXED_VERTICES) {
    log_message("Height map of " + std::to_string(width) + " x " + std::to_string(depth) +
                    " samples is too large for 16-bit indices\n",
                kModule, Logger::WARNING, __FILE__, __LINE__);
    return;
  }
  const float spacing = volume.get_cell_size();
  {
    PolyArrayAccessor<Vector3Stream> positions = poly->positions();
    PolyArrayAccessor<Vector3Stream> normals = poly->normals();
    PolyArrayAccessor<IndexStream> indices = poly->indices();
    // Samples are stored row by row: with a width of 4, sample (1, 2) is vertex 9. The size check
    // above keeps the result within 16 bits.
    auto at = [width](int32_t x, int32_t z) { return static_cast<uint16_t>(z * width + x); };
    for (int32_t z = 0; z < depth; ++z) {
      for (int32_t x = 0; x < width; ++x) {
        const Vector3D p(static_cast<float>(x) * spacing, volume.get_height_at(x, z),
                         static_cast<float>(z) * spacing);
        positions->push_back(p);
        normals->push_back(p * (1.0f / (p.length() + kEpsilon)));
        // Counter-clockwise seen from +y, so that faces and smoothed normals
        // point up.
        if (x > 0 && z > 0) {
          for (uint16_t i :
               {at(x, z - 1), at(x - 1, z - 1), at(x - 1, z), at(x, z - 1), at(x - 1, z), at(x, z)})
            indices->push_back(i);
        }
      }
    }
    if (poly->get_texcoord_set_count() == 0) poly->set_texcoord_set_count(1);
    poly->texcoords(0)->resize(indices->size());
  }
  // Called after the block, when the accessors are gone and all faces are in place. It receives
  // the whole mesh, not just the new surface.
  MeshEditor::compute_smooth_normals(mesh);
}

void MeshUtils::polygon_volume_from_mesh(Mesh& mesh, PolygonVolume& volume) {
  std::vector<Vector3D> vertices;
  std::vector<uint16_t> indices;
  for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
    const Surface* surface = mesh.get_surface(s);
    // The level count is checked before level 0 is requested, so a surface without levels is
    // skipped.
    PolyArray* poly = surface && surface->get_lod_count() > 0 ? surface->get_polyarray(0) : nullptr;
    if (!poly) continue;
    // A surface that would pass the index limit is left out, and a smaller one after it may still
    // fit.
    gather(*poly, static_cast<uint32_t>(vertices.size()), vertices, indices);
  }
  fill_volume(volume, vertices, indices);
}

void MeshUtils::polygon_volumes_from_surfaces(Mesh& mesh,
                                              std::vector<std::unique_ptr<Volume>>& volumes) {
  for (uint32_t s = 0; s < mesh.get_surface_count(); ++s) {
    const Surface* surface = mesh.get_surface(s);
    PolyArray* poly = surface && surface->get_lod_count() > 0 ? surface->get_polyarray(0) : nullptr;
    if (!poly) continue;
    std::vector<Vector3D> vertices;
    std::vector<uint16_t> indices;
    // With base 0 the indices stay as they are, because each volume has its own vertex list.
    gather(*poly, 0, vertices, indices);
    auto volume = std::make_unique<PolygonVolume>();
    fill_volume(*volume, vertices, indices);
    // Added behind what the list already holds, and owned by it. Skipped surfaces get no entry, so
    // positions in the list need not match surface numbers.
    volumes.push_back(std::move(volume));
  }
}

void MeshUtils::get_influence_volumes(const std::string& name, const Mesh& mesh,
                                      std::vector<Volume*>& volumes) {
  // Cleared before the early return, so a mesh without areas gives an empty list and not the
  // caller's old contents.
  volumes.clear();
  const InfluenceAreas* areas = mesh.get_influence_areas();
  if (!areas) return;
  for (InfluenceArea* area : areas->get_areas_by_name(name)) {
    Volume* volume = area ? area->volume.get() : nullptr;
    if (!volume) continue;
    volume->get_aabb();
    volume->get_second_aabb();
    if (volume->get_type() == Volume::POLYGON) {
      auto& polygon = static_cast<PolygonVolume&>(*volume);
      // Normals are computed just for a polygon that has none. This changes the volume itself,
      // although the mesh is passed as const.
      if (polygon.get_normal_count() == 0) polygon.compute_normals();
    }
    // The pointers are borrowed: the areas still own the volumes, so the list must not outlive
    // them.
    volumes.push_back(volume);
  }
}

// Logs for meshes with a skeleton and is silent for others; the mesh is not changed.
void MeshUtils::warn_deprecated_call(const Mesh& mesh) {
  if (!mesh.has_skeleton()) return;
  log_message("This function should not be used anymore. Called for resource " +
                  std::to_string(mesh.get_resource_id()),
              "MeshUtils", Logger::ERROR_SEVERE, __FILE__, __LINE__);
}
