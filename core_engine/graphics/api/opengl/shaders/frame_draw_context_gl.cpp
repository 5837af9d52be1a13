/*
 * Passes the frame renderer's calls on to the RenderContextGL with the same arguments, adding no
 * checks or state, so their preconditions and call order are the context's own. Two methods
 * differ. mark_globals goes to a free function and touches neither member, and draw_screen_quad
 * issues a draw itself, using the renderer's state cache and the quad buffer that the context
 * holds.
 */
#include "core_engine/graphics/api/opengl/shaders/frame_draw_context_gl.h"

#include <GL/gl.h>

#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/render_context_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

void FrameDrawContextGL::begin_frame(FrameState* frame) {
  context.begin_frame(frame);
}

void FrameDrawContextGL::set_camera(RenderPassGL* pass, CustomRenderList* queue, Camera* camera) {
  context.set_camera(pass, queue, camera);
}

void FrameDrawContextGL::end_camera() {
  context.pop_camera();
}

void FrameDrawContextGL::begin_pass(RenderPassGL* pass) {
  context.begin_pass(pass);
}

void FrameDrawContextGL::finish_passes() {
  context.finish_passes();
}

void FrameDrawContextGL::execute_queue(CustomRenderList& queue, RenderPassGL* pass) {
  context.execute_queue(queue, pass);
}

void FrameDrawContextGL::draw_records(CustomRenderList& queue) {
  context.draw_records(queue);
}

void FrameDrawContextGL::set_point_lights(const LightIndexList& list) {
  context.set_point_lights(list);
}

void FrameDrawContextGL::shadow_map_pass(CustomRenderList& queue, RenderPassGL* pass) {
  context.shadow_map_pass(queue, pass);
}

void FrameDrawContextGL::in_game_gui_pass(CustomRenderList& queue, RenderPassGL* pass) {
  context.in_game_gui_pass(queue, pass);
}

void FrameDrawContextGL::draw_gui_surfaces(CustomRenderList& queue) {
  context.draw_gui_surfaces(queue);
}

void FrameDrawContextGL::post_process_pass(RenderPassGL* pass) {
  context.post_process_pass(pass);
}

void FrameDrawContextGL::scale_pass(RenderPassGL* pass) {
  context.scale_pass(pass);
}

// Draws the quad with pass 0 of the material's technique; further passes are not run. Without a
// material, a state cache, a ShaderGL or a GL quad buffer it returns before any state is changed.
void FrameDrawContextGL::draw_screen_quad(IMaterial* material) {
  StateCacheGL* cache = renderer.get_state_cache();
  if (!material || !cache) return;
  // The counted handle keeps the shader alive until the draw is over.
  CountedPtr<IShader> handle = material->get_shader();
  auto* shader = dynamic_cast<ShaderGL*>(handle.get());
  auto* quad = dynamic_cast<VertexBufferGL*>(context.get_screen_quad());
  if (!shader || !quad) return;
  // The values must be in the shader's records before the pass begins.
  material->refresh();
  cache->set_vertex_buffer(quad, 0, 0);
  // The quad is one stream drawn without indices, so stream 1 and the index buffer left by earlier
  // draws are unbound.
  cache->set_vertex_buffer(nullptr, 1, 0);
  cache->set_index_buffer(nullptr);
  if (shader->begin_technique(0) > 0) {
    if (shader->begin_pass(0, nullptr)) {
      // Four strip vertices make two triangles, 0-1-2 and 1-2-3.
      renderer.draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
      shader->end_pass(nullptr);
    }
  }
  // Runs even when the technique has no pass or the pass did not begin.
  shader->end_technique();
  cache->set_vertex_buffer(nullptr, 0, 0);
  cache->use_program(0);
}

void FrameDrawContextGL::mark_globals(bool changed) {
  mark_shader_globals(changed);
}

void FrameDrawContextGL::draw_impostors(IMaterial* material, Mesh& mesh, const void* vertices,
                                        uint16_t quad_count) {
  context.draw_impostors(material, mesh, vertices, quad_count);
}
