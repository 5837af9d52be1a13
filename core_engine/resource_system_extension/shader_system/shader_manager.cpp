/*
 * Keeps the tables that lead from shader names, material names and resource ids to the renderer's
 * shaders and materials, and fills them on demand. A request by resource id returns a material at
 * once; if its resource is not there yet, the resource's arrival message later fills that same
 * object. Textures follow the same pattern, with a default texture shown until a loaded signal
 * swaps in the real one. The manager also supplies shader text and cached files from archives,
 * picks the render path and preloads shaders from a timer. It must be initialized before use,
 * because the archives and the renderer's link to it are set up there.
 */
#include "core_engine/resource_system_extension/shader_system/shader_manager.h"

#include <iterator>
#include <utility>
#include <variant>
#include <vector>

#include "core_engine/entity_system/entity_manager.h"
#include "core_engine/graphics/engine3d/renderizer/renderizer.h"
#include "core_engine/graphics/engine3d/renderizer/texture_handle.h"
#include "core_engine/graphics/engine3d/shader_system/material_parameter.h"
#include "core_engine/graphics/engine3d/shader_system/texture_material_parameter.h"
#include "core_engine/graphics/types/texture.h"
#include "core_engine/misc/archives/directory_archive.h"
#include "core_engine/misc/archives/zip_archive.h"
#include "core_engine/misc/config/global_vars.h"
#include "core_engine/misc/logging/logger.h"
#include "core_engine/platform/file_system.h"
#include "core_engine/platform/thread_number.h"
#include "core_engine/resource_system/manager/resource_entity.h"
#include "core_engine/resource_system/manager/resource_list_manager.h"
#include "core_engine/resource_system/manager/resource_manager.h"
#include "core_engine/resource_system_extension/bindings/texture_manager.h"
#include "core_engine/resource_system_extension/shader_system/resource_material.h"

namespace {

const char* const kModule = "ShaderManager";
const char* const kSource = "core_engine/resource_system_extension/shader_system/shader_manager";

// Set by the constructor to the newest manager and cleared by the destructor only if it still
// points to the one being destroyed.
ShaderManager* instance = nullptr;

// Legacy shader names of material data and the shader each stands for: at
// shader model 2, at 0 (fixed pipeline), and at every other level.
struct AliasRow {
  const char* key;
  const char* level2;
  const char* level0;
  const char* other;
};

// For example, "environment_mapping_with_color_mask_grey" becomes "material.color_mask_grey" at
// level 2, "material.color_mask" at level 0 and "material.color_mask_grey_specular" at level 3. A
// name without a row is used as it is.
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
  // A second manager is reported but not refused: it takes over as the instance, and the
  // destructor of the older one then leaves the pointer alone.
  if (instance) log_at("Ya existe una instancia\n", Logger::WARNING, __LINE__);
  instance = this;
  Renderizer* renderer = Renderizer::get_instance();
  // Without a renderer the level counts as 0, so the aliases come from the fixed-pipeline column.
  fill_alias_table(renderer ? renderer->shader_model : 0);
}

ShaderManager::~ShaderManager() {
  // Stopped before the tables go, because the timer's slot calls preload_step on this object.
  preload_timer.stop();
  // A manager destroyed without its deletion notice must not stay the
  // renderer's loader.
  if (Renderizer* renderer = Renderizer::get_instance()) {
    // The cast gives the address of the IMaterialLoader part, which can differ from `this` when a
    // class has several bases, so the comparison is made with the pointer that was registered.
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
  // Emptied first because emplace does not overwrite: after a change of shader model the old
  // targets would otherwise stay.
  alias_table.clear();
  for (const AliasRow& row : kAliases) {
    const char* value = shader_model == 2 ? row.level2 : shader_model == 0 ? row.level0 : row.other;
    alias_table.emplace(row.key, value);
  }
}

// The view points either into the caller's text or into the alias table, so it must not outlive
// either of them. The lookup is done once and not chained: "water" gives "water_simple", which is
// not looked up again.
std::string_view ShaderManager::alias_of(std::string_view name) const {
  auto found = alias_table.find(name);
  return found == alias_table.end() ? name : std::string_view(found->second);
}

// Returns its own copy, for callers that keep the name across a load or use it as a table key.
std::string ShaderManager::resolve_alias(std::string_view name) const {
  return std::string(alias_of(name));
}

// ---- life ----

void ShaderManager::initialize() {
  Renderizer* renderer = Renderizer::get_instance();
  // The link to the renderer comes first and the standard materials last, so shader loads they
  // cause find both the loader and the archives in place.
  if (renderer) renderer->set_material_loader(this);
  render_path_loader = std::make_unique<RenderPathLoader>();
  // A packed source archive wins when it exists; otherwise shader files are read from the working
  // directory. Both have the same Archive interface, so the readers below need no distinction.
  if (file_exists(kSourceArchive)) {
    shader_source = std::make_unique<ZipArchive>(kSourceArchive, 0);
  } else {
    shader_source = std::make_unique<DirectoryArchive>(".", 0);
  }
  int cache_shaders = 0;
  // The cache is opened only if the variable can be read and is not 0. Otherwise shader_cache
  // stays null, which makes reads give null and writes give false.
  if (GlobalVars::read_locked_int("vg_cache_shaders", cache_shaders) && cache_shaders != 0) {
    shader_cache = std::make_unique<ZipArchive>(kCacheArchive, 1);
  }
  preload_timer.set_wait_time(1);
  preload_timer.set_retrigger_interval(1);
  // Old slots are removed before connecting, so a second initialization does not load two shaders
  // on each tick.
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
  // From here on the file functions find null archives and answer with null or false.
  shader_source.reset();
  shader_cache.reset();
}

void ShaderManager::shutdown(Message* msg) {
  // The materials are dropped while the manager is still whole, before the base class carries on
  // with the shutdown.
  material_table.clear();
  Entity::shutdown_entity(msg);
}

// ---- Entity ----

void ShaderManager::register_message_handlers() {
  Entity::register_message_handlers();
  add_message_handler("resource_load_failed", &ShaderManager::on_resource_load_failed);
  // ResourceMaterial::notify_parent_loaded passes this message in directly, so the handler runs
  // inside the resource's own call and not from a queue.
  add_message_handler("resource_loaded", &ShaderManager::on_material_loaded);
  add_message_handler("resource_list_by_type", &ShaderManager::on_resource_list_by_type);
}

void ShaderManager::inner_creation_notify(Message* init_msg) {
  // The base class is notified before the setup here, and after the cleanup on deletion, so both
  // run while the Entity part is in its created state.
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

void ShaderManager::on_resource_load_failed(Message* msg) {
  if (Entity::refused_from_network(msg)) return;
  // A failed material keeps its placeholder; the resource goes at once, as
  // a loaded one does.
  if (!ResourceEntity::failure_keeps_parent(*msg)) return;
  const DynamicDataStruct::Var* id_var = msg->lookup("resource_id");
  // Without an integer id there is no resource to address, so the message is dropped.
  if (!id_var || id_var->type() != DynamicDataStruct::T_INT) return;
  send_message("resource_unparent", "resource", id_var->to_int());
}

// ---- shaders ----

int32_t ShaderManager::create_shader(const std::string& key, const std::string& name, bool) {
  MutexLock hold(mutex);
  Renderizer* renderer = Renderizer::get_instance();
  // -1 is the single failure value: no renderer, no shader object, a failed load and a refused
  // registration all give it, and the table is left unchanged.
  if (!renderer) return -1;
  CountedPtr<IShader> shader = renderer->new_shader();
  if (!shader) return -1;
  const std::string resolved = resolve_alias(name);
  if (!shader->load(resolved.c_str())) return -1;
  const int32_t id = renderer->register_shader(shader);
  if (id < 0) return -1;
  // Stored under the caller's key, not under the resolved name, and it replaces an earlier id
  // there. get_shader finds it only if the name it is asked for resolves to that key.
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
  // The table holds only ids, so the object itself comes from the renderer, which keeps the
  // registered shaders.
  if (found != shader_table.end()) return renderer->get_shader(found->second);
  // A copy: loading may reach this manager again and change the tables.
  const std::string resolved = resolve_alias(name);
  CountedPtr<IShader> shader = renderer->new_shader();
  // A failed load is not remembered, so the next request for the name tries the file again.
  if (!shader || !shader->load(resolved.c_str())) return {};
  const int32_t id = renderer->register_shader(shader);
  // A shader the renderer would not register stays usable but unlisted.
  if (id >= 0) shader_table[resolved] = id;
  return shader;
}

bool ShaderManager::has_shader_loaded(std::string& name) {
  // The caller's string is rewritten to the resolved name, even when the answer is false.
  name = resolve_alias(name);
  return shader_table.count(name) != 0;
}

// Tells whether the shader is registered or has a file, without loading it. The caller's name is
// replaced by the resolved one in either case.
bool ShaderManager::resolve_shader_name(std::string& name) {
  name = resolve_alias(name);
  if (shader_table.count(name) != 0) return true;
  Renderizer* renderer = Renderizer::get_instance();
  // The renderer decides the file extension. For "water" the file looked for is
  // "shaders/water_simple" plus that extension; without a renderer nothing is appended.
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
  // Other API kinds have no files: the result is empty and `deferred` stays false.
  if (api_kind != 0 && api_kind != 2) return {};
  const auto& files = kFiles[api_kind == 0 ? 0 : 1];
  // The fixed file also serves as the fallback for levels outside 2 to 4, so level 1 or 5 gets the
  // same file as a fixed pipeline.
  if (fixed || level < 2 || level > 4) return files[0];
  // Index 0 holds the fixed file, so level 2 reads index 1 and level 4 reads index 3. Level 4 is
  // also the only one that asks for deferred shading.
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
    // Only ever set to 1 here: choosing a lower level later does not put the variable back to 0.
    if (deferred && vars) vars->set_int_var("vg_use_deferred_shading", 1);
  }
  log_message("Loading render paths from " + path, "CManager", Logger::INFO, kSource, __LINE__);
  // False does not have to mean an error: the loader also answers false when the file has not
  // changed since its last success.
  const bool loaded = render_path_loader && render_path_loader->load_render_path(path);
  int preload = 0;
  GlobalVars::read_locked_int("vg_preload_shaders", preload);
  // Preloading depends on the variable being exactly 1 and not on the result above, so it starts
  // even when the render path was unchanged.
  if (preload == 1) {
    build_preload_list(preload_queue);
    preload_timer.start();
  }
  return loaded;
}

// ---- preloading ----

void ShaderManager::preload_step() {
  // The timer is stopped on the tick after the last shader: three queued names take three ticks to
  // load and a fourth to stop.
  if (preload_queue.empty()) {
    preload_timer.stop();
    return;
  }
  // A copy: loading may reach this manager again.
  const std::string name = preload_queue.front();
  // Removed before the load, so a shader that fails is not tried again on the next tick and a
  // nested call moves on to the next name.
  preload_queue.pop_front();
  preload_shader(name);
}

void ShaderManager::build_preload_list(std::deque<std::string>& queue) {
  // Emptied even when there is no source archive, so no names of an earlier list remain.
  queue.clear();
  if (!shader_source) return;
  std::vector<std::string> names;
  shader_source->list_files(names);
  const std::string prefix = kPreloadPrefix;
  for (const std::string& name : names) {
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    // The name must end right after the first ".gl", so "x.glsl" is rejected: five characters
    // remain from the dot instead of three.
    const size_t extension = name.find(".gl");
    if (extension == std::string::npos || name.size() - extension != 3) continue;
    // "shaders/glsl/.gl" names no shader.
    if (extension <= prefix.size()) continue;
    // With the prefix "shaders/glsl/" (13 characters), "shaders/glsl/water_simple.gl" has its
    // extension at 25, so 12 characters from position 13 give "water_simple".
    queue.push_back(name.substr(prefix.size(), extension - prefix.size()));
  }
}

void ShaderManager::preload_shader(const std::string& name) {
  // The returned pointer is dropped on purpose: the load is wanted for its registration, which
  // lets later requests find the shader in the table.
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
    // One byte more than the file, so the closing 0 fits without growing the buffer again.
    owned->reserve(bytes->size + 1);
    owned->append_bytes(bytes->data, bytes->size);
    bytes = std::move(owned);
  }
  const char zero = 0;
  // The 0 counts towards the buffer's size: a file of 10 bytes comes back with a size of 11. Code
  // that needs the length of the text has to subtract it.
  bytes->append_bytes(&zero, 1);
  return bytes;
}

bool ShaderManager::has_shader_file(const char* path) {
  return shader_source && path && shader_source->exists(path);
}

// The bytes come back as stored, without the closing 0 that read_shader_file adds. Null covers
// both a disabled cache and an absent entry.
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
  // The previous archive is destroyed by the assignment. A null archive is allowed and makes the
  // shader file functions report nothing found.
  shader_source = std::move(archive);
}

// ---- materials ----

namespace {

// The index of the named parameter through the material's shader; -1
// without a shader or such a parameter.
int32_t parameter_index(const IMaterial& material, const char* name) {
  CountedPtr<IShader> shader = material.get_shader();
  return shader ? shader->find_material_parameter(name) : -1;
}

TextureMaterialParameter* texture_parameter(const IMaterial& material, const char* name) {
  const int32_t index = parameter_index(material, name);
  // Null covers a material without a shader, an unknown name and a parameter that is not a
  // texture, so callers need a single test.
  return index < 0 ? nullptr : MaterialParameter::as_resource(material.get_parameter(index));
}

// Gives "texture_base" its resource id and the texture of `texture_id`,
// whose object is bound too: the renderer shows its default texture there
// while a texture loads.
void set_texture_base(const IMaterial& material, int32_t resource_id, uint32_t texture_id) {
  TextureMaterialParameter* base = texture_parameter(material, "texture_base");
  // Shaders without a "texture_base" parameter are accepted: the material just keeps no base
  // texture.
  if (!base) return;
  base->set_texture_by_id(static_cast<int32_t>(texture_id));
  base->set_resource(resource_id);
  base->set_texture_id(static_cast<int32_t>(texture_id));
}

// The resource id of a texture id: its texture's, else, while the renderer
// still shows a placeholder there, the texture manager's record's; 0 for
// none. The renderer draws its default texture for a loading texture only
// when the parameter names the resource.
int32_t resource_of(const CSPTexture& texture, uint32_t texture_id, TextureManager* textures) {
  int32_t resource_id = texture ? texture->get_resource_id() : 0;
  // For example, a placeholder that reports 0 while the record says 57 gives 57. If both are below
  // 1 the result is 0, never a negative id.
  if (resource_id < 1 && textures) resource_id = textures->get_texture_resource_id(texture_id);
  return resource_id < 1 ? 0 : resource_id;
}

void bind_texture_object(Renderizer& renderer, TextureMaterialParameter& parameter,
                         uint32_t texture_id) {
  // An empty handle leaves the parameter with the texture it already had.
  if (CSPTextureHandle handle = renderer.get_texture_handle(texture_id)) {
    parameter.set_texture(handle.get());
  }
}

void log_missing_parameter(const IMaterial& material, int32_t index, int line) {
  log_message("Param " + std::to_string(index) + "not found on shader " +
                  material.get_shader_name() + "(" + material.get_name() + ")",
              "", Logger::ERROR_SEVERE, kSource, line);
}

void mark_loaded(IMaterial& material) {
  material.on_resource_loaded(&material);
}

}  // namespace

// The body is empty; the calls to it mark the points at which a material has just been set up or
// changed.
void ShaderManager::on_material_ready(IMaterial*) {}

CountedPtr<IMaterial> ShaderManager::new_material() {
  Renderizer* renderer = Renderizer::get_instance();
  // The material has no shader yet. It serves as a placeholder for resource requests and as the
  // start for initialize.
  return renderer ? renderer->new_material(nullptr) : CountedPtr<IMaterial>();
}

CountedPtr<IMaterial> ShaderManager::initialize(const char* name,
                                                const CountedPtr<IShader>& shader) {
  CountedPtr<IMaterial> material = new_material();
  // A material that cannot take the shader is dropped here, so callers get either an initialized
  // one or none.
  if (!material || !material->initialize(name, shader)) return {};
  on_material_ready(material.get());
  return material;
}

CountedPtr<IMaterial> ShaderManager::create_material(const char* name) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!name || !renderer) return {};
  auto found = material_name_table.find(std::string_view(name));
  if (found != material_name_table.end()) return renderer->get_registered_material(found->second);
  const std::string resolved = resolve_alias(name);
  CountedPtr<IShader> shader = get_shader(resolved.c_str());
  if (!shader) return {};
  CountedPtr<IMaterial> material = initialize(resolved.c_str(), shader);
  if (!material) return {};
  const int32_t id = renderer->register_material(material);
  // Other names that still lead to this id are removed before the new one is added. Otherwise a
  // name left from an earlier holder of the id would return this material.
  for (auto it = material_name_table.begin(); it != material_name_table.end();) {
    it = it->second == id ? material_name_table.erase(it) : std::next(it);
  }
  material_name_table[resolved] = id;
  return material;
}

CountedPtr<IMaterial> ShaderManager::get_material_for_shader(const char* material_name,
                                                             const char* shader_name) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!material_name || !shader_name || !renderer) return {};
  auto found = material_name_table.find(std::string_view(material_name));
  // The material name alone decides: once it is known, the shader name is ignored and the existing
  // material is returned, even if it uses another shader.
  if (found != material_name_table.end()) return renderer->get_registered_material(found->second);
  CountedPtr<IShader> shader = get_shader(shader_name);
  if (!shader) return {};
  CountedPtr<IMaterial> material = initialize(material_name, shader);
  if (!material) return {};
  // Keyed by the material's own name and not by the shader's, so several materials can share one
  // shader.
  material_name_table[material_name] = renderer->register_material(material);
  return material;
}

CountedPtr<IMaterial> ShaderManager::create_texture_material(uint32_t texture_id) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return {};
  const char* shader_name = "material.basic";
  CSPTexture texture = renderer->get_texture(texture_id);
  TextureManager* textures = TextureManager::get_singleton_instance();
  if (textures) textures->set_texture_persistent(texture_id, false);
  const bool loaded = textures && textures->is_really_loaded(texture_id);
  // The scissor flag is used only when the texture is really loaded, since until then the renderer
  // may hold a placeholder. A texture still on its way starts with "material.basic" and is
  // corrected by on_texture_material_loaded.
  if (loaded && texture && texture->get_scissor()) shader_name = "material.basic_at_ts";
  CountedPtr<IShader> shader = get_shader(shader_name);
  if (!shader) return {};
  CountedPtr<IMaterial> material = initialize(shader_name, shader);
  if (!material) return {};
  if (textures && !loaded) {
    // hide drops the last argument of the signal and bind adds the material after the rest, so the
    // handler receives the texture id and the material.
    if (TextureManager::LoadedSignal* signal = textures->get_loaded_signal(texture_id)) {
      // The material lives while the slot is connected.
      signal->connect(sigc::hide(
          sigc::bind(sigc::mem_fun(*this, &ShaderManager::on_texture_material_loaded), material)));
    }
  }
  set_texture_base(*material, resource_of(texture, texture_id, textures), texture_id);
  on_material_ready(material.get());
  return material;
}

void ShaderManager::on_texture_material_loaded(uint32_t texture_id,
                                               const CountedPtr<IMaterial>& material) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!material || !renderer) return;
  CSPTexture texture = renderer->get_texture(texture_id);
  const char* shader_name =
      texture && texture->get_scissor() ? "material.basic_at_ts" : "material.basic";
  // The shader is exchanged only if the loaded texture calls for the other one. If that shader
  // cannot be had, the material keeps its present one.
  if (material->get_shader_name() != shader_name) {
    if (CountedPtr<IShader> shader = get_shader(shader_name)) material->set_shader(shader);
  }
  // Comes after the shader change because "texture_base" is looked up through the current shader.
  // The resource id is 0 now, since the renderer needs it only to show its default texture during
  // loading.
  set_texture_base(*material, 0, texture_id);
  on_material_ready(material.get());
}

// The name serves as both shader and material name. The result is not entered in the name table,
// so each successful call makes a separate material.
CountedPtr<IMaterial> ShaderManager::create_material_ex(const char* name, uint32_t texture_id,
                                                        bool persistent) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!name || !renderer) return {};
  CountedPtr<IShader> shader = get_shader(name);
  if (!shader) return {};
  CountedPtr<IMaterial> material = initialize(name, shader);
  if (!material) return {};
  material->refresh();
  CSPTexture texture = renderer->get_texture(texture_id);
  TextureManager* textures = TextureManager::get_singleton_instance();
  if (textures) textures->set_texture_persistent(texture_id, persistent);
  set_texture_base(*material, resource_of(texture, texture_id, textures), texture_id);
  on_material_ready(material.get());
  return material;
}

CountedPtr<IMaterial> ShaderManager::get_texture_resource(int32_t resource_id) {
  TextureManager* textures = TextureManager::get_singleton_instance();
  if (!textures || !textures->is_texture_resource(resource_id)) {
    log_message("Resource " + std::to_string(resource_id) + " is not a texture", "CManager",
                Logger::ERROR_MINOR, kSource, __LINE__);
    return {};
  }
  // The texture may still be loading at this point; create_texture_material deals with both cases
  // and sets up the later update.
  return create_texture_material(textures->get_texture(resource_id, -10));
}

void ShaderManager::resolve_material_textures(IMaterial* material) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!material || !renderer) return;
  // The slots hold the material: counted from here on.
  const CountedPtr<IMaterial> held(material);
  TextureManager* textures = TextureManager::get_singleton_instance();
  // Records whether a texture is still on its way. If so, the material is not marked as loaded at
  // the end of this call.
  bool pending = false;
  const int32_t count = material->get_parameter_count();
  for (int32_t i = 0; i < count; ++i) {
    MaterialParameter* parameter = material->get_parameter(i);
    if (!parameter) {
      log_missing_parameter(*material, i, __LINE__);
      continue;
    }
    TextureMaterialParameter* texture = MaterialParameter::as_resource(parameter);
    if (!texture) continue;
    if (texture->is_render_target()) {
      const int32_t target_id = texture->get_texture_id();
      // A negative id names no render target, so the parameter is left as it is.
      if (target_id < 0) continue;
      if (CSPRenderTarget target = renderer->get_texture_record(static_cast<uint32_t>(target_id))) {
        texture->set_render_target(target.get(), false);
      }
      continue;
    }
    // A texture id already set takes precedence over the resource id, so nothing is requested for
    // such a parameter.
    if (texture->get_texture_id() >= 1) {
      bind_texture_object(*renderer, *texture, static_cast<uint32_t>(texture->get_texture_id()));
      continue;
    }
    const int32_t resource_id = texture->get_resource_id();
    if (resource_id < 1) continue;
    // Without a texture manager nothing can be requested.
    if (!textures) continue;
    if (!textures->is_texture_resource(resource_id)) {
      log_message("Resource " + std::to_string(resource_id) +
                      " is not a texture (requested by material " +
                      std::to_string(material->get_resource_id()) + ")",
                  "CManager", Logger::WARNING, kSource, __LINE__);
      bind_texture_object(*renderer, *texture, 0);
      continue;
    }
    // Each request takes a use of the texture, so two parameters naming the same resource take
    // two.
    const uint32_t texture_id = textures->get_texture(resource_id, -10);
    textures->set_texture_persistent(texture_id, false);
    if (textures->is_really_loaded(texture_id)) {
      bind_texture_object(*renderer, *texture, texture_id);
      continue;
    }
    // Something has to be bound until the real texture arrives, so the default texture fills the
    // slot for now.
    bind_texture_object(*renderer, *texture, renderer->get_default_texture_id());
    pending = true;
    if (TextureManager::LoadedSignal* signal = textures->get_loaded_signal(texture_id)) {
      // The index is bound together with the material so that the handler knows which parameter to
      // fill; the texture id comes from the signal.
      signal->connect(sigc::hide(
          sigc::bind(sigc::mem_fun(*this, &ShaderManager::on_material_texture_loaded), held, i)));
    } else {
      log_at("Texture set fail on material " + material->get_name(), Logger::WARNING, __LINE__);
    }
  }
  // With nothing to wait for, the material is complete at once. Otherwise
  // on_material_texture_loaded marks it later.
  if (!pending) mark_loaded(*material);
}

void ShaderManager::on_material_texture_loaded(uint32_t texture_id,
                                               const CountedPtr<IMaterial>& material,
                                               int32_t index) {
  Renderizer* renderer = Renderizer::get_instance();
  if (!material || !renderer) return;
  if (auto* texture = MaterialParameter::as_resource(material->get_parameter(index))) {
    bind_texture_object(*renderer, *texture, texture_id);
  }
  TextureManager* textures = TextureManager::get_singleton_instance();
  const int32_t count = material->get_parameter_count();
  for (int32_t i = 0; textures && i < count; ++i) {
    auto* texture = MaterialParameter::as_resource(material->get_parameter(i));
    if (!texture || texture->is_render_target() || texture->get_texture_id() < 1) continue;
    // The first texture still loading ends the call, so the material is not marked yet; a later
    // arrival repeats the check. Render targets and parameters without a texture id are not waited
    // for.
    if (!textures->is_really_loaded(static_cast<uint32_t>(texture->get_texture_id()))) return;
  }
  mark_loaded(*material);
}

void ShaderManager::set_material_texture(IMaterial* material, const char* parameter_name,
                                         int32_t resource_id) {
  Renderizer* renderer = Renderizer::get_instance();
  TextureManager* textures = TextureManager::get_singleton_instance();
  if (!material || !parameter_name || !renderer || !textures) return;
  const uint32_t texture_id = textures->get_texture(resource_id, -10);
  // The signed comparison refuses 0 as well as ids whose top bit is set, which turn negative in
  // the cast.
  if (static_cast<int32_t>(texture_id) < 1) return;
  textures->set_texture_persistent(texture_id, false);
  TextureMaterialParameter* texture = texture_parameter(*material, parameter_name);
  if (!texture) {
    // Nothing shows it: the use just taken goes back.
    textures->release_texture(resource_id);
    return;
  }
  if (textures->is_really_loaded(texture_id)) {
    bind_texture_object(*renderer, *texture, texture_id);
    return;
  }
  // The same temporary binding as in resolve_material_textures: the default texture now, the real
  // one through the loaded signal.
  bind_texture_object(*renderer, *texture, renderer->get_default_texture_id());
  if (TextureManager::LoadedSignal* signal = textures->get_loaded_signal(texture_id)) {
    signal->connect(sigc::hide(
        sigc::bind(sigc::mem_fun(*this, &ShaderManager::on_material_texture_loaded),
                   CountedPtr<IMaterial>(material), parameter_index(*material, parameter_name))));
  } else {
    log_at("Texture set fail on material", Logger::WARNING, __LINE__);
  }
}

void ShaderManager::set_textures_persistent(IMaterial* material, bool persistent) {
  if (!material) {
    log_at("set_textures_persistent: material is NULL", Logger::ERROR_SEVERE, __LINE__);
    return;
  }
  TextureManager* textures = TextureManager::get_singleton_instance();
  if (!textures) return;
  const int32_t count = material->get_parameter_count();
  for (int32_t i = 0; i < count; ++i) {
    auto* texture = MaterialParameter::as_resource(material->get_parameter(i));
    if (!texture || texture->is_render_target()) continue;
    // The resource id is tried first; the plain texture id counts only for parameters that name no
    // resource.
    if (texture->get_resource_id() >= 1) {
      // A texture already requested is not asked for again: a request
      // takes a use that nothing would give back.
      uint32_t texture_id = textures->check_if_registered(texture->get_resource_id());
      // 0 means that the resource has not been requested yet, so only then is a use taken.
      if (texture_id == 0) texture_id = textures->get_texture(texture->get_resource_id(), -10);
      textures->set_texture_persistent(texture_id, persistent);
    } else if (texture->get_texture_id() >= 1) {
      textures->set_texture_persistent(static_cast<uint32_t>(texture->get_texture_id()),
                                       persistent);
    }
  }
}

// Lists the resource ids in parameter order and keeps duplicates: a texture used by two parameters
// appears twice. Parameters that have only a texture id are left out.
std::vector<int32_t> ShaderManager::collect_texture_ids(IMaterial* material) {
  std::vector<int32_t> ids;
  if (!material) return ids;
  const int32_t count = material->get_parameter_count();
  for (int32_t i = 0; i < count; ++i) {
    MaterialParameter* parameter = material->get_parameter(i);
    if (!parameter) {
      log_missing_parameter(*material, i, __LINE__);
      continue;
    }
    auto* texture = MaterialParameter::as_resource(parameter);
    if (!texture || texture->is_render_target() || texture->get_resource_id() < 1) continue;
    ids.push_back(texture->get_resource_id());
  }
  return ids;
}

void ShaderManager::release_material_textures(IMaterial* material) {
  TextureManager* textures = TextureManager::get_singleton_instance();
  if (!material || !textures) return;
  const int32_t count = material->get_parameter_count();
  for (int32_t i = 0; i < count; ++i) {
    auto* texture = MaterialParameter::as_resource(material->get_parameter(i));
    // Releases once for each parameter that names a resource, so an id held by two parameters is
    // released twice.
    if (texture && texture->get_resource_id() >= 1)
      textures->release_texture(texture->get_resource_id());
  }
}

void ShaderManager::reload_shaders() {
  MutexLock hold(mutex);
  // The render path is read again before the shaders and materials. An unchanged file is left
  // alone by the loader, and its result does not affect the rest.
  load_render_paths();
  Renderizer* renderer = Renderizer::get_instance();
  if (!renderer) return;
  for (const auto& entry : shader_table) {
    if (CountedPtr<IShader> shader = renderer->get_shader(entry.second))
      shader->reload_if_changed();
  }
  for (auto& entry : material_table) {
    MaterialEntry& record = entry.second;
    // Values are applied again only after a rebuild that succeeded; other entries are left as they
    // are.
    if (!record.material || !record.material->rebuild(false)) continue;
    // The stored source data restores the parameter values: the record if there is one, otherwise
    // the snapshot. apply_material_resource keeps both for this purpose.
    if (!record.description.empty()) {
      record.material->set_material_info(MaterialInfo(record.description));
    } else if (record.material_resource) {
      record.material->update_from(record.material_resource);
    }
    on_material_ready(record.material.get());
  }
  for (const auto& entry : material_name_table) {
    // Materials found by name have no stored data in this table, so they are rebuilt and no values
    // are applied here.
    CountedPtr<IMaterial> material = renderer->get_registered_material(entry.second);
    if (material && material->rebuild(false)) on_material_ready(material.get());
  }
  // Told last, so custom renderers that fetch shaders or materials in this call meet the renewed
  // ones.
  for (const auto& entry : renderer->custom_renderers) {
    if (entry.second) entry.second->shaders_reloaded();
  }
}

// ---- materials by resource id ----

namespace {

// The text under `key`, empty when there is no text.
std::string text_of(const DynamicDataStruct& record, const char* key) {
  const DynamicDataStruct::Var* var = record.lookup(key);
  return var && var->type() == DynamicDataStruct::T_STRING ? std::string(var->c_str())
                                                           : std::string();
}

// The MATERIAL resource entity of the id, when it exists.
ResourceMaterial* material_entity(int32_t resource_id) {
  EntityManager* entities = EntityManager::get_instance();
  Entity* entity = entities ? entities->get_entity("resource", resource_id) : nullptr;
  auto* material = dynamic_cast<ResourceMaterial*>(entity);
  return material && material->get_type() == "MATERIAL" ? material : nullptr;
}

}  // namespace

bool ShaderManager::apply_material_resource(MaterialEntry& entry, ResourceMaterial& resource,
                                            bool fresh) {
  const CountedPtr<MaterialSnapshot>& snapshot = resource.get_snapshot();
  // Means that the data has arrived, not that the material could be built. is_material_ready
  // therefore asks the material as well.
  entry.loaded = true;
  CountedPtr<IShader> shader;
  std::string name;
  if (!snapshot) {
    // Kept in the entry before the shader is looked up, so the data remains there even if the
    // shader is missing.
    entry.description = resource.get_material_info();
    entry.description.unshare();
    shader = get_shader(text_of(entry.description, "shader").c_str());
    name = text_of(entry.description, "name");
  } else {
    entry.material_resource = snapshot;
    const char* shader_name = snapshot->get_shader_name();
    shader = get_shader(shader_name ? shader_name : "");
    // The name for a snapshot is taken from the resource's description, while a record carries its
    // own under "name".
    name = resource.get_description();
  }
  if (!shader) return false;
  // A fresh build replaces the blank material made moments before. Otherwise the existing object
  // is filled in place, because callers of get_material may already hold it and must see the
  // result.
  if (fresh || !entry.material) {
    Renderizer* renderer = Renderizer::get_instance();
    CountedPtr<IMaterial> made = renderer ? renderer->new_material(shader.get()) : nullptr;
    if (!made) return false;
    entry.material = made;
  }
  // The shader goes in before the values, since the parameters the values are written to belong to
  // it.
  if (!entry.material->initialize(name.c_str(), shader)) return false;
  if (!snapshot) {
    entry.material->set_material_info(MaterialInfo(entry.description));
  } else {
    entry.material->update_from(snapshot);
  }
  return true;
}

void ShaderManager::announce_material(MaterialEntry& entry, int32_t resource_id) {
  // Copies: the slots may release the entry.
  const CountedPtr<IMaterial> material = entry.material;
  // Set before the signal goes out, so slots that ask the material for its resource id get the
  // right one.
  material->set_resource_id(resource_id);
  on_material_ready(material.get());
  material_loaded.emit(material, resource_id);
}

bool ShaderManager::is_material_resource(int32_t resource_id) {
  ResourceListManager* list = ResourceListManager::get_instance();
  // The type comes from the resource list and not from a loaded entity, so the question can be
  // answered before the resource is loaded. Without a list the answer is false.
  return list && list->get_type_name(resource_id) == "MATERIAL";
}

CountedPtr<IMaterial> ShaderManager::get_material(int32_t resource_id) {
  if (resource_id < 1) return {};
  if (!is_material_resource(resource_id)) {
    log_at("Requested non-material ID " + std::to_string(resource_id) + "\n", Logger::ERROR_SEVERE,
           __LINE__);
    Renderizer* renderer = Renderizer::get_instance();
    // The default material stands in without an entry or a request count, so a later
    // release_material for this id finds nothing to do.
    return renderer ? renderer->get_default_material() : CountedPtr<IMaterial>();
  }
  MutexLock hold(mutex);
  auto found = material_table.find(resource_id);
  if (found != material_table.end()) {
    ++found->second.request_count;
    return found->second.material;
  }
  // The entry exists before anything is built, so a nested request for the same id finds it
  // instead of starting a second load.
  MaterialEntry& entry = material_table[resource_id];
  entry.material = new_material();
  entry.request_count = 1;
  // Another type under the id is left to the message's answer, which logs it.
  ResourceMaterial* resource = material_entity(resource_id);
  // Building is done only on the main thread and only if the resource entity already exists. In
  // other cases the blank material is returned now and on_material_loaded fills it when the
  // resource arrives.
  if (!resource || !is_main_thread()) {
    auto* msg = new Message;
    msg->set_int_var("id", resource_id);
    send_message("request_resource_load", "resource_manager", 0, msg);
  } else if (apply_material_resource(entry, *resource, true)) {
    announce_material(entry, resource_id);
  }
  return entry.material;
}

CountedPtr<IMaterial> ShaderManager::get_material_immediate(int32_t resource_id) {
  // Id 0 is the resource list: not loaded as a material.
  if (resource_id < 1) return {};
  MutexLock hold(mutex);
  auto found = material_table.find(resource_id);
  if (found != material_table.end()) {
    ++found->second.request_count;
    return found->second.material;
  }
  MaterialEntry& entry = material_table[resource_id];
  // Entered in the table even if the load below fails, so later requests for the id return this
  // blank material and raise its count.
  entry.material = new_material();
  entry.request_count = 1;
  ResourceManager* resources = ResourceManager::get_instance();
  Entity* loaded = resources ? resources->get_resource_immediate(resource_id) : nullptr;
  auto* resource = dynamic_cast<ResourceMaterial*>(loaded);
  if (!resource || resource->get_type() != "MATERIAL") {
    log_at("Can't load resource " + std::to_string(resource_id), Logger::WARNING, __LINE__);
  } else if (apply_material_resource(entry, *resource, true)) {
    announce_material(entry, resource_id);
  }
  // Released only after the data was applied: by then the entry has its own description or holds a
  // counted snapshot and no longer needs the resource.
  if (loaded) resources->release_resource(resource_id);
  return entry.material;
}

void ShaderManager::on_material_loaded(Message* msg) {
  if (Entity::refused_from_network(msg)) return;
  Entity* entity = ResourceEntity::live_pointer(*msg);
  if (!entity) {
    log_message("Got NULL Material resource!\n", "CManager", Logger::ERROR_SEVERE, kSource,
                __LINE__);
    return;
  }
  const DynamicDataStruct::Var* id_var = msg->lookup("resource_id");
  const int32_t resource_id =
      id_var && id_var->type() == DynamicDataStruct::T_INT ? id_var->to_int() : 0;
  auto* resource = dynamic_cast<ResourceMaterial*>(entity);
  if (!resource || resource->get_type() != "MATERIAL") {
    log_message("Got non-material resource (" + std::to_string(resource_id) + ")!\n", "CManager",
                Logger::ERROR_SEVERE, kSource, __LINE__);
    return;
  }
  MutexLock hold(mutex);
  auto found = material_table.find(resource_id);
  // There may be no entry if the material was released while its resource was loading. Nothing is
  // built then, but the resource is still let go below.
  if (found != material_table.end()) {
    MaterialEntry& entry = found->second;
    // A material that cannot be built keeps the placeholder; the entry
    // keeps the data a later reload applies.
    if (apply_material_resource(entry, *resource, false)) {
      // Registered before the announcement, so a slot that looks the material up by name already
      // finds it.
      if (Renderizer* renderer = Renderizer::get_instance()) register_loaded(*renderer, entry);
      announce_material(entry, resource_id);
    }
  }
  // The entry keeps its own copy of the description or a counted snapshot, so this manager no
  // longer has to be a parent of the resource.
  send_message("resource_unparent", "resource", resource_id);
}

void ShaderManager::register_loaded(Renderizer& renderer, MaterialEntry& entry) {
  // A reload fills the same material again: registering it anew each time
  // would leave the renderer one more id per reload.
  const bool registered =
      entry.registered_id >= 0 &&
      renderer.get_registered_material(entry.registered_id).get() == entry.material.get();
  if (!registered) {
    entry.registered_id = renderer.register_material(entry.material);
  } else {
    // A reload may rename it: the old name no longer leads to it.
    for (auto it = material_name_table.begin(); it != material_name_table.end();) {
      it = it->second == entry.registered_id ? material_name_table.erase(it) : std::next(it);
    }
  }
  // If material 7 changes from "brick" to "stone", the loop has removed "brick" and this line adds
  // "stone" for 7. An entry of another material under the same name is replaced.
  material_name_table[entry.material->get_name()] = entry.registered_id;
}

void ShaderManager::on_resource_list_by_type(Message* msg) {
  if (Entity::refused_from_network(msg)) return;
  const DynamicDataStruct::Var* ids = msg->lookup("id_list");
  if (!ids || ids->type() != DynamicDataStruct::T_INT_ARRAY) return;
  // A copy: requests may reach this manager's messages again.
  const std::vector<int32_t> listed = std::get<DynamicDataStruct::T_INT_ARRAY>(ids->value);
  // Each call counts as a request, so a listed material stays in the table until a matching
  // release_material.
  for (int32_t id : listed) get_material(id);
}

void ShaderManager::release_material(int32_t resource_id) {
  MutexLock hold(mutex);
  auto found = material_table.find(resource_id);
  if (found == material_table.end()) return;
  // After two requests the first release lowers the count to 1 and returns; the second reaches 0
  // and goes on to free the entry.
  if (--found->second.request_count > 0) return;
  // Runs before the erase, because the entry may hold the last reference to the material whose
  // parameters are read here.
  release_material_textures(found->second.material.get());
  material_table.erase(found);
}

bool ShaderManager::is_material_ready(int32_t resource_id) {
  auto found = material_table.find(resource_id);
  // The blank material of a pending request does not count as ready, since `loaded` is set only
  // when the resource's data arrives.
  return found != material_table.end() && found->second.loaded && found->second.material &&
         found->second.material->is_ready();
}

void ShaderManager::clear_materials() {
  MutexLock hold(mutex);
  // The request counts go with the entries, so a release_material that follows for an old id
  // returns without doing anything.
  material_table.clear();
}
