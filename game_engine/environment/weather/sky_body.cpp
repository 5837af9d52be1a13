/*
 * Moves one named sky body across the sky and draws it as two billboards. The constructor chooses
 * materials and builds the quads; the scene node's callback then runs the render step, which
 * advances the phase, turns it into a matrix, a position and a light direction, and queues the
 * billboards with the sky renderer. Drawables are made on the first render that has a quad, so
 * colours and priorities set earlier are stored in the billboards and copied over at that point.
 * Later changes reach existing drawables directly.
 */
#include "game_engine/environment/weather/sky_body.h"

#include <cmath>

#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/resources/renderables/sphere_builder.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "game_engine/environment/material_parameter_lookup.h"
#include "game_engine/environment/weather/sky_constants.h"
#include "game_engine/environment/weather/sky_custom_renderer.h"
#include "game_engine/environment/weather/sky_matrices.h"

namespace {

namespace sc = sky_constants;

const char* const kInstanceName = "SkyBody";
const char* const kTimeOfDay = "env_time_of_day";

// A quad facing +x, two triangles, texture coordinates over the whole of it.
CountedPtr<RenderList> build_quad(const CountedPtr<IMaterial>& material) {
  constexpr float h = sc::kBillboardHalfSize;
  const float positions[12] = {0, -h, -h, 0, -h, h, 0, h, h, 0, h, -h};
  // Texture v runs downwards: the two corners at -h take 1 and the two at +h take 0, so the image
  // stands upright along y.
  const float texcoords[8] = {0, 1, 1, 1, 1, 0, 0, 0};
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
  auto quad = CountedPtr<RenderList>::adopt(new RenderList());
  if (!SphereBuilder::build_triangle_list(*quad, material, 4, positions, 6, indices, texcoords)) {
    // The empty pointer makes make_instances fail, and the render step then skips the billboard.
    return {};
  }
  quad->operations[0]->name = kInstanceName;
  return quad;
}

void set_vector(IMaterial* material, const char* name, const Vector4D& value) {
  if (!material) return;
  // A material without this parameter, or with one of another kind, is left as it is.
  if (VectorMaterialParameter* p =
          MaterialParameter::as_kind1(find_material_parameter(*material, name))) {
    p->set_value(value);
  }
}

}  // namespace

SkyBody::SkyBody(const std::string& body_name)
    : IComponent(body_name),
      influencer(body_name, [this](RenderListSet& lists) { render(lists); }) {
  // The name is compared exactly; a body of any name but "moon" gets the general disc and glare
  // materials.
  const bool moon = body_name == "moon";
  billboards[DISC].material_id = moon ? sc::kMoonDiscMaterial : sc::kBodyDiscMaterial;
  billboards[GLARE].material_id = moon ? sc::kMoonGlareMaterial : sc::kBodyGlareMaterial;
  ShaderManager* shaders = ShaderManager::get_instance();
  for (Billboard& billboard : billboards) {
    // Each material obtained here is given back by its id in the destructor. Without a shader
    // manager the quad is built with a null material.
    if (shaders) billboard.material = shaders->get_material(billboard.material_id);
    billboard.quad = build_quad(billboard.material);
  }
  set_render_priority(static_cast<int32_t>(sc::kBodyPriority));
}

SkyBody::~SkyBody() {
  ShaderManager* shaders = ShaderManager::get_instance();
  for (Billboard& billboard : billboards) {
    // The drawables refer to the quad's operation and chunk, so they are let go before the quad.
    billboard.instances = {};
    billboard.quad.reset();
    if (billboard.material && shaders) shaders->release_material(billboard.material_id);
    billboard.material.reset();
  }
}

bool SkyBody::make_instances(Billboard& billboard) {
  // Both drawables are made together, so the first one stands for the pair.
  if (billboard.instances[0]) return true;
  if (!billboard.quad || billboard.quad->operations.empty()) return false;
  for (CountedPtr<CustomRenderInstance>& made : billboard.instances) {
    made = CountedPtr<CustomRenderInstance>::adopt(
        new CustomRenderInstance(CustomRenderInstance::DRAW_ORDINARY, 0));
    made->operation = billboard.quad->operations[0].get();
    made->chunk = billboard.quad->chunk.get();
    made->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
    made->state->priority = static_cast<uint32_t>(render_priority);
  }
  // Brings in the colour that was set before the drawables existed.
  apply_color(billboard);
  return true;
}

void SkyBody::apply_color(Billboard& billboard) {
  // The material state keeps the colour as bytes, while the drawables take floats: a byte of 255
  // becomes 1.0 and 128 about 0.502. Until the drawables exist, only the state is written.
  billboard.state.color_enabled = true;
  billboard.state.color = billboard.color;
  if (!billboard.instances[0]) return;
  const RGBA_Color& c = billboard.color;
  const Vector4D floats(c.red * sc::kColorFactor, c.green * sc::kColorFactor,
                        c.blue * sc::kColorFactor, c.alpha * sc::kColorFactor);
  for (const CountedPtr<CustomRenderInstance>& instance : billboard.instances) {
    instance->state->color = floats;
  }
}

void SkyBody::set_disc_color(const RGBA_Color& color) {
  billboards[DISC].color = color;
  apply_color(billboards[DISC]);
}

void SkyBody::set_glare(float, const RGBA_Color& color) {
  billboards[GLARE].color = color;
  apply_color(billboards[GLARE]);
}

void SkyBody::set_disc_scale(float scale) {
  billboards[DISC].scale = scale;
}

void SkyBody::set_glare_scale(float scale) {
  billboards[GLARE].scale = scale;
}

void SkyBody::set_fixed_direction(bool fixed, const Vector3D& direction) {
  direction_fixed = fixed;
  fixed_direction = direction;
}

void SkyBody::set_motion(float period_hours, float phase_offset, float phase_speed,
                         float curve_factor, const Vector3D& axis, bool fixed_to_day) {
  // The current phase is not reset, so a body carries on from where it is in its cycle. The speed
  // is added once per render call, not per hour, and has no effect on a body fixed to the game
  // day.
  period = period_hours;
  offset = phase_offset;
  speed = phase_speed;
  curve = curve_factor;
  rotation_axis = axis;
  fixed_to_game_day = fixed_to_day;
}

void SkyBody::set_render_priority(int32_t priority) {
  render_priority = priority;
  billboards[DISC].state.render_value = static_cast<uint32_t>(priority);
  // With the constructor's priority of 10 the disc state gets 10 and the glare state 9, while the
  // drawables of both groups get 10.
  billboards[GLARE].state.render_value = static_cast<uint32_t>(priority - 1);
  disc_state.render_value = billboards[DISC].state.render_value;
  glare_state.render_value = billboards[GLARE].state.render_value;
  for (Billboard& billboard : billboards) {
    billboard.priority = static_cast<uint32_t>(priority);
    for (const CountedPtr<CustomRenderInstance>& instance : billboard.instances) {
      // Drawables made later take the stored render_priority in make_instances instead.
      if (instance) instance->state->priority = static_cast<uint32_t>(priority);
    }
  }
}

void SkyBody::point_light(const Vector3D& direction) {
  // The light shines along the orientation's third axis.
  const Vector3D z = direction.normalized();
  // The cross product needs a helper that is not parallel to z. For a light pointing straight
  // down, z.y is -1, so the x axis is used in place of the y axis; otherwise x would have no
  // length to normalise.
  const Vector3D helper = std::fabs(z.y) < 0.99f ? Vector3D(0, 1, 0) : Vector3D(1, 0, 0);
  Vector3D x;
  x.set_as_cross_of(helper, z);
  x.normalize();
  Vector3D y;
  // z and x are perpendicular unit vectors, so y already has unit length.
  y.set_as_cross_of(z, x);
  Matrix4D& o = light.orientation;
  o.load_identity();
  o.m[0] = x.x, o.m[1] = x.y, o.m[2] = x.z;
  o.m[4] = y.x, o.m[5] = y.y, o.m[6] = y.z;
  o.m[8] = z.x, o.m[9] = z.y, o.m[10] = z.z;
}

void SkyBody::render(RenderListSet& lists) {
  const Camera* view = sky_matrices::frame_camera(lists, 0);
  // Without a main camera the whole step is skipped, so the phase does not advance either.
  if (!view) return;
  if (fixed_to_game_day) {
    GlobalVars* vars = GlobalVars::get_instance();
    phase = vars && vars->is_var(kTimeOfDay) ? vars->get_float_var(kTimeOfDay) : 0.0f;
  } else {
    phase += speed;
    // The excess over the period is dropped: with a period of 24 and a speed of 0.2, a phase of
    // 23.9 goes to 24.1 and restarts at 0, not at 0.1.
    if (phase > period) phase = 0.0f;
  }
  // A period of 0 would divide by zero: the body then stays at phase 0.
  const float day_part = period > 0.0f ? phase * sc::kC1 / period : 0.0f;
  // With a period of 24, an offset of 0 and a curve of 1, phase 6 gives a day part of 0.25, hence
  // angle 0 and the greatest elevation, 0.5 radians. Phase 12 gives a quarter turn and an
  // elevation of about 0.
  const float angle = (day_part - (sc::kC2 - offset)) * sc::kC3;
  const float elevation = std::cos(angle) * sc::kC4 * curve + sc::kC5;

  matrix = sky_matrices::base_matrix(*view);
  matrix.rotate_euler(elevation, 0.0f, angle);
  const Vector3D axis = matrix.get_x_versor().normalized();
  // The body stands 100 units against the axis, so the axis points from the body back to the
  // matrix's origin and can serve as the light direction below.
  position = matrix.get_translation() - axis * sc::kC6;
  if (occluder) occluder(position);

  light_direction = direction_fixed ? fixed_direction.normalized() : axis;
  point_light(light_direction);

  Renderizer* renderer = Renderizer::get_instance();
  SkyCustomRenderer* sky = SkyCustomRenderer::get_instance();
  const Camera* reflection = sky_matrices::frame_camera(lists, 1);
  // The mirror height comes from the frame's second camera when there is one, otherwise from the
  // main view.
  const Matrix4D mirror =
      sky_matrices::mirror_matrix(sky_matrices::mirror_height(reflection ? *reflection : *view));
  for (Billboard& billboard : billboards) {
    if (!make_instances(billboard)) continue;
    Matrix4D placed = matrix;
    placed.rotate_y(sc::kBillboardTurn);
    placed.scale(billboard.scale, billboard.scale, billboard.scale);
    if (renderer && get_name() == "sun") renderer->sun_position = placed.get_translation();
    billboard.instances[0]->state->world_matrix = placed;
    billboard.instances[1]->state->world_matrix = mirror * placed;
    set_vector(billboard.material.get(), "sky_body_scale",
               Vector4D(billboard.scale, billboard.scale, 0.0f, 0.0f));
    // The shader gets the direction reversed, against the way the light shines.
    set_vector(billboard.material.get(), "sky_body_direction",
               Vector4D(-light_direction.x, -light_direction.y, -light_direction.z, 0.0f));
    // The matrices and parameters above are updated even when there is no sky renderer to queue
    // with. The queueing is repeated every frame because the renderer empties its lists at the end
    // of each.
    if (!sky) continue;
    sky->get_list(SkyCustomRenderer::kNormalList)->add_geometry(billboard.instances[0]);
    sky->get_list(SkyCustomRenderer::kReflectedList)->add_geometry(billboard.instances[1]);
  }
}
