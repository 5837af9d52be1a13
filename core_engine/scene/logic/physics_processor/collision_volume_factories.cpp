/*
 * Builds both collision volume kinds through one template and, on request, files the new node in
 * the scene graph's spatial index. Filing is separate from physics: the Bullet object is asked for
 * later, by the node's own entered_tree().
 */
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/physics_processor/static_collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"

// The scene graph's factories of the collision volume kinds, which live in
// this library.
namespace Scene {

namespace {

template <typename T>
T* make_collision_volume(GridSpatialIndex* index, bool register_node) {
  auto* node = new T;
  if (register_node) {
    if (index) {
      index->insert(node);
    } else {
      // A missing index is only logged. The caller still gets a usable node, so a non-null result
      // does not prove that it was filed.
      log_message("Scene graph without spatial index cannot file a node\n", "Scene Graph",
                  Logger::ERROR_MINOR, "core_engine/scene/logic/scenegraph/scene_graph", __LINE__);
    }
  }
  return node;
}

}  // namespace

CollisionVolumeNode* SceneGraph::create_collision_volume_node(bool register_node) {
  return make_collision_volume<CollisionVolumeNode>(spatial_index_.get(), register_node);
}

StaticCollisionVolumeNode* SceneGraph::create_static_collision_volume_node(bool register_node) {
  return make_collision_volume<StaticCollisionVolumeNode>(spatial_index_.get(), register_node);
}

}  // namespace Scene
