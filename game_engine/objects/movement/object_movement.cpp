/*
 * Moves one world object by keeping its physics state and its scene node in step. The node made by
 * initialize hangs under the scene graph's root, and methods that need it return early while it is
 * null. In a step, process_movement lets steering give the heading and movement physics the
 * displacement, which the node receives as a tentative position measured from its previous one.
 * Direct placement runs through set_position_forced, shared by set_position, the ground, slope and
 * freeze switches and the building of collision nodes. The collision volumes belong to this
 * object, while nodes can also be deleted by their tree, so destroyed signals drop the pointers to
 * them.
 */
#include "game_engine/objects/movement/object_movement.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core_engine/math/math_functions.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/height_map_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/misc/timers/central_timer.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/logic/spatial_index/grid_spatial_index.h"

namespace {

constexpr const char* MODULE = "ObjectMovement";
constexpr const char* SOURCE = "game_engine/objects/movement/object_movement.cpp";

// Bit of the first control flag in the flags int, and of the first one
// set_flags_int reads back (position_changed).
constexpr int32_t CONTROL_SHIFT = 16;
// The five physics switches fill bits 16 to 20, so the marks start at 16 + 5 = 21.
constexpr int32_t CHANGE_MARKS_SHIFT = 21;

// get_previous_position returns a reference, so its answer without a node must be an object that
// outlives the call.
const Vector3D NO_POSITION;

// The node kind of moving bodies: their collision volumes are filed and
// built as such.
constexpr uint32_t MOVING_BODY_KIND = 1;

bool contains(const int32_t* ids, int32_t count, int32_t id) {
  return std::find(ids, ids + count, id) != ids + count;
}

// The ids of from that are not in other, into out (when given).
int32_t difference(const int32_t* from, int32_t from_count, const int32_t* other,
                   int32_t other_count, int32_t* out) {
  int32_t n = 0;
  for (int32_t i = 0; i < from_count; ++i) {
    if (contains(other, other_count, from[i])) continue;
    if (out) out[n] = from[i];
    ++n;
  }
  return n;
}

}  // namespace

// Makes the current factor equal to the base factor before anything reads it.
ObjectMovement::ObjectMovement() {
  reset_speed_factor();
}

// The collision nodes go first, while the node they hang under still exists. If the scene graph
// has already deleted the node, the watch has made the pointer null and the delete does nothing.
ObjectMovement::~ObjectMovement() {
  remove_collision_volumes();
  node_watch.disconnect();
  delete node;
}

int32_t ObjectMovement::find_zones_at_position(int32_t* /*zones*/) {
  return 0;
}

bool ObjectMovement::collision_uses_aabb() {
  return false;
}

Vector3D ObjectMovement::get_position() {
  return state.get_current_position();
}

// Without a height map the ground is at 0, so an object that sticks to the ground is then placed
// at y = 0.
float ObjectMovement::get_height_at_position(float x, float z) {
  return height_map_volume ? height_map_volume->get_interpolated_height(x, z) : 0.0f;
}

bool ObjectMovement::is_partially_under_water(const Vector3D& /*point*/) {
  return false;
}

bool ObjectMovement::is_fully_under_water(const Vector3D& /*point*/, float /*height*/) {
  return false;
}

Vector3D ObjectMovement::get_slope_at_position(float x, float z) {
  return height_map_volume ? height_map_volume->get_normal(x, z)
                           : MovementConstants::DEFAULT_GROUND_NORMAL;
}

Vector3D ObjectMovement::get_slope_at_position(const Vector3D& point) {
  return get_slope_at_position(point.x, point.z);
}

bool ObjectMovement::process() {
  return false;
}

// Takes one step of ms milliseconds; 50 ms becomes 0.05 seconds for both physics objects. Steering
// must run before movement physics, because its direction vector sets the way the displacement
// goes.
void ObjectMovement::process_movement(double ms) {
  if (!node) return;
  const Vector3D start = node_offset_from_root();
  const float seconds = static_cast<float>(ms / 1000.0);
  const float speed = state.speed * state.get_current_speed_factor();
  const bool has_target = !target_destination.is_zero();
  Vector3D to_target;
  if (has_target) {
    // The height difference is left out, so both the heading and the arrival test work in the
    // horizontal plane.
    to_target = Vector3D(target_destination.x - start.x, 0.0f, target_destination.z - start.z);
    // On the target itself there is no direction to turn to, so the heading stays as it is.
    if (!to_target.is_zero()) {
      steering_physics.set_orientation(yaw_between_points(start, target_destination));
    }
  }
  steering_physics.set_ground_force_factor(speed);
  steering_physics.process(seconds);
  movement_physics.set_direction(steering_physics.get_direction_vector());
  movement_physics.set_target_ground_velocity(speed);
  movement_physics.process(seconds);
  Vector3D step = movement_physics.get_delta_position();
  if (has_target) {
    // The step ends at the target rather than passing it.
    const float remaining = to_target.length();
    // With the target 3 away in x and 4 in z, remaining is 5; a step 6 long is cut to x = 3, z =
    // 4. On the target remaining is 0, so the test always holds and the horizontal step becomes 0.
    // The y part of the step is not touched.
    if (std::sqrt(step.x * step.x + step.z * step.z) >= remaining) {
      step.x = to_target.x;
      step.z = to_target.z;
    }
  }
  // Must come before set_tentative_position, which measures the ground height from the previous
  // position when the object sticks to the ground.
  node->set_previous_position(start);
  set_tentative_position(step);
  // Only the heading survives a step; the x and z parts of the rotation become 0.
  state.rotation = Vector3D(0.0f, steering_physics.get_orientation(), 0.0f);
  node->set_rotation(state.rotation);
  state.set_current_position(node_offset_from_root());
}

// The height map is stored before the checks, so a second call still exchanges it although the
// node stays.
void ObjectMovement::initialize(Scene::SceneGraph* scene_graph, HeightMapVolume* height_map) {
  height_map_volume = height_map;
  if (node) {
    log_message("Movement initialised twice; the node stays\n", MODULE, Logger::WARNING, SOURCE,
                __LINE__);
    return;
  }
  if (!scene_graph) {
    log_message("Movement initialised without a scene graph\n", MODULE, Logger::ERROR_MINOR, SOURCE,
                __LINE__);
    return;
  }
  node = scene_graph->create_dynamic_object_node();
  node->set_kind(MOVING_BODY_KIND);
  // The scene graph may delete the node on its own; the null pointer then turns later calls into
  // the no-node case.
  node_watch = node->destroyed.connect([this] { node = nullptr; });
  node->set_movement(&movement_physics, this);
  // The node must be in the tree before it is placed, since set_position_forced reads the position
  // back relative to the root.
  scene_graph->get_root_node()->add_child(node, true);
  // The switch may have been set before there was a node, when the setter could only store the
  // flag.
  if (control_flags.node_physics_active) node->set_node_physics_active(true);
  // The forced form is used so that frozen movement does not keep the object from its start
  // position.
  set_position_forced(MovementConstants::START_POSITION, false,
                      MovementConstants::DEFAULT_MOVE_TIME);
}

// walking, hit_ground and stable keep their values.
void ObjectMovement::reset_movement_flags() {
  movement_flags.forward = false;
  movement_flags.backpedal = false;
  movement_flags.turn_left = false;
  movement_flags.turn_right = false;
  movement_flags.strafe_left = false;
  movement_flags.strafe_right = false;
  movement_flags.jumping = false;
}

int32_t ObjectMovement::get_flags_int() const {
  return movement_flags.to_int() | (control_flags.to_int() << CONTROL_SHIFT);
}

// Not the full reverse of get_flags_int, as the physics switches are dropped. Bit 23 alone gives
// marks = 4, whose bit 2 sets freeze_movement. stick_to_position_active is not touched.
void ObjectMovement::set_flags_int(int32_t bits) {
  movement_flags.from_int(bits);
  control_flags.node_physics_active = false;
  control_flags.game_physics_active = false;
  control_flags.stick_to_ground_active = false;
  control_flags.stick_to_slope_active = false;
  control_flags.interpolated_movement_active = false;
  const int32_t marks = bits >> CHANGE_MARKS_SHIFT;
  control_flags.position_changed = marks & 1;
  control_flags.rotation_changed = (marks >> 1) & 1;
  control_flags.freeze_movement = (marks >> 2) & 1;
  control_flags.freeze_rotation = (marks >> 3) & 1;
  control_flags.doing_action = (marks >> 4) & 1;
}

void ObjectMovement::set_node_physics_active(bool on) {
  control_flags.node_physics_active = on;
  if (node) node->set_node_physics_active(on);
}

// Switching on also takes one step at once, with the timer's last delta or 0 ms without a timer. A
// repeated call with true takes another step. A hidden node gets the flag but no step.
void ObjectMovement::set_game_physics_active(bool on) {
  control_flags.game_physics_active = on;
  if (!on || !node || !node->is_visible()) return;
  process();
  const CentralTimer* timer = CentralTimer::get_instance();
  process_movement(timer ? static_cast<double>(timer->last_delta.load()) : 0.0);
}

// Placing the object again brings it to the ground height at once. That placement also sets the
// speed to 0, whether the switch goes on or off.
void ObjectMovement::set_stick_to_ground_active(bool on) {
  control_flags.stick_to_ground_active = on;
  reapply_position(false);
}

// Switching on tilts at once to the slope under the object. Switching off returns both normals to
// the default, so no part of the old slope is left to blend from.
void ObjectMovement::set_stick_to_slope_active(bool on) {
  control_flags.stick_to_slope_active = on;
  if (on) {
    state.ground_normal = get_slope_at_position(state.get_current_position());
    update_terrain_rotation();
    reapply_position(control_flags.interpolated_movement_active);
    return;
  }
  state.ground_normal = MovementConstants::DEFAULT_GROUND_NORMAL;
  state.previous_ground_normal = MovementConstants::DEFAULT_GROUND_NORMAL;
  update_terrain_rotation();
}

// The flag is stored even when a frozen rotation or stick-to-position ends the call early. Making
// the previous and next rotations equal to the present one drops a turn still waiting.
void ObjectMovement::set_interpolated_movement_active(bool on) {
  control_flags.interpolated_movement_active = on;
  if (!node || control_flags.freeze_rotation || control_flags.stick_to_position_active) return;
  state.previous_rotation = state.rotation;
  state.next_rotation = state.rotation;
  if (!on) {
    node->set_rotation(state.rotation);
    steering_physics.set_orientation(state.rotation.y);
  }
  control_flags.rotation_changed = true;
}

// The order matters: reapply_position refuses once the flag is set. Placing without interpolation
// makes the current position the target, which drops a pending move. The speed then stays 0, since
// set_speed refuses while frozen.
void ObjectMovement::set_freeze_movement_active(bool on) {
  if (on && !control_flags.freeze_movement && node) {
    reapply_position(false);
    state.speed = 0.0f;
  }
  control_flags.freeze_movement = on;
}

// The components are compared exactly, with no tolerance. The flag also counts, so a change marked
// by a setter shows even when the two positions are equal.
bool ObjectMovement::is_position_changed() const {
  if (node) {
    const Vector3D& now = state.get_current_position();
    const Vector3D& before = node->get_previous_position();
    if (now.x != before.x || now.y != before.y || now.z != before.z) return true;
  }
  return control_flags.position_changed;
}

void ObjectMovement::set_speed(float speed) {
  if (node && !control_flags.freeze_movement) state.speed = speed;
}

void ObjectMovement::reset_speed_factor() {
  state.set_current_speed_factor(state.get_base_speed_factor());
  state.clear_speed_factors();
}

namespace {

// 1 times every stacked factor, first to last.
float stack_product(const ObjectPhysicsState& state) {
  float product = 1.0f;
  for (size_t i = 0; i < state.get_speed_factor_count(); ++i) {
    product *= state.get_speed_factor_at(i);
  }
  return product;
}

}  // namespace

void ObjectMovement::push_speed_factor(float factor) {
  state.push_speed_factor(factor);
  state.set_current_speed_factor(stack_product(state));
}

void ObjectMovement::pop_speed_factor() {
  state.pop_speed_factor();
  state.set_current_speed_factor(stack_product(state));
}

float ObjectMovement::get_max_move_distance() const {
  return state.max_move_distance * state.get_current_speed_factor();
}

// Frozen movement is tested here and not in set_position_forced; that is the whole difference
// between the two.
void ObjectMovement::set_position(const Vector3D& position, bool interpolate, float time) {
  if (!node || control_flags.stick_to_position_active || control_flags.freeze_movement) return;
  set_position_forced(position, interpolate, time);
}

// Either records a target for an interpolated move or places the node at once. The first needs
// both the switch and the interpolate argument, and leaves the node and the current position where
// they are.
void ObjectMovement::set_position_forced(const Vector3D& position, bool interpolate, float time) {
  if (!node || control_flags.stick_to_position_active) return;
  state.move_duration = time;
  Vector3D p = position;
  // The given height is replaced before the target is stored, so an interpolated move also aims at
  // the ground.
  if (control_flags.stick_to_ground_active) p.y = get_height_at_position(p.x, p.z);
  state.target_position = p;
  if (control_flags.interpolated_movement_active && interpolate) {
    state.elapsed_time = 0.0f;
    control_flags.position_changed = true;
    return;
  }
  state.elapsed_time = MovementConstants::PLACED_ELAPSED_TIME;
  node->set_position(p);
  // Read back from the node, so the state holds the position relative to the root.
  state.set_current_position(node_offset_from_root());
  // Placing stops the object; under frozen movement the stored speed is left alone.
  if (!control_flags.freeze_movement) state.speed = 0.0f;
  control_flags.position_changed = true;
}

const Vector3D& ObjectMovement::get_previous_position() const {
  return node ? node->get_previous_position() : NO_POSITION;
}

void ObjectMovement::set_previous_position(const Vector3D& position) {
  if (node) node->set_previous_position(position);
}

// Replaces the displacement, where add_tentative_position adds to the one already there.
void ObjectMovement::set_tentative_position(const Vector3D& displacement) {
  if (!node) return;
  node->clear_tentative_position();
  extend_tentative_position(displacement);
}

void ObjectMovement::add_tentative_position(const Vector3D& displacement) {
  if (!node) return;
  extend_tentative_position(displacement);
}

// The callers have checked the node. On the ground, y is worked out afresh from the whole
// displacement: from a previous position (2, 5, 3) with x = 1 and z = 0, a height of 6.5 at (3, 3)
// gives y = 6.5 - 5 = 1.5.
void ObjectMovement::extend_tentative_position(const Vector3D& displacement) {
  Vector3D t = node->get_tentative_position() + displacement;
  if (control_flags.stick_to_ground_active) {
    const Vector3D& q = node->get_previous_position();
    t.y = get_height_at_position(q.x + t.x, q.z + t.z) - q.y;
  }
  node->set_tentative_position(t);
  control_flags.position_changed = true;
}

void ObjectMovement::clear_tentative_position() {
  if (node) node->clear_tentative_position();
}

float ObjectMovement::get_distance_to(const Vector3D& point) {
  return node ? get_position().distance_to(point) : 0.0f;
}

void ObjectMovement::set_rotation(const Vector3D& rotation, bool interpolate) {
  if (!node || control_flags.freeze_rotation || control_flags.stick_to_position_active) return;
  set_rotation_forced(rotation, interpolate);
}

// Ignores frozen rotation and stick-to-position, and updates the state even without a node. With
// interpolation the present rotation stays and the new one waits in next_rotation.
void ObjectMovement::set_rotation_forced(const Vector3D& rotation, bool interpolate) {
  state.previous_rotation = state.rotation;
  state.next_rotation = rotation;
  if (!(control_flags.interpolated_movement_active && interpolate)) {
    state.rotation = rotation;
    if (node) node->set_rotation(rotation);
    // Steering must learn the heading too, because the next process_movement takes the rotation
    // from it and would turn the object back.
    steering_physics.set_orientation(rotation.y);
  }
  control_flags.rotation_changed = true;
}

// Uses the heading alone, so a tilted object still gets a horizontal vector, of length 1. Reads
// the state and therefore works without a node.
Vector3D ObjectMovement::get_forward() const {
  const float a = state.rotation.y + MovementConstants::FORWARD_ANGLE_OFFSET;
  return Vector3D(std::cos(a), 0.0f, -std::sin(a));
}

float ObjectMovement::get_orientation_to(const Vector3D& point) {
  return node ? yaw_between_points(get_position(), point) : 0.0f;
}

float ObjectMovement::get_orientation_from(const Vector3D& point) {
  return node ? yaw_between_points(point, get_position()) : 0.0f;
}

// A heading of 0.1 against an angle of 6.2 gives about 0.18 and not -6.1, because the difference
// is taken the short way round.
float ObjectMovement::get_orientation_difference_to(float angle) const {
  return node ? angle_difference(state.rotation.y, angle) : 0.0f;
}

float ObjectMovement::get_orientation_difference_from(float a, float b) const {
  return node ? angle_difference(a, b) : 0.0f;
}

// Judged by the flags and not by the speed: an object moved by its target destination alone counts
// as not moving. Turning and the walking flag do not count either.
bool ObjectMovement::is_moving() const {
  return movement_flags.forward || movement_flags.backpedal || movement_flags.strafe_left ||
         movement_flags.strafe_right || movement_flags.jumping;
}

bool ObjectMovement::is_rotating() const {
  return movement_flags.turn_left || movement_flags.turn_right;
}

// Subtracting the root cancels an offset of the whole tree: a root at (100, 0, 0) and a node at
// (105, 0, 2) give (5, 0, 2).
Vector3D ObjectMovement::node_offset_from_root() const {
  Scene::Node* root = node ? node->get_tree() : nullptr;
  if (!root) return Vector3D();
  return node->get_world_position() - root->get_world_position();
}

// Uses the heading at the time of the call; set_rotation_forced does not refresh the result.
void ObjectMovement::update_terrain_rotation() {
  state.terrain_rotation = Rotation3D::from_direction(state.ground_normal, state.rotation.y);
}

// Tests frozen movement itself, since set_position_forced does not. Going through that method
// applies the ground height again.
void ObjectMovement::reapply_position(bool interpolate) {
  if (!node || control_flags.stick_to_position_active || control_flags.freeze_movement) return;
  set_position_forced(state.get_current_position(), interpolate,
                      MovementConstants::DEFAULT_MOVE_TIME);
}

// The cast gives null when the top of the node's tree is not a RootNode, which makes the collision
// volume methods refuse their list.
Scene::SceneGraph* ObjectMovement::get_scene_graph() const {
  const auto* root = node ? dynamic_cast<const Scene::RootNode*>(node->get_tree()) : nullptr;
  return root ? root->get_scene_graph() : nullptr;
}

Scene::Node* ObjectMovement::get_node() const {
  return node;
}

void ObjectMovement::set_collision_volumes(std::list<Volume*>& volumes, bool boxes) {
  // Refusing before anything is removed keeps the volumes already held.
  if (!get_scene_graph()) return;
  // Without this case remove_collision_volumes would destroy the volumes and empty the very list
  // that is to be added.
  if (&volumes == &collision_volumes) {
    // The held volumes stay held: only their nodes are made again.
    delete_collision_nodes();
    build_collision_nodes(collision_volumes.begin(), boxes);
    return;
  }
  remove_collision_volumes();
  add_collision_volumes(volumes, boxes);
}

void ObjectMovement::add_collision_volumes(std::list<Volume*>& volumes, bool boxes) {
  if (!get_scene_graph()) return;
  if (&volumes == &collision_volumes) {
    build_collision_nodes(collision_volumes.begin(), boxes);
    return;
  }
  // Held once each: a null or a volume already held (given twice) would
  // be destroyed twice.
  const size_t held = collision_volumes.size();
  for (Volume* volume : volumes) {
    if (!volume) continue;
    if (std::find(collision_volumes.begin(), collision_volumes.end(), volume) !=
        collision_volumes.end()) {
      continue;
    }
    collision_volumes.push_back(volume);
  }
  // The movement now owns the volumes, so the caller's list must not keep them. Skipped entries
  // are dropped from it as well.
  volumes.clear();
  build_collision_nodes(std::next(collision_volumes.begin(), static_cast<ptrdiff_t>(held)), boxes);
}

// The caller must have checked that there is a scene graph, as graph is used without a test.
void ObjectMovement::build_collision_nodes(std::list<Volume*>::iterator first, bool boxes) {
  Scene::SceneGraph* graph = get_scene_graph();
  AABB joint;
  bool any = false;
  for (auto it = first; it != collision_volumes.end(); ++it) {
    Volume* volume = *it;
    const AABB& bounds = volume->get_aabb();
    // The joint box starts as the first volume's bounds, so nothing but the volumes adds to the
    // height.
    if (!any) {
      joint = bounds;
      any = true;
    } else {
      joint.extend_to_fully_contain(bounds);
    }
    Scene::CollisionVolumeNode* collision = graph->create_collision_volume_node(false);
    collision->set_kind(node->get_kind());
    if (boxes) {
      // The collision node takes the box as its own, whereas an external volume stays with this
      // object and must outlive the node. Until release the box is freed if a call throws.
      auto box = std::make_unique<BoxVolume>();
      box->set_from_aabb(bounds);
      collision->set_original_own_volume(box.release());
      // A box that keeps its axes while the object turns, unless asked to
      // turn with it.
      if (!collision_volumes_can_rotate) collision->set_cant_rotate(true);
    } else {
      collision->set_original_external_volume(volume);
    }
    collision->set_can_be_collided(true);
    collision->set_can_slide(true);
    collision->set_can_slide_down(true);
    node->add_collision_volume(collision);
    collision_nodes.push_back(collision);
    // If the tree deletes the collision node, its pointer leaves the list, so the setters that
    // walk the list do not reach a dead node. The connection stays listed until
    // delete_collision_nodes clears it.
    collision_node_watches.push_back(collision->destroyed.connect([this, collision] {
      collision_nodes.erase(std::remove(collision_nodes.begin(), collision_nodes.end(), collision),
                            collision_nodes.end());
    }));
    // Filed last, once the kind, volume, flags and parent are set. A graph without a spatial index
    // skips this.
    if (Scene::GridSpatialIndex* index = graph->get_spatial_index()) index->insert(collision);
  }
  // Covers just the volumes built in this call; with none the height is 0.
  state.object_height = any ? joint.get_height() : 0.0f;
  // Unless interpolated movement is on, this places the object at once and so sets its speed to 0.
  reapply_position(true);
}

// The watches are cut first, otherwise each deletion would call back into this object to erase its
// pointer.
void ObjectMovement::delete_collision_nodes() {
  for (sigc::connection& watch : collision_node_watches) watch.disconnect();
  collision_node_watches.clear();
  // Taken first: a deletion must not reach the list while it is walked.
  std::vector<Scene::CollisionVolumeNode*> doomed;
  doomed.swap(collision_nodes);
  for (Scene::CollisionVolumeNode* collision : doomed) delete collision;
}

// Nodes go before volumes, because a node built without a box refers to the held volume itself.
void ObjectMovement::remove_collision_volumes() {
  delete_collision_nodes();
  for (Volume* volume : collision_volumes) delete volume;
  collision_volumes.clear();
}

void ObjectMovement::set_can_be_collided(bool on) {
  for (Scene::CollisionVolumeNode* collision : collision_nodes) {
    collision->set_can_be_collided(on);
    collision->set_visible(on);
  }
}

void ObjectMovement::set_collision_volumes_can_slide(bool on) {
  for (Scene::CollisionVolumeNode* collision : collision_nodes) {
    collision->set_can_slide(on);
  }
}

void ObjectMovement::set_collision_volumes_can_slide_down(bool on) {
  for (Scene::CollisionVolumeNode* collision : collision_nodes) {
    collision->set_can_slide_down(on);
  }
}

void ObjectMovement::set_collision_group_id(int32_t id) {
  for (Scene::CollisionVolumeNode* collision : collision_nodes) {
    // An id of 300 becomes 44, and -1 becomes 255.
    collision->set_collision_type(static_cast<uint8_t>(id & 0xff));
  }
}

void ObjectMovement::add_collision_group_id(int32_t group) {
  for (Scene::CollisionVolumeNode* collision : collision_nodes) {
    collision->add_collision_group(group);
  }
}

void ObjectMovement::remove_collision_group_id(int32_t group) {
  for (Scene::CollisionVolumeNode* collision : collision_nodes) {
    collision->remove_collision_group(group);
  }
}

void ObjectMovement::reset_collision_group_ids() {
  using Scene::CollisionVolumeNode;
  // Bits 8 to 13: the behaviour flags.
  constexpr uint32_t behaviour = ((uint32_t{1} << CollisionVolumeNode::GROUP_SHIFT) - 1) &
                                 ~uint32_t{CollisionVolumeNode::TYPE_MASK};
  // The mask is 0x3fff without the low 0xff, which is 0x3f00. Flags of 0x8205 keep 0x0200, losing
  // the group in bit 15 and the type 5, before DEFAULT_FLAGS is added.
  for (CollisionVolumeNode* collision : collision_nodes) {
    collision->set_collision_flags((collision->get_collision_flags() & behaviour) |
                                   CollisionVolumeNode::DEFAULT_FLAGS);
  }
}

// Zones are looked up again only when the unit cell in x and z changes, so a change of height
// alone does not cause it. True means that a lookup was made, even if no zone was left or entered.
bool ObjectMovement::update_zones(int32_t* left, int32_t* left_count, int32_t* entered,
                                  int32_t* entered_count) {
  const Vector3D position = get_position();
  // floor keeps the cells on both sides of 0 apart: -0.5 lies in cell -1 and 0.5 in cell 0, while
  // plain truncation would put both in 0.
  const int32_t cell_x = truncate_to_int32(std::floor(position.x));
  const int32_t cell_z = truncate_to_int32(std::floor(position.z));
  // The known mark makes the first call look up even in cell (0, 0), which the fields hold from
  // the start.
  if (zone_cell_known && cell_x == zone_cell_x && cell_z == zone_cell_z) return false;
  int32_t found[MAX_ZONES] = {};
  int32_t count = find_zones_at_position(found);
  if (count > MAX_ZONES) {
    // Logged once per object, so that a lookup that keeps reporting too many does not fill the
    // log.
    if (!zone_overflow_logged) {
      log_message("The zone lookup reported " + std::to_string(count) +
                      " zones; only the first 8 are kept\n",
                  MODULE, Logger::WARNING, SOURCE, __LINE__);
      zone_overflow_logged = true;
    }
    count = MAX_ZONES;
  }
  if (count < 0) count = 0;
  // Both differences need the old list, so they come before the copy. Old zones {1, 2} and found
  // {2, 5} give left {1} and entered {5}.
  const int32_t gone = difference(zones, zone_count, found, count, left);
  const int32_t came = difference(found, count, zones, zone_count, entered);
  if (left_count) *left_count = gone;
  if (entered_count) *entered_count = came;
  std::copy(found, found + MAX_ZONES, zones);
  zone_count = count;
  zone_cell_known = true;
  zone_cell_x = cell_x;
  zone_cell_z = cell_z;
  return true;
}

vector_int ObjectMovement::get_current_zones() const {
  return vector_int(zones, zones + zone_count);
}

int32_t ObjectMovement::get_current_zone(int32_t index) const {
  return index >= 0 && index < zone_count ? zones[index] : 0;
}

// The interpolating branch prepares the start, target and axis of the tilt but leaves
// terrain_rotation as it is; the other branch sets it at once.
bool ObjectMovement::calculate_terrain_rotation(bool interpolate) {
  const Vector3D sample = get_slope_at_position(state.get_current_position());
  if (control_flags.interpolated_movement_active && interpolate) {
    const Vector3D& old = state.ground_normal;
    // old refers to state.ground_normal, so the comparison must come before that field is
    // overwritten.
    const bool changed = sample.x != old.x || sample.y != old.y || sample.z != old.z;
    state.previous_ground_normal = state.ground_normal;
    state.ground_normal = sample;
    Vector3D axis;
    // The cross product stands at right angles to both normals: from (0, 1, 0) to (0.6, 0.8, 0) it
    // lies along the z axis with length 0.6, and normalizing makes that 1.
    axis.set_as_cross_of(state.previous_ground_normal, state.ground_normal);
    // Parallel normals have no axis between them: the default stays.
    state.tilt_axis = axis.is_zero() ? MovementConstants::DEFAULT_TILT_AXIS : axis.normalized();
    return changed;
  }
  // Equal start and target normals leave no tilt to blend.
  state.ground_normal = sample;
  state.previous_ground_normal = sample;
  update_terrain_rotation();
  state.tilt_axis = MovementConstants::DEFAULT_TILT_AXIS;
  return true;
}

// Positive while falling: from 10 down to 9.5 gives 0.5. It is a height difference and is not
// divided by time.
float ObjectMovement::get_freefall_speed() const {
  return node ? node->get_previous_position().y - state.get_current_position().y : 0.0f;
}

// Asks the node; the stable flag in movement_flags is not read.
bool ObjectMovement::is_stable() const {
  return node && node->has_ground_contact();
}

bool ObjectMovement::is_on_stable_ground() const {
  return node && node->is_on_ground();
}
