#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/platform/stopwatch.h"
#include "core_engine/scene/logic/physics_processor/collision_record.h"
#include "core_engine/scene/logic/scenegraph/physics_processor.h"

class btCollisionWorld;
class btDbvtBroadphase;
class btPairCachingGhostObject;
class Volume;

namespace Scene {

class CollisionVolumeNode;
class DynamicObjectNode;
class MovementController;
class VolumeCollision;
class GridSpatialIndex;
class Node;
class SceneGraph;
class VolumeNode;
struct CollisionWorldBundle;

// The scene's physics over a collision-only Bullet world that holds the
// collision objects of the scene's collision volume nodes. Made for a scene
// graph, which then owns it.
class PhysicsProcessorBullet : public PhysicsProcessor {
 public:
  // Stores itself in the scene graph, which takes it.
  explicit PhysicsProcessorBullet(SceneGraph* scene_graph);
  ~PhysicsProcessorBullet() override;
  PhysicsProcessorBullet(const PhysicsProcessorBullet&) = delete;
  PhysicsProcessorBullet& operator=(const PhysicsProcessorBullet&) = delete;

  void register_collision_volume(CollisionVolumeNode* node) override;
  void unregister_collision_volume(CollisionVolumeNode* node) override;
  bool process_node(DynamicObjectNode* node, const MoveOptions* options) override;
  bool move(DynamicObjectNode* node, const Vector3D& displacement,
            const MoveOptions* options) override;
  bool contact_test(DynamicObjectNode* node) override;
  bool overlap_test(DynamicObjectNode* node) override;
  // Waits for the first full refresh of the broad phase.
  void update_collision_object_box(CollisionVolumeNode* node) override;
  void release_probe() override;

  // One frame: pending boxes, the broad phase's pairs, the step time, then
  // every listed node. Answers how many of them collided.
  int32_t process(int32_t mode);
  // Moves the node and puts it back; the displacement becomes the achieved
  // one when the move collided.
  bool try_move(DynamicObjectNode* node, Vector3D& displacement, const MoveOptions* options);
  // Whether a volume (the probe's sphere when null) placed at position
  // touches (free) or overlaps (clear) nothing of the listed collision
  // types; no list counts every type.
  bool is_position_free(const Vector3D& position, Volume* volume, const int32_t* types,
                        int32_t type_count);
  bool is_position_clear(const Vector3D& position, Volume* volume, const int32_t* types,
                         int32_t type_count);
  // The closest hit of a ray; a negative type count accepts nothing.
  bool ray_test(const Vector3D& start, const Vector3D& displacement, const int32_t* types,
                int32_t type_count);
  const CollisionRecord& get_last_collision() const { return last_collision_; }
  const std::vector<Node*>& get_last_hit_nodes() const { return last_hit_nodes_; }
  const std::vector<Node*>& get_hit_nodes() const { return hit_nodes_; }

  // The next refresh_pending_boxes refreshes every broad-phase box.
  void request_full_update() { first_update_ = true; }
  bool is_full_update_pending() const { return first_update_; }
  // The first step of every frame: a pending full refresh runs.
  void refresh_pending_boxes();
  // Switches deferred collision off and recomputes the broad phase's pairs.
  void recompute_pairs();

  SceneGraph* get_scene_graph() const { return scene_graph_; }
  btCollisionWorld* get_collision_world() const;
  btDbvtBroadphase* get_broadphase() const;
  btPairCachingGhostObject* get_ghost() const;
  DynamicObjectNode* get_probe_node() const { return probe_node_.get(); }
  CollisionVolumeNode* get_probe_volume_node() const { return probe_volume_node_; }
  int32_t get_mode() const { return mode_; }
  double get_step_time() const { return step_time_; }
  // Stopwatch readings of the last two frames.
  int64_t get_time_now() const { return time_now_; }
  int64_t get_time_last() const { return time_last_; }
  const Vector3D& get_last_displacement() const { return last_displacement_; }
  MovementController* get_movement_controller() const { return controller_.get(); }
  VolumeCollision* get_volume_collision() const { return volume_tests_.get(); }

 private:
  // Takes a node's object out of the world (when there) and frees it.
  void remove_object(CollisionVolumeNode* node);
  bool probe_test(const Vector3D& position, Volume* volume, const int32_t* types,
                  int32_t type_count, bool contact);

  SceneGraph* scene_graph_;
  Vector3D last_displacement_;
  CollisionRecord last_collision_;
  std::vector<Node*> last_hit_nodes_;
  GridSpatialIndex* spatial_index_ = nullptr;
  std::unique_ptr<DynamicObjectNode> probe_node_;
  CollisionVolumeNode* probe_volume_node_ = nullptr;
  std::unique_ptr<SphereVolume> probe_sphere_;
  int32_t mode_ = 2;
  std::vector<Node*> hit_nodes_;
  std::unique_ptr<CollisionWorldBundle> world_;
  std::unique_ptr<MovementController> controller_;
  std::unique_ptr<VolumeCollision> volume_tests_;
  int64_t time_now_ = 0;
  int64_t time_last_ = 0;
  double step_time_ = 1.0 / 60.0;
  Stopwatch stopwatch_{true};
  bool first_update_ = true;
  // Registered nodes whose objects stay out of the world (spheres), which
  // the destruction must still reach.
  std::unordered_set<CollisionVolumeNode*> outside_world_;
  // The overlap test's results, reused by every call.
  std::vector<VolumeNode*> overlap_results_;
  // What the last move achieved, for try_move.
  Vector3D last_achieved_;
  // The last overlap test met a volume with empty bounds.
  bool empty_bounds_ = false;
};

}  // namespace Scene
