// The frame of one view: the render path's passes by kind, the final
// composite into the window, the fixed path without a render path, and the
// oblique near plane of reflections.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/render_target_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/render_lists/render_list_set.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderer/render_path_enums.h"
#include "core_engine/graphics/engine3d/renderizer/camera.h"
#include "core_engine/graphics/engine3d/renderizer/custom_renderer.h"
#include "core_engine/graphics/engine3d/renderizer/render_record_constants.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/config/engine_global_vars.h"
#include "core_engine/misc/config/global_vars.h"

namespace {

// The multisample buffer's clear colour at the start of a render path.
constexpr StateCacheGL::Rgba8 kFrameClearColor = {0, 0, 0, 255};
// State-cache server state 13: depth clamp.
constexpr int kDepthClampState = 13;
constexpr int kScissorTestState = 2;
constexpr int kBlendState = 1;
constexpr int kDepthTestState = 0;
// Texture environment target 0, parameter 0: GL_TEXTURE_ENV_MODE.
constexpr int kTexEnv = 0;
constexpr int kTexEnvMode = 0;
// Generic attribute arrays the draw context's shaders may leave on.
constexpr int kInstanceAttributeArrays[2] = {14, 15};
// Oblique near plane: the clip-space corner opposite the plane, and the
// factor that keeps the far plane beyond it (Lengyel).
constexpr float kCornerDepth = 1.0f;
constexpr float kObliqueScale = 2.0f;
// Below this the plane misses the view volume: the projection stays.
constexpr float kObliqueEpsilon = 1e-6f;
// Attachment dump suffixes: depth, then colour outputs 0 to 3.
constexpr const char* kAttachmentSuffixes[RenderPassGL::kAttachments] = {
    "depth", "color0", "color1", "color2", "color3"};

EngineGlobalVars* engine_vars() {
  return dynamic_cast<EngineGlobalVars*>(GlobalVars::get_instance());
}

int dump_switch() {
  EngineGlobalVars* vars = engine_vars();
  return vars ? vars->dbg_render_paths : 0;
}

// One request dumps one frame: the field, and the variable when the client
// registered it, so the console and the configuration read 0 too.
void clear_dump_switch() {
  EngineGlobalVars* vars = engine_vars();
  if (!vars) return;
  vars->dbg_render_paths = 0;
  if (vars->is_var("dbg_render_paths", GlobalVars::VAR)) vars->set_int_var("dbg_render_paths", 0);
}

bool shadow_maps_enabled() {
  EngineGlobalVars* vars = engine_vars();
  return vars && vars->vg_enable_shadowmaps != 0;
}

float dot(const Vector4D& a, const Vector4D& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

float sign_of(float value) {
  return value > 0.0f ? 1.0f : value < 0.0f ? -1.0f : 0.0f;
}

// The camera's matrices, put back when the scope ends.
class CameraMatrices {
 public:
  explicit CameraMatrices(Camera* camera) : camera(camera) {
    if (!camera) return;
    view = camera->view;
    inverse_view = camera->inverse_view;
    projection = camera->projection;
    flags = camera->flags;
  }
  ~CameraMatrices() {
    if (!camera) return;
    camera->set_matrices(projection, view, &inverse_view);
    camera->flags = flags;
  }
  CameraMatrices(const CameraMatrices&) = delete;
  CameraMatrices& operator=(const CameraMatrices&) = delete;

  Camera* camera;
  Matrix4D view = IDENTITY;
  Matrix4D inverse_view = IDENTITY;
  Matrix4D projection = IDENTITY;
  uint32_t flags = 0;
};

}  // namespace

Vector4D RenderizerGL::reflection_clip_plane() {
  return {0.0f, 1.0f, 0.0f, -kReflectionHeight};
}

Matrix4D RenderizerGL::apply_oblique_clip_plane(const Matrix4D& view, const Matrix4D& projection,
                                                const Vector4D& plane) {
  // Planes map into clip space by the inverse transpose of projection × view.
  Matrix4D plane_to_clip = projection * view;
  if (!plane_to_clip.set_as_inverse()) return projection;
  plane_to_clip.transpose();
  Vector4D clip_plane = plane_to_clip * plane;
  // The eye lies along clip (0, 0, -1, 0): with a positive third component
  // it is on the negative side, the side that gets clipped.
  if (clip_plane.z < 0.0f) clip_plane *= -1.0f;
  const Vector4D corner(sign_of(clip_plane.x), sign_of(clip_plane.y), kCornerDepth, kCornerDepth);
  const float along = dot(clip_plane, corner);
  if (along <= kObliqueEpsilon) return projection;
  clip_plane *= kObliqueScale / along;
  // New depth row: the plane's clip-space row through the projection,
  // minus the w row, so the plane lands on NDC z = -1.
  Matrix4D result = projection;
  for (int column = 0; column < 4; ++column) {
    const Vector4D col = projection.get_col(column);
    result.m[4 * column + 2] = dot(clip_plane, col) - col.w;
  }
  return result;
}

void RenderizerGL::dump_pass_targets(RenderPassGL& pass, uint32_t index) {
  const std::string& name = pass.get_description().name;
  auto save = [&](int32_t target_id, const char* suffix) {
    const CSPRenderTargetGL* entry = targets.get(target_id);
    if (entry == nullptr || !*entry) return;
    CSPRenderTargetGL target = *entry;
    pass.resolve();
    target->resolve();
    save_texture_buffer(target->get_texture(), render_attachment_dump_name(index, name, suffix),
                        target->get_texture_target());
  };
  state_cache->push_framebuffer();
  const int32_t single = pass.get_single_target_id();
  if (single != -1) {
    save(single, kAttachmentSuffixes[1]);
  } else {
    for (int i = 0; i < RenderPassGL::kAttachments; ++i) {
      const int32_t id = pass.get_target_id(i);
      if (id != -1) save(id, kAttachmentSuffixes[i]);
    }
  }
  state_cache->pop_framebuffer();
}

void RenderizerGL::draw_pass(RenderPassGL& pass, RenderListSet& set, FrameRun& run) {
  FrameDrawContext& draw = *frame_context;
  const RenderPassDescription& description = pass.get_description();
  const bool fbo = capabilities.framebuffer_object;
  const bool reflection_bit = (renderer_flags & FLAG_REFLECTIONS) != 0;
  Camera* camera = set.frame_state ? set.frame_state->cameras[0].get() : nullptr;
  auto queue = [&set](uint32_t list) -> CustomRenderList* { return set.lists[list].get(); };
  // Draws with the camera's projection clipped at the reflection plane, in
  // wireframe when asked; the camera gets its matrices back.
  auto draw_reflected = [&](auto&& draw_it) {
    state_cache->set_wireframe(settings.wireframe);
    {
      CameraMatrices saved(camera);
      if (camera) {
        const Matrix4D clipped =
            apply_oblique_clip_plane(saved.view, saved.projection, reflection_clip_plane());
        camera->set_matrices(clipped, saved.view, &saved.inverse_view);
      }
      draw_it();
    }
    state_cache->set_wireframe(false);
  };

  if (description.has_custom_renderer) {
    CustomRenderer* custom = find_custom_renderer(description.custom_renderer);
    if (!custom) {
      draw.begin_pass(&pass);
      return;
    }
    if (description.usage == RENDER_REFLECTION_SCENE) {
      if (fbo && reflection_bit) draw_reflected([&] { custom->render(&pass); });
      return;
    }
    state_cache->set_wireframe(settings.wireframe);
    custom->render(&pass);
    state_cache->set_wireframe(false);
    return;
  }

  switch (description.usage) {
    case RENDER_SCENE:
      if (CustomRenderList* list = queue(RenderListSet::LIST_SCENE)) {
        state_cache->set_wireframe(settings.wireframe);
        state_cache->set_server_state(true, kDepthClampState);
        draw.execute_queue(*list, &pass);
        state_cache->set_server_state(false, kDepthClampState);
        state_cache->set_wireframe(false);
      }
      break;
    case RENDER_REFLECTION_SCENE:
      if (!fbo || !reflection_bit || water_lod <= 1) break;
      if (CustomRenderList* list = queue(RenderListSet::LIST_REFLECTION)) {
        draw_reflected([&] { draw.execute_queue(*list, &pass); });
      }
      break;
    case RENDER_TRANSPARENT_SCENE:
      if (CustomRenderList* list = queue(RenderListSet::LIST_TRANSPARENT)) {
        state_cache->set_wireframe(settings.wireframe);
        draw.execute_queue(*list, &pass);
        state_cache->set_wireframe(false);
      }
      break;
    case SHADOWMAP_GENERATION: {
      if (!fbo) break;
      // Four cascade lists: later shadow passes find no queue.
      const uint32_t cascade = run.cascade++;
      if (cascade >= kCascadeLists || !shadow_maps_enabled()) break;
      CustomRenderList* list = queue(RenderListSet::LIST_FIRST_CASCADE + cascade);
      if (list && list->frame_number == frame_number) draw.shadow_map_pass(*list, &pass);
      break;
    }
    case RENDER_TO_GBUFFER:
      if (!fbo) break;
      if (CustomRenderList* list = queue(RenderListSet::LIST_SCENE))
        draw.execute_queue(*list, &pass);
      break;
    case IMPOSTOR_GENERATION:
      if (CustomRenderList* list = queue(RenderListSet::LIST_SCENE)) {
        CameraMatrices saved(impostor_capture ? camera : nullptr);
        if (impostor_capture && camera) {
          const float size = impostor_size / kImpostorSizeDivisor;
          Matrix4D ortho;
          ortho.set_orthogonal_rh(size, size, camera->get_near(), camera->get_far());
          camera->set_matrices(ortho, saved.view, &saved.inverse_view);
        }
        draw.execute_queue(*list, &pass);
      }
      break;
    case IN_GAME_GUI:
      if (CustomRenderList* list = queue(RenderListSet::LIST_GUI)) {
        draw.in_game_gui_pass(*list, &pass);
      }
      break;
    case CUSTOM:
      if (!fbo) break;
      if (CustomRenderer* custom = find_custom_renderer(description.custom_renderer)) {
        custom->render(&pass);
      }
      break;
    case POST_PROCESS:
      if (fbo) draw.post_process_pass(&pass);
      break;
    case SCALE:
      if (fbo) draw.scale_pass(&pass);
      break;
    default:
      break;
  }
}

bool RenderizerGL::targets_window(const RenderPassGL& pass) const {
  const int32_t single = pass.get_single_target_id();
  const int32_t first = single != -1 ? single : pass.get_target_id(1);
  return first != -1 && first == targets.find("default");
}

void RenderizerGL::draw_final_composite(const Viewport& rect) {
  resolve_multisample();
  state_cache->bind_read_framebuffer(0);
  state_cache->bind_framebuffer(0);
  glReadBuffer(GL_BACK);
  glDrawBuffer(GL_BACK);
  glViewport(rect.x, rect.y, rect.width, rect.height);
  state_cache->set_wireframe(false);
  state_cache->push_matrix(GL_PROJECTION);
  state_cache->load_identity(GL_PROJECTION);
  state_cache->push_matrix(GL_MODELVIEW);
  state_cache->load_identity(GL_MODELVIEW);
  // The quad's texture coordinates run over the whole main buffer: scale
  // and offset them to the rectangle.
  const float width = main_width > 0 ? static_cast<float>(main_width) : 1.0f;
  const float height = main_height > 0 ? static_cast<float>(main_height) : 1.0f;
  state_cache->set_active_texture(0);
  state_cache->push_matrix(GL_TEXTURE);
  state_cache->load_identity(GL_TEXTURE);
  state_cache->translate(GL_TEXTURE, static_cast<float>(rect.x) / width,
                         static_cast<float>(rect.y) / height, 0.0f);
  state_cache->scale(GL_TEXTURE, static_cast<float>(rect.width) / width,
                     static_cast<float>(rect.height) / height, 1.0f);
  // The camera record carries no depth-test wish: a copy of the finished
  // image is never depth tested.
  state_cache->set_server_state(false, kDepthTestState);
  state_cache->set_tex_env(kTexEnv, kTexEnvMode, GL_REPLACE);
  state_cache->set_server_state(true, kBlendState);
  state_cache->set_blend_func(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  frame_context->draw_screen_quad(final_composite_material.get());
  state_cache->set_depth_mask(true);
  state_cache->pop_matrix(GL_TEXTURE);
  state_cache->pop_matrix(GL_MODELVIEW);
  state_cache->pop_matrix(GL_PROJECTION);
  state_cache->set_matrix_mode(GL_MODELVIEW);
}

void RenderizerGL::draw_fixed_path(RenderListSet& set) {
  FrameDrawContext& draw = *frame_context;
  if (!viewports.empty() && viewports.back().depth_test) {
    state_cache->set_depth_mask(true);
    glClear(GL_DEPTH_BUFFER_BIT);
  }
  if (capabilities.framebuffer_object) state_cache->bind_framebuffer(0);
  CustomRenderList* scene = set.lists[RenderListSet::LIST_SCENE].get();
  Camera* camera = set.frame_state ? set.frame_state->cameras[0].get() : nullptr;
  draw.set_camera(nullptr, scene, camera);
  if (scene) draw.set_point_lights(scene->light_indices);
  for (uint32_t list :
       {RenderListSet::LIST_SCENE, RenderListSet::LIST_TRANSPARENT, RenderListSet::LIST_GUI}) {
    if (CustomRenderList* queue = set.lists[list].get()) draw.draw_records(*queue);
  }
  // Widget meshes are surfaces without operations, drawn as the in-game GUI
  // pass draws them.
  if (CustomRenderList* gui = set.lists[RenderListSet::LIST_GUI].get()) {
    draw.draw_gui_surfaces(*gui);
  }
  state_cache->use_program(0);
  draw.end_camera();
}

void RenderizerGL::render_frame_to(RenderListSet& set) {
  if (!initialised || !frame_context || !state_cache) return;
  FrameDrawContext& draw = *frame_context;
  current_camera = set.frame_state;
  draw.begin_frame(current_camera.get());

  CSPRenderMode mode;
  if (!set.render_path.empty()) mode = get_render_mode(set.render_path);
  auto* path = dynamic_cast<RenderPathGL*>(mode.get());
  if (path == nullptr || path->pass_count() == 0) {
    draw_fixed_path(set);
  } else {
    glPushAttrib(GL_SCISSOR_BIT);
    state_cache->set_server_state(false, kScissorTestState);
    Viewport rect{
        0,    0,   static_cast<int32_t>(main_width), static_cast<int32_t>(main_height), true,
        true, true};
    if (!viewports.empty()) rect = viewports.back();
    state_cache->set_depth_mask(true);
    glClear(GL_DEPTH_BUFFER_BIT);
    if (capabilities.framebuffer_object) {
      state_cache->bind_framebuffer(frame_buffers[0]);
      state_cache->set_color_mask(true, true, true, true);
      state_cache->set_clear_color(kFrameClearColor);
      glClear(GL_COLOR_BUFFER_BIT | (rect.clear_depth ? GL_DEPTH_BUFFER_BIT : 0));
    }

    FrameRun run;
    CSPRenderPass last;
    for (uint32_t i = 0; i < path->pass_count(); ++i) {
      CSPRenderPass base = path->get_pass(i);
      auto* pass = dynamic_cast<RenderPassGL*>(base.get());
      if (pass == nullptr) continue;
      last = base;
      const bool timed = pass->get_description().timer_query;
      if (timed) pass->get_timer_query().begin(GL_TIME_ELAPSED_EXT);
      draw_pass(*pass, set, run);
      if (dump_switch() == 1) dump_pass_targets(*pass, i);
      if (timed) {
        QueryGL& query = pass->get_timer_query();
        query.end();
        pass->set_elapsed_time(query.get_result());
      }
    }
    draw.finish_passes();
    auto* last_pass = dynamic_cast<RenderPassGL*>(last.get());
    if (capabilities.framebuffer_object && last_pass && targets_window(*last_pass)) {
      draw_final_composite(rect);
    }
    glPopAttrib();
    // The pop may switch the scissor test back on behind the cache's back.
    state_cache->set_server_state(glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE, kScissorTestState);
  }

  if (capabilities.vertex_array_object) state_cache->bind_vertex_array(0);
  if (capabilities.vertex_program) {
    for (int index : kInstanceAttributeArrays) state_cache->set_vertex_attrib_array(index, false);
  }
  draw.mark_globals(false);
  clear_dump_switch();
}
