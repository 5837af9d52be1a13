/*
 * Turns queues of render records into OpenGL draws, one pass at a time. begin_frame takes over the
 * frame's cameras and lights and writes the per-frame shader globals. A queue's pass then goes
 * through begin_pass for framebuffer, viewport and clears, set_pass_globals and set_camera for
 * shared values, and draw_queue_records for the records. An ordinary record is drawn in full by
 * draw_renderable_as, or by the shorter draw_repeat when it matches the record just drawn. Shader
 * values travel through globals found by name, and most GL state through the state cache, whose
 * serial decides whether a repeat still holds.
 */
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/index_buffer_gl.h"
#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/render_target_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/float_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/int_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/matrix_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/render_context_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/shaders/shader_property_gl.h"
#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/custom_renderers/impostor_instance.h"
#include "core_engine/graphics/engine3d/mesh/mesh.h"
#include "core_engine/graphics/engine3d/mesh/skeleton.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderer/render_path_enums.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/custom_render_instance.h"
#include "core_engine/graphics/engine3d/renderizer/geometry_chunk.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/engine3d/renderizer/light_index_list.h"
#include "core_engine/graphics/engine3d/renderizer/light_set.h"
#include "core_engine/graphics/engine3d/renderizer/render_list.h"
#include "core_engine/graphics/engine3d/renderizer/render_list_component.h"
#include "core_engine/graphics/engine3d/renderizer/render_operation.h"
#include "core_engine/graphics/engine3d/renderizer/skinner/bone_index_table.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/engine3d/types/fog.h"
#include "core_engine/graphics/engine3d/types/light.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/misc/basic_types/fast_cast.h"
#include "core_engine/misc/config/engine_global_vars.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"

namespace {

constexpr const char* kModule = "RenderContextGL";

// Shader time runs in seconds.
constexpr float kTimeScale = 0.001f;
// How far past the camera's far plane fog may end when it starts there.
constexpr float kFogEndMargin = 100.0f;
// Applied to both fog distances for back ends that scale fog.
constexpr float kFogScale = 0.5f;
constexpr float kByteToFloat = 1.0f / 255.0f;
// Indexed by the shadows flag of set_camera: 0 without shadow maps, 1 with them.
constexpr std::array<int32_t, 2> kShadowMapActive = {0, 1};
// Indexed by the pass description's alpha flag.
constexpr std::array<float, 2> kOutputAlpha = {0.0f, 1.0f};
constexpr float kOutputAlphaOn = 1.0f;
// Scale of a point light's influence radius.
constexpr float kInfluenceRadiusScale = 1.0f;
// Keeps the point-light colour ratio finite for black lights.
constexpr float kColorEpsilon = 0.001f;
// Weight of the ambient share in a point light's colour.
constexpr float kAmbientShareScale = 1.0f;
// Keeps a zero light direction finite when normalised.
constexpr float kDirectionEpsilon = 1e-6f;
constexpr float kCascadeParameterScale = 1.0f;
// The length of both point-light arrays. They are uploaded whole, so the shader's arrays need this
// many elements.
constexpr int kPointLightSlots = 10;
// The numerator of the "FrustumPlanes" reciprocals of the post-process pass.
constexpr float kFrustumReciprocal = 1.0f;
// OpenGL promises at least eight fixed-function lights, so GL_LIGHT0 to GL_LIGHT0 + 7 exist
// everywhere.
constexpr int kFixedLights = 8;
// Pass kinds drawn by execute queue: 0 to 5 and 10.
constexpr uint32_t kDrawnPassKinds = 0x43F;
// The shader technique kind of each pass kind; 1 is shadow-map generation.
constexpr std::array<int32_t, 11> kTechniqueKinds = {
    TECHNIQUE_PASS_FORWARD,    TECHNIQUE_PASS_REFLECTION, TECHNIQUE_PASS_FORWARD,
    TECHNIQUE_PASS_SHADOW_MAP, TECHNIQUE_PASS_GBUFFER,    TECHNIQUE_PASS_GENERATE_IMPOSTOR,
    TECHNIQUE_PASS_FORWARD,    TECHNIQUE_PASS_FORWARD,    TECHNIQUE_PASS_FORWARD,
    TECHNIQUE_PASS_FORWARD,    TECHNIQUE_PASS_FORWARD};

// Null when the registry has no such name or holds it as another type, because dynamic_cast gives
// null for both. Callers test the result before use; the same goes for the three lookups below.
VectorShaderParameter* vector_global(const char* name) {
  return dynamic_cast<VectorShaderParameter*>(find_shader_global(name));
}
FloatShaderParameter* float_global(const char* name) {
  return dynamic_cast<FloatShaderParameter*>(find_shader_global(name));
}
IntShaderParameter* int_global(const char* name) {
  return dynamic_cast<IntShaderParameter*>(find_shader_global(name));
}
MatrixShaderParameter* matrix_global(const char* name) {
  return dynamic_cast<MatrixShaderParameter*>(find_shader_global(name));
}

// A name that is not found, or has another type, is passed over in silence. A misspelt name
// therefore shows only as a shader value that never changes.
void set_vector(const char* name, const Vector4D& value) {
  if (auto* p = vector_global(name)) p->set_value(value);
}
void set_float(const char* name, float value) {
  if (auto* p = float_global(name)) p->set_value(value);
}
void set_int(const char* name, int32_t value) {
  if (auto* p = int_global(name)) p->set_value(value);
}
void set_matrix(const char* name, const Matrix4D& value) {
  if (auto* p = matrix_global(name)) p->set_value(value);
}

// Settings the engine registers; 0 without them (a bare registry).
float float_setting(const std::string& name) {
  GlobalVars* vars = GlobalVars::get_instance();
  return vars && vars->is_var(name.c_str()) ? vars->get_float_var(name.c_str()) : 0.0f;
}

// The bones an operation's vertices name: its remap table's length, else
// the skeleton's matrices.
uint32_t bone_count(const RenderOperation& operation) {
  // The table wins even when the skeleton has more bones. A mesh with a table of 40 bytes on a
  // skeleton of 90 matrices counts 40, so it can fit a hardware limit that the whole skeleton
  // would exceed.
  if (const auto* table = dynamic_cast<const BoneIndexTable*>(operation.bone_palette.get())) {
    return static_cast<uint32_t>(table->bytes.size());
  }
  return operation.skeleton
             ? static_cast<uint32_t>(operation.skeleton->get_skin_matrix_list().size())
             : 0u;
}

// The registry's field; off outside the engine's registry.
bool shadow_maps_switched_on() {
  auto* vars = dynamic_cast<EngineGlobalVars*>(GlobalVars::get_instance());
  return vars && vars->vg_enable_shadowmaps != 0;
}

// Asks for the lines of the record `ahead` places on that a draw reads:
// records and their states are scattered allocations that the driver's
// work between draws pushes out of the caches, and a draw takes long
// enough for the loads to arrive before it is reached.
void prefetch_record(const std::vector<CustomRenderInstance*>& records, size_t index) {
  // Works in two stages. At index 4 the record at 6 is fetched itself, while the record at 5,
  // fetched one call earlier, is read to find its state, whose lines are then fetched. Null
  // records and states are passed over, and prefetching a null address does not fault.
  if (index + 2 < records.size()) __builtin_prefetch(records[index + 2]);
  if (index + 1 >= records.size()) return;
  const CustomRenderInstance* next = records[index + 1];
  if (!next) return;
  const InstanceRenderState* state = next->state.get();
  if (!state) return;
  __builtin_prefetch(&state->world_matrix);
  __builtin_prefetch(&state->color);
  __builtin_prefetch(&state->technique_variant);
  __builtin_prefetch(&state->parameter_overrides);
  __builtin_prefetch(&state->transparent);
}

}  // namespace

// Has to run before the frame's passes: they read the frame, its cameras and its lights from here.
// A null frame is accepted; pass_camera then returns null and the lights fall back to none.
void RenderContextGL::begin_frame(FrameState* next) {
  // A negative reading counts as 0. The running count stays whole and only the difference from the
  // last frame becomes a float, so what the division cuts off is not lost but turns up in a later
  // step. Readings of 16700 and 33400 give 16 and 33 milliseconds, and steps of 0.016 and 0.017
  // seconds.
  const auto milliseconds = static_cast<uint64_t>(std::max<int64_t>(clock.get_elapsed(), 0) / 1000);
  previous_time = accumulated_time;
  accumulated_time += static_cast<float>(milliseconds - last_milliseconds) * kTimeScale;
  last_milliseconds = milliseconds;
  frame = CountedPtr<FrameState>(next);
  // Skeletons move between frames: skin and upload anew.
  last_skinned = nullptr;
  // The upload is skipped by comparing addresses, which stay the same when only the skeleton's
  // pose has changed.
  last_uploaded = nullptr;
  last_uploaded_shader = nullptr;
  if (!renderer) return;

  float fog_start = renderer->fog_start;
  float fog_end = renderer->fog_end;
  Camera* main = frame ? frame->cameras[0].get() : nullptr;
  // With a far plane at 1000, fog from 1500 to 3000 becomes 1000 to 1100, while an end already
  // nearer than 1100 is kept. Fog that starts at or before the far plane is left alone, even when
  // it ends beyond it.
  if (main && fog_start > main->get_far()) {
    fog_start = main->get_far();
    fog_end = std::min(fog_end, main->get_far() + kFogEndMargin);
  }
  // Scaled after the comparison with the far plane, which is in unscaled units. The fog from 1000
  // to 1100 above ends up as 500 to 550.
  if (renderer->scales_fog()) {
    fog_start *= kFogScale;
    fog_end *= kFogScale;
  }
  if (main) {
    set_vector("PlayerPosition", Vector4D(main->position.x, main->position.y, main->position.z, 1));
    set_vector("WorldOffset", Vector4D(main->world_offset_x, 0, main->world_offset_z, 0));
  }
  set_float("Time", accumulated_time);
  const RGBA_Color& color = renderer->fog_color;
  const Vector4D fog_color(color.red * kByteToFloat, color.green * kByteToFloat,
                           color.blue * kByteToFloat, 1.0f);
  if (auto* sky = vector_global("SkyParameters")) {
    // The four sky colours; their w carries the bloom, the fog distances
    // and the clouds' own alpha.
    const std::array<float, 4> extra = {float_setting("vg_skydome_bloom"), fog_start, fog_end,
                                        renderer->sky_colors[3].alpha * kByteToFloat};
    Vector4D values[4];
    for (size_t i = 0; i < 4; ++i) {
      const RGBA_Color& c = renderer->sky_colors[i];
      values[i] =
          Vector4D(c.red * kByteToFloat, c.green * kByteToFloat, c.blue * kByteToFloat, extra[i]);
    }
    sky->set_array(4, values);
  }
  if (auto* fog_parameters = vector_global("FogParameters")) {
    const Vector4D values[2] = {fog_color, Vector4D(fog_start, fog_end, 0, 0)};
    fog_parameters->set_array(2, values);
  }
  // The fixed pipeline gets the same distances and colour as the shader globals, so passes drawn
  // with and without programs fog alike.
  Engine3D::Fog linear;
  linear.set_linear_fog(fog_start, fog_end);
  linear.set_color(RGBA_Color(color.red, color.green, color.blue, 255));
  if (state_cache) state_cache->set_fog(renderer->get_settings().fog_enabled, &linear);
  // Needs the frame assigned above: the lights come from it, and so does the main camera's view
  // that places them.
  set_frame_lights();
}

void RenderContextGL::set_frame_lights() {
  const LightSet* lights = frame ? frame->lights.get() : nullptr;
  if (lights && !lights->primary_lights.empty()) {
    set_global_lights(*lights);
    return;
  }
  // No direction, every light off, and no colour for the shaders that read
  // the first two lights whether enabled or not.
  set_global_lights(LightSet());
  if (!state_cache) return;
  const Vector4D none(0, 0, 0, 0);
  for (GLenum id : {GLenum(GL_LIGHT0), GLenum(GL_LIGHT1)}) {
    for (GLenum what : {GLenum(GL_DIFFUSE), GLenum(GL_AMBIENT), GLenum(GL_SPECULAR)}) {
      // GL reads four floats from this address, so Vector4D must keep x, y, z and w next to each
      // other. The other light calls rely on the same layout.
      glLightfv(id, what, &none.x);
    }
  }
}

// Leaves a projection and a model-view matrix pushed and marks that in camera_pushed; the caller
// pops both once its records are drawn. The flag remembers one level only, so a second call must
// not come before those pops. technique_kind has to be set beforehand because the shadow-map
// handling reads it. Without a camera nothing is pushed.
void RenderContextGL::set_camera(RenderPassGL*, CustomRenderList* queue, Camera* camera) {
  if (!camera || !renderer || !state_cache) return;
  const float ox = camera->world_offset_x;
  const float oz = camera->world_offset_z;
  // Objects are moved by minus the offset and the view adds it back first, so the two cancel in
  // the model-view product. With an offset of 5000 a vertex at x 5003 lies at 3 in the shaders'
  // world space. Height has no offset. CameraPosition below is shifted in the same way, or
  // distances taken in the shaders would be wrong.
  world_offset.load_translate(-ox, 0.0f, -oz);
  inverse_world_offset.load_translate(ox, 0.0f, oz);
  // The engine's row-vector translation × view, in this matrix's order.
  view = camera->view * inverse_world_offset;
  inverse_view = view.get_as_inverse();
  projection = camera->projection;

  const CapabilitiesGL& caps = renderer->get_capabilities();
  if (caps.shaders) {
    bool shadows = shadow_maps_switched_on() && renderer->shader_model > 2;
    // Queues for the default or an unnamed target, and for the character doll, draw without shadow
    // maps. A null queue keeps the general setting.
    if (queue) {
      const std::string& target = queue->target_name;
      if (target.empty() || target == "default" || target == "character_doll") shadows = false;
    }
    if (caps.framebuffer_object && shadows) {
      // The shadow texture is taken off its render target while the cascades are being drawn,
      // since sampling a texture attached to the current framebuffer is undefined in GL. The other
      // passes point it at the depth target again.
      auto* texture = MaterialParameter::as_resource(find_shader_global("ShadowMapTex"));
      if (technique_kind == TECHNIQUE_PASS_SHADOW_MAP) {
        if (texture) texture->set_texture_by_id(-1);
        if (auto* cascades = matrix_global("ShadowMapCascades")) cascades->set_flag(false);
        if (auto* generation = matrix_global("ShadowMapGen")) generation->set_flag(true);
      } else if (texture) {
        texture->set_render_target_by_id(renderer->get_texture_id("ShadowMap.Depth"));
      }
    }
    set_int("ShadowMapActive", kShadowMapActive[shadows ? 1 : 0]);
    set_vector("CameraPosition",
               Vector4D(camera->position.x - ox, camera->position.y, camera->position.z - oz, 1));
    set_vector("FrustumPlanes", Vector4D(camera->get_near(), camera->get_far(), 0, 0));
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    set_vector("ViewportPixelSize",
               Vector4D(static_cast<float>(viewport[0]), static_cast<float>(viewport[1]),
                        static_cast<float>(viewport[2]), static_cast<float>(viewport[3])));
    renderer->current_view = view;
    renderer->current_projection = projection;
    set_matrix("ViewMatrix", view);
    set_matrix("InvViewMatrix", inverse_view);
    set_matrix("InvProjMatrix", camera->inverse_projection);
  }
  // Done with or without shader support: set_object multiplies each object's matrix onto this
  // model-view.
  state_cache->push_matrix(GL_PROJECTION);
  state_cache->load_matrix(GL_PROJECTION, projection.m);
  state_cache->push_matrix(GL_MODELVIEW);
  state_cache->load_matrix(GL_MODELVIEW, view.m);
  camera_pushed = true;
}

// Makes the pass current and tells whether it can be drawn into. Asking again for the pass that is
// already current only returns the earlier answer, so several queues can share a pass without
// clearing each other's work. Without a pass, a renderer or framebuffer support the answer is
// true, and draws go to whatever is bound.
bool RenderContextGL::begin_pass(RenderPassGL* pass) {
  if (!pass || !renderer || !renderer->get_capabilities().framebuffer_object) return true;
  if (pass == current_pass.get()) return current_pass_complete;
  const RenderPassDescription& description = pass->get_description();
  if (current_pass) {
    // One sample count runs at a time; passes such as the in-game GUI
    // leave theirs running.
    current_pass->end();
    // The target just left is resolved when drawing moves to another one, so passes in a row into
    // the same target save that work. A scale pass resolves it regardless, as the target may be
    // the very source it reads.
    const int32_t previous_target = current_pass->get_target_id(1);
    if (previous_target != pass->get_target_id(1) || description.usage == SCALE) {
      if (const CSPRenderTargetGL* entry = renderer->get_target_cache().get(previous_target)) {
        if (*entry) (*entry)->resolve();
      }
    }
  }
  current_pass = CountedPtr<RenderPassGL>(pass);
  renderer->prepare_render_pass(*pass);
  current_pass_complete = pass->check_framebuffer();
  // Clears and draws into an incomplete framebuffer are GL errors.
  if (!current_pass_complete) return false;

  // Target ids count from 1 and attachments from 0, so id 1 goes to attachment 0. A slot without a
  // target gets GL_NONE, which drops the shader's output for it. Framebuffer 0 is left out because
  // attachment names are not valid there.
  if (renderer->get_capabilities().draw_buffers && pass->get_framebuffer() != 0) {
    GLenum buffers[4];
    for (int i = 0; i < 4; ++i) {
      buffers[i] = pass->get_target_id(i + 1) != -1 ? static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i)
                                                    : static_cast<GLenum>(GL_NONE);
    }
    gl::glDrawBuffersARB(4, buffers);
  }

  // The first colour target's size, when the pass has one.
  int32_t target_id = pass->get_single_target_id();
  if (target_id == -1) target_id = pass->get_target_id(1);
  RenderTargetGL* target = nullptr;
  if (const CSPRenderTargetGL* entry = renderer->get_target_cache().get(target_id)) {
    target = entry->get();
  }
  const auto target_width = static_cast<int32_t>(target ? target->get_width() : 0);
  const auto target_height = static_cast<int32_t>(target ? target->get_height() : 0);
  const auto render_width = static_cast<int32_t>(renderer->requested_mode.width);
  const auto render_height = static_cast<int32_t>(renderer->requested_mode.height);
  const std::array<std::string, 4>& colors = description.color_targets;
  // The whole target is the starting value. Capture targets take the render size, a viewport in
  // the description comes next, and the screen takes the window's newest viewport. The order
  // matters: a capture target ignores a viewport given in its description.
  std::array<int32_t, 4> rect = {0, 0, target_width, target_height};
  if (colors[0] == "Capture" || colors[1] == "Capture" || colors[0] == "Capture1") {
    rect = {0, 0, render_width, render_height};
  } else if (description.viewport[0] != 0) {
    // The description measures from the top.
    const int32_t height = description.viewport[1];
    // The description holds width, height, left and top, while GL counts from the bottom. With a
    // target 1024 high, a viewport 256 high placed 100 from the top starts at 1024 - 100 - 256 =
    // 668.
    rect = {description.viewport[2], target_height - description.viewport[3] - height,
            description.viewport[0], height};
  } else if (colors[0] == "default" ||
             (target_width == render_width && target_height == render_height)) {
    const auto window_width = static_cast<float>(renderer->current_mode.width);
    const auto window_height = static_cast<float>(renderer->current_mode.height);
    rect = {0, 0, render_width, render_height};
    // Viewports are in window pixels and are scaled to the render size. With a 1920x1080 window
    // rendered at 960x540, a viewport of 100, 50, 1600, 900 becomes 50, 25, 800, 450. A window
    // without area would divide by zero, so the full render size stays.
    if (!renderer->get_viewports().empty() && window_width > 0 && window_height > 0) {
      const RenderizerGL::Viewport& newest = renderer->get_viewports().back();
      const float sx = static_cast<float>(render_width) / window_width;
      const float sy = static_cast<float>(render_height) / window_height;
      rect = {static_cast<int32_t>(std::lround(newest.x * sx)),
              static_cast<int32_t>(std::lround(newest.y * sy)),
              static_cast<int32_t>(std::lround(newest.width * sx)),
              static_cast<int32_t>(std::lround(newest.height * sy))};
    }
  }
  // Kept on the target because later code asks for it: shadow_map_pass computes the cascade's
  // parameters from it, and scale_pass finds the drawn part of the screen target with it.
  if (target) target->set_viewport(rect);
  glViewport(rect[0], rect[1], rect[2], rect[3]);
  // An empty rectangle has no reciprocal, so the global keeps its earlier value.
  if (rect[2] > 0 && rect[3] > 0) {
    set_vector("ViewportPixelSize",
               Vector4D(static_cast<float>(rect[2]), static_cast<float>(rect[3]),
                        1.0f / static_cast<float>(rect[2]), 1.0f / static_cast<float>(rect[3])));
  }

  const uint32_t clears = description.clear_flags;
  GLbitfield bits = 0;
  if (clears & RenderPassDescription::CLEAR_COLOR) bits |= GL_COLOR_BUFFER_BIT;
  if (clears & RenderPassDescription::CLEAR_DEPTH) bits |= GL_DEPTH_BUFFER_BIT;
  if (clears & RenderPassDescription::CLEAR_STENCIL) bits |= GL_STENCIL_BUFFER_BIT;
  if (bits != 0 && state_cache) {
    // glClear obeys the depth mask: with depth writes left off by an earlier draw, the old depth
    // would survive the clear.
    state_cache->set_depth_mask(true);
    // glClear ignores the viewport but obeys the scissor box, which keeps the clear inside the
    // pass's rectangle when the target is larger. The scissor calls go past the state cache, hence
    // the push and pop around them.
    glPushAttrib(GL_SCISSOR_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(rect[0], rect[1], rect[2], rect[3]);
    state_cache->set_clear_depth(description.clear_depth);
    state_cache->set_clear_stencil(description.clear_stencil);
    StateCacheGL::Rgba8 clear_color{};
    for (size_t i = 0; i < 4; ++i) {
      // Values outside 0 to 1 are clamped first, since they would not fit a byte. 0.5 becomes
      // 127.5 and rounds to 128; 1.5 becomes 255.
      const float c = std::clamp(description.clear_color[i], 0.0f, 1.0f);
      clear_color[i] = static_cast<uint8_t>(std::lround(c * 255.0f));
    }
    state_cache->set_clear_color(clear_color);
    glClear(bits);
    // The pop puts back the scissor state the cache knows.
    glPopAttrib();
    state_cache->set_server_state(false, 2);
  }
  return true;
}

void RenderContextGL::set_pass_globals(RenderPassGL* pass) {
  if (!pass || !state_cache) return;
  const RenderPassDescription& description = pass->get_description();
  state_cache->set_server_state(true, 0);
  const bool colour_on = !description.disable_alpha_write;
  // Colour-write-off closes alpha only.
  state_cache->set_color_mask(true, true, true, colour_on);
  // A pass that may not write alpha also outputs 1. The value is kept in the member so that
  // set_output_alpha can come back to it after a temporary change.
  output_alpha = kOutputAlpha[(description.output_alpha || !colour_on) ? 1 : 0];
  set_float("fOutputAlpha", output_alpha);
  if (auto* cascades = matrix_global("ShadowMapCascades")) {
    cascades->set_array(4, cascade_matrices.data());
  }
  if (auto* params = vector_global("CascadeSMParams")) params->set_array(4, cascade_params.data());
  std::array<float, 4> depth_bias{};
  std::array<float, 4> terrain_bias{};
  // One setting per cascade, with the cascade's number at the end of the name. A setting that is
  // not registered gives a bias of 0.
  for (size_t i = 0; i < 4; ++i) {
    depth_bias[i] = float_setting("vg_shadowmaps_depth_bias_" + std::to_string(i));
    terrain_bias[i] = float_setting("vg_terrain_shadow_bias_" + std::to_string(i));
  }
  if (auto* p = float_global("ShadowMapDepthBias")) p->set_array(4, depth_bias.data());
  if (auto* p = float_global("TerrainShadowDepthBias")) p->set_array(4, terrain_bias.data());
  set_float("TerrainShadowDepthBiasGeneration", float_setting("vg_terrain_generate_shadow_bias"));
}

void RenderContextGL::bind_light_buffer() {
  // The globals are shared: the renderer's binding reaches this object's.
  if (renderer) renderer->bind_light_buffer();
}

// Mode 1 forces an alpha of 1 and mode 0 an alpha of 0. Any other mode goes back to the value
// set_pass_globals chose, so that has to run first.
void RenderContextGL::set_output_alpha(int32_t mode) {
  set_float("fOutputAlpha", mode == 1 ? kOutputAlphaOn : mode == 0 ? 0.0f : output_alpha);
}

// Index 0, an index outside the frame's slots and an empty slot all lead to the main camera. The
// result is null when there is no frame, or when the main camera is needed but missing.
Camera* RenderContextGL::pass_camera(RenderPassGL* pass) const {
  if (!frame) return nullptr;
  const int32_t index = pass ? pass->get_camera_index() : 0;
  if (index > 0 && index < static_cast<int32_t>(FrameState::kPassCount) &&
      frame->cameras[static_cast<size_t>(index)]) {
    return frame->cameras[static_cast<size_t>(index)].get();
  }
  return frame->cameras[0].get();
}

// Marked hot: runs for every draw. The linker places hot code together, so
// the draw path takes few instruction-cache lines beside the driver's.
[[gnu::hot]] void RenderContextGL::execute_queue(CustomRenderList& queue, RenderPassGL* pass) {
  // Comes before the look at the queue, so a pass with no records still gets its clears.
  const bool drawable = begin_pass(pass);
  if (drawable && !queue.instances.empty() && pass) {
    const auto kind = static_cast<uint32_t>(pass->get_description().usage);
    // The range test comes first because it keeps both the shift and the table index valid; a
    // negative usage turns into a large unsigned number and fails it. Kind 10 shifts the mask to 1
    // and is drawn. Kind 6 shifts it to 16, whose lowest bit is 0, and is not.
    if (kind < kTechniqueKinds.size() && ((kDrawnPassKinds >> kind) & 1u) != 0) {
      // Set before set_camera, which reads it to decide what the shadow texture is bound to.
      technique_kind = kTechniqueKinds[kind];
      set_pass_globals(pass);
      set_camera(pass, &queue, pass_camera(pass));
      set_point_lights(queue.light_indices);
      draw_queue_records(queue.instances, false);
    }
  }
  if (camera_pushed && state_cache) {
    state_cache->pop_matrix(GL_PROJECTION);
    state_cache->pop_matrix(GL_MODELVIEW);
    camera_pushed = false;
  }
  // Without framebuffer support begin_pass never makes a pass current, and then there is none to
  // end.
  if (pass && pass == current_pass.get()) pass->end();
  if (state_cache) {
    state_cache->set_vertex_buffer(nullptr, 0, 0);
    state_cache->set_vertex_buffer(nullptr, 1, 0);
    state_cache->set_index_buffer(nullptr);
  }
}

// Draws into the pass, camera and technique kind that are already in place and sets up none of
// them. Forgetting last_skinned afterwards makes the next draw skin its vertices again.
void RenderContextGL::draw_records(CustomRenderList& queue) {
  draw_queue_records(queue.instances, false);
  if (!queue.instances.empty()) {
    last_skinned = nullptr;
    if (state_cache) {
      state_cache->set_vertex_buffer(nullptr, 0, 0);
      state_cache->set_index_buffer(nullptr);
    }
  }
}

[[gnu::hot]] void RenderContextGL::draw_queue_records(
    const std::vector<CustomRenderInstance*>& records, bool ordinary_only) {
  // A record's own drawing (an impostor's) may draw a queue of its own.
  const bool outer = in_queue;
  repeat = RepeatDraw{};
  in_queue = true;
  for (size_t i = 0; i < records.size(); ++i) {
    prefetch_record(records, i);
    CustomRenderInstance* record = records[i];
    if (!record) continue;
    // Here the draw kind is not looked at: a shadow queue draws every record as one plain mesh.
    if (ordinary_only) {
      draw_renderable(record->state.get(), record->operation, record->chunk);
    } else {
      draw_record(*record);
    }
  }
  // Puts back the outer queue's value instead of false, so that after a nested queue the outer one
  // still records repeats. The repeat itself is dropped, because the nested draws may have changed
  // what it counts on.
  in_queue = outer;
  repeat = RepeatDraw{};
}

[[gnu::hot]] void RenderContextGL::draw_record(CustomRenderInstance& record) {
  if (record.draw_kind == CustomRenderInstance::DRAW_ORDINARY) {
    draw_renderable(record.state.get(), record.operation, record.chunk);
    return;
  }
  // Other kinds bind what they need and may run any code.
  repeat.geometry = nullptr;
  switch (record.draw_kind) {
    case CustomRenderInstance::DRAW_HARDWARE_INSTANCED:
      draw_instanced(record);
      break;
    case CustomRenderInstance::DRAW_SOFTWARE_INSTANCED:
      draw_instance_batch(record);
      break;
    case CustomRenderInstance::DRAW_IMPOSTOR:
      if (auto* impostor = dynamic_cast<ImpostorInstance*>(&record)) impostor->draw();
      break;
    default:
      break;
  }
}

// Returns whether to draw with indices; false means that the vertices are drawn in order. Both
// vertex streams are set every time, so a second stream left by the chunk before is not read along
// with this one. The index buffer is unbound when the operation has no indices.
[[gnu::hot]] bool RenderContextGL::bind_geometry(RenderOperation* geometry,
                                                 GeometryChunk* vertex_data) {
  if (!state_cache || !vertex_data) return false;
  state_cache->set_vertex_buffer(fast_cast<VertexBufferGL>(vertex_data->vertex_buffer.get()), 0,
                                 vertex_data->first_vertex);
  state_cache->set_vertex_buffer(fast_cast<VertexBufferGL>(vertex_data->extra_buffer.get()), 1,
                                 vertex_data->second_stream_offset);
  auto* indices = fast_cast<IndexBufferGL>(vertex_data->index_buffer.get());
  const bool indexed = indices && geometry && geometry->index_count > 0;
  state_cache->set_index_buffer(indexed ? indices : nullptr);
  return indexed;
}

// Places the object and writes its colours. pop_object has to follow before the next object,
// because object_pushed is cleared on entry and an open push would be forgotten.
[[gnu::hot]] void RenderContextGL::set_object(RenderOperation* geometry, ShaderGL*, IMaterial*,
                                              InstanceRenderState* parameters) {
  object_pushed = false;
  if (!parameters || !renderer || !state_cache) return;
  // The engine's row-vector world × world offset, in this matrix's order.
  const Matrix4D world = world_offset * parameters->world_matrix;
  if (renderer->get_capabilities().shaders && world_matrix_global) {
    world_matrix_global->set_value(world);
  }
  // Geometry placed by its own vertices leaves the model-view as it is: no
  // push, product and pop for the driver to take as a new matrix. The list's
  // callbacks run inside the push and may change the matrix.
  const bool callbacks =
      geometry && geometry->owner_list && !geometry->owner_list->components.empty();
  if (callbacks || std::memcmp(world.m, IDENTITY.m, sizeof(world.m)) != 0) {
    state_cache->push_matrix(GL_MODELVIEW);
    state_cache->mult_matrix(GL_MODELVIEW, world.m);
    object_pushed = true;
  }
  if (!renderer->fixed_pipeline_in_use()) {
    const float color[4] = {parameters->color.x, parameters->color.y, parameters->color.z,
                            parameters->color.w};
    state_cache->set_color(color);
  }
  if (override_color_global) override_color_global->set_value(parameters->color);
  // light_override remembers that the ambient colours of the first two lights were replaced. The
  // first later object without colours of its own puts back those kept by set_global_lights; the
  // objects after it need no light calls at all.
  if (parameters->material_light_enabled) {
    glLightfv(GL_LIGHT0, GL_AMBIENT, &parameters->material_light_color.x);
    glLightfv(GL_LIGHT1, GL_AMBIENT, &parameters->material_light_secondary_color.x);
    light_override = true;
  } else if (light_override) {
    glLightfv(GL_LIGHT0, GL_AMBIENT, &light_ambient[0].x);
    glLightfv(GL_LIGHT1, GL_AMBIENT, &light_ambient[1].x);
    light_override = false;
  }
}

// Undoes what set_object pushed, if it pushed. The flag is cleared, so a second call does nothing.
[[gnu::hot]] void RenderContextGL::pop_object() {
  if (object_pushed && state_cache) state_cache->pop_matrix(GL_MODELVIEW);
  object_pushed = false;
}

void RenderContextGL::set_point_lights(const LightIndexList& list) {
  // Start at zero and are uploaded whole, so lights of an earlier queue do not linger in unused
  // slots. Lights past the tenth in the list are dropped.
  std::array<Vector4D, kPointLightSlots> positions{};
  std::array<Vector4D, kPointLightSlots> colors{};
  int32_t written = 0;
  const LightSet* lights = frame ? frame->lights.get() : nullptr;
  const size_t n = std::min<size_t>(list.indices.size(), kPointLightSlots);
  for (size_t k = 0; k < n; ++k) {
    const uint32_t index = list.indices[k];
    // 0 and 1 are the global lights; an index past the frame's lights
    // (scene data) is skipped.
    if (index < 2 || !lights || index - 2 >= lights->other_lights.size()) continue;
    // List indices count the two global lights first, so index 5 is other_lights[3].
    const Light* light = lights->other_lights[index - 2].light;
    if (!light) continue;
    const float i = light->intensity;
    const float ambient[3] = {light->first_color.r * i, light->first_color.g * i,
                              light->first_color.b * i};
    const float diffuse[3] = {light->second_color.r * i, light->second_color.g * i,
                              light->second_color.b * i};
    // For each channel the part of the diffuse colour that the ambient colour covers, summed and
    // not averaged, so it stays below 3. White diffuse with ambient 0.5 gives 3 * 0.5 / 1.001,
    // about 1.5. A channel with no diffuse light adds 0.
    float share = 0.0f;
    for (int c = 0; c < 3; ++c) {
      share += std::min(diffuse[c], ambient[c]) / (diffuse[c] + kColorEpsilon);
    }
    positions[k] = Vector4D(light->position.x, light->position.y, light->position.z,
                            light->get_positional_influence_radius() * kInfluenceRadiusScale);
    colors[k] = Vector4D(diffuse[0] + kColorEpsilon, diffuse[1] + kColorEpsilon,
                         diffuse[2] + kColorEpsilon, share * kAmbientShareScale);
    ++written;
  }
  if (auto* p = vector_global("PointLight")) p->set_array(kPointLightSlots, positions.data());
  if (auto* p = vector_global("PointLightColor")) p->set_array(kPointLightSlots, colors.data());
  set_int("PointLightActiveCount", written);
}

// Hands the primary lights to the shaders and to the fixed-function lights, at most eight of them.
// The main camera's view is needed for the second part, so the frame has to be in place.
void RenderContextGL::set_global_lights(const LightSet& lights) {
  if (!renderer || !state_cache) return;
  const size_t count = std::min<size_t>(lights.primary_lights.size(), kFixedLights);
  std::vector<Vector4D> directions;
  struct Colors {
    Vector4D ambient, diffuse, specular;
  };
  std::vector<Colors> colors;
  for (size_t k = 0; k < count; ++k) {
    const Light* light = lights.primary_lights[k].light;
    // A missing light keeps its place with zeros. Skipping it would shift the later lights onto
    // other GL light numbers.
    if (!light) {
      directions.emplace_back(0, 0, 0, 0);
      colors.push_back({});
      continue;
    }
    // Normalises the direction. (0, 3, 4) has a length of about 5 and becomes (0, 0.6, 0.8), while
    // a zero direction is divided by about 0.001 and stays zero. The w of 0 tells GL that the
    // light is directional.
    const Vector3D& d = light->direction;
    const float length =
        std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + kDirectionEpsilon) + kDirectionEpsilon;
    directions.emplace_back(d.x / length, d.y / length, d.z / length, 0.0f);
    auto colour = [](const Float4& c) { return Vector4D(c.r, c.g, c.b, 0.0f); };
    colors.push_back(
        {colour(light->first_color), colour(light->second_color), colour(light->third_color)});
  }
  if (renderer->get_settings().shaders_enabled && renderer->get_capabilities().shaders) {
    if (auto* p = vector_global("WorldGlobalLightDirection")) {
      Vector4D first_two[2] = {};
      for (size_t k = 0; k < std::min<size_t>(2, directions.size()); ++k)
        first_two[k] = directions[k];
      p->set_array(2, first_two);
    }
  }
  state_cache->set_matrix_mode(GL_MODELVIEW);
  state_cache->push_matrix(GL_MODELVIEW);
  Camera* main = frame ? frame->cameras[0].get() : nullptr;
  // GL transforms a light's position by the model-view current at the time of the call, so the
  // main view must be loaded here to turn world directions into eye space. The push and pop leave
  // the caller's matrix as it was.
  state_cache->load_matrix(GL_MODELVIEW, main ? main->view.m : IDENTITY.m);
  for (int k = 0; k < kFixedLights; ++k) {
    const GLenum id = static_cast<GLenum>(GL_LIGHT0 + k);
    if (static_cast<size_t>(k) >= count) {
      glDisable(id);
      continue;
    }
    glEnable(id);
    glLightfv(id, GL_POSITION, &directions[static_cast<size_t>(k)].x);
    glLightfv(id, GL_DIFFUSE, &colors[static_cast<size_t>(k)].diffuse.x);
    glLightfv(id, GL_AMBIENT, &colors[static_cast<size_t>(k)].ambient.x);
    glLightfv(id, GL_SPECULAR, &colors[static_cast<size_t>(k)].specular.x);
  }
  state_cache->pop_matrix(GL_MODELVIEW);
  // Kept so that set_object can restore them after an object with light colours of its own. With
  // fewer than two lights the missing ones are black.
  for (size_t k = 0; k < 2; ++k) {
    light_ambient[k] = k < colors.size() ? colors[k].ambient : Vector4D(0, 0, 0, 0);
  }
  light_override = false;
}

// Draws one cascade's depth and publishes its matrix and its place in the shadow map. It opens and
// closes the pass and pops the camera's matrices itself, apart from execute_queue.
void RenderContextGL::shadow_map_pass(CustomRenderList& queue, RenderPassGL* pass) {
  if (!renderer || !state_cache || !pass) return;
  if (!shadow_maps_switched_on() || renderer->shader_model < 3) return;
  // Four cascades: a pass id outside 4 to 7 names none.
  if (queue.pass_id < 4 || queue.pass_id - 4 >= cascade_matrices.size()) {
    log_message("Shadow map queue with pass id " + std::to_string(queue.pass_id) +
                    " names no cascade, skipped",
                kModule, Logger::WARNING, __FILE__, __LINE__);
    return;
  }
  // Pass id 6 fills cascade 2, with the same index in the matrices and in the parameters.
  const size_t cascade = queue.pass_id - 4;
  if (!begin_pass(pass)) {
    pass->end();
    return;
  }
  // Must be set before set_camera, which then takes the shadow texture off the target about to be
  // drawn.
  technique_kind = TECHNIQUE_PASS_SHADOW_MAP;
  set_pass_globals(pass);
  Camera* camera = pass_camera(pass);
  set_camera(pass, &queue, camera);
  // The queue's own camera, when it has one, gives the published matrix; the pass's camera is the
  // fallback. With neither, the cascade keeps its earlier matrix.
  const Camera* source = queue.camera ? queue.camera.get() : camera;
  if (source) cascade_matrices[cascade] = source->view_projection;
  int32_t target_id = pass->get_single_target_id();
  if (target_id == -1) target_id = pass->get_target_id(1);
  float width = 0.0f;
  float height = 0.0f;
  std::array<int32_t, 4> rect{};
  if (const CSPRenderTargetGL* entry = renderer->get_target_cache().get(target_id)) {
    if (*entry) {
      width = static_cast<float>((*entry)->get_width());
      height = static_cast<float>((*entry)->get_height());
      rect = (*entry)->get_viewport();
    }
  }
  // Expressed as fractions of the target: the left edge, the bottom edge, the width and the room
  // left above the rectangle. In a 2048x2048 target, a rectangle at 1024, 512 of size 1024x512
  // gives 0.5, 0.25, 0.5 and 0.5. Without a target there is nothing to divide by, and the earlier
  // values stay.
  if (width > 0.0f && height > 0.0f) {
    const auto x = static_cast<float>(rect[0]);
    const auto y = static_cast<float>(rect[1]);
    const auto w = static_cast<float>(rect[2]);
    const auto h = static_cast<float>(rect[3]);
    cascade_params[cascade] = Vector4D(
        x / width * kCascadeParameterScale, y / height * kCascadeParameterScale,
        w / width * kCascadeParameterScale, (height - y - h) / height * kCascadeParameterScale);
  }
  set_matrix("ShadowMapGen", cascade_matrices[cascade]);
  // The cascade is drawn now: later passes read it.
  if (auto* cascades = matrix_global("ShadowMapCascades")) {
    cascades->set_array(4, cascade_matrices.data());
  }
  if (auto* params = vector_global("CascadeSMParams")) params->set_array(4, cascade_params.data());
  // Only depth is wanted. This has to follow set_pass_globals, which opens the colour channels;
  // they are opened again after the draw for the passes that come next.
  state_cache->set_color_mask(false, false, false, false);
  draw_queue_records(queue.instances, true);
  last_skinned = nullptr;
  state_cache->set_color_mask(true, true, true, true);
  if (camera_pushed) {
    state_cache->pop_matrix(GL_PROJECTION);
    state_cache->pop_matrix(GL_MODELVIEW);
    camera_pushed = false;
  }
  pass->end();
}

// Runs the passes of a technique over geometry that is already bound and returns their number. A
// pass that does not begin is neither drawn nor ended, while the technique is ended in every case.
// drawn carries the result of the last indexed draw, and a repeat is recorded from it only when
// there was a single pass.
[[gnu::hot]] int32_t RenderContextGL::draw_bound(ShaderGL& shader, int32_t technique, bool indexed,
                                                 GLenum mode, RenderOperation& geometry,
                                                 const InstanceRenderState* parameters,
                                                 bool& drawn) {
  drawn = false;
  const int32_t passes = shader.begin_technique(technique);
  for (int32_t pass = 0; pass < passes; ++pass) {
    if (!shader.begin_pass(pass, parameters)) continue;
    if (indexed) {
      // Merged index buffers hold absolute vertex numbers: the range starts
      // at this surface's first vertex.
      drawn = renderer->draw_indexed(mode, 0, geometry.base_vertex_index, geometry.vertex_count,
                                     geometry.start_index, geometry.index_count);
    } else {
      renderer->draw_arrays(mode, geometry.base_vertex_index, geometry.vertex_count);
    }
    shader.end_pass(parameters);
  }
  shader.end_technique();
  return passes;
}

// Sends the skeleton's matrices to the shader's "bones" parameter. The operation must have a
// skeleton, and its bone count is expected to fit the hardware limit, which the caller has tested;
// the count is capped here as well, so writes stay inside the palette.
void RenderContextGL::upload_bone_palette(RenderOperation& geometry, ShaderGL& shader,
                                          const InstanceRenderState* parameters) {
  const uint32_t max_bones = renderer->max_hardware_bones;
  if (bone_palette.empty()) bone_palette.resize(size_t{max_bones} * 3);
  // The shader is compared too, because "bones" belongs to one shader: the same operation drawn
  // with another one needs its own upload.
  if (&geometry != last_uploaded || &shader != last_uploaded_shader) {
    const AlignedVector<Matrix4D>& matrices = geometry.skeleton->get_skin_matrix_list();
    const auto* table = dynamic_cast<const BoneIndexTable*>(geometry.bone_palette.get());
    const uint32_t n = std::min(bone_count(geometry), max_bones);
    for (uint32_t i = 0; i < n; ++i) {
      // The vertices name palette slots and the table maps each slot to a skeleton bone: a first
      // byte of 17 puts bone 17 into slot 0. Without a table the slot is the bone.
      const uint32_t bone = table ? table->bytes[i] : i;
      // A remap byte from mesh data may name no bone: identity rows, as
      // the CPU skinner uses.
      const float* m = bone < matrices.size() ? matrices[bone].m : IDENTITY.m;
      // Only the first three rows of each matrix are sent, so bone i fills vectors 3i to 3i + 2
      // and 60 bones take 180 vectors.
      for (uint32_t row = 0; row < 3; ++row) {
        bone_palette[size_t{i} * 3 + row] =
            Vector4D(m[row * 4], m[row * 4 + 1], m[row * 4 + 2], m[row * 4 + 3]);
      }
    }
    if (auto* bones = dynamic_cast<VectorShaderParameter*>(
            shader.get_parameter(shader.find_parameter("bones")))) {
      bones->set_array(static_cast<int32_t>(n * 3), bone_palette.data());
    }
    last_uploaded = &geometry;
    last_uploaded_shader = &shader;
  }
  // Outside the test above, because these colours belong to the record and can differ between two
  // records of one operation. The pointer must lead to 48 floats, four for each of the twelve
  // colours.
  if (parameters && parameters->technique_variant == 5 && parameters->painting_colors) {
    const int32_t index = shader.find_parameter("PaintingColors");
    if (auto* painting = dynamic_cast<VectorShaderParameter*>(shader.get_parameter(index))) {
      Vector4D colors[12];
      for (size_t i = 0; i < 12; ++i) {
        const float* c = parameters->painting_colors + i * 4;
        colors[i] = Vector4D(c[0], c[1], c[2], c[3]);
      }
      painting->set_array(12, colors);
    }
  }
}

// Chooses between the repeat and the full path. Null arguments go to the full path, which returns
// on them. A recorded repeat implies that the renderer and the state cache were there, so
// repeats_last and draw_repeat use them untested.
[[gnu::hot]] void RenderContextGL::draw_renderable(InstanceRenderState* parameters,
                                                   RenderOperation* geometry,
                                                   GeometryChunk* vertex_data) {
  if (repeat.geometry && parameters && geometry && vertex_data &&
      repeats_last(*parameters, *geometry, *vertex_data)) {
    draw_repeat(*parameters, *geometry);
    return;
  }
  draw_renderable_as(parameters, geometry, vertex_data, false);
}

// True when the record would bind exactly what the last draw left bound: the same operation,
// chunk, variant and material, and a cache serial that has not moved since that draw.
[[gnu::hot]] bool RenderContextGL::repeats_last(const InstanceRenderState& parameters,
                                                const RenderOperation& geometry,
                                                const GeometryChunk& vertex_data) const {
  // Texture matrices are set as the pass binds its textures, which a
  // repeat leaves bound.
  return repeat.geometry == &geometry && repeat.vertex_data == &vertex_data &&
         repeat.variant == parameters.technique_variant &&
         repeat.material == geometry.material.get() && state_cache->get_serial() == repeat.serial &&
         parameters.texture_matrices.empty();
}

// What the full path does for an unskinned record without list callbacks,
// less what the record before left in place: the material wrote its values
// into the shader's properties (the per-object globals below are written
// over them either way), the buffers are bound, the technique is known,
// and the same operation's range was recorded and checked.
[[gnu::hot]] void RenderContextGL::draw_repeat(InstanceRenderState& parameters,
                                               RenderOperation& geometry) {
  ShaderGL& shader = *repeat.shader;
  // Repeats are never skinned, so this is the same 0 the full path would write.
  if (atlas_global) atlas_global->set_value(0.0f);
  set_object(&geometry, &shader, repeat.material, &parameters);
  if (!parameters.parameter_overrides.empty()) {
    set_material(&shader, repeat.material, &parameters);
  }
  parameters.last_technique = repeat.technique;
  if (shader.begin_technique(repeat.technique) > 0 && shader.repeat_first_pass(&parameters)) {
    // redraw_indexed is used only after an indexed draw of this range went through. If it did not,
    // the indexed draw takes the ordinary call again, and geometry without indices is drawn as
    // arrays.
    if (repeat.drawn) {
      renderer->redraw_indexed(repeat.mode, geometry.base_vertex_index, geometry.vertex_count,
                               geometry.start_index, geometry.index_count);
    } else if (repeat.indexed) {
      renderer->draw_indexed(repeat.mode, 0, geometry.base_vertex_index, geometry.vertex_count,
                             geometry.start_index, geometry.index_count);
    } else {
      renderer->draw_arrays(repeat.mode, geometry.base_vertex_index, geometry.vertex_count);
    }
    shader.end_pass(&parameters);
  }
  shader.end_technique();
  pop_object();
  ++renderer->frame_surfaces;
  // The matrix and colour calls of this draw may have moved the serial. Taking it again compares
  // the next record with the state left now; otherwise a run of repeats could stop after the first
  // one.
  repeat.serial = state_cache->get_serial();
}

// Treats any skeleton as one that skins, even if it is not marked as skinned. The flag also leaves
// out the atlas global, the list callbacks and the recording of a repeat.
void RenderContextGL::draw_renderable_skinned(InstanceRenderState* parameters,
                                              RenderOperation* geometry,
                                              GeometryChunk* vertex_data) {
  draw_renderable_as(parameters, geometry, vertex_data, true);
}

// Takes the operation's own material if it is ready and its shader has no failed program, else the
// renderer's default. The shader handle always belongs to the material returned. Both are null
// when there is no default material either, and callers then draw nothing.
[[gnu::hot]] CountedPtr<IMaterial> RenderContextGL::drawing_material(
    const RenderOperation& geometry, CountedPtr<IShader>& shader) const {
  CountedPtr<IMaterial> material = geometry.material;
  if (material && material->is_ready()) {
    shader = material->get_shader();
    if (!has_broken_shader(shader.get())) return material;
  }
  material = renderer->get_default_material();
  shader = material ? material->get_shader() : CountedPtr<IShader>();
  return material;
}

[[gnu::hot]] bool RenderContextGL::has_broken_shader(const IShader* shader) const {
  // Below shader model 2 passes draw without programs by design.
  if (renderer->shader_model < 2) return false;
  const auto* gl_shader = fast_cast<const ShaderGL>(shader);
  return gl_shader && gl_shader->has_failed_program();
}

[[gnu::hot]] void RenderContextGL::draw_renderable_as(InstanceRenderState* parameters,
                                                      RenderOperation* geometry,
                                                      GeometryChunk* vertex_data,
                                                      bool any_skeleton_skins) {
  // Cleared first, so that the early returns below leave no repeat behind. It is filled in again
  // only at the end, after a draw that qualifies.
  repeat.geometry = nullptr;
  if (!geometry || !vertex_data || !parameters || !renderer) return;
  CountedPtr<IShader> shader_handle;
  CountedPtr<IMaterial> material = drawing_material(*geometry, shader_handle);
  if (!material) return;
  auto* shader = fast_cast<ShaderGL>(shader_handle.get());
  if (!shader) return;
  material->refresh();

  bool gpu_skinned = false;
  bool cpu_skinned = false;
  bool hardware_possible = false;
  float atlas = 0.0f;
  Skeleton* skeleton = geometry->skeleton;
  // Skinning has three outcomes. Few enough bones and a shader with "bones" skin on the GPU, too
  // many bones skin on the CPU, and everything else is drawn from the chunk's own vertices.
  const bool skeleton_skins = skeleton && (skeleton->skinned || any_skeleton_skins);
  if (skeleton_skins) {
    atlas = 1.0f;
    hardware_possible = bone_count(*geometry) <= renderer->max_hardware_bones;
    if (hardware_possible) {
      // Without a "bones" parameter the shader cannot skin: drawn unskinned.
      if (shader->find_parameter("bones") >= 0) {
        upload_bone_palette(*geometry, *shader, parameters);
        gpu_skinned = true;
      }
    } else {
      // A chunk drawn again right after itself finds its skinned vertices still in place. One
      // skinned chunk is remembered, so drawing another in between means skinning the first again.
      if (vertex_data != last_skinned) {
        // Nothing skinned leaves a stale skin_offset: the record is skipped.
        if (!vertex_data->owner ||
            !skinner.skin_vertices(*vertex_data->owner, skeleton, *vertex_data, geometry)) {
          return;
        }
        last_skinned = vertex_data;
      }
      cpu_skinned = true;
    }
  }
  if (!any_skeleton_skins && atlas_global) atlas_global->set_value(atlas);
  bool indexed = false;
  // The skinned copy replaces the first stream and starts at the offset stored in the chunk. The
  // indices are still the chunk's own, so the copy has to keep the order of the vertices. The
  // second stream is switched off.
  if (cpu_skinned) {
    auto* skinned = dynamic_cast<VertexBufferGL*>(
        renderer->get_skinning_buffer(vertex_data->vertex_count).get());
    if (!skinned) return;
    state_cache->set_vertex_buffer(skinned, 0, vertex_data->skin_offset);
    state_cache->set_vertex_buffer(nullptr, 1, 0);
    auto* indices = dynamic_cast<IndexBufferGL*>(vertex_data->index_buffer.get());
    indexed = indices && geometry->index_count > 0;
    state_cache->set_index_buffer(indexed ? indices : nullptr);
  } else {
    indexed = bind_geometry(geometry, vertex_data);
  }

  // Picks the technique. Variant 0 goes by how the vertices are skinned, and CPU skinning counts
  // as plain geometry since the vertices arrive finished. Variants 1 to 7 name the geometry kind
  // directly, 8 looks the technique up by name and higher ones carry its number. Variant 5 needs
  // hardware skinning, so a record that has no skeleton or too many bones falls back to kind 0.
  const int32_t variant = parameters->technique_variant;
  int32_t technique = -1;
  if (variant == 0) {
    technique = shader->get_technique(technique_kind, gpu_skinned ? 1 : 0, 0);
  } else if (variant >= 1 && variant <= 7) {
    const bool static_cell = !hardware_possible && variant == 5;
    technique = shader->get_technique(technique_kind, static_cell ? 0 : variant, 0);
  } else if (variant == 8) {
    technique = shader->find_technique(parameters->technique_name.c_str());
  } else if (variant > 8) {
    technique = parameters->stored_technique;
  }
  // Leaves before set_object, so no matrix is pushed that would need a pop.
  if (technique == -1) return;

  set_object(geometry, shader, material.get(), parameters);
  set_material(shader, material.get(), parameters);
  // Runs after the object's and the material's values are set and before the technique begins, so
  // what a component changes is the last word before the draw.
  if (!any_skeleton_skins && geometry->owner_list) {
    for (const CountedPtr<RenderListComponent>& component : geometry->owner_list->components) {
      if (component) component->before_object_draw();
    }
  }
  parameters->last_technique = technique;
  const GLenum mode = RenderizerGL::primitive_gl_mode(vertex_data->kind);
  bool drawn = false;
  const int32_t passes =
      draw_bound(*shader, technique, indexed, mode, *geometry, parameters, drawn);
  pop_object();
  // Counts records drawn, not passes: a technique of three passes adds one.
  ++renderer->frame_surfaces;
  // One pass only: a later pass may bind other textures to the units the
  // first pass's bindings left, which a repeat would not bind again.
  const bool callbacks = geometry->owner_list && !geometry->owner_list->components.empty();
  // A cache that sends every request on (switched off) must see them all.
  if (in_queue && state_cache && state_cache->is_enabled() && !any_skeleton_skins &&
      !skeleton_skins && !callbacks && passes == 1 && variant >= 0 && variant < 8 &&
      material.get() == geometry->material.get() && parameters->texture_matrices.empty()) {
    // A repeat compares the operation's own material, so a draw that fell back to the default one
    // is not recorded. Variants from 8 up are left out because their technique comes from the
    // record's own name or number, which repeats_last does not compare.
    repeat.geometry = geometry;
    repeat.vertex_data = vertex_data;
    repeat.material = material.get();
    repeat.shader = shader;
    repeat.variant = variant;
    repeat.technique = technique;
    repeat.mode = mode;
    repeat.indexed = indexed;
    repeat.drawn = drawn;
    // Read after pop_object, so that the pop of this draw does not count as a change.
    repeat.serial = state_cache->get_serial();
  }
}

// Unlike draw_renderable_as, the variants below 8 do not choose the geometry kind here; the
// caller's way of instancing does. Returns -1 when there is no technique, and callers then skip
// the record.
int32_t RenderContextGL::instance_technique(ShaderGL& shader, const InstanceRenderState& parameters,
                                            int32_t geometry) const {
  const int32_t variant = parameters.technique_variant;
  if (variant < 8) return shader.get_technique(technique_kind, geometry, 0);
  if (variant == 8) return shader.find_technique(parameters.technique_name.c_str());
  return parameters.stored_technique;
}

void RenderContextGL::draw_instanced(CustomRenderInstance& record) {
  InstanceRenderState* parameters = record.state.get();
  const bool hardware = renderer && state_cache && uniform_buffer != 0 &&
                        (renderer->caps & kHardwareInstancingBit) != 0 &&
                        renderer->get_capabilities().draw_instanced;
  // Whatever rules out hardware instancing sends the whole record to the batch path, which draws
  // the same instances one by one. A count above the limit is not split into several draws. The
  // limit must keep the matrices within kUniformBufferBytes, since the copy below is not measured
  // against the buffer.
  if (!hardware || !parameters || !parameters->instancing_buffer ||
      parameters->instance_count > kMaxHardwareInstances) {
    draw_instance_batch(record);
    return;
  }
  RenderOperation* geometry = record.operation;
  GeometryChunk* vertex_data = record.chunk;
  if (!geometry || !vertex_data) return;
  CountedPtr<IShader> shader_handle;
  CountedPtr<IMaterial> material = drawing_material(*geometry, shader_handle);
  if (!material) return;
  auto* shader = dynamic_cast<ShaderGL*>(shader_handle.get());
  const std::vector<uint8_t>& bytes = parameters->instancing_buffer->bytes;
  // The stated count is capped to the whole matrices in the buffer. At 64 bytes each, 200 bytes
  // hold three, so a count of 5 draws 3.
  const size_t count =
      std::min<size_t>(parameters->instance_count, bytes.size() / sizeof(Matrix4D::m));
  if (!shader || count == 0) return;
  bind_geometry(geometry, vertex_data);
  material->refresh();
  const int32_t technique = instance_technique(*shader, *parameters, TECHNIQUE_GEOMETRY_INSTANCING);
  if (technique == -1) return;
  const auto used = static_cast<GLsizeiptr>(count * sizeof(Matrix4D::m));
  gl::glBindBufferARB(GL_UNIFORM_BUFFER_EXT, uniform_buffer);
  // Orphaned first: the driver need not wait for the last draw from it.
  gl::glBufferDataARB(GL_UNIFORM_BUFFER_EXT, kUniformBufferBytes, nullptr, GL_STREAM_DRAW);
  // With range mapping only the bytes in use are mapped; the older call maps the whole buffer.
  void* mapped = renderer->get_capabilities().map_buffer_range
                     ? gl::glMapBufferRange(GL_UNIFORM_BUFFER_EXT, 0, used,
                                            GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT)
                     : gl::glMapBufferARB(GL_UNIFORM_BUFFER_EXT, GL_WRITE_ONLY_ARB);
  if (mapped) {
    std::memcpy(mapped, bytes.data(), static_cast<size_t>(used));
    gl::glUnmapBufferARB(GL_UNIFORM_BUFFER_EXT);
  }
  gl::glBindBufferARB(GL_UNIFORM_BUFFER_EXT, 0);
  // Without the matrices there is nothing to place. The buffer is already unbound and no object
  // matrix is pushed yet, so nothing has to be undone.
  if (!mapped) return;
  // The instances place themselves; the object's matrix must not be used.
  std::memset(parameters->world_matrix.m, 0xFF, sizeof(parameters->world_matrix.m));
  // Bytes of 0xFF read as NaN floats. The product in set_object then differs from the identity, so
  // a matrix is pushed and pop_object below takes it back. The record's own world matrix is lost
  // by this.
  set_object(geometry, shader, material.get(), parameters);
  set_material(shader, material.get(), parameters);
  parameters->last_technique = technique;
  const GLenum mode = RenderizerGL::primitive_gl_mode(vertex_data->kind);
  const int32_t passes = shader->begin_technique(technique);
  shader->bind_uniform_buffer("InstancingBuffer", uniform_buffer);
  for (int32_t pass = 0; pass < passes; ++pass) {
    if (!shader->begin_pass(pass, parameters)) continue;
    renderer->draw_indexed_instanced(mode, 0, geometry->base_vertex_index, geometry->vertex_count,
                                     geometry->start_index, geometry->index_count,
                                     static_cast<uint32_t>(count));
    shader->end_pass(parameters);
  }
  shader->end_technique();
  pop_object();
  ++renderer->frame_surfaces;
}

// Draws the instances one at a time, for records that cannot use the hardware path. All instances
// of a pass share one begin_pass, and only "InstancingData" changes between them. The record's
// world matrix is overwritten here too.
void RenderContextGL::draw_instance_batch(CustomRenderInstance& record) {
  InstanceRenderState* parameters = record.state.get();
  RenderOperation* geometry = record.operation;
  GeometryChunk* vertex_data = record.chunk;
  if (!parameters || !geometry || !vertex_data || !renderer || !state_cache) return;
  CountedPtr<IShader> shader_handle;
  CountedPtr<IMaterial> material = drawing_material(*geometry, shader_handle);
  if (!material) return;
  auto* shader = dynamic_cast<ShaderGL*>(shader_handle.get());
  if (!shader || !parameters->instancing_buffer || parameters->instance_count == 0) return;
  // The count comes with the buffer: never read past its bytes.
  const std::vector<uint8_t>& bytes = parameters->instancing_buffer->bytes;
  const size_t count =
      std::min<size_t>(parameters->instance_count, bytes.size() / sizeof(Matrix4D::m));
  if (count == 0) return;
  const bool indexed = bind_geometry(geometry, vertex_data);
  material->refresh();
  const int32_t technique = instance_technique(*shader, *parameters, TECHNIQUE_GEOMETRY_DRAW_ARRAY);
  if (technique == -1) return;
  // With the offset undone, set object's world matrix is the identity: each
  // instance's matrix places it.
  parameters->world_matrix = inverse_world_offset;
  set_object(geometry, shader, material.get(), parameters);
  set_material(shader, material.get(), parameters);
  parameters->last_technique = technique;
  auto* instance_data = vector_global("InstancingData");
  // Looked up once for the whole batch. The pass has already begun when an instance's rows are
  // written, so each change is handed on with update_global.
  ShaderPropertyGL* instance_record = find_shader_global_record("InstancingData");
  const GLenum mode = RenderizerGL::primitive_gl_mode(vertex_data->kind);
  const int32_t passes = shader->begin_technique(technique);
  for (int32_t pass = 0; pass < passes; ++pass) {
    if (!shader->begin_pass(pass, parameters)) continue;
    for (size_t i = 0; i < count; ++i) {
      // Copied out because the buffer is a plain byte vector; reading it through a float pointer
      // would break the aliasing rules.
      float m[16];
      std::memcpy(m, bytes.data() + i * sizeof(m), sizeof(m));
      if (instance_data) {
        const Vector4D rows[4] = {
            Vector4D(m[0], m[1], m[2], m[3]), Vector4D(m[4], m[5], m[6], m[7]),
            Vector4D(m[8], m[9], m[10], m[11]), Vector4D(m[12], m[13], m[14], m[15])};
        instance_data->set_array(4, rows);
        shader->update_global(instance_record);
      }
      if (indexed) {
        renderer->draw_indexed(mode, 0, geometry->base_vertex_index, geometry->vertex_count,
                               geometry->start_index, geometry->index_count);
      } else {
        renderer->draw_arrays(mode, geometry->base_vertex_index, geometry->vertex_count);
      }
    }
    shader->end_pass(parameters);
  }
  shader->end_technique();
  pop_object();
  ++renderer->frame_surfaces;
}

// Draws the quads with "impostor.basic" and the mesh's two impostor textures. The material
// argument is only tested for null.
void RenderContextGL::draw_impostors(IMaterial* material, Mesh& mesh, const void* vertices,
                                     uint16_t quad_count) {
  if (!material || !renderer || !vertices || quad_count == 0) return;
  // Created at the first use and kept. If creation fails the member stays null, and the next call
  // tries again.
  if (!impostor_material) {
    impostor_material = renderer->create_material("impostor.basic");
    if (!impostor_material) return;
  }
  CountedPtr<IShader> shader_handle = impostor_material->get_shader();
  auto* shader = dynamic_cast<ShaderGL*>(shader_handle.get());
  if (!shader) return;
  auto set_texture = [&](const char* name, uint32_t texture_id) {
    if (auto* t =
            MaterialParameter::as_resource(shader->get_parameter(shader->find_parameter(name)))) {
      t->set_texture_by_id(static_cast<int32_t>(texture_id));
    }
  };
  set_texture("tAlbedo", mesh.impostor_texture_id);
  set_texture("tNormal", mesh.impostor_second_texture_id);
  const int32_t passes = shader->begin_technique(0);
  for (int32_t pass = 0; pass < passes; ++pass) {
    if (!shader->begin_pass(pass, nullptr)) continue;
    // Each quad is two triangles with corners of their own, so 100 quads take 600 vertices and 200
    // triangles. The caller's vertices must match that layout. The count is widened first because
    // 65535 quads need 393210 vertices, more than 16 bits hold.
    renderer->draw_user_primitives(GeometryChunk::PRIM_TRIANGLES, vertices,
                                   uint32_t{quad_count} * 6, uint32_t{quad_count} * 2);
    shader->end_pass(nullptr);
  }
  shader->end_technique();
}

// Draws a four-vertex quad with the pass's own shader and no camera of its own. If the shader or
// the quad is missing nothing is drawn, but the pass is still opened, cleared and ended.
void RenderContextGL::post_process_pass(RenderPassGL* pass) {
  if (!pass || !renderer || !state_cache) return;
  if (!begin_pass(pass)) {
    pass->end();
    return;
  }
  Camera* main = frame ? frame->cameras[0].get() : nullptr;
  if (main && find_shader_global("DepthLinearizationParams")) {
    const float n = main->get_near();
    const float f = main->get_far();
    // Equal or zero plane distances would divide by zero; both globals then keep their earlier
    // values.
    if (f != n && n != 0.0f && f != 0.0f) {
      // With these, depth is x + y / distance, so a shader gets the distance back as y / (depth -
      // x). Planes at 1 and 101 give 1.01 and -1.01: distance 1 has depth 0 and distance 101 has
      // depth 1.
      set_vector("DepthLinearizationParams", Vector4D(f / (f - n), -(n * f) / (f - n), 0, 0));
      set_vector("FrustumPlanes", Vector4D(n, f, kFrustumReciprocal / n, kFrustumReciprocal / f));
    }
  }
  CountedPtr<IShader> shader_handle = pass->get_shader();
  auto* shader = dynamic_cast<ShaderGL*>(shader_handle.get());
  auto* quad = dynamic_cast<VertexBufferGL*>(screen_quad.get());
  if (shader && quad) {
    if (CountedPtr<IMaterial> material = shader->get_default_material()) material->refresh();
    state_cache->set_vertex_buffer(quad, 0, 0);
    state_cache->set_vertex_buffer(nullptr, 1, 0);
    state_cache->set_index_buffer(nullptr);
    // A negative technique number means none was chosen, and the first one is used.
    const int32_t passes = shader->begin_technique(std::max(pass->get_technique(), 0));
    for (int32_t p = 0; p < passes; ++p) {
      if (!shader->begin_pass(p, nullptr)) continue;
      renderer->draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
      shader->end_pass(nullptr);
    }
    shader->end_technique();
  }
  pass->end();
}

// Copies one render target into another by drawing its texture over the full destination with the
// fixed pipeline. begin_pass has resolved the target drawn before, so the source holds finished
// pixels. A missing source, destination or quad leaves only the opening and ending of the pass.
void RenderContextGL::scale_pass(RenderPassGL* pass) {
  if (!pass || !renderer || !state_cache) return;
  if (!begin_pass(pass)) {
    pass->end();
    return;
  }
  const NamedSlotCache<CSPRenderTargetGL>& targets = renderer->get_target_cache();
  const CSPRenderTargetGL* source = targets.get(pass->get_scale_source_id());
  const CSPRenderTargetGL* destination = targets.get(pass->get_scale_destination_id());
  auto* quad = dynamic_cast<VertexBufferGL*>(screen_quad.get());
  if (source && *source && destination && *destination && quad) {
    const RenderTargetGL& from = **source;
    const RenderTargetGL& to = **destination;
    // Each texture unit has its own matrix stack in GL, so unit 0 must be active before the
    // texture matrix is pushed, and still be active when it is popped.
    state_cache->set_active_texture(0);
    state_cache->bind_texture(0, from.get_texture(), from.get_texture_target());
    state_cache->set_matrix_mode(GL_TEXTURE);
    state_cache->push_matrix(GL_TEXTURE);
    state_cache->load_identity(GL_TEXTURE);
    if (&from == renderer->get_main_render_target()) {
      // The screen target holds the window's viewport somewhere inside it.
      const float width = static_cast<float>(from.get_width());
      const float height = static_cast<float>(from.get_height());
      if (width > 0 && height > 0) {
        Matrix4D scale = IDENTITY;
        // The part of the screen target the last pass into it drew, else
        // the window's newest viewport.
        std::array<int32_t, 4> v = from.get_viewport();
        if (v[2] <= 0 && !renderer->get_viewports().empty()) {
          const RenderizerGL::Viewport& newest = renderer->get_viewports().back();
          v = {newest.x, newest.y, newest.width, newest.height};
        }
        // Maps the quad's 0 to 1 onto the drawn part. In a 2048x1024 target with a viewport of
        // 512, 0, 1024, 768, the horizontal coordinate runs from 0.25 to 0.75 and the vertical one
        // from 0 to 0.75. The translation is set after the scale, so it is not scaled itself.
        if (renderer->get_capabilities().texture_non_power_of_two && v[2] > 0 && v[3] > 0) {
          scale.load_scale(static_cast<float>(v[2]) / width, static_cast<float>(v[3]) / height, 1);
          scale.set_translation(
              Vector3D(static_cast<float>(v[0]) / width, static_cast<float>(v[1]) / height, 0));
        } else if (from.get_texture_target() != GL_TEXTURE_2D) {
          // Rectangle textures are addressed in pixels.
          scale.load_scale(width, height, 1);
        }
        state_cache->load_matrix(GL_TEXTURE, scale.m);
      }
    }
    // Replaces the viewport begin_pass chose: a copy covers the whole destination.
    glViewport(0, 0, static_cast<GLsizei>(to.get_width()), static_cast<GLsizei>(to.get_height()));
    state_cache->use_program(0);
    state_cache->set_server_state(false, 3);
    state_cache->set_server_state(false, 7);
    state_cache->set_server_state(false, 8);
    state_cache->set_server_state(false, 0);
    state_cache->set_server_state(false, 1);
    state_cache->set_server_state(false, 2);
    state_cache->set_color(StateCacheGL::Rgba8{255, 255, 255, 255});
    state_cache->set_enabled_texture_units(1);
    // The texture's colour is written as it is, without the vertex colour or lighting mixed in.
    state_cache->set_tex_env(0, 0, GL_REPLACE);
    state_cache->set_vertex_buffer(quad, 0, 0);
    state_cache->set_vertex_buffer(nullptr, 1, 0);
    state_cache->set_index_buffer(nullptr);
    state_cache->set_depth_mask(false);
    state_cache->set_matrix_mode(GL_PROJECTION);
    // With both matrices at identity the quad's positions are clip coordinates and need no camera.
    // The texture, projection and model-view pushes are each popped below, which leaves the stacks
    // level.
    state_cache->push_matrix(GL_PROJECTION);
    state_cache->load_identity(GL_PROJECTION);
    state_cache->push_matrix(GL_MODELVIEW);
    state_cache->load_identity(GL_MODELVIEW);
    renderer->draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
    state_cache->pop_matrix(GL_MODELVIEW);
    state_cache->pop_matrix(GL_PROJECTION);
    state_cache->pop_matrix(GL_TEXTURE);
  }
  pass->end();
}

// Draws the surfaces of the in-game GUI and leaves the pass running; begin_pass ends it when
// another pass takes over.
void RenderContextGL::in_game_gui_pass(CustomRenderList& queue, RenderPassGL* pass) {
  if (!pass || !renderer || !state_cache) return;
  const bool drawable = begin_pass(pass);
  // Done even when nothing is drawn. The array switches in gui_surface_state are recorded in the
  // bound vertex array object, so none may be bound by then.
  state_cache->bind_vertex_array(0);
  if (!drawable || queue.instances.empty()) return;
  gui_surface_state();
  technique_kind = TECHNIQUE_PASS_FORWARD;
  set_pass_globals(pass);
  draw_gui_surface_records(queue, false);
}

// Draws the records that have a surface but no operation into the pass already running. A queue
// without such records returns before any state is touched.
void RenderContextGL::draw_gui_surfaces(CustomRenderList& queue) {
  if (!renderer || !state_cache) return;
  const bool any = std::any_of(queue.instances.begin(), queue.instances.end(),
                               [](const CustomRenderInstance* record) {
                                 return record && record->surface && !record->operation;
                               });
  if (!any) return;
  state_cache->bind_vertex_array(0);
  gui_surface_state();
  // The records carry the whole transform with the main view.
  state_cache->push_matrix(GL_MODELVIEW);
  // The record matrices are multiplied onto the current model-view, so a camera left there by an
  // earlier step would be applied twice.
  state_cache->load_identity(GL_MODELVIEW);
  draw_gui_surface_records(queue, true);
  state_cache->pop_matrix(GL_MODELVIEW);
  // gui_surface_state closed the depth mask; the draws that follow in the running pass need it
  // open.
  state_cache->set_depth_mask(true);
}

// The state both GUI paths start from: no program, no vertex or index buffer and no depth writes.
// The caller must have unbound the vertex array object, the renderer and the state cache must
// exist, and nothing is restored here.
void RenderContextGL::gui_surface_state() {
  state_cache->set_depth_mask(false);
  state_cache->set_server_state(true, 0);
  state_cache->set_server_state(false, 1);
  state_cache->set_server_state(false, 9);
  state_cache->set_server_state(false, 4);
  state_cache->set_server_state(false, 7);
  state_cache->set_server_state(false, 3);
  state_cache->set_server_state(false, 8);
  // Generic attribute arrays exist only with vertex programs; without them the calls would be GL
  // errors.
  if (renderer->get_capabilities().vertex_program) {
    state_cache->set_vertex_attrib_array(14, false);
    state_cache->set_vertex_attrib_array(15, false);
  }
  state_cache->set_client_state(true, 5);
  state_cache->set_client_state(false, 4);
  state_cache->set_client_state(false, 1);
  state_cache->set_client_state(false, 7);
  state_cache->set_client_state(false, 8);
  state_cache->set_vertex_buffer(nullptr, 0, 0);
  state_cache->set_index_buffer(nullptr);
  // While an array buffer is bound, GL takes vertex pointers as offsets into it and not as
  // addresses in memory.
  state_cache->bind_array_buffer(0);
  state_cache->use_program(0);
}

// Draws the surfaces of ordinary records one by one under an identity projection, so the main view
// and the record's matrix do all the placing. With surfaces_only, records that also have an
// operation are passed over, leaving them to the ordinary draw path. Without a main camera the
// view is the identity.
void RenderContextGL::draw_gui_surface_records(CustomRenderList& queue, bool surfaces_only) {
  state_cache->push_matrix(GL_PROJECTION);
  state_cache->load_identity(GL_PROJECTION);
  Camera* main = frame ? frame->cameras[0].get() : nullptr;
  const Matrix4D& main_view = main ? main->view : IDENTITY;
  for (CustomRenderInstance* record : queue.instances) {
    if (!record || record->draw_kind != CustomRenderInstance::DRAW_ORDINARY || !record->surface ||
        !record->state || (surfaces_only && record->operation)) {
      continue;
    }
    // The engine's row-vector record matrix × view, in this matrix's order.
    const Matrix4D placed = main_view * record->state->world_matrix;
    // Pushed and popped for every record, or each surface would inherit the placement of those
    // before it.
    state_cache->push_matrix(GL_MODELVIEW);
    state_cache->mult_matrix(GL_MODELVIEW, placed.m);
    renderer->draw_surface_immediate(*record->surface);
    state_cache->pop_matrix(GL_MODELVIEW);
  }
  state_cache->pop_matrix(GL_PROJECTION);
}
