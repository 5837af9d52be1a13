/*
 * Turns a parsed shader description into lookup tables and parameter handles, then draws through
 * them. Loading parses into `data`, clears the old tables and calls build. A draw calls
 * begin_technique, then begin_pass and end_pass for each pass; begin_pass binds the program, sets
 * states through the state cache and uploads the bindings. `techniques` and `properties` hold raw
 * pointers into `data`, so they are cleared before the description is let go. Change flags, the
 * bound program and the cache's serial decide which work a draw can skip.
 */
#include "core_engine/graphics/api/opengl/shaders/shader_gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "core_engine/graphics/api/opengl/capabilities_gl.h"
#include "core_engine/graphics/api/opengl/gl_ext_loader_arb.h"
#include "core_engine/graphics/api/opengl/gl_state_cache.h"
#include "core_engine/graphics/api/opengl/render_pass_gl.h"
#include "core_engine/graphics/api/opengl/render_target_gl.h"
#include "core_engine/graphics/api/opengl/renderizer_gl.h"
#include "core_engine/graphics/api/opengl/shaders/float_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/frame_draw_context_gl.h"
#include "core_engine/graphics/api/opengl/shaders/int_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/matrix_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/render_context_gl.h"
#include "core_engine/graphics/api/opengl/shaders/shader_cache_entry.h"
#include "core_engine/graphics/api/opengl/shaders/shader_file_source.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_environment.h"
#include "core_engine/graphics/api/opengl/shaders/shader_gl_parser.h"
#include "core_engine/graphics/api/opengl/shaders/shader_global_registry.h"
#include "core_engine/graphics/api/opengl/shaders/stage_constant.h"
#include "core_engine/graphics/api/opengl/shaders/texture_shader_parameter.h"
#include "core_engine/graphics/api/opengl/shaders/uniform_shadow.h"
#include "core_engine/graphics/api/opengl/shaders/vector_shader_parameter.h"
#include "core_engine/graphics/api/opengl/texture_gl.h"
#include "core_engine/graphics/engine3d/render_lists/custom_render_list.h"
#include "core_engine/graphics/engine3d/renderizer/instance_render_state.h"
#include "core_engine/graphics/types/rgba_color.h"
#include "core_engine/misc/logging/logger.h"

namespace {

const char kModule[] = "ShaderGL";
// Units from 16 up get no sampler uniform in bind_texture, as g_sampler_locations has no slot for
// them.
constexpr int kSamplerUnits = 16;
constexpr float kColorScale = 255.0f;
// Column by column, as GL reads matrices: elements 12 and 13 are the x and y translation, which
// bind_texture fills in a copy to scroll a texture.
const GLfloat kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One GL context per process: the colour mask's alpha before a pass set
// its own, and the uniform location last given each texture unit.
bool g_saved_alpha_write = true;
// bind_texture refills this with -1 when the program changes, because a uniform location means
// nothing in another program.
std::array<int32_t, kSamplerUnits> g_sampler_locations{};

// Descriptions replaced by development reloads stay alive: a material may
// still hold records of the old one.
std::vector<CountedPtr<ShaderDataGL>>& retired_descriptions() {
  // Entries are added by reload_if_changed and not taken out again, so the list grows by one with
  // each successful reload.
  static std::vector<CountedPtr<ShaderDataGL>> list;
  return list;
}

std::string lower(std::string text) {
  // The cast to unsigned char matters: a negative char passed to tolower is undefined behaviour.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

int32_t lookup(const StringHashMap<int32_t>& map, const std::string& key) {
  // An absent name becomes -1. The getters that take an index reject negative values, so a failed
  // lookup can be handed straight on.
  const auto* entry = map.find(key);
  return entry ? entry->value : -1;
}

uint8_t to_byte(float value) {
  float scaled = value * kColorScale;
  // Written as a negated test so that NaN also ends up as 0. Otherwise the fraction is dropped:
  // 0.5 gives 127.5 and so 127, and 2.0 gives 510, held at 255.
  if (!(scaled > 0.0f)) return 0;
  return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

CountedPtr<MaterialParameter> make_handle(ShaderDataGL* data, ShaderPropertyGL* property) {
  // The handle's class follows the property's type. Any other type gives an empty pointer, which
  // add_property reports and skips.
  switch (property->type) {
    case ShaderPropertyGL::kFloat:
      return CountedPtr<MaterialParameter>::adopt(new FloatShaderParameter(data, property));
    case ShaderPropertyGL::kVec4:
      return CountedPtr<MaterialParameter>::adopt(new VectorShaderParameter(data, property));
    case ShaderPropertyGL::kMatrix:
      return CountedPtr<MaterialParameter>::adopt(new MatrixShaderParameter(data, property));
    case ShaderPropertyGL::kTexture:
      return CountedPtr<MaterialParameter>::adopt(new TextureShaderParameter(data, property));
    case ShaderPropertyGL::kInt:
      return CountedPtr<MaterialParameter>::adopt(new IntShaderParameter(data, property));
    default:
      return {};
  }
}

CountedPtr<IShader> make_shader(RenderizerGL& renderer) {
  // The returned pointer is made while `shader` still holds the object, so the object is not
  // released in between.
  auto shader = CountedPtr<ShaderGL>::adopt(
      new ShaderGL(renderer.get_state_cache(), &renderer.get_capabilities(), &renderer));
  return CountedPtr<IShader>(shader.get());
}

MaterialParameter* find_global(const std::string& name) {
  return find_shader_global(name);
}

MaterialParameter* create_global(const std::string& name, int32_t type, int32_t count) {
  return create_shader_global(name, type, count);
}

std::shared_ptr<void> make_draw_context(RenderizerGL& renderer) {
  // A shared_ptr<void> made from a typed one keeps the right deleter. make_frame_context and
  // draw_context cast the bare pointer back to RenderContextGL, so the class made here and those
  // casts must agree.
  return std::make_shared<RenderContextGL>(&renderer, renderer.get_state_cache());
}

std::unique_ptr<FrameDrawContext> make_frame_context(RenderizerGL& renderer, void* context) {
  return std::make_unique<FrameDrawContextGL>(renderer, *static_cast<RenderContextGL*>(context));
}

CountedPtr<IMaterial> make_material(IShader* shader) {
  auto material = CountedPtr<MaterialGL>::adopt(new MaterialGL(shader));
  return CountedPtr<IMaterial>(material.get());
}

}  // namespace

void register_opengl_shaders() {
  // The renderer reaches this code through these function pointers only after this call, so it has
  // to run before the renderer is asked for a shader, material or draw context.
  RenderizerGL::set_shader_factories(&make_shader, &make_material);
  RenderizerGL::set_shader_global_functions(&find_global, &create_global);
  RenderizerGL::set_draw_context_factory(&make_draw_context);
  RenderizerGL::set_frame_context_factory(&make_frame_context);
}

ShaderGL::ShaderGL(StateCacheGL* cache, const CapabilitiesGL* capabilities, RenderizerGL* owner)
    : state_cache(cache), caps(capabilities), renderer(owner) {}

ShaderGL::~ShaderGL() {
  unload();
}

RenderContextGL* ShaderGL::draw_context() const {
  return renderer ? static_cast<RenderContextGL*>(renderer->get_draw_context()) : nullptr;
}

// Marked hot: runs for every draw. The linker places hot code together, so
// the draw path takes few instruction-cache lines beside the driver's.
[[gnu::hot]] bool ShaderGL::shaders_enabled() const {
  return renderer && renderer->get_settings().shaders_enabled;
}

[[gnu::hot]] bool ShaderGL::shaders_usable() const {
  // Stricter than shaders_enabled, which looks at the setting alone: the capability must be there
  // too. Passes use this test to choose between their program and fixed-function drawing.
  return caps && caps->shaders && shaders_enabled();
}

// ---- Loading.

bool ShaderGL::load(const char* shader_name) {
  std::string wanted = shader_name ? shader_name : "";
  // load_file leaves the cache alone. The entry is written once it has succeeded, because
  // get_program_binaries walks the technique list that build fills.
  if (!load_file(wanted)) return false;
  write_cache_entry();
  return true;
}

bool ShaderGL::load_file(const std::string& shader_name) {
  std::string file = shader_directory() + "/" + shader_name + ".gl";
  name = shader_name;
  // Holding the old description does two jobs. Its address cannot be reused, so an equal pointer
  // after the parse means that no new description was put in place; and the tables, which still
  // point into it, stay valid until clear_tables.
  CountedPtr<ShaderDataGL> previous = data;
  std::string text;
  // This text is read for the digest. The result is not looked at here, since the parse below
  // decides whether the load goes on.
  read_shader_file_text(file, text);
  if (!parse_shader_file(file, this) || !data || data.get() == previous.get()) {
    log_message("Can't load shader file " + file, kModule, Logger::INFO, __FILE__, __LINE__);
    return false;
  }
  source_digest = shader_source_digest(shader_parse_record(), text);
  loaded_name = shader_name;
  path = file;
  // Nothing of the old tables is touched before this point, so a failed parse leaves the shader
  // able to draw with what it had.
  clear_tables();
  if (renderer) {
    // Made after clear_tables, which resets the default material, and before build, where
    // add_property hands it each material handle.
    CountedPtr<IMaterial> made = renderer->new_material(this);
    default_material = dynamic_cast<MaterialGL*>(made.get());
  }
  build();
  modification_time = 0;
  if (std::optional<int64_t> time = shader_file_mtime(path)) {
    modification_time = *time;
    // The newest time of the file and its dependencies is kept. With the file at 100 and an
    // include at 120 it becomes 120.
    for (const auto& dependency : data->dependencies) {
      modification_time = std::max(modification_time, dependency.value);
    }
  }
  return true;
}

void ShaderGL::write_cache_entry() {
  // Nothing is written without a renderer, a loader, or a loader that has a shader cache, nor when
  // the driver yields no binaries.
  IMaterialLoader* loader = renderer ? renderer->material_loader : nullptr;
  if (!loader || !loader->has_shader_cache()) return;
  if (std::unique_ptr<DynamicBuffer> bytes = get_program_binaries()) {
    loader->write_cache_file(path.c_str(), *bytes);
  }
}

bool ShaderGL::load_from_memory(const std::string& shader_name, uint32_t length,
                                const void* bytes) {
  name = shader_name;
  CountedPtr<ShaderDataGL> previous = data;
  if (!parse_shader_buffer(shader_name, bytes, length, this) || !data ||
      data.get() == previous.get()) {
    log_message("Can't load shader file " + shader_name, kModule, Logger::INFO, __FILE__, __LINE__);
    return true;
  }
  // No default material is made on this route and the earlier one is dropped here, so build fills
  // just the shader's own handle tables.
  clear_tables();
  build();
  return true;
}

bool ShaderGL::reload_if_changed(bool force) {
  if (path.empty()) return false;
  // The shader file itself must still be readable: without its time even a forced reload ends
  // here, and the current description stays.
  std::optional<int64_t> file_time = shader_file_mtime(path);
  if (!file_time) return false;
  bool changed = *file_time > modification_time;
  if (!changed && data) {
    // Say the file was at 100 and an include at 120, so modification_time is 120. Saving the
    // include at 150 passes both tests below and starts a reload.
    for (const auto& dependency : data->dependencies) {
      std::optional<int64_t> time = shader_file_mtime(dependency.key);
      // Also newer than the last attempt: a failed reload is not retried
      // until the next edit.
      if (time && *time > dependency.value && *time > modification_time) {
        changed = true;
        break;
      }
    }
  }
  if (!changed && !force) return false;
  // Clears the once-only flags of get_technique, so a technique still missing after the edit is
  // logged again.
  warned = {};
  log_message("Reloading shader: " + loaded_name, kModule, Logger::INFO, __FILE__, __LINE__);
  CountedPtr<ShaderDataGL> previous = data;
  // The new description is parsed and built beside the current one, which
  // stays in use when the edit is broken.
  if (!load_file(loaded_name)) {
    // Raises the time past the broken edit. If an include saved at 150 failed to parse, the next
    // call finds 150 not newer than 150 and leaves it alone until another save.
    modification_time = std::max(modification_time, *file_time);
    if (data) {
      for (const auto& dependency : data->dependencies) {
        if (std::optional<int64_t> time = shader_file_mtime(dependency.key)) {
          modification_time = std::max(modification_time, *time);
        }
      }
    }
    return false;
  }
  if (previous) retired_descriptions().push_back(previous);
  write_cache_entry();
  return true;
}

void ShaderGL::clear_tables() {
  // The index maps hold positions in the lists, so both are emptied together. `data` is left to
  // the caller: during a load it already points to the new description.
  current_pass = nullptr;
  technique_index.clear();
  property_index.clear();
  parameter_index.clear();
  material_index.clear();
  parameter_handles.clear();
  material_handles.clear();
  techniques.clear();
  failed_program = false;
  properties.clear();
  default_material.reset();
  material_color_index = -1;
  // Zero is a technique index like any other, but while `techniques` is empty begin_technique
  // turns it away. build then overwrites the cells.
  for (auto& plane : technique_table) {
    for (auto& row : plane) row.fill(0);
  }
}

void ShaderGL::unload() {
  if (!data) return;
  // Goes last, after the tables with their pointers into the description are empty.
  clear_tables();
  data.reset();
}

CountedPtr<ShaderGL> ShaderGL::clone_shader() const {
  auto copy = CountedPtr<ShaderGL>::adopt(new ShaderGL(state_cache, caps, renderer));
  copy->name = name;
  copy->priority = priority;
  // The copy shares the description, and with it the property values and pass records, but builds
  // tables and handles of its own. `path` is copied before build, which looks at it.
  copy->data = data;
  copy->path = path;
  if (copy->data) copy->build();
  return copy;
}

// ---- Build.

void ShaderGL::build() {
  // Properties and techniques come first: the table below is filled by looking names up in
  // technique_index, which add_technique writes.
  for (ShaderPropertyGL& property : data->properties) add_property(property);
  for (TechniqueGL& technique : data->techniques) add_technique(technique);
  for (int32_t i = 0; i < TECHNIQUE_PASS_COUNT; ++i) {
    for (int32_t j = 0; j < TECHNIQUE_GEOMETRY_COUNT; ++j) {
      for (int32_t k = 0; k < TECHNIQUE_BLEND_COUNT; ++k) {
        // A combination the shader lacks is stored as -1, so a draw finds its technique by three
        // indices with no string work.
        technique_table[i][j][k] = find_technique(get_technique_name(i, j, k).c_str());
      }
    }
  }
  // Picked by the text of the path, so `path` must be set before build runs. The texture goes
  // through the handle that add_property has just made.
  if (path.find("SSAO") != std::string::npos || path.find("Outlines") != std::string::npos) {
    int32_t random = find_material_parameter("Random4x4");
    if (random >= 0 && renderer) {
      if (auto* texture = MaterialParameter::as_resource(material_handles[random].get())) {
        texture->set_texture_id(static_cast<int32_t>(renderer->get_random_texture_id()));
      }
    }
  }
}

void ShaderGL::add_property(ShaderPropertyGL& property) {
  // A property of an unknown type gets no handle and is left out of the tables here, though the
  // description still holds it.
  CountedPtr<MaterialParameter> handle = make_handle(data.get(), &property);
  if (!handle) {
    std::cerr << property.name << " parameter has invalid type " << property.type << std::endl;
    return;
  }
  property_index.insert(property.name).value = static_cast<int32_t>(properties.size());
  properties.push_back(&property);
  // Handles fall into two separately numbered lists: those of material properties and the rest. An
  // index from find_parameter is therefore no use with get_material_handle, and the other way
  // round.
  if (!property.is_property) {
    parameter_index.insert(property.name).value = static_cast<int32_t>(parameter_handles.size());
    parameter_handles.push_back(handle);
    return;
  }
  int32_t position = static_cast<int32_t>(material_handles.size());
  material_index.insert(property.name).value = position;
  material_handles.push_back(handle);
  // Without a default material, as in a clone, the handle goes into the shader's own list alone.
  if (default_material) default_material->add_parameter(handle);
  if (property.name == "MaterialColor") material_color_index = position;
}

void ShaderGL::add_technique(TechniqueGL& technique) {
  technique_index.insert(technique.name).value = static_cast<int32_t>(techniques.size());
  techniques.push_back(&technique);
  for (const PassGL& pass : technique.passes) {
    // One transparent pass marks the whole shader as transparent, and one pass whose program
    // failed sets failed_program for all of it.
    transparent = transparent || pass.transparent;
    failed_program = failed_program || pass.program_failed;
  }
}

// ---- Lookups.

int32_t ShaderGL::find_material_parameter(const char* parameter_name) {
  std::string key = parameter_name ? parameter_name : "";
  int32_t found = lookup(material_index, key);
  // The exact spelling wins; only then is the upper-case form tried, so "diffuse" can still find
  // "DIFFUSE".
  return found >= 0 ? found : lookup(material_index, upper(key));
}

int32_t ShaderGL::find_parameter(const char* parameter_name) {
  std::string key = parameter_name ? parameter_name : "";
  int32_t found = lookup(parameter_index, key);
  // The second try is in lower case here, unlike the upper case used for material parameters.
  return found >= 0 ? found : lookup(parameter_index, lower(key));
}

MaterialParameter* ShaderGL::get_parameter(int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= parameter_handles.size()) return nullptr;
  return parameter_handles[static_cast<size_t>(id)].get();
}

MaterialParameter* ShaderGL::get_material_handle(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= material_handles.size()) return nullptr;
  return material_handles[static_cast<size_t>(index)].get();
}

int32_t ShaderGL::find_property(const std::string& property_name) const {
  return lookup(property_index, property_name);
}

int32_t ShaderGL::find_technique(const char* technique_name) {
  // Just the lower-case form is looked up, so the caller's capitals do not matter. A null name is
  // treated as an empty one.
  return lookup(technique_index, lower(technique_name ? technique_name : ""));
}

[[gnu::hot]] int32_t ShaderGL::get_table_cell(int32_t kind, int32_t variant, int32_t blend) const {
  if (kind < 0 || kind >= TECHNIQUE_PASS_COUNT || variant < 0 ||
      variant >= TECHNIQUE_GEOMETRY_COUNT || blend < 0 || blend >= TECHNIQUE_BLEND_COUNT) {
    // The same value marks an index out of range and a technique the shader lacks; get_technique
    // tells them apart by the name.
    return -1;
  }
  return technique_table[kind][variant][blend];
}

[[gnu::hot]] int32_t ShaderGL::get_technique(int32_t kind, int32_t variant, int32_t blend) {
  // Only cells out of the table have no name: checked without building it,
  // as this runs for every draw.
  if (get_table_cell(kind, variant, blend) == -1 &&
      get_technique_name(kind, variant, blend).empty()) {
    return -1;
  }
  int32_t cell = technique_table[kind][variant][blend];
  bool& flag = warned[kind][variant][blend];
  // One flag per cell keeps a missing technique from being logged on each draw.
  if (cell == -1 && !flag) {
    log_message("Technique " + get_technique_name(kind, variant, blend) + " not found in shader " +
                    get_name(),
                kModule, Logger::ERROR_MINOR, __FILE__, __LINE__);
    flag = true;
  }
  return cell;
}

GLhandleARB ShaderGL::get_program(int32_t technique, int32_t pass) const {
  if (technique < 0 || static_cast<size_t>(technique) >= techniques.size()) return 0;
  const std::vector<PassGL>& passes = techniques[static_cast<size_t>(technique)]->passes;
  // Zero stands for a bad index and also for a pass that has no program, so callers cannot tell
  // the two apart.
  if (pass < 0 || static_cast<size_t>(pass) >= passes.size()) return 0;
  return passes[static_cast<size_t>(pass)].program;
}

[[gnu::hot]] bool ShaderGL::has_failed_program() const {
  return failed_program;
}

CountedPtr<IMaterial> ShaderGL::get_default_material() {
  return CountedPtr<IMaterial>(default_material.get());
}

std::array<uint8_t, 4> ShaderGL::get_material_color() const {
  const auto* handle = MaterialParameter::as_kind1(get_material_handle(material_color_index));
  // Opaque white leaves the instance colour unchanged when the two are multiplied in
  // apply_pass_states.
  if (!handle) return {255, 255, 255, 255};
  Vector4D v = handle->get_value();
  return {to_byte(v.x), to_byte(v.y), to_byte(v.z), to_byte(v.w)};
}

// ---- Drawing.

[[gnu::hot]] int32_t ShaderGL::begin_technique(int32_t technique) {
  if (technique < 0 || static_cast<size_t>(technique) >= techniques.size()) return 0;
  TechniqueGL* chosen = techniques[static_cast<size_t>(technique)];
  if (chosen->passes.empty()) return 0;
  // The current pass is set already here, before begin_pass, so that bind_uniform_buffer can be
  // called in between. A return of 0 leaves the previous technique and pass in place.
  current_pass = &chosen->passes.front();
  current_technique = technique;
  return static_cast<int32_t>(chosen->passes.size());
}

[[gnu::hot]] void ShaderGL::bind_program(GLhandleARB program) {
  if (!shaders_enabled() || !state_cache) return;
  // The old program must be read before use_program replaces it. program_changed then tells
  // upload_bindings that globals have to be sent again, and bind_texture that its sampler
  // locations are stale.
  uint64_t noted = caps && caps->shaders ? state_cache->get_program() : 0;
  state_cache->use_program(program);
  program_changed = noted != program;
}

void ShaderGL::apply_pass_states(PassGL& pass, bool glsl, bool blending, GLenum source, GLenum dest,
                                 const InstanceRenderState* renderable) {
  state_cache->set_color_mask(true, true, true, pass.alpha_write);

  state_cache->set_server_state(pass.depth_test, 0);
  state_cache->set_depth_mask(pass.depth_write);
  state_cache->set_server_state(blending, 1);
  state_cache->set_blend_func(source, dest);
  state_cache->set_enabled_texture_units(pass.texture_count);
  state_cache->set_server_state(!pass.two_sided, 4);
  state_cache->set_polygon_offset(pass.polygon_offset, pass.polygon_offset);
  state_cache->set_server_state(pass.alpha_test, 8);
  // For an alpha-tested fixed-function pass the reference follows the instance's alpha: with
  // color.w at 0.5 a reference of 0.6 becomes 0.3, so a fading object is not cut away by the test.
  // A null instance counts as alpha 1.
  if (!pass.alpha_test || glsl) {
    state_cache->set_alpha_func(GL_ALWAYS, pass.alpha_ref);
  } else {
    float alpha = renderable ? renderable->color.w : 1.0f;
    state_cache->set_alpha_func(GL_GREATER, pass.alpha_ref * alpha);
  }

  // Lighting and the constant colour are set just for fixed-function passes; a pass with a program
  // leaves the lighting state as it finds it.
  if (!glsl) {
    state_cache->set_server_state(pass.affected_by_light, 3);
    state_cache->set_server_state(true, 7);
    if (!pass.use_vertex_color) {
      state_cache->set_constant_color_allowed(true);
      std::array<uint8_t, 4> own = get_material_color();
      RGBA_Color color(own[0], own[1], own[2], own[3]);
      // The material's colour is combined with the instance's. White with an instance colour of
      // (1, 0.5, 0, 1) passes on the instance's bytes 255, 127, 0, 255.
      if (renderable) {
        const Vector4D& c = renderable->color;
        color = RGBA_Color::modulate(
            color, RGBA_Color(to_byte(c.x), to_byte(c.y), to_byte(c.z), to_byte(c.w)));
      }
      state_cache->set_color(StateCacheGL::Rgba8{color.red, color.green, color.blue, color.alpha});
    } else {
      state_cache->set_constant_color_allowed(false);
    }
    state_cache->set_server_state(pass.fog, 5);
  } else {
    if (pass.use_vertex_color) state_cache->set_constant_color_allowed(false);
    state_cache->set_server_state(false, 5);
  }

  state_cache->set_server_state(pass.stencil, 9);
  // The mask, function and operations are left as they were while the stencil test is off, since
  // GL ignores them then.
  if (pass.stencil) {
    state_cache->set_stencil_mask(static_cast<int>(pass.stencil_mask));
    state_cache->set_stencil_func(static_cast<int>(pass.stencil_func),
                                  static_cast<int>(pass.stencil_ref),
                                  static_cast<int>(pass.stencil_func_mask));
    state_cache->set_stencil_op(static_cast<int>(pass.stencil_op_fail),
                                static_cast<int>(pass.stencil_op_zfail),
                                static_cast<int>(pass.stencil_op_zpass));
  }
  // Read after the last state call, so the serial stands for the cache with this pass applied. A
  // fixed-function pass stores null and is set up afresh each time, because its colour and alpha
  // reference depend on the instance.
  pass.applied_cache = glsl ? state_cache : nullptr;
  pass.applied_serial = state_cache->get_serial();
  pass.applied_blending = blending;
  pass.applied_source = source;
  pass.applied_dest = dest;
}

[[gnu::hot]] bool ShaderGL::begin_pass(int32_t position, const InstanceRenderState* renderable) {
  if (current_technique < 0 || static_cast<size_t>(current_technique) >= techniques.size()) {
    return false;
  }
  std::vector<PassGL>& passes = techniques[static_cast<size_t>(current_technique)]->passes;
  if (position < 0 || static_cast<size_t>(position) >= passes.size()) return false;
  PassGL& pass = passes[static_cast<size_t>(position)];
  // Set before the discard test, so that end_pass can step on from a pass that draws nothing.
  current_pass = &pass;
  if (pass.discard || !state_cache || !renderer) return false;

  bool blending = pass.blending;
  GLenum source = pass.source_blend;
  GLenum dest = pass.dest_blend;
  // An instance that is transparent without transparent_requested gets blending here. A pass that
  // does not blend is given ordinary source-alpha factors, while one that does keeps its own.
  // end_pass takes the output alpha back.
  if (renderable && !renderable->transparent_requested && renderable->transparent) {
    if (RenderContextGL* context = draw_context()) context->set_output_alpha(1);
    if (!pass.blending) {
      blending = true;
      source = GL_SRC_ALPHA;
      dest = GL_ONE_MINUS_SRC_ALPHA;
    }
  }

  // A pass without a linked program draws without one: with program 0
  // bound, every uniform upload would be an error.
  bool glsl = shaders_usable() && pass.min_shader_model != 0 &&
              pass.min_shader_model <= renderer->shader_model && pass.program != 0;
  bind_program(glsl ? pass.program : 0);

  // Saved before apply_pass_states writes the pass's own mask; read later, end_pass would restore
  // the pass's value instead of the one before it.
  g_saved_alpha_write = state_cache->get_color_mask()[3];
  // Drawn again with nothing set through the cache since: each request would
  // be skipped one by one.
  const bool states_kept = glsl && state_cache->is_enabled() && pass.applied_cache == state_cache &&
                           pass.applied_serial == state_cache->get_serial() &&
                           pass.applied_blending == blending && pass.applied_source == source &&
                           pass.applied_dest == dest;
  if (!states_kept) apply_pass_states(pass, glsl, blending, source, dest, renderable);
  upload_bindings(pass, glsl, blending, renderable);
  return true;
}

[[gnu::hot]] bool ShaderGL::repeat_first_pass(const InstanceRenderState* renderable) {
  // current_pass is tested for null first, since data() of an empty pass list may be null as well
  // and would compare equal.
  const bool begun =
      current_pass && current_technique >= 0 &&
      static_cast<size_t>(current_technique) < techniques.size() &&
      current_pass == techniques[static_cast<size_t>(current_technique)]->passes.data();
  PassGL* pass = begun ? current_pass : nullptr;
  // What begin_pass would find: the same program bound (so no change of
  // program) and its states kept.
  const bool kept =
      pass && !pass->discard && (!renderable || !renderable->transparent) && state_cache &&
      state_cache->is_enabled() && shaders_usable() && pass->min_shader_model != 0 &&
      pass->min_shader_model <= renderer->shader_model && pass->program != 0 &&
      state_cache->get_program() == pass->program && pass->applied_cache == state_cache &&
      pass->applied_serial == state_cache->get_serial() &&
      pass->applied_blending == pass->blending && pass->applied_source == pass->source_blend &&
      pass->applied_dest == pass->dest_blend;
  if (!kept) return begin_pass(0, renderable);
  // The program is known to be bound already, so sampler locations stay good and a global is sent
  // again only if it has changed.
  program_changed = false;
  g_saved_alpha_write = state_cache->get_color_mask()[3];
  upload_bindings(*pass, true, pass->blending, renderable);
  return true;
}

[[gnu::hot]] void ShaderGL::upload_bindings(PassGL& pass, bool glsl, bool blending,
                                            const InstanceRenderState* renderable) {
  for (PassParameterBinding& binding : pass.bindings) {
    ShaderPropertyGL* property = binding.property;
    if (!property) continue;
    const ShaderPropertyGL* value = property;
    if (glsl) {
      // With a program, a binding is visited when its property has changed or follows a global.
      // Properties backed by a uniform buffer are left out, as their values do not travel as
      // single uniforms.
      if (!(property->global || property->changed) || property->uniform_buffer) continue;
      property->changed = false;
      if (ShaderPropertyGL* global = property->global) {
        // An unchanged global is still sent after a program change, because uniform values belong
        // to the program. The global's flag is cleared by whichever shader sends it first; another
        // program gets the value through program_changed.
        if (!global->enabled || !(program_changed || global->changed)) continue;
        global->changed = false;
        value = global;
      }
      if (property->type != ShaderPropertyGL::kTexture) {
        upload(binding, *value);
        continue;
      }
    } else {
      // Without a program there are no uniforms, so only textures are handled, and they are bound
      // on each call whether changed or not. An enabled global replaces the property's own
      // texture.
      if (property->type != ShaderPropertyGL::kTexture) continue;
      if (property->global && property->global->enabled) value = property->global;
    }
    bind_texture(binding, *value, pass, glsl, blending, renderable);
  }
}

[[gnu::hot]] void ShaderGL::upload(const PassParameterBinding& binding,
                                   const ShaderPropertyGL& value) {
  const ShaderPropertyGL& property = *binding.property;
  GLint location = binding.location;
  GLsizei count = property.count;
  // Uniforms go to the bound program; a value it already holds is skipped.
  const GLhandleARB program =
      state_cache ? static_cast<GLhandleARB>(state_cache->get_program()) : 0;
  // Compared by program and location, with the byte size of what would be sent. Samplers do not
  // pass through here: bind_texture tracks them in g_sampler_locations.
  auto held = [&](const void* bytes, size_t size) {
    return program_uniform_shadow().unchanged(program, location, bytes, size);
  };
  // The declared property decides the type and the count, while the data may be a global's. An
  // empty list sends nothing and the program keeps its old value.
  switch (property.type) {
    case ShaderPropertyGL::kFloat:
      if (value.float_values.empty()) return;
      if (property.is_array) {
        // A global may hold fewer values than the shader declares. With 8 declared and 3 held, 3
        // are sent and elements 3 to 7 keep what they had, so nothing is read past the end.
        count = std::min<GLsizei>(count, static_cast<GLsizei>(value.float_values.size()));
        if (held(value.float_values.data(), sizeof(float) * static_cast<size_t>(count))) return;
        gl::glUniform1fvARB(location, count, value.float_values.data());
      } else {
        if (held(value.float_values.data(), sizeof(float))) return;
        gl::glUniform1fARB(location, value.float_values[0]);
      }
      return;
    case ShaderPropertyGL::kVec4:
      if (value.vector_values.empty()) return;
      if (property.is_array) {
        // Both the comparison and the upload read straight on from the first element, so Vector4D
        // must be four floats with no padding.
        count = std::min<GLsizei>(count, static_cast<GLsizei>(value.vector_values.size()));
        if (held(value.vector_values[0].v,
                 sizeof(value.vector_values[0]) * static_cast<size_t>(count))) {
          return;
        }
        gl::glUniform4fvARB(location, count, value.vector_values[0].v);
      } else {
        const float* v = value.vector_values[0].v;
        if (held(v, sizeof(value.vector_values[0]))) return;
        gl::glUniform4fARB(location, v[0], v[1], v[2], v[3]);
      }
      return;
    case ShaderPropertyGL::kMatrix:
      // Four vectors make one matrix, and a remainder is dropped: 10 vectors give 2 matrices. They
      // are sent as columns, since the transpose argument is GL_FALSE. Too few vectors for one
      // matrix send nothing.
      count = std::min<GLsizei>(count, static_cast<GLsizei>(value.vector_values.size() / 4));
      if (count <= 0) return;
      if (held(value.vector_values[0].v,
               4 * sizeof(value.vector_values[0]) * static_cast<size_t>(count))) {
        return;
      }
      gl::glUniformMatrix4fvARB(location, count, GL_FALSE, value.vector_values[0].v);
      return;
    case ShaderPropertyGL::kInt:
      if (value.int_values.empty()) return;
      if (property.is_array) {
        count = std::min<GLsizei>(count, static_cast<GLsizei>(value.int_values.size()));
        if (held(value.int_values.data(), sizeof(int32_t) * static_cast<size_t>(count))) return;
        gl::glUniform1ivARB(location, count, value.int_values.data());
      } else {
        if (held(value.int_values.data(), sizeof(int32_t))) return;
        gl::glUniform1iARB(location, value.int_values[0]);
      }
      return;
    default:
      return;
  }
}

void ShaderGL::bind_texture(PassParameterBinding& binding, const ShaderPropertyGL& value,
                            const PassGL& pass, bool glsl, bool blending,
                            const InstanceRenderState* renderable) {
  const ShaderTextureValue& texture = value.texture_value;
  int32_t unit = binding.texture_unit;
  // A render target by its id in the renderer's render-target table; an
  // unknown id binds nothing.
  if (texture.is_render_target) {
    const CSPRenderTargetGL* target = renderer->get_target_cache().get(texture.id);
    if (target && *target) {
      state_cache->bind_texture(unit, (*target)->get_texture(), (*target)->get_texture_target());
    }
    return;
  }
  TextureGL* record = renderer->get_texture_gl(texture.id);
  // Remembers that the asked-for texture was found. An unknown id shows the error texture and gets
  // no texture matrix or environment, but a program's sampler is still pointed at the unit.
  bool known = record != nullptr;
  if (!record) {
    record = renderer->get_texture_gl(renderer->get_error_texture_id());
    if (record) state_cache->bind_texture(unit, record->get_name(0), GL_TEXTURE_2D);
  } else {
    // Marked on the record asked for, before a fallback may take its place, so a placeholder
    // counts as used although the default texture is shown.
    record->in_use = true;
    record->idle_clock.reset();
    record->idle_clock.start();
    // The resource number is signed where it comes from: -1 is none.
    if (static_cast<int32_t>(texture.resource) > 0 && record->placeholder) {
      if (TextureGL* fallback = renderer->get_texture_gl(renderer->get_default_texture_id())) {
        record = fallback;
      }
    }
    GLuint gl_name =
        renderer->get_settings().animated_textures ? record->get_name(-1) : record->get_name(0);
    state_cache->bind_texture(unit, gl_name, record->target);
    // Filters belong to the texture bound just above, so they are set after the bind and once per
    // record. Mode 1 is linear and 0 nearest; a record without a description takes 2 and keeps the
    // filters it has.
    if (record->target == GL_TEXTURE_RECTANGLE_ARB && !record->rectangle_filters_set) {
      uint32_t mode = record->description ? record->description->get_filter_mode() : 2;
      if (mode == 0 || mode == 1) {
        const GLint filter = mode == 1 ? GL_LINEAR : GL_NEAREST;
        state_cache->set_min_filter(filter);
        state_cache->set_mag_filter(filter);
      }
      record->rectangle_filters_set = true;
    }
    if (renderable && static_cast<size_t>(unit) < renderable->texture_matrices.size()) {
      state_cache->set_texture_matrix(renderable->texture_matrices[static_cast<size_t>(unit)].m,
                                      unit);
      // Tells end_pass that this unit's matrix has to go back to identity.
      binding.flag = true;
    }
  }
  if (known && !glsl) {
    if (pass.texture_scroll) {
      float x = pass.tex_scroll_x;
      float y = pass.tex_scroll_y;
      // Two zero speeds mean the pass names none, and the first vector of "material_parameters"
      // supplies them if it exists and has the right type.
      if (x == 0.0f && y == 0.0f) {
        const ShaderPropertyGL* parameters =
            data ? data->find_property("material_parameters") : nullptr;
        if (parameters && parameters->type == ShaderPropertyGL::kVec4 &&
            !parameters->vector_values.empty()) {
          x = parameters->vector_values[0].v[0];
          y = parameters->vector_values[0].v[1];
        }
      }
      const RenderContextGL* context = draw_context();
      const float time = context ? context->get_time() : 0.0f;
      GLfloat matrix[16];
      std::memcpy(matrix, kIdentity, sizeof(matrix));
      // The shift is speed times time: a speed of 0.5 after 3 time units moves the texture by 1.5.
      // This matrix is set after the instance's own for the same unit.
      matrix[12] = x * time;
      matrix[13] = y * time;
      state_cache->set_texture_matrix(matrix, unit);
      binding.flag = true;
    }
    // Uses the record really shown, so a fallback texture brings its own modulate flag.
    set_texture_environment(pass, unit, blending, record->modulate);
  }
  if (glsl) {
    // The sampler uniform holds a unit number and belongs to the program. It is sent when the
    // program has changed or the unit now serves another location, and skipped otherwise.
    if (program_changed) g_sampler_locations.fill(-1);
    if (unit >= 0 && unit < kSamplerUnits &&
        g_sampler_locations[static_cast<size_t>(unit)] != binding.location) {
      g_sampler_locations[static_cast<size_t>(unit)] = binding.location;
      gl::glUniform1iARB(binding.location, unit);
    }
  }
}

void ShaderGL::set_texture_environment(const PassGL& pass, int32_t unit, bool blending,
                                       bool modulate) {
  // Must come first: environment settings, and the direct glTexEnvfv call below, apply to the
  // active unit.
  state_cache->set_active_texture(unit);
  if (!caps || !caps->texture_env_dot3) {
    // Without the combiner capability only two modes are used. The texture replaces the colour
    // when neither the pass blends nor the texture asks for modulation; either one is enough for
    // GL_MODULATE.
    state_cache->set_tex_env(0, 0, !blending && !modulate ? GL_REPLACE : GL_MODULATE);
    return;
  }
  state_cache->set_tex_env(0, 0, GL_COMBINE);
  if (pass.blending_mode == PassGL::kCombinerMarker) {
    // A unit with no stage of its own returns with just the combine mode set.
    if (unit < 0 || static_cast<size_t>(unit) >= pass.stages.size()) return;
    const TextureStageGL& stage = pass.stages[static_cast<size_t>(unit)];
    state_cache->set_tex_env(0, 3, static_cast<int>(stage.combine_rgb));
    state_cache->set_tex_env(0, 2, static_cast<int>(stage.combine_alpha));
    bool constant = false;
    // The loop lays out four groups of three: sources for colour and alpha, then operands for
    // colour and alpha. Argument 1, for example, lands in slots 5, 8, 11 and 14.
    for (int i = 0; i < 3; ++i) {
      state_cache->set_tex_env(0, 4 + i, static_cast<int>(stage.source_rgb[i]));
      state_cache->set_tex_env(0, 7 + i, static_cast<int>(stage.source_alpha[i]));
      state_cache->set_tex_env(0, 10 + i, static_cast<int>(stage.operand_rgb[i]));
      state_cache->set_tex_env(0, 13 + i, static_cast<int>(stage.operand_alpha[i]));
      constant =
          constant || stage.source_rgb[i] == GL_CONSTANT || stage.source_alpha[i] == GL_CONSTANT;
    }
    // The constant is worked out only if some source reads it, which saves parsing the text for
    // the other stages.
    if (constant) {
      std::array<float, 4> color = stage_constant_color(stage.constant);
      glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, color.data());
    }
    return;
  }
  // Here blending_mode is itself the combine function, for colour and alpha alike. Its arguments
  // are the incoming colour and this unit's texture.
  state_cache->set_tex_env(0, 3, static_cast<int>(pass.blending_mode));
  state_cache->set_tex_env(0, 2, static_cast<int>(pass.blending_mode));
  // Unit 0 has no unit before it and starts from the primary colour; later units continue from the
  // previous result.
  int first = unit == 0 ? GL_PRIMARY_COLOR : GL_PREVIOUS;
  state_cache->set_tex_env(0, 4, first);
  state_cache->set_tex_env(0, 7, first);
  state_cache->set_tex_env(0, 10, GL_SRC_COLOR);
  state_cache->set_tex_env(0, 13, GL_SRC_ALPHA);
  state_cache->set_tex_env(0, 5, GL_TEXTURE);
  state_cache->set_tex_env(0, 8, GL_TEXTURE);
  state_cache->set_tex_env(0, 11, GL_SRC_COLOR);
  state_cache->set_tex_env(0, 14, GL_SRC_ALPHA);
}

std::array<float, 4> ShaderGL::stage_constant_color(const std::string& text) const {
  StageConstant constant = StageConstant::read(text);
  // A text that is a number needs no property. Otherwise it names a vector property and an index,
  // and anything that cannot be resolved gives four zeros.
  if (constant.numeric) return constant.values;
  std::array<float, 4> out = {0, 0, 0, 0};
  const ShaderPropertyGL* property = data ? data->find_property(constant.property) : nullptr;
  if (!property || property->type != ShaderPropertyGL::kVec4) return out;
  const ShaderPropertyGL* value = property->global ? property->global : property;
  // An index outside the property reads nothing rather than past it.
  if (constant.index < 0 || constant.index >= property->count ||
      static_cast<size_t>(constant.index) >= value->vector_values.size()) {
    return out;
  }
  const float* v = value->vector_values[static_cast<size_t>(constant.index)].v;
  return {v[0], v[1], v[2], v[3]};
}

bool ShaderGL::update_global(ShaderPropertyGL* global) {
  // Sends a new global value in the middle of a pass. Uploads go to the bound program, so this
  // belongs between begin_pass and end_pass.
  if (!shaders_usable() || !current_pass) return false;
  for (const PassParameterBinding& binding : current_pass->bindings) {
    ShaderPropertyGL* property = binding.property;
    if (!property || property->global != global || property->uniform_buffer) continue;
    // Only the property's flag is cleared; the global's stays set, so other shaders following it
    // still see the change. Textures are not bound from here, and true is returned even if the
    // pass does not use the global.
    property->changed = false;
    if (property->type != ShaderPropertyGL::kTexture) upload(binding, *global);
  }
  return true;
}

[[gnu::hot]] void ShaderGL::end_pass(const InstanceRenderState* renderable) {
  if (!current_pass) return;
  if (renderable && renderable->transparent) {
    // Back to the pass's own output alpha.
    if (RenderContextGL* context = draw_context()) context->set_output_alpha(-1);
  }
  if (state_cache) {
    // Puts back the alpha mask noted by begin_pass or repeat_first_pass, so the pass's own mask
    // does not leak into later drawing.
    state_cache->set_color_mask(true, true, true, g_saved_alpha_write);
    for (PassParameterBinding& binding : current_pass->bindings) {
      ShaderPropertyGL* property = binding.property;
      // Only units whose matrix was set during this pass carry the flag, which spares the others a
      // needless reset.
      if (!property || property->type != ShaderPropertyGL::kTexture || !binding.flag) continue;
      if (property->global && !property->global->enabled) continue;
      // Render-target bindings set no matrix until render targets exist.
      if (renderable) state_cache->set_texture_matrix(kIdentity, binding.texture_unit);
      binding.flag = false;
    }
  }
  // Moves on by itself, so code between two passes already sees the next one as current.
  current_pass = current_pass->next;
}

void ShaderGL::bind_uniform_buffer(const char* uniform, GLuint buffer) {
  if (!caps || !caps->bindable_uniform) return;
  if (!current_pass) {
    log_message("must be called after begin_technique", "ShaderGL::bind_uniform_buffer",
                Logger::WARNING, __FILE__, __LINE__);
    return;
  }
  // Looked up on each call in the current pass's program, because the same name can have another
  // location in the next one.
  GLint location = gl::glGetUniformLocationARB(current_pass->program, uniform);
  gl::glUniformBufferEXT(current_pass->program, location, buffer);
}

// ---- Program binaries.

std::unique_ptr<DynamicBuffer> ShaderGL::get_program_binaries() {
  // The caller must be ready for null: it means that binaries cannot be had at all, while a shader
  // without any usable program still yields a packed entry with empty lists.
  if (!shaders_usable() || !caps->get_program_binary || !state_cache) return nullptr;
  std::vector<std::vector<ShaderCacheEntry::PassBinary>> entry;
  for (TechniqueGL* technique : techniques) {
    std::vector<ShaderCacheEntry::PassBinary> blocks;
    for (size_t p = 0; p < technique->passes.size(); ++p) {
      GLhandleARB program = technique->passes[p].program;
      if (program == 0) continue;
      state_cache->use_program(program);
      GLint retrievable = 0;
      GLint length = 0;
      gl::glGetProgramiv(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, &retrievable);
      gl::glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
      // A program that was not marked as retrievable before linking, or that reports no length, is
      // left out, and the other passes still go in.
      if (retrievable != 1 || length <= 0) continue;
      ShaderCacheEntry::PassBinary block;
      // Skipped passes leave gaps, so a block's place in the list does not tell its pass; the
      // position is stored with it.
      block.pass_position = technique->passes[p].record_position;
      block.binary.resize(static_cast<size_t>(length));
      GLsizei written = 0;
      GLenum format = 0;
      gl::glGetProgramBinary(program, length, &written, &format, block.binary.data());
      if (written <= 0) continue;
      // The driver reports how much it really wrote, and the buffer is cut to that.
      block.binary.resize(static_cast<size_t>(written));
      block.format = format;
      blocks.push_back(std::move(block));
    }
    // Pushed even when empty, so that list number n still belongs to technique n.
    entry.push_back(std::move(blocks));
  }
  // The loop bound one program after another, so a caller must not expect its earlier program to
  // be bound afterwards.
  state_cache->use_program(0);
  // A program binary suits the driver that produced it, so the driver's text is packed along with
  // the digest of the sources.
  std::vector<uint8_t> packed = ShaderCacheEntry::pack(entry, source_digest, shader_driver_text());
  auto buffer = std::make_unique<DynamicBuffer>();
  // Rounded up to whole blocks of 4096 bytes: 5000 bytes reserve 8192. Only the packed bytes count
  // towards the size.
  buffer->reserve((packed.size() + 4095) / 4096 * 4096);
  buffer->append_bytes(packed.data(), packed.size());
  return buffer;
}

bool ShaderGL::get_program_binaries(std::vector<uint8_t>& out) {
  std::unique_ptr<DynamicBuffer> buffer = get_program_binaries();
  // `out` is left untouched in this case, so an earlier content stays in it; check the result
  // before using it.
  if (!buffer) return false;
  out.assign(buffer->data, buffer->data + buffer->size);
  return true;
}
