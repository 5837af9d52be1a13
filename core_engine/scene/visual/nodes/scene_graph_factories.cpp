// The SceneGraph factories of the drawable, light and culling kinds.
#include <cstring>
#include <new>

#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"
#include "core_engine/scene/visual/nodes/animated_mesh_node.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/light_manager.h"
#include "core_engine/scene/visual/nodes/light_node.h"
#include "core_engine/scene/visual/nodes/light_volume_node.h"
#include "core_engine/scene/visual/nodes/selection_volume_node.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"

namespace Scene {

namespace {

const char* const MODULE = "Scene Graph";
const char* const SOURCE = "core_engine/scene/visual/nodes/scene_graph_factories";

// A missing index is logged under the caller's line number and is not fatal: the calling factory
// still returns its node, just unfiled.
void file(GridSpatialIndex* index, VolumeNode* node, int line) {
  if (index) {
    index->insert(node);
  } else {
    log_message("Scene graph without spatial index cannot file a node\n", MODULE,
                Logger::ERROR_MINOR, SOURCE, line);
  }
}

}  // namespace

CameraNode* SceneGraph::create_camera_node() {
  return new CameraNode;
}

StaticMeshNode* SceneGraph::create_static_mesh_node() {
  return new StaticMeshNode;
}

AnimatedMeshNode* SceneGraph::create_animated_mesh_node() {
  return new AnimatedMeshNode;
}

SelectionVolumeNode* SceneGraph::create_selection_volume_node() {
  return new SelectionVolumeNode;
}

// With register_node false the node stays out of the index, and filing it is left to the caller.
VisibilityVolumeNode* SceneGraph::create_visibility_volume_node(bool register_node) {
  auto* node = new VisibilityVolumeNode;
  if (register_node) file(get_spatial_index(), node, __LINE__);
  return node;
}

VolumeNode* SceneGraph::create_volume_node() {
  // Zero-filled before construction, as the node's own allocator gives it.
  void* memory = VolumeNode::operator new(sizeof(VolumeNode));
  std::memset(memory, 0, sizeof(VolumeNode));
  // The leading :: selects the global placement form, because the class's own operator new would
  // otherwise be looked up first.
  auto* node = ::new (memory) VolumeNode;
  file(get_spatial_index(), node, __LINE__);
  return node;
}

// Builds a light together with the child volume that spatial queries find. The sphere starts at
// radius zero and gets its real reach from update_volume_size(), which the light runs on entering
// the tree.
LightNode* SceneGraph::create_light_node() {
  auto* node = new LightNode;
  auto* volume = new LightVolumeNode;
  volume->set_original_own_volume(new SphereVolume(0.0f));
  // The frame setup gets from a found volume to its light through get_parent(), so the volume has
  // to be a direct child.
  node->add_child(volume, true);
  node->set_volume(volume);
  if (GridSpatialIndex* index = get_spatial_index()) index->insert(volume);
  if (LightManager* manager = get_light_manager()) {
    // The light is filed under the group name it has now; after a change of group, add_light() has
    // to be called again to move it.
    manager->add_light(node);
  } else {
    log_message("Scene graph has no light manager\n", MODULE, Logger::ERROR_MINOR, SOURCE,
                __LINE__);
  }
  return node;
}

}  // namespace Scene
