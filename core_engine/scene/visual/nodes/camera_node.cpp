/*
 * Keeps a camera's projection, frustum and node transform in step, whether they are driven by
 * setters, by the scene tree or by a keyframed track. Changes to the projection or the world
 * matrix are followed by a frustum rebuild, since culling reads the frustum and not the
 * projection. Track playback keeps an offset in seconds, advanced from a millisecond clock, and
 * feeds the sampled eye, target and angle through the same steps as set_view. For drawing, the
 * current matrices are copied into camera records that the render lists hold.
 */
#include "core_engine/scene/visual/nodes/camera_node.h"

#include <cmath>

#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/types/keyframe_track.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/scene/logic/scenegraph/root_node.h"
#include "core_engine/scene/logic/scenegraph/scene_graph.h"
#include "core_engine/scene/visual/nodes/camera_constants.h"

namespace Scene {

namespace {

const char* const MODULE = "Camera Node";
const char* const SOURCE = "core_engine/scene/visual/nodes/camera_node";

// Null when the node's tree has no RootNode at its top, as with a camera not yet attached, so
// callers test the result.
SceneGraph* scene_graph_of(const Node& node) {
  auto* root = dynamic_cast<RootNode*>(node.get_tree());
  return root ? root->get_scene_graph() : nullptr;
}

}  // namespace

CameraNode::CameraNode() {
  set_name("Camera Node");
  projection.set_near_plane(CAMERA_DEFAULT_NEAR_PLANE);
  rebuild_frustum();
}

CameraNode::~CameraNode() {
  // The handler captures this camera, and the target may outlive it.
  target_watch_.disconnect();
  if (SceneGraph* graph = scene_graph_of(*this)) graph->set_active_camera(nullptr);
}

float CameraNode::angle_to_fov(float angle) {
  // For 90 degrees the half angle is 45 and its tangent 1. Divided by 4/3 that is 0.75, whose arc
  // tangent is about 36.87 degrees, so the answer is about 73.74.
  const double half = std::tan(static_cast<double>(angle) * CAMERA_HALF_ANGLE_RADIANS);
  return static_cast<float>(2.0 * std::atan(half / CAMERA_FOV_RATIO) * CAMERA_RADIANS_TO_DEGREES);
}

void CameraNode::rebuild_frustum() {
  frustum.set_from_projection(projection);
}

void CameraNode::set_look(const Vector3D& eye, const Vector3D& target) {
  Matrix4D look;
  look.set_look_at_pos_rh(eye, target, CAMERA_UP);
  // The look-at matrix takes world space to camera space, while a node's transform places the
  // camera in the world, hence the inverse.
  set_transform(look.get_as_inverse());
}

void CameraNode::set_view(const Vector3D& eye, const Vector3D& target, float angle) {
  set_view_direct(eye, target, angle_to_fov(angle));
}

// Takes fov as the vertical angle in degrees, unconverted. The order matters: fov first, then the
// projection's update, then the frustum that is derived from it.
void CameraNode::set_view_direct(const Vector3D& eye, const Vector3D& target, float fov) {
  set_look(eye, target);
  projection.fov = fov;
  projection.update();
  rebuild_frustum();
}

void CameraNode::set_far_plane(float distance) {
  projection.set_far_plane(distance);
  rebuild_frustum();
}

void CameraNode::set_near_plane(float distance) {
  projection.set_near_plane(distance);
  rebuild_frustum();
}

void CameraNode::set_aspect(float ratio) {
  projection.set_aspect(ratio);
  rebuild_frustum();
}

void CameraNode::set_active() {
  if (SceneGraph* graph = scene_graph_of(*this)) graph->set_active_camera(this);
}

void CameraNode::set_target_node(Node* node) {
  // Without this cut, the death of the former target would clear the new one.
  target_watch_.disconnect();
  target_node = node;
  // Effects read the target's position every frame: never a dead one.
  if (node) target_watch_ = node->destroyed.connect([this] { target_node = nullptr; });
}

void CameraNode::leaving_tree() {
  GraphicNode::leaving_tree();
  // A camera deleted frames after leaving must not stay active.
  SceneGraph* graph = scene_graph_of(*this);
  // Another camera that has become active in the meantime stays active.
  if (graph && graph->get_active_camera() == this) graph->set_active_camera(nullptr);
}

// ---- animation ----

void CameraNode::set_cam_animation(const KeyframeTrack* track, float speed) {
  // A new track begins stopped at offset 0 and needs play_cam_animation to run. A negative speed
  // plays it backwards.
  cam_animation = track;
  cam_animation_speed = speed;
  cam_animation_playing = 0;
  cam_animation_offset = 0.0f;
}

void CameraNode::play_cam_animation() {
  if (!cam_animation) return;
  cam_animation_playing = 1;
  // Time that passed before the start must not count as playback.
  cam_animation_clock.reset();
}

void CameraNode::clear_cam_animation() {
  cam_animation_playing = 0;
  cam_animation = nullptr;
  cam_animation_clock.reset();
}

// Time is in seconds. In mode 2 a negative time steps back from the end: with a duration of 10, -2
// gives 8. The offset is not clamped here; update_cam_animation does that, and only while playing.
void CameraNode::seek_cam_animation(float time, int32_t mode) {
  if (!cam_animation) return;
  switch (mode) {
    case 0:
      cam_animation_offset = time;
      break;
    case 1:
      cam_animation_offset += time;
      break;
    case 2:
      cam_animation_offset = cam_animation->get_duration() + time;
      break;
    default:
      break;
  }
  // Without the reset, a playing track would overshoot the sought position by the time since its
  // last update.
  if (mode >= 0 && mode <= 2) cam_animation_clock.reset();
  apply_cam_animation();
}

bool CameraNode::update_cam_animation(Vector3D& eye, Vector3D& target, float& angle, float& extra) {
  if (!cam_animation || cam_animation->keys.empty()) {
    cam_animation_playing = 0;
    return false;
  }
  if (cam_animation_playing) {
    const auto elapsed = static_cast<float>(static_cast<uint64_t>(cam_animation_clock.get_time()));
    // At speed 2, 500 ms move the offset by 1 second.
    cam_animation_offset += elapsed / CAMERA_TRACK_TIME_UNIT * cam_animation_speed;
    const float duration = cam_animation->get_duration();
    // Reaching either end stops playback, yet the end key is still sampled below, so the camera
    // comes to rest exactly on it.
    if (cam_animation_offset < 0.0f) {
      cam_animation_offset = 0.0f;
      cam_animation_playing = 0;
    } else if (cam_animation_offset >= duration) {
      cam_animation_offset = duration;
      cam_animation_playing = 0;
    }
  }
  // Also when paused, so resuming does not jump.
  cam_animation_clock.reset();
  const std::array<float, 8> key = sample(cam_animation_offset);
  // Key layout: 0 to 2 eye, 3 to 5 target, 6 horizontal angle, 7 extra. The getters further down
  // index by the same layout.
  eye = {key[0], key[1], key[2]};
  target = {key[3], key[4], key[5]};
  angle = key[6];
  extra = key[7];
  return true;
}

void CameraNode::apply_cam_animation() {
  Vector3D eye, target;
  float angle = 0.0f, extra = 0.0f;
  // Without keys the camera keeps its present view.
  if (!update_cam_animation(eye, target, angle, extra)) return;
  set_look(eye, target);
  projection.fov = angle_to_fov(angle);
  projection.update();
  rebuild_frustum();
}

float CameraNode::get_cam_animation_length() const {
  return cam_animation ? cam_animation->get_duration() : 0.0f;
}

std::array<float, 8> CameraNode::sample(float time) const {
  if (!cam_animation) {
    return {CAMERA_DEFAULT_POSITION.x, CAMERA_DEFAULT_POSITION.y, CAMERA_DEFAULT_POSITION.z};
  }
  return cam_animation->sample(time).values;
}

Vector3D CameraNode::get_cam_animation_position() const {
  // Uses the offset as the last update or seek left it. The getters do not read the clock, so
  // asking never advances the track.
  return get_cam_animation_position(cam_animation_offset);
}

Vector3D CameraNode::get_cam_animation_position(float time) const {
  const auto key = sample(time);
  return {key[0], key[1], key[2]};
}

Vector3D CameraNode::get_cam_animation_target() const {
  return get_cam_animation_target(cam_animation_offset);
}

Vector3D CameraNode::get_cam_animation_target(float time) const {
  const auto key = sample(time);
  return {key[3], key[4], key[5]};
}

float CameraNode::get_cam_animation_angle() const {
  return get_cam_animation_angle(cam_animation_offset);
}

float CameraNode::get_cam_animation_angle(float time) const {
  return sample(time)[6];
}

float CameraNode::get_cam_animation_extra() const {
  return get_cam_animation_extra(cam_animation_offset);
}

float CameraNode::get_cam_animation_extra(float time) const {
  return sample(time)[7];
}

// ---- per frame ----

void CameraNode::update() {
  // Runs first so that the frustum below sees this frame's projection. A paused track is not
  // applied, which leaves the camera free to be moved by other means.
  if (cam_animation_playing && cam_animation) apply_cam_animation();
  frustum.set_from_matrix(projection.projection_matrix * projection.view_matrix);
}

void CameraNode::on_world_transform() {
  projection.set_camera_matrix(get_world_matrix());
  rebuild_frustum();
}

void CameraNode::own_transform_changed(const TransformChange& change) {
  GraphicNode::own_transform_changed(change);
  // Own and ancestor changes both end in on_world_transform, after the base class has handled
  // them, so an override of that one method covers both.
  on_world_transform();
}

void CameraNode::ancestor_transform_changed(const TransformChange& change) {
  GraphicNode::ancestor_transform_changed(change);
  on_world_transform();
}

// ---- render camera ----

void CameraNode::fill_render_camera(RenderListSet& lists) {
  FrameState* state = lists.frame_state.get();
  if (!state) {
    log_message("Render list set without a frame state\n", MODULE, Logger::ERROR_MINOR, SOURCE,
                __LINE__);
    return;
  }
  const Matrix4D view = projection.camera_matrix.get_as_inverse();
  state->camera_extra = extra_params;
  // A fresh record on each call, shared by the frame state and the main lists; anything still
  // holding an earlier record keeps its old values.
  auto camera = CountedPtr<Camera>::adopt(new Camera);
  camera->set_matrices(projection.projection_matrix, view, &projection.camera_matrix);
  camera->world_offset_x = state->world_offset_x;
  camera->world_offset_z = state->world_offset_z;
  state->cameras[0] = camera;
  // The three main passes and the in-game GUI draw with the main view.
  for (uint32_t k = RenderListSet::LIST_SCENE; k <= RenderListSet::LIST_GUI; ++k) {
    if (lists.lists[k]) lists.lists[k]->camera = camera;
  }
}

void CameraNode::update_render_camera(CustomRenderList& list) {
  if (!list.camera) return;
  const Matrix4D view = projection.camera_matrix.get_as_inverse();
  // Writes into the existing record, so every holder of it sees the change. The world offsets
  // stored there are not set again.
  list.camera->set_perspective(view, &projection.camera_matrix, projection.fov, projection.aspect,
                               projection.near, projection.far);
}

}  // namespace Scene
