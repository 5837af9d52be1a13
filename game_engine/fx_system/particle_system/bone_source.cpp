/*
 * Picks a random bone of the reference node's mesh 0 as a particle's starting place, and gives the
 * zero vector when there is no node, mesh, skeleton or bone.
 */
#include "game_engine/fx_system/particle_system/bone_source.h"

#include <cstdlib>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"

namespace Effect {

Vector3D BoneSource::generate() {
  Scene::StaticMeshNode* node = reference_point ? reference_point->get_node() : nullptr;
  Mesh* mesh = node ? node->get_mesh_if_exists(0) : nullptr;
  Skeleton* skeleton = mesh ? mesh->get_skeleton() : nullptr;
  // The count test also keeps the modulo below from dividing by zero.
  if (!skeleton || skeleton->get_bone_count() == 0) return {};
  const Bone* bone =
      skeleton->get_bone(static_cast<uint32_t>(std::rand()) % skeleton->get_bone_count());
  Vector3D position = bone->model_matrix.get_translation();
  // The node's translation is left out, so the result is relative to the node's position.
  node->get_world_matrix().transform_no_translation(position);
  return position;
}

CountedPtr<ParticleSource> BoneSource::clone_source() const {
  return CountedPtr<ParticleSource>::adopt(new BoneSource(*this));
}

}  // namespace Effect
