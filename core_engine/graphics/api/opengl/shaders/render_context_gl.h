#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/engine3d/render_lists/frame_state.h"
#include "core_engine/graphics/engine3d/renderizer/skinner/cpu_skinner.h"
#include "core_engine/graphics/engine3d/resources/vertex_buffer.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/math/matrix4d.h"
#include "core_engine/math/vector4d.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/platform/stopwatch.h"

class Camera;
class CustomRenderInstance;
class FloatShaderParameter;
class MatrixShaderParameter;
class VectorShaderParameter;
class CustomRenderList;
class GeometryChunk;
class IMaterial;
class IShader;
class LightIndexList;
class LightSet;
class Mesh;
class InstanceRenderState;
class RenderOperation;
class RenderizerGL;
class ShaderGL;
class StateCacheGL;

// The renderer's draw context: the global shader variables it writes while
// drawing, the per-object parameter overrides applied to a material before
// the object is drawn, and the drawing of a pass's queue of draw records
// (plain, skinned, instanced), its lights and the special passes.
// Rendering thread only.
class RenderContextGL {
 public:
  // The instancing uniform buffer: 4096 matrices of 64 bytes.
  static constexpr GLsizeiptr kUniformBufferBytes = 262144;
  static constexpr uint32_t kMaxHardwareInstances = 4096;
  // The renderer capability bit of hardware instancing, which this back
  // end never sets.
  static constexpr uint32_t kHardwareInstancingBit = 0x10;

  // Registers the global shader variables, in table order, and makes the
  // full-screen quad.
  RenderContextGL(RenderizerGL* renderer, StateCacheGL* cache);
  // Empties the global-variable registry.
  ~RenderContextGL();
  RenderContextGL(const RenderContextGL&) = delete;
  RenderContextGL& operator=(const RenderContextGL&) = delete;

  // A static four-vertex strip over the viewport (format 1), replacing the
  // previous one.
  void create_screen_quad();
  VertexBuffer* get_screen_quad() const { return screen_quad.get(); }

  // Applies and consumes the object's queued overrides, front first; an
  // override of another kind than its parameter is reported and dropped.
  // Nothing happens without shaders. The shader is not used.
  void set_material(IShader* shader, IMaterial* material, InstanceRenderState* parameters);

  // ---- Frames, cameras and passes.
  // Advances the shader clock and takes the frame's cameras and lights.
  void begin_frame(FrameState* frame);
  // View and projection of `camera` (undoing the world offset that
  // set_object adds), the camera globals and the shadow-map switches for
  // the queue's target. The pass is not read.
  void set_camera(RenderPassGL* pass, CustomRenderList* queue, Camera* camera);
  // Pops the matrices set_camera pushed, when it did.
  void pop_camera();
  // Makes the pass current (nothing when it already is): its targets, draw
  // buffers, viewport and clears. False when its framebuffer is incomplete:
  // the pass must not draw.
  bool begin_pass(RenderPassGL* pass);
  // Resolves the current pass's first colour target and forgets the pass,
  // so that the next frame begins it again.
  void finish_passes();
  void set_pass_globals(RenderPassGL* pass);
  // Draws the queue's records into the pass with the camera its
  // description selects.
  void execute_queue(CustomRenderList& queue, RenderPassGL* pass);
  // The records alone, with whatever pass and camera are set.
  void draw_records(CustomRenderList& queue);
  // The geometry's material (the renderer's default one when it has none
  // or it is not ready), skinned when its skeleton says so, and the
  // per-object callbacks of the operation's render list.
  void draw_renderable(InstanceRenderState* parameters, RenderOperation* geometry,
                       GeometryChunk* vertex_data);
  // The same with any skeleton skinning the object, "UseAtlasPainting"
  // left alone and no per-object callbacks.
  void draw_renderable_skinned(InstanceRenderState* parameters, RenderOperation* geometry,
                               GeometryChunk* vertex_data);
  // World matrix (with the world offset), the model-view push (none for an
  // identity world without list callbacks) and the per-object colours.
  // pop_object ends what it began.
  void set_object(RenderOperation* geometry, ShaderGL* shader, IMaterial* material,
                  InstanceRenderState* parameters);
  // Pops the model-view when set_object pushed it.
  void pop_object();
  // Streams 0 and 1 and the index buffer; true when the geometry is indexed.
  bool bind_geometry(RenderOperation* geometry, GeometryChunk* vertex_data);
  // ---- Instances and impostors.
  // One draw per instance matrix of the record's instancing buffer
  // ("InstancingData"), with the instancing technique variant.
  void draw_instance_batch(CustomRenderInstance& record);
  // Kind 1: one instanced draw with the matrices in the uniform buffer when
  // the renderer has hardware instancing (never detected here) and the
  // buffer exists; otherwise, or past its room, the batch.
  void draw_instanced(CustomRenderInstance& record);
  // The quads with "impostor.basic" and the mesh's two impostor textures;
  // nothing for a null material.
  void draw_impostors(IMaterial* material, Mesh& mesh, const void* vertices, uint16_t quad_count);

  // ---- Special passes.
  // The pass shader's technique over the full-screen quad.
  void post_process_pass(RenderPassGL* pass);
  // The pass's source target stretched over its destination.
  void scale_pass(RenderPassGL* pass);
  // Kind-0 records with a surface, drawn immediately at their matrix ×
  // the main view under an identity projection. The pass is left begun.
  void in_game_gui_pass(CustomRenderList& queue, RenderPassGL* pass);
  // The same drawing without a pass, for the fixed path: only the records
  // that carry a surface and no operation (widget meshes), which
  // draw_records leaves out.
  void draw_gui_surfaces(CustomRenderList& queue);

  // ---- Lights and shadows.
  // The frame's lights named by the list (index i >= 2 is other light
  // i - 2) into the "PointLight" slots, in list order.
  void set_point_lights(const LightIndexList& list);
  // The directional lights as the fixed-function lights and the shaders'
  // global light directions.
  void set_global_lights(const LightSet& lights);
  // The frame's primary lights, set once at begin frame; a frame without
  // one gets no light at all, nothing left of an earlier frame's.
  void set_frame_lights();
  // One shadow cascade (queue pass ids 4 to 7) drawn with colour writes off.
  void shadow_map_pass(CustomRenderList& queue, RenderPassGL* pass);

  // The skeleton's bone matrices (through the remap table) into the
  // shader's "bones" parameter, once per operation and shader in a frame.
  void upload_bone_palette(RenderOperation& geometry, ShaderGL& shader,
                           const InstanceRenderState* parameters);
  // The render target "LightBuffer", when there is one, into the global of
  // that name.
  void bind_light_buffer();
  // "fOutputAlpha": 1 for mode 1, 0 for mode 0, else the pass's value.
  void set_output_alpha(int32_t mode);

  // Stores a value for callers; drawing does not read it.
  void set_draw_state(int32_t state) { draw_state = state; }
  int32_t get_draw_state() const { return draw_state; }
  // Nothing to finish: draws are issued as they come.
  void flush() {}

  RenderPassGL* get_current_pass() const { return current_pass.get(); }
  // Seconds accumulated by begin frame; texture scrolling runs on it.
  float get_time() const { return accumulated_time; }

  // The instancing uniform buffer; 0 without bindable uniforms.
  GLuint get_uniform_buffer() const { return uniform_buffer; }

  // The global handles, in table order.
  const std::vector<MaterialParameter*>& get_globals() const { return globals; }

 private:
  // The fixed state of GUI surface drawing: no depth writes, no lighting,
  // no program, position and colour arrays only.
  void gui_surface_state();
  void draw_gui_surface_records(CustomRenderList& queue, bool surfaces_only);
  RenderizerGL* renderer = nullptr;
  StateCacheGL* state_cache = nullptr;
  std::vector<MaterialParameter*> globals;
  // Globals written for every object, found once: a lookup by name per
  // draw cost more than the rest of the draw's own work.
  MatrixShaderParameter* world_matrix_global = nullptr;
  VectorShaderParameter* override_color_global = nullptr;
  FloatShaderParameter* atlas_global = nullptr;
  CountedPtr<VertexBuffer> screen_quad;
  GLuint uniform_buffer = 0;

  void draw_record(CustomRenderInstance& record);
  // A queue's records in order; a record that repeats the one before takes
  // the short path of draw_repeat.
  void draw_queue_records(const std::vector<CustomRenderInstance*>& records, bool ordinary_only);
  // The record draws what the one before it drew (operation, chunk,
  // material) with nothing set through the state cache since.
  bool repeats_last(const InstanceRenderState& parameters, const RenderOperation& geometry,
                    const GeometryChunk& vertex_data) const;
  // The per-object part of a draw alone: the material, buffers, technique
  // and program are those of the record before.
  void draw_repeat(InstanceRenderState& parameters, RenderOperation& geometry);
  void draw_renderable_as(InstanceRenderState* parameters, RenderOperation* geometry,
                          GeometryChunk* vertex_data, bool any_skeleton_skins);
  // The geometry's material, or the renderer's default one when it has
  // none, is not ready or its shader failed to build (the default shows the
  // error texture instead of black geometry).
  // `shader` is given the material's shader, asked for once.
  CountedPtr<IMaterial> drawing_material(const RenderOperation& geometry,
                                         CountedPtr<IShader>& shader) const;
  bool has_broken_shader(const IShader* shader) const;
  // Variants below 8 the pass's technique of that geometry kind, 8 the
  // named technique, above 8 the stored index.
  int32_t instance_technique(ShaderGL& shader, const InstanceRenderState& parameters,
                             int32_t geometry) const;
  // The camera a pass description names; the main camera outside the list.
  Camera* pass_camera(RenderPassGL* pass) const;
  // The technique's passes, how many it has; `drawn` tells whether the
  // last indexed draw reached OpenGL.
  int32_t draw_bound(ShaderGL& shader, int32_t technique, bool indexed, GLenum mode,
                     RenderOperation& geometry, const InstanceRenderState* parameters, bool& drawn);

  std::array<Matrix4D, 4> cascade_matrices{};
  std::array<Vector4D, 4> cascade_params{};
  Matrix4D world_offset = IDENTITY;
  Matrix4D inverse_world_offset = IDENTITY;
  Matrix4D view = IDENTITY;
  Matrix4D inverse_view = IDENTITY;
  Matrix4D projection = IDENTITY;
  CountedPtr<FrameState> frame;
  // Held so that a pass released while current is never mistaken for a
  // new one made at the same address.
  CountedPtr<RenderPassGL> current_pass;
  bool current_pass_complete = true;
  Stopwatch clock{true};
  uint64_t last_milliseconds = 0;
  float accumulated_time = 0.0f;
  float previous_time = 0.0f;
  int32_t technique_kind = 0;
  float output_alpha = 1.0f;
  CountedPtr<IMaterial> impostor_material;
  // Ambient colours of fixed-function lights 0 and 1 from the global
  // lights, and whether an object's material-light colours replaced them.
  std::array<Vector4D, 2> light_ambient{};
  bool light_override = false;
  // The chunk skinned on the CPU last in this frame.
  const GeometryChunk* last_skinned = nullptr;
  const RenderOperation* last_uploaded = nullptr;
  const ShaderGL* last_uploaded_shader = nullptr;
  // Three rows per bone.
  std::vector<Vector4D> bone_palette;
  CpuSkinner skinner;
  // The last record drawn in the queue being drawn, when the next may
  // repeat it. Only inside a queue: between queues other materials write
  // the shared shader properties, and callers may change anything.
  struct RepeatDraw {
    const RenderOperation* geometry = nullptr;
    const GeometryChunk* vertex_data = nullptr;
    IMaterial* material = nullptr;
    ShaderGL* shader = nullptr;
    int32_t variant = 0;
    int32_t technique = -1;
    GLenum mode = 0;
    bool indexed = false;
    // The indexed draw reached OpenGL: its range fits the buffers.
    bool drawn = false;
    // The state cache's serial after the record.
    uint64_t serial = 0;
  };
  RepeatDraw repeat;
  bool in_queue = false;
  // Set object pushed the model-view.
  bool object_pushed = false;
  // Set camera pushed both matrices, which execute queue pops.
  bool camera_pushed = false;
  int32_t draw_state = 0;
};
