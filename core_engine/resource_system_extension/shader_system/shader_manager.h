#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sigc++/sigc++.h>

#include "core_engine/entity_system/entity.h"
#include "core_engine/entity_system/message.h"
#include "core_engine/graphics/engine3d/renderizer/i_material.h"
#include "core_engine/graphics/engine3d/renderizer/i_material_loader.h"
#include "core_engine/graphics/engine3d/renderizer/i_shader.h"
#include "core_engine/graphics/engine3d/shader_system/material_snapshot.h"
#include "core_engine/misc/archives/archive.h"
#include "core_engine/misc/basic_types/counted_ptr.h"
#include "core_engine/misc/basic_types/dynamic_data_struct/dynamic_data_struct.h"
#include "core_engine/misc/basic_types/hash_string.h"
#include "core_engine/misc/codecs/dynamic_buffer.h"
#include "core_engine/misc/timers/frame_timer_event.h"
#include "core_engine/platform/mutex.h"
#include "core_engine/resource_system_extension/shader_system/render_path_loader.h"

// The entity "shader_manager":0 and the renderer's material loader. Owns the
// shader source ("shaders.opk", else the working folder) and the shader
// cache ("shader_cache.opk" while vg_cache_shaders is set), maps the legacy
// shader names of material data to the shaders of the renderer's shader
// model, and keeps the shaders it loaded by name.
//
// Threads: the manager lives on the main thread. create_shader takes the
// recursive "shader_manager_mutex", which lock and unlock let a caller hold
// around several operations; lookups by name and the file operations take
// no lock.
class Renderizer;
class ResourceMaterial;

class ShaderManager : public Entity, public IMaterialLoader {
 public:
  // Lookups by a name's characters, without making a string of them.
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return hash_string(key.data(), key.size()); }
  };
  using NameTable = std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>>;
  using AliasTable = std::unordered_map<std::string, std::string, NameHash, std::equal_to<>>;

  // A material shared by every requester of one MATERIAL resource id.
  struct MaterialEntry {
    bool loaded = false;
    int32_t request_count = 0;
    CountedPtr<IMaterial> material;
    // The resource's description record, when it came in that form.
    DynamicDataStruct description;
    // The resource's unpacked snapshot, when it came in that form.
    CountedPtr<MaterialSnapshot> material_resource;
    // The renderer's id for the material once registered, so reloads reuse it.
    int32_t registered_id = -1;
  };

  // (material, resource id) each time a material by resource id gets its data.
  using MaterialLoadedSignal = sigc::signal<void, const CountedPtr<IMaterial>&, int32_t>;

  static constexpr const char* kSourceArchive = "shaders.opk";
  static constexpr const char* kCacheArchive = "shader_cache.opk";
  // The folder of shader description files the preload list is taken from.
  static constexpr const char* kPreloadPrefix = "shaders/glsl/";

  ShaderManager();
  ~ShaderManager() override;

  // The entity factory of "shader_manager".
  static std::unique_ptr<Entity> create();
  // The newest manager, or null before the first and after its destruction.
  static ShaderManager* get_instance();

  int lock() { return mutex.lock(); }
  int unlock() { return mutex.unlock(); }

  // ---- life ----
  // Registers as the renderer's material loader, opens the archives and has
  // the renderer make its standard materials (through this loader).
  void initialize();
  // Unregisters the loader and closes the archives.
  void finalize();
  // Empties the material table and answers "ready_to_shutdown".
  void shutdown(Message* msg);

  // ---- Entity ----
  void register_message_handlers() override;
  void inner_creation_notify(Message* init_msg) override;
  void inner_deletion_notify() override;
  void shutdown_entity(Message* msg) override;

  // ---- shaders ----
  // Loads `name` (an alias is resolved) into a new shader and registers it
  // under `key`; the shader id, or -1. The reload flag is not used.
  int32_t create_shader(const std::string& key, const std::string& name, bool reload);
  // Shaders are no longer described by records: logs and gives -1.
  int32_t create_shader(const std::string& name, const DynamicDataStruct& description, bool reload);
  // The shader of `name` after alias resolution, loaded and registered under
  // that name the first time; null when it cannot be made or loaded.
  CountedPtr<IShader> get_shader(const char* name) override;
  // Both replace `name` by its alias.
  bool has_shader_loaded(std::string& name);
  // True when loaded, else when "shaders/" + name + the renderer's shader
  // file extension is a file.
  bool resolve_shader_name(std::string& name);
  // The alias of `name`, or `name` itself.
  std::string resolve_alias(std::string_view name) const;

  // ---- render paths ----
  // Loads the render path file of the renderer's API and shader model; with
  // vg_preload_shaders 1, then starts preloading every shader of the source.
  bool load_render_paths();
  // The render path file for an API kind, a shader model level and whether
  // the fixed pipeline is in use; empty for an API without render paths.
  // Level 4 also answers `deferred` true.
  static std::string choose_render_path(int32_t api_kind, int32_t level, bool fixed,
                                        bool& deferred);
  // Null before initialize and after finalize.
  RenderPathLoader* get_render_path_loader() { return render_path_loader.get(); }

  // ---- preloading ----
  // The preload timer's callback: one shader a frame, stops when done.
  void preload_step();
  const std::deque<std::string>& get_preload_queue() const { return preload_queue; }
  bool is_preloading() const { return preload_timer.is_started(); }
  // The names of the source's "shaders/glsl/<name>.gl" files, in archive
  // order; empty without a source.
  void build_preload_list(std::deque<std::string>& queue);
  // Loads and registers the shader, keeping no reference.
  void preload_shader(const std::string& name);

  // ---- shader files ----
  // The file's bytes and one 0 byte (counted in the size), in a buffer the
  // caller owns; null without a source or such a file.
  std::unique_ptr<DynamicBuffer> read_shader_file(const char* path) override;
  bool has_shader_file(const char* path) override;
  // The cache file's bytes, unterminated; null without a cache.
  std::unique_ptr<DynamicBuffer> read_cache_file(const char* path) override;
  // Stores the bytes as that cache file; a zip cache writes them out when it
  // is reopened or closed. False without a cache.
  bool write_cache_file(const char* path, const DynamicBuffer& data) override;
  bool has_shader_source() const { return shader_source != nullptr; }
  bool has_shader_cache() override { return shader_cache != nullptr; }
  // Takes the archive over; the previous source is deleted.
  void set_shader_source(std::unique_ptr<Archive> archive);

  // ---- materials ----
  // Called with every material the manager makes or updates.
  virtual void on_material_ready(IMaterial* material);
  // A material from the renderer's factory, without a shader; none without
  // a renderer.
  CountedPtr<IMaterial> new_material();
  // A new material initialised with `name` and `shader`, handed to
  // on_material_ready; none when it cannot be made or initialised.
  CountedPtr<IMaterial> initialize(const char* name, const CountedPtr<IShader>& shader);
  // The material the name table gives `name`; else a new one on the
  // shader of the resolved name, registered with the renderer and named
  // by the resolved name alone. A request by an alias therefore always
  // makes a new material, which the resolved name then names.
  CountedPtr<IMaterial> create_material(const char* name) override;
  // As create_material with a material name of its own; other names of the
  // registered id stay.
  CountedPtr<IMaterial> get_material_for_shader(const char* material_name, const char* shader_name);
  // A "material.basic" material showing the texture ("material.basic_at_ts"
  // for a loaded texture with the scissor flag); a texture still loading
  // switches it on arrival. The texture id becomes not persistent. Not named
  // in the name table.
  CountedPtr<IMaterial> create_texture_material(uint32_t texture_id) override;
  // A material on `name`'s shader showing the texture, refreshed once; the
  // texture's persistence becomes `persistent`. Nothing waits on the texture.
  CountedPtr<IMaterial> create_material_ex(const char* name, uint32_t texture_id,
                                           bool persistent) override;
  // The texture material of a TEXTURE resource, requested at priority -10;
  // none, with a log line, for another id.
  CountedPtr<IMaterial> get_texture_resource(int32_t resource_id);
  // Binds every texture parameter: render targets, texture ids, else the
  // resource's texture from the texture manager (the default texture while
  // it loads). The material is marked loaded once nothing waits.
  void resolve_material_textures(IMaterial* material) override;
  // Binds the resource's texture to the named parameter, the default
  // texture while it loads; the parameter's ids stay.
  void set_material_texture(IMaterial* material, const char* parameter_name, int32_t resource_id);
  void set_textures_persistent(IMaterial* material, bool persistent);
  // The texture resource ids (1 or more) of the texture parameters that are
  // no render targets, in order, repeats kept.
  std::vector<int32_t> collect_texture_ids(IMaterial* material);
  // Gives back one use of each texture parameter's texture resource.
  void release_material_textures(IMaterial* material) override;
  // Texture arrivals: the texture material takes its shader and texture;
  // a parameter binds its texture, then the material is marked loaded once
  // no other texture of it waits.
  void on_texture_material_loaded(uint32_t texture_id, const CountedPtr<IMaterial>& material);
  void on_material_texture_loaded(uint32_t texture_id, const CountedPtr<IMaterial>& material,
                                  int32_t index);
  void reload_shaders() override;

  // ---- materials by resource id ----
  // The material every requester of a MATERIAL resource id shares, one
  // request more: a placeholder until the resource's data is applied to it
  // in place. None for ids below 1; the renderer's default material, with a
  // log line, for an id the list does not type "MATERIAL". Off the main
  // thread the resource is always asked for by message.
  CountedPtr<IMaterial> get_material(int32_t resource_id);
  // As get_material, the resource loaded at once on the calling (main)
  // thread; a load that fails leaves the placeholder.
  CountedPtr<IMaterial> get_material_immediate(int32_t resource_id);
  // Drops one request; the last gives the material's textures back and
  // removes the entry.
  void release_material(int32_t resource_id);
  // Removes every entry, their textures kept.
  void clear_materials() override;
  bool is_material_resource(int32_t resource_id);
  // Without the lock.
  bool is_material_ready(int32_t resource_id);
  int32_t get_material_count() const { return static_cast<int32_t>(material_table.size()); }

  // ---- inspection ----
  const NameTable& get_shader_table() const { return shader_table; }
  const AliasTable& get_alias_table() const { return alias_table; }
  const NameTable& get_material_name_table() const { return material_name_table; }
  // Read under the lock from another thread.
  const std::unordered_map<int32_t, MaterialEntry>& get_material_table() const {
    return material_table;
  }
  Mutex& get_mutex() { return mutex; }

  MaterialLoadedSignal material_loaded;

 private:
  void on_resource_load_failed(Message* msg);
  void on_material_loaded(Message* msg);
  void register_loaded(Renderizer& renderer, MaterialEntry& entry);
  void on_resource_list_by_type(Message* msg);
  // Takes the resource's record or snapshot into the entry and applies it to
  // the entry's material, made anew by the renderer for the shader when
  // `fresh` or when there is none; false, the material untouched, when the
  // shader or the material cannot be had.
  bool apply_material_resource(MaterialEntry& entry, ResourceMaterial& resource, bool fresh);
  // The material takes the id; then the notices of a material made ready.
  void announce_material(MaterialEntry& entry, int32_t resource_id);
  void fill_alias_table(int32_t shader_model);
  // The alias of `name`, or `name`; valid while the alias table and the
  // caller's characters are.
  std::string_view alias_of(std::string_view name) const;

  std::unique_ptr<RenderPathLoader> render_path_loader;
  std::unique_ptr<Archive> shader_source;
  std::unique_ptr<Archive> shader_cache;
  Mutex mutex{"shader_manager_mutex"};
  // Shader names after alias resolution, or creation keys, to shader ids.
  NameTable shader_table;
  NameTable material_name_table;
  std::unordered_map<int32_t, MaterialEntry> material_table;
  AliasTable alias_table;
  // One shader a frame once started; no callback until then.
  FrameTimerEvent preload_timer;
  std::deque<std::string> preload_queue;
};
