/*
 * Draws the frame's local lights as scaled spheres, in one of two lighting modes. The constructor
 * prepares a sphere, a material bound to the G-buffer targets and a template instance for both
 * modes, and follows vg_lighting_mode, whose changes just set a flag. At render time that flag
 * picks the template, which is copied into a LocalLightRecord per light; the record's material
 * parameters and world matrix are filled, its instance joins the batch, and the batch is drawn in
 * one call. Records and batch stay filled until the next render or destruction.
 */
#include "game_engine/environment/deferred_lights_custom_renderer.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/resources/renderables/sphere_builder.h"
#include "core_engine/graphics/engine3d/shader_system/int_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/vector_material_parameter.h"
#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/platform/aligned_memory.h"
#include "game_engine/environment/environment_constants.h"
#include "game_engine/environment/material_parameter_lookup.h"

namespace {

const char* const kLightingModeVar = "vg_lighting_mode";
// Indexed by TemplateIndex, so the order must match the enum: SHADING is 0, LIGHTING is 1.
const char* const kShaderNames[2] = {"PP.DeferredShading", "PP.DeferredLighting"};
const char* const kGBufferTargets[] = {"GBuffer0", "GBuffer1", "GBuffer2", "LinearDepth"};
constexpr uint32_t kSphereLevel = 2;
constexpr int32_t kTechniqueByName = 8;
constexpr int32_t kFlickerTexturePriority = -10;

// Sets the render target of that name on the material's texture parameter
// of the same name; nothing when either is missing.
void bind_render_target_texture(Renderizer& renderer, IMaterial& material, const char* parameter,
                                const char* target_name) {
  const int32_t index = renderer.get_texture_id(target_name);
  TextureMaterialParameter* slot =
      MaterialParameter::as_resource(find_material_parameter(material, parameter));
  // The test for -1 comes before the cast to an unsigned index below, where -1 would turn into a
  // huge number.
  if (index == -1 || !slot) return;
  CSPRenderTarget target = renderer.get_texture_record(static_cast<uint32_t>(index));
  if (target) slot->set_render_target(target.get(), false);
}

// Empty when the material can't be made or its initialization fails; the constructor then builds
// no sphere and no template for that mode.
CountedPtr<IMaterial> new_material_of(Renderizer& renderer, const char* name,
                                      const CountedPtr<IShader>& shader) {
  CountedPtr<IMaterial> material = renderer.new_material(shader.get());
  if (material && !material->initialize(name, shader)) material.reset();
  return material;
}

// Needs a record with a light_pos, which is written without a test; render checks it before the
// call. The other parameters are optional and tested one by one.
void set_light_parameters(LocalLightRecord& record, Light& light, float ox, float oz) {
  using environment_constants::kLightVolumeRadius;
  using environment_constants::kMinFalloffWidth;
  const float radius = light.get_positional_influence_radius();
  const float r0 = light.range_start;
  const Vector3D& p = light.position;
  // The camera's world offset applies to x and z, not to height: x = 1010 with an offset of 1000
  // is stored as 10. The fourth component carries the influence radius.
  record.light_pos->set_value(Vector4D(p.x - ox, p.y, p.z - oz, radius));
  if (record.light_color) {
    const Float4& c = light.second_color;
    const float k = light.intensity;
    record.light_color->set_value(Vector4D(c.r * k, c.g * k, c.b * k, c.a * k));
  }
  if (record.light_parameters) {
    // A falloff start at or beyond the radius would divide by zero or flip
    // the slope's sign.
    const float a = kLightVolumeRadius / std::max(radius - r0, kMinFalloffWidth);
    const float u = light.flickering_speed;
    const float v = light.flickering_offset;
    // The first two values describe a line over the distance d, a * d - a * r0, that is 0 at the
    // falloff start and 1 at the radius. With radius 10 and start 6, a is 0.25 and the second
    // value -1.5, so d = 10 gives 2.5 - 1.5 = 1. The last value is the flicker offset multiplied
    // by the negated speed: speed 2 and offset 3 give -6.
    record.light_parameters->set_value(Vector4D(a, -a * r0, u, -u * v));
  }
  if (record.flickering_state) record.flickering_state->set_value(light.flickering ? 1 : 0);

  std::array<Vector4D, Light::PLANE_COUNT> planes{};
  int32_t count = 0;
  for (int i = 0; i < Light::PLANE_COUNT; ++i) {
    if (!light.plane_enabled[i]) continue;
    const Plane& plane = light.planes[i];
    // Enabled planes are packed to the front, since the shader gets a count and no mask: with
    // planes 0 and 3 enabled they land in slots 0 and 1 and the count is 2.
    planes[count++] = Vector4D(plane.nx, plane.ny, plane.nz, plane.d);
  }
  if (record.clipping_plane_count) record.clipping_plane_count->set_value(count);
  if (count != 0 && record.clipping_planes) record.clipping_planes->set_array(count, planes.data());

  if (light.flickering) {
    // A user_value below 1 means no texture handle is cached yet. Keeping the handle in the light
    // lets it outlive the records, which are rebuilt at every render; a positive handle is not
    // requested again.
    if (light.flickering_texture > 0 && light.user_value < 1) {
      Renderizer* renderer = Renderizer::get_instance();
      if (renderer && renderer->texture_loader) {
        light.user_value = static_cast<int32_t>(renderer->texture_loader->get_texture(
            light.flickering_texture, kFlickerTexturePriority));
      }
    }
    if (record.flickering) record.flickering->set_texture_id(light.user_value);
  }
}

}  // namespace

void* DeferredLightsCustomRenderer::operator new(size_t size) {
  void* block = aligned_malloc(size);
  // An operator new that may throw must not return null, or the constructor would run on a null
  // address.
  if (!block) throw std::bad_alloc();
  return block;
}

void DeferredLightsCustomRenderer::operator delete(void* block) {
  aligned_free(block);
}

DeferredLightsCustomRenderer::DeferredLightsCustomRenderer()
    : CustomRenderer(kName), batch(CountedPtr<CustomRenderList>::adopt(new CustomRenderList())) {
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer) {
    CountedPtr<IShader> lighting_shader = renderer->get_material(kShaderNames[LIGHTING]);
    CountedPtr<IShader> shading_shader = renderer->get_material(kShaderNames[SHADING]);
    // Both shaders are required: if one is missing, neither template is made and render draws
    // nothing in either mode.
    if (lighting_shader && shading_shader) {
      std::array<CountedPtr<IMaterial>, 2> materials;
      materials[LIGHTING] = new_material_of(*renderer, kShaderNames[LIGHTING], lighting_shader);
      materials[SHADING] = new_material_of(*renderer, kShaderNames[SHADING], shading_shader);
      for (size_t index : {SHADING, LIGHTING}) {
        if (!materials[index]) continue;
        spheres[index] = SphereBuilder::create_sphere(environment_constants::kLightVolumeRadius,
                                                      kSphereLevel, materials[index]);
      }
      for (size_t index : {SHADING, LIGHTING}) {
        RenderList* sphere = spheres[index].get();
        // A sphere without operations leaves its template empty, which makes has_templates()
        // false. The same happens when the material failed above.
        if (!sphere || sphere->operations.empty()) continue;
        for (const char* name : kGBufferTargets) {
          bind_render_target_texture(*renderer, *materials[index], name, name);
        }
        auto made = CountedPtr<CustomRenderInstance>::adopt(new CustomRenderInstance(0, 0));
        made->operation = sphere->operations[0].get();
        made->chunk = sphere->chunk.get();
        made->state = CountedPtr<InstanceRenderState>::adopt(new InstanceRenderState());
        made->state->technique_variant = kTechniqueByName;
        made->state->last_technique = 0;
        made->state->technique_name = "RenderLocalPointLight";
        templates[index] = made;
      }
    }
  }
  // This reserves capacity and sets no limit; more than 50 lights make the vector grow.
  records.reserve(kReservedRecords);
  // The signal reports later changes, so the current value has to be read once here.
  read_lighting_mode();
  if (GlobalVars* vars = GlobalVars::get_instance()) {
    mode_connection = vars->get_variable_signal(kLightingModeVar).connect([this](const char*) {
      read_lighting_mode();
    });
  }
}

DeferredLightsCustomRenderer::~DeferredLightsCustomRenderer() {
  // The slot captures this, so it is cut before anything is torn down.
  mode_connection.disconnect();
  records.clear();
  if (batch) batch->clear();
  // The templates hold plain pointers to operations owned by the spheres. Members are destroyed in
  // reverse order of declaration, which would release the spheres first, so the templates are
  // dropped here.
  templates = {};
  batch.reset();
}

void DeferredLightsCustomRenderer::read_lighting_mode() {
  GlobalVars* vars = GlobalVars::get_instance();
  // Just the value 1 selects LIGHTING; another value, an undefined variable or absent GlobalVars
  // means SHADING.
  lighting = vars && vars->is_var(kLightingModeVar) && vars->get_int_var(kLightingModeVar) == 1;
}

void DeferredLightsCustomRenderer::render(RenderPass* pass) {
  Renderizer* renderer = Renderizer::get_instance();
  FrameState* view = renderer ? renderer->current_camera.get() : nullptr;
  Camera* camera = view ? view->cameras[0].get() : nullptr;
  const float ox = camera ? camera->world_offset_x : 0.0f;
  const float oz = camera ? camera->world_offset_z : 0.0f;

  // Clearing comes before the early return, so lights of the previous frame don't linger when
  // nothing can be drawn.
  records.clear();
  batch->clear();
  batch->camera = camera;
  const CustomRenderInstance* chosen = templates[lighting ? LIGHTING : SHADING].get();
  if (!renderer || !has_templates() || !chosen) return;

  if (LightSet* lights = renderer->frame_lights.get()) {
    int32_t index = 0;
    for (const LightSet::LightEntry& entry : lights->other_lights) {
      // Empty entries don't advance the index, so the lights drawn are numbered without gaps:
      // light, empty, light gives 0 and 1.
      if (!entry.light) continue;
      // The set only views the scene's lights; the flicker texture handle
      // is cached in the light itself.
      Light& light = const_cast<Light&>(*entry.light);
      auto record = CountedPtr<LocalLightRecord>::adopt(new LocalLightRecord(*chosen));
      const float radius = light.get_positional_influence_radius();
      Matrix4D scale;
      scale.load_scale(radius, radius, radius);
      Matrix4D place;
      place.load_translate(light.position);
      // The scale has to act on the sphere before the translation, or the light's position would
      // be scaled too. The sphere is built with radius 1, so an influence radius of 7 gives a
      // volume of radius 7.
      record->instance->state->world_matrix = place * scale;
      if (record->light_pos) set_light_parameters(*record, light, ox, oz);
      batch->add_geometry(record->instance);
      if (record->active_light) record->active_light->set_value(index);
      // The record owns the operation its instance points at and clears that pointer when
      // destroyed, so it must live until the batch has been drawn.
      records.push_back(record);
      ++index;
    }
  }
  renderer->draw_custom_instances(pass, *batch);
}
