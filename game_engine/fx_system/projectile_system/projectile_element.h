#pragma once

#include <cstdint>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/math/volumes/box_volume.h"
#include "game_engine/fx_system/interfaces/c_reference_point.h"
#include "game_engine/fx_system/interfaces/effect_base.h"
#include "game_engine/fx_system/projectile_system/projectile_modifier.h"

class Mesh;

namespace Scene {
class SceneGraph;
class StaticMeshNode;
}  // namespace Scene

namespace Effect {

// The visible body of a launched projectile: a mesh, or a quad facing the
// camera, that flies straight at constant speed from its source to its
// target, tells the target reference point when it lands and stops the
// effects it carries. Modifiers change the flight each step or each draw.
// Effect type "projectile"; the node it shows is a static mesh node under
// the effect node "projectile_fx_node". Main thread only.
class ProjectileElement : public EffectBase {
 public:
  static constexpr const char* kType = "projectile";
  static constexpr const char* kNodeName = "projectile_fx_node";
  static constexpr int32_t kDefaultTexture = 33003;
  static constexpr int32_t kTexturePriority = -10;
  static constexpr const char* kMaterialName = "projectile.additive";
  // The size of a billboard's box per unit of extent when initialised
  // again.
  static constexpr float kBillboardBoxFactor = 1.0f;
  // The action that puts the projectile out at once.
  static constexpr int32_t kStopAction = 2;

  explicit ProjectileElement(IEffect* parent = nullptr, int32_t id = -1);
  ~ProjectileElement() override;

  // The creator filed under kType.
  static CSPEffect create(IEffect* parent, int32_t id);

  // ---- IEffect ----
  // Orientation 0, then the main initialisation; false for a missing
  // required key, a reference point that cannot load or a failed attach.
  bool load(const DynamicDataStruct& description) override;
  using EffectBase::load;
  // The body was placed by load: true once it is flying.
  bool start(const CSPReferencePoint& point, const DynamicDataStruct* description,
             float offset) override;
  bool process(float elapsed) override;
  void draw(float elapsed, CustomRenderList& camera, const Matrix4D* camera_matrix,
            const Matrix4D& world) override;
  void execute_action(const DynamicDataStruct& description) override;
  bool is_finished() override;
  int32_t get_duration() override { return 0; }

  // Puts a body already made on a new flight: the source, the visual and
  // the target reference point ("reference_point") of the description; no
  // key is required. The attach result.
  bool reinitialise(const DynamicDataStruct& description);

  // One flight step of `elapsed` ms after the step modifiers; true when
  // it landed on the target (and told the target reference point).
  bool flight_step(float elapsed);

  const Matrix4D& get_world_matrix() const { return world_matrix; }
  const CSPReferencePoint& get_target_point() const { return target_point; }
  const Vector3D& get_target_position() const { return target_position; }
  void set_target_position(const Vector3D& position) { target_position = position; }
  const Vector3D& get_source_position() const { return source_position; }
  const Vector3D& get_scale_vector() const { return scale_vector; }
  const Vector3D& get_extent() const { return extent; }
  float get_speed() const { return speed; }
  float get_clock() const { return clock; }
  float get_orientation() const { return orientation; }
  int32_t get_projectile_type() const { return projectile_type; }
  int32_t get_visual_index() const { return visual_index; }
  int32_t get_texture_id() const { return texture_id; }
  bool is_active() const { return active; }
  bool has_arrived() const { return arrived; }
  bool is_billboard() const { return billboard; }
  Scene::StaticMeshNode* get_projectile_node() const { return projectile_node; }
  const std::vector<CSPProjectileModifier>& get_step_modifiers() const { return step_modifiers; }
  const std::vector<CSPProjectileModifier>& get_draw_modifiers() const { return draw_modifiers; }
  const std::vector<int32_t>& get_child_effect_ids() const { return child_effect_ids; }
  const Matrix4D& get_modifier_matrix() const { return modifier_matrix; }
  const Matrix4D& get_orientation_matrix() const { return orientation_matrix; }

 private:
  bool initialise(const DynamicDataStruct& description);
  // Takes the description's target reference point; false when the held
  // point is asked to load and cannot.
  bool take_reference_point(const DynamicDataStruct& description);
  // Shows the visual's mesh on a new projectile node under a new effect
  // node, with `volume` for its visibility; false when it cannot attach.
  bool build_node(Mesh* mesh, const BoxVolume& volume);
  void dress_billboard(Mesh& mesh);
  void read_modifiers(const DynamicDataStruct& description);
  void evaluate_step_modifiers(float elapsed);
  void evaluate_draw_modifiers(float elapsed);
  // parent_finished, then stop_emitting_and_die, for each child effect.
  void release_children(bool with_child_fx);
  Mesh* visual_mesh() const;
  Scene::SceneGraph* scene_for_body() const;

  float clock = 0.0f;
  float last_draw_clock = 0.0f;
  Vector3D target_position;
  Vector3D source_position;
  Vector3D scale_vector{1.0f, 1.0f, 1.0f};
  Vector3D extent{1.0f, 1.0f, 1.0f};
  CSPReferencePoint target_point;
  int32_t projectile_type = 0;
  bool active = false;
  bool arrived = false;
  bool transform_ready = true;
  bool billboard = false;
  float speed = 0.0f;
  int32_t visual_index = -1;
  int32_t texture_id = kDefaultTexture;
  bool color_override = false;
  RGBA_Color override_color;
  Matrix4D world_matrix = IDENTITY;
  Matrix4D orientation_matrix = IDENTITY;
  Matrix4D modifier_matrix = IDENTITY;
  // Owned by the effect node once attached.
  Scene::StaticMeshNode* projectile_node = nullptr;
  std::vector<CSPProjectileModifier> step_modifiers;
  std::vector<CSPProjectileModifier> draw_modifiers;
  std::vector<int32_t> child_effect_ids;
  float orientation = 0.0f;
  sigc::connection lost_watch;
  sigc::connection body_watch;
};

}  // namespace Effect
