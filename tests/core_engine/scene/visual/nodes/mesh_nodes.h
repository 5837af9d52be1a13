#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/poly_array.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/matrix4d.h"

// Source meshes with geometry and, for animation, a skeleton.
namespace mesh_nodes {

// A quad spanning x in [left, right], y in [bottom, top] at z 2..3.
inline void add_quad(Mesh& mesh, float left, float right, float bottom, float top) {
  MeshUtils::make_quad(mesh, false, top, bottom, left, right, 2.0f, 3.0f);
}

// "root" at (0, 1, 0) and "child" below it, one more up and turned.
inline void add_two_bones(Mesh& mesh) {
  Skeleton* s = mesh.create_skeleton(2);
  for (const char* name : {"root", "child"}) {
    auto b = std::make_unique<Bone>();
    b->set_name(name);
    Matrix4D local;
    local.load_rotate_z(0.3f);
    local.set_translation({0, 1, 0});
    b->set_local_matrix(local);
    s->add_bone(std::move(b));
  }
  s->get_bone(1)->set_parent(s->get_bone(0));
  s->update();
}

// A surface of two vertices, each moved by one of the two bones alone.
inline void add_skinned_surface(Mesh& mesh) {
  PolyArray* level = mesh.add_surface_with_polyarray();
  auto positions = level->positions();
  auto skin = level->skin_weights();
  for (uint32_t bone : {0u, 1u}) {
    positions->push_back({0, static_cast<float>(bone) + 1.0f, 0});
    skin->push_back({{bone, 0, 0, 0}, {1, 0, 0}, 1});
  }
}

}  // namespace mesh_nodes
