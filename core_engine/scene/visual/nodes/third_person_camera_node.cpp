/*
 * Orbits a camera around a target and moves it through the physics processor, so that collisions
 * can hold it short. init() builds the rig once: a body carries the camera, the camera an
 * invisible marker, and a collision sphere belongs to the body. Setting a target or changing its
 * mesh measures it, while the rotation, zoom and following setters only store state. update()
 * turns that state into a look point, angles and an offset, moves the body, then aims the camera.
 */
#include "core_engine/scene/visual/nodes/third_person_camera_node.h"

#include <algorithm>
#include <cmath>

#include "core_engine/graphics/engine3d/mesh/bone.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/mesh_utils/mesh_utils.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "core_engine/math/volumes/sphere_volume.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/physics_processor/collision_volume_node.h"
#include "core_engine/scene/logic/scenegraph/dynamic_object_node.h"
#include "core_engine/scene/logic/scenegraph/move_options.h"
#include "core_engine/scene/logic/scenegraph/physics_processor.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/visual/nodes/camera_node.h"
#include "core_engine/scene/visual/nodes/static_mesh_node.h"
#include "core_engine/scene/visual/nodes/third_person_camera_constants.h"
#include "core_engine/scene/visual/nodes/visibility_volume_node.h"

namespace Scene {

namespace {

const char* const MODULE = "Third Person Camera";
const char* const SOURCE = "core_engine/scene/visual/nodes/third_person_camera_node";
const char* const HEAD_BONE_NAME = "Bip01 Head";
constexpr float TWO_PI = 6.28318530717958647692f;

// Adds whole turns until the angle is no longer negative, so -1 becomes about 5.28. Angles above a
// full turn come back unchanged.
float positive_angle(float angle) {
  while (angle < 0.0f) angle += TWO_PI;
  return angle;
}

}  // namespace

ThirdPersonCameraNode::ThirdPersonCameraNode()
    : distance(THIRD_PERSON_START_DISTANCE), zoom(THIRD_PERSON_START_DISTANCE) {}

ThirdPersonCameraNode::~ThirdPersonCameraNode() {
  target_connection.disconnect();
  target_watch_.disconnect();
  // The collision node only borrows the sphere: the rig goes first.
  if (body) {
    // The members are cleared before the delete, so whatever runs during it and looks at them
    // finds no rig.
    DynamicObjectNode* rig = body;
    body = nullptr;
    camera = nullptr;
    collision_node = nullptr;
    delete rig;
  }
}

void ThirdPersonCameraNode::init(SceneGraph* graph, Node* target_node, StaticMeshNode* object,
                                 PhysicsProcessor* physics_processor) {
  if (!graph || body || camera) {
    log_message(graph ? "Third person camera set up twice\n"
                      : "Third person camera without a scene graph\n",
                MODULE, Logger::ERROR_MINOR, SOURCE, __LINE__);
    return;
  }
  // 1: the camera, the body and the target.
  zoom_override = 0.0f;
  camera = graph->create_camera_node();
  camera->set_name("ThirdPersonCameraNode");
  body = graph->create_dynamic_object_node();
  watch_rig();
  scene_graph = graph;
  physics = physics_processor;
  set_target(target_node, object);

  // 2: an invisible marker mesh with its own visibility volume.
  StaticMeshNode* marker = graph->create_static_mesh_node();
  marker->set_visible(false);
  Matrix4D scale;
  scale.load_scale(THIRD_PERSON_RIG_MESH_SCALE, THIRD_PERSON_RIG_MESH_SCALE,
                   THIRD_PERSON_RIG_MESH_SCALE);
  CountedPtr<Mesh> mesh = MeshUtils::make_placeholder_mesh(scale);
  marker->set_mesh(mesh.get(), 0);
  marker->set_option_flag(false);
  VisibilityVolumeNode* visibility = graph->create_visibility_volume_node(true);
  visibility->set_movable(false);
  visibility->set_can_rotate(false);
  auto bounds = std::make_unique<BoxVolume>();
  // set_mesh() copied the structure into the slot, so the box is measured on that copy.
  if (Mesh* copy = marker->get_mesh(0)) copy->compute_bounding_box(*bounds);
  visibility->set_original_own_volume(bounds.release());
  visibility->set_update_spatial(false);
  marker->add_child(visibility, true);

  // 3: the collision sphere the processor sweeps.
  collision_sphere = std::make_unique<SphereVolume>(THIRD_PERSON_SPHERE_RADIUS);
  collision_node = graph->create_collision_volume_node(true);
  collision_node->set_update_spatial(false);
  collision_node->set_movable(true);
  collision_node->set_can_rotate(false);
  collision_node->set_can_be_collided(false);
  collision_node->set_can_slide(false);
  collision_node->set_original_volume(collision_sphere.get(), false);
  collision_node->set_collision_type(THIRD_PERSON_COLLISION_TYPE);
  collision_node->set_collision_flags(collision_node->get_collision_flags() |
                                      THIRD_PERSON_COLLISION_GROUP_BITS);
  registry.push_back(collision_node->destroyed.connect([this] { collision_node = nullptr; }));
  body->add_collision_volume(collision_node);

  // 4: the rig, with the processor moving the body only when asked.
  camera->add_child(marker, true);
  body->add_child(camera, true);
  body->set_node_physics_active(false);
  parent = graph->get_root_node();
  if (parent) parent->add_child(body, true);

  // 5
  float pitch_degrees = 0.0f;
  // Without the variable base_pitch keeps its value; 30 degrees becomes about 0.524.
  if (read_variable("vg_camera_x_rotation", pitch_degrees)) {
    base_pitch = pitch_degrees * THIRD_PERSON_DEGREES_TO_RADIANS;
  }
  yaw_offset = 0.0f;
}

void ThirdPersonCameraNode::set_target(Node* target_node, StaticMeshNode* object) {
  if (camera) camera->set_target_node(target_node);
  // Both old connections go first, or the previous object could still trigger a measurement or
  // clear the new target. A null object leaves the offsets measured earlier in place.
  target_connection.disconnect();
  target_watch_.disconnect();
  target_object = object;
  head_bone = nullptr;
  if (!object) return;
  target_connection = object->mesh_changed.connect(
      sigc::mem_fun(*this, &ThirdPersonCameraNode::on_target_mesh_changed));
  // Game objects leave while the camera follows them.
  target_watch_ = object->destroyed.connect([this] { forget_target_object(); });
  // A target that already has its mesh is measured at once.
  on_target_mesh_changed();
}

void ThirdPersonCameraNode::forget_target_object() {
  target_connection.disconnect();
  target_watch_.disconnect();
  target_object = nullptr;
  head_bone = nullptr;
}

void ThirdPersonCameraNode::add_rotation(float pitch_delta, float yaw_delta_change) {
  auto_return = 0;
  pitch_offset += pitch_delta;
  // The sum is clamped, not the offset: with base 0.5, offset 0.8 and delta 0.3, 1.6 is cut to 1.4
  // and the offset becomes 0.9. No excess builds up past the limit.
  const float pitch =
      std::clamp(pitch_offset + base_pitch, THIRD_PERSON_PITCH_MIN, THIRD_PERSON_PITCH_MAX);
  pitch_offset = pitch - base_pitch;
  // update() reads accumulated_yaw while following and yaw_delta otherwise, so both take the
  // change.
  yaw_delta += yaw_delta_change;
  accumulated_yaw += yaw_delta_change;
}

// The pitch is relative to base_pitch and stays unclamped until add_rotation(). While following,
// the next update holds last_yaw and works yaw_delta out again, so the yaw given here does not
// last in that mode.
void ThirdPersonCameraNode::set_rotation(float pitch, float yaw) {
  auto_return = 0;
  pitch_offset = pitch;
  yaw_delta = yaw;
  accumulated_yaw = last_yaw;
}

void ThirdPersonCameraNode::set_zoom(float value) {
  value = std::max(value, THIRD_PERSON_ZOOM_MIN);
  // A positive override acts as a ceiling: with override 3, a request of 5 gives 3 and a request
  // of 2 stays 2.
  zoom = (zoom_override > 0.0f && zoom_override < value) ? zoom_override : value;
}

void ThirdPersonCameraNode::set_zoom_override(float value) {
  zoom_override = value;
  if (value > 0.0f) {
    zoom = value;
  } else {
    // The zoom from before the override is not restored; the current one is only capped.
    zoom = std::min(zoom, THIRD_PERSON_ZOOM_MAX);
  }
}

void ThirdPersonCameraNode::set_following(bool on) {
  auto_return = 0;
  following = on ? 1 : 0;
}

Vector3D ThirdPersonCameraNode::get_body_position() const {
  return body ? body->get_world_position() : Vector3D();
}

Node* ThirdPersonCameraNode::get_target_node() const {
  return camera ? camera->get_target_node() : nullptr;
}

void ThirdPersonCameraNode::on_target_mesh_changed() {
  // A new mesh must not leave a bone of the replaced skeleton behind.
  head_bone = nullptr;
  if (!target_object) return;
  Mesh* mesh = target_object->get_mesh_if_exists(0);
  if (!mesh) return;

  BoxVolume box;
  mesh->compute_bounding_box(box);
  Node* target_node = get_target_node();
  const Matrix4D transform = target_node ? target_node->get_transform() : Matrix4D(IDENTITY);
  Vector3D low = transform.transform(box.get_point(0));
  Vector3D high = low;
  // Rotation can make any corner the extreme one, so all eight are transformed before the limits
  // are known.
  for (int i = 1; i < 8; ++i) {
    const Vector3D corner = transform.transform(box.get_point(i));
    low = Vector3D(std::min(low.x, corner.x), std::min(low.y, corner.y), std::min(low.z, corner.z));
    high = Vector3D(std::max(high.x, corner.x), std::max(high.y, corner.y),
                    std::max(high.z, corner.z));
  }
  const Vector3D bottom((low.x + high.x) * 0.5f, low.y, (low.z + high.z) * 0.5f);
  const Vector3D top(bottom.x, high.y, bottom.z);
  // Only the height survives: for y from 1 to 2.8, head_offset is (0, 1.8, 0) and base_look_offset
  // (0, 0.9, 0).
  head_offset = top - bottom;
  base_look_offset = (top + bottom) * THIRD_PERSON_LOOK_OFFSET_FRACTION - bottom;

  if (Skeleton* skeleton = mesh->get_skeleton()) {
    // Mesh files store bone names in lower case; the lookup ignores case.
    head_bone = skeleton->get_bone_by_name(HEAD_BONE_NAME);
  }
}

// Blends from half height towards the top: at height 1.8, a zoom_factor of 0 gives 0.9, 1 gives
// 1.35 and 2 the full 1.8.
Vector3D ThirdPersonCameraNode::look_offset() const {
  return base_look_offset +
         (head_offset - base_look_offset) * (THIRD_PERSON_LOOK_OFFSET_FRACTION * zoom_factor);
}

void ThirdPersonCameraNode::update() {
  if (!camera || !body) return;
  Node* target = get_target_node();

  // 1 to 3
  distance += (zoom - distance) * THIRD_PERSON_DISTANCE_SMOOTHING;
  if (head_mode) {
    // A head request lasts one update. It is cleared before the signal, so a listener has to set
    // it again there for the head branch below to run.
    head_mode = 0;
    head_mode_reset.emit();
  }
  // target_moved comes from the previous update. Once on, auto_return stays on until a rotation or
  // following setter clears it.
  if (auto_return_enabled && target_moved && !following) auto_return = 1;

  // 4: the look point.
  if (target) {
    if (distance >= THIRD_PERSON_HEAD_LOOK_DISTANCE || !head_bone || !head_mode || !target_object) {
      look_point = target->get_world_position();
    } else {
      const Matrix4D head = target_object->get_world_matrix() * head_bone->model_matrix;
      look_point = head.get_translation();
      Node* tree = target_object->get_tree();
      if (tree && tree != target_object) look_point = look_point - tree->get_world_position();
    }
  }

  // 5: the angles.
  const float pitch = pitch_offset + base_pitch;
  float heading = yaw_offset;
  if (target) {
    const Vector4D forward = target->get_world_matrix().get_col(2);
    heading += std::atan2(forward.x, forward.z);
  }
  float yaw;
  if (auto_return) {
    yaw_delta *= THIRD_PERSON_AUTO_RETURN_FACTOR;
    yaw = heading + yaw_delta;
  } else if (following) {
    // Following holds the yaw while the target turns. Refreshing yaw_delta lets the view carry on
    // from about the same direction when the mode ends.
    yaw_delta = positive_angle(last_yaw) - positive_angle(heading);
    yaw = accumulated_yaw;
  } else {
    yaw = heading + yaw_delta;
  }
  accumulated_yaw = yaw;

  // 6: the offset behind the look point.
  Matrix4D rotation(IDENTITY);
  rotation.rotate_y(yaw);
  rotation.rotate_x(pitch);
  rotation.rotate_z(roll);
  const Vector4D forward_axis = rotation.get_col(2);
  const Vector3D direction = Vector3D(-forward_axis.x, -forward_axis.y, -forward_axis.z) * distance;
  const float horizontal = std::sqrt(direction.x * direction.x + direction.z * direction.z);
  // Stretches the horizontal part to the full distance and leaves the height alone: distance 5
  // with 4 across and 3 up becomes about 5 across and 3 up, 5.83 in all.
  const float across = distance / (horizontal + THIRD_PERSON_HORIZONTAL_EPSILON);
  const Vector3D orbit(direction.x * across, direction.y, direction.z * across);
  camera_offset = orbit + look_offset();

  // 7: from the look point outwards, so that a wall stops the body.
  body->set_requested_position(look_point + camera_offset);
  body->set_position(look_point);
  if (physics) {
    MoveOptions options;
    PhysicsProcessor::default_move_options(options);
    physics->move(body, camera_offset, &options);
  } else {
    body->set_position(look_point + camera_offset);
  }
  // A collision slot may have taken the rig down.
  if (!body || !camera) return;

  // 8 and 9
  const Vector3D eye = body->get_world_position();
  moved.emit(this, (eye - look_point).length());
  if (!body || !camera) return;
  last_pitch = pitch;
  last_yaw = yaw;
  last_roll = roll;
  const Vector3D moved_by = look_point - previous_look_point;
  target_moved = (moved_by.x != 0.0f || moved_by.y != 0.0f || moved_by.z != 0.0f) ? 1 : 0;
  previous_look_point = look_point;

  // 10: aim at the lifted look point; the body carries the place.
  const Vector3D aim = look_point + look_offset();
  // With eye and aim almost together there is no direction to look in, so the camera keeps its
  // previous transform.
  if ((aim - eye).length() > THIRD_PERSON_HORIZONTAL_EPSILON) {
    Matrix4D look;
    look.set_look_at_pos_rh(eye, aim, THIRD_PERSON_UP);
    // The look-at matrix maps world to view, so its inverse holds the camera's orientation.
    Matrix4D local = look.get_as_inverse();
    local.clear_translation();
    camera->set_transform(local);
  }
  float fov = 0.0f;
  if (read_variable("vg_fov", fov)) camera->projection.fov = fov;
  camera->projection.update();
  // Follows set_transform(), which would otherwise overwrite the shift.
  camera->translate(offset);
}

}  // namespace Scene
