/*
 * Declares the adapter through which the frame renderer reaches the OpenGL draw context by the
 * FrameDrawContext interface. It owns nothing and keeps no frame state of its own; what a call
 * leaves behind lives in the context or the renderer.
 */
#pragma once

#include "core_engine/graphics/api/opengl/frame_draw_context.h"

class RenderContextGL;
class RenderizerGL;

// The frame renderer's view of the draw context: forwards to the
// RenderContextGL that the renderer owns, which must outlive this object.
class FrameDrawContextGL : public FrameDrawContext {
 public:
  // Both objects are kept by reference and neither is used here, so the constructor needs them to
  // exist but calls nothing on them.
  FrameDrawContextGL(RenderizerGL& renderer, RenderContextGL& context)
      : renderer(renderer), context(context) {}

  void begin_frame(FrameState* frame) override;
  void set_camera(RenderPassGL* pass, CustomRenderList* queue, Camera* camera) override;
  void end_camera() override;
  void begin_pass(RenderPassGL* pass) override;
  void finish_passes() override;
  void execute_queue(CustomRenderList& queue, RenderPassGL* pass) override;
  void draw_records(CustomRenderList& queue) override;
  void set_point_lights(const LightIndexList& list) override;
  void shadow_map_pass(CustomRenderList& queue, RenderPassGL* pass) override;
  void in_game_gui_pass(CustomRenderList& queue, RenderPassGL* pass) override;
  void draw_gui_surfaces(CustomRenderList& queue) override;
  void post_process_pass(RenderPassGL* pass) override;
  void scale_pass(RenderPassGL* pass) override;
  void draw_screen_quad(IMaterial* material) override;
  void mark_globals(bool changed) override;
  void draw_impostors(IMaterial* material, Mesh& mesh, const void* vertices,
                      uint16_t quad_count) override;

 private:
  // Used by draw_screen_quad for the state cache and the draw call. As a reference member it also
  // rules out assigning one of these objects to another.
  RenderizerGL& renderer;
  RenderContextGL& context;
};
