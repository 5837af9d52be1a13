#pragma once

#include <array>
#include <cstdint>

#include <sigc++/sigc++.h>

#include "core_engine/math/projection.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/frustum_volume.h"
#include "core_engine/misc/timers/chronometer.h"
#include "core_engine/scene/visual/nodes/graphic_node.h"

class CustomRenderList;
class KeyframeTrack;
class RenderListSet;

namespace Scene {

// The node a scene is seen through: its projection, the frustum culling
// reads, an optional keyframed animation driving eye, target and field of
// view, and an optional node others treat as the point of interest.
class CameraNode : public GraphicNode {
 public:
  CameraNode();
  ~CameraNode() override;

  // The vertical field of view for a track's or set_view's angle.
  static float angle_to_fov(float angle);

  // Projection and view.
  void set_view(const Vector3D& eye, const Vector3D& target, float angle);
  void set_view_direct(const Vector3D& eye, const Vector3D& target, float fov);
  void set_far_plane(float distance);
  void set_near_plane(float distance);
  // Perspective only and only on a change; the frustum is rebuilt anyway.
  void set_aspect(float ratio);
  float get_near_plane() const { return projection.get_near_plane(); }
  float get_far_plane() const { return projection.get_far_plane(); }
  FrustumVolume& get_frustum() { return frustum; }
  // Makes the camera its scene graph's active one; nothing outside a tree.
  void set_active();
  // Forgotten when the node is destroyed.
  void set_target_node(Node* node);
  Node* get_target_node() const { return target_node; }
  void set_option(uint8_t value) { option = value; }

  // Animation. The track is not owned.
  void set_cam_animation(const KeyframeTrack* track, float speed);
  void set_cam_animation_speed(float speed) { cam_animation_speed = speed; }
  void play_cam_animation();
  void pause_cam_animation() { cam_animation_playing = 0; }
  void clear_cam_animation();
  // Mode 0 absolute, 1 relative, 2 from the end; others only apply.
  void seek_cam_animation(float time, int32_t mode);
  // Advances and samples; false (outputs untouched) without keys.
  bool update_cam_animation(Vector3D& eye, Vector3D& target, float& angle, float& extra);
  void apply_cam_animation();
  float get_cam_animation_offset() const { return cam_animation_offset; }
  float get_cam_animation_length() const;
  bool is_cam_animation_playing() const { return cam_animation_playing != 0; }
  Vector3D get_cam_animation_position() const;
  Vector3D get_cam_animation_position(float time) const;
  Vector3D get_cam_animation_target() const;
  Vector3D get_cam_animation_target(float time) const;
  float get_cam_animation_angle() const;
  float get_cam_animation_angle(float time) const;
  float get_cam_animation_extra() const;
  float get_cam_animation_extra(float time) const;

  // Per frame: plays the animation, then rebuilds the frustum.
  virtual void update();
  virtual void on_world_transform();
  void own_transform_changed(const TransformChange& change) override;
  void ancestor_transform_changed(const TransformChange& change) override;
  void leaving_tree() override;

  // A new camera record for the set's frame state and its main lists.
  virtual void fill_render_camera(RenderListSet& lists);
  // Refreshes the list's existing camera record.
  virtual void update_render_camera(CustomRenderList& list);

  Projection projection;
  std::array<float, 3> extra_params{};
  FrustumVolume frustum;
  Node* target_node = nullptr;
  const KeyframeTrack* cam_animation = nullptr;
  float cam_animation_speed = 1.0f;
  Chronometer cam_animation_clock{true};
  uint8_t cam_animation_playing = 0;
  float cam_animation_offset = 0.0f;
  uint8_t option = 0;

 private:
  void set_look(const Vector3D& eye, const Vector3D& target);
  void rebuild_frustum();
  // At time; without a track the default eye and zeros.
  std::array<float, 8> sample(float time) const;

  sigc::connection target_watch_;
};

}  // namespace Scene
