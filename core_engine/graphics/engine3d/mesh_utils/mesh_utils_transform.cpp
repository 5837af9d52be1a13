#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "core_engine/graphics/engine3d/animation/animation.h"
#include "core_engine/graphics/engine3d/influences/influence_area.h"
#include "core_engine/graphics/engine3d/influences/influence_areas.h"
#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/volumes/volume.h"

namespace {

// The current level of surface i, or null.
PolyArray* level_of(const Mesh& mesh, uint32_t i) {
  Surface* surface = mesh.get_surface(i);
  return surface ? surface->get_polyarray() : nullptr;
}

// Positions are rewritten in place: a block that copies share is made this
// array's own first, so the other meshes keep their geometry.
void transform_level(PolyArray& level, const Matrix4D& m, bool backwards) {
  level.make_unique();
  auto positions = level.positions();
  if (!positions) return;
  const size_t n = positions->size();
  for (size_t k = 0; k < n; ++k) {
    m.transform((*positions)[backwards ? n - 1 - k : k]);
  }
}

// Parent links come from mesh data and may form a cycle: the walk stops
// after as many steps as there are bones.
uint32_t depth_of(const Bone& bone, uint32_t bone_count) {
  uint32_t depth = 0;
  for (const Bone* b = bone.get_parent(); b && depth < bone_count; b = b->get_parent()) ++depth;
  return depth;
}

void transform_bones(Skeleton& skeleton, const Matrix4D& m) {
  const uint32_t n = skeleton.get_bone_count();
  std::map<uint32_t, Vector3D> translations;
  std::map<uint32_t, std::vector<uint32_t>> by_depth;
  for (uint32_t i = 0; i < n; ++i) {
    const Bone* bone = skeleton.get_bone(i);
    if (!bone) continue;
    translations[i] = bone->local_matrix.get_translation();
    by_depth[depth_of(*bone, n)].push_back(i);
  }
  // Parents before children. Every depth present is visited, so bones on a
  // parent cycle (counted at the step limit) are moved too.
  for (const auto& [depth, group] : by_depth) {
    for (uint32_t i : group) {
      Bone* bone = skeleton.get_bone(i);
      Matrix4D local = bone->local_matrix;
      Vector3D moved = translations[i];
      m.transform(moved);
      local.set_translation(moved);
      bone->set_local_matrix(local);
      bone->update_world_matrix();
    }
  }
}

void transform_areas(Mesh& mesh, const Matrix4D& m) {
  const InfluenceAreas* shared = mesh.get_influence_areas();
  if (!shared || shared->get_area_count() == 0) return;
  InfluenceAreas* areas = mesh.get_writable_influence_areas();
  for (uint32_t i = 0; i < areas->get_area_count(); ++i) {
    InfluenceArea* area = areas->get_area(i);
    if (!area || !area->volume) continue;
    Vector3D* points = area->volume->get_points();
    const uint32_t count = area->volume->get_num_points();
    for (uint32_t k = 0; k < count; ++k) m.transform(points[k]);
    area->volume->set_dirty();
  }
}

}  // namespace

void MeshUtils::transform_mesh(Mesh& mesh, const Matrix4D& m) {
  mesh.release_renderables();
  for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) {
    if (PolyArray* level = level_of(mesh, i)) transform_level(*level, m, false);
  }
  if (mesh.has_skeleton()) transform_bones(*mesh.get_skeleton(), m);
  transform_areas(mesh, m);
}

void MeshUtils::scale_mesh(Mesh& mesh, float factor) {
  Matrix4D scale;
  scale.load_scale(factor, factor, factor);
  transform_mesh(mesh, scale);
}

void MeshUtils::transform_positions(Mesh& mesh, const Matrix4D& m) {
  for (uint32_t i = mesh.get_surface_count(); i-- > 0;) {
    if (PolyArray* level = level_of(mesh, i)) transform_level(*level, m, true);
  }
}

void MeshUtils::recenter(Mesh& mesh, const Vector3D& offset) {
  Vector3D centre;
  float radius = 0.0f;
  mesh.compute_bounding_sphere(centre, radius);
  Matrix4D move;
  move.load_translate(-(centre + offset));
  transform_positions(mesh, move);
}

void MeshUtils::compute_aabb(const Mesh& mesh, AABB& box) {
  // Below any coordinate a mesh can hold.
  constexpr float kStartMax = -1e14f;
  constexpr float kStartMin = 1e14f;
  Vector3D lo(kStartMin, kStartMin, kStartMin);
  Vector3D hi(kStartMax, kStartMax, kStartMax);
  for (uint32_t i = 0; i < mesh.get_surface_count(); ++i) {
    PolyArray* level = level_of(mesh, i);
    if (!level || !level->get_position_slot()) continue;
    for (const Vector3D& p : *level->get_position_slot()) {
      if (p.x < lo.x) lo.x = p.x;
      if (p.y < lo.y) lo.y = p.y;
      if (p.z < lo.z) lo.z = p.z;
      if (p.x > hi.x) hi.x = p.x;
      if (p.y > hi.y) hi.y = p.y;
      if (p.z > hi.z) hi.z = p.z;
    }
  }
  box.set(lo, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
}

int32_t MeshUtils::merge_surfaces(Mesh& mesh) {
  for (;;) {
    const uint32_t n = mesh.get_surface_count();
    bool merged = false;
    for (uint32_t i = 0; i < n && !merged; ++i) {
      PolyArray* first = level_of(mesh, i);
      if (!first) continue;
      for (uint32_t j = i + 1; j < n && !merged; ++j) {
        PolyArray* second = level_of(mesh, j);
        if (!second || !first->same_attributes(*second) ||
            !mesh.get_surface(i)->same_settings(*mesh.get_surface(j))) {
          continue;
        }
        // Appended indices are 16-bit: a pair that would pass them stays
        // apart, and so keeps its geometry.
        if (uint64_t{first->get_vertex_count()} + second->get_vertex_count() >
            PolyArray::MAX_INDEXED_VERTICES) {
          continue;
        }
        // The append writes the block in place; copies of this mesh keep
        // theirs.
        first->make_unique();
        if (!first->append(*second)) continue;
        mesh.remove_surface(j);
        merged = true;
      }
    }
    if (!merged) return static_cast<int32_t>(mesh.get_surface_count());
  }
}

bool MeshUtils::skeleton_has_animation_channels(const CountedPtr<Animation>& animation,
                                                const Skeleton* skeleton) {
  if (!skeleton || !animation) return false;
  for (const auto& entry : animation->channel_map) {
    int32_t index = -1;
    if (!skeleton->find_bone_index(entry.key, index)) return false;
  }
  return true;
}
