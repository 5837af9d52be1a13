#pragma once

#include <GL/gl.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/api/opengl/index_buffer_gl.h"
#include "core_engine/graphics/api/opengl/vertex_buffer_gl.h"
#include "core_engine/misc/basic_types/counted_ptr.h"

namespace Engine3D {
class Fog;
}

// The one gatekeeper between the back end and the context's fixed-function,
// texture, buffer, program and framebuffer state. It keeps a shadow copy of
// that state, skips every call that would set a value the context already
// holds and counts the calls that reach OpenGL. Main thread only, with the
// context current.
class StateCacheGL {
 public:
  // Calls that reached OpenGL, per frame (the renderer zeroes them).
  struct Counters {
    uint32_t state_changes = 0;
    uint32_t texture_binds = 0;
    uint32_t program_binds = 0;
    uint32_t element_buffer_binds = 0;
    uint32_t buffer_binds = 0;
  };
  // The range of the coming draw call.
  struct DrawRange {
    uint32_t m_nStartIndex = 0;
    uint32_t m_nBaseVertexIndex = 0;
    uint32_t m_nNumVertices = 0;
    uint32_t m_nNumIndices = 0;
    // The first vertex an indexed draw may name, counted from the base.
    uint32_t m_nRangeStart = 0;
  };
  // Red, green, blue, alpha.
  using Rgba8 = std::array<uint8_t, 4>;

  static constexpr int kClientStates = 9;
  static constexpr int kServerStates = 14;
  static constexpr int kAttribArrays = 16;
  static constexpr int kTextureUnits = 16;
  static constexpr int kStreams = 8;
  static constexpr int kTexEnvTargets = 2;
  static constexpr int kTexEnvParams = 18;
  // The bound texture name no real name equals.
  static constexpr GLuint kUnsetTexture = 0x1FFFFFFF;

  // No GL calls; `caps` must outlive the cache.
  explicit StateCacheGL(const CapabilitiesGL* caps);
  // Drops the buffers it holds before anything else goes.
  ~StateCacheGL();
  StateCacheGL(const StateCacheGL&) = delete;
  StateCacheGL& operator=(const StateCacheGL&) = delete;

  // Brings the context and the shadow copy to the known initial state.
  void reset();
  // Off: every request reaches OpenGL (values are still recorded). On:
  // resynchronises through reset.
  void set_enabled(bool on);
  bool is_enabled() const { return enabled; }
  const Counters& get_counters() const { return counters; }
  // Grows whenever the context's state or the shadow copy may have changed
  // through this cache: equal readings mean nothing was set in between.
  uint64_t get_serial() const { return serial; }
  void reset_counters() { counters = Counters{}; }
  // An integer the renderer's callers leave for the drawing code (the
  // impostor pass sets 3); reset returns it to 0.
  void set_draw_state(int32_t state) { draw_state = state; }
  int32_t get_draw_state() const { return draw_state; }
  // Four INFO lines, module "Counters".
  static void dump_counters(const Counters& counters);

  // Index 0 colour, 1 secondary colour, 2 edge flag, 3 index, 4 normal,
  // 5 vertex, 6 texture coordinates (client-active unit), 7 and 8 the
  // unified-memory arrays, which no detected card offers.
  void set_client_state(bool enabled, int index);
  // Index 0 depth test, 1 blend, 2 scissor, 3 lighting, 4 cull face, 5 fog,
  // 6 polygon offset fill, 7 colour material, 8 alpha test, 9 stencil test;
  // 10 to 12 are recorded but never applied; 13 is depth clamp, used only
  // with `depth_clamp`.
  void set_server_state(bool enabled, int index);
  void set_vertex_attrib_array(int index, bool enabled);
  void set_color_mask(bool r, bool g, bool b, bool a);
  const std::array<bool, 4>& get_color_mask() const { return color_mask; }
  void set_color_sum(bool enabled);

  void set_polygon_offset(float units, float factor);
  void set_alpha_func(GLenum func, float ref);
  void set_blend_func(GLenum src, GLenum dst);
  void set_light_model_ambient(Rgba8 color);
  void set_wireframe(bool on);
  void set_clear_color(Rgba8 color);
  void set_clear_depth(float depth);
  void set_clear_stencil(int stencil);
  void set_stencil_mask(int mask);
  void set_stencil_func(int func, int ref, int mask);
  void set_stencil_op(int fail, int zfail, int zpass);
  void set_depth_mask(bool on);
  void set_depth_func(GLenum func);
  void set_two_sided_lighting(bool on);
  // false: front faces are culled; true: back faces.
  void set_cull_face(bool back);
  void set_material_ambient(Rgba8 color);
  void set_material_diffuse(Rgba8 color);
  void set_material_specular(Rgba8 color);
  void set_material_emission(Rgba8 color);
  void set_material_shininess(int shininess);
  void set_point_size(float size);
  void set_line_width(float width);
  void set_matrix_mode(GLenum mode);

  // While not allowed, set_color does nothing (a colour array or a vertex
  // colour decides the colour). A colour the context is known to hold is
  // not sent again.
  void set_constant_color_allowed(bool allowed) {
    if (constant_color_allowed == allowed) return;
    constant_color_allowed = allowed;
    ++serial;
  }
  bool is_constant_color_allowed() const { return constant_color_allowed; }
  void set_color(Rgba8 color);
  void set_color(const float color[4]);

  // Null fog while enabling gives the placeholder exponential fog. The values
  // of a given fog are compared with the shadow copy even with the cache off.
  void set_fog(bool enabled, const Engine3D::Fog* fog);

  int get_max_lights() const { return max_lights; }
  int get_max_texture_units();
  int get_max_texture_image_units();

  // Texture units. Units beyond the context's counts are ignored.
  void set_active_texture(int unit);
  int get_active_texture() const { return active_texture; }
  void set_client_active_texture(int unit);
  void enable_texture_2d(bool enabled);
  // Texturing on units 0 to n - 1 and off above.
  void set_enabled_texture_units(int n);
  void set_texcoord_array(bool enabled, int unit);
  void set_texcoord_arrays(int n);
  // Texture environment of the active unit. Targets: 0 GL_TEXTURE_ENV,
  // 1 GL_TEXTURE_FILTER_CONTROL. Parameters: 0 GL_TEXTURE_ENV_MODE,
  // 1 GL_TEXTURE_LOD_BIAS, 2 GL_COMBINE_ALPHA, 3 GL_COMBINE_RGB,
  // 4 to 6 GL_SOURCE0_RGB to GL_SOURCE2_RGB, 7 to 9 GL_SOURCE0_ALPHA to
  // GL_SOURCE2_ALPHA, 10 to 12 GL_OPERAND0_RGB to GL_OPERAND2_RGB,
  // 13 to 15 GL_OPERAND0_ALPHA to GL_OPERAND2_ALPHA, 16 GL_RGB_SCALE,
  // 17 GL_ALPHA_SCALE.
  void set_tex_env(int target_index, int param_index, int value);
  void set_tex_env_float(int target_index, int param_index, float value);
  void bind_texture(int unit, GLuint name, GLenum target);
  void bind_texture(GLuint name, GLenum target);
  void set_texture_matrix(const GLfloat matrix[16], int unit);
  // On the target enabled on the active unit.
  void set_min_filter(GLint value);
  void set_mag_filter(GLint value);
  // Limited to [0, GL_MAX_TEXTURE_LOD_BIAS]; a unit receives it when
  // set_active_texture next switches to it.
  void set_lod_bias(float bias);

  // Matrix stacks of GL_MODELVIEW, GL_PROJECTION or GL_TEXTURE.
  void push_matrix(GLenum mode);
  void pop_matrix(GLenum mode);
  void load_identity(GLenum mode);
  void scale(GLenum mode, float x, float y, float z);
  void translate(GLenum mode, float x, float y, float z);
  void mult_matrix(GLenum mode, const GLfloat matrix[16]);
  void load_matrix(GLenum mode, const GLfloat matrix[16]);

  void bind_array_buffer(GLuint name);
  void bind_element_buffer(GLuint name);
  void bind_pixel_pack_buffer(GLuint name);
  void bind_pixel_unpack_buffer(GLuint name);
  // Binding 0 returns to the default array state and forgets what it may
  // have lost. `known` (an object bound before) changes nothing here.
  void bind_vertex_array(GLuint name, bool known = false);

  // The buffers of the coming draw call. Stream 0 and 1 are declared to
  // OpenGL by set_draw_range; the cache holds a reference to each.
  void set_vertex_buffer(VertexBufferGL* vb, int stream, uint32_t offset);
  void set_index_buffer(IndexBufferGL* ib);
  VertexBufferGL* get_vertex_buffer(int stream) const { return streams[stream].buffer.get(); }
  IndexBufferGL* get_index_buffer() const { return index_buffer.get(); }
  // Declares the dirty streams at vertex `base` and records the range.
  void set_draw_range(uint32_t base, uint32_t range_start, uint32_t num_vertices,
                      uint32_t start_index, uint32_t num_indices);
  const DrawRange& get_draw_range() const { return buffers; }
  // Whether the recorded range fits the bound buffers (a WARNING says why
  // not); the caller skips the draw call when it does not.
  bool can_render_primitives(bool require_vertex_buffer) const;

  bool use_program(uint64_t handle);
  uint64_t get_program() const { return program; }
  bool bind_vertex_program(GLuint name);
  bool bind_fragment_program(GLuint name);
  void bind_framebuffer(GLuint name);
  void bind_read_framebuffer(GLuint name);
  // Saves the current framebuffer binding; pop_framebuffer binds it again.
  void push_framebuffer();
  void pop_framebuffer();

 private:
  struct TextureUnit {
    uint32_t env[kTexEnvTargets][kTexEnvParams] = {};
    GLenum target = 0;
    GLuint name = kUnsetTexture;
    bool enabled = false;
    bool texcoord_array = false;
    float lod_bias = -1.0f;
  };

  // Whether a cached value may be skipped: the cache is on and it is equal.
  template <typename T>
  bool same(const T& shadow, const T& value) const {
    return enabled && shadow == value;
  }
  // A change that reaches OpenGL.
  void note_change(uint32_t calls = 1) {
    counters.state_changes += calls;
    ++serial;
  }
  void apply_client_state(bool on, int index);
  void set_tex_env_bits(int target_index, int param_index, uint32_t bits, bool is_float);
  void set_material(GLenum which, Rgba8& shadow, Rgba8 color);
  void release_buffers();
  void send_fog_color(Rgba8 color);
  void send_fog_mode(GLenum mode);
  void send_fog_float(GLenum name, float& shadow, float value);
  void set_unset_unit(TextureUnit& unit) { unit = TextureUnit{}; }
  bool bind_buffer_skipped(GLuint bound, GLuint name) const;
  int texture_units();

  const CapabilitiesGL* caps;
  bool enabled = true;
  Counters counters;
  uint64_t serial = 1;
  int32_t draw_state = 0;

  std::array<bool, kClientStates> client_states{};
  std::array<bool, kServerStates> server_states{};
  std::array<bool, 4> color_mask{};
  std::array<bool, kAttribArrays> attrib_arrays{};
  GLenum matrix_mode = 0;

  float polygon_offset_units = 0.0f;
  float polygon_offset_factor = 0.0f;
  GLenum alpha_func = 0;
  float alpha_ref = 0.0f;
  GLenum blend_src = 0;
  GLenum blend_dst = 0;
  Rgba8 light_model_ambient{0, 0, 0, 255};
  int max_lights = 0;
  Rgba8 current_color{0, 0, 0, 255};
  // Whether the context's current colour is current_color. Drawing with a
  // colour array leaves it undefined: any change of the colour arrays, of
  // the vertex array object or of the material forgets it.
  bool current_color_known = false;
  bool constant_color_allowed = false;
  bool color_sum = false;
  Rgba8 clear_color{0, 0, 0, 255};
  float clear_depth = 0.0f;
  int clear_stencil = 0;
  int stencil_mask = 0;
  std::array<int, 3> stencil_func{};
  std::array<int, 3> stencil_op{};

  std::array<TextureUnit, kTextureUnits> units{};
  int max_texture_units = 0;
  int max_texture_image_units = 0;
  int enabled_texture_units = 0;
  float max_lod_bias = 0.0f;
  float lod_bias = 0.0f;
  int active_texture = 0;
  int client_active_texture = 0;

  Rgba8 material_ambient{};
  Rgba8 material_diffuse{};
  Rgba8 material_specular{};
  Rgba8 material_emission{};
  int material_shininess = 0;

  // Fog shadow values; GL_INVALID_VALUE marks an unset mode.
  GLenum fog_mode = 0;
  float fog_density = 0.0f;
  Rgba8 fog_color{0, 0, 0, 255};
  float fog_start = 0.0f;
  float fog_end = 0.0f;

  float point_size = 0.0f;
  float line_width = 0.0f;

  GLuint element_array_buffer = 0;
  GLuint array_buffer = 0;
  GLuint pixel_pack_buffer = 0;
  GLuint pixel_unpack_buffer = 0;
  GLuint vertex_array = 0;

  GLuint draw_framebuffer = 0;
  GLuint read_framebuffer = 0;
  std::vector<GLint> framebuffer_stack;

  uint64_t program = 0;
  GLuint vertex_program = 0;
  GLuint fragment_program = 0;

  bool depth_mask = false;
  GLenum depth_func = 0;
  bool wireframe = false;
  bool two_sided_lighting = false;
  bool cull_back = false;

  // Last, so that the buffers, whose release talks to this cache, go first.
  struct Stream {
    CountedPtr<VertexBufferGL> buffer;
    uint32_t offset = 0;
    bool dirty = true;
    // The vertex array object that was bound when the stream was last
    // declared (0: none), the buffer's name then and the base vertex.
    GLuint declared_in = 0;
    GLuint declared_name = 0;
    uint32_t declared_base = 0;
  };
  // Whether the stream, as asked for again, is what the bound vertex array
  // object already holds: a static buffer declared into it unchanged.
  bool stream_declared(const Stream& slot, const VertexBufferGL* vb, uint32_t offset) const;
  std::array<Stream, kStreams> streams{};
  CountedPtr<IndexBufferGL> index_buffer;
  bool index_dirty = true;
  // The vertex array object the index buffer was last bound into (0: none).
  GLuint index_bound_in = 0;
  DrawRange buffers;
};
