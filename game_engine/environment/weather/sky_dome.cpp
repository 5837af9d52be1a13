/*
 * Draws the sky as up to three layers, the dome, then the stars, then the clouds, into the sky
 * renderer's normal list and, with water detail on, its reflected list. Construction sets colours
 * and priorities, requests the meshes and subscribes to the renderer's reset signal. Each render
 * call prepares a layer before queueing it. The colour setters write to the layers, and four of
 * them also publish the colour through the renderer.
 */
#include "game_engine/environment/weather/sky_dome.h"

#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/surface.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"
#include "game_engine/environment/weather/sky_body.h"
#include "game_engine/environment/weather/sky_constants.h"
#include "game_engine/environment/weather/sky_custom_renderer.h"
#include "game_engine/environment/weather/sky_matrices.h"

namespace {

namespace sc = sky_constants;

int int_var(const char* name) {
  GlobalVars* vars = GlobalVars::get_instance();
  // A variable that is not defined reads as 0, which leaves the sky shown and the reflections off.
  return vars && vars->is_var(name) ? vars->get_int_var(name) : 0;
}

}  // namespace

SkyDome::SkyDome() : SkyDome("Default SkyDome") {}

SkyDome::SkyDome(const std::string& sky_name) : SkyBase(sky_name) {
  construct();
}

SkyDome::~SkyDome() {
  // The connected handler captures this object and walks its layers, so it is cut off before they
  // are destroyed.
  reset_connection.disconnect();
  bodies.clear();
}

void SkyDome::construct() {
  layers[SkyLayer::STARS].set_color_d(RGBA_Color(255, 255, 255, 255));
  layers[SkyLayer::DOME].material_state.render_value = sc::kDomePriority;
  layers[SkyLayer::STARS].material_state.render_value = sc::kStarsPriority;
  // This is a copy taken at construction; later changes to material_state do not reach the clouds.
  clouds_state = material_state;
  clouds_state.render_value = sc::kCloudsSortValue;
  clouds_state.last_switch = !blend_clouds;
  clouds_state.flag_after_transparent = false;
  layers[SkyLayer::DOME].request_mesh(SkyLayer::DOME, sc::kDomeMesh);
  layers[SkyLayer::STARS].request_mesh(SkyLayer::STARS, sc::kStarsMesh);
  layers[SkyLayer::CLOUDS].request_mesh(SkyLayer::CLOUDS, sc::kCloudsMesh);
  set_update_interval(0);
  // Running the construction step again would otherwise leave two handlers connected.
  reset_connection.disconnect();
  if (Renderizer* renderer = Renderizer::get_instance()) {
    reset_connection = renderer->resources_reset.connect([this] {
      for (SkyLayer& layer : layers) layer.mark_for_setup();
    });
  }
}

SkyBody* SkyDome::add_body(const std::string& body_name) {
  SkyBody* body = SkyBase::add_body(body_name);
  // Replaces the priority of 10 from the body's constructor: the disc state and the drawables get
  // 11, the glare state 10.
  body->set_render_priority(static_cast<int32_t>(sc::kDomeBodyPriority));
  return body;
}

void SkyDome::render(RenderListSet& lists) {
  if (int_var("vg_hide_sky") != 0) return;
  const int water_lod = int_var("vg_water_lod");
  Renderizer* renderer = Renderizer::get_instance();
  SkyCustomRenderer* sky = SkyCustomRenderer::get_instance();
  const Camera* view = sky_matrices::frame_camera(lists, 0);
  if (!renderer || !sky || !view) return;
  // Both indices are below the list count and the lists are made in the renderer's constructor, so
  // the results can be dereferenced.
  CustomRenderList& normal = *sky->get_list(SkyCustomRenderer::kNormalList);
  CustomRenderList& reflected = *sky->get_list(SkyCustomRenderer::kReflectedList);
  const bool mirrored = water_lod >= 1;
  const Matrix4D mirror = sky_matrices::mirror_matrix(sky_matrices::mirror_height(*view));

  auto draw = [&](SkyLayer& layer, const Matrix4D& base, uint32_t priority,
                  const MaterialState* state, const char* technique,
                  const char* reflection_technique) {
    layer.queue(normal, 0, base, priority, state, technique);
    // The second argument tells the layer's two drawables apart, 0 for the normal one and 1 for
    // the reflected one. The mirror is applied on the left, after the layer's own placement.
    if (mirrored) layer.queue(reflected, 1, mirror * base, priority, state, reflection_technique);
  };

  const Matrix4D base = sky_matrices::base_matrix(*view);
  SkyLayer& dome = layers[SkyLayer::DOME];
  dome.prepare(*renderer);
  draw(dome, base, sc::kDomePriority, nullptr, nullptr, nullptr);

  SkyLayer& clouds = layers[SkyLayer::CLOUDS];
  // At a visibility of 0 the stars are neither prepared nor queued.
  if (renderer->star_visibility > 0.0f) {
    SkyLayer& stars = layers[SkyLayer::STARS];
    stars.prepare(*renderer);
    Matrix4D shifted = base;
    // Element 13 is the vertical translation, so without a clouds mesh the stars sit 0.05 lower.
    // The shift is made on a copy because the clouds use the same base matrix.
    if (!clouds.has_mesh()) shifted.m[13] += sc::kStarsShift;
    draw(stars, shifted, sc::kUpperLayersPriority, nullptr, nullptr, nullptr);
  }
  if (clouds.has_mesh()) {
    clouds.prepare(*renderer);
    // Blending changes the technique in both lists, and each has a reflection variant of its own.
    const char* technique = blend_clouds ? "BlendClouds" : "CloudsNormal";
    const char* reflection = blend_clouds ? "BlendCloudsReflection" : "CloudsNormalReflection";
    draw(clouds, base, sc::kUpperLayersPriority, &clouds_state, technique, reflection);
  }
}

void SkyDome::set_bright_horizon_color(const RGBA_Color& color) {
  layers[SkyLayer::DOME].set_color_a(color);
  // Without a renderer only the layer keeps the colour; a renderer created later gets it the next
  // time the setter is called. The zenith, lower horizon and clouds setters work the same way with
  // their own slots.
  if (Renderizer* renderer = Renderizer::get_instance()) renderer->sky_colors[0] = color;
}

void SkyDome::set_lower_horizon_color(const RGBA_Color& color) {
  layers[SkyLayer::DOME].set_color_b(color);
  if (Renderizer* renderer = Renderizer::get_instance()) renderer->sky_colors[1] = color;
}

void SkyDome::set_zenith_color(const RGBA_Color& color) {
  layers[SkyLayer::DOME].set_color_c(color);
  if (Renderizer* renderer = Renderizer::get_instance()) renderer->sky_colors[2] = color;
}

void SkyDome::set_clouds_color(const RGBA_Color& color) {
  layers[SkyLayer::CLOUDS].set_color_d(color);
  if (Renderizer* renderer = Renderizer::get_instance()) renderer->sky_colors[3] = color;
}

void SkyDome::set_star_color(const RGBA_Color& color) {
  // Unlike the other colours, this one is not passed to the renderer.
  layers[SkyLayer::STARS].set_color_d(color);
}

void SkyDome::set_cloud_textures(bool blend, int32_t texture_to_blend, int32_t texture) {
  Mesh* mesh = layers[SkyLayer::CLOUDS].mesh;
  Surface* surface = mesh && mesh->get_surface_count() > 0 ? mesh->get_surface(0) : nullptr;
  IMaterial* material = surface ? surface->get_material().get() : nullptr;
  ShaderManager* shaders = ShaderManager::get_instance();
  // Nothing is recorded when the material is not there yet, so the call has to be repeated once
  // the clouds mesh is available.
  if (!material || !shaders) return;
  blend_clouds = blend;
  cloud_texture = texture;
  cloud_texture_to_blend = texture_to_blend;
  if (texture != 0) shaders->set_material_texture(material, "texture_base", texture);
  // The second texture's id is stored above in any case but bound only when blending is on.
  if (blend && texture_to_blend != 0) {
    shaders->set_material_texture(material, "texture_base2", texture_to_blend);
  }
}
