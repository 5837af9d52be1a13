#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Scene {

class AnimatedMeshNode;
class CameraNode;
class CollisionVolumeNode;
class DynamicObjectNode;
class GridSpatialIndex;
class HeightMapNode;
class LightManager;
class LightNode;
class PhysicsProcessor;
class RoomNode;
class RootNode;
class SelectionVolumeNode;
class StaticCollisionVolumeNode;
class StaticMeshNode;
class StaticObjectNode;
class VisibilityVolumeNode;
class VolumeNode;

// One scene: the root node and with it the tree, the rooms, an optional
// grid spatial index over the scene's volumes, the dynamic object nodes
// the physics processor moves, and that processor. It makes the scene's
// structural and volume nodes.
class SceneGraph {
 public:
  // With an index: four object types and one layer from the arguments.
  SceneGraph(bool with_spatial_index, float cell_size, int32_t origin_x, int32_t origin_z,
             int32_t extent_x, int32_t extent_z, int32_t cells_per_block_side);
  virtual ~SceneGraph();
  SceneGraph(const SceneGraph&) = delete;
  SceneGraph& operator=(const SceneGraph&) = delete;

  // Every live scene graph, in the order they were made.
  static const std::vector<SceneGraph*>& get_scene_graphs();

  RootNode* get_root_node() const { return root_.get(); }
  GridSpatialIndex* get_spatial_index() const { return spatial_index_.get(); }
  PhysicsProcessor* get_physics() const { return physics_.get(); }
  // Takes the processor made for this scene graph.
  void set_physics(PhysicsProcessor* physics);
  // Forgets physics without deleting it, for a processor being destroyed.
  void drop_physics(PhysicsProcessor* physics);
  LightManager* get_light_manager() const { return light_manager_; }
  void set_light_manager(LightManager* manager) { light_manager_ = manager; }
  CameraNode* get_active_camera() const { return active_camera_; }
  void set_active_camera(CameraNode* camera) { active_camera_ = camera; }

  // Id 0 answers room zero; an id no room has answers null.
  RoomNode* get_room(int32_t id) const;
  // Null, making nothing, when the id is taken.
  RoomNode* create_room(int32_t id);
  void set_room_zero(RoomNode* room);

  std::vector<DynamicObjectNode*>& get_physics_nodes() { return physics_nodes_; }
  void add_physics_node(DynamicObjectNode* node);
  void remove_physics_node(DynamicObjectNode* node);

  // Unattached nodes, owned by the caller until added to the tree.
  DynamicObjectNode* create_dynamic_object_node();
  HeightMapNode* create_height_map_node();
  StaticObjectNode* create_static_object_node();
  // Filed in the spatial index when register_node is true.
  VolumeNode* create_plain_volume_node(bool register_node);
  // Defined by the physics processor's library.
  CollisionVolumeNode* create_collision_volume_node(bool register_node);
  StaticCollisionVolumeNode* create_static_collision_volume_node(bool register_node);

  // The visual kinds, defined with them.
  CameraNode* create_camera_node();
  StaticMeshNode* create_static_mesh_node();
  AnimatedMeshNode* create_animated_mesh_node();
  SelectionVolumeNode* create_selection_volume_node();
  // Filed in the spatial index when register_node is true.
  VisibilityVolumeNode* create_visibility_volume_node(bool register_node);
  // A plain volume node, always filed.
  VolumeNode* create_volume_node();
  // A light node with its light volume as a child, filed in the light manager.
  LightNode* create_light_node();

 protected:
  // For a kind that builds its own index.
  void set_spatial_index(std::unique_ptr<GridSpatialIndex> index);

 private:
  std::unique_ptr<PhysicsProcessor> physics_;
  std::unique_ptr<GridSpatialIndex> spatial_index_;
  std::unique_ptr<RootNode> root_;
  RoomNode* room_zero_ = nullptr;
  std::unordered_map<int32_t, RoomNode*> rooms_;
  std::vector<DynamicObjectNode*> physics_nodes_;
  LightManager* light_manager_ = nullptr;
  CameraNode* active_camera_ = nullptr;
};

}  // namespace Scene
