#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core_engine/graphics/api/opengl/shaders/material_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_data_gl.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/shader_techniques.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/string_hash_map.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"

struct CapabilitiesGL;
class InstanceRenderState;
class RenderContextGL;
class RenderizerGL;
class StateCacheGL;

// Fills the OpenGL renderer's shader and material factories with ShaderGL
// and MaterialGL. An explicit call, like register_opengl_back_end: the
// renderer's library cannot name this one.
void register_opengl_shaders();

// A shader of the OpenGL back end: a counted compiled description, its
// parameter handles and name maps, the technique chosen for every pass
// kind, geometry and blend variant, and the application of one pass to
// OpenGL through the state cache. Rendering thread only.
class ShaderGL : public IShader {
 public:
  // Without a renderer (null parts), the shader parses and builds but draws
  // nothing.
  ShaderGL() = default;
  explicit ShaderGL(std::string shader_name) : name(std::move(shader_name)) {}
  ShaderGL(StateCacheGL* cache, const CapabilitiesGL* capabilities, RenderizerGL* owner);
  ~ShaderGL() override;
  ShaderGL(const ShaderGL&) = delete;
  ShaderGL& operator=(const ShaderGL&) = delete;

  // ---- IShader.
  int32_t find_material_parameter(const char* parameter_name) override;
  int32_t find_parameter(const char* parameter_name) override;
  MaterialParameter* get_parameter(int32_t id) override;
  int32_t find_technique(const char* technique_name) override;
  // The technique of the last begin_technique.
  int32_t get_technique() const override { return current_technique; }
  bool load(const char* shader_name) override;
  bool reload_if_changed() override { return reload_if_changed(false); }
  void unload() override;
  const std::string& get_name() const override { return name; }
  int64_t get_modification_time() const override { return modification_time; }
  bool get_program_binaries(std::vector<uint8_t>& out) override;
  CountedPtr<IMaterial> get_default_material() override;
  int32_t get_priority() const override { return priority; }
  bool is_transparent() const override { return transparent; }
  // Nothing to prepare around a pass's texture inputs.
  void begin_texture_inputs() override {}
  void end_texture_inputs() override {}

  void set_name(const std::string& value) { name = value; }
  bool load_from_memory(const std::string& shader_name, uint32_t length, const void* bytes);
  // Reloads when the file or one it includes is newer, or when forced. A
  // reload that fails to parse or build keeps the shader as it was.
  bool reload_if_changed(bool force);
  // A new shader sharing the description, with its own handles and tables.
  CountedPtr<ShaderGL> clone_shader() const;
  // The packed program-binary cache entry, or null.
  std::unique_ptr<DynamicBuffer> get_program_binaries();

  int32_t find_property(const std::string& property_name) const;
  // The table cell; -1, reported once per cell until a reload, when the
  // shader has no such technique.
  int32_t get_technique(int32_t kind, int32_t variant, int32_t blend);
  int32_t get_table_cell(int32_t kind, int32_t variant, int32_t blend) const;

  // Drawing: begin_technique, then per pass begin_pass (skip the draw on
  // false), update_global per changed per-instance global, the draw call,
  // end_pass; finally end_technique.
  int32_t begin_technique(int32_t technique);
  bool begin_pass(int32_t pass, const InstanceRenderState* renderable);
  // begin_pass of the technique's first pass, for another object drawn as
  // the one before: when the object is opaque, the pass's program is bound
  // and nothing was set through the state cache since its states were
  // applied, only the properties changed since are uploaded.
  bool repeat_first_pass(const InstanceRenderState* renderable);
  bool update_global(ShaderPropertyGL* global);
  void end_pass(const InstanceRenderState* renderable);
  void end_technique() { current_pass = nullptr; }
  // Needs bindable uniforms; a warning outside a technique.
  void bind_uniform_buffer(const char* uniform, GLuint buffer);

  GLhandleARB get_program(int32_t technique, int32_t pass) const;
  // Whether some pass asked for a program and got none (see PassGL).
  bool has_failed_program() const;
  uint32_t get_material_parameter_count() const {
    return static_cast<uint32_t>(material_handles.size());
  }
  MaterialParameter* get_material_handle(int32_t index) const;
  // Red, green, blue, alpha bytes of "MaterialColor"; opaque white without.
  std::array<uint8_t, 4> get_material_color() const;
  const PassGL* get_current_pass() const { return current_pass; }

  std::string name;
  // The priority part of the draw-order key, as a pass of the file sets it.
  int32_t priority = 0;
  // The compiled description; clones share it.
  CountedPtr<ShaderDataGL> data;

 private:
  using Table =
      std::array<std::array<std::array<int32_t, TECHNIQUE_BLEND_COUNT>, TECHNIQUE_GEOMETRY_COUNT>,
                 TECHNIQUE_PASS_COUNT>;
  using Flags =
      std::array<std::array<std::array<bool, TECHNIQUE_BLEND_COUNT>, TECHNIQUE_GEOMETRY_COUNT>,
                 TECHNIQUE_PASS_COUNT>;

  bool shaders_usable() const;
  // The renderer's draw context, which this library makes.
  RenderContextGL* draw_context() const;
  bool shaders_enabled() const;
  // The file load; the shader keeps its tables when it fails.
  bool load_file(const std::string& shader_name);
  void build();
  // Handles, maps and tables, keeping the description.
  void clear_tables();
  void add_property(ShaderPropertyGL& property);
  void add_technique(TechniqueGL& technique);
  void bind_program(GLhandleARB program);
  void apply_pass_states(PassGL& pass, bool glsl, bool blending, GLenum source, GLenum dest,
                         const InstanceRenderState* renderable);
  // The pass's changed properties (and globals) to the program, its
  // textures to their units.
  void upload_bindings(PassGL& pass, bool glsl, bool blending,
                       const InstanceRenderState* renderable);
  void upload(const PassParameterBinding& binding, const ShaderPropertyGL& value_record);
  void bind_texture(PassParameterBinding& binding, const ShaderPropertyGL& value_record,
                    const PassGL& pass, bool glsl, bool blending,
                    const InstanceRenderState* renderable);
  void set_texture_environment(const PassGL& pass, int32_t unit, bool blending, bool modulate);
  std::array<float, 4> stage_constant_color(const std::string& text) const;
  void write_cache_entry();

  StateCacheGL* state_cache = nullptr;
  const CapabilitiesGL* caps = nullptr;
  RenderizerGL* renderer = nullptr;
  bool program_changed = false;
  bool transparent = false;
  // Some pass of the techniques asked for a program and got none; asked
  // for every draw, so gathered as the techniques are added.
  bool failed_program = false;
  Flags warned{};
  PassGL* current_pass = nullptr;
  std::string path;
  std::string loaded_name;
  int64_t modification_time = 0;
  // The digest of the sources the last file load read, for cache entries.
  std::string source_digest;
  std::vector<TechniqueGL*> techniques;
  std::vector<ShaderPropertyGL*> properties;
  StringHashMap<int32_t> technique_index{25};
  StringHashMap<int32_t> property_index{25};
  CountedPtr<MaterialGL> default_material;
  int32_t material_color_index = -1;
  std::vector<CountedPtr<MaterialParameter>> parameter_handles;
  std::vector<CountedPtr<MaterialParameter>> material_handles;
  StringHashMap<int32_t> parameter_index{25};
  StringHashMap<int32_t> material_index{25};
  int32_t current_technique = 0;
  Table technique_table{};
};
