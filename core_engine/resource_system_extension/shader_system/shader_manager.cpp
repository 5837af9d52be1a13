#include "core_engine/resource_system_extension/shader_system/shader_manager.h"

#include <utility>
#include <vector>

#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/file_system.h"

namespace {

const char* const kModule = "ShaderManager";
const char* const kSource = "core_engine/resource_system_extension/shader_system/shader_manager";

ShaderManager* instance = nullptr;

// Legacy shader names of material data and the shader each stands for: at
// shader model 2, at 0 (fixed pipeline), and at every other level.
struct AliasRow {
  const char* key;
  const char* level2;
  const char* level0;
  const char* other;
};

constexpr AliasRow kAliases[] = {
    {"default", "material.basic", "material.basic", "material.basic"},
    {"diffuse_with_color_mask", "material.color_mask", "material.color_mask",
     "material.color_mask"},
    {"diffuse_with_color_mask_grey", "material.color_mask_grey", "material.color_mask",
     "material.color_mask_grey"},
    {"diffuse_with_color_mask_two_sided", "material.color_mask_ts", "material.color_mask_ts",
     "material.color_mask_ts"},
    {"environment_mapping", "material.basic_specular", "material.basic_specular",
     "material.basic_specular"},
    {"environment_mapping_with_color_mask", "material.color_mask", "material.color_mask",
     "material.color_mask_specular"},
    {"environment_mapping_with_color_mask_grey", "material.color_mask_grey", "material.color_mask",
     "material.color_mask_grey_specular"},
    {"metal", "material.basic_specular", "material.basic_specular", "material.basic_specular"},
    {"metal_with_scissor", "material.basic_specular_at", "material.basic_specular_at",
     "material.basic_specular_at"},
    {"scissor", "material.basic_at", "material.basic_at", "material.basic_at"},
    {"specular_with_color_mask", "material.color_mask", "material.color_mask",
     "material.color_mask_specular"},
    {"specular_with_color_mask_two_sided", "material.color_mask_ts", "material.color_mask_ts",
     "material.color_mask_specular_ts"},
    {"specular_with_color_mask_grey", "material.color_mask_grey", "material.color_mask",
     "material.color_mask_grey_specular"},
    {"specular_with_color_mask_grey_two_sided", "material.color_mask_grey_ts",
     "material.color_mask_ts", "material.color_mask_grey_specular_ts"},
    {"specular_with_scissor_and_color_mask", "material.color_mask_at", "material.color_mask_at",
     "material.color_mask_specular_at"},
    {"specular_with_scissor_and_color_mask_two_sided", "material.color_mask_at_ts",
     "material.color_mask_at_ts", "material.color_mask_specular_at_ts"},
    {"specular_with_scissor_and_color_mask_grey", "material.color_mask_grey_at",
     "material.color_mask_at", "material.color_mask_grey_specular_at"},
    {"specular_with_scissor_and_color_mask_grey_two_sided", "material.color_mask_grey_at_ts",
     "material.color_mask_at_ts", "material.color_mask_grey_specular_at_ts"},
    {"specular_with_scissor", "material.basic_at", "material.basic_specular_at",
     "material.basic_specular_at"},
    {"specular_with_scissor_two_sided", "material.basic_at_ts", "material.basic_specular_at_ts",
     "material.basic_specular_at_ts"},
    {"water", "water_simple", "water_simple", "water_simple"},
};

void log_at(const std::string& text, int level, int line) {
  log_message(text, kModule, level, kSource, line);
}

}  // namespace

ShaderManager::ShaderManager() {
  shader_table.max_load_factor(1.0f);
  material_name_table.max_load_factor(1.0f);
  material_table.max_load_factor(1.0f);
  alias_table.max_load_factor(1.0f);
  if (instance) log_at("Ya existe una instancia\n", Logger::WARNING, __LINE__);
  instance = this;
  Renderizer* renderer = Renderizer::get_instance();
  fill_alias_table(renderer ? renderer->shader_model : 0);
}

ShaderManager::~ShaderManager() {
  preload_timer.stop();
  // A manager destroyed without its deletion notice must not stay the
  // renderer's loader.
  if (Renderizer* renderer = Renderizer::get_instance()) {
    if (renderer->material_loader == static_cast<IMaterialLoader*>(this)) {
      renderer->set_material_loader(nullptr);
    }
  }
  shader_table.clear();
  material_name_table.clear();
  // A newer manager stays the instance.
  if (instance == this) instance = nullptr;
}

std::unique_ptr<Entity> ShaderManager::create() {
  return std::make_unique<ShaderManager>();
}

ShaderManager* ShaderManager::get_instance() {
  return instance;
}

void ShaderManager::fill_alias_table(int32_t shader_model) {
  alias_table.clear();
  for (const AliasRow& row : kAliases) {
    const char* value = shader_model == 2 ? row.level2 : shader_model == 0 ? row.level0 : row.other;
    alias_table.emplace(row.key, value);
  }
}

std::string_view ShaderManager::alias_of(std::string_view name) const {
  auto found = alias_table.find(name);
  return found == alias_table.end() ? name : std::string_view(found->second);
}

std::string ShaderManager::resolve_alias(std::string_view name) const {
  return std::string(alias_of(name));
}

// ---- life ----

void ShaderManager::initialize() {
  Renderizer* renderer = Renderizer::get_instance();
  if (renderer) renderer->set_material_loader(this);
  render_path_loader = std::make_unique<RenderPathLoader>();
  if (file_exists(kSourceArchive)) {
    shader_source = std::make_unique<ZipArchive>(kSourceArchive, 0);
  } else {
    shader_source = std::make_unique<DirectoryArchive>(".", 0);
  }
  int cache_shaders = 0;
  if (GlobalVars::read_locked_int("vg_cache_shaders", cache_shaders) && cache_shaders != 0) {
    shader_cache = std::make_unique<ZipArchive>(kCacheArchive, 1);
  }
  preload_timer.set_wait_time(1);
  preload_timer.set_retrigger_interval(1);
  preload_timer.clear_event_slots();
  preload_timer.event.connect(sigc::mem_fun(*this, &ShaderManager::preload_step));
  if (renderer) renderer->create_standard_materials();
}

void ShaderManager::finalize() {
  if (Renderizer* renderer = Renderizer::get_instance()) {
    // A newer manager's registration is not ours to undo.
    if (renderer->material_loader == static_cast<IMaterialLoader*>(this)) {
      renderer->set_material_loader(nullptr);
    }
  }
  // Its destructor removes the render path it installed.
  render_path_loader.reset();
  shader_source.reset();
  shader_cache.reset();
}

void ShaderManager::shutdown(Message* msg) {
  material_table.clear();
  Entity::shutdown_entity(msg);
}

// ---- Entity ----

void ShaderManager::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("resource_load_failed", &ShaderManager::on_resource_load_failed);
}

void ShaderManager::inner_creation_notify(Message* init_msg) {
  Entity::inner_creation_notify(init_msg);
  initialize();
}

void ShaderManager::inner_deletion_notify() {
  finalize();
  Entity::inner_deletion_notify();
}

void ShaderManager::shutdown_entity(Message* msg) {
  shutdown(msg);
}

void ShaderManager::on_resource_load_failed(Message*) {}

// ---- shaders ----

int32_t ShaderManager::create_shader(const std::string& key, const std::string& name, bool) {
  MutexLock hold(mutex);
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return -1;
  CountedPtr<IShader> shader = renderer->new_shader();
  if (!shader) return -1;
  const std::string resolved = resolve_alias(name);
  if (!shader->load(resolved.c_str())) return -1;
  const int32_t id = renderer->register_shader(shader);
  if (id < 0) return -1;
  shader_table[key] = id;
  return id;
}

int32_t ShaderManager::create_shader(const std::string&, const DynamicDataStruct&, bool) {
  log_at(
      "Deprecated function called: int CManager::create_shader(string strName, const "
      "DynamicDataStruct& dds, bool bCanReload)",
      Logger::WARNING, __LINE__);
  return -1;
}

CountedPtr<IShader> ShaderManager::get_shader(const char* name) {
  if (!name) return {};
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return {};
  // A registered name is found without copying it.
  auto found = shader_table.find(alias_of(name));
  if (found != shader_table.end()) return renderer->get_shader(found->second);
  // A copy: loading may reach this manager again and change the tables.
  const std::string resolved = resolve_alias(name);
  CountedPtr<IShader> shader = renderer->new_shader();
  if (!shader || !shader->load(resolved.c_str())) return {};
  const int32_t id = renderer->register_shader(shader);
  // A shader the renderer would not register stays usable but unlisted.
  if (id >= 0) shader_table[resolved] = id;
  return shader;
}

bool ShaderManager::has_shader_loaded(std::string& name) {
  name = resolve_alias(name);
  return shader_table.count(name) != 0;
}

bool ShaderManager::resolve_shader_name(std::string& name) {
  name = resolve_alias(name);
  if (shader_table.count(name) != 0) return true;
  Renderizer* renderer = Renderizer::get_instance();
  const std::string extension = renderer ? renderer->get_shader_extension() : std::string();
  return file_exists("shaders/" + name + extension);
}

// ---- render paths ----

std::string ShaderManager::choose_render_path(int32_t api_kind, int32_t level, bool fixed,
                                              bool& deferred) {
  // Fixed, level 2, 3 and 4 files of OpenGL (API kind 0) and Direct3D 9 (2).
  static constexpr const char* kFiles[2][4] = {
      {"render_paths/render_path_gl_fixed.xml", "render_paths/render_path_gl_sm2.xml",
       "render_paths/render_path_gl_sm3.xml", "render_paths/render_path_gl_sm3_high.xml"},
      {"render_paths/render_path_d3d9_fixed.xml", "render_paths/render_path_d3d9_sm2.xml",
       "render_paths/render_path_d3d9_sm3.xml", "render_paths/render_path_d3d9_sm3_high.xml"},
  };
  deferred = false;
  if (api_kind != 0 && api_kind != 2) return {};
  const auto& files = kFiles[api_kind == 0 ? 0 : 1];
  if (fixed || level < 2 || level > 4) return files[0];
  deferred = level == 4;
  return files[level - 1];
}

bool ShaderManager::load_render_paths() {
  Renderizer* renderer = Renderizer::get_instance();
  std::string path;
  // Only the OpenGL back end exists: the Direct3D 9 files are never chosen.
  if (renderer && renderer->api_kind == 0) {
    bool deferred = false;
    path =
        choose_render_path(0, renderer->shader_model, renderer->fixed_pipeline_in_use(), deferred);
    GlobalVars* vars = GlobalVars::get_instance();
    if (deferred && vars) vars->set_int_var("vg_use_deferred_shading", 1);
  }
  log_message("Loading render paths from " + path, "CManager", Logger::INFO, kSource, __LINE__);
  const bool loaded = render_path_loader && render_path_loader->load_render_path(path);
  int preload = 0;
  GlobalVars::read_locked_int("vg_preload_shaders", preload);
  if (preload == 1) {
    build_preload_list(preload_queue);
    preload_timer.start();
  }
  return loaded;
}

// ---- preloading ----

void ShaderManager::preload_step() {
  if (preload_queue.empty()) {
    preload_timer.stop();
    return;
  }
  // A copy: loading may reach this manager again.
  const std::string name = preload_queue.front();
  preload_queue.pop_front();
  preload_shader(name);
}

void ShaderManager::build_preload_list(std::deque<std::string>& queue) {
  queue.clear();
  if (!shader_source) return;
  std::vector<std::string> names;
  shader_source->list_files(names);
  const std::string prefix = kPreloadPrefix;
  for (const std::string& name : names) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const size_t extension = name.find(".gl");
    if (extension == std::string::npos || name.size() - extension != 3) continue;
    // "shaders/glsl/.gl" names no shader.
    if (extension <= prefix.size()) continue;
    queue.push_back(name.substr(prefix.size(), extension - prefix.size()));
  }
}

void ShaderManager::preload_shader(const std::string& name) {
  get_shader(name.c_str());
}

// ---- shader files ----

std::unique_ptr<DynamicBuffer> ShaderManager::read_shader_file(const char* path) {
  if (!shader_source || !path) return nullptr;
  std::unique_ptr<DynamicBuffer> bytes = shader_source->read_file(path);
  if (!bytes) return nullptr;
  // Callers read the text up to the 0: a buffer over foreign bytes cannot
  // take it, so its bytes are copied first.
  if (!bytes->owns_data) {
    auto owned = std::make_unique<DynamicBuffer>();
    owned->reserve(bytes->size + 1);
    owned->append_bytes(bytes->data, bytes->size);
    bytes = std::move(owned);
  }
  const char zero = 0;
  bytes->append_bytes(&zero, 1);
  return bytes;
}

bool ShaderManager::has_shader_file(const char* path) {
  return shader_source && path && shader_source->exists(path);
}

std::unique_ptr<DynamicBuffer> ShaderManager::read_cache_file(const char* path) {
  if (!shader_cache || !path) return nullptr;
  return shader_cache->read_file(path);
}

bool ShaderManager::write_cache_file(const char* path, const DynamicBuffer& data) {
  if (!shader_cache || !path) return false;
  if (shader_cache->exists(path)) return shader_cache->replace_file(path, data);
  // A zip lists an entry added in this run only after reopening: writing
  // the same name again replaces that entry.
  return shader_cache->add_file(path, data) || shader_cache->replace_file(path, data);
}

void ShaderManager::set_shader_source(std::unique_ptr<Archive> archive) {
  shader_source = std::move(archive);
}

// ---- materials ----

void ShaderManager::on_material_ready(IMaterial*) {}

CountedPtr<IMaterial> ShaderManager::create_material(const char*) {
  return {};
}

CountedPtr<IMaterial> ShaderManager::create_texture_material(uint32_t) {
  return {};
}

CountedPtr<IMaterial> ShaderManager::create_material_ex(const char*, uint32_t, bool) {
  return {};
}

void ShaderManager::resolve_material_textures(IMaterial*) {}

void ShaderManager::release_material_textures(IMaterial*) {}

void ShaderManager::reload_shaders() {
  MutexLock hold(mutex);
  load_render_paths();
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return;
  for (const auto& entry : shader_table) {
    if (CountedPtr<IShader> shader = renderer->get_shader(entry.second))
      shader->reload_if_changed();
  }
  for (auto& entry : material_table) {
    MaterialEntry& record = entry.second;
    if (!record.material || !record.material->rebuild(false)) continue;
    on_material_ready(record.material.get());
  }
  for (const auto& entry : material_name_table) {
    CountedPtr<IMaterial> material = renderer->get_registered_material(entry.second);
    if (material && material->rebuild(false)) on_material_ready(material.get());
  }
  for (const auto& entry : renderer->custom_renderers) {
    if (entry.second) entry.second->shaders_reloaded();
  }
}

void ShaderManager::clear_materials() {}
