#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/query_gl.h"
#include "core_engine/graphics/engine3d/renderer/render_pass_description.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/renderizer/render_pass.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

class TextureMaterialParameter;

// The shader's texture parameter a binding of `pass_name` writes; null,
// with the warning, when the shader has no texture parameter of that name.
TextureMaterialParameter* find_binding_parameter(IShader& shader, const TextureBinding& binding,
                                                 const std::string& pass_name);

// One pass of a render mode at run time: its description, the shader and
// technique that draw it, the render-target ids it writes, its own
// framebuffers and an occlusion query. Render-target names resolve through
// the renderer's render-target cache. Main thread only, with the context
// current.
class RenderPassGL : public RenderPass {
 public:
  // Attachment indices: depth, then colour outputs 0 to 3.
  static constexpr int kAttachments = 5;

  // The renderer's state cache and capability record must outlive the pass.
  RenderPassGL(StateCacheGL* state_cache, const CapabilitiesGL* caps);
  ~RenderPassGL() override;
  RenderPassGL(const RenderPassGL&) = delete;
  RenderPassGL& operator=(const RenderPassGL&) = delete;

  bool init(const RenderPassDescription& description, IShader* shader,
            int32_t technique_index) override;
  // A new pass of the same state cache and capabilities, initialised like
  // this one.
  std::unique_ptr<IManagedObject> clone() const override;
  CountedPtr<RenderPassGL> clone_pass() const;

  // Attachments; only while the pass is not active. `to_resolve` puts the
  // texture on the resolve framebuffer, where a multisampled pass lands.
  void attach_color_texture(GLuint texture, GLenum target, int index, bool to_resolve);
  void attach_color_renderbuffer(GLuint renderbuffer, int index);
  void attach_depth(GLuint name, bool is_texture);

  void set_active(bool active);
  void begin();
  void end();
  // Blits the pass framebuffer into the resolve framebuffer once per begin.
  void resolve();
  // 1000 when the pass counts no samples.
  uint64_t get_visible_samples() const;
  // False while the query runs.
  bool poll_query(uint64_t& out);
  // The GPU timer of passes whose description asks for one, and its last
  // result in nanoseconds.
  QueryGL& get_timer_query() { return second_query; }
  uint64_t get_elapsed_time() const { return elapsed_time; }
  void set_elapsed_time(uint64_t nanoseconds) { elapsed_time = nanoseconds; }

  const RenderPassDescription& get_description() const override { return description; }
  CountedPtr<IShader> get_shader() const { return shader; }
  int32_t get_technique() const { return technique; }
  // The camera a shadow-map pass draws from.
  int32_t get_camera_index() const { return description.custom_parameter; }
  // Depth, colour 0 to 3; -1 for none.
  int32_t get_target_id(int attachment) const;
  // One target that stands for all five attachments; -1 when the pass
  // uses its five ids.
  int32_t get_single_target_id() const { return single_target_id; }
  void set_single_target_id(int32_t id) { single_target_id = id; }
  int32_t get_scale_source_id() const { return scale_source_id; }
  int32_t get_scale_destination_id() const { return scale_destination_id; }
  // Depth-only: only renderbuffers are attached.
  bool is_direct_attachment() const { return direct_attachment; }
  bool is_active() const { return active; }
  bool needs_resolve() const { return resolve_pending; }
  bool is_set_up() const { return set_up; }
  void mark_set_up() { set_up = true; }
  // Its targets attach again on the next use: they were made anew.
  void mark_for_set_up() { set_up = false; }
  GLuint get_framebuffer() const { return framebuffer; }
  // Whether the bound pass framebuffer can be drawn into. An incomplete one
  // is reported (ERROR_SEVERE) the first time it is found so, not on every
  // frame.
  bool check_framebuffer();
  GLuint get_resolve_framebuffer() const { return resolve_framebuffer; }
  int32_t get_width() const { return width; }
  int32_t get_height() const { return height; }
  // Hands every texture binding of the description to the shader.
  void bind_pass_textures();

 private:
  bool can_attach() const;
  void start_occlusion_query();

  StateCacheGL* state_cache;
  const CapabilitiesGL* caps;
  RenderPassDescription description;
  CountedPtr<IShader> shader;
  int32_t technique = -1;
  std::array<int32_t, kAttachments> target_ids = {-1, -1, -1, -1, -1};
  int32_t single_target_id = -1;
  int32_t scale_source_id = -1;
  int32_t scale_destination_id = -1;
  GLuint framebuffer = 0;
  GLuint resolve_framebuffer = 0;
  int32_t width = 0;
  int32_t height = 0;
  int64_t binding_stamp = 0;
  QueryGL occlusion;
  // GPU time of the pass, for descriptions that ask for it.
  QueryGL second_query;
  uint64_t elapsed_time = 0;
  uint64_t last_samples = 0;
  bool active = false;
  bool direct_attachment = false;
  bool resolve_pending = false;
  bool set_up = false;
  bool incomplete_reported = false;
};

using CSPRenderPassGL = CountedPtr<RenderPassGL>;
