#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core_engine/graphics/engine3d/renderer/material_state.h"
#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector3d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/scene/visual/nodes/directional_light_influencer.h"
#include "game_engine/environment/i_component.h"
#include "game_engine/environment/weather/sky_influencer.h"

class RenderListSet;

// A body of the sky (the sun, the moon or any other named one): a disc
// and a glare billboard that move over the sky each frame and a
// directional light along the body's direction, whose colours the
// atmosphere sets. Only "sun" tells the renderer where it stands.
class alignas(16) SkyBody : public IComponent {
 public:
  enum Group : size_t { DISC = 0, GLARE = 1 };
  // One billboard: its quad, the normal and the mirrored drawable, and
  // its material (from the shader manager).
  struct Billboard {
    CountedPtr<RenderList> quad;
    std::array<CountedPtr<CustomRenderInstance>, 2> instances;
    int32_t material_id = 0;
    CountedPtr<IMaterial> material;
    RGBA_Color color{0, 0, 0, 0};
    float scale = 1.0f;
    MaterialState state;
    uint32_t priority = 0;
  };
  using Occluder = std::function<void(const Vector3D&)>;

  explicit SkyBody(const std::string& body_name);
  // Rooms drop the body's node and light with them.
  ~SkyBody() override;

  // The per-frame step: motion, light, billboards into the sky renderer's
  // lists (the normal one and the reflected one).
  void render(RenderListSet& lists);

  void set_disc_color(const RGBA_Color& color);
  // The intensity is not used.
  void set_glare(float intensity, const RGBA_Color& color);
  void set_disc_scale(float scale);
  void set_glare_scale(float scale);
  // The light keeps to `direction` (normalised) while `fixed` is set.
  void set_fixed_direction(bool fixed, const Vector3D& direction);
  // Period in hours; a body fixed to the game day takes env_time_of_day as
  // its phase. The axis is kept but does not enter the motion.
  void set_motion(float period_hours, float phase_offset, float phase_speed, float curve_factor,
                  const Vector3D& axis, bool fixed_to_day);
  // The disc material n, the glare material n - 1, both drawables n.
  void set_render_priority(int32_t priority);
  void set_occluder(Occluder receiver) { occluder = std::move(receiver); }

  Scene::DirectionalLightInfluencer& get_light_influencer() { return light; }
  Scene::SkyInfluencer& get_influencer() { return influencer; }
  const Billboard& get_billboard(Group group) const { return billboards[group]; }
  const Vector3D& get_position() const { return position; }
  const Vector3D& get_light_direction() const { return light_direction; }
  const Matrix4D& get_matrix() const { return matrix; }
  float get_phase() const { return phase; }

  MaterialState disc_state;
  MaterialState glare_state;
  float phase = 0.0f;
  float period = 24.0f;
  float offset = 0.0f;
  float speed = 0.0f;
  float curve = 1.0f;
  Vector3D rotation_axis{0.0f, 1.0f, 0.0f};
  bool fixed_to_game_day = false;
  Vector3D fixed_direction{0.0f, -1.0f, 0.0f};
  bool direction_fixed = false;
  int32_t render_priority = 0;

 private:
  // Made on first use, with the group's colour and priority.
  bool make_instances(Billboard& billboard);
  void apply_color(Billboard& billboard);
  void point_light(const Vector3D& direction);

  Scene::SkyInfluencer influencer;
  Scene::DirectionalLightInfluencer light;
  std::array<Billboard, 2> billboards;
  Matrix4D matrix;
  Vector3D position;
  Vector3D light_direction{0.0f, -1.0f, 0.0f};
  Occluder occluder;
};
