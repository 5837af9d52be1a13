#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/math/rotation3d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/lua/script_vectors.h"
#include "core_engine/scene/logic/physics_processor/movement_object_physics.h"
#include "core_engine/scene/logic/physics_processor/steering_object_physics.h"
#include "game_engine/objects/movement/control_flags.h"
#include "game_engine/objects/movement/movement_constants.h"
#include "game_engine/objects/movement/movement_flags.h"
#include "game_engine/objects/movement/object_physics_state.h"

class HeightMapVolume;
class Volume;

namespace Scene {
class CollisionVolumeNode;
class DynamicObjectNode;
class Node;
class SceneGraph;
}  // namespace Scene

// The movement of one world object: its physics state, the two flag
// records, the switches over them, and the object's scene node once
// initialize made it. Without a node the setters that need one do nothing
// and the distance and orientation queries answer 0.
class ObjectMovement {
 public:
  static constexpr int32_t INTEPOLATION_BY_TIME = 0;
  static constexpr int32_t INTEPOLATION_BY_SPEED = 1;
  static constexpr int32_t MAX_ZONES = 8;

  ObjectMovement();
  // Deletes the collision nodes, the volumes and the node.
  virtual ~ObjectMovement();
  ObjectMovement(const ObjectMovement&) = delete;
  ObjectMovement& operator=(const ObjectMovement&) = delete;

  // The virtual operations, in their order.
  // Writes the ids of the zones at the current position into zones, which
  // has room for MAX_ZONES, and answers how many it wrote; none here.
  virtual int32_t find_zones_at_position(int32_t* zones);
  // Whether collision boxes are the volumes' bounding boxes; not here.
  virtual bool collision_uses_aabb();
  // The physics state's current position.
  virtual Vector3D get_position();
  // The height map volume's height, 0 without one.
  virtual float get_height_at_position(float x, float z);
  // No water here.
  virtual bool is_partially_under_water(const Vector3D& point);
  virtual bool is_fully_under_water(const Vector3D& point, float height);
  // The height map volume's normal, straight up without one.
  virtual Vector3D get_slope_at_position(float x, float z);
  virtual Vector3D get_slope_at_position(const Vector3D& point);
  // The frame step of a movement kind; nothing to do here.
  virtual bool process();
  // One step of ms milliseconds towards the heading or the target
  // destination, handed to the node as its tentative displacement.
  virtual void process_movement(double ms);
  // Keeps the volume, makes the node under the scene graph's root and,
  // unless stick-to-position, places it at the start. Once only.
  virtual void initialize(Scene::SceneGraph* scene_graph, HeightMapVolume* height_map);

  // Flags.
  MovementFlags& get_movement_flags() { return movement_flags; }
  ControlFlags& get_control_flags() { return control_flags; }
  // Clears the six direction flags and jumping.
  void reset_movement_flags();
  int32_t get_movement_flags_int() const { return movement_flags.to_int(); }
  void set_movement_flags_int(int32_t bits) { movement_flags.from_int(bits); }
  int32_t get_control_flags_int() const { return control_flags.to_int(); }
  void set_control_flags_int(int32_t bits) { control_flags.from_int(bits); }
  // The movement flags in bits 0 to 7, the control flags in 16 to 25.
  int32_t get_flags_int() const;
  // Restores the movement flags and the change, freeze and action marks;
  // the five physics switches become false.
  void set_flags_int(int32_t bits);

  // Switches: each setter stores its flag, then does its further effect.
  void set_node_physics_active(bool on);
  bool is_node_physics_active() const { return control_flags.node_physics_active; }
  void set_game_physics_active(bool on);
  bool is_game_physics_active() const { return control_flags.game_physics_active; }
  void set_stick_to_ground_active(bool on);
  bool is_stick_to_ground_active() const { return control_flags.stick_to_ground_active; }
  void set_stick_to_slope_active(bool on);
  bool is_stick_to_slope_active() const { return control_flags.stick_to_slope_active; }
  void set_stick_to_position_active(bool on) { control_flags.stick_to_position_active = on; }
  bool is_stick_to_position_active() const { return control_flags.stick_to_position_active; }
  void set_interpolated_movement_active(bool on);
  bool is_interpolated_movement_active() const {
    return control_flags.interpolated_movement_active;
  }
  void set_freeze_movement_active(bool on);
  bool is_freeze_movement_active() const { return control_flags.freeze_movement; }
  void set_freeze_rotation_active(bool on) { control_flags.freeze_rotation = on; }
  bool is_freeze_rotation_active() const { return control_flags.freeze_rotation; }
  void set_doing_action(bool on) { control_flags.doing_action = on; }
  bool is_doing_action() const { return control_flags.doing_action; }
  void set_position_changed(bool on) { control_flags.position_changed = on; }
  // Also true while the position differs from the node's previous one.
  bool is_position_changed() const;
  void set_rotation_changed(bool on) { control_flags.rotation_changed = on; }
  bool is_rotation_changed() const { return control_flags.rotation_changed; }

  // Speed and speed factors.
  void set_speed(float speed);
  float get_speed() const { return state.speed; }
  void set_speed_factor(float factor) { state.set_current_speed_factor(factor); }
  void set_base_speed_factor(float factor) { state.set_base_speed_factor(factor); }
  float get_speed_factor() const { return state.get_current_speed_factor(); }
  void reset_speed_factor();
  // The current factor becomes the product of the stack.
  void push_speed_factor(float factor);
  void pop_speed_factor();
  void set_max_move_distance(float distance) { state.max_move_distance = distance; }
  // Scaled by the current factor.
  float get_max_move_distance() const;

  // Position.
  void set_position(const Vector3D& position, bool interpolate = true,
                    float time = MovementConstants::DEFAULT_MOVE_TIME);
  // Frozen movement does not stop it; stick-to-position does.
  void set_position_forced(const Vector3D& position, bool interpolate = true,
                           float time = MovementConstants::DEFAULT_MOVE_TIME);
  // The node's; (0, 0, 0) without a node.
  const Vector3D& get_previous_position() const;
  void set_previous_position(const Vector3D& position);
  void set_tentative_position(const Vector3D& displacement);
  void add_tentative_position(const Vector3D& displacement);
  void clear_tentative_position();
  // (0, 0, 0) means none.
  void set_target_destination(const Vector3D& target) { target_destination = target; }
  void clear_target_destination() { target_destination = Vector3D(); }
  const Vector3D& get_target_destination() const { return target_destination; }
  float get_distance_to(const Vector3D& point);
  float get_object_height() const { return state.object_height; }

  // Rotation and orientation, radians; y of a rotation is the heading.
  void set_rotation(const Vector3D& rotation, bool interpolate = true);
  void set_rotation_forced(const Vector3D& rotation, bool interpolate = true);
  const Vector3D& get_rotation() const { return state.rotation; }
  const Vector3D& get_next_rotation() const { return state.next_rotation; }
  // The facing direction in the horizontal plane.
  Vector3D get_forward() const;
  // The heading from the object to point, and from point to the object.
  float get_orientation_to(const Vector3D& point);
  float get_orientation_from(const Vector3D& point);
  // heading - angle, signed within half a turn.
  float get_orientation_difference_to(float angle) const;
  // a - b, signed within half a turn; the heading takes no part.
  float get_orientation_difference_from(float a, float b) const;

  // Motion state.
  bool is_moving() const;
  bool is_rotating() const;
  void reset_elapsed_time() { state.elapsed_time = 0.0f; }
  int32_t get_timestamp() const { return state.timestamp; }
  void set_timestamp(int32_t timestamp) { state.timestamp = timestamp; }

  // Collision volumes. The movement takes over the volumes of a list it
  // accepts, emptying the list; a list it refuses (no node in a scene
  // graph) stays the caller's. With boxes each volume collides as its
  // bounding box, else as itself.
  // Replaces the held volumes; given the held list itself, only builds
  // their collision nodes again.
  void set_collision_volumes(std::list<Volume*>& volumes, bool boxes = true);
  // One collision node per volume under the node; the object height
  // becomes the height of the list's joint box.
  void add_collision_volumes(std::list<Volume*>& volumes, bool boxes = true);
  // Deletes the collision nodes, then destroys the volumes.
  void remove_collision_volumes();
  const std::list<Volume*>& get_collision_volumes() const { return collision_volumes; }
  const std::vector<Scene::CollisionVolumeNode*>& get_collision_nodes() const {
    return collision_nodes;
  }
  // Read when boxes are built: whether they turn with the node.
  void set_collision_volumes_can_rotate(bool on) { collision_volumes_can_rotate = on; }
  bool get_collision_volumes_can_rotate() const { return collision_volumes_can_rotate; }
  // Each acts on every collision node; nodes made later start afresh.
  // Also shows (true) or hides (false) the nodes.
  void set_can_be_collided(bool on);
  void set_collision_volumes_can_slide(bool on);
  void set_collision_volumes_can_slide_down(bool on);
  // The low 8 bits become the group id; the other bits stay.
  void set_collision_group_id(int32_t id);
  // Groups 0 to 17; others change nothing.
  void add_collision_group_id(int32_t group);
  void remove_collision_group_id(int32_t group);
  // Group id 0 and group 0 only; the behaviour flags stay.
  void reset_collision_group_ids();

  // Zones.
  // When the current position lies in another unit cell than the last one
  // looked up: asks find_zones_at_position, writes the ids left and entered
  // (room for MAX_ZONES each, either may be null) with their counts, and
  // keeps the new list. False, writing nothing, inside the same cell.
  bool update_zones(int32_t* left, int32_t* left_count, int32_t* entered, int32_t* entered_count);
  vector_int get_current_zones() const;
  // 0 for an index not below the count.
  int32_t get_current_zone(int32_t index) const;
  int32_t get_current_zone_count() const { return zone_count; }

  // Terrain.
  void set_max_ground_slope(float slope) { state.max_ground_slope = slope; }
  float get_max_ground_slope() const { return state.max_ground_slope; }
  const Rotation3D& get_terrain_rotation() const { return state.terrain_rotation; }
  // Samples the ground normal under the current position. While moving
  // interpolated and asked to interpolate: keeps it as the target of the
  // tilt (the previous normal its start) and answers whether it changed;
  // otherwise tilts at once and answers true.
  bool calculate_terrain_rotation(bool interpolate);
  // The previous position's height minus the current one's; 0 without a node.
  float get_freefall_speed() const;
  // The node's ground flags as the physics step leaves them; false without a node.
  bool is_stable() const;
  bool is_on_stable_ground() const;

  // Scene access; null without a node (or a tree root for the scene graph).
  Scene::SceneGraph* get_scene_graph() const;
  Scene::DynamicObjectNode* get_dynamic_object_node() const { return node; }
  Scene::Node* get_node() const;

  ObjectPhysicsState& get_physics_state() { return state; }
  const ObjectPhysicsState& get_physics_state() const { return state; }
  HeightMapVolume* get_height_map_volume() const { return height_map_volume; }
  void set_height_map_volume(HeightMapVolume* volume) { height_map_volume = volume; }
  Scene::MovementObjectPhysics& get_movement_object_physics() { return movement_physics; }
  Scene::SteeringObjectPhysics& get_steering_object_physics() { return steering_physics; }

  // Bound to scripts as variables.
  MovementFlags movement_flags;
  ControlFlags control_flags;

 protected:
  // The node's world position minus its tree root's; (0, 0, 0) without a root.
  Vector3D node_offset_from_root() const;
  // The terrain rotation from the ground normal and the heading.
  void update_terrain_rotation();
  // set_position_forced with the current position when there is a node and
  // neither stick-to-position nor frozen movement is set.
  void reapply_position(bool interpolate);

  ObjectPhysicsState state;
  Scene::MovementObjectPhysics movement_physics;
  Scene::SteeringObjectPhysics steering_physics;
  Scene::DynamicObjectNode* node = nullptr;
  HeightMapVolume* height_map_volume = nullptr;
  Vector3D target_destination;

 private:
  // Moves the node by the tentative displacement already there plus d.
  void extend_tentative_position(const Vector3D& displacement);
  // Collision nodes for the volumes from first to the end of the held
  // list, the object height from their joint box, then the position again.
  void build_collision_nodes(std::list<Volume*>::iterator first, bool boxes);
  void delete_collision_nodes();

  std::list<Volume*> collision_volumes;
  std::vector<Scene::CollisionVolumeNode*> collision_nodes;
  // One per collision node: forgets it when its tree deletes it.
  std::vector<sigc::connection> collision_node_watches;
  bool collision_volumes_can_rotate = false;

  int32_t zones[MAX_ZONES] = {};
  int32_t zone_count = 0;
  bool zone_cell_known = false;
  int32_t zone_cell_x = 0;
  int32_t zone_cell_z = 0;
  bool zone_overflow_logged = false;

  // Forgets the node when something else deletes it (its scene graph).
  sigc::connection node_watch;
};
