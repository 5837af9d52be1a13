#pragma once

#include <cstdint>

class Camera;
class CustomRenderList;
class FrameState;
class IMaterial;
class LightIndexList;
class Mesh;
class RenderPassGL;

// What RenderizerGL asks of the draw context, which lives in the shader
// library above this one; the shader library hands the renderer an
// implementation over its draw context.
class FrameDrawContext {
 public:
  virtual ~FrameDrawContext() = default;

  virtual void begin_frame(FrameState* frame) = 0;
  virtual void set_camera(RenderPassGL* pass, CustomRenderList* queue, Camera* camera) = 0;
  // Pops the matrices set_camera pushed, when it did.
  virtual void end_camera() = 0;
  virtual void begin_pass(RenderPassGL* pass) = 0;
  // Resolves the current pass's first colour target and forgets the pass,
  // so that the next frame begins it again.
  virtual void finish_passes() = 0;
  virtual void execute_queue(CustomRenderList& queue, RenderPassGL* pass) = 0;
  virtual void draw_records(CustomRenderList& queue) = 0;
  virtual void set_point_lights(const LightIndexList& list) = 0;
  virtual void shadow_map_pass(CustomRenderList& queue, RenderPassGL* pass) = 0;
  virtual void in_game_gui_pass(CustomRenderList& queue, RenderPassGL* pass) = 0;
  // Widget meshes of a queue drawn without a pass (the fixed path).
  virtual void draw_gui_surfaces(CustomRenderList& queue) = 0;
  virtual void post_process_pass(RenderPassGL* pass) = 0;
  virtual void scale_pass(RenderPassGL* pass) = 0;
  // Technique 0, pass 0 of the material's shader over the full-screen quad
  // (stream 0 only, no index buffer), with the state the caller set; the
  // program is unbound afterwards.
  virtual void draw_screen_quad(IMaterial* material) = 0;
  // Sets or clears the changed flag of every global shader variable.
  virtual void mark_globals(bool changed) = 0;
  virtual void draw_impostors(IMaterial* material, Mesh& mesh, const void* vertices,
                              uint16_t quad_count) = 0;
};
