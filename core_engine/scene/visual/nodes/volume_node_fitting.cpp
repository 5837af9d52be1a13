// VolumeNode::fit_to_mesh_node lives with the mesh nodes it reads.
#include <memory>

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/polygon_volume.h"
#include "core_engine/scene/logic/nodes/volume_node.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"

namespace Scene {

void VolumeNode::fit_to_mesh_node(StaticMeshNode* mesh_node, bool per_bone) {
  if (!mesh_node) return;
  Mesh* mesh = mesh_node->get_mesh_if_exists(0);
  if (!mesh) return;
  Skeleton* skeleton = mesh->get_skeleton();
  const bool by_bones = per_bone && skeleton && skeleton->get_bone_count() > 0;
  if (!by_bones && mesh->get_surface_count() == 0) return;

  if (get_parent() != mesh_node) {
    detach_from_parent();
    mesh_node->add_child(this, true);
  }
  // Both boxes are in the mesh node's space: the volume is local to it.
  BoxVolume box;
  if (by_bones) {
    skeleton->compute_bounds(box);
  } else {
    mesh->compute_bounding_box(box);
  }
  auto volume = std::make_unique<PolygonVolume>();
  volume->set_from_box(box);
  set_original_volume(volume.release(), true);
}

}  // namespace Scene
